/*
 * Registers the system-wide keys of globalActions with the platform grabber and turns their
 * presses back into actions. Each key's id is its position in globalActions counted from 1: the
 * constructor describes each id, registerAll grabs them, and the grabber's signals reach
 * handleActivation and handleAnswer. asked keeps the text of each key requested, so that a later
 * answer can be turned into a failure line, and refusals holds the current failure lines by id.
 */
#include "HotKeyManager.h"

#include "platform/GlobalKeyGrabber.h"

namespace lumaquill {

HotKeyManager::HotKeyManager(std::unique_ptr<GlobalKeyGrabber> keyGrabber, QObject* parent)
    : QObject(parent), grabber(std::move(keyGrabber))
{
    connect(grabber.get(), &GlobalKeyGrabber::activated, this, &HotKeyManager::handleActivation);
    connect(grabber.get(), &GlobalKeyGrabber::answered, this, &HotKeyManager::handleAnswer);
    // Numbered exactly as in registerAll and handleActivation; all three must walk globalActions
    // in the same order.
    int id = 1;
    for (const ShortcutAction action : globalActions) {
        // The desktop lists the key under the action's name, without our "global" remark.
        grabber->describe(id++, rawValue(action),
                          QStringLiteral("Lumaquill：") +
                              QString(title(action)).remove(QStringLiteral("（全局）")));
    }
}

HotKeyManager::~HotKeyManager()
{
    unregisterAll();
    onAction = nullptr;
    onFailuresChanged = nullptr;
}

QStringList HotKeyManager::registerAll(const Settings& settings)
{
    // Clears the earlier ids and failure lines first, so answers meant for them are dropped as
    // stale.
    unregisterAll();
    int id = 1;
    for (const ShortcutAction action : globalActions) {
        const Shortcut shortcut = settings.shortcut(action);
        const QString key = title(action) + QStringLiteral("：") + shortcut.label();
        asked[id] = key;
        // A status of 0 means the key is held; any other status is kept in its failure line, and
        // the id is not added to refs, so it is never ungrabbed.
        const int status = grabber->grab(id, shortcut.keyCode, shortcut.modifiers);
        if (status == 0)
            refs.push_back(id);
        else
            refusals[id] =
                key + QStringLiteral("（") + QString::number(status) + QStringLiteral("）");
        ++id;
    }
    // The map is ordered by id, so the lines come in the order of globalActions.
    return failures();
}

void HotKeyManager::unregisterAll()
{
    grabber->ungrabAll(refs);
    refs.clear();
    asked.clear();
    refusals.clear();
}

QStringList HotKeyManager::failures() const
{
    QStringList lines;
    for (const auto& entry : refusals)
        lines << entry.second;
    return lines;
}

void HotKeyManager::handleAnswer(int id, const QString& refusal)
{
    // A decision on a key no longer asked for (an earlier registration's) is stale.
    const auto key = asked.find(id);
    if (key == asked.end())
        return;
    // An empty refusal means the desktop accepted the key: a key first refused and then accepted
    // has its line removed, and the owner is told.
    const QString line = refusal.isEmpty()
                             ? QString()
                             : key->second + QStringLiteral("（") + refusal + QStringLiteral("）");
    const auto known = refusals.find(id);
    const QString before = known == refusals.end() ? QString() : known->second;
    // Unchanged answers are not passed on, so onFailuresChanged fires only when the list really
    // differs.
    if (line == before)
        return;
    if (line.isEmpty())
        refusals.erase(id);
    else
        refusals[id] = line;
    if (onFailuresChanged)
        onFailuresChanged(failures());
}

void HotKeyManager::handleActivation(int id)
{
    // Another client's id or a stale one: not ours to handle.
    if (id < 1 || id > static_cast<int>(globalActions.size()))
        return;
    if (onAction)
        onAction(globalActions[static_cast<std::size_t>(id - 1)]);
}

} // namespace lumaquill
