#include "app/CaptureCanvas.h"

#include "app/AnnotationTextInput.h"
#include "app/CanvasToolbar.h"
#include "app/Palette.h"
#include "app/TextRecognitionJob.h"
#include "core/AppError.h"
#include "core/CaptureHint.h"
#include "platform/KeyPositions.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace lumaquill {

CaptureCanvas::CaptureCanvas(const QImage& image, QSizeF size, const Settings& settings, bool quick,
                             QWidget* parent)
    : QWidget(parent), model(image, size, quick, Palette::defaultAnnotationColor()),
      canvasPainter(image, model.bounds().size()), settings(settings)
{
    canvasPainter.setColorCopyKey(colorCopyKeyLabel(settings));
    canvasPainter.setHintLines(captureHintLines(settings, quick));
    setGeometry(QRect(QPoint(0, 0), model.bounds().size().toSize()));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // The pointer's shape follows it, so it needs the moves without a button too.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("截图选区与标注画布"));

    // The field confirms a pending input-method composition before it hands its text over.
    model.confirmTypedText = [this] { return textInput ? textInput->confirmedText() : QString(); };
    toolbar = new CanvasToolbar(settings, this);
    toolbar->hide();
    connectToolbar();

    noticeLabel = new QLabel(this);
    noticeLabel->setObjectName(QStringLiteral("capture-notice"));
    noticeLabel->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(28, 28, 30, 220); color: white; border-radius: 6px; "
        "padding: 5px 10px; }"));
    noticeLabel->hide();
    noticeTimer = new QTimer(this);
    noticeTimer->setSingleShot(true);
    noticeTimer->setInterval(2500);
    connect(noticeTimer, &QTimer::timeout, noticeLabel, &QWidget::hide);
    recognition = new TextRecognitionJob(this);
    connect(recognition, &TextRecognitionJob::finished, this, &CaptureCanvas::recognitionDone);
}

CaptureCanvas::~CaptureCanvas() = default;

void CaptureCanvas::connectToolbar()
{
    // The toolbar is the canvas's child and goes with it, so its callbacks may hold the canvas.
    toolbar->onChoose = [this](DrawTool drawTool) { choose(drawTool); };
    toolbar->onUndo = [this] {
        apply(model.undo());
        focusEditing();
    };
    toolbar->onRedo = [this] {
        apply(model.redo());
        focusEditing();
    };
    toolbar->onFinish = [this](CaptureAction action) { finish(action); };
    toolbar->onCancel = [this] { apply(model.cancel()); };
    toolbar->onPickColor = [this](QColor color) { pickColor(color); };
    toolbar->onPickWidth = [this](int index) { pickWidth(index); };
    toolbar->onRecognizeText = [this] { recognizeText(); };
    toolbar->onPickCustomColor = [this] { pickCustomColor(); };
    toolbar->onToggleFill = [this] {
        apply(model.toggleFill());
        focusEditing();
    };
}

QRectF CaptureCanvas::selection() const
{
    return model.selection().toYUp();
}

void CaptureCanvas::setSelection(const QRectF& selection)
{
    apply(model.setSelection(CanvasRect::fromYUp(selection)));
}

void CaptureCanvas::clearSelection()
{
    apply(model.clearSelection());
}

void CaptureCanvas::setWindowFrames(const std::vector<QRect>& frames)
{
    model.setWindowFrames(frames);
    update();
}

const AnnotationHistory& CaptureCanvas::history() const
{
    return model.history();
}

DrawTool CaptureCanvas::tool() const
{
    return model.tool();
}

void CaptureCanvas::choose(DrawTool drawTool)
{
    apply(model.choose(drawTool));
    focusEditing();
    updateCursor(mapFromGlobal(QCursor::pos()));
}

void CaptureCanvas::finish(CaptureAction action)
{
    apply(model.finish(action));
}

void CaptureCanvas::recognizeText()
{
    apply(model.recognizeText());
}

bool CaptureCanvas::isRecognizing() const
{
    return recognition->isRunning();
}

QString CaptureCanvas::notice() const
{
    return noticeLabel->isVisible() ? noticeLabel->text() : QString();
}

// Events.

QPointF CaptureCanvas::canvasPoint(QPointF widgetPosition) const
{
    return {widgetPosition.x(), model.bounds().top - widgetPosition.y()};
}

QRect CaptureCanvas::widgetRect(const CanvasRect& area) const
{
    const double height = model.bounds().top;
    const int left = static_cast<int>(std::floor(area.left));
    const int right = static_cast<int>(std::ceil(area.right));
    const int top = static_cast<int>(std::floor(height - area.top));
    const int bottom = static_cast<int>(std::ceil(height - area.bottom));
    return {left, top, right - left, bottom - top};
}

namespace {

Qt::CursorShape cursorShape(PointerShape shape)
{
    switch (shape) {
    case PointerShape::move:
        return Qt::SizeAllCursor;
    case PointerShape::resizeHorizontal:
        return Qt::SizeHorCursor;
    case PointerShape::resizeVertical:
        return Qt::SizeVerCursor;
    case PointerShape::resizeRising:
        return Qt::SizeBDiagCursor;
    case PointerShape::resizeFalling:
        return Qt::SizeFDiagCursor;
    case PointerShape::text:
        return Qt::IBeamCursor;
    case PointerShape::crosshair:
        break;
    }
    return Qt::CrossCursor;
}

} // namespace

void CaptureCanvas::updateCursor(QPointF widgetPosition)
{
    const Qt::CursorShape shape = cursorShape(model.pointerShapeAt(canvasPoint(widgetPosition)));
    if (cursor().shape() != shape)
        setCursor(shape);
}

void forwardToVisibleChildren(QWidget* parent, QEvent* event)
{
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isVisible() && !widget->isWindow())
            QCoreApplication::sendEvent(widget, event);
    }
}

bool CaptureCanvas::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // Nothing the canvas paints depends on whether its window is active (see
        // CaptureWindow), so activation repaints only the toolbar and the fields on it.
        forwardToVisibleChildren(this, event);
        return true;
    case QEvent::UpdateLater:
        // Qt asks a widget it shows for a whole repaint at a later turn of the event loop. When
        // the window's first exposure has painted all of the canvas by then, that would be a
        // second full paint of the same pixels, and at 4K another 33 MB sent to the server.
        if (std::exchange(showRepaintPending, false) && paintedWholeSinceShow)
            return true;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// QWidget repaints a widget whole when it gains or loses the keyboard. The canvas shows no
// focus; a full repaint would only redraw a screen's worth of identical pixels.
void CaptureCanvas::focusInEvent(QFocusEvent*) {}

void CaptureCanvas::focusOutEvent(QFocusEvent*) {}

void CaptureCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        apply(model.pressRight());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A click makes the clicked editor the one that receives keys; the window manager, which
    // the editor bypasses, would not.
    if (!window()->isActiveWindow())
        window()->activateWindow();
    setFocus(Qt::MouseFocusReason);
    const QPointer<CaptureCanvas> alive(this);
    apply(model.pressLeft(canvasPoint(event->position())));
    if (alive)
        updateCursor(event->position());
}

void CaptureCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        apply(model.dragTo(canvasPoint(event->position())));
    else
        apply(model.hover(canvasPoint(event->position())));
    updateCursor(event->position());
}

void CaptureCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointer<CaptureCanvas> alive(this);
    apply(model.releaseLeft());
    if (alive)
        updateCursor(event->position());
}

void CaptureCanvas::keyPressEvent(QKeyEvent* event)
{
    const std::optional<EditorCommand> command =
        editorActionForKey(settings, KeyPositions::keyPressFromEvent(*event));
    const std::optional<EditorResponse> response =
        command ? model.perform(*command) : std::optional<EditorResponse>();
    if (response)
        apply(*response);
    else
        QWidget::keyPressEvent(event);
}

void CaptureCanvas::wheelEvent(QWheelEvent* event)
{
    // One notch of a common wheel is 120 units.
    constexpr int notch = 120;
    wheelRemainder += event->angleDelta().y();
    const int steps = wheelRemainder / notch;
    const std::optional<EditorResponse> response =
        model.wheel(canvasPoint(event->position()), steps);
    if (!response) {
        wheelRemainder = 0;
        event->ignore();
        return;
    }
    wheelRemainder -= steps * notch;
    apply(*response);
}

void CaptureCanvas::leaveEvent(QEvent* event)
{
    // On another display, this one's outline would point at a window a click here cannot take,
    // and its magnifier at a pixel the pointer is not on.
    apply(model.leave());
    QWidget::leaveEvent(event);
}

void CaptureCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showRepaintPending = true;
    paintedWholeSinceShow = false;
    // The window under the pointer is outlined from the first frame, before the pointer moves.
    const QPoint position = mapFromGlobal(QCursor::pos());
    if (rect().contains(position))
        apply(model.hover(canvasPoint(position), false));
}

void CaptureCanvas::paintEvent(QPaintEvent* event)
{
    // (QRegion::contains only asks for an overlap.)
    if ((QRegion(rect()) - event->region()).isEmpty())
        paintedWholeSinceShow = true;
    QPainter painter(this);
    painter.translate(0, model.bounds().top);
    painter.scale(1, -1);
    canvasPainter.paint(painter, model, QSizeF(toolbar->size()));
}

// Carrying out the editor's answers.

void CaptureCanvas::apply(const EditorResponse& response)
{
    if (response.closeTextField) {
        removeTextInput();
        setFocus(Qt::OtherFocusReason);
    }
    repaintAreas(response.repaint);
    if (response.openTextField)
        openTextInput(*response.openTextField);
    updateToolbar();
    if (response.copyText)
        QGuiApplication::clipboard()->setText(*response.copyText);

    // The owner's callbacks may close this editor; nothing touches it after they return.
    const QPointer<CaptureCanvas> alive(this);
    if (response.selectionBegun && onBeginSelection) {
        const auto callback = onBeginSelection;
        callback();
        if (!alive)
            return;
    }
    if (response.finishRefused)
        QApplication::beep();
    if (response.finish)
        deliver(*response.finish);
    if (alive && response.recognizeText)
        startRecognition();
    if (alive && response.cancel)
        cancel();
}

void CaptureCanvas::repaintAreas(const std::vector<CanvasRect>& areas)
{
    for (const CanvasRect& area : areas) {
        if (area == model.bounds()) {
            update();
            return;
        }
        update(widgetRect(area));
    }
}

void CaptureCanvas::updateToolbar()
{
    const ToolbarState state = model.toolbarState();
    const std::pair<ToolbarState, CanvasRect> shown(state, model.selection());
    if (toolbarShown == shown)
        return;
    toolbarShown = shown;
    toolbar->showState(state);
    if (!state.visible) {
        toolbar->hide();
        return;
    }
    toolbar->adjustSize();
    const QPointF lowerLeft = model.layout().toolbarPosition(QSizeF(toolbar->size()));
    toolbar->move(
        static_cast<int>(std::lround(lowerLeft.x())),
        static_cast<int>(std::lround(model.bounds().top - lowerLeft.y() - toolbar->height())));
    toolbar->show();
    toolbar->raise();
    if (noticeLabel->isVisible())
        placeNotice();
}

void CaptureCanvas::openTextInput(const CanvasRect& frame)
{
    auto* input = new AnnotationTextInput(this);
    input->setObjectName(QStringLiteral("annotation-text-input"));
    input->setAccessibleName(QStringLiteral("标注文字"));
    // The font the text mark will be drawn with, so the typed text keeps its size.
    input->setFont(model.textAttributes().font);
    input->setTextColor(model.color());
    // The mark's text box sits on the field's lower edge, so the typed text sits there too
    // and does not jump when it is committed.
    input->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    input->setGeometry(static_cast<int>(std::lround(frame.left)),
                       static_cast<int>(std::lround(model.bounds().top - frame.top)),
                       static_cast<int>(std::lround(frame.width())),
                       static_cast<int>(std::lround(frame.height())));
    const QPointer<CaptureCanvas> canvas(this);
    input->onReturn = [canvas] {
        if (canvas)
            canvas->apply(canvas->model.commitText());
    };
    input->onEscape = [canvas] {
        if (canvas)
            canvas->apply(canvas->model.cancelText());
    };
    textInput = input;
    input->show();
    input->setFocus(Qt::OtherFocusReason);
}

void CaptureCanvas::removeTextInput()
{
    if (!textInput)
        return;
    AnnotationTextInput* input = textInput;
    textInput = nullptr;
    // The field may be in the middle of its own key handler, so it is detached now and
    // deleted once control is back in the event loop.
    input->hide();
    input->setParent(nullptr);
    input->deleteLater();
}

void CaptureCanvas::pickColor(QColor color)
{
    model.setColor(color);
    if (textInput)
        textInput->setTextColor(color);
    updateToolbar();
    focusEditing();
}

void CaptureCanvas::pickCustomColor()
{
    if (colorDialog) {
        colorDialog->raise();
        colorDialog->activateWindow();
        return;
    }
    auto* dialog = new QColorDialog(model.color(), window());
    dialog->setWindowTitle(QStringLiteral("自定义颜色"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Above the editor, which the window manager does not stack, like the error sheet.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    const QPointer<CaptureCanvas> canvas(this);
    connect(dialog, &QColorDialog::colorSelected, this, [canvas](const QColor& color) {
        if (canvas)
            canvas->pickColor(color);
    });
    connect(dialog, &QDialog::finished, this, [canvas] {
        if (!canvas)
            return;
        canvas->window()->activateWindow();
        canvas->focusEditing();
    });
    colorDialog = dialog;
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

void CaptureCanvas::pickWidth(int index)
{
    model.setLineWidthIndex(index);
    updateToolbar();
    focusEditing();
}

void CaptureCanvas::focusEditing()
{
    // Keys go on to the text being typed, or else to the editor.
    if (textInput)
        textInput->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Finishing.

void CaptureCanvas::deliver(CaptureAction action)
{
    const QPointer<CaptureCanvas> alive(this);
    QString failure;
    try {
        const PointImage image = model.render();
        const CanvasRect selection = model.selection();
        if (!onComplete)
            return;
        // A copy, so the owner may replace its callbacks, or close this editor, while it runs.
        const auto callback = onComplete;
        callback(image, action, selection);
        // The capture is over; text still being recognised would overwrite the clipboard.
        if (alive)
            recognition->stop();
        return;
    } catch (const std::exception& error) {
        failure = describe(error);
    } catch (...) {
        failure = QStringLiteral("未知错误。");
    }
    if (alive)
        showError(failure);
}

void CaptureCanvas::cancel()
{
    recognition->stop();
    if (!onCancel)
        return;
    const auto callback = onCancel;
    callback();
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

namespace lumaquill {

// Text recognition.

void CaptureCanvas::startRecognition()
{
    // One at a time: a second request while the first runs is ignored.
    if (recognition->isRunning())
        return;
    QImage pixels;
    try {
        pixels = model.render().pixels;
    } catch (const std::exception& error) {
        showError(describe(error));
        return;
    }
    recognition->start(pixels);
    toolbar->setRecognizing(true);
    setCursor(Qt::BusyCursor);
    showNotice(QStringLiteral("正在识别文字…"), true);
}

void CaptureCanvas::recognitionDone(const QString& text, const QString& failure)
{
    toolbar->setRecognizing(false);
    setCursor(Qt::CrossCursor);
    noticeLabel->hide();
    if (!failure.isEmpty()) {
        showError(failure);
        return;
    }
    if (text.isEmpty()) {
        showNotice(QStringLiteral("未识别到文字"), false);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    cancel();
}

void CaptureCanvas::showNotice(const QString& text, bool lasting)
{
    noticeLabel->setText(text);
    noticeLabel->setAccessibleName(text);
    noticeLabel->adjustSize();
    placeNotice();
    noticeLabel->show();
    noticeLabel->raise();
    if (lasting)
        noticeTimer->stop();
    else
        noticeTimer->start();
}

void CaptureCanvas::placeNotice()
{
    // Beside the toolbar, on its left, where the eye already is; above it when there is no
    // room, and at the selection's corner when there is no toolbar.
    constexpr int gap = 8;
    const QSize size = noticeLabel->size();
    QPoint position;
    if (toolbar->isVisible()) {
        const QRect bar = toolbar->geometry();
        position =
            QPoint(bar.left() - gap - size.width(), bar.top() + (bar.height() - size.height()) / 2);
        if (position.x() < gap)
            position = QPoint(bar.left(), bar.top() - gap - size.height());
        if (position.y() < gap)
            position.setY(bar.bottom() + gap);
    } else {
        position = widgetRect(model.selection()).topLeft() + QPoint(gap, gap);
    }
    position.setX(std::clamp(position.x(), 0, std::max(0, width() - size.width())));
    position.setY(std::clamp(position.y(), 0, std::max(0, height() - size.height())));
    noticeLabel->move(position);
}

} // namespace lumaquill
