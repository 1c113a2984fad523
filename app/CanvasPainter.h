#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace lumaquill {

class CaptureEditor;
struct Magnifier;

// Paints a capture editor: the frozen screen under a veil, the selection undimmed with its
// marks, the outline, the handles while they can be grabbed, the pixel-size label, the hint
// and the outline of the window under the pointer while nothing is selected, and the
// magnifier beside the pointer.
class CanvasPainter {
public:
    // source: the display's pixels; size: the display in points.
    CanvasPainter(const QImage& source, QSizeF size);

    // painter: set up in the canvas's y-up points; toolbarSize: the toolbar's, which the size
    // label keeps clear of. The editor builds its mosaic picture on demand, hence not const.
    void paint(QPainter& painter, CaptureEditor& editor, QSizeF toolbarSize = {}) const;

    // The label of the key that copies the magnifier's colour, shown in its caption; none
    // when no key does.
    void setColorCopyKey(std::optional<QString> label) { colorCopyKey = std::move(label); }

    // The hint's lines, the first as the headline (captureHintLines gives them).
    void setHintLines(std::vector<QString> lines) { hintLines = std::move(lines); }

    // Laid over the whole screen outside the selection.
    static QColor veilColor();

private:
    void paintSelection(QPainter& painter, CaptureEditor& editor) const;
    void paintHandles(QPainter& painter, const CaptureEditor& editor) const;
    void paintSizeLabel(QPainter& painter, const CaptureEditor& editor, QSizeF toolbarSize) const;
    void paintHint(QPainter& painter) const;
    void paintWindowOutline(QPainter& painter, const CaptureEditor& editor) const;
    void paintTextFieldOutline(QPainter& painter, const CaptureEditor& editor) const;
    void paintMagnifier(QPainter& painter, const Magnifier& magnifier) const;
    // Hatches the cells that lie beyond the screen's edges.
    void paintBeyondScreen(QPainter& painter, const Magnifier& magnifier) const;
    void paintMagnifierCaption(QPainter& painter, const Magnifier& magnifier) const;
    // The pixels around the magnifier's one, those beyond the screen's edges dark.
    QImage magnifiedPixels(const Magnifier& magnifier) const;

    QSizeF boundsSize;
    // The frozen screen in the painter's fastest format, tagged with the pixels per point so
    // it blits one to one.
    QImage backdrop;
    std::optional<QString> colorCopyKey;
    std::vector<QString> hintLines;
};

} // namespace lumaquill
