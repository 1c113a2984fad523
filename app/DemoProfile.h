#pragma once

#include <filesystem>
#include <optional>

namespace lumaquill {

// The demonstration's own settings folder, made up fresh for one run: when the run ends it goes
// with everything in it (settings, saved and cached shots), so a demonstration leaves nothing
// behind. A folder the user named is never handed here.
class DemoProfile {
public:
    // Nothing to remove without a folder.
    explicit DemoProfile(std::optional<std::filesystem::path> folder) : folder(std::move(folder)) {}
    DemoProfile(const DemoProfile&) = delete;
    DemoProfile& operator=(const DemoProfile&) = delete;
    // Removes the folder; what cannot be removed is named on standard error.
    ~DemoProfile();

private:
    std::optional<std::filesystem::path> folder;
};

} // namespace lumaquill
