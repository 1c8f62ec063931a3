/*
 * Checks a document in one left-to-right pass and gathers its elements as it goes, returning at
 * the first fault with a message. A stack of open elements drives the pass: a start tag pushes, a
 * matching end tag pops, and character data goes to the element on top. Text and attribute values
 * both go through the same entity resolver, which also rejects a bare '<'. Elements are appended
 * to the caller's vector, which is not cleared first, so after a failure it still holds those
 * completed before the fault.
 */
#include "xml_check.h"

#include <cctype>

namespace {

bool name_char(char c) {
    // The cast matters: isalnum is undefined for negative values other than EOF, which a plain
    // char can hold for non-ASCII bytes.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

// Resolves the entities of character data or an attribute value; false on
// an unknown or unterminated one, or a bare '<'.
bool resolve(const std::string& raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '<') return false;
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        // In "a&lt;b", i is 1 and end is 4, so the entity is the 2 characters from index 2, "lt";
        // setting i to end then lets the loop resume at 'b'.
        const std::size_t end = raw.find(';', i);
        if (end == std::string::npos) return false;
        const std::string entity = raw.substr(i + 1, end - i - 1);
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') out += '?';
        else return false;
        i = end;
    }
    return true;
}

}  // namespace

std::string check_xml(const std::string& doc, std::vector<XmlElement>& elements) {
    // Indices rather than pointers, since growing the vector can move its elements.
    std::vector<std::size_t> open;  // indices into elements
    bool sawRoot = false;
    std::size_t i = 0;
    if (doc.compare(0, 5, "<?xml") == 0) {
        i = doc.find("?>");
        if (i == std::string::npos) return "unterminated XML declaration";
        i += 2;
    }
    while (i < doc.size()) {
        if (doc[i] != '<') {
            const std::size_t next = doc.find('<', i);
            const std::string raw = doc.substr(i, next == std::string::npos ? next : next - i);
            std::string text;
            if (!resolve(raw, text)) return "bad character data at " + std::to_string(i);
            if (open.empty()) {
                // Tests the raw text, so even an entity is refused outside the root; only literal
                // whitespace may stand there.
                for (const char c : raw)
                    if (!std::isspace(static_cast<unsigned char>(c)))
                        return "text outside the root at " + std::to_string(i);
            } else {
                // Appends, because child elements split the text: <a>x<b/>y</a> leaves "xy" in a.
                elements[open.back()].text += text;
            }
            if (next == std::string::npos) break;
            i = next;
            continue;
        }
        if (doc.compare(i, 4, "<!--") == 0) {
            const std::size_t end = doc.find("-->", i);
            if (end == std::string::npos) return "unterminated comment";
            i = end + 3;
            continue;
        }
        if (doc.compare(i, 2, "</") == 0) {
            std::size_t j = i + 2;
            while (j < doc.size() && name_char(doc[j])) ++j;
            const std::string name = doc.substr(i + 2, j - i - 2);
            while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
            if (j >= doc.size() || doc[j] != '>') return "bad end tag at " + std::to_string(i);
            if (open.empty() || elements[open.back()].name != name)
                return "end tag </" + name + "> does not match at " + std::to_string(i);
            open.pop_back();
            i = j + 1;
            continue;
        }
        std::size_t j = i + 1;
        while (j < doc.size() && name_char(doc[j])) ++j;
        XmlElement element;
        element.name = doc.substr(i + 1, j - i - 1);
        if (element.name.empty()) return "bad tag at " + std::to_string(i);
        // An empty stack alone would also be true before the first root, hence the flag.
        if (open.empty() && sawRoot) return "a second root element at " + std::to_string(i);
        bool selfClosing = false;
        for (;;) {
            while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
            if (j >= doc.size()) return "unterminated tag <" + element.name + ">";
            if (doc[j] == '>') break;
            if (doc.compare(j, 2, "/>") == 0) {
                selfClosing = true;
                // Steps onto the '>', so that both ways out of the loop leave j there and the scan
                // resumes at j + 1.
                ++j;
                break;
            }
            const std::size_t nameStart = j;
            while (j < doc.size() && name_char(doc[j])) ++j;
            const std::string attribute = doc.substr(nameStart, j - nameStart);
            if (attribute.empty() || j + 1 >= doc.size() || doc[j] != '=' || (doc[j + 1] != '"' && doc[j + 1] != '\''))
                return "bad attribute in <" + element.name + "> at " + std::to_string(j);
            const char quote = doc[j + 1];
            const std::size_t end = doc.find(quote, j + 2);
            if (end == std::string::npos) return "unterminated attribute in <" + element.name + ">";
            std::string value;
            if (!resolve(doc.substr(j + 2, end - j - 2), value)) return "bad attribute value in <" + element.name + ">";
            // emplace does not overwrite an existing key, and its false result reveals the repeat.
            if (!element.attributes.emplace(attribute, value).second)
                return "attribute " + attribute + " repeated in <" + element.name + ">";
            j = end + 1;
        }
        // Added at the start tag, so parents precede their children in the vector.
        elements.push_back(element);
        sawRoot = true;
        if (!selfClosing) open.push_back(elements.size() - 1);
        i = j + 1;
    }
    if (!open.empty()) return "<" + elements[open.back()].name + "> is not closed";
    if (!sawRoot) return "no root element";
    return "";
}
