// Finishing a capture: the editor keys, cancelling, and finish(), the one road to a finished
// image that keys, toolbar buttons and quick mode all take.

#include "app/CaptureCanvas.h"

#include "app/AnnotationTextInput.h"
#include "core/AppError.h"
#include "core/ImageRenderer.h"
#include "platform/KeyPositions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>

#include <exception>

namespace lumaquill {

namespace {

// Escape cancels whatever modifiers are held, even when cancel is bound to another key.
constexpr std::uint32_t escapeKeyCode = 53;

// Return and Ctrl+C copy, besides the copy and capture bindings.
const Shortcut returnKey(36, 0);
const Shortcut copyKey(8, Shortcut::command);

} // namespace

void CaptureCanvas::keyPressEvent(QKeyEvent* event)
{
    // Keys belong to the text being typed; what the field passes on is not an editor key.
    if (textInput || !handleEditorKey(KeyPositions::keyPressFromEvent(*event)))
        QWidget::keyPressEvent(event);
}

bool CaptureCanvas::handleEditorKey(const KeyPress& key)
{
    const auto bound = [&](ShortcutAction action) {
        return settings.shortcut(action).matches(key);
    };
    // The first matching line wins, so one key bound to two actions takes the earlier.
    if (bound(ShortcutAction::cancel) || key.keyCode == escapeKeyCode)
        cancel();
    else if (bound(ShortcutAction::undo))
        undo();
    else if (bound(ShortcutAction::redo))
        redo();
    else if (bound(ShortcutAction::save))
        finish(CaptureAction::save);
    else if (bound(ShortcutAction::pin))
        finish(CaptureAction::pin);
    else if (bound(ShortcutAction::copy) || bound(ShortcutAction::capture) ||
             returnKey.matches(key) || copyKey.matches(key))
        finish(CaptureAction::copy);
    else
        return false;
    return true;
}

void CaptureCanvas::cancel()
{
    if (!onCancel)
        return;
    const auto callback = onCancel;
    callback();
}

void CaptureCanvas::finish(CaptureAction action)
{
    commitText();
    if (selectionRect.width() < 2 || selectionRect.height() < 2) {
        QApplication::beep();
        return;
    }
    const QPointer<CaptureCanvas> alive(this);
    QString failure;
    try {
        const PointImage image =
            ImageRenderer::render(source, boundsSize, selectionRect, annotations.marks());
        if (!onComplete)
            return;
        // A copy, so the owner may replace its callbacks, or close this editor, while it runs.
        const auto callback = onComplete;
        callback(image, action);
        return;
    } catch (const std::exception& error) {
        failure = describe(error);
    } catch (...) {
        failure = QStringLiteral("未知错误。");
    }
    if (alive)
        showError(failure);
}

void CaptureCanvas::showError(const QString& message)
{
    if (errorSheet)
        errorSheet->close();
    // Opened, not run: a nested event loop would stall the owner and the capture behind it.
    auto* sheet = new QMessageBox(QMessageBox::Warning, QStringLiteral("截图尚未完成"),
                                  QStringLiteral("截图尚未完成"), QMessageBox::Ok, window());
    sheet->setInformativeText(message);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The editor sits above every window the window manager stacks, so a managed dialog would
    // open invisibly beneath it and leave the editor blocked; the sheet bypasses the manager
    // like the editor, and being mapped later it lies above it.
    sheet->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    const QPointer<CaptureCanvas> canvas(this);
    connect(sheet, &QDialog::finished, this, [canvas] {
        // Nobody hands the keyboard back to a window the manager does not know.
        if (!canvas)
            return;
        canvas->window()->activateWindow();
        canvas->setFocus(Qt::OtherFocusReason);
    });
    errorSheet = sheet;
    sheet->open();
    sheet->raise();
    sheet->activateWindow();
}

} // namespace lumaquill
