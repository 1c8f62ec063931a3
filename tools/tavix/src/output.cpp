/*
 * Collects a run's output in temporaries and puts it in place in one final step. Outputs::open
 * checks a path and creates the stream, Output::write fills it and remembers the first failure,
 * and Outputs::commit closes, renames and prints; discard clears away what is left. Until the
 * renames, an empty temporary_ marks standard output. The list of inputs is shared between threads
 * under a lock, the table of temporary names with a signal handler.
 */
#include "output.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "table.h"

namespace tavix::tool {

namespace {

struct Input {
    files::Identity identity;
    std::string path;
};
// Recordings are read on several threads at once.
std::mutex inputsLock;
std::deque<Input>& inputs() {  // a deque: an element stays where it is
    static std::deque<Input> read;
    return read;
}

// The temporaries an interruption removes: fixed storage, read by the
// signal handler.
constexpr int kMaxTemporaries = 64;
const char* temporaryNames[kMaxTemporaries];
// Counts the slots ever filled, not the names still held: forgetting a name leaves a null in its
// slot, which is not used again.
volatile int temporaryCount = 0;

void forget_temporary(const std::string& name) {
    for (int i = 0; i < temporaryCount; ++i)
        if (temporaryNames[i] && name == temporaryNames[i]) {
            const char* held = temporaryNames[i];
            // Emptied before the string is freed, so that a handler running between the two steps
            // finds null rather than a freed name.
            temporaryNames[i] = nullptr;
            delete[] held;
        }
}

void remember_temporary(const std::string& name) {
    if (temporaryCount == kMaxTemporaries) throw OutputError("too many output files in one run");
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    temporaryNames[temporaryCount] = copy;
    // Raised after the slot is filled, so that a handler counting up to it does not meet an unset
    // entry.
    temporaryCount = temporaryCount + 1;
}

std::string reason(int error) { return error ? std::strerror(error) : "write failed"; }

// The recording read that is this file, if any (an element of inputs(),
// which is only ever added to).
const Input* input_of(const files::Identity& identity) {
    const std::lock_guard<std::mutex> hold(inputsLock);
    for (const Input& in : inputs())
        if (in.identity == identity) return &in;
    return nullptr;
}

InputError refused(const std::string& path, const std::string& why) {
    return InputError(path + ": cannot write: " + why);
}

}  // namespace

void note_input(const files::Identity& identity, const std::string& path) {
    if (input_of(identity)) return;
    // Taken after input_of has released it, as one thread may not lock a std::mutex twice.
    const std::lock_guard<std::mutex> hold(inputsLock);
    inputs().push_back({identity, path});
}

void note_input(const std::string& path) {
    std::string ignored;
    if (const auto s = files::status(path, ignored)) note_input(s->identity, path);
}

void Output::write(std::string_view text) {
    // After a failure further text is dropped, so error_ keeps the first cause until commit
    // reports it.
    if (failed_ || text.empty()) return;
    if (!stream_) {
        held_.append(text);
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        failed_ = true;
        error_ = errno;
    }
}

void Output::write(char c) { write(std::string_view(&c, 1)); }

Outputs::Outputs() { files::guard_temporaries(temporaryNames, &temporaryCount); }

Outputs::~Outputs() { discard(); }

Output& Outputs::main(const std::string& path) { return open(path == "-" ? std::string() : path); }

Output& Outputs::file(const std::string& path) {
    if (path.empty()) throw InputError("an output file needs a name");
    return open(path == "-" ? std::string() : path);
}

// The Output joins outputs_ once its stream and names are set, so a refusal leaves the earlier
// outputs as they are. The reference returned stays valid while the vector grows, because the
// vector holds pointers; it ends with commit or discard.
Output& Outputs::open(const std::string& path) {
    auto output = std::make_unique<Output>();
    output->path_ = path;
    const auto toStdout = [&]() -> Output& {
        for (const auto& o : outputs_)
            if (o->temporary_.empty()) throw InputError("only one output can go to standard output");
        // tmpfile returns null when it fails; write then gathers the text in held_.
        output->stream_ = std::tmpfile();  // spooled, so that a failed run prints nothing
        outputs_.push_back(std::move(output));
        return *outputs_.back();
    };
    if (path.empty()) return toStdout();

    std::string error;
    const std::optional<files::Status> existing = files::status(path, error);
    if (!error.empty()) throw refused(path, error);
    std::optional<unsigned> mode;
    if (existing) {
        // With standard output redirected to out.txt, naming out.txt as the output ends here: the
        // text is spooled and printed, not renamed over the file that is already open.
        const std::optional<files::Identity> out = files::identity_of(stdout);
        if (out && *out == existing->identity) return toStdout();  // /dev/stdout and its kin
        if (existing->kind == files::Kind::Directory) throw refused(path, "it is a directory; name a file");
        if (existing->kind != files::Kind::Regular)
            throw refused(path, "it is not a regular file (a device, pipe or socket); name a file, or - for "
                                "standard output");
        if (const Input* in = input_of(existing->identity))
            throw refused(path, "it is the recording " + in->path + " this run reads; name another file");
        if (existing->readOnly || !files::may_write(path)) throw refused(path, "the file is read-only for you");
        if (existing->links > 1)
            throw refused(path, "the file has " + std::to_string(existing->links) +
                                    " hard links, which replacing it would part; name another file");
        output->target_ = files::resolve_links(path);
        mode = existing->mode;
    } else {
        // files::status found no file, but the name may still be a link whose target is gone;
        // symlink_status looks at the link itself.
        std::error_code ignored;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored)))
            throw refused(path, "it is a symbolic link to nothing");
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        const std::string dir = parent.empty() ? "." : parent.string();
        std::string dirError;
        const std::optional<files::Status> d = files::status(dir, dirError);
        if (!d || d->kind != files::Kind::Directory) throw refused(path, "no directory " + dir);
        if (!files::may_write(dir)) throw refused(path, "you may not create files in " + dir);
        output->target_ = path;
    }
    for (const auto& o : outputs_)
        if (!o->temporary_.empty() && o->target_ == output->target_)
            throw refused(path, "it is already an output of this run");
    std::string name;
    output->stream_ = files::create_temporary(output->target_, name, error);
    if (!output->stream_) throw refused(path, error);
    remember_temporary(name);
    output->temporary_ = name;
    files::set_mode(output->stream_, mode);
    outputs_.push_back(std::move(output));
    return *outputs_.back();
}

// Frees every Output, so references and pointers to them end here. Files already renamed have an
// empty temporary_ and are left alone. The vector is empty afterwards, so a second call, as from
// the destructor, does nothing.
void Outputs::discard() {
    for (const auto& o : outputs_) {
        if (o->stream_) std::fclose(o->stream_);
        o->stream_ = nullptr;
        if (!o->temporary_.empty()) {
            std::remove(o->temporary_.c_str());
            forget_temporary(o->temporary_);
            o->temporary_.clear();
        }
    }
    outputs_.clear();
}

// Works in three passes: flush and close every file, rename them, then print standard output. A
// full disk thus shows in the first pass, before any target has been replaced, and nothing is
// printed unless the renames succeeded.
void Outputs::commit() {
    Output* toStdout = nullptr;
    for (const auto& o : outputs_) {
        if (o->temporary_.empty()) {
            toStdout = o.get();
            continue;
        }
        // A recording read after the output was named must not be replaced either.
        std::string ignored;
        if (const auto now = files::status(o->target_, ignored))
            if (const Input* in = input_of(now->identity)) {
                discard();
                throw refused(o->path_, "it is the recording " + in->path + " this run reads; name another file");
            }
        // Cleared so that a failure which sets no errno reads "write failed" instead of naming
        // some older error.
        errno = 0;
        if (!o->failed_ && !files::flush_to_disk(o->stream_)) o->failed_ = true, o->error_ = errno;
        const int closed = std::fclose(o->stream_);
        o->stream_ = nullptr;
        if (closed != 0 && !o->failed_) o->failed_ = true, o->error_ = errno;
        if (o->failed_) {
            // Composed before discard(), which frees the output that o refers to.
            const std::string message = o->path_ + ": cannot write: " + reason(o->error_);
            discard();
            throw OutputError(message);
        }
    }
    for (const auto& o : outputs_) {
        if (o->temporary_.empty()) continue;
        std::string error;
        if (!files::replace(o->temporary_, o->target_, error)) {
            const std::string message = o->path_ + ": cannot write: " + error;
            discard();
            throw OutputError(message);
        }
        forget_temporary(o->temporary_);
        o->temporary_.clear();
    }
    if (toStdout) {
        bool ok = !toStdout->failed_;
        int error = toStdout->error_;
        if (ok && toStdout->stream_) {
            errno = 0;
            // C requires a flush or a seek between writing a stream and reading it; the seek also
            // goes back to the start.
            ok = std::fflush(toStdout->stream_) == 0 && std::fseek(toStdout->stream_, 0, SEEK_SET) == 0;
            char chunk[1 << 16];
            while (ok) {
                const std::size_t n = std::fread(chunk, 1, sizeof chunk, toStdout->stream_);
                if (n == 0) {
                    ok = !std::ferror(toStdout->stream_);
                    break;
                }
                ok = std::fwrite(chunk, 1, n, stdout) == n;
            }
            error = errno;
        } else if (ok) {
            errno = 0;
            ok = std::fwrite(toStdout->held_.data(), 1, toStdout->held_.size(), stdout) == toStdout->held_.size();
            error = errno;
        }
        if (ok) {
            errno = 0;
            // fwrite may have done no more than fill stdout's buffer, so an error such as a full
            // disk can first appear at this flush.
            ok = std::fflush(stdout) == 0;
            error = errno;
        }
        if (!ok) {
            discard();
            throw OutputError("standard output: cannot write: " + reason(error));
        }
    }
    discard();
}

}  // namespace tavix::tool
