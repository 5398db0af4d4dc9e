#pragma once

// A private folder for the files a test writes: created fresh under the system's temporary folder with
// owner-only access, and removed with everything in it when the object goes away, so tests leave nothing
// behind and no other user can read or plant files in it.

#include <filesystem>
#include <string>

namespace velmo::test {

class ScratchFolder {
public:
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // A path for a file named `name` inside the folder (nothing is created).
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// One scratch folder for the whole test process, removed when the process ends.
const ScratchFolder& process_scratch_folder();

}  // namespace velmo::test
