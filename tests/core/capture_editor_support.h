#pragma once

// Shared pieces of the capture editor's tests: an editor over a synthetic screen, gestures in
// canvas points (y upwards) as the view hands them in, and the text a view would confirm.

#include "core/CaptureEditor.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

namespace lumaquill {

// Readable failure messages for the values the tests compare.
inline void PrintTo(const CanvasRect& rect, std::ostream* out)
{
    *out << "left " << rect.left << ", bottom " << rect.bottom << ", right " << rect.right
         << ", top " << rect.top;
}

namespace testing {

inline QImage flatScreen(QSize pixels, QColor color = QColor(128, 128, 128))
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

inline const QColor pink(255, 45, 85);

// One editor of a 400 × 300 point display, with the text the view would hand over.
class EditorFixture : public ::testing::Test {
protected:
    static constexpr QSizeF viewSize{400, 300};

    EditorFixture() { open(flatScreen(viewSize.toSize())); }

    void open(const QImage& screen, QSizeF size = viewSize, bool quick = false)
    {
        editor = std::make_unique<CaptureEditor>(screen, size, quick, pink);
        editor->confirmTypedText = [this] {
            ++textsConfirmed;
            return typedText;
        };
    }

    // Press, four moves on the way, release; everything the gesture changed.
    EditorResponse drag(QPointF from, QPointF to)
    {
        EditorResponse response = editor->pressLeft(from);
        for (int step = 1; step <= 4; ++step)
            response.merge(editor->dragTo(from + (to - from) * step / 4.0));
        response.merge(editor->releaseLeft());
        return response;
    }

    EditorResponse click(QPointF at)
    {
        EditorResponse response = editor->pressLeft(at);
        response.merge(editor->releaseLeft());
        return response;
    }

    // Spans a selection from its bottom-left to its top-right corner.
    EditorResponse select(const CanvasRect& rect)
    {
        return drag(rect.bottomLeft(), {rect.right, rect.top});
    }

    void drawWith(DrawTool tool, QPointF from, QPointF to)
    {
        editor->choose(tool);
        drag(from, to);
        editor->choose(tool); // back to the move tool
    }

    // Opens a text field with the text tool; what the field would hold is typedText.
    EditorResponse openText(QPointF at, const QString& typed = {})
    {
        typedText = typed;
        if (editor->tool() != DrawTool::text)
            editor->choose(DrawTool::text);
        return click(at);
    }

    const std::vector<Mark>& marks() const { return editor->history().marks(); }

    std::unique_ptr<CaptureEditor> editor;
    QString typedText;
    int textsConfirmed = 0;
};

} // namespace testing
} // namespace lumaquill
