// Just enough XML for the tests: checks that a document is well-formed (one
// root, tags nested and closed, attributes quoted and not repeated, only the
// predefined and numeric entities) and collects its elements.
#pragma once

#include <map>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside, entities resolved
};

// Empty on success, else what is wrong and where.
std::string check_xml(const std::string& document, std::vector<XmlElement>& elements);
