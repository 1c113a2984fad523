#include "ShortcutAction.h"

namespace lumaquill {

namespace {

struct ActionNames {
    ShortcutAction action;
    const char* raw;
    const char* title;
};

// One row per action, in declaration order, so the two directions can never drift apart.
constexpr ActionNames actionNames[] = {
    {ShortcutAction::capture, "capture", "开始截图（全局）"},
    {ShortcutAction::quickCapture, "quickCapture", "框选即复制（全局）"},
    {ShortcutAction::pin, "pin", "贴图（全局）"},
    {ShortcutAction::togglePins, "togglePins", "显隐贴图（全局）"},
    {ShortcutAction::copy, "copy", "完成并复制"},
    {ShortcutAction::save, "save", "保存截图"},
    {ShortcutAction::cancel, "cancel", "取消 / 删除贴图"},
    {ShortcutAction::undo, "undo", "撤销标注"},
    {ShortcutAction::redo, "redo", "重做标注"},
    {ShortcutAction::resetZoom, "resetZoom", "贴图原始大小"},
};

const ActionNames& namesOf(ShortcutAction action)
{
    for (const ActionNames& names : actionNames) {
        if (names.action == action)
            return names;
    }
    // Only reachable through a value cast from outside the enumeration.
    return actionNames[0];
}

} // namespace

QString rawValue(ShortcutAction action)
{
    return QString::fromLatin1(namesOf(action).raw);
}

std::optional<ShortcutAction> shortcutActionFromRawValue(const QString& raw)
{
    for (const ActionNames& names : actionNames) {
        if (raw == QLatin1String(names.raw))
            return names.action;
    }
    return std::nullopt;
}

QString title(ShortcutAction action)
{
    return QString::fromUtf8(namesOf(action).title);
}

} // namespace lumaquill
