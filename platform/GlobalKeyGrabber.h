#pragma once

#include <QObject>

#include <cstdint>

namespace lumaquill {

// Registers system-wide key combinations and reports their presses.
class GlobalKeyGrabber : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GlobalKeyGrabber() override = default;

    // Takes the key (a key code of Shortcut) with the modifier bits of Shortcut under id.
    // Returns 0 when held, otherwise the platform's refusal status (on X11 the X error code,
    // 10 for BadAccess: another client holds it). A refused key is not held at all.
    virtual int grab(int id, std::uint32_t keyCode, std::uint64_t modifiers) = 0;

    // Releases the key registered under id; unknown ids are ignored.
    virtual void ungrab(int id) = 0;

signals:
    void activated(int id);

    // A key that grab() took is no longer held, for the status given as grab() would have
    // answered it: the desktop took it back (sway re-reading a config that now binds it).
    void refused(int id, int status);
};

} // namespace lumaquill
