#pragma once

#include <QImage>
#include <QSizeF>

class QPainter;

namespace lumaquill {

class CaptureEditor;

// Paints a capture editor: the frozen screen under a veil, the selection undimmed with its
// marks, the outline, the handles while they can be grabbed, the pixel-size label, and the
// hint and the outline of the window under the pointer while nothing is selected.
class CanvasPainter {
public:
    // source: the display's pixels; size: the display in points.
    CanvasPainter(const QImage& source, QSizeF size);

    // painter: set up in the canvas's y-up points; toolbarSize: the toolbar's, which the size
    // label keeps clear of. The editor builds its mosaic picture on demand, hence not const.
    void paint(QPainter& painter, CaptureEditor& editor, QSizeF toolbarSize = {}) const;

private:
    void paintSelection(QPainter& painter, CaptureEditor& editor) const;
    void paintHandles(QPainter& painter, const CaptureEditor& editor) const;
    void paintSizeLabel(QPainter& painter, const CaptureEditor& editor, QSizeF toolbarSize) const;
    void paintHint(QPainter& painter) const;
    void paintWindowOutline(QPainter& painter, const CaptureEditor& editor) const;
    void paintTextFieldOutline(QPainter& painter, const CaptureEditor& editor) const;

    QSizeF boundsSize;
    // The frozen screen in the painter's fastest format, tagged with the pixels per point so
    // it blits one to one.
    QImage backdrop;
};

} // namespace lumaquill
