#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "table.h"

namespace tavix::tool {

namespace fs = std::filesystem;

void Outputs::set_main(std::string path, std::string content) {
    if (path.empty())
        stdout_ = std::move(content);
    else
        add_file(std::move(path), std::move(content));
}

void Outputs::add_file(std::string path, std::string content) {
    files_.push_back({std::move(path), std::move(content)});
}

void Outputs::commit() {
    std::random_device entropy;
    std::vector<std::string> temporaries;
    const auto discard = [&] {
        std::error_code ignored;
        for (const std::string& t : temporaries) fs::remove(t, ignored);
    };
    for (const Pending& file : files_) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(entropy()));
        const std::string temporary = file.path + suffix;
        temporaries.push_back(temporary);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        if (out) out.close();
        if (!out) {
            const std::string reason = std::strerror(errno);
            discard();
            throw InputError(file.path + ": cannot write: " + reason);
        }
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        std::error_code error;
#ifdef _WIN32
        // Windows renames only onto a free name.
        fs::remove(files_[i].path, error);
#endif
        fs::rename(temporaries[i], files_[i].path, error);
        if (error) {
            discard();
            throw InputError(files_[i].path + ": cannot write: " + error.message());
        }
    }
    std::fwrite(stdout_.data(), 1, stdout_.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tavix::tool
