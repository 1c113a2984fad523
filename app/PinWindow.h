#pragma once

#include "core/PointImage.h"
#include "core/Settings.h"

#include <QRectF>
#include <QWidget>

#include <exception>
#include <functional>

namespace lumaquill {

class PinView;
class WindowHints;

// A small frameless window floating above others, showing one image: dragged by any point,
// zoomed about the pointer, made translucent, copied, saved and closed.
class PinWindow : public QWidget {
    Q_OBJECT

public:
    // Sized to fit the screen under the pointer and centred there; not shown yet. hints (the
    // platform's, used only here) keep it off the taskbar; without them it gets none.
    PinWindow(const PointImage& image, const Settings& settings, WindowHints* hints = nullptr,
              QWidget* parent = nullptr);

    std::function<void()> onClose;
    // May throw to refuse (shown on the pin).
    std::function<void(const PointImage&)> onSave;
    // Opens the editor on the pin's image; a pin without it offers no editing.
    std::function<void()> onEdit;

    const PointImage& image() const;
    double zoom() const;

    // The key bindings this pin was created with; later rebinding does not reach it.
    const Settings& settings() const;

    PinView* view() const { return pinView; }

    // Zooms by factor about anchor (pin coordinates: origin at the bottom-left, y upwards).
    void scale(double factor, QPointF anchor);

    // Adds to the window's opacity, kept between minimumOpacity and fully opaque.
    void changeOpacity(double change);

    void copyImage();
    void saveImage();
    void resetZoom();
    void deletePin();
    void editImage();

    // An edited image takes the place of the pinned one. offset: where the new image's top-left
    // corner lies from the old one's, in the old image's points; the zoom and the opacity stay,
    // so an image edited without moving its edges shows exactly where the old one did.
    void replaceImage(const PointImage& image, QPointF offset);

    static constexpr double minimumZoom = 0.05;
    static constexpr double maximumZoom = 8;
    static constexpr double minimumSide = 16;
    static constexpr double maximumSide = 16000;
    static constexpr double minimumOpacity = 0.15;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFrame(const QRectF& frame);
    QRectF currentFrame() const;
    void showFailure(const std::exception& error);

    PointImage pinnedImage;
    Settings pinSettings;
    double zoomFactor = 1;
    // The exact frame in screen points (y downwards, as Qt places windows); the window itself
    // sits on whole points, so repeated zooming works from this and does not drift.
    QRectF exactFrame;
    // Qt keeps a window's opacity in steps of 1/255; many small wheel steps add up here
    // instead, so they neither stall nor drift.
    double exactOpacity = 1;
    bool closeReported = false;
    PinView* pinView = nullptr;
};

} // namespace lumaquill
