// tavix where a run can lose or replace what it must not: outputs that are
// refused (and every file left exactly as it was), input it must not take
// whole, writes that fail, interruptions and broken pipes; and the formats
// the reader takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A short recording: 30 samples at 2 ms, one invalid.
std::string recording(char delimiter = '\t') {
    // The delimiter is a parameter so that the same numbers can serve as the comma-delimited form
    // too. Times run from 0 to 58 ms, samples from 0 to 29; messages about rows outside the
    // recording quote that range.
    std::string text = std::string("time") + delimiter + "x" + delimiter + "y" + delimiter + "valid\n";
    for (int i = 0; i < 30; ++i) {
        std::ostringstream row;
        // A stream prints the shortest form, so row 1 is 2, 0.25, -0.125, 1. Later cases search
        // this text for the cell 0.25 between two tabs; std::to_string would write 0.250000 and
        // the search would miss it. The steps are exact binary fractions, so no rounding shows.
        row << 2 * i << delimiter << 0.25 * i << delimiter << -0.125 * i << delimiter << (i == 7 ? 0 : 1) << "\n";
        text += row.str();
    }
    return text;
}

struct Result {
    int status;  // the exit status, or 128 + the signal that ended the run
    std::string out, err;
};

// Turns the raw value of std::system or waitpid into one number. A shell reports a child ended by
// signal n as exit status 128 + n, and a process that was waited for directly gets the same sum
// here, so callers need not know which of the two they see: SIGPIPE, 13, is 141 either way.
// Anything else gives -1.
int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The extended attributes of a file (its access control lists among
// them), each as name=value.
std::string attributes_of(const fs::path& file) {
    // The first call asks for the size and the second fills the buffer. The l forms describe a
    // symbolic link itself instead of its target. A failure returns -1, which is clamped to 0, so
    // a file system without attributes gives an empty text.
    std::string names(llistxattr(file.c_str(), nullptr, 0) > 0 ? llistxattr(file.c_str(), nullptr, 0) : 0, '\0');
    names.resize(std::max<ssize_t>(0, llistxattr(file.c_str(), names.data(), names.size())));
    std::string all;
    // The kernel returns the names one after another, each ended by a zero byte. With user.a and
    // user.b the loop stands at 0, then at 7, and stops at 14, the size of the list.
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        // The value is fetched as the names are, size first and then content. It is kept as raw
        // bytes in a std::string, since an access control list holds zero bytes that would end a C
        // string.
        std::string value(std::max<ssize_t>(0, lgetxattr(file.c_str(), name, nullptr, 0)), '\0');
        value.resize(std::max<ssize_t>(0, lgetxattr(file.c_str(), name, value.data(), value.size())));
        all += std::string(" ") + name + "=" + value;
    }
    return all;
}

// Everything a directory holds, as it would matter to its owner: kind,
// permission bits, owner, links, content or link target, extended
// attributes, for every entry (in subdirectories too).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // A map orders the entries by name, so two snapshots compare equal whatever order the
    // directory gives them in, and a file that was added or removed shows as a missing or extra
    // key.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // The fixture's own captures of standard output and error are no part of what a run may
        // change, so they are left out.
        if (name == ".stdout" || name == ".stderr") continue;
        struct stat s;
        // lstat describes a link itself: a link replaced by a regular file changes the mode, even
        // if the content read through it is the same.
        lstat(entry.path().c_str(), &s);
        std::string what = std::to_string(s.st_mode) + " " + std::to_string(s.st_nlink) + " " +
                           std::to_string(s.st_uid) + ":" + std::to_string(s.st_gid) + " ";
        // Only regular files are read. Some cases put a FIFO in the directory, and opening one for
        // reading would wait for a writer; it is described by its mode, owner and attributes
        // alone.
        if (S_ISLNK(s.st_mode))
            what += "-> " + fs::read_symlink(entry.path()).string();
        else if (S_ISREG(s.st_mode))
            what += read_file(entry.path());
        what += attributes_of(entry.path());
        entries[name] = what;
    }
    return entries;
}

// Who runs tavix: the test's own user, or (when the test runs as root) an
// unprivileged one, for whom the directory and the files the test made are
// made over.  Files of "another user" belong to kOtherUser.
enum class Runner { Self, Unprivileged };
// Serves as user and as group id, both for the files that are made over and for the setpriv
// command that starts the tool.
constexpr uid_t kUnprivileged = 65534;
// One expected message spells this number out as uid 12345, so the two must be changed together.
constexpr uid_t kOtherUser = 12345;

// The reason given for a skipped test when run_as returns false for the unprivileged runner.
constexpr const char* kRootAndReach = "root, and a build the unprivileged user can reach";

// Becomes the end of a parameterized test's name, so it may hold only letters, digits and
// underscores, and must differ between the runners or two tests would share a name.
std::string runner_name(Runner r) { return r == Runner::Self ? "AsSelf" : "AsUnprivileged"; }

// Gives each test a directory of its own with a short recording in it, and runs tavix there
// through a shell. A test first sets up its files, then calls run_as if it changes the user, then
// takes a snapshot, and only then runs the tool: run_as changes owners, which a snapshot taken
// earlier would report as a change.
class Safety : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // The names of parameterized tests contain slashes, as in Tool/Refused. They become
        // underscores so that the name is a single directory and not a chain of them.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("tavix-safety-test-" + std::to_string(::getpid())) / name;
        // Clears what an earlier process with the same id may have left, for instance after a
        // failure, so that the snapshots hold this test's files alone.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write_file(path("rec.tsv"), recording());
    }
    void TearDown() override {
        // After a failure the directory stays, so that the files can be looked at.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // Runs tavix as `runner` from now on: false (the test is to be skipped)
    // when that needs root and the test is not root.  Whatever the test made
    // as root is made over to the runner.
    // The unprivileged user can run tavix only where every directory above
    // the build lets it through (not in a clone under a private directory).
    static bool unprivileged_reaches_tavix() {
        // The answer is found once per process by running the tool with --version as that user,
        // and kept in the static. Exit status 0 shows that setpriv works, that the directories let
        // the user through and that the program starts.
        static const bool reaches = std::system(("setpriv --reuid=" + std::to_string(kUnprivileged) + " --regid=" +
                                                 std::to_string(kUnprivileged) + " --clear-groups '" TAVIX_TOOL
                                                 "' --version > /dev/null 2>&1")
                                                    .c_str()) == 0;
        return reaches;
    }

    // Must come after the files are made and before command_line or tavix is used, because both
    // read runner_. On false nothing has been changed and the caller skips its test.
    bool run_as(Runner runner) {
        if (runner == Runner::Self) return true;
        // The user id is checked first: only root can change to another user, so the trial run of
        // the tool is not even started for anyone else.
        if (::geteuid() != 0 || !unprivileged_reaches_tavix()) return false;
        runner_ = runner;
        // The test's directory and the one above it are given away as well, since creating or
        // renaming files needs write permission on the directory and not only on the files.
        for (const fs::path& p : {dir_.parent_path(), dir_}) chown(p.c_str(), kUnprivileged, kUnprivileged);
        // Only entries that belong to root are made over, so a file a case has given to kOtherUser
        // keeps that owner. lchown changes a link itself and not what it points to.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            struct stat s;
            if (lstat(entry.path().c_str(), &s) == 0 && s.st_uid == 0)
                lchown(entry.path().c_str(), kUnprivileged, kUnprivileged);
        }
        return true;
    }

    // Each argument is put between single quotes, which keeps spaces, dollar signs and control
    // bytes from the shell; an argument must therefore hold no single quote itself. Some tests
    // place the result inside a double-quoted bash -c script, where the single quotes keep their
    // meaning.
    std::string command_line(const std::vector<std::string>& args) const {
        std::string command = runner_ == Runner::Unprivileged
                                  ? "setpriv --reuid=" + std::to_string(kUnprivileged) +
                                        " --regid=" + std::to_string(kUnprivileged) + " --clear-groups "
                                  : "";
        // TAVIX_TOOL is a string literal given by the build, joined to its neighbours by the
        // compiler.
        command += "'" TAVIX_TOOL "'";
        for (const std::string& a : args) command += " '" + a + "'";
        return command;
    }

    // Runs tavix in the test's directory, its standard output redirected by
    // `redirection` (a shell redirection of descriptor 1); `before` leads
    // the command (a pipe into it, "cat rec.asc |").
    Result tavix(const std::vector<std::string>& args, const std::string& redirection = "> .stdout",
                 const std::string& before = "") const {
        // The redirection follows the arguments, so with a leading pipe it applies to tavix and
        // not to the command before it. Standard error is redirected last, in addition to whatever
        // the case asks for. Relative names in the arguments mean files of the test's directory
        // because of the cd.
        const std::string command =
            "cd '" + dir_.string() + "' && " + before + command_line(args) + " " + redirection + " 2> .stderr";
        const int raw = std::system(command.c_str());
        // A braced list is evaluated from left to right, and both captures are read before the
        // next lines remove them.
        Result r{status_of(raw), read_file(dir_ / ".stdout"), read_file(dir_ / ".stderr")};
        // Removing a file that is not there returns false and throws nothing, so this also works
        // when the case sent standard output elsewhere.
        fs::remove(dir_ / ".stdout");
        fs::remove(dir_ / ".stderr");
        return r;
    }

    fs::path dir_;
    Runner runner_ = Runner::Self;
};

// --- refused: status, one line naming the fault, every file as it was ------

struct RefusedCase {
    // Names the test together with runner_name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // Runs before the owners are changed, so what it creates is made over to the runner too; an
    // empty function means that rec.tsv is all the case needs.
    std::function<void(Safety&, const fs::path& dir)> setup;
    std::vector<std::string> args;
    // May redirect standard input as well as output, since it is pasted into the command line as
    // it stands.
    const char* redirection;
    int status;
    // Looked for anywhere in standard error, so it can be a part of the line when the rest is of
    // no interest.
    std::string message;
    bool unprivilegedOnly = false;  // root may do it
    // Without this, GoogleTest would print the bytes of the parameter when a case fails or is
    // listed.
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class Refused : public Safety, public ::testing::WithParamInterface<std::tuple<RefusedCase, Runner>> {};

// The snapshot before and after is the heart of the test: besides the status and the message it
// shows that no output was touched, no temporary was left, and no mode, owner, link count or
// attribute was changed on the way to the refusal.
TEST_P(Refused, SaysWhyAndLeavesEveryFileAsItWas) {
    const auto& [c, runner] = GetParam();
    if (c.setup) c.setup(*this, dir_);
    // The operands are in this order for a reason: a case root is allowed to do is skipped before
    // run_as is asked to do anything. The two reasons for skipping are told apart by the runner in
    // the message.
    if ((c.unprivilegedOnly && runner == Runner::Self && ::geteuid() == 0) || !run_as(runner))
        GTEST_SKIP() << "needs " << (runner == Runner::Self ? "a user other than root" : kRootAndReach);
    // Taken after the setup and after run_as, so that neither counts as a change made by the tool.
    const auto before = snapshot(dir_);
    const Result r = tavix(c.args, c.redirection);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Exactly one line break: the fault is told in a single line, without a usage text or a second
    // message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(dir_), before);
}

// An existing output with known content, for the cases that must show it was not replaced.
void old_output(Safety&, const fs::path& dir) { write_file(dir / "old.tsv", "old\n"); }

std::string long_line_recording() {
    return "time\tx\tvalid\n0\t1\t1\n2\t" + std::string(1100000, '7') + "\t1\n";
}

// The column x and c1 to c4999 make 5000 names, above the limit of 4096 that the messages quote.
std::string wide_header() {
    std::string header = "x";
    for (int c = 1; c < 5000; ++c) header += "\tc" + std::to_string(c);
    return header + "\n1\n";
}

// A study table of two recordings as tavix fit --period writes it: two
// cycles of rec.tsv, one of other.tsv (rec.tsv again).
const char* const kStudyHeader = "file\tcycle\tstart\tend\tvalid\tamplitude\tphase\toffset\tlsq_ratio\toutcome\n";
// Cycle c covers the samples from 10(c - 1) to 10c, so two cycles are 0 to 10 and 10 to 20. Both
// lie within the 30 samples of rec.tsv, and only rows that a case adds by hand fall outside.
std::string study_rows(const std::string& file, int cycles) {
    std::string rows;
    for (int c = 1; c <= cycles; ++c)
        rows += file + "\t" + std::to_string(c) + "\t" + std::to_string(10 * (c - 1)) + "\t" + std::to_string(10 * c) +
                "\t10\t1.5\t0.25\t0.5\t1\taccepted\n";
    return rows;
}

void study_of_one(Safety&, const fs::path& d) { write_file(d / "study.tsv", kStudyHeader + study_rows("rec.tsv", 2)); }

void study_of_two(Safety&, const fs::path& d) {
    fs::copy_file(d / "rec.tsv", d / "other.tsv");
    write_file(d / "study.tsv", kStudyHeader + study_rows("rec.tsv", 2) + study_rows("other.tsv", 1));
}

// Declared ahead because cases of the table below change the export; it is defined further down,
// with the tests of reading.
std::string tracker_export();

// The tracker's export with its DISPLAY_COORDS as `coords` say.
std::function<void(Safety&, const fs::path&)> export_with_screen(const std::string& coords) {
    // The text is captured by copy: the function that is returned runs long after the argument has
    // gone.
    return [coords](Safety&, const fs::path& d) {
        std::string text = tracker_export();
        // The 13 characters replaced are the whole of 0 0 1279 1023, so the new coordinates may
        // have any length while the rest of the line stays.
        text.replace(text.find("0 0 1279 1023"), 13, coords);
        write_file(d / "screen.asc", text);
    };
}

// Each row gives name, setup, arguments, redirection, status and message. In these rows status 1
// goes with a standard output that is full, closed or open for reading only, and status 2 with all
// other refusals, including a standard output that is one of the run's own inputs.
const RefusedCase kRefused[] = {
    {"OutputIsTheInput",
     nullptr,
     {"translate", "rec.tsv", "--dx", "1", "--output", "rec.tsv"},
     "> .stdout",
     2,
     "rec.tsv: cannot write: it is the recording rec.tsv this run reads"},
    {"OutputIsTheInputByAnotherPath",
     [](Safety&, const fs::path& d) { fs::create_directory(d / "sub"); },
     {"translate", "rec.tsv", "--dx", "1", "--output", "sub/../rec.tsv"},
     "> .stdout",
     2,
     "sub/../rec.tsv: cannot write: it is the recording rec.tsv this run reads"},
    {"OutputIsALinkToTheInput",
     [](Safety&, const fs::path& d) { fs::create_symlink("rec.tsv", d / "alias.tsv"); },
     {"translate", "rec.tsv", "--dx", "1", "--output", "alias.tsv"},
     "> .stdout",
     2,
     "alias.tsv: cannot write: it is the recording rec.tsv this run reads"},
    {"OutputIsAHardLinkOfTheInput",
     [](Safety&, const fs::path& d) { fs::create_hard_link(d / "rec.tsv", d / "twin.tsv"); },
     {"translate", "rec.tsv", "--dx", "1", "--output", "twin.tsv"},
     "> .stdout",
     2,
     "it is the recording rec.tsv"},
    {"OutputIsReadOnly",
     [](Safety& s, const fs::path& d) {
         // The file is written first and loses its write bits after; the other way round the setup
         // could not fill it.
         old_output(s, d);
         // The case is not marked unprivilegedOnly, so the refusal is expected of root too,
         // although the kernel would let root write to a file without write bits.
         fs::permissions(d / "old.tsv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
     },
     {"translate", "rec.tsv", "--dx", "1", "--output", "old.tsv"},
     "> .stdout",
     2,
     "old.tsv: cannot write: the file is read-only for you"},
    {"OutputIsAFifo",
     [](Safety&, const fs::path& d) { mkfifo((d / "pipe").c_str(), 0644); },
     {"translate", "rec.tsv", "--dx", "1", "--output", "pipe"},
     "> .stdout",
     2,
     "pipe: cannot write: it is not a regular file"},
    {"OutputIsADirectory",
     [](Safety&, const fs::path& d) { fs::create_directory(d / "out.tsv"); },
     {"translate", "rec.tsv", "--dx", "1", "--output", "out.tsv"},
     "> .stdout",
     2,
     "out.tsv: cannot write: it is a directory"},
    {"PlotIsADirectorySoTheTableIsNotWrittenEither",
     [](Safety& s, const fs::path& d) {
         // The table's output exists and could be written. Only the plot is at fault, so an
         // unchanged old.tsv shows that both outputs are checked before either is replaced.
         old_output(s, d);
         fs::create_directory(d / "plot.svg");
     },
     {"fit", "rec.tsv", "--output", "old.tsv", "--plot", "plot.svg"},
     "> .stdout",
     2,
     "plot.svg: cannot write: it is a directory"},
    {"OutputHasOtherHardLinks",
     [](Safety& s, const fs::path& d) {
         // One file under two names has a link count of 2, the number in the message. Replacing
         // one name with a new file would leave the other with the old content.
         old_output(s, d);
         fs::create_hard_link(d / "old.tsv", d / "other.tsv");
     },
     {"translate", "rec.tsv", "--dx", "1", "--output", "old.tsv"},
     "> .stdout",
     2,
     "the file has 2 hard links"},
    {"OutputIsALinkToNothing",
     [](Safety&, const fs::path& d) { fs::create_symlink("missing.tsv", d / "dangling.tsv"); },
     {"translate", "rec.tsv", "--dx", "1", "--output", "dangling.tsv"},
     "> .stdout",
     2,
     "a symbolic link to nothing"},
    {"StandardOutputIsFull",
     nullptr,
     {"translate", "rec.tsv", "--dx", "1"},
     "> /dev/full",
     1,
     "standard output: cannot write: No space left on device"},
    {"TwoSpellingsOfOneNewOutput",
     nullptr,
     {"velocity", "rec.tsv", "--output", "v.svg", "--plot", "./v.svg"},
     "> .stdout",
     2,
     "./v.svg: cannot write: it is already an output of this run"},
    {"TwoSpellingsOfOneNewOutputThroughADirectory",
     [](Safety&, const fs::path& d) { fs::create_directory(d / "sub"); },
     {"velocity", "rec.tsv", "--output", "sub/../v.svg", "--plot", "v.svg"},
     "> .stdout",
     2,
     "v.svg: cannot write: it is already an output of this run"},
    {"StandardOutputIsTheInput",
     nullptr,
     {"translate", "rec.tsv", "--dx", "1"},
     "1<> rec.tsv",
     2,
     "standard output: cannot write: it is the recording rec.tsv this run reads"},
    {"StandardOutputAppendsToTheInput",
     nullptr,
     {"translate", "rec.tsv", "--dx", "1"},
     ">> rec.tsv",
     2,
     "standard output: cannot write: it is the recording rec.tsv this run reads"},
    {"DevStdoutIsTheInput",
     nullptr,
     {"translate", "rec.tsv", "--dx", "1", "--output", "/dev/stdout"},
     "1<> rec.tsv",
     2,
     "standard output: cannot write: it is the recording rec.tsv this run reads"},
    {"StandardInputIsTheOutput",
     nullptr,
     {"fit", "-", "--output", "rec.tsv"},
     "< rec.tsv > .stdout",
     2,
     "rec.tsv: cannot write: it is the recording this run reads on standard input"},
    {"StandardInputIsStandardOutput",
     nullptr,
     {"translate", "--dx", "1", "-"},
     "< rec.tsv 1<> rec.tsv",
     2,
     "standard output: cannot write: it is the recording this run reads on standard input"},
    {"StandardOutputAppendsToStandardInput",
     nullptr,
     {"translate", "--dx", "1", "-"},
     "< rec.tsv >> rec.tsv",
     2,
     "standard output: cannot write: it is the recording this run reads on standard input"},
    {"OutputIsTheStudyTable",
     study_of_one,
     {"report", "--table", "study.tsv", "rec.tsv", "--output", "study.tsv"},
     "> .stdout",
     2,
     "study.tsv: cannot write: it is the study table study.tsv this run reads"},
    {"StandardOutputIsTheStudyTable",
     study_of_one,
     {"report", "--table", "study.tsv", "rec.tsv", "--output", "-"},
     "1<> study.tsv",
     2,
     "standard output: cannot write: it is the study table study.tsv this run reads"},
    {"RecordingOfTheStudyTableGivenTwice",
     study_of_two,
     {"report", "--table", "study.tsv", "rec.tsv", "other.tsv", "rec.tsv"},
     "> .stdout",
     2,
     "tavix report: rec.tsv is given twice: the page draws each recording once"},
    {"RecordingOfTheStudyTableGivenTwiceByTwoNames",
     study_of_two,
     {"report", "--table", "study.tsv", "rec.tsv", "other.tsv", "./rec.tsv"},
     "> .stdout",
     2,
     "tavix report: rec.tsv and ./rec.tsv are one recording, given twice"},
    {"RecordingOfTheStudyTableNotGiven",
     study_of_two,
     {"report", "--table", "study.tsv", "other.tsv"},
     "> .stdout",
     2,
     "tavix report: study.tsv holds the rows of rec.tsv, not given: give each recording of the table"},
    {"RecordingGivenThatTheStudyTableDoesNotHold",
     [](Safety& s, const fs::path& d) {
         // third.tsv is readable and holds the same samples as the others. What rules it out is
         // that no row of the table names it.
         study_of_two(s, d);
         fs::copy_file(d / "rec.tsv", d / "third.tsv");
     },
     {"report", "--table", "study.tsv", "rec.tsv", "other.tsv", "third.tsv"},
     "> .stdout",
     2,
     "tavix report: study.tsv holds no rows of third.tsv (its recordings: rec.tsv, other.tsv)"},
    {"StudyTableHoldingARecordingTwice",
     [](Safety&, const fs::path& d) {
         write_file(d / "study.tsv", kStudyHeader + study_rows("rec.tsv", 2) + study_rows("rec.tsv", 1));
     },
     {"report", "--table", "study.tsv", "rec.tsv"},
     "> .stdout",
     2,
     "study.tsv:4: the cycle of samples 0 to 10 of rec.tsv comes again (first at line 2): the table holds that "
     "recording twice"},
    {"StudyTableNamingOneRecordingTwice",
     [](Safety&, const fs::path& d) {
         // The names differ as text but lead to the same file, so comparing the strings would not
         // be enough to notice it.
         write_file(d / "study.tsv", kStudyHeader + study_rows("rec.tsv", 1) + study_rows("./rec.tsv", 1));
     },
     {"report", "--table", "study.tsv", "rec.tsv"},
     "> .stdout",
     2,
     "tavix report: study.tsv names one recording twice, as rec.tsv and ./rec.tsv"},
    {"StudyTableRowOfAnotherRecording",
     [](Safety&, const fs::path& d) {
         write_file(d / "study.tsv",
                    kStudyHeader + study_rows("rec.tsv", 2) + "rec.tsv\t3\t500\t510\t10\t1\t0\t0\t1\taccepted\n");
     },
     {"report", "--table", "study.tsv", "rec.tsv"},
     "> .stdout",
     2,
     "tavix report: study.tsv:4: a cycle of samples 500 to 510, which does not lie in rec.tsv as read (samples 0 to "
     "29): the row is not of this recording"},
    {"StudyTableWithoutLineBreaks",
     nullptr,
     {"report", "--table", "/dev/zero", "rec.tsv"},
     "> .stdout",
     2,
     "tavix report: /dev/zero:1: a line longer than 1 MiB: this is not a study table"},
    {"StudyTableOfMoreThan4096Columns",
     [](Safety&, const fs::path& d) { write_file(d / "wide.tsv", "file\tstart\tend\toutcome" + wide_header()); },
     {"report", "--table", "wide.tsv", "rec.tsv"},
     "> .stdout",
     2,
     "tavix report: wide.tsv:1: more than 4096 cells: this is not a study table"},
    {"StudyTableLargerThanItsCap",
     [](Safety&, const fs::path& d) {
         // A correct header and then comment lines only, so that the size is what stops the
         // reading. Each line has 1025 bytes with its line break, and 33 * 1024 of them make
         // 34,636,800 bytes, more than the 33,554,432 of 32 MiB.
         std::ofstream big(d / "big.tsv", std::ios::binary);
         big << kStudyHeader;
         const std::string comment = "#" + std::string(1023, '-') + "\n";
         for (int n = 0; n < 33 * 1024; ++n) big << comment;
     },
     {"report", "--table", "big.tsv", "rec.tsv"},
     "> .stdout",
     2,
     "tavix report: big.tsv: a study table larger than 32 MiB"},
    {"StandardOutputIsFullSoThePlotIsNotWrittenEither",
     [](Safety&, const fs::path& d) { write_file(d / "v.svg", "old plot\n"); },
     {"velocity", "rec.tsv", "--time-unit", "ms", "--plot", "v.svg"},
     "> /dev/full",
     1,
     "standard output: cannot write: No space left on device"},
    {"StandardOutputClosed", nullptr, {"velocity", "rec.tsv"}, ">&-", 1, "standard output: cannot write: it is closed"},
    {"HelpOnAFullStandardOutput",
     nullptr,
     {"help", "fit"},
     "> /dev/full",
     1,
     "standard output: cannot write: No space left on device"},
    {"VersionOnAClosedStandardOutput", nullptr, {"--version"}, ">&-", 1, "standard output: cannot write: it is closed"},
    {"StandardOutputOpenForReading",
     nullptr,
     {"velocity", "rec.tsv"},
     "< /dev/null 1<&0",
     1,
     "standard output: cannot write: it is open for reading only"},
    {"FileOfAnotherUser",
     [](Safety& s, const fs::path& d) {
         old_output(s, d);
         // Leaves mode 0666, so anyone may write to the file. The refusal must therefore come from
         // the owner and not from the permission bits.
         fs::permissions(d / "old.tsv",
                         fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
         // Needs root. run_as later gives away only what belongs to root, so this file still has
         // the foreign owner when the tool runs.
         ASSERT_EQ(chown((d / "old.tsv").c_str(), kOtherUser, kOtherUser), 0);
     },
     {"translate", "rec.tsv", "--dx", "1", "--output", "old.tsv"},
     "> .stdout",
     2,
     "old.tsv: cannot write: the file belongs to another user (uid 12345)",
     true},
    {"AmplitudeBeyondTheFloatRange",
     nullptr,
     {"fit2", "rec.tsv", "--amplitude", "1e39"},
     "> .stdout",
     2,
     "--amplitude \"1e39\" lies beyond the float range"},
    {"PhaseBeyondTheFloatRange",
     nullptr,
     {"fit", "rec.tsv", "--phase", "-1e39"},
     "> .stdout",
     2,
     "--phase \"-1e39\" lies beyond the float range"},
    {"OffsetBeyondTheFloatRange",
     nullptr,
     {"translate", "rec.tsv", "--dx", "1e39"},
     "> .stdout",
     2,
     "--dx \"1e39\" lies beyond the float range"},
    {"AngleWhoseSineIsNotFormed",
     nullptr,
     {"rotate", "rec.tsv", "--angle", "1e30"},
     "> .stdout",
     2,
     "--angle 1e30 lies beyond 5e20 degrees"},
    {"CentreBeyondTheFloatRange",
     nullptr,
     {"rotate", "rec.tsv", "--angle", "1", "--about", "1e39,0"},
     "> .stdout",
     2,
     "--about \"1e39,0\" is not a finite point"},
    {"PixelsPerDegreeUnderWhichNoPositionIsFinite",
     nullptr,
     {"fit", "rec.tsv", "--px-per-deg", "1e-44", "--screen-px", "100,100"},
     "> .stdout",
     2,
     "--px-per-deg 1e-44 makes one pixel more degrees than a float holds: no position would be finite"},
    {"TrackerScreenBeyondTheDoubleRange",
     export_with_screen("-1e308 -1e308 1e308 1e308"),
     {"fit", "screen.asc", "--screen-cm", "40,32", "--distance-cm", "57"},
     "> .stdout",
     2,
     "screen.asc: its DISPLAY_COORDS give a screen of inf x inf pixels from (-1e+308, -1e+308), whose centre is not "
     "finite"},
    {"TrackerScreenOfInfinities",
     export_with_screen("-inf -inf inf inf"),
     {"velocity", "screen.asc", "--px-per-deg", "30"},
     "> .stdout",
     2,
     "screen.asc: its DISPLAY_COORDS give a screen of inf x inf pixels from (-inf, -inf)"},
    {"TrackerExportWithoutABlock",
     [](Safety&, const fs::path& d) {
         // Cuts the START line out, up to the line that follows it. The search is for SAMPLES with
         // GAZE after it because the START line contains the word SAMPLES as well, and a search
         // for that word alone would end the cut too early.
         std::string text = tracker_export();
         text.erase(text.find("START"), text.find("SAMPLES\tGAZE") - text.find("START"));
         write_file(d / "unblocked.asc", text);
     },
     {"velocity", "unblocked.asc"},
     "> .stdout",
     2,
     "unblocked.asc: no START line: a tracker's export holds its samples between START and END lines"},
    {"ControlBytesOfAFileNameEscaped",
     nullptr,
     {"translate", "a\x1b[2J\x07.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "tavix translate: a\\x1B[2J\\x07.tsv: cannot open the recording"},
    {"C1AndBidirectionalControlsOfAFileNameEscaped",
     nullptr,
     {"translate",
      "a\xC2\x9B"
      "2J\xE2\x80\xAE"
      "vst.tsv\xB0",
      "--dx", "1"},
     "> .stdout",
     2,
     "tavix translate: a\\u009B2J\\u202Evst.tsv\\xB0: cannot open the recording"},
    {"InputIsADirectory",
     [](Safety&, const fs::path& d) { fs::create_directory(d / "sessions"); },
     {"corr", "sessions"},
     "> .stdout",
     2,
     "sessions: is a directory, not a recording"},
    {"InputWithoutLineBreaks",
     nullptr,
     {"corr", "/dev/zero"},
     "> .stdout",
     2,
     "/dev/zero:1: a header line longer than 1 MiB"},
    {"StandardInputWithoutLineBreaks",
     nullptr,
     {"corr", "-"},
     "< /dev/zero > .stdout",
     2,
     "standard input:1: a header line longer than 1 MiB"},
    {"EndlessStandardInputWithoutTheColumnAsked",
     [](Safety&, const fs::path& d) {
         // Its writer goes when tavix closes the FIFO (or, when the run is
         // skipped and no reader comes, after a minute).
         ASSERT_EQ(mkfifo((d / "endless").c_str(), 0644), 0);
         // The writer runs in the background, so std::system returns at once; its shell waits in
         // opening the FIFO until the tool opens it for reading. yes then repeats the line time,
         // tab, y without end, and the four backslashes leave one for printf after C++ and the
         // shell have each taken their share.
         ASSERT_EQ(std::system(
                       ("cd '" + d.string() + "' && (timeout 60 sh -c 'yes \"$(printf \"time\\\\ty\")\" > endless' &)")
                           .c_str()),
                   0);
     },
     {"fit", "-"},
     "< endless > .stdout",
     2,
     "standard input:1: no column \"x\" in the header (columns: time, y)"},
    {"FifoWithoutAWriter",
     [](Safety&, const fs::path& d) { ASSERT_EQ(mkfifo((d / "unwritten.tsv").c_str(), 0644), 0); },
     {"fit", "unwritten.tsv", "--give-up-after", "0.2"},
     "> .stdout",
     2,
     "unwritten.tsv: no writer opened the FIFO within 0.2 s"},
    {"LineLongerThanOneMebibyte",
     [](Safety&, const fs::path& d) { write_file(d / "long.tsv", long_line_recording()); },
     {"translate", "long.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "long.tsv:3: a line longer than 1 MiB"},
    {"HeaderOfMoreThan4096Columns",
     [](Safety&, const fs::path& d) { write_file(d / "wide.tsv", wide_header()); },
     {"translate", "wide.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "wide.tsv:1: the header names more than 4096 columns"},
    {"LongCellCutInTheMessage",
     [](Safety&, const fs::path& d) { write_file(d / "cell.tsv", "x\n" + std::string(200, 'a') + "\n"); },
     {"translate", "cell.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "cell.tsv:2: column 1 (\"x\"): \"" + std::string(64, 'a') + "…\" is not a number"},
    {"BinaryCellEscapedInTheMessage",
     [](Safety&, const fs::path& d) { write_file(d / "binary.tsv", "x\n1\n\x01\x1b[2J\xff\n"); },
     {"translate", "binary.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "\"\\x01\\x1B[2J\\xFF\" is not a number"},
    {"ColumnNamedTwice",
     [](Safety&, const fs::path& d) { write_file(d / "twice.tsv", "time\tx\ty\tx\n0\t1\t2\t3\n"); },
     {"translate", "twice.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "twice.tsv:1: column 4 and column 2 are both named \"x\"; name each column once"},
    {"CellBeyondTheFloatRange",
     [](Safety&, const fs::path& d) { write_file(d / "big.tsv", "x\n1\n1e50\n"); },
     {"translate", "big.tsv", "--dx", "1"},
     "> .stdout",
     2,
     "big.tsv:3: column 1 (\"x\"): \"1e50\" lies beyond the float range"},
    {"QuoteNeverClosed",
     [](Safety&, const fs::path& d) { write_file(d / "quote.csv", "x,y\n1,\"2\n3,4\n"); },
     {"translate", "quote.csv", "--dx", "1"},
     "> .stdout",
     2,
     "quote.csv:2: column 2: a quote that is never closed"},
    {"DecimalPointWithDecimalComma",
     [](Safety&, const fs::path& d) { write_file(d / "point.tsv", "x\n1,5\n2.5\n"); },
     {"translate", "point.tsv", "--dx", "1", "--decimal-comma"},
     "> .stdout",
     2,
     "\"2.5\" is not a number (with --decimal-comma the decimal mark is ',')"},
};

// Each case runs twice, as the test's own user and as the unprivileged one, since root passes
// permission checks that stop an ordinary user.
INSTANTIATE_TEST_SUITE_P(Tool, Refused,
                         ::testing::Combine(::testing::ValuesIn(kRefused),
                                            ::testing::Values(Runner::Self, Runner::Unprivileged)),
                         [](const auto& row) {
                             // Gives names such as OutputIsTheInputAsSelf, by which a single case
                             // can be picked with the test filter.
                             return std::string(std::get<0>(row.param).name) + runner_name(std::get<1>(row.param));
                         });

// --- outputs that are written -------------------------------------------------

TEST_F(Safety, LinkedOutputWritesItsTargetAndKeepsItsMode) {
    write_file(path("target.tsv"), "old\n");
    // Mode 0640 differs from what a new file gets under the common umask of 022, which is 0644, so
    // a target replaced without its mode being restored would be noticed.
    fs::permissions(path("target.tsv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("target.tsv", path("link.tsv"));
    const Result r = tavix({"translate", "rec.tsv", "--dx", "1", "--output", "link.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The link must still be a link: renaming a new file over the name given would have replaced
    // the link and left target.tsv with its old text.
    EXPECT_TRUE(fs::is_symlink(path("link.tsv")));
    // The header takes 15 characters and the next three are the first row's time, a tab and its x,
    // which is 0 in the recording and 1 after the translation.
    EXPECT_EQ(read_file(path("target.tsv")).substr(0, 18), "time\tx\ty\tvalid\n0\t1");
    EXPECT_EQ(fs::status(path("target.tsv")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Safety, DashAndThePathOfStandardOutputAreWrittenAsStandardOutput) {
    // The run without --output is the reference; both other spellings must give the same bytes,
    // not merely a table that looks right.
    const Result plain = tavix({"translate", "rec.tsv", "--dx", "1"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* name : {"-", "/dev/stdout"}) {
        const Result r = tavix({"translate", "rec.tsv", "--dx", "1", "--output", name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, plain.out) << name;
    }
}

TEST_F(Safety, BrokenPipeEndsTheRunWithSigpipeEvenWhenTheParentIgnoresIt) {
    std::string big = "time\tx\ty\tvalid\n";
    // More than 270,000 bytes of rows, well above the 64 KiB a Linux pipe holds by default, so the
    // output cannot vanish into the pipe's buffer before head has closed its end.
    for (int i = 0; i < 20000; ++i) big += std::to_string(2 * i) + "\t1.25\t-0.5\t1\n";
    write_file(path("big.tsv"), big);
    // An ignored signal stays ignored across exec, so the empty trap hands tavix a SIGPIPE it
    // would not notice by itself. PIPESTATUS[0] is the status of tavix, where the pipeline's own
    // would be that of head. The backslash before the dollar sign keeps the outer shell from
    // expanding it too early.
    const std::string script = "cd '" + dir_.string() + "' && trap '' PIPE && " +
                               command_line({"translate", "big.tsv", "--dx", "1"}) +
                               " 2>/dev/null | head -c 1 > /dev/null; exit \\${PIPESTATUS[0]}";
    // Named explicitly because std::system uses sh, and PIPESTATUS belongs to bash.
    const std::string command = "bash -c \"" + script + "\"";
    EXPECT_EQ(status_of(std::system(command.c_str())), 128 + SIGPIPE);
}

TEST_F(Safety, ReplacedFileKeepsItsOwnerAndGroupWhenRootWritesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    write_file(path("old.tsv"), "old\n");
    fs::permissions(path("old.tsv"), fs::perms::owner_read | fs::perms::owner_write);
    // Group and user get different numbers, 12346 and 12345, so that mixing them up or restoring
    // only one of them would fail the checks below.
    ASSERT_EQ(chown(path("old.tsv").c_str(), kOtherUser, kOtherUser + 1), 0);
    const Result r = tavix({"translate", "rec.tsv", "--dx", "1", "--output", "old.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat s;
    ASSERT_EQ(stat(path("old.tsv").c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, kOtherUser);
    EXPECT_EQ(s.st_gid, kOtherUser + 1);
    // The mask takes the file type away and leaves the permission bits with setuid, setgid and
    // sticky, so extra bits would be noticed too.
    EXPECT_EQ(s.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(path("old.tsv")).substr(0, 15), "time\tx\ty\tvalid\n");
}

// A file system that is full, or has no file left: status 1, every file as
// it was (a small file system mounted for the test, so root only).
TEST_F(Safety, FullFileSystemIsAnOutputErrorAndLeavesEveryFileAsItWas) {
    const fs::path mount = path("small");
    // The directory is made before the skip is decided, as the mount needs it to exist.
    fs::create_directory(mount);
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=256k,nr_inodes=4 tmpfs '" + mount.string() + "' 2>/dev/null").c_str()) !=
            0)
        GTEST_SKIP() << "needs root, to mount a small file system";
    // The destructor unmounts on every way out of the test body, a failed ASSERT included, and so
    // before TearDown removes the directory. MNT_DETACH takes the mount out of the tree even while
    // something still uses it.
    struct Unmount {
        fs::path at;
        ~Unmount() { [[maybe_unused]] const int ignored = umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount};
    write_file(mount / "old.tsv", "old\n");
    write_file(mount / "other", "x\n");  // with the root, two of the four files: one left for a temporary
    // Table and plot each need a temporary, and both go to the small file system. With one file
    // left there, the second temporary cannot be made and the first must be removed again.
    const std::vector<std::string> plotAndTable = {"velocity", "rec.tsv",       "--time-unit", "ms",
                                                   "--output", "small/old.tsv", "--plot",      "small/v.svg"};
    // The order matters: the first round uses up the files with other in place, and the second
    // removes it so that fill can have its place.
    for (const bool space : {false, true}) {
        SCOPED_TRACE(space ? "out of space" : "out of files");
        if (space) {
            fs::remove(mount / "other");
            // With pages of 4 KiB, 250 KiB take 63 pages and old.tsv takes one, which together are
            // the 64 pages of the 256k given at the mount.
            write_file(mount / "fill", std::string(250 * 1024, 'f'));
        }
        // Taken anew in each round, because the lines above have just changed the files.
        const auto before = snapshot(dir_);
        const Result r = tavix(plotAndTable);
        EXPECT_EQ(r.status, 1) << r.err;
        // Linux reports a lack of files and a lack of space by the same error, so one text serves
        // both rounds.
        EXPECT_NE(r.err.find(": cannot write: No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(dir_), before);
    }
}

// tavix run on a recording that comes through a FIFO this test holds open:
// it has made its temporaries before it reads, then waits for more samples
// until the test ends the recording.
class LiveRun {
public:
    // When the FIFO cannot be made or written, the constructor returns early with found_ still 0.
    // The caller's check of temporaries_found then fails the test before anything is done with the
    // child, so that check has to come first.
    LiveRun(const fs::path& dir, const std::string& commandLine, int temporaries) {
        fifo_ = dir / "live.tsv";
        const fs::path& fifo = fifo_;
        if (mkfifo(fifo.c_str(), 0644) != 0) return;
        writer_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks on Linux; keeps the FIFO from ending
        const std::string head = "time\tx\tvalid\n0\t1\t1\n2\t2\t1\n";
        // The few bytes fit into the FIFO's buffer, so the write returns although no reader has
        // opened it yet.
        if (writer_ < 0 || write(writer_, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return;
        child_ = fork();
        if (child_ == 0) {
            // Several of the signals sent later would write a core file into the test's directory,
            // where the comparison of names would take it for something the tool left.
            const struct rlimit noCore { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
            if (chdir(dir.c_str()) != 0) _exit(127);
            // The exec inside the shell command replaces the shell, so child_ is the process id of
            // the tool. Signals then reach the tool itself, and its open files can be looked up
            // under that number. Standard error goes to .stderr, which the tests read and the
            // listings leave out.
            execl("/bin/sh", "sh", "-c", ("exec " + commandLine + " >/dev/null 2>.stderr").c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when exec failed. _exit ends the child without running the exit
            // handlers or flushing the buffers it shares by copy with the test process.
            _exit(127);
        }
        // Looks every 5 ms, for about 10 seconds at most, until the expected number of names with
        // .tmp- in them is there. The count starts from 0 in each round, so no file is counted
        // twice, and subdirectories are searched because some outputs lie in one.
        for (int attempt = 0; attempt < 2000 && found_ < temporaries; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            found_ = 0;
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                found_ += entry.path().filename().string().find(".tmp-") != std::string::npos;
        }
    }
    ~LiveRun() {
        // Reached with an open writer only when finish was not called, since finish sets it to -1.
        if (writer_ >= 0) close(writer_);
        // A run that was not waited for is ended with SIGKILL, which no handler can hold up, and
        // then reaped, so a failed test leaves neither a process nor a zombie.
        if (child_ > 0 && !waited_) kill(child_, SIGKILL), wait();
    }
    int temporaries_found() const { return found_; }
    // Ends the recording (two more samples) and waits for the run.  The
    // tool makes its temporaries before it opens the recording: the FIFO
    // loses its writer only once the tool has it open, or a slow tool would
    // wait for a writer for ever.  `meanwhile` runs once the tool has it open.
    int finish(const std::function<void()>& meanwhile = nullptr) {
        // The samples may be written and the FIFO closed only after the tool has it open. What
        // meanwhile does therefore happens while the tool is inside its read, waiting for data.
        wait_until_open();
        if (meanwhile) meanwhile();
        const std::string tail = "4\t3\t1\n6\t4\t1\n";
        [[maybe_unused]] const ssize_t written = write(writer_, tail.data(), tail.size());
        // With its last writer gone the FIFO reports its end, and the tool goes on to finish its
        // outputs.
        close(writer_);
        // Keeps the destructor from closing the number again, which might by then belong to
        // another file.
        writer_ = -1;
        return wait();
    }
    int signal(int number) {
        kill(child_, number);
        return wait();
    }

private:
    void wait_until_open() const {
        // Linux lists the open files of a process here as symbolic links to their paths. The
        // comparison is with the FIFO's full path, which is why fifo_ is built from the test's
        // directory.
        const fs::path fds = "/proc/" + std::to_string(child_) + "/fd";
        for (int attempt = 0; attempt < 2000; ++attempt) {
            // Files can be closed while the list is being read. With an error code such an entry
            // is passed over, where the other overloads would throw.
            std::error_code error;
            for (const auto& fd : fs::directory_iterator(fds, error))
                if (fs::read_symlink(fd.path(), error) == fifo_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int wait() {
        int raw = 0;
        waitpid(child_, &raw, 0);
        // Once the child is reaped its number can be given to another process; the mark keeps the
        // destructor from sending a signal to it.
        waited_ = true;
        return status_of(raw);
    }
    fs::path fifo_;
    int writer_ = -1, found_ = 0;
    // Stays -1 when no child was started. The destructor asks for a number above 0, since kill
    // with -1 would signal every process the user may reach.
    pid_t child_ = -1;
    bool waited_ = false;
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename() != ".stderr") names.push_back(fs::relative(entry.path(), dir).string());
    // A directory gives its entries in no fixed order, and the tests compare with a list written
    // in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// An access control list as the kernel keeps it (system.posix_acl_*): the
// owner, the group and others with `mode`'s bits, and user `uid` with rw.
std::string access_list(unsigned mode, uid_t uid) {
    std::string acl;
    // Appends the lowest byte first: the value 2 in four bytes becomes 02 00 00 00. The layout is
    // fixed as little-endian, so the bytes are taken by shifting and not copied from memory.
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) acl += static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    put(2, 4);  // the format's version
    // The id of entries that name no particular user or group.
    const std::uint32_t none = 0xFFFFFFFF;
    // The entries must come in rising order of their tags: owner, named user, group, mask, others.
    // For mode 0644 their bits are 6, 6, 4, 7 and 4. The mask is needed as soon as a user is
    // named, and with all bits set it takes nothing away. Five entries of 8 bytes after the 4 of
    // the version make 44 bytes.
    for (const auto& [tag, perm, id] :
         {std::tuple{0x01u, (mode >> 6) & 7, none}, std::tuple{0x02u, 6u, uid},
          std::tuple{0x04u, (mode >> 3) & 7, none}, std::tuple{0x10u, 7u, none}, std::tuple{0x20u, mode & 7, none}})
        put(tag, 2), put(perm, 2), put(id, 4);
    return acl;
}

// A replaced file keeps its extended attributes and its access control
// list, and gets none that its directory would give a new file.
TEST_F(Safety, ReplacedFileKeepsItsExtendedAttributesAndAccessList) {
    fs::create_directory(path("shared"));
    // Both files are written before the directory gets its default list, so neither takes anything
    // over from it at the start.
    write_file(path("shared/noted.tsv"), "old\n");
    write_file(path("shared/listed.tsv"), "old\n");
    // One file carries a note and the other an access list. Both kinds go through the same check,
    // but a loss of one is then reported for the file that had it.
    const std::string note = "measured on rig 2", acl = access_list(0644, kOtherUser);
    if (setxattr(path("shared/noted.tsv").c_str(), "user.note", note.data(), note.size(), 0) != 0 ||
        setxattr(path("shared/listed.tsv").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no extended attributes or access lists: " << std::strerror(errno);
    // Names another user than the list on the file, so an entry that came from the directory could
    // be told from one that was kept.
    const std::string inherited = access_list(0755, kOtherUser + 1);  // what a new file here gets
    ASSERT_EQ(setxattr(path("shared").c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0), 0);
    const char* const replaced[] = {"shared/noted.tsv", "shared/listed.tsv"};
    // Everything about the file but its content, which the run is meant to change: mode, owner,
    // group and attributes in one text.
    const auto kept = [&](const char* file) {
        struct stat st;
        lstat(path(file).c_str(), &st);
        return std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
               attributes_of(path(file));
    };
    std::map<std::string, std::string> was;
    for (const char* file : replaced) was[file] = kept(file);
    const std::string directory = attributes_of(path("shared"));
    for (const char* file : replaced) {
        const Result r = tavix({"translate", "rec.tsv", "--dx", "0", "--output", file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path(file)).substr(0, 15), "time\tx\ty\tvalid\n");
        EXPECT_EQ(kept(file), was[file]) << file;
    }
    // The directory must keep its default list: clearing it for a while, to keep new files from
    // inheriting it, would have to be undone.
    EXPECT_EQ(attributes_of(path("shared")), directory);
    // The full list of names shows that no temporary is left beside the files that were replaced.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"rec.tsv", "shared", "shared/listed.tsv", "shared/noted.tsv"}));
}

// The parameter is the number of the signal to send.
class Interrupted : public Safety, public ::testing::WithParamInterface<int> {};

// How a run ends by `signal` without tavix's own handler: as the signal says,
// or, under AddressSanitizer (whose handler takes the signals of a fault but
// SIGABRT), with its report and status 1.
int ended_by(int signal) {
#if defined(__SANITIZE_ADDRESS__)
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE) return 1;
#endif
    return 128 + signal;
}

// Every signal that ends the run removes the temporaries first and ends it
// as it would have ended without them.
TEST_P(Interrupted, RunLeavesNoTemporaries) {
    LiveRun run(dir_, command_line({"velocity", "live.tsv", "--output", "v.tsv", "--plot", "v.svg"}), 2);
    // The signal counts only when there is something to clean up: sent before both temporaries
    // exist, it would let the test pass without showing anything.
    ASSERT_EQ(run.temporaries_found(), 2);
    EXPECT_EQ(run.signal(GetParam()), ended_by(GetParam()));
    // live.tsv is the FIFO of the test and rec.tsv comes from SetUp. Neither output existed
    // before, so neither v.tsv nor v.svg may exist now.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"live.tsv", "rec.tsv"}));
}

// These are signals a process can catch; SIGKILL is not among them, as no handler runs for it.
// sigabbrev_np gives the short names, such as INT, for the test names.
INSTANTIATE_TEST_SUITE_P(Tool, Interrupted,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ,
                                           SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

// A target changed while the run works: checked again at the commit, and
// then every file is left as it is (nothing replaced, no temporary left).
struct ChangeCase {
    const char* name;
    // Runs in the test's process while the tool waits for more samples: its outputs have passed
    // their first check and its temporaries exist.
    std::function<void(const fs::path& dir)> change;
    int status;
    std::string message;
    // Marks a change that does not hinder root, so that the test is skipped when root would run
    // the tool.
    bool unprivilegedOnly = false;
    bool temporariesStay = false;  // a directory no one may remove them from
    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

class ChangedDuringTheRun : public Safety, public ::testing::WithParamInterface<std::tuple<ChangeCase, Runner>> {};

TEST_P(ChangedDuringTheRun, IsSeenAtTheCommitAndEveryFileStaysAsItIs) {
    const auto& [c, runner] = GetParam();
    // The outputs lie in a directory of their own, so that a case can move it or change its mode
    // without touching the recording, the FIFO or the captured messages.
    fs::create_directory(path("sub"));
    write_file(path("sub/v.tsv"), "old table\n");
    write_file(path("sub/v.svg"), "old plot\n");
    if ((c.unprivilegedOnly && runner == Runner::Self && ::geteuid() == 0) || !run_as(runner))
        GTEST_SKIP() << "needs " << (runner == Runner::Self ? "a user other than root" : kRootAndReach);
    LiveRun run(
        dir_,
        command_line({"velocity", "live.tsv", "--time-unit", "ms", "--output", "sub/v.tsv", "--plot", "sub/v.svg"}), 2);
    ASSERT_EQ(run.temporaries_found(), 2);
    // The change comes after the first check and before the FIFO ends, so only a second check at
    // the commit can see it.
    c.change(dir_);
    std::map<std::string, std::string> before;
    // The snapshot is taken after the change, as that is the state to be kept. The temporaries are
    // there at this moment and are left out, so one that remains after the run shows up as a
    // difference.
    for (const auto& [name, what] : snapshot(dir_))
        if (name.find(".tmp-") == std::string::npos) before[name] = what;
    EXPECT_EQ(run.finish(), c.status);
    const std::string err = read_file(path(".stderr"));
    fs::remove(path(".stderr"));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::map<std::string, std::string> after = snapshot(dir_);
    // When the directory allows no removal, the temporaries cannot be taken away, and only then
    // are they left out of the comparison.
    if (c.temporariesStay)
        std::erase_if(after, [](const auto& e) { return e.first.find(".tmp-") != std::string::npos; });
    EXPECT_EQ(after, before);
}

// Two cases change the plot or the table alone and expect both to stay, so the commit must check
// all targets before it replaces the first. In DirectoryMoved the files are compared under their
// new path moved, where no temporary may be left either.
const ChangeCase kChanges[] = {
    {"MadeReadOnly", [](const fs::path& d) { fs::permissions(d / "sub/v.tsv", fs::perms::owner_read); }, 2,
     "sub/v.tsv: cannot write: the file is read-only for you"},
    {"GivenAnotherHardLink", [](const fs::path& d) { fs::create_hard_link(d / "sub/v.svg", d / "sub/copy.svg"); }, 2,
     "sub/v.svg: cannot write: the file has 2 hard links"},
    {"DirectoryMoved", [](const fs::path& d) { fs::rename(d / "sub", d / "moved"); }, 1,
     "sub/v.tsv: cannot write: its directory was moved or removed during the run"},
    {"DirectoryMadeReadOnly",
     [](const fs::path& d) {
         // Mode 0555 allows reading and passing through, but neither creating nor removing
         // entries. Root is not held back by it, hence the first of the two marks that follow.
         fs::permissions(d / "sub", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
     },
     2, "sub/v.tsv: cannot write: you may not create files in", true, true},
};

INSTANTIATE_TEST_SUITE_P(Tool, ChangedDuringTheRun,
                         ::testing::Combine(::testing::ValuesIn(kChanges),
                                            ::testing::Values(Runner::Self, Runner::Unprivileged)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + runner_name(std::get<1>(row.param));
                         });

// A recording read twice (translate writes it again from a second pass)
// changed between the passes, at a moment the test knows: the tool reads
// the FIFO TAVIX_TEST_BETWEEN_PASSES names there.  The second pass is
// refused, nothing is written, and every file stays as the change left it.
struct BetweenPassesCase {
    const char* name;
    // The name given to translate, which must also open the message about the change.
    const char* recording;
    std::function<void(const fs::path& dir)> change;
    // Only the reason that stands in brackets; the test puts the recording's name and the common
    // wording before it.
    std::string message;
    friend void PrintTo(const BetweenPassesCase& c, std::ostream* os) { *os << c.name; }
};

class ChangedBetweenPasses : public Safety,
                             public ::testing::WithParamInterface<std::tuple<BetweenPassesCase, Runner>> {};

std::string trials_export();
// A trial more, as a live export appends it.
const char* const kThirdTrial =
    "MSG\t170 TRIALID third\nSTART\t171 \tLEFT\tSAMPLES\n172\t600.0\t500.0\t 812.0\t...\nEND\t173 \tSAMPLES\n";

TEST_P(ChangedBetweenPasses, IsRefusedAndNothingIsWritten) {
    const auto& [c, runner] = GetParam();
    write_file(path("trials.asc"), trials_export());
    write_file(path("out.tsv"), "old table\n");
    if (!run_as(runner)) GTEST_SKIP() << "needs " << kRootAndReach;
    // Here live.tsv is not the recording but the FIFO named in the environment variable, which the
    // tool reads between its passes. One output makes one temporary. env replaces itself by the
    // command it starts, so the child's number is still that of the tool.
    LiveRun run(dir_,
                "env TAVIX_TEST_BETWEEN_PASSES=live.tsv " +
                    command_line({"translate", c.recording, "--dx", "1", "--output", "out.tsv"}),
                1);
    ASSERT_EQ(run.temporaries_found(), 1);
    std::map<std::string, std::string> before;
    // The function runs when the tool has the FIFO open, which is after the first pass and before
    // the second. The snapshot is taken inside it, right after the change, because the changed
    // recording is part of what must stay as it is.
    const int status = run.finish([&] {
        c.change(dir_);
        for (const auto& [name, what] : snapshot(dir_))
            if (name.find(".tmp-") == std::string::npos) before[name] = what;
    });
    EXPECT_EQ(status, 2);
    const std::string err = read_file(path(".stderr"));
    fs::remove(path(".stderr"));
    EXPECT_NE(err.find(std::string(c.recording) + ": the recording changed during the run (" + c.message + ")"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Compared without leaving anything out: the temporary has to be gone, and out.tsv must still
    // hold its old text.
    EXPECT_EQ(snapshot(dir_), before);
}

// Rewrites `file` in place, byte `at` made `to`, its times as they were
// (only the change time, which no user can set, tells).
void overwrite_keeping_times(const fs::path& file, std::size_t at, char to) {
    struct stat s;
    ASSERT_EQ(stat(file.c_str(), &s), 0);
    // Opened without O_TRUNC, so the file keeps its size and its inode and only the one byte
    // differs.
    const int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &to, 1, static_cast<off_t>(at)), 1);
    const struct timespec times[2] = {s.st_atim, s.st_mtim};
    // Set after the write, since writing moves the modification time forward. Size, inode and both
    // times are then as before.
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
}

const BetweenPassesCase kBetweenPasses[] = {
    {"ReplacedByRenameWithTheSameLines", "rec.tsv",
     [](const fs::path& d) {
         // Turns 0.25 into 9.25 in the second row. The text keeps its length, so the size cannot
         // give the change away; the rename brings in another inode, which does.
         std::string edited = recording();
         edited[edited.find("\t0.25\t") + 1] = '9';
         write_file(d / "rec.new", edited);
         fs::rename(d / "rec.new", d / "rec.tsv");
     },
     "another file now has its name"},
    {"CellChangedInPlaceWithItsTimesKept", "rec.tsv",
     [](const fs::path& d) { overwrite_keeping_times(d / "rec.tsv", recording().find("\t0.25\t") + 1, '9'); },
     "it was written to"},
    {"TrackerExportGrownByATrial", "trials.asc",
     [](const fs::path& d) { std::ofstream(d / "trials.asc", std::ios::app) << kThirdTrial; },
     "it held " + std::to_string(trials_export().size()) + " bytes and now holds " +
         std::to_string(trials_export().size() + std::strlen(kThirdTrial))},
};

// Each change is tried as both users, since the checks must not depend on what root may do.
INSTANTIATE_TEST_SUITE_P(Tool, ChangedBetweenPasses,
                         ::testing::Combine(::testing::ValuesIn(kBetweenPasses),
                                            ::testing::Values(Runner::Self, Runner::Unprivileged)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + runner_name(std::get<1>(row.param));
                         });

// A file-size limit (ulimit -f) met while writing: SIGXFSZ ends the run,
// and the temporary goes first.
TEST_F(Safety, FileSizeLimitEndsTheRunAndLeavesEveryFileAsItWas) {
    std::string big = "time\tx\ty\tvalid\n";
    // Each of the 2000 rows has at least 14 bytes, so the table written comes to more than 28,000,
    // far beyond the limit set below.
    for (int i = 0; i < 2000; ++i) big += std::to_string(2 * i) + "\t1.25\t-0.5\t1\n";
    write_file(path("big.tsv"), big);
    write_file(path("old.tsv"), "old\n");
    const auto before = snapshot(dir_);
    // bash counts -f in units of 1024 bytes, so writing fails beyond 4 KiB. The core limit of 0
    // keeps a core file out of the directory, and exec makes tavix take the place of bash, so the
    // limit and the signal concern the tool itself.
    const std::string script = "cd '" + dir_.string() + "' && ulimit -c 0 && ulimit -f 4 && exec " +
                               command_line({"translate", "big.tsv", "--dx", "1", "--output", "old.tsv"}) +
                               " 2>/dev/null";
    const std::string command = "bash -c \"" + script + "\"";
    EXPECT_EQ(status_of(std::system(command.c_str())), 128 + SIGXFSZ);
    EXPECT_EQ(snapshot(dir_), before);
}

// A fit still running after --give-up-after is abandoned (its cells empty,
// status 3) and the run goes on with the other recordings.
TEST_F(Safety, FitRunningLongerThanGiveUpAfterIsAbandonedAndTheRestGoOn) {
    // 100,000 samples of noise, whose fit runs some ten times the give-up
    // time on this project's machines (a clean sine of as many samples now
    // ends within it).
    std::string slow = "time\tx\tvalid\n";
    // A fixed seed repeats the same noise from run to run, so the time the fit needs does not
    // depend on the draw.
    std::mt19937 noise(20270104);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int i = 0; i < 100000; ++i) slow += std::to_string(2 * i) + "\t" + std::to_string(gauss(noise)) + "\t1\n";
    write_file(path("slow.tsv"), slow);
    std::string fast = "time\tx\tvalid\n";
    // The step 0.3927 is a sixteenth of a full turn, so samples 0 to 16 hold one cycle of a clean
    // sine, which is fitted quickly.
    for (int i = 0; i < 17; ++i) fast += std::to_string(2 * i) + "\t" + std::to_string(std::sin(0.3927 * i)) + "\t1\n";
    write_file(path("fast.tsv"), fast);
    const Result r = tavix({"fit", "fast.tsv", "slow.tsv", "--time-unit", "ms", "--give-up-after", "0.02"});
    // Status 3 tells an abandoned fit from refused input. The row of fast.tsv must be complete all
    // the same, and the row of slow.tsv still gives its samples, 0 to 99999, with the fitted cells
    // empty.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("fast.tsv\tx\t0\t16\t1\t17\t17\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("slow.tsv\tx\t0\t99999\t1\t100000\t100000\t\t\t\t\t\t\t\t\t\t0\t"
                         "abandoned (a pass would have run longer than 0.02 s)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("tavix fit: slow.tsv: fit abandoned: a pass would have run longer than 0.02 s\n"),
              std::string::npos)
        << r.err;
}

// A column name in Latin-1 (a degree sign, 0xB0, that is no UTF-8) reaches
// the plot as \xB0, so the plot stays XML.
TEST_F(Safety, ColumnNameThatIsNoUtf8IsShownEscapedInThePlot) {
    write_file(path("latin.tsv"), "time\tx\xB0\tvalid\n0\t1\t1\n2\t2\t1\n4\t4\t1\n6\t7\t1\n");
    // The column is asked for by its raw byte, so the name has to match as bytes and is escaped
    // only where it is shown.
    const Result r = tavix({"velocity", "latin.tsv", "--x-column", "x\xB0", "--window", "0", "--plot", "v.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(path("v.svg"));
    EXPECT_NE(svg.find("x\\xB0"), std::string::npos);
    // The escaped form alone is not enough: one raw byte anywhere else in the plot would make it
    // invalid UTF-8.
    EXPECT_EQ(svg.find('\xB0'), std::string::npos);
}

// Any finite number draws a page: a recording whose cycles have an amplitude
// of 1e17, and a study table whose gains reach -1e308.
TEST_F(Safety, PageOfFarValuesIsDrawn) {
    std::string far = "time\tx\ttarget\tvalid\n";
    // The step is a tenth of a full turn, so a cycle takes 10 samples of 2 ms, the 20 ms given as
    // the period, and samples 0 to 40 hold four cycles.
    for (int i = 0; i <= 40; ++i) {
        std::ostringstream row;
        row << 2 * i << "\t" << 1e17 * std::sin(0.62831853 * i) << "\t" << std::sin(0.62831853 * i) << "\t1\n";
        far += row.str();
    }
    write_file(path("far.tsv"), far);
    const Result fitted = tavix({"report", "far.tsv", "--period", "20ms", "--target", "target", "--output", "-"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_NE(fitted.out.find("<h3>far.tsv</h3>"), std::string::npos);
    // The table is written by hand because its gains of 1e17 and -1e308 are there to stretch the
    // axis: the distance from -1e308 to 1 must still give finite places on the page.
    write_file(path("study.tsv"),
               "file\tcycle\tstart\tend\tvalid\tamplitude\tphase\toffset\tlsq_ratio\toutcome\tgain\tphase_lag\n"
               "far.tsv\t1\t0\t10\t11\t1e+17\t0\t0\t1\taccepted\t1e+17\t0\n"
               "rec.tsv\t1\t0\t10\t10\t1\t0\t0\t1\taccepted\t-1e+308\t0.5\n"
               "rec.tsv\t2\t10\t20\t10\t1\t0\t0\t1\taccepted\t1\t0.5\n");
    const Result drawn = tavix({"report", "--table", "study.tsv", "far.tsv", "rec.tsv", "--output", "-"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // The whole page is searched, its words included, so a text that contains inf as part of a
    // word would fail here as well.
    for (const char* bad : {"nan", "inf"}) EXPECT_EQ(drawn.out.find(bad), std::string::npos) << bad;
}

// A study table through a pipe (as <(cat study.tsv) gives it) is read once,
// for every recording of the page.
TEST_F(Safety, StudyTableThroughAPipeIsReadOnceForEveryRecording) {
    // The table lists rec.tsv first and the command below names other.tsv first, so the order on
    // the page shows that it follows the table.
    study_of_two(*this, dir_);
    // A pipe cannot be rewound: if the table were read again for the second recording, there would
    // be nothing left in it.
    const Result r = tavix({"report", "--table", "/dev/stdin", "other.tsv", "rec.tsv", "--output", "-"}, "> .stdout",
                           "cat study.tsv | ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.out.find("<h3>rec.tsv</h3>"), r.out.find("<h3>other.tsv</h3>"));
}

// A FIFO no writer opens is given up after --give-up-after, and --skip-bad
// writes the table of the other recordings.
TEST_F(Safety, FifoWithoutAWriterIsSkippedWithSkipBad) {
    ASSERT_EQ(mkfifo(path("unwritten.tsv").c_str(), 0644), 0);
    const Result r = tavix({"fit", "rec.tsv", "unwritten.tsv", "--give-up-after", "0.2", "--skip-bad"});
    // The status still reports the recording that was left out; --skip-bad changes what is
    // written, not whether the run counts as complete.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("\nrec.tsv\tx\t0\t29\t"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("tavix fit: unwritten.tsv: no writer opened the FIFO within 0.2 s\n"), std::string::npos)
        << r.err;
}

TEST_F(Safety, DoubleDashEndsTheOptions) {
    // The recording has the name of an option. After the double dash it is a file, while the one
    // before it takes the 2, and 1 + 2 gives the 3 expected.
    write_file(path("--dx"), "x\n1\n");
    const Result r = tavix({"translate", "--dx", "2", "--", "--dx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x\n3\n");
}

// --- reading ----------------------------------------------------------------------

TEST_F(Safety, NumberOfAnyLengthIsRead) {
    // The digits are far more than a float holds or a small fixed buffer would take. The first
    // number rounds to 1, and the second, 700 zeros before 2.5e-1, is 0.25.
    write_file(path("long.tsv"), "x\n1." + std::string(600, '0') + "1\n" + std::string(700, '0') + "2.5e-1\n");
    const Result r = tavix({"translate", "long.tsv", "--dx", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x\n1\n0.25\n");
}

// A position whose angle is beyond the float range is invalid: of pixels
// alternately 0.5 and 100 from the centre at 1e-37 pixels a degree, the
// first make 5e36 degrees and the others no float.
TEST_F(Safety, PositionWhoseAngleIsNoFiniteFloatIsInvalid) {
    std::string text = "time\tx\ty\tvalid\n";
    int finite = 0;
    for (int i = 0; i < 20; ++i) {
        const double x = i % 2 ? 150 : 50.5;
        // Counts the positions by the rule under test, from the screen's centre at 50: 0.5 / 1e-37
        // is 5e36 and fits, 100 / 1e-37 is 1e39 and exceeds the largest float. Ten of the 20 are
        // left.
        finite += std::fabs((x - 50) / 1e-37) <= 3.4028234663852886e38;
        text += std::to_string(2 * i) + "\t" + std::to_string(x) + "\t50\t1\n";
    }
    write_file(path("far.tsv"), text);
    const Result r = tavix({"fit", "far.tsv", "--px-per-deg", "1e-37", "--screen-px", "100,100"});
    // The row must give 20 samples in all and, right after them, the number of finite ones.
    EXPECT_NE(r.out.find("x\t0\t19\t1\t20\t" + std::to_string(finite) + "\t"), std::string::npos) << r.out;
}

TEST_F(Safety, CellBelowTheFloatRangeReadsAsTheFloatItRoundsToSaidOnce) {
    write_file(path("small.tsv"), "x\n1e-50\n-1e-50\n1e-45\n2\n");
    const Result r = tavix({"translate", "small.tsv", "--dx", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The cells 1e-50 and -1e-50 lie below half the smallest float and become 0, written without a
    // sign. 1e-45 rounds to the smallest float, about 1.4e-45, whose shortest form is again 1e-45.
    EXPECT_EQ(r.out, "x\n0\n0\n1e-45\n2\n");
    // Two cells were read as 0 and one line says so, naming the first of them.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("small.tsv:2: column 1 (\"x\"): \"1e-50\" is below the float range and is read as 0"),
              std::string::npos)
        << r.err;
}

// Goes through the text once, so what has been put in is not replaced again. Callers that swap two
// marks must mind the order: the point becomes a comma before the tab becomes a semicolon, which
// turns 0.25 and a tab into 0,25 and a semicolon.
std::string replaced(const std::string& text, char from, const std::string& to) {
    std::string out;
    for (const char ch : text) out += ch == from ? to : std::string(1, ch);
    return out;
}

// A small tracker's export: one eye at 500 Hz on a 1280 x 1024 screen, a
// blink over two samples.
std::string tracker_export() {
    std::string text =
        "** CONVERTED FROM test.edf\n**\nMSG\t98 DISPLAY_COORDS 0 0 1279 1023\n"
        "START\t100 \tLEFT\tSAMPLES\tEVENTS\nSAMPLES\tGAZE\tLEFT\tRATE\t500.00\n";
    for (int i = 0; i < 30; ++i) {
        // Both marks stand before the sample of their index is written, so the blink covers
        // samples 10 and 11, at 120 and 122 ms, and sample 12 is the first after it.
        if (i == 10) text += "SBLINK L 120\n";
        if (i == 12) text += "EBLINK L 120\t122\t4\n";
        std::ostringstream line;
        line << 100 + 2 * i << "\t" << 600 + 3.5 * i << "\t" << 500 - 1.25 * i << "\t 812.0\t...\n";
        text += line.str();
    }
    return text + "END\t160 \tSAMPLES\tEVENTS\n";
}

// The same with two trials, "first" and "second" (from sample 15 on).
std::string trials_export() {
    // The messages are inserted before the START line and before the sample at 130 ms, which is
    // sample 15, as 100 + 2 * 15 is 130. Trial first therefore holds samples 0 to 14, the blink
    // among them.
    std::string two = tracker_export();
    two.insert(two.find("START"), "MSG\t99 TRIALID first\n");
    two.insert(two.find("130\t"), "MSG\t129 TRIALID second\n");
    return two;
}

// A page drawn from the study of a tracker's export with two trials takes
// each row as a cycle of its trial: with one trial read, the other's rows
// (and this one's, whose samples counted from the first trial) are refused.
TEST_F(Safety, StudyTableRowsAreCyclesOfTheirTrialAsRead) {
    write_file(path("trials.asc"), trials_export());
    fs::copy_file(path("trials.asc"), path("same.asc"));
    // At 2 ms a sample, 10 ms are 5 samples. Cycles are counted anew in each trial, while the
    // samples go on through the file, so the first cycle of trial second runs from 15 to 20, as
    // the next check finds.
    const Result fit = tavix({"fit", "trials.asc", "same.asc", "--period", "10ms", "--output", "study.tsv"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    ASSERT_NE(read_file(path("study.tsv")).find("\nsame.asc\tsecond\t1\t15\t20\t"), std::string::npos);
    const Result page = tavix({"report", "--table", "study.tsv", "same.asc", "trials.asc", "--output", "page.html"});
    EXPECT_EQ(page.status, 0) << page.err;
    // page.html exists by now, so the refused run below must also leave the page that was drawn
    // before.
    const auto before = snapshot(dir_);
    const Result one = tavix(
        {"report", "--table", "study.tsv", "same.asc", "trials.asc", "--trial", "second", "--output", "page.html"});
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.err.find("study.tsv:2: a cycle of trial first, which trials.asc as read does not hold"),
              std::string::npos)
        << one.err;
    EXPECT_EQ(snapshot(dir_), before);
}

// Samples are the lines of the START ... END blocks only, and a blink whose
// EBLINK never comes ends with its trial: the blink over samples 10 and 11
// of trial "first" (samples 0 to 14) runs to sample 14 without it, and
// trial "second" stays valid.
TEST_F(Safety, TrackerExportSamplesLieInBlocksAndABlinkEndsWithItsTrial) {
    // The valid column of the export's samples, as translate writes them
    // (time x y pupil valid trial).
    const auto valid_column = [&](const std::string& text) {
        write_file(path("export.asc"), text);
        const Result r = tavix({"translate", "export.asc", "--dx", "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream rows(r.out);
        std::string row, valid;
        // Drops the header, so that the text returned has one character for each sample.
        std::getline(rows, row);
        while (std::getline(rows, row)) {
            std::istringstream cells(row);
            std::string cell;
            // Reads five cells into the same string and keeps the last, which is the valid column
            // after time, x, y and pupil.
            for (int c = 0; c < 5; ++c) std::getline(cells, cell, '\t');
            valid += cell;
        }
        return valid;
    };
    const std::string plain = trials_export();
    const std::string asRead = std::string(10, '1') + "00" + std::string(18, '1');
    EXPECT_EQ(valid_column(plain), asRead);
    // The lines added after END look like samples but belong to no block, so the column must be no
    // longer than before.
    EXPECT_EQ(valid_column(plain + "170\t600.0\t500.0\t 812.0\t...\n172\t1\t2\t3\n"), asRead);
    std::string unended = plain;
    const std::size_t blinkEnd = unended.find("EBLINK");
    // Removes the EBLINK line with its line break; an empty line left behind would make it a test
    // of something else.
    unended.erase(blinkEnd, unended.find('\n', blinkEnd) + 1 - blinkEnd);
    // Samples 10 to 14 are invalid, five in place of two, and the 15 of trial second stay valid:
    // the open blink stops where its trial does.
    EXPECT_EQ(valid_column(unended), std::string(10, '1') + "00000" + std::string(15, '1'));
}

struct PipedCase {
    const char* name;
    std::string text;
    // The test adds the recording itself at the end, once as a file and once as standard input, so
    // the list here holds only the command and its options.
    std::vector<std::string> args;  // the recording last
    friend void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }
};

class Piped : public Safety, public ::testing::WithParamInterface<PipedCase> {};

// A recording through a pipe named by its path (as <(cat rec.asc) names
// one) reads as the same file does: held whole, then told apart by its
// first line and header, and read again from memory by translate.
TEST_P(Piped, ReadsAsTheFileDoes) {
    const PipedCase& c = GetParam();
    // The name has no extension, so nothing in it tells the format; that leaves the content, which
    // is the same both ways.
    write_file(path("given"), c.text);
    std::vector<std::string> args = c.args;
    args.push_back("given");
    const Result file = tavix(args);
    // Without a good reference two failed runs with empty outputs would count as equal.
    ASSERT_EQ(file.status, 0) << file.err;
    args.back() = "/dev/stdin";
    const Result piped = tavix(args, "> .stdout", "cat given | ");
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The whole output is compared, so only commands whose table does not name the recording can
    // be listed as cases; a column with the file's name would differ between the two runs.
    EXPECT_EQ(piped.out, file.out);
}

INSTANTIATE_TEST_SUITE_P(Tool, Piped,
                         ::testing::Values(PipedCase{"TrackerExport", tracker_export(), {"velocity"}},
                                           PipedCase{"TrackerExportInDegrees",
                                                     tracker_export(),
                                                     {"translate", "--dx", "0.5", "--screen-cm", "40,32",
                                                      "--distance-cm", "57"}},
                                           PipedCase{"CommaDelimited", recording(','), {"translate", "--dy", "1"}},
                                           PipedCase{"SemicolonsWithDecimalCommas",
                                                     replaced(replaced(recording(), '.', ","), '\t', ";"),
                                                     {"rotate", "--angle", "10"}}),
                         [](const auto& row) { return std::string(row.param.name); });

struct FormatCase {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    // The table is written with the delimiter of the recording, but with tabs when that was
    // whitespace.
    char written;  // the delimiter of the table written
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class Formats : public Safety, public ::testing::WithParamInterface<FormatCase> {};

// The same recording in every format the reader takes: the same velocities.
TEST_P(Formats, ReadAsTheTabDelimitedRecording) {
    const FormatCase& c = GetParam();
    const Result reference = tavix({"velocity", "rec.tsv"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    write_file(path("rec.txt"), c.text);
    std::vector<std::string> args{"velocity", "rec.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = tavix(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the tabs of the reference are replaced, so the numbers must be written alike in each
    // case, with a decimal point even where the recording used decimal commas.
    EXPECT_EQ(r.out, replaced(reference.out, '\t', std::string(1, c.written)));
}

std::string quoted_recording() {
    std::string text = "\"time\",\"x\",y,\"valid\",\"note\"\n";
    const std::string plain = recording(',');
    // Starts after the first line break: the header is written anew above, with some of its names
    // quoted and some not.
    std::istringstream lines(plain.substr(plain.find('\n') + 1));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first cell of each row is put in quotes, the other numbers stay bare, and a
        // note follows that holds a comma, doubled quotes and a line break. Each sample thus takes
        // two lines of the file, and a reader that goes by lines would find twice as many rows.
        const std::size_t comma = line.find(',');
        text += "\"" + line.substr(0, comma) + "\"" + line.substr(comma) + ",\"saccade, \"\"fast\"\"\n"
                "two lines\"\n";
    }
    return text;
}

// Cases named Detected give no options, so the delimiter and the decimal mark must be found from
// the text. The whitespace case puts three blanks between cells, which must count as one delimiter
// and not as empty cells.
INSTANTIATE_TEST_SUITE_P(
    Tool, Formats,
    ::testing::Values(
        FormatCase{"CommaDetected", recording(','), {}, ','},
        FormatCase{"SemicolonWithDecimalComma",
                   replaced(replaced(recording(), '.', ","), '\t', ";"),
                   {"--delimiter", "semicolon", "--decimal-comma"},
                   ';'},
        FormatCase{"SemicolonAndDecimalCommaDetected", replaced(replaced(recording(), '.', ","), '\t', ";"), {}, ';'},
        FormatCase{"DecimalCommaDetectedUnderTabs", replaced(recording(), '.', ","), {}, '\t'},
        FormatCase{"Whitespace", replaced(recording(), '\t', "   "), {"--delimiter", "whitespace"}, '\t'},
        FormatCase{"ByteOrderMark", "\xEF\xBB\xBF" + recording(), {}, '\t'},
        FormatCase{"WindowsLineEnds", replaced(recording(), '\n', "\r\n"), {}, '\t'},
        FormatCase{"QuotedCellsWithDelimitersQuotesAndLineBreaks", quoted_recording(), {}, ','}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
