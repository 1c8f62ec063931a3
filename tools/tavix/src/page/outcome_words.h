// The outcome words of the fits said in plain language, for a page's
// reader: what each means for the cycle's numbers.
#pragma once

#include <string>

#include "host/study/fit.h"

namespace tavix::tool {

std::string plain_words(host::Outcome outcome);

// What "far" means.
extern const char* const kFarWords;

}  // namespace tavix::tool
