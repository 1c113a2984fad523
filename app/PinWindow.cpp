#include "PinWindow.h"

#include "PinView.h"
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "platform/WindowHints.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

const QString pinTitle = QStringLiteral("Lumaquill · 桌面贴图");
const QString failureTitle = QStringLiteral("贴图操作未完成");

// Share of the visible frame a large image may take on each axis when it is pinned.
constexpr double fittingShare = 0.7;

// Far beyond any screen, but small enough that rounding to whole points stays defined.
constexpr double coordinateLimit = 1e6;

QRect visibleFrameUnderPointer()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A size that can take part in arithmetic: negative or non-finite sides count as nothing.
QSizeF usableSize(const QSizeF& size)
{
    const auto side = [](double value) { return std::isfinite(value) ? std::max(value, 0.0) : 0; };
    return {side(size.width()), side(size.height())};
}

double windowSide(double side)
{
    return std::clamp(side, PinWindow::minimumSide, PinWindow::maximumSide);
}

QRect wholePoints(const QRectF& frame)
{
    return {qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())};
}

} // namespace

PinWindow::PinWindow(const PointImage& image, const Settings& settings, WindowHints* hints,
                     QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      pinnedImage(image), pinSettings(settings)
{
    setWindowTitle(pinTitle);
    // Only the image is drawn; everything around and under it stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    pinView = new PinView(this);
    setFocusProxy(pinView);
    pinView->setFocus();

    const QRectF visible = visibleFrameUnderPointer();
    const QSizeF imageSize = usableSize(pinnedImage.size);
    const double fitted =
        std::min(fittingShare * visible.height() / std::max(1.0, imageSize.height()),
                 std::min(fittingShare * visible.width() / std::max(1.0, imageSize.width()), 1.0));
    // Without a visible frame there is nothing to fit into; show the image at its own size.
    zoomFactor = fitted > 0 ? fitted : 1;

    const QSizeF size(std::max(zoomFactor * imageSize.width(), minimumSide),
                      std::max(zoomFactor * imageSize.height(), minimumSide));
    const QPointF origin = visible.center() - QPointF(size.width() / 2, size.height() / 2);
    applyFrame(QRectF(origin, size));

    // A pin is a tool of Lumaquill's, not a task of its own. The native window is made now so
    // the hint is in place before the first show.
    create();
    if (hints)
        hints->keepOffTaskbar(windowHandle());
}

const PointImage& PinWindow::image() const
{
    return pinnedImage;
}

double PinWindow::zoom() const
{
    return zoomFactor;
}

const Settings& PinWindow::settings() const
{
    return pinSettings;
}

void PinWindow::scale(double factor, QPointF anchor)
{
    if (!std::isfinite(factor) || !std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    // Kept even where the window's size limits cut in, so zooming back retraces the same steps.
    zoomFactor = std::clamp(zoomFactor * factor, minimumZoom, maximumZoom);

    const QSizeF imageSize = usableSize(pinnedImage.size);
    const QSizeF newSize(windowSide(zoomFactor * imageSize.width()),
                         windowSide(zoomFactor * imageSize.height()));
    const QRectF old = currentFrame();
    // The anchor counts from the bottom edge; Qt places windows from the top.
    const QPointF anchorFromTop(anchor.x(), old.height() - anchor.y());
    const QPointF origin(
        old.left() + anchorFromTop.x() - anchorFromTop.x() / old.width() * newSize.width(),
        old.top() + anchorFromTop.y() - anchorFromTop.y() / old.height() * newSize.height());
    applyFrame(QRectF(origin, newSize));
}

void PinWindow::changeOpacity(double change)
{
    if (!std::isfinite(change))
        return;
    // Someone else may have set the opacity since; the window's value then counts.
    if (std::abs(windowOpacity() - exactOpacity) > 1.0 / 255)
        exactOpacity = windowOpacity();
    exactOpacity = std::clamp(exactOpacity + change, minimumOpacity, 1.0);
    setWindowOpacity(exactOpacity);
}

void PinWindow::copyImage()
{
    try {
        ImageIO::copy(pinnedImage);
    } catch (const std::exception& error) {
        showFailure(error);
    }
}

void PinWindow::saveImage()
{
    if (!onSave)
        return;
    try {
        onSave(pinnedImage);
    } catch (const std::exception& error) {
        showFailure(error);
    }
}

void PinWindow::resetZoom()
{
    const QRectF frame = currentFrame();
    scale(1 / zoomFactor, QPointF(frame.width() / 2, frame.height() / 2));
}

void PinWindow::deletePin()
{
    close();
}

void PinWindow::editImage()
{
    if (onEdit)
        onEdit();
}

void PinWindow::replaceImage(const PointImage& image, QPointF offset)
{
    if (image.isNull() || !std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return;
    const QRectF old = currentFrame();
    pinnedImage = image;
    const QSizeF imageSize = usableSize(pinnedImage.size);
    const QSizeF size(windowSide(zoomFactor * imageSize.width()),
                      windowSide(zoomFactor * imageSize.height()));
    applyFrame(QRectF(old.topLeft() + offset * zoomFactor, size));
}

void PinWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A pin shown again after closing (showing all pins, say) and closed once more is still
    // one pin to its owner, who heard of the closing the first time.
    if (closeReported)
        return;
    closeReported = true;
    if (onClose)
        onClose();
}

void PinWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    pinView->setGeometry(rect());
}

void PinWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The accent frame follows whether this pin is the active window.
    if (event->type() == QEvent::ActivationChange)
        pinView->update();
}

void PinWindow::applyFrame(const QRectF& frame)
{
    const QPointF origin(std::clamp(frame.x(), -coordinateLimit, coordinateLimit),
                         std::clamp(frame.y(), -coordinateLimit, coordinateLimit));
    exactFrame = QRectF(origin, frame.size());
    const QRect placed = wholePoints(exactFrame);
    // The pin's size is its zoom's alone. A tiling desktop (sway) floats a window whose
    // smallest and largest sizes agree, where it would otherwise stretch the pin over a tile.
    setFixedSize(placed.size());
    setGeometry(placed);
    pinView->update();
}

QRectF PinWindow::currentFrame() const
{
    // Once the pin has been dragged (or the window manager moved it), the window is the truth.
    if (wholePoints(exactFrame) == geometry())
        return exactFrame;
    return QRectF(geometry());
}

void PinWindow::showFailure(const std::exception& error)
{
    auto* sheet =
        new QMessageBox(QMessageBox::Warning, failureTitle, failureTitle, QMessageBox::Ok, this);
    sheet->setInformativeText(describe(error));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open(), not exec(): the sheet blocks only this pin, and the event loop keeps running.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

} // namespace lumaquill
