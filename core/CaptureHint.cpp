#include "core/CaptureHint.h"

#include "core/EditorKeys.h"
#include "core/KeyCode.h"

#include <QStringList>

#include <optional>

namespace lumaquill {

namespace {

// Joins the parts of one line the way the first line does.
const QString separator = QStringLiteral(" · ");

// The labels of those keys that reach action under these bindings, in the order given and
// each once: a binding shadowed by an earlier one, or a fixed key a binding has taken, is no
// way to the action.
QStringList keysFor(const Settings& settings, EditorAction action,
                    const std::vector<Shortcut>& candidates)
{
    QStringList labels;
    for (const Shortcut& key : candidates) {
        const std::optional<EditorCommand> command =
            editorActionForKey(settings, KeyPress{key.keyCode, key.modifiers});
        if (command && command->action == action && !labels.contains(key.label()))
            labels << key.label();
    }
    return labels;
}

// "F1 / Ctrl+C 复制", or nothing when no key does it.
void addKeys(QStringList& parts, const QStringList& keys, const QString& what)
{
    if (!keys.isEmpty())
        parts << keys.join(QStringLiteral(" / ")) + QLatin1Char(' ') + what;
}

QString selectingLine(const Settings& settings)
{
    QStringList parts{QStringLiteral("单击选取窗口")};
    addKeys(parts,
            keysFor(settings, EditorAction::selectAll, {Shortcut(KeyCode::a, Shortcut::command)}),
            QStringLiteral("全屏"));
    return parts.join(separator);
}

QString deliveringLine(const Settings& settings)
{
    QStringList parts;
    // As the toolbar names them: the copy binding, and Ctrl+C that every editor knows; the
    // capture key copies as well, which saves a reach when it differs.
    addKeys(
        parts,
        keysFor(settings, EditorAction::copy,
                {settings.shortcut(ShortcutAction::copy), Shortcut(KeyCode::c, Shortcut::command),
                 settings.shortcut(ShortcutAction::capture)}),
        QStringLiteral("复制"));
    addKeys(parts, keysFor(settings, EditorAction::save, {settings.shortcut(ShortcutAction::save)}),
            QStringLiteral("保存"));
    addKeys(parts, keysFor(settings, EditorAction::pin, {settings.shortcut(ShortcutAction::pin)}),
            QStringLiteral("贴图"));
    return parts.join(separator);
}

QString otherLine(const Settings& settings)
{
    QStringList parts;
    addKeys(parts, keysFor(settings, EditorAction::recognizeText, {Shortcut(KeyCode::o, 0)}),
            QStringLiteral("识别文字"));
    // The first line names Esc, which cancels whatever the binding; a binding of another key
    // is named here.
    const Shortcut cancel = settings.shortcut(ShortcutAction::cancel);
    if (cancel.keyCode != KeyCode::escape)
        addKeys(parts, keysFor(settings, EditorAction::cancel, {cancel}), QStringLiteral("取消"));
    return parts.join(separator);
}

} // namespace

std::vector<QString> captureHintLines(const Settings& settings, bool quick)
{
    std::vector<QString> lines{QStringLiteral("拖动鼠标框选截图区域 · Esc 取消")};
    if (quick) {
        lines.push_back(QStringLiteral("松开鼠标即复制"));
        return lines;
    }
    for (const QString& line :
         {selectingLine(settings), deliveringLine(settings), otherLine(settings)}) {
        if (!line.isEmpty())
            lines.push_back(line);
    }
    return lines;
}

} // namespace lumaquill
