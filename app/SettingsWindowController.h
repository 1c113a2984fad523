#pragma once

#include "core/Settings.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace lumaquill {

// The preferences window "Lumaquill · 设置": save folder, the ten key bindings, the hot-key
// failures, and saving with validation.
class SettingsWindowController : public QWidget {
    Q_OBJECT

public:
    // hotkeyStatus: one line per global hot key that could not be registered.
    SettingsWindowController(const Settings& settings, const QStringList& hotkeyStatus,
                             QWidget* parent = nullptr);

    // Applies and stores the validated settings; may throw to refuse them.
    std::function<void(const Settings&)> onSave;
    // Told whenever the window closes.
    std::function<void()> onDismiss;

    // Shows the window (or brings it forward) and activates it.
    void showWindow();
};

} // namespace lumaquill
