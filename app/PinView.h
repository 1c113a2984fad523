#pragma once

#include <QImage>
#include <QWidget>

class QMenu;

namespace lumaquill {

class PinWindow;

// The content of a pin: draws its image stretched over the whole window, with an accent frame
// while the pin is active, and turns mouse, wheel and keys into the pin's actions. Outside a
// PinWindow it does nothing.
class PinView : public QWidget {
    Q_OBJECT

public:
    explicit PinView(QWidget* parent = nullptr);

    // The menu of the pin's actions, owned by parent; nullptr outside a pin.
    QMenu* createContextMenu(QWidget* parent);

    // Wheel factors per unit of vertical scrolling: pixels from a touchpad, lines from a wheel.
    static constexpr double preciseZoomRate = 0.012;
    static constexpr double lineZoomRate = 0.08;
    static constexpr double maximumZoomDelta = 20;
    static constexpr double opacityRate = 0.015;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PinWindow* pin() const;
    const QImage& imageForSize(const QImage& image, QSize pixelSize);

    // A press arms the drag, the first movement starts it. Started at the press, the window
    // manager's move could begin after a very short click (a touchpad tap) had already ended
    // and hold the pin to the pointer, and the keyboard, until the next click. Where the window
    // manager cannot move windows (offscreen), the pin follows the pointer itself.
    enum class Drag { none, armed, followed };
    Drag drag = Drag::none;
    // The pointer's offset from the window's top-left corner at the press.
    QPointF grip;

    // A pinned image shrunk once with area averaging, which plain smooth drawing lacks; kept
    // while the pin stays at the same size.
    QImage shrunkImage;
    qint64 shrunkFrom = 0;
};

} // namespace lumaquill
