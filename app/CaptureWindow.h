#pragma once

#include "core/Settings.h"

#include <QImage>
#include <QWidget>

class QScreen;

namespace lumaquill {

class CaptureCanvas;

// One frameless, stays-on-top window exactly covering one screen, showing its frozen image
// through a CaptureCanvas. Lives for one capture.
class CaptureWindow : public QWidget {
    Q_OBJECT

public:
    // image: the screen's full-pixel picture; the canvas gets the screen's size in points.
    CaptureWindow(QScreen* screen, const QImage& image, const Settings& settings, bool quick);

    CaptureCanvas* canvas() const { return canvasView; }

    // Shows the window over its screen, raises and activates it.
    void present();

private:
    CaptureCanvas* canvasView = nullptr;
};

} // namespace lumaquill
