// The capture canvas's selection wiring: real mouse events, y downwards and past the widget's
// edges, reach the editor as canvas points; the toolbar, the text field, the owner's callbacks
// and the keyboard follow. The selection rules themselves are tested on CaptureEditor.

#include "capture_support.h"

#include <QFrame>
#include <QMouseEvent>

namespace lumaquill::testing {
namespace {

// Adds one thing to the shared canvas fixture: reaching the toolbar, which the canvas keeps as a
// child widget found by its object name.
class CaptureSelection : public CanvasFixture {
protected:
    QWidget* toolbar() const
    {
        // Returns null when no child has that name, so the tests that dereference it need the
        // canvas to have built its toolbar.
        return canvas->findChild<QWidget*>(QStringLiteral("capture-toolbar"));
    }
};

// One row of the parameterised cursor test: the tool chosen before hovering, the canvas point (y
// up) that is hovered over, and the pointer shape expected there.
struct CursorCase {
    const char* name;
    DrawTool tool;
    QPointF at;
    Qt::CursorShape shape;
};

// Lets GoogleTest print a failing case by its name, not its raw bytes.
void PrintTo(const CursorCase& entry, std::ostream* out)
{
    *out << entry.name;
}

// A pointer moving over the canvas without a button held.
void hover(QWidget* canvas, QPoint position)
{
    // A move with no button held. sendEvent delivers it synchronously, so the canvas has updated
    // its cursor before the check that follows.
    QMouseEvent move(QEvent::MouseMove, position, canvas->mapToGlobal(position), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
}

// Each instance gets a fresh canvas from the fixture, with one CursorCase as its parameter.
class CaptureCursor : public CanvasFixture, public ::testing::WithParamInterface<CursorCase> {};

// Selection from (100, 100) to (300, 200): handles at x 100, 200, 300 and y 100, 150, 200.
TEST_P(CaptureCursor, ThePointerSaysWhatAPressWouldDo)
{
    select({100, 100, 200, 100});
    // Move is the tool a fresh selection has (the drag test checks this), so only the other tools
    // are chosen.
    if (GetParam().tool != DrawTool::move)
        canvas->choose(GetParam().tool);

    hover(canvas.get(), at(GetParam().at));

    // A drawing tool's own cursor wins over the handles: RectangleOnAHandle at (300, 150) lies on
    // the right handle yet expects a cross.
    EXPECT_EQ(canvas->cursor().shape(), GetParam().shape);
}

// Because y runs up, BottomLeft at (100, 100) gets the BDiag cursor. RightSide at x 301 lies one
// point past the edge and still resizes. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Places, CaptureCursor,
    ::testing::Values(
        CursorCase{"InsideMoves", DrawTool::move, {200, 130}, Qt::SizeAllCursor},
        CursorCase{"OutsideSelects", DrawTool::move, {50, 50}, Qt::CrossCursor},
        CursorCase{"RightSide", DrawTool::move, {301, 150}, Qt::SizeHorCursor},
        CursorCase{"TopSide", DrawTool::move, {200, 199}, Qt::SizeVerCursor},
        CursorCase{"BottomLeft", DrawTool::move, {100, 100}, Qt::SizeBDiagCursor},
        CursorCase{"TopRight", DrawTool::move, {300, 200}, Qt::SizeBDiagCursor},
        CursorCase{"BottomRight", DrawTool::move, {300, 100}, Qt::SizeFDiagCursor},
        CursorCase{"TopLeft", DrawTool::move, {100, 200}, Qt::SizeFDiagCursor},
        CursorCase{"RectangleDraws", DrawTool::rectangle, {200, 130}, Qt::CrossCursor},
        CursorCase{"RectangleOnAHandle", DrawTool::rectangle, {300, 150}, Qt::CrossCursor},
        CursorCase{"TextTypes", DrawTool::text, {200, 130}, Qt::IBeamCursor},
        CursorCase{"TextOutsideSelects", DrawTool::text, {50, 50}, Qt::CrossCursor}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureSelection, MovingCursorStaysWhileTheSelectionIsDragged)
{
    select({100, 100, 200, 100});
    pressAt({200, 130});
    moveTo({20, 20}); // the selection follows; the pointer is still carrying it
    // The pointer now lies outside the selection, where hovering would show a cross, but while it
    // carries the selection it keeps the move cursor.
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
    releaseAt({20, 20});
}

TEST_F(CaptureSelection, HandlesLoseTheirCursorOnceAMarkExists)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::rectangle);
    dragFromTo({150, 120}, {200, 180});
    // The second choose ends the drawing. The hovers below run with whatever tool that leaves, and
    // under it the inside still shows the move cursor.
    canvas->choose(DrawTool::rectangle);

    hover(canvas.get(), at({299, 150}));
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor) << "inside still moves";
    // x 301 is where RightSide got a resize cursor before any mark existed; with a mark it is
    // plain outside.
    hover(canvas.get(), at({301, 150}));
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
}

// X11 keycodes of the arrow keys.
const Key rightKey{Qt::Key_Right, 114};
const Key shiftUpKey{Qt::Key_Up, 111, Qt::ShiftModifier};
const Key ctrlDownKey{Qt::Key_Down, 116, Qt::ControlModifier};
// The text is the control character that Ctrl+A types; the keycode comes from the support file's
// x11 table.
const Key ctrlAKey{Qt::Key_A, x11::a, Qt::ControlModifier, QStringLiteral("\x01")};

TEST_F(CaptureSelection, ArrowKeysMoveAndGrowTheSelectionAndTheToolbarFollows)
{
    // A view larger than the fixture's default leaves room around the selection for the toolbar to
    // follow it.
    open(flatScreen({1200, 800}, QColor(128, 128, 128)), {1200, 800});
    select({600, 300, 300, 100});
    QWidget* bar = toolbar();
    const QPoint before = bar->pos();

    press(canvas.get(), rightKey);
    press(canvas.get(), shiftUpKey);
    press(canvas.get(), ctrlDownKey);

    // Net effect of the three keys: x goes from 600 to 601, the bottom edge from 300 to 309, and
    // the top edge from 400 to 410.
    EXPECT_EQ(canvas->selection(), QRectF(601, 309, 300, 101));
    // Right-aligned with the selection and 10 below its bottom edge, which rose by 9.
    EXPECT_EQ(bar->pos(), before + QPoint(1, -9));
}

TEST_F(CaptureSelection, CtrlASelectsTheWholeScreen)
{
    select({100, 100, 200, 100});
    // Clears the count that select raised, so the check below sees only the start made by Ctrl+A.
    selectionsBegun = 0;
    press(canvas.get(), ctrlAKey);
    // The fixture's whole 400 by 300 view.
    EXPECT_EQ(canvas->selection(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(selectionsBegun, 1);
}

TEST_F(CaptureSelection, DraggingSpansSelectionFromPressToPointer)
{
    dragFromTo({250, 200}, {50, 60});

    // A drag from (250, 200) to (50, 60) is normalised to the corner (50, 60) with size 200 by
    // 140, whichever way the drag went.
    EXPECT_EQ(canvas->selection(), QRectF(50, 60, 200, 140));
    EXPECT_EQ(selectionsBegun, 1);
    EXPECT_EQ(canvas->tool(), DrawTool::move);
}

TEST_F(CaptureSelection, DraggingPastTheViewIsClampedToItsEdges)
{
    pressAt({300, 200});
    QTest::mouseMove(canvas.get(), QPoint(520, -80));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, Qt::NoModifier, QPoint(520, -80));

    // The widget point (520, −80) lies past the right and top edges. Canvas y is 300 + 80 = 380,
    // clamped to 300, and x is clamped to 400, so the box is 100 by 100 from the press.
    EXPECT_EQ(canvas->selection(), QRectF(300, 200, 100, 100));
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
    // The selection restarts as an empty box at the clamped press: x 430 becomes 400, and widget y
    // 50 becomes canvas y 300 − 50 = 250.
    EXPECT_EQ(canvas->selection(), QRectF(400, 250, 0, 0));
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
    // With a text field open, the right click only commits "hi" as one mark and keeps the text
    // tool; nothing is cancelled.
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureSelection, QuickModeCompletesWithCopyWhenATwoByTwoSelectionIsReleased)
{
    open(flatScreen({400, 300}, Qt::gray), viewSize, true);

    dragFromTo({100, 100}, {102, 102});

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::copy);
    // The drag from (100, 100) to (102, 102) comes back as 2 by 2 pixels, because the 400 by 300
    // screen fills a 400 by 300 view.
    EXPECT_EQ(completions.front().image.pixels.size(), QSize(2, 2));
    EXPECT_FALSE(toolbar()->isVisible());
}

TEST_F(CaptureSelection, ClearSelectionDropsOpenTextWithoutCommittingIt)
{
    select({100, 100, 200, 100});
    canvas->choose(DrawTool::text);
    click({150, 120});
    QTest::keyClicks(textInput(), QStringLiteral("lost"));

    // Unlike the right click above, clearing drops the open text without making it a mark.
    canvas->clearSelection();

    EXPECT_EQ(textInput(), nullptr);
    EXPECT_TRUE(canvas->history().marks().empty());
    EXPECT_TRUE(canvas->selection().isEmpty());
    EXPECT_FALSE(toolbar()->isVisible());
}

TEST_F(CaptureSelection, PressOnAnotherDisplaysEditorGivesItTheKeys)
{
    // A second canvas with its own cancel counter, so the test can tell which canvas the Escape
    // reached.
    CaptureCanvas other(flatScreen({400, 300}, Qt::gray), viewSize,
                        Settings(QStringLiteral("/tmp/lumaquill-tests")), false);
    int otherCancels = 0;
    other.onCancel = [&] { ++otherCancels; };
    other.show();
    ASSERT_TRUE(canvas->isActiveWindow());

    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // Lets the activation that the click triggers reach both windows before the checks.
    QApplication::processEvents();

    EXPECT_TRUE(other.isActiveWindow());
    // Escape goes to whichever widget has focus now; only the other canvas may count it.
    press(QApplication::focusWidget(), escapeKey);
    EXPECT_EQ(otherCancels, 1);
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureSelection, AssignedSelectionIsKeptInsideTheView)
{
    // x from −50 to 150 is cut to 0..150, and y from 250 to 350 is cut to 250..300 of the 300-high
    // view.
    canvas->setSelection({-50, 250, 200, 100});
    canvas->updateToolbar();

    EXPECT_EQ(canvas->selection(), QRectF(0, 250, 150, 50));
    EXPECT_TRUE(toolbar()->isVisible());
}

} // namespace
} // namespace lumaquill::testing
