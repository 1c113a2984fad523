#pragma once

#include <QImage>
#include <QUrl>

#include <memory>
#include <optional>

class QScreen;

namespace lumaquill {

// Takes the frozen picture of a display.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    // The screen's rectangle at full pixel size, without the pointer. Throws
    // std::runtime_error with the platform's text on failure.
    virtual QImage grab(QScreen* screen) = 0;

    // Whether this desktop lets the application read the screen (always, on X11).
    virtual bool hasCapturePermission() { return true; }
    virtual bool requestCapturePermission() { return true; }

    // The system page where the permission is granted, where the desktop has one.
    virtual std::optional<QUrl> permissionsPage() const { return std::nullopt; }

    // The backend for the running platform: X11 on xcb, Qt's own grabbing elsewhere.
    static std::unique_ptr<ScreenGrabber> create();
};

} // namespace lumaquill
