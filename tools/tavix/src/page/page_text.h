// The small pieces of text a study page's drawings and tables are made of.
#pragma once

#include <string>

#include "writing/text_table.h"

namespace tavix::tool {

// A number as the DOM holds it, to the last bit of the double; empty when
// it is not finite.
std::string exact(double v);
// A short label of a value on an axis ("0.25", "1.2e+04").
std::string axis_label(double v);
// A page coordinate, to a tenth.
std::string coordinate(double v);
// An SVG text element at (x, y), anchored "start", "middle" or "end".
std::string svg_text(double x, double y, const std::string& anchor, const std::string& text);

}  // namespace tavix::tool
