#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace lumaquill {

// Registers system-wide key combinations and reports their presses.
class GlobalKeyGrabber : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GlobalKeyGrabber() override = default;

    // What the key under id is for: a stable name ("capture") and a text for the user. A
    // desktop that lists the keys of every application (the GlobalShortcuts portal) shows it;
    // elsewhere it is not needed.
    virtual void describe(int id, const QString& name, const QString& description)
    {
        static_cast<void>(id);
        static_cast<void>(name);
        static_cast<void>(description);
    }

    // Takes the key (a key code of Shortcut) with the modifier bits of Shortcut under id.
    // Returns 0 when held, otherwise the platform's refusal status (on X11 the X error code,
    // 10 for BadAccess: another client holds it). A refused key is not held at all.
    //
    // Where the desktop decides later (a portal answers from the event loop), 0 means asked
    // for, and the decision comes through answered().
    virtual int grab(int id, std::uint32_t keyCode, std::uint64_t modifiers) = 0;

    // Releases the key registered under id; unknown ids are ignored.
    virtual void ungrab(int id) = 0;

    // Releases the keys registered under the ids, as ungrab does each. A desktop that answers
    // every request before the next (sway) is asked once for all of them.
    virtual void ungrabAll(const std::vector<int>& ids)
    {
        for (const int id : ids)
            ungrab(id);
    }

signals:
    void activated(int id);
    // The desktop's later decision on the key asked for under id: refusal empty when the key
    // is held as asked, otherwise why not, for the user (refused, or bound to another
    // combination). It may change again while the key is held, when the user rebinds it in
    // the desktop's settings.
    void answered(int id, const QString& refusal);
};

} // namespace lumaquill
