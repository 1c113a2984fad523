#pragma once

#include "core/PointImage.h"
#include "core/Settings.h"

#include <QWidget>

#include <functional>

namespace lumaquill {

// A small frameless window floating above others, showing one image: dragged by any point,
// zoomed about the pointer, made translucent, copied, saved and closed.
class PinWindow : public QWidget {
    Q_OBJECT

public:
    // Sized to fit the screen under the pointer and centred there; not shown yet.
    PinWindow(const PointImage& image, const Settings& settings, QWidget* parent = nullptr);

    std::function<void()> onClose;
    // May throw to refuse (shown on the pin).
    std::function<void(const PointImage&)> onSave;

    const PointImage& image() const;
    double zoom() const;

    // Zooms by factor about anchor (pin coordinates: origin at the bottom-left, y upwards).
    void scale(double factor, QPointF anchor);

    void copyImage();
    void saveImage();
    void resetZoom();
    void deletePin();
};

} // namespace lumaquill
