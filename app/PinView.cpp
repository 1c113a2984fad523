#include "PinView.h"

#include "PinWindow.h"
#include "core/KeyCode.h"
#include "core/Shortcut.h"
#include "core/ShortcutAction.h"
#include "platform/KeyPositions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

// Qt reports wheel turns in eighths of a degree; one notch is 15 degrees.
constexpr double angleUnitsPerNotch = 120;

} // namespace

PinView::PinView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

PinWindow* PinView::pin() const
{
    return qobject_cast<PinWindow*>(window());
}

QMenu* PinView::createContextMenu(QWidget* parent)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow)
        return nullptr;
    auto* menu = new QMenu(parent);
    const auto addItem = [&](const QString& text, void (PinWindow::*action)()) {
        connect(menu->addAction(text), &QAction::triggered, pinWindow, action);
    };
    // Editing leaves the pin for the editor, unlike the items below, which act on the pin
    // itself; it stands apart at the top.
    if (pinWindow->onEdit) {
        addItem(QStringLiteral("编辑"), &PinWindow::editImage);
        menu->addSeparator();
    }
    addItem(QStringLiteral("复制"), &PinWindow::copyImage);
    addItem(QStringLiteral("保存"), &PinWindow::saveImage);
    addItem(QStringLiteral("原始大小"), &PinWindow::resetZoom);
    addItem(QStringLiteral("删除贴图"), &PinWindow::deletePin);
    // The gestures, which no item can offer, as a legend that cannot be chosen.
    menu->addSeparator();
    for (const QString& gesture :
         {QStringLiteral("滚轮：缩放"), QStringLiteral("Ctrl+滚轮：透明度"),
          QStringLiteral("双击：原始大小")})
        menu->addAction(gesture)->setEnabled(false);
    return menu;
}

void PinView::paintEvent(QPaintEvent*)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow)
        return;
    const QRectF bounds = rect();
    const QSize pixelSize = (bounds.size() * devicePixelRatioF()).toSize();

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(bounds, imageForSize(pinWindow->image().pixels, pixelSize));
    if (pinWindow->isActiveWindow()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

const QImage& PinView::imageForSize(const QImage& image, QSize pixelSize)
{
    // Enlarging draws straight from the image: smooth drawing suffices there, and a scaled
    // copy of a pin at 16000 points would take a gigabyte.
    if (image.isNull() || pixelSize.width() >= image.width() ||
        pixelSize.height() >= image.height())
        return image;
    if (shrunkFrom != image.cacheKey() || shrunkImage.size() != pixelSize) {
        shrunkImage = image.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shrunkFrom = image.cacheKey();
    }
    return shrunkImage;
}

void PinView::mousePressEvent(QMouseEvent* event)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow) {
        QWidget::mousePressEvent(event);
        return;
    }
    pinWindow->activateWindow();
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        drag = Drag::armed;
        grip = event->globalPosition() - QPointF(pinWindow->pos());
    }
    event->accept();
}

void PinView::mouseMoveEvent(QMouseEvent* event)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow || drag == Drag::none || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (drag == Drag::armed) {
        // The window manager moves the pin as far as the pointer goes from here on; the first
        // movement (a pixel or two by hand) is not made up. Moving the pin before handing it
        // over would race with the window manager, which may start from the old place.
        QWindow* handle = pinWindow->windowHandle();
        if (handle && handle->startSystemMove()) {
            drag = Drag::none;
            event->accept();
            return;
        }
        drag = Drag::followed;
    }
    pinWindow->move((event->globalPosition() - grip).toPoint());
    event->accept();
}

void PinView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag = Drag::none;
    QWidget::mouseReleaseEvent(event);
}

void PinView::mouseDoubleClickEvent(QMouseEvent* event)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow || event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    pinWindow->resetZoom();
    event->accept();
}

void PinView::wheelEvent(QWheelEvent* event)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow) {
        QWidget::wheelEvent(event);
        return;
    }
    // The vertical scrolling delta in the device's own units: pixels when the device reports
    // them (a touchpad), otherwise lines, as many per notch as the desktop scrolls.
    const bool precise = !event->pixelDelta().isNull();
    const double delta =
        precise ? event->pixelDelta().y()
                : event->angleDelta().y() / angleUnitsPerNotch * QApplication::wheelScrollLines();

    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        pinWindow->changeOpacity(delta * opacityRate);
    } else {
        const double steps = std::clamp(delta, -maximumZoomDelta, maximumZoomDelta);
        const double factor = std::exp(steps * (precise ? preciseZoomRate : lineZoomRate));
        const QPointF pointer = event->position();
        pinWindow->scale(factor, QPointF(pointer.x(), height() - pointer.y()));
    }
    event->accept();
}

void PinView::keyPressEvent(QKeyEvent* event)
{
    PinWindow* pinWindow = pin();
    if (!pinWindow) {
        QWidget::keyPressEvent(event);
        return;
    }
    const KeyPress press = KeyPositions::keyPressFromEvent(*event);
    const Settings& settings = pinWindow->settings();
    const auto bound = [&](ShortcutAction action) {
        return settings.shortcut(action).matches(press);
    };

    if (bound(ShortcutAction::cancel) || press.keyCode == KeyCode::escape)
        pinWindow->deletePin();
    else if (bound(ShortcutAction::copy) || Shortcut(KeyCode::c, Shortcut::command).matches(press))
        pinWindow->copyImage();
    else if (bound(ShortcutAction::save))
        pinWindow->saveImage();
    else if (bound(ShortcutAction::resetZoom))
        pinWindow->resetZoom();
    else
        QWidget::keyPressEvent(event);
}

void PinView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu(this);
    if (!menu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup(), not exec(): no nested event loop, and the pin may close from inside the menu.
    menu->popup(event->globalPos());
}

} // namespace lumaquill
