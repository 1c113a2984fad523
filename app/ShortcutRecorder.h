#pragma once

#include "core/Shortcut.h"

#include <QPushButton>

#include <functional>

namespace lumaquill {

// The key box of one settings row. It shows its combination; while it holds the keyboard focus
// it records the next usable key press instead. It knows nothing of actions or scenes: it only
// refuses keys no shortcut can use, and reports every recorded key to its owner.
class ShortcutRecorder : public QPushButton {
    Q_OBJECT

public:
    explicit ShortcutRecorder(const Shortcut& shortcut, QWidget* parent = nullptr);

    // Called with the previous and the new combination after every recorded key, even when
    // the two are equal.
    std::function<void(const Shortcut& previous, const Shortcut& current)> onChange;

    const Shortcut& shortcut() const { return current; }
    // Replaces the combination without calling onChange; the box shows it unless it records.
    void setShortcut(const Shortcut& shortcut);

    // Recording is nothing but holding the focus.
    bool isRecording() const { return hasFocus(); }

    static QString recordingTitle();

signals:
    // A key no shortcut can use was pressed while recording; the box beeped and keeps waiting.
    void keyRefused();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void record(const QKeyEvent& event);
    void showCurrentTitle();

    Shortcut current;
};

} // namespace lumaquill
