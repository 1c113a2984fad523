// Selecting on the capture canvas: spanning, moving, resizing by handles, right-click rules,
// quick mode and clearing, all driven by real mouse events.

#include "capture_support.h"

#include <QFrame>
#include <QMouseEvent>

namespace lumaquill::testing {
namespace {

class CaptureSelection : public CanvasFixture {
protected:
    QWidget* toolbar() const
    {
        return canvas->findChild<QWidget*>(QStringLiteral("capture-toolbar"));
    }
};

TEST_F(CaptureSelection, DraggingSpansSelectionFromPressToPointer)
{
    dragFromTo({250, 200}, {50, 60});

    EXPECT_EQ(canvas->selection(), QRectF(50, 60, 200, 140));
    EXPECT_EQ(selectionsBegun, 1);
    EXPECT_EQ(canvas->tool(), DrawTool::move);
}

TEST_F(CaptureSelection, DraggingPastTheViewIsClampedToItsEdges)
{
    pressAt({300, 200});
    QTest::mouseMove(canvas.get(), QPoint(520, -80));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, Qt::NoModifier, QPoint(520, -80));

    EXPECT_EQ(canvas->selection(), QRectF(300, 200, 100, 100));
}

TEST_F(CaptureSelection, ClickOutsideSelectionLeavesNothingSelectedNorUndoable)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::rectangle);
    dragFromTo({150, 120}, {200, 180});
    ASSERT_EQ(canvas->history().marks().size(), 1u);
    selectionsBegun = 0;

    click({20, 20});

    EXPECT_TRUE(canvas->selection().isEmpty());
    EXPECT_TRUE(canvas->history().marks().empty());
    EXPECT_FALSE(canvas->history().canUndo());
    EXPECT_EQ(selectionsBegun, 1);
    EXPECT_FALSE(toolbar()->isVisible());
}

struct HandleDrag {
    const char* name;
    QPointF press;
    QPointF release;
    QRectF expected;
};

class CaptureHandles : public CaptureSelection, public ::testing::WithParamInterface<HandleDrag> {};

// Selection (100, 100, 200, 100): handles at x 100, 200, 300 and y 100, 150, 200.
TEST_P(CaptureHandles, DraggingAHandleMovesOnlyItsEdges)
{
    select({100, 100, 200, 100});
    const HandleDrag& drag = GetParam();

    dragFromTo(drag.press, drag.release);

    EXPECT_EQ(canvas->selection(), drag.expected);
    EXPECT_EQ(selectionsBegun, 1) << "a handle drag must not start a new selection";
}

INSTANTIATE_TEST_SUITE_P(
    CaptureHandleDrags, CaptureHandles,
    ::testing::Values(
        // Past the opposite corner: the rectangle flips and its corner sits at the pointer.
        HandleDrag{"TopRightPastBottomLeft", {300, 200}, {50, 60}, {50, 60, 50, 40}},
        HandleDrag{"MiddleLeftChangesOnlyX", {100, 150}, {60, 230}, {60, 100, 240, 100}},
        HandleDrag{"BottomMiddleChangesOnlyY", {200, 100}, {10, 40}, {100, 40, 200, 160}},
        // Within 8 points of a handle counts, even from outside the selection.
        HandleDrag{"GrabbedFromJustOutside", {94, 96}, {80, 80}, {80, 80, 220, 120}},
        // Beyond the view the edge stops at the bounds.
        HandleDrag{"ClampedToTheView", {300, 150}, {420, 150}, {100, 100, 300, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureSelection, HandlesStopWorkingOnceAMarkExistsButMovingStillCarriesTheMark)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::line);
    dragFromTo({150, 120}, {250, 180});
    canvas->choose(DrawTool::line); // back to the move tool
    const std::vector<QPointF> points = canvas->history().marks().front().points;

    // On the bottom-left handle, which lies inside the selection: a move, not a resize.
    dragFromTo({100, 100}, {120, 130});

    EXPECT_EQ(canvas->selection(), QRectF(120, 130, 200, 100));
    ASSERT_EQ(canvas->history().marks().size(), 1u);
    EXPECT_EQ(canvas->history().marks().front().points, points);
}

TEST_F(CaptureSelection, MovingAgainstTheViewEdgeStopsThereWithItsSizeKept)
{
    select({100, 100, 200, 100});

    pressAt({200, 150});
    QTest::mouseMove(canvas.get(), QPoint(-100, -100));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, Qt::NoModifier, QPoint(-100, -100));

    EXPECT_EQ(canvas->selection(), QRectF(0, 200, 200, 100));
}

TEST_F(CaptureSelection, ToolbarHidesWhileMovingAndReturnsOnRelease)
{
    select({100, 100, 200, 100});
    ASSERT_TRUE(toolbar()->isVisible());

    pressAt({200, 150});
    moveTo({210, 160});
    EXPECT_FALSE(toolbar()->isVisible());
    releaseAt({210, 160});

    EXPECT_TRUE(toolbar()->isVisible());
}

TEST_F(CaptureSelection, OnePointWideSelectionMovesInsteadOfResizing)
{
    select({100, 100, 1, 100});
    ASSERT_EQ(canvas->selection().width(), 1);

    dragFromTo({100, 150}, {150, 160});

    EXPECT_EQ(canvas->selection(), QRectF(150, 110, 1, 100));
}

TEST_F(CaptureSelection, PressOnTheTopEdgeLiesOutsideAndStartsOver)
{
    select({100, 100, 300, 200}); // reaches the view's right and top edges
    canvas->choose(DrawTool::rectangle);
    dragFromTo({150, 150}, {200, 200});
    selectionsBegun = 0;

    pressAt({200, 300});

    EXPECT_EQ(selectionsBegun, 1);
    EXPECT_TRUE(canvas->history().marks().empty());
}

TEST_F(CaptureSelection, PressOnTheRightEdgeLiesOutsideAndStartsOver)
{
    select({100, 100, 300, 200});
    selectionsBegun = 0;

    // Only a grabbed pointer reports a position on the far edge; it arrives clamped to x 400,
    // 50 points from the nearest handle.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(430, 50), QPointF(430, 50), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas.get(), &press);

    EXPECT_EQ(selectionsBegun, 1);
    EXPECT_EQ(canvas->selection(), QRectF(400, 250, 0, 0));
}

TEST_F(CaptureSelection, RightClickPutsADrawingToolAway)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::rectangle);

    click({200, 150}, Qt::RightButton);

    EXPECT_EQ(canvas->tool(), DrawTool::move);
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureSelection, RightClickWithTheMoveToolCancels)
{
    select({100, 100, 200, 100});

    click({200, 150}, Qt::RightButton);

    EXPECT_EQ(cancels, 1);
}

TEST_F(CaptureSelection, RightClickWithTextOpenOnlyCommitsIt)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::text);
    click({150, 120});
    ASSERT_NE(textInput(), nullptr);
    QTest::keyClicks(textInput(), QStringLiteral("hi"));

    click({200, 150}, Qt::RightButton);

    EXPECT_EQ(textInput(), nullptr);
    ASSERT_EQ(canvas->history().marks().size(), 1u);
    EXPECT_EQ(canvas->history().marks().front().text, QStringLiteral("hi"));
    EXPECT_EQ(canvas->tool(), DrawTool::text);
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureSelection, QuickModeCompletesWithCopyWhenATwoByTwoSelectionIsReleased)
{
    open(flatScreen({400, 300}, Qt::gray), viewSize, true);

    dragFromTo({100, 100}, {102, 102});

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::copy);
    EXPECT_EQ(completions.front().image.pixels.size(), QSize(2, 2));
    EXPECT_FALSE(toolbar()->isVisible());
}

TEST_F(CaptureSelection, QuickModeClickCompletesNothing)
{
    open(flatScreen({400, 300}, Qt::gray), viewSize, true);

    click({100, 100});
    dragFromTo({100, 100}, {101, 180}); // one point wide

    EXPECT_TRUE(completions.empty());
}

TEST_F(CaptureSelection, ClearSelectionDropsOpenTextWithoutCommittingIt)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::text);
    click({150, 120});
    QTest::keyClicks(textInput(), QStringLiteral("lost"));

    canvas->clearSelection();

    EXPECT_EQ(textInput(), nullptr);
    EXPECT_TRUE(canvas->history().marks().empty());
    EXPECT_TRUE(canvas->selection().isEmpty());
    EXPECT_FALSE(toolbar()->isVisible());
}

TEST_F(CaptureSelection, PressOnAnotherDisplaysEditorGivesItTheKeys)
{
    CaptureCanvas other(flatScreen({400, 300}, Qt::gray), viewSize,
                        Settings(QStringLiteral("/tmp/lumaquill-tests")), false);
    int otherCancels = 0;
    other.onCancel = [&] { ++otherCancels; };
    other.show();
    ASSERT_TRUE(canvas->isActiveWindow());

    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QApplication::processEvents();

    EXPECT_TRUE(other.isActiveWindow());
    press(QApplication::focusWidget(), escapeKey);
    EXPECT_EQ(otherCancels, 1);
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureSelection, AssignedSelectionIsKeptInsideTheView)
{
    canvas->setSelection({-50, 250, 200, 100});
    canvas->updateToolbar();

    EXPECT_EQ(canvas->selection(), QRectF(0, 250, 150, 50));
    EXPECT_TRUE(toolbar()->isVisible());
}

TEST_F(CaptureSelection, HandlesAreNumberedByRowAndColumnFromTheBottomLeft)
{
    canvas->setSelection({100, 100, 200, 100});

    std::map<int, QPointF> handles = canvas->editor().handles();

    EXPECT_EQ(handles.size(), 8u);
    EXPECT_EQ(handles[0], QPointF(100, 100));
    EXPECT_EQ(handles[1], QPointF(200, 100));
    EXPECT_EQ(handles[5], QPointF(300, 150));
    EXPECT_EQ(handles[8], QPointF(300, 200));
}

} // namespace
} // namespace lumaquill::testing
