#pragma once

namespace lumaquill {

// The desktop-related choices of the settings window, kept apart from the settings file.
struct DesktopChoices {
    bool startAtLogin = false;
    bool notifyAfterSave = true;

    bool operator==(const DesktopChoices&) const = default;
};

} // namespace lumaquill
