/*
 * Turns an eye tracker's text export into the lines of a tab-delimited table, in two passes.
 * tracker_export_lines runs the first at once: survey() collects the eyes, trials, targets and
 * screen, choices that cannot be met are refused, and `about` is filled. The factory it returns
 * makes an ExportLines, whose next() gives the header and then one row for each sample kept. Event
 * lines give no row: they change the eyes, blinks, trial and target positions that sample() puts
 * in the rows after them. RawLines supplies the lines in both passes, and trialStarts in `about`
 * grows only while rows are read.
 */
#include "host/reading/tracker_export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input_error.h"
#include "host/reading/file_state.h"
#include "host/reading/table.h"

namespace tavix::host {

namespace {

// The lines of a file or a held stream (read in blocks), one at a time,
// '\r' before a line break dropped.  A file read again (`first` the record
// of its first pass) must be the one read first, unchanged.
class RawLines {
public:
    // `first` is kept as a pointer, so the record must outlive this object. It is for files alone:
    // with a held stream the constructor returns before looking at it.
    RawLines(const std::string& path, std::shared_ptr<HeldStream> held, const FilePass* first = nullptr)
        : path_(path), first_(first), held_(std::move(held)) {
        if (held_) return;
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) throw InputError(path + ": cannot open the recording: " + std::strerror(errno));
        if (first_) {
            // The destructor does not run when a constructor throws, so this guard closes the file
            // if the check throws. After the check release() leaves the file to the destructor, or
            // it would be closed twice.
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file_, std::fclose);
            check_opened_again(*first_, file_, path);
            closing.release();
        }
        pass_.opened = state_of(file_);
    }
    ~RawLines() {
        if (file_) std::fclose(file_);
    }
    RawLines(const RawLines&) = delete;
    RawLines& operator=(const RawLines&) = delete;

    // Joins a line that runs over several blocks; false at the end. A last line without a break is
    // still given, and a final '\n' adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (text_.empty() && !refill()) {
                if (line.empty() && !partial_) return false;
                break;
            }
            const std::size_t end = text_.find('\n');
            line.append(text_.substr(0, end));
            partial_ = end == std::string_view::npos;
            text_.remove_prefix(partial_ ? text_.size() : end + 1);
            // Tested after each block rather than at the line's end, so that a text without line
            // breaks is refused before all of it is gathered in memory. `number` counts finished
            // lines, hence the + 1.
            if (line.size() > kMaxLineBytes)
                throw InputError(path_ + ":" + std::to_string(number + 1) + ": a line longer than 1 MiB");
            if (!partial_) break;
        }
        partial_ = false;
        // Done on the joined line, because '\r' and '\n' may fall in different blocks.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++number;
        return true;
    }

    int number = 0;
    // What this pass has read of a file.
    const FilePass& pass() const { return pass_; }
    // "PATH:LINE" of the line read last, for messages.
    std::string place() const { return path_ + ":" + std::to_string(number); }

private:
    // Called only when text_ is used up: a file's next block overwrites the buffer that text_
    // looks into.
    bool refill() {
        if (held_) {
            text_ = held_->from(heldAt_);
            heldAt_ += text_.size();
            return !text_.empty();
        }
        const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (n == 0 && std::ferror(file_)) throw InputError(path_ + ": cannot read: " + std::strerror(errno));
        pass_.bytes.add(buffer_.data(), n);
        // The two passes can be compared as a whole only at the end of the file, so a reader that
        // stops earlier does not reach this check.
        if (n == 0 && first_) check_read_again(*first_, pass_, file_, path_);
        text_ = std::string_view(buffer_.data(), n);
        return n > 0;
    }

    std::string path_;
    const FilePass* first_;
    FilePass pass_;
    std::shared_ptr<HeldStream> held_;
    std::size_t heldAt_ = 0;
    std::FILE* file_ = nullptr;
    std::string_view text_;  // what is left of the text, or of the file's buffer
    bool partial_ = false;   // the line read so far has no line break yet
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
};

// Splits at spaces and tabs, a run of them counting as one, so no token is empty. The tokens are
// views into `line`, which must stay unchanged while they are in use.
std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) tokens.push_back(line.substr(start, at - start));
    }
    return tokens;
}

bool has(const std::vector<std::string_view>& tokens, std::string_view word) {
    for (const std::string_view t : tokens)
        if (t == word) return true;
    return false;
}

// The text of a message after its keyword: "MSG 1000 TRIALID 3" (also with
// a time offset, "MSG 1000 -4 TRIALID 3") gives "3" for "TRIALID".
std::optional<std::string> message(std::string_view line, const std::vector<std::string_view>& tokens,
                                   std::string_view keyword) {
    if (tokens.size() < 3 || tokens[0] != "MSG") return std::nullopt;
    std::size_t k = 2;
    // The keyword counts only as the third token, or as the fourth after an offset. Further on it
    // is part of some other message's text.
    if (tokens[k] != keyword && tokens.size() > 3 && tokens[3] == keyword) k = 3;
    if (tokens[k] != keyword) return std::nullopt;
    // The subtraction needs `tokens` to be views into this same `line`. In "MSG 1000 TRIALID 3"
    // the keyword starts at 9 and is 7 long, so the rest starts at 16. With nothing after the
    // keyword the result is an empty string, not nullopt.
    std::size_t after = static_cast<std::size_t>(tokens[k].data() - line.data()) + keyword.size();
    std::string_view rest = line.substr(after);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    return std::string(rest);
}

// A target's position as a TARGET_POS message gives it: "(512.5, 384)".
struct TargetPosition {
    // x and y stay text, so the table shows the digits as the recording wrote them.
    std::string name, x, y;
};

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

// The whole text must be one number: "384px" stops strtod at the 'p'. Empty text needs its own
// test, since there the end is a '\0' too.
bool number_text(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// The positions of "MSG T !V TARGET_POS NAME (X, Y) ..." (one target or
// more, each NAME (X, Y) followed by flags); nullopt for another line.
// InputError (at `place`) for a position that is not two numbers.
std::optional<std::vector<TargetPosition>> target_positions(std::string_view line,
                                                            const std::vector<std::string_view>& tokens,
                                                            const std::string& place) {
    const std::optional<std::string> rest = message(line, tokens, "!V");
    if (!rest || rest->rfind("TARGET_POS", 0) != 0) return std::nullopt;
    std::vector<TargetPosition> positions;
    // 10 is the length of "TARGET_POS". A message with no '(' after it gives an empty list, not
    // nullopt.
    std::string_view text = std::string_view(*rest).substr(10);
    for (std::size_t open; (open = text.find('(')) != std::string_view::npos;) {
        // The name is the last word before the '(', which steps over the flags of the target
        // before. In "A (1, 2) 1 0 B (3, 4)" the second round sees the words 1, 0 and B, and takes
        // B.
        const std::vector<std::string_view> before = tokens_of(text.substr(0, open));
        const std::size_t close = text.find(')', open), comma = text.find(',', open);
        // A missing comma is caught by comma > close, as npos is the largest value there is.
        if (before.empty() || close == std::string_view::npos || comma > close)
            throw InputError(place + ": a TARGET_POS message whose position is not NAME (X, Y)");
        TargetPosition p{std::string(before.back()), trimmed(text.substr(open + 1, comma - open - 1)),
                         trimmed(text.substr(comma + 1, close - comma - 1))};
        if (!number_text(p.x) || !number_text(p.y))
            throw InputError(place + ": a TARGET_POS message whose position " + shown(p.x + ", " + p.y) +
                             " is not two numbers");
        positions.push_back(std::move(p));
        text.remove_prefix(close + 1);
    }
    return positions;
}

// Both passes sort lines with this test, so they agree on which are samples. The cast is needed
// because isdigit is undefined for negative char values.
bool is_sample_line(std::string_view line) {
    return !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]));
}

// The eyes a START or SAMPLES line names.
struct Eyes {
    // The defaults are what ExportLines starts from when the first pass saw both eyes; the next
    // line naming an eye replaces them.
    bool left = true, right = false;
};

std::optional<Eyes> eyes_named(const std::vector<std::string_view>& tokens) {
    if (tokens.empty() || (tokens[0] != "START" && tokens[0] != "SAMPLES")) return std::nullopt;
    Eyes e{has(tokens, "LEFT"), has(tokens, "RIGHT")};
    // A START or SAMPLES line without an eye gives nullopt, so the eyes named before it stay in
    // force.
    if (!e.left && !e.right) return std::nullopt;
    return e;
}

// What the first pass finds: the eyes, the screen and the trials.
struct Survey {
    // `binocular` needs one line that names both eyes. A recording with a left-eye block and then
    // a right-eye block has both seen flags set and is still not binocular: its single x, y, pupil
    // come from the eye of each block.
    bool leftSeen = false, rightSeen = false, binocular = false;
    bool blocks = false;  // a START line seen
    std::optional<ScreenPixels> screen;
    std::optional<double> rate;
    std::vector<std::string> trials;
    std::vector<std::string> targets;
    FilePass pass;  // of a file: what was read
};

Survey survey(RawLines& lines) {
    Survey s;
    std::string line;
    while (lines.next(line)) {
        if (is_sample_line(line) || line.empty()) continue;
        const std::vector<std::string_view> tokens = tokens_of(line);
        s.blocks = s.blocks || (!tokens.empty() && tokens[0] == "START");
        if (const auto eyes = eyes_named(tokens)) {
            s.leftSeen = s.leftSeen || eyes->left;
            s.rightSeen = s.rightSeen || eyes->right;
            s.binocular = s.binocular || (eyes->left && eyes->right);
            // Takes the first RATE value that is a whole, finite, positive number; "RATE 250.00"
            // gives 250. An unusable value leaves the rate open for a later SAMPLES line.
            for (std::size_t k = 0; !s.rate && tokens[0] == "SAMPLES" && k + 1 < tokens.size(); ++k)
                if (tokens[k] == "RATE") {
                    const std::string value(tokens[k + 1]);
                    char* end = nullptr;
                    const double rate = std::strtod(value.c_str(), &end);
                    if (*end == '\0' && rate > 0 && std::isfinite(rate)) s.rate = rate;
                }
        } else if (const auto name = message(line, tokens, "TRIALID")) {
            // A repeated name gets an entry of its own, because ExportLines finds its index by
            // counting TRIALID messages.
            s.trials.push_back(*name);
        } else if (const auto positions = target_positions(line, tokens, lines.place())) {
            for (const TargetPosition& p : *positions)
                if (std::find(s.targets.begin(), s.targets.end(), p.name) == s.targets.end())
                    s.targets.push_back(p.name);
        } else if (const auto coords = message(line, tokens, "DISPLAY_COORDS")) {
            double l = 0, t = 0, r = 0, b = 0;
            // The coordinates name the first and last pixel, both included: "0 0 1919 1079" gives
            // 1920 x 1080. A later usable message replaces an earlier one, and one that does not
            // parse or has no extent is passed over.
            if (std::sscanf(coords->c_str(), "%lf %lf %lf %lf", &l, &t, &r, &b) == 4 && r > l && b > t)
                s.screen = ScreenPixels{l, t, r - l + 1, b - t + 1};
        }
    }
    if (!s.leftSeen && !s.rightSeen) s.leftSeen = true;  // no SAMPLES line: one eye
    // Copied after next() has returned false, so the record covers the file to its end.
    s.pass = lines.pass();
    return s;
}

// The index of the trial `choice` names: a TRIALID name, else a number
// counting trials from 1.
int pick_trial(const std::string& choice, const std::vector<std::string>& trials, const std::string& path) {
    // Names go before numbers: with trials named "3" and "1", the choice "1" is the second trial,
    // index 1. Of trials sharing a name, the first is taken.
    for (std::size_t t = 0; t < trials.size(); ++t)
        if (trials[t] == choice) return static_cast<int>(t);
    char* end = nullptr;
    // A number too large for long comes back as LONG_MAX, which the upper bound below refuses.
    const long k = std::strtol(choice.c_str(), &end, 10);
    if (!choice.empty() && *end == '\0' && k >= 1 && k <= static_cast<long>(trials.size()))
        return static_cast<int>(k - 1);
    std::string names;
    // The list stops growing once it has 300 characters, which keeps the message short for a
    // recording with many trials.
    for (std::size_t t = 0; t < trials.size() && names.size() < 300; ++t) names += (t ? ", " : "") + shown(trials[t]);
    throw InputError(path + ": no trial " + shown(choice) +
                     (trials.empty()
                          ? std::string(" (the recording has no TRIALID message)")
                          : " (its trials: " + names + "; or a number 1 to " + std::to_string(trials.size()) + ")"));
}

class ExportLines : public LineSource {
public:
    ExportLines(const std::string& path, std::shared_ptr<HeldStream> held, const TrackerChoice& choice,
                const Survey& found, int trial, std::shared_ptr<TrackerExport> about)
        : found_(found),
          lines_(path, held, held ? nullptr : &found_.pass),
          path_(path),
          eye_(choice.eye),
          trial_(trial),
          about_(std::move(about)) {
        // Each source made by the factory reads from the start and fills this list anew; without
        // the clear, the runs of an earlier pass would stay in front. The sources share `about`,
        // so their passes must not be interleaved.
        about_->trialStarts.clear();
        // With a single eye in the whole recording, that eye holds even for a block whose lines
        // name none.
        if (found.leftSeen != found.rightSeen) eyes_ = Eyes{found.leftSeen, found.rightSeen};
        targets_.resize(found.targets.size());
    }

    bool next(std::string& out, int& number) override {
        if (!headerGiven_) {
            headerGiven_ = true;
            number = 1;
            // The columns here and the cells sample() writes must keep the same order and number.
            out = found_.binocular ? "time\tx_left\ty_left\tpupil_left\tx_right\ty_right\tpupil_right"
                                   : "time\tx\ty\tpupil";
            if (found_.binocular && !eye_.empty()) out += "\tx\ty\tpupil";
            out += "\tvalid\ttrial";
            for (const std::string& t : found_.targets) {
                out += '\t';
                out += quoted_cell(t, '\t');
                out += '\t';
                out += quoted_cell(t + "_y", '\t');
            }
            return true;
        }
        while (lines_.next(line_)) {
            if (is_sample_line(line_)) {
                // Skipped samples cost only their row. Events are still followed outside the
                // chosen trial, so its first row has the right trial index and target positions,
                // and the file is read on to its end, where RawLines compares the passes.
                if (!inBlock_ || (trial_ >= 0 && trial_ != current_)) continue;
                sample(out);
                // The line in the recording, not in the table, so that messages point to the
                // source.
                number = lines_.number;
                return true;
            }
            event(tokens_of(line_));
        }
        return false;
    }

private:
    // A sample line as cells: each eye's x, y, pupil ("." or a blink: empty).
    void sample(std::string& out) {
        const std::vector<std::string_view> tokens = tokens_of(line_);
        // The time and three fields for each eye: 4 with one eye, 7 with both. Fields beyond these
        // are not read.
        const std::size_t needed = 1 + 3 * ((eyes_.left ? 1 : 0) + (eyes_.right ? 1 : 0));
        if (tokens.size() < needed)
            throw InputError(path_ + ":" + std::to_string(lines_.number) + ": a sample line with " +
                             std::to_string(tokens.size()) + " fields, but its block's SAMPLES line names " +
                             std::to_string(needed));
        // Views into line_, empty until filled; an eye the block does not record stays empty.
        std::string_view values[2][3] = {};  // left, right: x, y, pupil
        std::size_t at = 1;
        for (int e = 0; e < 2; ++e) {
            if (!(e == 0 ? eyes_.left : eyes_.right)) continue;
            const bool blink = e == 0 ? blinkLeft_ : blinkRight_;
            // `at` moves on during a blink too, or the right eye would be given the left eye's
            // fields.
            for (int v = 0; v < 3; ++v, ++at)
                if (!blink && tokens[at] != ".") values[e][v] = tokens[at];
        }
        // Only x and y decide; a missing pupil leaves the sample valid.
        const auto present = [&](int e) { return !values[e][0].empty() && !values[e][1].empty(); };
        out.assign(tokens[0]);
        const auto cells = [&](int e) {
            for (int v = 0; v < 3; ++v) (out += '\t') += values[e][v];
        };
        bool valid = false;
        // In a binocular recording the columns stay the same for a block with one eye: the other
        // eye's cells are empty, and with no eye chosen its samples are not valid.
        if (found_.binocular) {
            cells(0);
            cells(1);
            if (!eye_.empty()) cells(eye_ == "left" ? 0 : 1);
            valid = eye_.empty() ? present(0) && present(1) : present(eye_ == "left" ? 0 : 1);
        } else {
            const int e = eyes_.left ? 0 : 1;
            cells(e);
            valid = present(e);
        }
        out += valid ? "\t1\t" : "\t0\t";
        if (current_ >= 0) out += quoted_cell(found_.trials[static_cast<std::size_t>(current_)], '\t');
        for (const auto& [x, y] : targets_) (((out += '\t') += x) += '\t') += y;
        // Notes a run only where the trial changes. Three rows before the first TRIALID and five
        // after it give {-1, 0} and {0, 3}. A trial without rows gets no entry, and the indices
        // count the rows given, so a chosen trial starts at 0.
        if (about_->trialStarts.empty() || about_->trialStarts.back().trial != current_)
            about_->trialStarts.push_back({current_, samples_});
        ++samples_;
    }

    // A blink ends at its EBLINK, or at the end of its block or trial.
    void event(const std::vector<std::string_view>& tokens) {
        if (tokens.empty()) return;
        if (tokens[0] == "START" || tokens[0] == "END") {
            inBlock_ = tokens[0] == "START";
            blinkLeft_ = blinkRight_ = false;
        }
        // Not an else of the test above: a START line both opens a block and may name its eyes.
        if (const auto eyes = eyes_named(tokens)) {
            // Nothing taken from the first pass on trust: it found every eye and trial.
            if ((eyes->left && !found_.leftSeen) || (eyes->right && !found_.rightSeen))
                recording_changed(path_, "it names an eye it did not name");
            eyes_ = *eyes;
        } else if ((tokens[0] == "SBLINK" || tokens[0] == "EBLINK") && tokens.size() > 1) {
            const bool starts = tokens[0] == "SBLINK";
            if (tokens[1] == "L") blinkLeft_ = starts;
            if (tokens[1] == "R") blinkRight_ = starts;
        } else if (tokens[0] == "MSG" && message(line_, tokens, "TRIALID")) {
            // Counts TRIALID messages from -1, so the first makes it 0. It is checked against the
            // first pass here, before sample() uses it as an index into the names.
            if (++current_ >= static_cast<int>(found_.trials.size()))
                recording_changed(path_, "it holds more trials than were read first");
            blinkLeft_ = blinkRight_ = false;
        } else if (const auto positions = target_positions(line_, tokens, lines_.place())) {
            // Positions outlast blocks and trials, unlike blinks: each stays until the target's
            // next message.
            for (const TargetPosition& p : *positions) {
                const auto at = std::find(found_.targets.begin(), found_.targets.end(), p.name);
                if (at != found_.targets.end())
                    targets_[static_cast<std::size_t>(at - found_.targets.begin())] = {p.x, p.y};
            }
        }
    }

    // Must stay declared before lines_, which is given a pointer to found_.pass and is initialized
    // in the order of declaration.
    Survey found_;
    RawLines lines_;
    std::string path_, eye_;
    int trial_;  // the trial asked for, -1: every one
    std::shared_ptr<TrackerExport> about_;
    std::string line_;
    bool headerGiven_ = false;
    Eyes eyes_;
    bool inBlock_ = false;  // between a START line and its END
    bool blinkLeft_ = false, blinkRight_ = false;
    int current_ = -1;  // the trial the lines are in
    int samples_ = 0;
    std::vector<std::pair<std::string, std::string>> targets_;  // each target's position held (x, y)
};

}  // namespace

bool is_tracker_export(std::string_view start) {
    if (start.size() >= 3 && start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
    std::size_t at = 0;
    while (at < start.size() && (start[at] == ' ' || start[at] == '\t' || start[at] == '\r' || start[at] == '\n')) ++at;
    // Without a '\n' in `start`, npos - at still exceeds what is left, and substr takes all of it.
    std::string_view line = start.substr(at, start.find('\n', at) - at);
    if (line.substr(0, 2) == "**") return true;
    const std::vector<std::string_view> tokens = tokens_of(line);
    if (tokens.size() < 2) return false;
    // The digit tells an export from a table whose header happens to begin with such a word: "MSG
    // 1000" passes, "INPUT value" does not.
    for (const char* keyword : {"MSG", "START", "PRESCALER", "SAMPLES", "EVENTS", "INPUT"})
        if (tokens[0] == keyword && std::isdigit(static_cast<unsigned char>(tokens[1][0]))) return true;
    return tokens[0] == "SAMPLES" || tokens[0] == "EVENTS";
}

LineSourceFactory tracker_export_lines(const std::string& path, std::shared_ptr<HeldStream> held,
                                       const TrackerChoice& choice, std::shared_ptr<TrackerExport> about) {
    // A reader of its own for the first pass; a held stream is read again later from offset 0
    // through the same shared pointer.
    RawLines first(path, held);
    const Survey found = survey(first);
    if (!found.blocks)
        throw InputError(path + ": no START line: a tracker's export holds its samples between START and END lines");
    // All choices are checked before the factory is returned, so a wrong one fails here and not at
    // the first row.
    if (!choice.eye.empty() && !found.binocular && !(choice.eye == "left" ? found.leftSeen : found.rightSeen))
        throw InputError(path + ": --eye " + choice.eye + ": the recording holds the " +
                         (found.leftSeen ? "left" : "right") + " eye only");
    const int trial = choice.trial.empty() ? -1 : pick_trial(choice.trial, found.trials, path);
    // Every fixed column name is refused, also those this recording's table would not use, such as
    // "x_left" with one eye.
    for (const std::string& t : found.targets)
        for (const char* column : {"time", "x", "y", "pupil", "valid", "trial", "x_left", "y_left", "pupil_left",
                                   "x_right", "y_right", "pupil_right"})
            if (t == column || t + "_y" == column)
                throw InputError(path + ": a TARGET_POS target named " + shown(t) +
                                 ", as a column of the recording is: its position cannot be read apart");
    about->binocular = found.binocular;
    about->screen = found.screen;
    about->rate = found.rate;
    about->trials = found.trials;
    about->targets = found.targets;
    // Captures copies, so the factory may outlive the arguments and be called more than once.
    // `held` and `about` are shared pointers: the copies refer to the same stream and the same
    // result.
    return [=]() -> std::unique_ptr<LineSource> {
        return std::make_unique<ExportLines>(path, held, choice, found, trial, about);
    };
}

}  // namespace tavix::host
