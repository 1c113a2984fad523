// The capture canvas's window outline, driven by real Qt events: the pointer moving without a
// button outlines the listed window under it, a click selects that window, and the outline
// is the editor's aid only, never part of the exported image. The rules themselves (which
// window, when a press is a click) are tested on CaptureEditor.

#include "capture_support.h"

#include "app/Palette.h"

#include <QMouseEvent>

namespace lumaquill::testing {
namespace {

// Two windows of the 400 × 300 screen, top-most first, in its pixels (y downwards).
const QRect upperFrame(40, 30, 200, 120);
const QRect lowerFrame(180, 100, 180, 150);

class CaptureWindows : public CanvasFixture {
protected:
    void SetUp() override
    {
        open(quadrantScreen(viewSize.toSize()));
        canvas->setWindowFrames({upperFrame, lowerFrame});
    }

    // The pointer moving over the canvas without a button, at a widget position.
    void hoverAt(QPoint position)
    {
        QMouseEvent move(QEvent::MouseMove, position, canvas->mapToGlobal(position), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &move);
    }

    // Whether the accent colour runs along all four edges of a frame, on its own pixels. Each
    // edge is looked at a quarter and three quarters along: the magnifier beside the pointer
    // may cover one of the two.
    static bool outlined(const QImage& image, const QRect& frame)
    {
        const QColor accent = Palette::accent();
        const auto accentAt = [&](int x, int y) { return near(image.pixelColor(x, y), accent); };
        const int quarterX = frame.left() + frame.width() / 4;
        const int threeQuartersX = frame.left() + frame.width() * 3 / 4;
        const int quarterY = frame.top() + frame.height() / 4;
        const int threeQuartersY = frame.top() + frame.height() * 3 / 4;
        return (accentAt(frame.left(), quarterY) || accentAt(frame.left(), threeQuartersY)) &&
               (accentAt(frame.right(), quarterY) || accentAt(frame.right(), threeQuartersY)) &&
               (accentAt(quarterX, frame.top()) || accentAt(threeQuartersX, frame.top())) &&
               (accentAt(quarterX, frame.bottom()) || accentAt(threeQuartersX, frame.bottom()));
    }
};

TEST_F(CaptureWindows, TheWindowUnderThePointerIsOutlinedAndFollowsIt)
{
    const QImage screen = quadrantScreen(viewSize.toSize());
    hoverAt({100, 60});
    QImage image = painted();
    EXPECT_TRUE(outlined(image, upperFrame));
    EXPECT_FALSE(outlined(image, lowerFrame));
    // The outlined window shows as a click would take it; the rest stays veiled.
    EXPECT_EQ(image.pixelColor(100, 60), screen.pixelColor(100, 60));
    EXPECT_NE(image.pixelColor(300, 60), screen.pixelColor(300, 60));

    hoverAt({300, 220});
    image = painted();
    EXPECT_TRUE(outlined(image, lowerFrame));
    EXPECT_FALSE(outlined(image, upperFrame));

    // Over no window the whole screen is what a click takes.
    hoverAt({10, 290});
    image = painted();
    EXPECT_TRUE(outlined(image, QRect(QPoint(0, 0), viewSize.toSize())));
    EXPECT_FALSE(outlined(image, lowerFrame));
    // The veil stays over the whole screen: it is what says the editor is open.
    EXPECT_NE(image.pixelColor(10, 290), screen.pixelColor(10, 290));
}

TEST_F(CaptureWindows, LeavingTheCanvasTakesTheOutlineAway)
{
    hoverAt({100, 60});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas.get(), &leave);

    EXPECT_FALSE(outlined(painted(), upperFrame));
}

TEST_F(CaptureWindows, AClickSelectsTheWindowAndItsExportHasNoOutline)
{
    const QImage screen = quadrantScreen(viewSize.toSize());
    hoverAt({100, 60});
    // A hand's tremble between press and release keeps it a click.
    QTest::mousePress(canvas.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTest::mouseMove(canvas.get(), QPoint(101, 61));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, Qt::NoModifier, QPoint(101, 61));

    // The canvas's y-up rectangle of the frame.
    EXPECT_EQ(canvas->selection(), QRectF(40, 300 - 150, 200, 120));
    EXPECT_EQ(selectionsBegun, 1);
    EXPECT_FALSE(outlined(painted(), lowerFrame));

    press(canvas.get(), returnKey);
    ASSERT_EQ(completions.size(), 1u);
    const QImage exported = completions.front().image.pixels.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(exported, screen.copy(upperFrame));
}

TEST_F(CaptureWindows, ADragDrawsAFreshSelectionAcrossTheWindows)
{
    hoverAt({100, 60});
    dragFromTo(QPointF(100, 240), QPointF(300, 80)); // canvas points, y upwards

    EXPECT_EQ(canvas->selection(), QRectF(100, 80, 200, 160));
}

} // namespace
} // namespace lumaquill::testing
