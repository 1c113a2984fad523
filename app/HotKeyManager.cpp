#include "HotKeyManager.h"

#include "platform/GlobalKeyGrabber.h"

namespace lumaquill {

HotKeyManager::HotKeyManager(std::unique_ptr<GlobalKeyGrabber> keyGrabber, QObject* parent)
    : QObject(parent), grabber(std::move(keyGrabber))
{
    connect(grabber.get(), &GlobalKeyGrabber::activated, this, &HotKeyManager::handleActivation);
}

HotKeyManager::~HotKeyManager()
{
    unregisterAll();
    onAction = nullptr;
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
        } else {
            failures << title(action) + QStringLiteral("：") + shortcut.label() +
                            QStringLiteral("（") + QString::number(status) + QStringLiteral("）");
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
