// The magnifier beside the pointer: which pixel it enlarges, where it goes, when it shows, what
// it repaints, and copying its colour.

#include "capture_editor_support.h"

#include <algorithm>

namespace lumaquill::testing {
namespace {

// A screen of 400 × 300 points whose every pixel has its own colour: red and green count the
// pixel's column and row, blue is fixed.
QImage numberedScreen(QSize pixels)
{
    // Format_RGB32 keeps the pixels opaque, so a pixel's colour reads back exactly as written.
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 0x3c));
    return image;
}

// --- which pixel ---------------------------------------------------------------------------

struct PixelCase {
    // One case for pixelUnder on a 400 × 300 point canvas.
    const char* name;
    QSize pixels; // of a 400 × 300 point display
    QPointF point;
    QPoint expected;
};

void PrintTo(const PixelCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class MagnifiedPixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(MagnifiedPixel, IsThePixelUnderThePointerCountedFromTheTopLeft)
{
    // pixelUnder is given the point, the canvas size in points and the screen's size in pixels. It
    // flips y and floors to a whole pixel.
    EXPECT_EQ(pixelUnder(GetParam().point, {400, 300}, GetParam().pixels), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    CaptureEditorMagnifier, MagnifiedPixel,
    ::testing::Values(
        // The view hands in a pixel by its top-left corner: widget row 0 is canvas y 300.
        PixelCase{"TopLeft", {400, 300}, {0, 300}, {0, 0}},
        PixelCase{"Inside", {400, 300}, {120, 255}, {120, 45}},
        PixelCase{"LastColumnAndRow", {400, 300}, {399, 1}, {399, 299}},
        // Points on or past the right and bottom edges stay on the last pixels.
        PixelCase{"RightAndBottomEdges", {400, 300}, {400, 0}, {399, 299}},
        // Two pixels per point: whole points land on even pixels, half points on odd ones.
        PixelCase{"ScaleTwo", {800, 600}, {120, 255}, {240, 90}},
        PixelCase{"ScaleTwoHalfPoint", {800, 600}, {120.5, 254.5}, {241, 91}},
        PixelCase{"ScaleTwoLastPixels", {800, 600}, {399.5, 0.5}, {799, 599}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureEditorMagnifierText, ColourIsUpperCaseHexAndPositionIsInPixels)
{
    Magnifier magnifier;
    magnifier.color = QColor(0x1a, 0x2b, 0x3c);
    magnifier.pixel = QPoint(1919, 7);

    // Each channel is written as two upper-case hex digits after a #.
    EXPECT_EQ(magnifier.colorText(), QStringLiteral("#1A2B3C"));
    EXPECT_EQ(magnifier.positionText(), QStringLiteral("(1919, 7)"));
}

// --- where it goes -------------------------------------------------------------------------

struct PlacementCase {
    // One placement case: the pointer on a 1920 × 1080 canvas and the side the frame is expected
    // on.
    const char* name;
    QPointF pointer; // on a 1920 × 1080 point canvas
    bool right;      // of the pointer
    bool below;
};

void PrintTo(const PlacementCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class MagnifierPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(MagnifierPlacement, SitsBesideThePointerOnTheSideWithRoomAndInsideTheCanvas)
{
    const QSizeF canvas(1920, 1080);
    const QPointF pointer = GetParam().pointer;
    // The frame is checked to keep the magnifier's size and to stay inside the canvas.
    const CanvasRect frame = magnifierFrame(pointer, canvas);

    EXPECT_EQ(frame.size(), Magnifier::size());
    EXPECT_TRUE(frame.left >= 0 && frame.right <= canvas.width() && frame.bottom >= 0 &&
                frame.top <= canvas.height());
    // On the right the frame's left edge sits offset past the pointer; otherwise its right edge
    // sits offset before it.
    if (GetParam().right)
        EXPECT_EQ(frame.left, pointer.x() + Magnifier::offset);
    else
        EXPECT_EQ(frame.right, pointer.x() - Magnifier::offset);
    // With y upward, below means the top edge sits offset under the pointer; otherwise the bottom
    // edge sits offset above it.
    if (GetParam().below)
        EXPECT_EQ(frame.top, pointer.y() - Magnifier::offset);
    else
        EXPECT_EQ(frame.bottom, pointer.y() + Magnifier::offset);
}

// Near the right edge the frame moves left. Near the bottom (low y) it moves above the pointer. At
// the top-left corner the default right and below placement still fits.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorMagnifier, MagnifierPlacement,
    ::testing::Values(PlacementCase{"Middle", {960, 540}, true, true},
                      PlacementCase{"NearTheRightEdge", {1850, 540}, false, true},
                      PlacementCase{"NearTheBottomEdge", {960, 60}, true, false},
                      PlacementCase{"BottomRightCorner", {1919, 1}, false, false},
                      PlacementCase{"TopLeftCorner", {0, 1080}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureEditorMagnifierPlacement, CanvasSmallerThanTheMagnifierHoldsItAtTheTopLeft)
{
    // The canvas is only 100 × 100. The frame is held at left 0 and at the canvas's top of 100.
    const CanvasRect frame = magnifierFrame({50, 50}, {100, 100});

    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 100);
}

// The third argument is the size of a device pixel in points; 0.5 means two pixels per point.
TEST(CaptureEditorMagnifierPlacement, CornerSitsOnAWholeDevicePixel)
{
    // Two pixels per point: a pointer on a quarter point still gives a corner on a half point.
    const CanvasRect frame = magnifierFrame({300.3, 700.2}, {1920, 1080}, {0.5, 0.5});

    // The left and bottom, doubled, must be whole numbers, so the corner falls on a pixel.
    EXPECT_EQ(frame.left * 2, std::round(frame.left * 2));
    EXPECT_EQ(frame.bottom * 2, std::round(frame.bottom * 2));
}

// --- when it shows, and what it repaints ---------------------------------------------------

class CaptureEditorMagnifier : public EditorFixture {
protected:
    // Each pixel's colour gives its own column and row, so the test can read back which pixel was
    // picked.
    CaptureEditorMagnifier() { open(numberedScreen(viewSize.toSize())); }

    bool shown() const { return editor->magnifier().has_value(); }

    // The area is painted again, by itself or with the whole canvas.
    bool repaints(const EditorResponse& response, const CanvasRect& area) const
    {
        const auto& areas = response.repaint;
        return std::find(areas.begin(), areas.end(), area) != areas.end() ||
               std::find(areas.begin(), areas.end(), editor->bounds()) != areas.end();
    }
};

TEST_F(CaptureEditorMagnifier, HiddenUntilThePointerIsOverTheCanvas)
{
    EXPECT_FALSE(shown());

    editor->hover({120, 255});

    ASSERT_TRUE(shown());
    // At one pixel per point, (120, 255) is pixel (120, 300 − 255) = (120, 45), and its colour is
    // (120, 45, 0x3c).
    EXPECT_EQ(editor->magnifier()->pixel, QPoint(120, 45));
    EXPECT_EQ(editor->magnifier()->color, QColor(120, 45, 0x3c));
    EXPECT_EQ(editor->magnifier()->frame, magnifierFrame({120, 255}, viewSize));
}

TEST_F(CaptureEditorMagnifier, ShowsWhileTheFirstSelectionIsSpannedAndHidesOnceItIsMade)
{
    editor->hover({50, 250});
    editor->pressLeft({50, 250});
    editor->dragTo({150, 150});

    ASSERT_TRUE(shown());
    // The drag is at (150, 150), and 300 − 150 = 150.
    EXPECT_EQ(editor->magnifier()->pixel, QPoint(150, 150));

    editor->releaseLeft();
    EXPECT_FALSE(shown()) << "it would cover the toolbar and the marks";
    editor->hover({300, 100});
    EXPECT_FALSE(shown());
}

TEST_F(CaptureEditorMagnifier, ShowsWhileTheSelectionIsMovedOrResized)
{
    select({100, 100, 300, 200});

    editor->pressLeft({200, 150}); // inside, move tool
    editor->dragTo({210, 160});
    EXPECT_TRUE(shown()) << "moving";
    editor->releaseLeft();
    EXPECT_FALSE(shown());

    // A press just outside the top-right corner at (300, 200) still grabs its handle.
    editor->pressLeft({305, 205}); // the top-right handle
    editor->dragTo({330, 230});
    EXPECT_TRUE(shown()) << "resizing";
    // 300 − 230 = 70.
    EXPECT_EQ(editor->magnifier()->pixel, QPoint(330, 70));
    editor->releaseLeft();
    EXPECT_FALSE(shown());
}

TEST_F(CaptureEditorMagnifier, StaysAwayWhileDrawingErasingOrTyping)
{
    select({100, 100, 300, 200});
    for (const DrawTool tool : {DrawTool::rectangle, DrawTool::pen, DrawTool::eraser}) {
        editor->choose(tool);
        editor->pressLeft({150, 150});
        editor->dragTo({200, 180});
        EXPECT_FALSE(shown()) << static_cast<int>(tool);
        editor->releaseLeft();
        // Choosing the tool again returns to the move tool, so each loop starts from the same
        // state.
        editor->choose(tool);
    }

    // Even once the pointer moves, it stays hidden while a text field is open.
    openText({150, 150});
    editor->hover({160, 160});
    EXPECT_FALSE(shown());
}

TEST_F(CaptureEditorMagnifier, PointerLeavingTheCanvasTakesItAway)
{
    editor->hover({120, 255});

    const EditorResponse response = editor->leave();

    EXPECT_FALSE(shown());
    // The frame it had at its last position must be repainted so that it disappears.
    EXPECT_TRUE(repaints(response, magnifierFrame({120, 255}, viewSize)));
}

TEST_F(CaptureEditorMagnifier, APointerFoundRestingAsTheCanvasAppearsWaitsForAMove)
{
    // The false argument marks a pointer found resting when the canvas first appears, rather than
    // a real move.
    editor->hover({120, 255}, false);
    EXPECT_FALSE(shown());

    editor->hover({121, 255});
    EXPECT_TRUE(shown());
}

TEST_F(CaptureEditorMagnifier, NoScreenPictureNoMagnifier)
{
    open(QImage());
    editor->hover({120, 255});

    EXPECT_FALSE(shown());
}

TEST_F(CaptureEditorMagnifier, MovingThePointerRepaintsOnlyTheOldAndNewMagnifier)
{
    const EditorResponse first = editor->hover({120, 255});
    EXPECT_TRUE(repaints(first, magnifierFrame({120, 255}, viewSize)));

    const EditorResponse next = editor->hover({124, 250});

    // Exactly two areas are repainted: the old frame, then the new one.
    EXPECT_EQ(next.repaint, (std::vector<CanvasRect>{magnifierFrame({120, 255}, viewSize),
                                                     magnifierFrame({124, 250}, viewSize)}));
}

TEST_F(CaptureEditorMagnifier, PressThatShowsItRepaintsItsFrame)
{
    select({100, 100, 300, 200});
    editor->hover({200, 150});
    // After a selection is made, hovering alone does not show it.
    ASSERT_FALSE(shown());

    const EditorResponse response = editor->pressLeft({200, 150});

    ASSERT_TRUE(shown());
    EXPECT_NE(
        std::find(response.repaint.begin(), response.repaint.end(), editor->magnifier()->frame),
        response.repaint.end());
}

// --- copying its colour --------------------------------------------------------------------

TEST_F(CaptureEditorMagnifier, CopyingGivesTheHexTextAndLeavesTheEditorOpen)
{
    // This hover lands on pixel column 0x1a, row 0x2b, so numberedScreen gives it the colour
    // #1A2B3C.
    editor->hover({0x1a, 300 - 0x2b});

    const std::optional<EditorResponse> response = editor->perform(EditorAction::copyColor);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->copyText, QStringLiteral("#1A2B3C"));
    EXPECT_FALSE(response->finish);
    EXPECT_FALSE(response->cancel);
    // The magnifier is flagged as copied so it can show that the copy happened.
    EXPECT_TRUE(editor->magnifier()->copied);
}

TEST_F(CaptureEditorMagnifier, CopiedMarkLastsUntilThePointerReachesAnotherPixel)
{
    editor->hover({40, 260});
    editor->copyColor();

    // 300 − 259.7 = 40.3 floors to row 40, and 40.4 floors to column 40, so this is the pixel
    // already copied.
    editor->hover({40.4, 259.7}); // the same pixel
    EXPECT_TRUE(editor->magnifier()->copied);
    // Another pixel clears the flag, and returning to the copied one does not set it again.
    editor->hover({41, 260});
    EXPECT_FALSE(editor->magnifier()->copied);
    editor->hover({40, 260});
    EXPECT_FALSE(editor->magnifier()->copied) << "coming back is not copying again";
}

TEST_F(CaptureEditorMagnifier, CopyingWhileItIsHiddenCopiesNothing)
{
    editor->perform(EditorAction::copyColor);
    // Nothing is copied while hidden, whether because no pointer has hovered yet or because a
    // selection has been made.
    EXPECT_FALSE(editor->copyColor().copyText) << "no pointer yet";

    select({100, 100, 300, 200});
    editor->hover({200, 150});
    EXPECT_FALSE(editor->copyColor().copyText) << "a selection is made";
}

TEST_F(CaptureEditorMagnifier, CopyingWorksInTheMiddleOfADrag)
{
    editor->pressLeft({50, 250});
    editor->dragTo({60, 240});

    // At (60, 240), pixel (60, 300 − 240) = (60, 60) has red and green 0x3c, so the colour is
    // #3C3C3C.
    EXPECT_EQ(editor->copyColor().copyText, QStringLiteral("#3C3C3C"));
    // Copying does not interrupt the selection drag.
    EXPECT_TRUE(std::holds_alternative<CaptureEditor::DragSelect>(editor->drag()));
}

} // namespace
} // namespace lumaquill::testing
