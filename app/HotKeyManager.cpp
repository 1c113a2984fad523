#include "HotKeyManager.h"

#include "platform/GlobalKeyGrabber.h"

#include <algorithm>

namespace lumaquill {

namespace {

QString failureLine(ShortcutAction action, const Shortcut& shortcut, int status)
{
    return title(action) + QStringLiteral("：") + shortcut.label() + QStringLiteral("（") +
           QString::number(status) + QStringLiteral("）");
}

} // namespace

HotKeyManager::HotKeyManager(std::unique_ptr<GlobalKeyGrabber> keyGrabber, QObject* parent)
    : QObject(parent), grabber(std::move(keyGrabber))
{
    connect(grabber.get(), &GlobalKeyGrabber::activated, this, &HotKeyManager::handleActivation);
    connect(grabber.get(), &GlobalKeyGrabber::refused, this, &HotKeyManager::handleRefusal);
}

HotKeyManager::~HotKeyManager()
{
    unregisterAll();
    onAction = nullptr;
    onRefused = nullptr;
}

QStringList HotKeyManager::registerAll(const Settings& settings)
{
    unregisterAll();
    QStringList failures;
    int id = 1;
    for (const ShortcutAction action : globalActions) {
        const Shortcut shortcut = settings.shortcut(action);
        const int status = grabber->grab(id, shortcut.keyCode, shortcut.modifiers);
        if (status == 0) {
            refs.push_back(id);
            heldShortcuts[id] = shortcut;
        } else {
            failures << failureLine(action, shortcut, status);
        }
        ++id;
    }
    return failures;
}

void HotKeyManager::unregisterAll()
{
    for (const int id : refs)
        grabber->ungrab(id);
    refs.clear();
    heldShortcuts.clear();
}

void HotKeyManager::handleActivation(int id)
{
    // Another client's id or a stale one: not ours to handle.
    if (id < 1 || id > static_cast<int>(globalActions.size()))
        return;
    if (onAction)
        onAction(globalActions[static_cast<std::size_t>(id - 1)]);
}

void HotKeyManager::handleRefusal(int id, int status)
{
    const auto held = heldShortcuts.find(id);
    if (held == heldShortcuts.end())
        return;
    const Shortcut shortcut = held->second;
    heldShortcuts.erase(held);
    refs.erase(std::remove(refs.begin(), refs.end(), id), refs.end());
    if (onRefused)
        onRefused(failureLine(globalActions[static_cast<std::size_t>(id - 1)], shortcut, status));
}

} // namespace lumaquill
