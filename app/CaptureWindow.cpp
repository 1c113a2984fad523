#include "app/CaptureWindow.h"

#include "app/CaptureCanvas.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumaquill {

CaptureWindow::CaptureWindow(QScreen* screen, const QImage& image, const Settings& settings,
                             bool quick)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint)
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

void CaptureWindow::present()
{
    // A Wayland client cannot place its window: full screen on its output is how it covers
    // that output, bar included, and gets the keyboard from the compositor.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        showFullScreen();
        canvasView->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    show();
    raise();
    // The window bypasses the window manager, which therefore never gives it the keyboard.
    activateWindow();
    canvasView->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace lumaquill
