#pragma once

#include "core/Settings.h"
#include "platform/PlatformLoader.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QScreen;

namespace lumaquill {

class CaptureCanvas;
class ScreenBackdrop;

// One frameless window exactly covering one screen, panels included, showing its frozen image
// through a CaptureCanvas: on X11 a stays-on-top window that bypasses the window manager, on
// Wayland a full-screen window on that output. Lives for one capture.
class CaptureWindow : public QWidget {
    Q_OBJECT

public:
    // image: the screen's full-pixel picture; the canvas gets the screen's size in points.
    // platform: whether the compositor places the window (full screen) or it places itself.
    CaptureWindow(QScreen* screen, const QImage& image, const Settings& settings, bool quick,
                  const PlatformCapabilities& platform);

    ~CaptureWindow() override;

    CaptureCanvas* canvas() const { return canvasView; }

    // The same picture kept where the screen is drawn: shown under the veil as the window's
    // background from the moment it appears, until the canvas has painted itself.
    void setBackdrop(std::shared_ptr<ScreenBackdrop> backdrop);

    // Shows the window over its screen, above everything else there.
    void cover();
    // Covers the screen and takes the keyboard.
    void present();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBackdrop();
    void releaseBackdrop();
    void commitAfterConfigure();

    CaptureCanvas* canvasView = nullptr;
    std::shared_ptr<ScreenBackdrop> backdrop;
    bool watchingExposes = false;
    bool placedByCompositor = false;
};

} // namespace lumaquill
