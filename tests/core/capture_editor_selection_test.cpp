// Selecting in the capture editor: spanning, moving, resizing by handles, the gesture each
// press starts, right-click rules, quick mode, clearing and the mosaic picture that every
// selection change drops.

#include "capture_editor_support.h"

namespace lumaquill::testing {
namespace {

using Editor = CaptureEditor;

// Adds nothing to EditorFixture: each test starts from a fresh editor of a 400 × 300 point view
// over a flat grey screen, with nothing selected.
class CaptureEditorSelection : public EditorFixture {};

TEST_F(CaptureEditorSelection, DraggingSpansSelectionFromPressToPointer)
{
    // Pressed at the upper right and released at the lower left, the span still comes out ordered;
    // CanvasRect lists left, bottom, right, top, so the result is left 50, bottom 60, right 250,
    // top 200.
    const EditorResponse response = drag({250, 200}, {50, 60});

    EXPECT_EQ(editor->selection(), (CanvasRect{50, 60, 250, 200}));
    EXPECT_TRUE(response.selectionBegun);
    // Finishing a selection leaves the move tool chosen, so a later press inside the selection
    // moves it rather than draws.
    EXPECT_EQ(editor->tool(), DrawTool::move);
}

TEST_F(CaptureEditorSelection, PointsPastTheViewAreClampedToItsEdges)
{
    // The release point (520, 380) lies past both the right and the top edge of the 400 × 300
    // view, so right stops at 400 and top at 300, while the press corner (300, 200) is kept.
    editor->pressLeft({300, 200});
    editor->dragTo({520, 380});
    editor->releaseLeft();

    EXPECT_EQ(editor->selection(), (CanvasRect{300, 200, 400, 300}));
}

// The view hands in each pixel by its top-left corner: on the last column x is width − 1 pixel,
// on the last row y is one pixel above the bottom.
struct FarEdgeDrag {
    const char* name;
    // Pixel size of the screen image: 400 × 300 gives one pixel per point, 800 × 600 gives
    // half-point pixels.
    QSize pixels; // of a 400 × 300 point display
    QPointF press;
    QPointF release;
    // Expected selection in canvas points, listed left, bottom, right, top.
    CanvasRect expected;
};

// Lets gtest name a failing entry by its name field.
void PrintTo(const FarEdgeDrag& entry, std::ostream* out)
{
    *out << entry.name;
}

class CaptureEditorFarEdges : public EditorFixture,
                              public ::testing::WithParamInterface<FarEdgeDrag> {};

TEST_P(CaptureEditorFarEdges, DragOntoTheLastPixelsTakesThemIn)
{
    // Reopens the editor over a screen of the entry's pixel size while the view stays 400 × 300
    // points, so only the pixel density changes.
    open(flatScreen(GetParam().pixels));
    drag(GetParam().press, GetParam().release);
    EXPECT_EQ(editor->selection(), GetParam().expected);
}

// With one pixel per point, x 399 is the last column and y 1 the last row, so reaching either
// takes the selection out to 400 or down to 0, while 398 and 2 are one pixel short and stay as
// given. With half-point pixels the last column and row sit at 399.5 and 0.5, so 399 and 1 are no
// longer last and stay unchanged.
INSTANTIATE_TEST_SUITE_P(
    Drags, CaptureEditorFarEdges,
    ::testing::Values(
        FarEdgeDrag{"CornerToCorner", {400, 300}, {0, 300}, {399, 1}, {0, 0, 400, 300}},
        FarEdgeDrag{"BackFromTheLastPixel", {400, 300}, {399, 1}, {0, 300}, {0, 0, 400, 300}},
        FarEdgeDrag{"LastColumn", {400, 300}, {100, 200}, {399, 100}, {100, 100, 400, 200}},
        FarEdgeDrag{"LastRow", {400, 300}, {100, 200}, {200, 1}, {100, 0, 200, 200}},
        FarEdgeDrag{
            "OneShortOfTheEdgesIsUnchanged", {400, 300}, {100, 200}, {398, 2}, {100, 2, 398, 200}},
        FarEdgeDrag{"HalfPointPixels", {800, 600}, {0, 300}, {399.5, 0.5}, {0, 0, 400, 300}},
        FarEdgeDrag{"HalfPointPixelsOneShort", {800, 600}, {0, 300}, {399, 1}, {0, 1, 399, 300}}),
    [](const auto& info) { return info.param.name; });

TEST_F(CaptureEditorSelection, HandleDraggedOntoTheLastPixelsReachesTheFarEdges)
{
    // The handles of this selection sit at x 100, 200, 300 and y 100, 150, 200.
    select({100, 100, 300, 200});
    // The middle-right handle at (300, 150), released on the last column, pushes right to 400,
    // which moves the bottom-middle handle to x (100 + 400) / 2 = 250.
    drag({300, 150}, {399, 150}); // middle-right
    drag({250, 100}, {250, 1});   // bottom-middle, now at x 250
    // Right is 400 from the first drag; bottom is 0 from the second, whose release at y 1 lies on
    // the last row.
    EXPECT_EQ(editor->selection(), (CanvasRect{100, 0, 400, 200}));
}

TEST_F(CaptureEditorSelection, PressOnTheLastColumnInsideAFullSelectionStillMovesIt)
{
    select({0, 0, 400, 300});
    // On the last column the point still lies inside a selection whose right is 400; the nearest
    // handles, at (400, 0) and (400, 150), are 40 and 110 points away, beyond the 8-point grab
    // distance.
    editor->pressLeft({399, 40}); // far from every handle
    EXPECT_TRUE(std::holds_alternative<Editor::DragMove>(editor->drag()));
}

struct SelectionKeyCase {
    const char* name;
    CanvasRect start;
    // An action plus a step in pixels: a nudge moves the whole selection by it with y upwards,
    // while a resize moves the right edge by x and lowers the bottom edge by y, so a positive y
    // grows the selection downwards.
    EditorCommand command;
    CanvasRect expected;
};

void PrintTo(const SelectionKeyCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CaptureEditorSelectionKeys : public EditorFixture,
                                   public ::testing::WithParamInterface<SelectionKeyCase> {};

TEST_P(CaptureEditorSelectionKeys, KeysMoveAndResizeTheSelectionWithinTheView)
{
    // Assigned directly rather than dragged, so no handle or gesture is involved.
    editor->setSelection(GetParam().start);
    const std::optional<EditorResponse> response = editor->perform(GetParam().command);
    // A value means the editor took the key; it gives none while a text field is open.
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(editor->selection(), GetParam().expected);
}

using A = EditorAction;
// Every result stays inside the 400 × 300 view. A nudge that would cross an edge stops there with
// its size kept: left 5 − 10 stops at 0 and right follows to 100. A grow stops at the edge, and a
// shrink of 10 on a 5-point side leaves one pixel, so ShrinkUpKeepsOnePixel raises bottom from 100
// to 104 under top 105.
INSTANTIATE_TEST_SUITE_P(
    Keys, CaptureEditorSelectionKeys,
    ::testing::Values(
        SelectionKeyCase{
            "NudgeRight", {100, 100, 200, 200}, {A::nudge, {1, 0}}, {101, 100, 201, 200}},
        SelectionKeyCase{
            "NudgeUpTen", {100, 100, 200, 200}, {A::nudge, {0, 10}}, {100, 110, 200, 210}},
        SelectionKeyCase{"NudgeStopsAtTheLeftEdge",
                         {5, 100, 105, 200},
                         {A::nudge, {-10, 0}},
                         {0, 100, 100, 200}},
        SelectionKeyCase{"NudgeStopsAtTheTopEdge",
                         {100, 195, 200, 295},
                         {A::nudge, {0, 10}},
                         {100, 200, 200, 300}},
        SelectionKeyCase{
            "GrowRight", {100, 100, 200, 200}, {A::resize, {1, 0}}, {100, 100, 201, 200}},
        SelectionKeyCase{
            "GrowDownTen", {100, 100, 200, 200}, {A::resize, {0, 10}}, {100, 90, 200, 200}},
        SelectionKeyCase{"GrowStopsAtTheRightEdge",
                         {100, 100, 395, 200},
                         {A::resize, {10, 0}},
                         {100, 100, 400, 200}},
        SelectionKeyCase{"GrowStopsAtTheBottomEdge",
                         {100, 4, 200, 200},
                         {A::resize, {0, 10}},
                         {100, 0, 200, 200}},
        SelectionKeyCase{
            "ShrinkLeft", {100, 100, 200, 200}, {A::resize, {-1, 0}}, {100, 100, 199, 200}},
        SelectionKeyCase{"ShrinkKeepsOnePixel",
                         {100, 100, 105, 200},
                         {A::resize, {-10, 0}},
                         {100, 100, 101, 200}},
        SelectionKeyCase{"ShrinkUpKeepsOnePixel",
                         {100, 100, 200, 105},
                         {A::resize, {0, -10}},
                         {100, 104, 200, 105}},
        SelectionKeyCase{"SelectAll", {100, 100, 200, 200}, {A::selectAll}, {0, 0, 400, 300}}),
    [](const auto& info) { return info.param.name; });

TEST_F(CaptureEditorSelection, SelectionKeysStepInPixelsOnADenseDisplay)
{
    // 800 × 600 pixels under the 400 × 300 point view make each pixel half a point.
    open(flatScreen({800, 600}));
    editor->setSelection({100, 100, 200, 200});
    editor->perform({EditorAction::nudge, {1, 0}});
    editor->perform({EditorAction::resize, {0, 1}});
    // The nudge moved both sides right by 0.5 and the resize lowered the bottom from 100 to 99.5,
    // one pixel each.
    EXPECT_EQ(editor->selection(), (CanvasRect{100.5, 99.5, 200.5, 200}));
}

TEST_F(CaptureEditorSelection, SelectionKeysWithoutASelectionChangeNothing)
{
    for (const EditorCommand& command : {EditorCommand(EditorAction::nudge, {1, 0}),
                                         EditorCommand(EditorAction::resize, {1, 0})}) {
        // With nothing selected the keys are still taken, so the result has a value, but nothing
        // is repainted.
        const std::optional<EditorResponse> response = editor->perform(command);
        ASSERT_TRUE(response.has_value());
        EXPECT_TRUE(response->repaint.empty());
        EXPECT_TRUE(editor->selection().isEmpty());
    }
}

TEST_F(CaptureEditorSelection, NudgeCarriesMarksButResizeWaitsForNoMarks)
{
    select({100, 100, 300, 200});
    // drawWith ends back on the move tool, so the keys below act on the selection.
    drawWith(DrawTool::rectangle, {150, 120}, {200, 180});

    // With a mark in place a resize is refused and the selection keeps its size, just as the
    // handles stop working.
    editor->perform({EditorAction::resize, {10, 0}});
    EXPECT_EQ(editor->selection(), (CanvasRect{100, 100, 300, 200}));
    editor->perform({EditorAction::nudge, {10, 0}});
    EXPECT_EQ(editor->selection(), (CanvasRect{110, 100, 310, 200}));
    // The rectangle began at (150, 120), which is (50, 20) from the bottom-left corner (100, 100);
    // after the nudge it is still (50, 20), because the mark travelled with the selection.
    EXPECT_EQ(marks().front().points.front(), QPointF(50, 20)) << "selection-local, so it moved";
}

TEST_F(CaptureEditorSelection, SelectAllStartsOverUnlessEverythingIsSelected)
{
    select({100, 100, 300, 200});
    drawWith(DrawTool::rectangle, {150, 120}, {200, 180});

    // The selection does not yet cover the view, so select-all starts a new selection over
    // everything, dropping the mark and showing the toolbar.
    const EditorResponse response = *editor->perform(EditorAction::selectAll);
    EXPECT_TRUE(response.selectionBegun);
    EXPECT_TRUE(marks().empty());
    EXPECT_TRUE(editor->toolbarState().visible);

    // Now the selection already covers the whole view, so a second select-all starts nothing and
    // the new mark survives.
    drawWith(DrawTool::rectangle, {150, 120}, {200, 180});
    EXPECT_FALSE(editor->perform(EditorAction::selectAll)->selectionBegun);
    EXPECT_EQ(marks().size(), 1u);
}

TEST_F(CaptureEditorSelection, SelectionKeysBelongToAnOpenText)
{
    select({100, 100, 300, 200});
    editor->choose(DrawTool::text);
    // With the text tool, a click inside the selection opens a text field instead of starting a
    // gesture.
    click({150, 150});
    ASSERT_TRUE(editor->isTextOpen());
    // While the field is open, nudge and select-all come back empty, so the keys stay with the
    // text.
    EXPECT_FALSE(editor->perform({EditorAction::nudge, {1, 0}}).has_value());
    EXPECT_FALSE(editor->perform(EditorAction::selectAll).has_value());
}

TEST_F(CaptureEditorSelection, ClickOutsideSelectionLeavesNothingSelectedNorUndoable)
{
    select({100, 100, 300, 200});
    drawWith(DrawTool::rectangle, {150, 120}, {200, 180});
    ASSERT_EQ(marks().size(), 1u);

    // (20, 20) lies outside the selection; with a selection present the click only clears it, and
    // the mark goes with it.
    const EditorResponse response = click({20, 20});

    EXPECT_TRUE(editor->selection().isEmpty());
    EXPECT_TRUE(marks().empty());
    // The clearing leaves nothing to undo, so the dropped mark cannot be brought back.
    EXPECT_FALSE(editor->history().canUndo());
    EXPECT_TRUE(response.selectionBegun);
    EXPECT_FALSE(editor->toolbarState().visible);
}

struct HandleDrag {
    const char* name;
    QPointF press;
    QPointF release;
    // Expected selection, listed left, bottom, right, top.
    CanvasRect expected;
};

void PrintTo(const HandleDrag& entry, std::ostream* out)
{
    *out << entry.name;
}

class CaptureEditorHandles : public EditorFixture,
                             public ::testing::WithParamInterface<HandleDrag> {};

// Selection from (100, 100) to (300, 200): handles at x 100, 200, 300 and y 100, 150, 200.
TEST_P(CaptureEditorHandles, DraggingAHandleMovesOnlyItsEdges)
{
    select({100, 100, 300, 200});
    const HandleDrag& handleDrag = GetParam();

    // drag presses on the handle, moves in four steps and releases, merging every response into
    // one.
    const EditorResponse response = drag(handleDrag.press, handleDrag.release);

    EXPECT_EQ(editor->selection(), handleDrag.expected);
    EXPECT_FALSE(response.selectionBegun) << "a handle drag must not start a new selection";
}

// TopRightPastBottomLeft keeps the far corner (100, 100) fixed, and that corner becomes the new
// top-right. The middle handles change one coordinate and ignore the other, so (60, 230) only sets
// left to 60 and (10, 40) only sets bottom to 40. (94, 96) is 6 and 4 points from the bottom-left
// handle, and a release at 420 stops at the right bound of 400.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorHandleDrags, CaptureEditorHandles,
    ::testing::Values(
        // Past the opposite corner: the rectangle flips and its corner sits at the pointer.
        HandleDrag{"TopRightPastBottomLeft", {300, 200}, {50, 60}, {50, 60, 100, 100}},
        HandleDrag{"MiddleLeftChangesOnlyX", {100, 150}, {60, 230}, {60, 100, 300, 200}},
        HandleDrag{"BottomMiddleChangesOnlyY", {200, 100}, {10, 40}, {100, 40, 300, 200}},
        // Within 8 points of a handle counts, even from outside the selection.
        HandleDrag{"GrabbedFromJustOutside", {94, 96}, {80, 80}, {80, 80, 300, 200}},
        // Beyond the view the edge stops at the bounds.
        HandleDrag{"ClampedToTheView", {300, 150}, {420, 150}, {100, 100, 400, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureEditorSelection, HandlesStopWorkingOnceAMarkExistsButMovingStillCarriesTheMark)
{
    select({100, 100, 300, 200});
    drawWith(DrawTool::line, {150, 120}, {250, 180});
    // Kept for comparison after the move: the points are selection-local, so moving must leave
    // them as they are.
    const std::vector<QPointF> points = marks().front().points;
    EXPECT_FALSE(editor->handlesShown());

    // On the bottom-left handle, which lies inside the selection: a move, not a resize.
    editor->pressLeft({100, 100});
    // The bottom-left corner (100, 100) counts as inside the selection, so with the handles off
    // the press becomes a move.
    EXPECT_TRUE(std::holds_alternative<Editor::DragMove>(editor->drag()));
    editor->dragTo({120, 130});
    editor->releaseLeft();

    // Moved by the drag's (20, 30): the corners go from (100, 100) and (300, 200) to (120, 130)
    // and (320, 230).
    EXPECT_EQ(editor->selection(), (CanvasRect{120, 130, 320, 230}));
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().points, points);
}

TEST_F(CaptureEditorSelection, HandlesShowOnlyWithTheMoveToolAndNoMarks)
{
    select({100, 100, 300, 200});
    EXPECT_TRUE(editor->handlesShown());

    // Choosing a drawing tool hides the handles even when there are no marks.
    editor->choose(DrawTool::pen);
    EXPECT_FALSE(editor->handlesShown());

    // Choosing the tool that is already chosen puts it away and returns to the move tool; drawWith
    // relies on this.
    editor->choose(DrawTool::pen);
    EXPECT_TRUE(editor->handlesShown());
}

TEST_F(CaptureEditorSelection, MovingAgainstTheViewEdgeStopsThereWithItsSizeKept)
{
    select({100, 100, 300, 200});

    editor->pressLeft({200, 150});
    // The pointer moves by (−300, 250), but the selection only moves until left reaches 0 and top
    // reaches 300. That is a shift of (−100, 100), and it keeps the selection 200 × 100.
    editor->dragTo({-100, 400});
    editor->releaseLeft();

    EXPECT_EQ(editor->selection(), (CanvasRect{0, 200, 200, 300}));
}

TEST_F(CaptureEditorSelection, OnePointWideSelectionMovesInsteadOfResizing)
{
    // Spanned from (100, 100) to (101, 200), the selection is one point wide, so both middle
    // handles, at x 100 and x 101, lie within grab distance of the press below.
    select({100, 100, 101, 200});
    ASSERT_EQ(editor->selection().width(), 1);

    drag({100, 150}, {150, 160});

    // Shifted by the drag's (50, 10), with the width of 1 kept.
    EXPECT_EQ(editor->selection(), (CanvasRect{150, 110, 151, 210}));
}

TEST_F(CaptureEditorSelection, PressOnTheTopOrRightEdgeLiesOutsideAndStartsOver)
{
    // One point on the top edge, y 300, and one on the right edge, x 400, both still within the
    // view.
    for (QPointF edge : {QPointF(200, 300), QPointF(400, 50)}) {
        // Reselected in each round, since the press below drops the previous selection and its
        // mark.
        select({100, 100, 400, 300}); // reaches the view's right and top edges
        drawWith(DrawTool::rectangle, {150, 150}, {200, 200});

        // The left and bottom sides count as inside but the right and top do not, so these presses
        // fall outside and begin a new selection.
        const EditorResponse response = editor->pressLeft(edge);

        EXPECT_TRUE(response.selectionBegun);
        EXPECT_TRUE(marks().empty());
        // At the moment of the press, the new selection has zero size at the pressed point.
        EXPECT_EQ(editor->selection(), CanvasRect::atSize(edge, {0, 0}));
        // Releasing ends the gesture before the next round selects again.
        editor->releaseLeft();
    }
}

struct PressCase {
    const char* name;
    DrawTool tool;
    bool inside;
    // Compared with the index() of CaptureEditor::Drag, so it follows the order of that variant's
    // alternatives.
    std::size_t gesture; // index into CaptureEditor::Drag
};

void PrintTo(const PressCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CaptureEditorPresses : public EditorFixture,
                             public ::testing::WithParamInterface<PressCase> {};

TEST_P(CaptureEditorPresses, TheToolAndThePlaceDecideTheGesture)
{
    select({100, 100, 300, 200});
    // Chosen after selecting, because finishing a selection switches to the move tool.
    editor->choose(GetParam().tool);

    // (150, 150) lies inside the selection and (20, 20) outside it.
    editor->pressLeft(GetParam().inside ? QPointF(150, 150) : QPointF(20, 20));

    EXPECT_EQ(editor->drag().index(), GetParam().gesture);
    editor->releaseLeft();
    // After every release the gesture is back to none, whatever the press started.
    EXPECT_TRUE(std::holds_alternative<Editor::DragNone>(editor->drag()));
}

// Drag alternatives: 0 none, 1 select, 2 move, 3 resize, 4 draw, 5 erase.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorGestures, CaptureEditorPresses,
    ::testing::Values(PressCase{"RectangleInsideDraws", DrawTool::rectangle, true, 4},
                      PressCase{"PenInsideDraws", DrawTool::pen, true, 4},
                      PressCase{"MosaicInsideDraws", DrawTool::mosaic, true, 4},
                      PressCase{"EraserInsideErases", DrawTool::eraser, true, 5},
                      PressCase{"TextInsideOpensAFieldWithoutGesture", DrawTool::text, true, 0},
                      PressCase{"RectangleOutsideSelects", DrawTool::rectangle, false, 1},
                      PressCase{"EraserOutsideSelects", DrawTool::eraser, false, 1},
                      PressCase{"TextOutsideSelects", DrawTool::text, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureEditorSelection, RightClickPutsADrawingToolAway)
{
    select({100, 100, 300, 200});
    editor->choose(DrawTool::rectangle);

    const EditorResponse response = editor->pressRight();

    EXPECT_EQ(editor->tool(), DrawTool::move);
    EXPECT_FALSE(response.cancel);
}

TEST_F(CaptureEditorSelection, RightClickWithTheMoveToolCancels)
{
    select({100, 100, 300, 200});

    // With the move tool already chosen there is no drawing tool to put away, so the right press
    // asks to cancel.
    EXPECT_TRUE(editor->pressRight().cancel);
}

TEST_F(CaptureEditorSelection, RightClickWithTextOpenOnlyCommitsIt)
{
    select({100, 100, 300, 200});
    // openText stores the text as typedText, and confirmTypedText hands it back when the field is
    // committed.
    openText({150, 120}, QStringLiteral("hi"));
    ASSERT_TRUE(editor->isTextOpen());

    // The right press commits the field through confirmTypedText into one mark and closes it,
    // keeping the text tool and not cancelling.
    const EditorResponse response = editor->pressRight();

    EXPECT_TRUE(response.closeTextField);
    EXPECT_FALSE(editor->isTextOpen());
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("hi"));
    EXPECT_EQ(editor->tool(), DrawTool::text);
    EXPECT_FALSE(response.cancel);
}

TEST_F(CaptureEditorSelection, QuickModeFinishesWithCopyWhenATwoByTwoSelectionIsReleased)
{
    // The third argument true opens the editor in quick mode.
    open(flatScreen(viewSize.toSize()), viewSize, true);

    // Dragging from (100, 100) to (102, 102) spans 2 × 2 points; its release finishes with copy,
    // and the toolbar never shows.
    const EditorResponse response = drag({100, 100}, {102, 102});

    EXPECT_EQ(response.finish, CaptureAction::copy);
    EXPECT_FALSE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorSelection, QuickModeClickOrOnePointWideDragFinishesNothing)
{
    open(flatScreen(viewSize.toSize()), viewSize, true);

    // A click spans nothing, and the drag from (100, 100) to (101, 180) is only 1 point wide, so
    // neither release finishes.
    EXPECT_FALSE(click({100, 100}).finish);
    EXPECT_FALSE(drag({100, 100}, {101, 180}).finish);
}

TEST_F(CaptureEditorSelection, ClearSelectionDropsOpenTextWithoutCommittingIt)
{
    select({100, 100, 300, 200});
    openText({150, 120}, QStringLiteral("lost"));

    // Unlike a right press, clearing closes the field without asking confirmTypedText, so its text
    // never becomes a mark.
    const EditorResponse response = editor->clearSelection();

    EXPECT_TRUE(response.closeTextField);
    EXPECT_FALSE(editor->isTextOpen());
    EXPECT_EQ(textsConfirmed, 0);
    EXPECT_TRUE(marks().empty());
    EXPECT_TRUE(editor->selection().isEmpty());
    EXPECT_FALSE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorSelection, AssignedSelectionIsKeptInsideTheView)
{
    // The rectangle reaches past the left and top edges; it is cut at 0 and 300, not moved, so 200
    // × 100 becomes 150 × 50.
    editor->setSelection({-50, 250, 150, 350});

    EXPECT_EQ(editor->selection(), (CanvasRect{0, 250, 150, 300}));
    // An assigned selection shows the toolbar just as a dragged one does.
    EXPECT_TRUE(editor->toolbarState().visible);
}

// The mosaic picture shows the pixels under the selection, so every change of the selection
// drops it.
TEST_F(CaptureEditorSelection, EverySelectionChangeDropsTheMosaicPicture)
{
    // Each change runs against a fresh selection from (100, 100) to (300, 200) that already has a
    // mosaic picture.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"move",
         [&] {
             // A press at (150, 150) is inside the selection, so this is a move by (10, 20).
             drag({150, 150}, {160, 170});
         }},
        {"resize",
         [&] {
             // A press on the top-right handle, so this is a resize.
             drag({300, 200}, {320, 220});
         }},
        {"assign",
         [&] {
             editor->setSelection({10, 10, 200, 200});
         }},
        {"clear", [&] { editor->clearSelection(); }},
        {"new selection",
         [&] {
             // Pressed at (10, 10), outside the old selection, so a new selection starts.
             select({10, 10, 50, 50});
         }},
    };
    for (const auto& [name, change] : changes) {
        // Cleared first, so that each round begins from nothing, whatever the previous change
        // left.
        editor->clearSelection();
        select({100, 100, 300, 200});
        // Choosing the mosaic tool builds the picture, which the assert then confirms.
        editor->choose(DrawTool::mosaic);
        ASSERT_TRUE(editor->hasMosaicSource()) << name;
        // Choosing mosaic again returns to the move tool, so the drags above move or resize rather
        // than paint.
        editor->choose(DrawTool::mosaic);

        change();

        EXPECT_FALSE(editor->hasMosaicSource()) << name;
    }
}

TEST_F(CaptureEditorSelection, MosaicPictureIsRebuiltForTheMovedSelection)
{
    open(flatScreen(viewSize.toSize()), viewSize);
    select({100, 100, 300, 200});
    drawWith(DrawTool::mosaic, {120, 120}, {250, 180});

    // drawWith has returned to the move tool, so this press at (150, 150) moves the selection by
    // (10, 20) and keeps its size.
    drag({150, 150}, {160, 170});

    const PointImage* mosaic = editor->mosaicSource();
    ASSERT_NE(mosaic, nullptr);
    // With a mosaic mark present, the picture is rebuilt after the move and sized in points to the
    // moved 200 × 100 selection.
    EXPECT_EQ(mosaic->size, QSizeF(200, 100));
}

TEST_F(CaptureEditorSelection, NoMosaicPictureWithoutMosaicMarks)
{
    select({100, 100, 300, 200});
    drawWith(DrawTool::rectangle, {120, 120}, {250, 180});

    // With only a rectangle mark, no picture is built.
    EXPECT_EQ(editor->mosaicSource(), nullptr);
}

} // namespace
} // namespace lumaquill::testing
