/*
 * Holds back everything a run writes until commit(), so that a failed run leaves existing files as
 * they were wherever possible. Opening a path yields either a spool for standard output or a
 * temporary beside the target, once the target has passed the checks against directories,
 * recordings being read and other outputs. Writes remember their first failure, and commit()
 * reports it when it finishes the file. commit() rechecks the targets, closes the temporaries,
 * copies the spool and renames last; discard() clears up after success and failure alike.
 * claim_standard_streams() has to run before any output is opened, while inputs may be noted later
 * because commit() checks them again.
 */
#include "writing/output.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "exit_status.h"

namespace tavix::tool {

namespace {

struct Input {
    files::Identity identity;
    std::string path;  // "-": standard input
    std::string what;  // "recording", "study table"
};
// Recordings are read on several threads at once.
std::mutex inputsLock;
std::deque<Input>& inputs() {  // a deque: an element stays where it is
    static std::deque<Input> read;
    return read;
}

// What keeps standard output from being written, noted before anything
// was opened.
std::string standardOutputProblem;

// An `error` of 0 means the failed call set no code. Callers clear errno beforehand so that an old
// code is not reported as the cause.
std::string reason(int error) { return error ? std::strerror(error) : "write failed"; }

// The recording read that is this file, if any (an element of inputs(),
// which is only ever added to).
const Input* input_of(const files::Identity& identity) {
    // The lock covers only the search. The returned pointer stays good afterwards because adding
    // to the end of a deque does not move its elements.
    const std::lock_guard<std::mutex> hold(inputsLock);
    for (const Input& in : inputs())
        if (in.identity == identity) return &in;
    return nullptr;
}

InputError refused(const std::string& path, const std::string& why) {
    return InputError(path + ": cannot write: " + why);
}

// Why an output may not be the file `in`.
std::string read_by_this_run(const Input& in) {
    if (in.path == "-") return "it is the " + in.what + " this run reads on standard input; name another file";
    return "it is the " + in.what + " " + in.path + " this run reads; name another file";
}

// Why the existing file `existing` may not be replaced, or "".
std::string why_not_replaceable(const std::string& path, const files::Status& existing) {
    if (existing.kind == files::Kind::Directory) return "it is a directory; name a file";
    if (existing.kind != files::Kind::Regular)
        return "it is not a regular file (a device, pipe or socket); name a file, or - for standard output";
    // Compares identities rather than paths, so a recording reached through a symbolic or hard
    // link is recognised too. It comes before the permission test so that the more telling reason
    // is given.
    if (const Input* in = input_of(existing.identity)) return read_by_this_run(*in);
    if (existing.readOnly || !files::may_write(path)) return "the file is read-only for you";
    // A rename gives only this name the new content; with 2 links, the other name would keep the
    // old file.
    if (existing.links > 1)
        return "the file has " + std::to_string(existing.links) +
               " hard links, which replacing it would part; name another file";
    return "";
}

// Where a new file `path` will be: the real path of its directory and its
// name, so that two spellings of one new file are seen as one.
std::string new_file_target(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // files::status follows links and so reports a dangling link as no file. symlink_status looks
    // at the link itself; without this test the rename would replace the link.
    if (fs::is_symlink(fs::symlink_status(path, error))) throw refused(path, "it is a symbolic link to nothing");
    const fs::path name = fs::path(path).filename();
    // A path such as "out/" has an empty last part.
    if (name.empty() || name == "." || name == "..") throw refused(path, "it names a directory; name a file");
    const fs::path parent = fs::path(path).parent_path();
    const std::string dir = parent.empty() ? "." : parent.string();
    std::string dirError;
    const std::optional<files::Status> d = files::status(dir, dirError);
    if (!d || d->kind != files::Kind::Directory) throw refused(path, "no directory " + dir);
    if (!files::may_write(dir)) throw refused(path, "you may not create files in " + dir);
    // In /w/d, both "a.tsv" and "../d/a.tsv" become /w/d/a.tsv, which lets open() find the
    // duplicate by comparing strings.
    const fs::path real = fs::canonical(dir, error);
    if (error) throw refused(path, "no directory " + dir);
    return (real / name).string();
}

// Standard output when it is open on a file the run reads.
void refuse_stdout_on_an_input() {
    // Applies when the shell has redirected output onto a recording, for example by appending to
    // it.
    if (!files::is_regular_file(stdout)) return;
    if (const std::optional<files::Identity> out = files::identity_of(stdout))
        if (const Input* in = input_of(*out)) throw refused("standard output", read_by_this_run(*in));
}

}  // namespace

void note_input(const files::Identity& identity, const std::string& path, const std::string& what) {
    // The first path and description noted for a file are kept. input_of takes the same
    // non-recursive mutex, so it must have returned before the lock below is taken.
    if (input_of(identity)) return;
    const std::lock_guard<std::mutex> hold(inputsLock);
    inputs().push_back({identity, path, what});
}

void note_input(const std::string& path, const std::string& what) {
    if (path == "-") {
        if (const std::optional<files::Identity> in = files::identity_of(stdin)) note_input(*in, path, what);
        return;
    }
    std::string ignored;
    if (const auto s = files::status(path, ignored)) note_input(s->identity, path, what);
}

void claim_standard_streams() { standardOutputProblem = files::claim_standard_streams(); }

void print_text(const std::string& text) {
    if (!standardOutputProblem.empty()) throw OutputError("standard output: cannot write: " + standardOutputProblem);
    errno = 0;
    // Flushing here makes a full disk or similar failure show up now, while it can still be
    // reported.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        throw OutputError("standard output: cannot write: " + reason(errno));
}

void Output::write(std::string_view text) {
    // After a failure the rest is dropped, so error_ keeps the first cause until finish_file
    // reports it.
    if (failed_ || text.empty()) return;
    // There is no stream when tmpfile() failed in to_stdout; the text is then kept in memory and
    // write_stdout sends it from there.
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

// The guard is in place before the first temporary can exist.
Outputs::Outputs() { files::guard_temporaries(); }

// Outputs that were never committed are removed, also when an exception unwinds the run.
Outputs::~Outputs() { discard(); }

// An empty path is how open() is told to use standard output. It is accepted here, whereas file()
// refuses it.
Output& Outputs::main(const std::string& path) { return open(path == "-" ? std::string() : path); }

Output& Outputs::file(const std::string& path) {
    if (path.empty()) throw InputError("an output file needs a name");
    return open(path == "-" ? std::string() : path);
}

Output& Outputs::to_stdout(std::unique_ptr<Output> output) {
    if (!standardOutputProblem.empty()) throw OutputError("standard output: cannot write: " + standardOutputProblem);
    for (const auto& o : outputs_)
        if (o->is_stdout()) throw InputError("only one output can go to standard output");
    refuse_stdout_on_an_input();
    output->target_.clear();
    output->stream_ = std::tmpfile();  // spooled, so that a failed run prints nothing
    outputs_.push_back(std::move(output));
    return *outputs_.back();
}

Output& Outputs::open(const std::string& path) {
    auto output = std::make_unique<Output>();
    output->path_ = path;
    if (path.empty()) return to_stdout(std::move(output));

    std::string error;
    const std::optional<files::Status> existing = files::status(path, error);
    // Must precede the test of `existing`: a file that exists but cannot be examined also gives no
    // status, and would otherwise be treated as new.
    if (!error.empty()) throw refused(path, error);
    if (existing) {
        const std::optional<files::Identity> out = files::identity_of(stdout);
        // Also catches an output path naming the very file standard output is redirected to; it is
        // then written through the stream, not replaced under it.
        if (out && *out == existing->identity) return to_stdout(std::move(output));  // /dev/stdout and its kin
        if (const std::string why = why_not_replaceable(path, *existing); !why.empty()) throw refused(path, why);
        // Renaming onto the resolved path replaces the file a symbolic link points to and leaves
        // the link in place.
        output->target_ = files::resolve_links(path);
    } else {
        output->target_ = new_file_target(path);
    }
    for (const auto& o : outputs_)
        if (o->target_ == output->target_) throw refused(path, "it is already an output of this run");
    bool noSpace = false;
    output->temporary_ = files::create_temporary(output->target_, error, noSpace);
    if (!output->temporary_.stream) {
        if (noSpace) throw OutputError(path + ": cannot write: " + error);
        throw refused(path, error);
    }
    output->stream_ = output->temporary_.stream;
    // Handed to outputs_ before the steps below, which may throw, so that discard() can close and
    // remove the temporary.
    outputs_.push_back(std::move(output));
    Output& o = *outputs_.back();
    files::set_mode(o.stream_, existing ? std::optional<unsigned>(existing->mode) : std::nullopt);
    if (existing && !files::keep_owner(o.stream_, *existing, error)) throw refused(path, error);
    if (existing && !files::keep_attributes(o.stream_, o.target_, error)) throw refused(path, error);
    return o;
}

// Just before the commit: the target may have changed during the run (made
// read-only, given a hard link or another owner, made a recording read, its
// directory moved).  A replacement takes the mode and owner it has now.
void Outputs::recheck(Output& o) {
    std::string error;
    if (const std::optional<files::Status> now = files::status(o.target_, error)) {
        if (const std::string why = why_not_replaceable(o.target_, *now); !why.empty()) throw refused(o.path_, why);
        files::set_mode(o.stream_, now->mode);
        if (!files::keep_owner(o.stream_, *now, error)) throw refused(o.path_, error);
        if (!files::keep_attributes(o.stream_, o.target_, error)) throw refused(o.path_, error);
    }
    // The temporary is renamed within the directory it was made in, so after a move the result
    // would not be at the path the user named.
    if (!files::directory_in_place(o.temporary_, o.target_))
        throw OutputError(o.path_ + ": cannot write: its directory was moved or removed during the run");
    const std::string dir = std::filesystem::path(o.target_).parent_path().string();
    if (!files::may_write(dir)) throw refused(o.path_, "you may not create files in " + dir);
}

void Outputs::finish_file(Output& o) {
    errno = 0;
    // The data must reach the disk before commit() renames the file; otherwise a crash could leave
    // the target's name on incomplete content.
    if (!o.failed_ && !files::flush_to_disk(o.stream_)) o.failed_ = true, o.error_ = errno;
    // Closed even after an earlier failure, and stream_ is cleared at once so that discard() does
    // not close it again. Closing can itself reveal a write error, which counts only if none came
    // before.
    const int closed = std::fclose(o.stream_);
    o.stream_ = nullptr;
    if (closed != 0 && !o.failed_) o.failed_ = true, o.error_ = errno;
    if (o.failed_) throw OutputError(o.path_ + ": cannot write: " + reason(o.error_));
}

void Outputs::write_stdout(Output& o) {
    // Recordings may have been noted since the output was opened.
    refuse_stdout_on_an_input();
    bool ok = !o.failed_;
    int error = o.error_;
    errno = 0;
    if (ok && o.stream_) {
        // The spool was being written; C requires a flush or a seek before the same stream may be
        // read.
        ok = std::fflush(o.stream_) == 0 && std::fseek(o.stream_, 0, SEEK_SET) == 0;
        char chunk[1 << 16];
        while (ok) {
            // A spool of 150000 bytes comes as 65536, 65536 and 18928, then 0. A count of 0 means
            // either the end or a read error, which ferror tells apart.
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, o.stream_);
            if (n == 0) {
                ok = !std::ferror(o.stream_);
                break;
            }
            ok = std::fwrite(chunk, 1, n, stdout) == n;
        }
    } else if (ok) {
        ok = std::fwrite(o.held_.data(), 1, o.held_.size(), stdout) == o.held_.size();
    }
    // Pipes and terminals cannot be synced to a disk, so for them emptying the C buffer is enough.
    if (ok) ok = files::is_regular_file(stdout) ? files::flush_to_disk(stdout) : std::fflush(stdout) == 0;
    if (!ok) error = errno;
    if (!ok) throw OutputError("standard output: cannot write: " + reason(error));
}

void Outputs::discard() {
    // Streams are closed before their files are removed. An output already renamed has no slot any
    // more, so its file stays; and since the list is emptied, a second call does nothing.
    for (const auto& o : outputs_) {
        if (o->stream_) std::fclose(o->stream_);
        o->stream_ = nullptr;
        files::remove_temporary(o->temporary_);
    }
    outputs_.clear();
}

void Outputs::commit() {
    try {
        // Each pass covers all the outputs before the next begins. Standard output cannot be taken
        // back, so it waits until the files are complete, yet it precedes the renames so that a
        // failure there leaves the targets untouched.
        for (const auto& o : outputs_)
            if (!o->is_stdout()) recheck(*o);
        for (const auto& o : outputs_)
            if (!o->is_stdout()) finish_file(*o);
        for (const auto& o : outputs_)
            if (o->is_stdout()) write_stdout(*o);
        // The renames cannot be made atomic together: the main result (the
        // first output) goes last, so that a run cut short between two
        // renames leaves it as it was.
        for (std::size_t k = 1; k <= outputs_.size(); ++k) {
            // With three outputs, k = 1, 2, 3 picks 1, 2, 0; with one, k = 1 picks 0. With none
            // the loop does not run, so there is no division by zero.
            Output& o = *outputs_[k % outputs_.size()];
            std::string error;
            if (!o.is_stdout() && !files::replace(o.temporary_, o.target_, error))
                throw OutputError(o.path_ + ": cannot write: " + error);
        }
    } catch (...) {
        // Removes the temporaries not yet renamed; targets already replaced keep their new
        // content.
        discard();
        throw;
    }
    discard();
}

}  // namespace tavix::tool
