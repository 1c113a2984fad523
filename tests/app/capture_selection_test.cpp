// The capture canvas's selection wiring: real mouse events, y downwards and past the widget's
// edges, reach the editor as canvas points; the toolbar, the text field, the owner's callbacks
// and the keyboard follow. The selection rules themselves are tested on CaptureEditor.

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

} // namespace
} // namespace lumaquill::testing
