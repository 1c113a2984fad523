#include "app/CaptureWindow.h"

#include "app/CanvasPainter.h"
#include "app/CaptureCanvas.h"
#include "platform/ScreenBackdrop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace lumaquill {

namespace {

// Where the compositor places windows, a full-screen window on the output is what covers it,
// panels included. Elsewhere the window places itself over the screen, past the window manager.
Qt::WindowFlags captureWindowFlags(const PlatformCapabilities& platform)
{
    if (platform.compositorPlacesWindows)
        return Qt::Window | Qt::FramelessWindowHint;
    return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::X11BypassWindowManagerHint;
}

} // namespace

CaptureWindow::CaptureWindow(QScreen* screen, const QImage& image, const Settings& settings,
                             bool quick, const PlatformCapabilities& platform)
    : QWidget(nullptr, captureWindowFlags(platform)),
      placedByCompositor(platform.compositorPlacesWindows)
{
    QScreen* target = screen != nullptr ? screen : QGuiApplication::primaryScreen();
    // Without any screen (a headless session) the picture itself gives the size.
    const QRect frame = target != nullptr ? target->geometry() : QRect(QPoint(0, 0), image.size());

    setWindowTitle(QStringLiteral("Lumaquill · 截图编辑器"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (target != nullptr)
        setScreen(target);
    setGeometry(frame);

    canvasView = new CaptureCanvas(image, QSizeF(frame.size()), settings, quick, this);
    canvasView->move(0, 0);
    setFocusProxy(canvasView);
}

CaptureWindow::~CaptureWindow() = default;

void CaptureWindow::setBackdrop(std::shared_ptr<ScreenBackdrop> picture)
{
    backdrop = std::move(picture);
}

// Before the window is mapped: the server then paints the veiled screen as the window appears,
// and the canvas's first paint, which sends the whole screen over, only lays the rest on top.
void CaptureWindow::showBackdrop()
{
    if (!backdrop || isVisible())
        return;
    winId(); // The native window, which takes the background.
    if (!backdrop->showUnder(windowHandle(), CanvasPainter::veilColor())) {
        backdrop.reset();
        return;
    }
    canvasView->installEventFilter(this);
}

bool CaptureWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Once the canvas has painted (and Qt has sent it to the server, right after this paint
    // in the same turn), the background has done its work.
    if (watched == canvasView && event->type() == QEvent::Paint) {
        canvasView->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { releaseBackdrop(); });
    }
    // On Wayland Qt delivers an expose after it has acknowledged each configure of the
    // compositor.
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(this, &CaptureWindow::commitAfterConfigure, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void CaptureWindow::releaseBackdrop()
{
    if (!backdrop)
        return;
    // Later exposures are repainted by the canvas, where a selection may show the screen
    // undimmed; the server's veiled copy would flash over it first.
    backdrop->release();
    backdrop.reset();
}

bool CaptureWindow::event(QEvent* event)
{
    // QWidget repaints a window whose palette differs between active and inactive when it is
    // activated; nothing the canvas paints comes from that palette, and a full repaint at 4K
    // is some 33 MB drawn and sent again. The widgets on the canvas still hear of it.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        forwardToVisibleChildren(this, event);
        return true;
    }
    return QWidget::event(event);
}

void CaptureWindow::cover()
{
    if (placedByCompositor) {
        showFullScreen();
        if (!watchingExposes && windowHandle()) {
            windowHandle()->installEventFilter(this);
            watchingExposes = true;
        }
        return;
    }
    showBackdrop();
    show();
    raise();
    if (backdrop)
        backdrop->shown();
}

void CaptureWindow::present()
{
    cover();
    // On X11 the window bypasses the window manager, which therefore never gives it the
    // keyboard.
    activateWindow();
    canvasView->setFocus(Qt::ActiveWindowFocusReason);
}

// A compositor that changes its layout atomically (sway) shows the full-screen window only
// once the window has committed after acknowledging the configure that made it full screen,
// or when it gives up waiting (200 ms on sway). Qt 6.4 acknowledges, but commits only what it
// repaints, and a window already at the output's size repaints nothing then. Reporting the
// content's orientation makes Qt commit the surface as it is, without a new buffer: the two
// values reported in turn both mean upright on this screen, so nothing turns.
void CaptureWindow::commitAfterConfigure()
{
    QWindow* window = windowHandle();
    if (window == nullptr || !window->isExposed())
        return;
    const QScreen* shownOn = window->screen();
    const Qt::ScreenOrientation upright =
        shownOn != nullptr && shownOn->primaryOrientation() == Qt::PortraitOrientation
            ? Qt::PortraitOrientation
            : Qt::LandscapeOrientation;
    window->reportContentOrientationChange(
        window->contentOrientation() == upright ? Qt::PrimaryOrientation : upright);
}

} // namespace lumaquill
