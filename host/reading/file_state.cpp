/*
 * Compares a later pass over a file with the first and turns a difference into an InputError that
 * says what differed. The state is compared at opening and again after the last byte, so a write
 * during the pass is caught too; the digests are compared last.
 */
#include "host/reading/file_state.h"

#include "host/input_error.h"

namespace tavix::host {

namespace {

// How the file differs from what the first pass saw; empty when it does not.
std::string difference(const std::optional<FileState>& first, const std::optional<FileState>& now) {
    // Two states that are both missing count as equal, which leaves the comparison to the digest.
    if (!first || !now) return first.has_value() != now.has_value() ? "it cannot be examined as before" : "";
    if (first->device != now->device || first->file != now->file) return "another file now has its name";
    if (first->size != now->size)
        return "it held " + std::to_string(first->size) + " bytes and now holds " + std::to_string(now->size);
    if (first->modified != now->modified || first->changed != now->changed) return "it was written to";
    return "";
}

}  // namespace

void recording_changed(const std::string& path, const std::string& how) {
    throw InputError(path + ": the recording changed during the run (" + how + ")");
}

void check_opened_again(const FilePass& first, std::FILE* again, const std::string& path) {
    const std::string how = difference(first.opened, state_of(again));
    if (!how.empty()) recording_changed(path, how);
}

void check_read_again(const FilePass& first, const FilePass& again, std::FILE* file, const std::string& path) {
    check_opened_again(first, file, path);
    if (!(again.bytes == first.bytes)) {
        // Sizes come first only for a more telling message; equality of the digests already covers
        // them.
        if (again.bytes.size() != first.bytes.size())
            recording_changed(path, std::to_string(first.bytes.size()) + " bytes were read first and " +
                                        std::to_string(again.bytes.size()) + " now");
        recording_changed(path, "its bytes differ from those read first");
    }
}

}  // namespace tavix::host
