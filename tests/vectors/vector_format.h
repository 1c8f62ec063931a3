// The shared vectors: cases of every exported routine with their inputs and
// every output, written by the generator on Linux and replayed by the
// Windows host against the real DLL.
//
// A case is one call.  Its memory is a list of buffers (floats as bit
// patterns, or bytes); its arguments are 32-bit values or pointers into those
// buffers; after the call come the result, the final contents of every
// buffer that changed (any other buffer must be as it was) and the notices
// raised, in order.  The text form, one case after another:
//
//   tavix-vectors 1
//   case CorrCoefficient_Lib worked/perfect-positive
//   F 3f800000 40000000 40400000        a float buffer
//   B 01 01*2                           a byte buffer; v*n repeats v n times
//   args p0 p1+0 p2 i0 i2 f3f800000     pointer to buffer[+element], int, float bits
//   result f 3f800000                   or: result i -3, result none
//   after 0 3f800000 ...                a buffer that the call changed
//   notice Error | Correlation Error: no variance
//   end
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tavix::vectors {

inline constexpr int kFormatVersion = 1;

struct Buffer {
    bool bytes = false;                // false: 32-bit floats as bit patterns
    std::vector<std::uint32_t> before;  // element values (a byte in the low 8 bits)
    std::vector<std::uint32_t> after;   // empty when the call left the buffer as it was
};

struct Argument {
    enum Kind { Integer, FloatBits, Pointer } kind = Integer;
    std::uint32_t value = 0;  // the integer or the float's bits
    int buffer = 0;           // Pointer: which buffer
    std::uint32_t element = 0;  // Pointer: which element of it
};

struct Notice {
    std::string caption, text;
    bool operator==(const Notice&) const = default;
};

struct Case {
    std::string routine;  // the undecorated name; arguments x 4 gives the decoration
    std::string name;
    std::vector<Buffer> buffers;
    std::vector<Argument> arguments;
    char resultKind = 'n';  // 'n' none, 'i' signed 32-bit integer, 'f' float bits
    std::uint32_t result = 0;
    std::vector<Notice> notices;
};

// --- writing ------------------------------------------------------------------

inline void write_elements(std::ostream& out, const std::vector<std::uint32_t>& values, bool bytes) {
    char text[24];
    for (std::size_t i = 0; i < values.size();) {
        std::size_t run = 1;
        while (i + run < values.size() && values[i + run] == values[i]) ++run;
        if (bytes)
            std::snprintf(text, sizeof text, " %02x", static_cast<unsigned>(values[i]));
        else
            std::snprintf(text, sizeof text, " %08x", static_cast<unsigned>(values[i]));
        out << text;
        if (run > 1) out << '*' << run;
        i += run;
    }
}

inline void write_case(std::ostream& out, const Case& c) {
    out << "case " << c.routine << ' ' << c.name << '\n';
    for (const Buffer& b : c.buffers) {
        out << (b.bytes ? 'B' : 'F');
        write_elements(out, b.before, b.bytes);
        out << '\n';
    }
    out << "args";
    char text[32];
    for (const Argument& a : c.arguments) {
        switch (a.kind) {
        case Argument::Integer: out << " i" << static_cast<std::int32_t>(a.value); break;
        case Argument::FloatBits:
            std::snprintf(text, sizeof text, " f%08x", static_cast<unsigned>(a.value));
            out << text;
            break;
        case Argument::Pointer:
            out << " p" << a.buffer;
            if (a.element != 0) out << '+' << a.element;
            break;
        }
    }
    out << '\n';
    if (c.resultKind == 'i') {
        out << "result i " << static_cast<std::int32_t>(c.result) << '\n';
    } else if (c.resultKind == 'f') {
        std::snprintf(text, sizeof text, "result f %08x\n", static_cast<unsigned>(c.result));
        out << text;
    } else {
        out << "result none\n";
    }
    for (std::size_t i = 0; i < c.buffers.size(); ++i) {
        if (c.buffers[i].after.empty()) continue;
        out << "after " << i;
        write_elements(out, c.buffers[i].after, c.buffers[i].bytes);
        out << '\n';
    }
    for (const Notice& n : c.notices) out << "notice " << n.caption << " | " << n.text << '\n';
    out << "end\n";
}

inline void write_header(std::ostream& out, const std::string& comment) {
    out << "tavix-vectors " << kFormatVersion << '\n';
    std::istringstream lines(comment);
    for (std::string line; std::getline(lines, line);) out << "# " << line << '\n';
}

// --- reading ------------------------------------------------------------------

class Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}

    // Reads the header; false (with error()) when it is not this format.
    bool header() {
        std::string line;
        if (!next_line(line)) return fail("empty file");
        std::string expected = "tavix-vectors ";
        expected += std::to_string(kFormatVersion);
        if (line != expected) return fail("not a \"" + expected + "\" file");
        return true;
    }

    // Reads the next case; false at the end of the file or on an error.
    bool next(Case& c) {
        c = Case{};
        std::string line;
        if (!next_line(line)) return false;
        if (line.rfind("case ", 0) != 0) return fail("expected a case");
        const std::size_t space = line.find(' ', 5);
        if (space == std::string::npos) return fail("case without a name");
        c.routine = line.substr(5, space - 5);
        c.name = line.substr(space + 1);
        for (;;) {
            if (!next_line(line)) return fail("case without end");
            if (line == "end") return true;
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "F" || word == "B") {
                Buffer b;
                b.bytes = word == "B";
                if (!elements(words, b.before)) return fail("bad buffer");
                c.buffers.push_back(std::move(b));
            } else if (word == "args") {
                while (words >> word) {
                    Argument a;
                    if (word[0] == 'i') {
                        a.kind = Argument::Integer;
                        a.value = static_cast<std::uint32_t>(std::strtol(word.c_str() + 1, nullptr, 10));
                    } else if (word[0] == 'f') {
                        a.kind = Argument::FloatBits;
                        a.value = static_cast<std::uint32_t>(std::strtoul(word.c_str() + 1, nullptr, 16));
                    } else if (word[0] == 'p') {
                        a.kind = Argument::Pointer;
                        char* end = nullptr;
                        a.buffer = static_cast<int>(std::strtol(word.c_str() + 1, &end, 10));
                        if (*end == '+') a.element = static_cast<std::uint32_t>(std::strtoul(end + 1, nullptr, 10));
                        if (a.buffer < 0 || a.buffer >= static_cast<int>(c.buffers.size()))
                            return fail("pointer to a missing buffer");
                    } else {
                        return fail("bad argument " + word);
                    }
                    c.arguments.push_back(a);
                }
            } else if (word == "result") {
                words >> word;
                if (word == "none") {
                    c.resultKind = 'n';
                } else if (word == "i") {
                    long long v = 0;
                    words >> v;
                    c.resultKind = 'i';
                    c.result = static_cast<std::uint32_t>(v);
                } else if (word == "f") {
                    words >> word;
                    c.resultKind = 'f';
                    c.result = static_cast<std::uint32_t>(std::strtoul(word.c_str(), nullptr, 16));
                } else {
                    return fail("bad result");
                }
            } else if (word == "after") {
                int index = -1;
                words >> index;
                if (index < 0 || index >= static_cast<int>(c.buffers.size())) return fail("after of a missing buffer");
                if (!elements(words, c.buffers[index].after) ||
                    c.buffers[index].after.size() != c.buffers[index].before.size())
                    return fail("bad after");
            } else if (word == "notice") {
                const std::size_t bar = line.find(" | ");
                if (bar == std::string::npos) return fail("bad notice");
                c.notices.push_back({line.substr(7, bar - 7), line.substr(bar + 3)});
            } else {
                return fail("unknown line");
            }
        }
    }

    const std::string& error() const { return error_; }
    int line_number() const { return lineNumber_; }

private:
    bool next_line(std::string& line) {
        while (std::getline(in_, line)) {
            ++lineNumber_;
            if (!line.empty() && line[0] != '#') return true;
        }
        return false;
    }
    bool fail(const std::string& what) {
        error_ = "line " + std::to_string(lineNumber_) + ": " + what;
        return false;
    }
    static bool elements(std::istringstream& words, std::vector<std::uint32_t>& values) {
        std::string word;
        while (words >> word) {
            char* end = nullptr;
            const auto value = static_cast<std::uint32_t>(std::strtoul(word.c_str(), &end, 16));
            if (end == word.c_str()) return false;
            std::size_t run = 1;
            if (*end == '*') run = std::strtoul(end + 1, nullptr, 10);
            values.insert(values.end(), run, value);
        }
        return true;
    }

    std::istream& in_;
    std::string error_;
    int lineNumber_ = 0;
};

}  // namespace tavix::vectors
