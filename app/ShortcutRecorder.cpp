#include "app/ShortcutRecorder.h"

#include "core/KeyCode.h"
#include "platform/KeyPositions.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>

namespace lumaquill {

namespace {

constexpr int recorderWidth = 150;
constexpr int recorderFontPixels = 13;

// Pressing a modifier key starts a combination, it is not one.
bool isModifierPosition(std::uint32_t keyCode)
{
    return keyCode >= KeyCode::firstModifier && keyCode <= KeyCode::lastModifier;
}

// Modifier keys the position table may not know (a second Super, Hyper, a layout's AltGr).
bool isModifierQtKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(const Shortcut& shortcut, QWidget* parent)
    : QPushButton(parent), current(shortcut)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(recorderFontPixels);
    font.setWeight(QFont::Medium);
    setFont(font);
    setFixedWidth(recorderWidth);
    setFocusPolicy(Qt::StrongFocus);
    // Return is a key to record here, never a reason to press this button.
    setAutoDefault(false);
    setDefault(false);
    showCurrentTitle();
}

QString ShortcutRecorder::recordingTitle()
{
    return QStringLiteral("按下快捷键…");
}

void ShortcutRecorder::setShortcut(const Shortcut& shortcut)
{
    current = shortcut;
    showCurrentTitle();
}

void ShortcutRecorder::showCurrentTitle()
{
    setText(isRecording() ? recordingTitle() : current.label());
}

bool ShortcutRecorder::event(QEvent* event)
{
    // While recording, every key belongs to the recorder: claiming the override keeps window
    // shortcuts (Return for "保存", Ctrl+Q, mnemonics) from firing, and taking the press here
    // keeps Qt from spending Tab on its own focus chain.
    if (event->type() == QEvent::ShortcutOverride && isRecording()) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isRecording()) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    setText(recordingTitle());
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    setText(current.label());
}

// The button is a display and a focus target: a press only takes the focus, so it never looks
// pressed and never emits clicked.
void ShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ShortcutRecorder::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void ShortcutRecorder::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void ShortcutRecorder::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (isRecording())
        record(*event);
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

void ShortcutRecorder::record(const QKeyEvent& event)
{
    const KeyPress press = KeyPositions::keyPressFromEvent(event);
    if (press.keyCode == KeyCode::tab) {
        // Shift+Tab too moves on: the rows are filled top to bottom.
        focusNextChild();
        return;
    }
    if (isModifierPosition(press.keyCode) || isModifierQtKey(event.key()))
        return;

    const Shortcut candidate(press);
    if (!candidate.isUsable()) {
        QApplication::beep();
        emit keyRefused();
        return;
    }

    const Shortcut previous = current;
    current = candidate;
    clearFocus();
    setText(current.label());
    if (onChange)
        onChange(previous, current);
}

} // namespace lumaquill
