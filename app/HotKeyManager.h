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
    //
    // Where the desktop decides later (a portal), the keys it refuses or binds to another
    // combination arrive afterwards, as lines "<title>：<label>（<reason>）", through
    // onFailuresChanged.
    QStringList registerAll(const Settings& settings);

    void unregisterAll();

    // The ids (1…4) currently held.
    const std::vector<int>& registered() const { return refs; }

    // Every refused key of the current registration, the ones refused at once and the ones
    // the desktop refused later, in the order of globalActions.
    QStringList failures() const;

    // Told the action of every press of a held key.
    std::function<void(ShortcutAction)> onAction;
    // Told the whole list of failures() whenever a later decision of the desktop changed it.
    std::function<void(const QStringList&)> onFailuresChanged;

private:
    void handleActivation(int id);
    void handleAnswer(int id, const QString& refusal);

    std::unique_ptr<GlobalKeyGrabber> grabber;
    std::vector<int> refs;
    // "<title>：<label>" of each id asked for, and the failure line of each refused one.
    std::map<int, QString> asked;
    std::map<int, QString> refusals;
};

} // namespace lumaquill
