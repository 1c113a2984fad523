// Windows in the capture editor: the outline shown while nothing is selected, and the click
// that selects a window where a drag still spans a fresh selection. Which listed window lies
// under the pointer is the selection model's (selection_model_test.cpp).

#include "capture_editor_support.h"

#include <algorithm>

#include <QRect>

namespace lumaquill::testing {
namespace {

// Two windows of a 400 × 300 pixel screen, in the platform's pixels (y downwards), top-most
// first. In canvas points (y upwards) the upper one spans x 50…250, y 150…250 and the lower
// one x 150…350, y 50…200; they overlap at x 150…250, y 150…200.
const QRect upperFrame(50, 50, 200, 100);
const QRect lowerFrame(150, 100, 200, 150);
constexpr CanvasRect upperWindow{50, 150, 250, 250};
constexpr CanvasRect lowerWindow{150, 50, 350, 200};
constexpr CanvasRect wholeScreen{0, 0, 400, 300};

class CaptureEditorWindows : public EditorFixture {
protected:
    CaptureEditorWindows() { editor->setWindowFrames({upperFrame, lowerFrame}); }

    // The pointer at a widget position (y downwards), as the view hands it in.
    static QPointF pointer(int x, int y) { return {double(x), viewSize.height() - y}; }
};

// The repaint of a pointer move also holds the magnifier's old and new frames; what matters
// here is which outlines are in it.
bool repaints(const EditorResponse& response, const CanvasRect& area)
{
    return std::find(response.repaint.begin(), response.repaint.end(), area) !=
           response.repaint.end();
}

TEST_F(CaptureEditorWindows, HoverOutlinesTheWindowAndRepaintsOnlyWhenItChanges)
{
    EXPECT_FALSE(editor->windowOutline()) << "the pointer has not been seen yet";

    EditorResponse response = editor->hover(pointer(100, 100));
    EXPECT_EQ(editor->windowOutline(), upperWindow);
    EXPECT_TRUE(repaints(response, upperWindow));

    response = editor->hover(pointer(120, 110));
    EXPECT_FALSE(repaints(response, upperWindow)) << "same window";

    response = editor->hover(pointer(300, 200));
    EXPECT_EQ(editor->windowOutline(), lowerWindow);
    EXPECT_TRUE(repaints(response, upperWindow));
    EXPECT_TRUE(repaints(response, lowerWindow));

    response = editor->leave();
    EXPECT_FALSE(editor->windowOutline());
    EXPECT_TRUE(repaints(response, lowerWindow));
    EXPECT_FALSE(repaints(response, upperWindow));
}

TEST_F(CaptureEditorWindows, ClickSelectsTheWindowUnderIt)
{
    editor->hover(pointer(100, 100));

    const EditorResponse response = click(pointer(100, 100));

    EXPECT_EQ(editor->selection(), upperWindow);
    EXPECT_TRUE(response.selectionBegun);
    EXPECT_FALSE(editor->windowOutline()) << "a selection hides the outline";
    EXPECT_TRUE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorWindows, ATrembleOfAPointIsStillAClick)
{
    editor->pressLeft(pointer(300, 200));
    editor->dragTo(pointer(301, 199));
    EXPECT_EQ(editor->windowOutline(), lowerWindow) << "the window the release will select";
    EXPECT_TRUE(editor->selection().isEmpty());
    editor->releaseLeft();

    EXPECT_EQ(editor->selection(), lowerWindow);
}

TEST_F(CaptureEditorWindows, ADragFurtherSpansAFreshSelectionFromThePress)
{
    editor->pressLeft(pointer(100, 100));
    editor->dragTo(pointer(102, 100));
    EXPECT_FALSE(editor->windowOutline()) << "the drag has begun";

    editor->dragTo(pointer(100, 100)); // back where it started: still a drag, not a click
    editor->dragTo(pointer(160, 140));
    editor->releaseLeft();

    EXPECT_EQ(editor->selection(), CanvasRect::spanning(pointer(100, 100), pointer(160, 140)));
}

TEST_F(CaptureEditorWindows, TheSmallestSelectionIsStillDraggedOut)
{
    drag(pointer(100, 100), pointer(102, 102));

    EXPECT_EQ(editor->selection(), CanvasRect::spanning(pointer(100, 100), pointer(102, 102)));
}

TEST_F(CaptureEditorWindows, ADragBackToItsStartLeavesNothingSelected)
{
    editor->pressLeft(pointer(100, 100));
    editor->dragTo(pointer(140, 100));
    editor->dragTo(pointer(100, 100));
    editor->releaseLeft();

    EXPECT_TRUE(editor->selection().isEmpty());
    EXPECT_EQ(editor->windowOutline(), upperWindow) << "nothing selected: the outline is back";
}

TEST_F(CaptureEditorWindows, WithASelectionAClickOutsideOnlyClearsIt)
{
    select({300, 10, 380, 40});
    editor->hover(pointer(100, 100));
    EXPECT_FALSE(editor->windowOutline());

    click(pointer(100, 100));

    EXPECT_TRUE(editor->selection().isEmpty());
    EXPECT_EQ(editor->windowOutline(), upperWindow);
    click(pointer(100, 100));
    EXPECT_EQ(editor->selection(), upperWindow);
}

TEST_F(CaptureEditorWindows, ClickedWindowRendersItsPixelsExactly)
{
    QImage screen = flatScreen(viewSize.toSize(), Qt::black);
    screen.setPixelColor(upperFrame.topLeft(), Qt::red);
    screen.setPixelColor(upperFrame.bottomRight(), Qt::blue);
    open(screen);
    editor->setWindowFrames({upperFrame});

    click(pointer(60, 60));
    const QImage rendered = editor->render().pixels;

    ASSERT_EQ(rendered.size(), upperFrame.size());
    EXPECT_EQ(rendered.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(rendered.pixelColor(upperFrame.width() - 1, upperFrame.height() - 1),
              QColor(Qt::blue));
}

TEST_F(CaptureEditorWindows, WithoutAWindowListTheWholeScreenIsOutlinedAndTaken)
{
    editor->setWindowFrames({});
    editor->hover(pointer(100, 100));
    EXPECT_EQ(editor->windowOutline(), wholeScreen);

    click(pointer(100, 100));

    EXPECT_EQ(editor->selection(), wholeScreen);
}

TEST_F(CaptureEditorWindows, QuickCaptureOutlinesNothingAndAClickCompletesNothing)
{
    open(flatScreen(viewSize.toSize()), viewSize, true);
    editor->setWindowFrames({upperFrame});
    editor->hover(pointer(100, 100));
    EXPECT_FALSE(editor->windowOutline());

    EXPECT_FALSE(click(pointer(100, 100)).finish);
    EXPECT_TRUE(editor->selection().isEmpty());
}

} // namespace
} // namespace lumaquill::testing
