#pragma once

#include "core/Settings.h"
#include "core/ShortcutAction.h"
#include "platform/GlobalKeyGrabber.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lumaquill {

// The four system-wide hot keys (capture, quick capture, pin, hide/show pins). Each is held
// under the id of its position in globalActions, counted from 1, so a press maps straight back
// to its action.
class HotKeyManager : public QObject {
    Q_OBJECT

public:
    // grabber: the platform's (never null).
    explicit HotKeyManager(std::unique_ptr<GlobalKeyGrabber> grabber, QObject* parent = nullptr);
    ~HotKeyManager() override;

    // Replaces every earlier registration with the global keys of settings. Returns one line
    // per refused key, "<title>：<label>（<status>）", in the order of globalActions; a refusal
    // does not stop the others.
    QStringList registerAll(const Settings& settings);

    void unregisterAll();

    // The ids (1…4) currently held.
    const std::vector<int>& registered() const { return refs; }

    // Told the action of every press of a held key.
    std::function<void(ShortcutAction)> onAction;

    // Told the failure line of a held key that the desktop took back later (as registerAll
    // would have written it).
    std::function<void(const QString&)> onRefused;

private:
    void handleActivation(int id);
    void handleRefusal(int id, int status);

    std::unique_ptr<GlobalKeyGrabber> grabber;
    std::vector<int> refs;
    // The combination held under each id of refs, for the line of a later refusal.
    std::map<int, Shortcut> heldShortcuts;
};

} // namespace lumaquill
