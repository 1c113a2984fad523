// Annotation editing in the capture editor: drawing tools, the eraser, text anchored in the
// selection, colour and width, undo and redo, and the areas a drawing gesture repaints.

#include "capture_editor_support.h"

#include "core/Geometry.h"
#include "core/LineWidths.h"

namespace lumaquill::testing {
namespace {

// Every test here starts from the selection (40, 40)–(360, 260), so a canvas point is stored in a
// mark with (40, 40) taken off it. For example, the canvas point (100, 100) is stored as (60, 60).
class CaptureEditorEditing : public EditorFixture {
protected:
    CaptureEditorEditing() { select({40, 40, 360, 260}); }
};

TEST_F(CaptureEditorEditing, RectangleIsStoredRelativeToTheSelection)
{
    // Choosing a tool once makes it current; choosing the same tool a second time goes back to the
    // move tool, as tested further down.
    editor->choose(DrawTool::rectangle);

    drag({80, 80}, {200, 160});

    ASSERT_EQ(marks().size(), 1u);
    const Mark& mark = marks().front();
    EXPECT_EQ(mark.tool, DrawTool::rectangle);
    // The drag from (80, 80) to (200, 160), less the selection's (40, 40) corner, gives the stored
    // corners (40, 40) and (160, 120).
    EXPECT_EQ(mark.points, (std::vector<QPointF>{{40, 40}, {160, 120}}));
    EXPECT_EQ(mark.color, pink);
    EXPECT_EQ(mark.width, defaultLineWidth);
    // Once the release commits the mark, nothing is left in progress.
    EXPECT_FALSE(editor->currentMark().has_value());
}

// One parameter row: a drawing tool and how many points its mark keeps after the same drag.
struct ToolStroke {
    DrawTool tool;
    std::size_t points;
};

// gtest calls this to name the parameter in failure output: the tool's raw value and the point
// count.
void PrintTo(const ToolStroke& entry, std::ostream* out)
{
    *out << rawValue(entry.tool).toStdString() << "," << entry.points;
}

class CaptureEditorStrokes : public CaptureEditorEditing,
                             public ::testing::WithParamInterface<ToolStroke> {};

// Four moves between press and release: freehand tools keep every one, shapes only the last.
TEST_P(CaptureEditorStrokes, EachDrawingToolSpansFromPressToPointer)
{
    editor->choose(GetParam().tool);

    drag({100, 100}, {180, 140});

    ASSERT_EQ(marks().size(), 1u);
    const Mark& mark = marks().front();
    EXPECT_EQ(mark.tool, GetParam().tool);
    EXPECT_EQ(mark.points.size(), GetParam().points);
    // Whatever the count, the first point is the press, (100, 100) less (40, 40), and the last is
    // the release, (180, 140) less (40, 40).
    EXPECT_EQ(mark.points.front(), QPointF(60, 60));
    EXPECT_EQ(mark.points.back(), QPointF(140, 100));
}

// Shapes and the mosaic keep only their two ends. Pen and highlighter keep six points. Each
// generated test is named after its tool's raw value.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorDrawingTools, CaptureEditorStrokes,
    ::testing::Values(ToolStroke{DrawTool::rectangle, 2}, ToolStroke{DrawTool::ellipse, 2},
                      ToolStroke{DrawTool::line, 2}, ToolStroke{DrawTool::arrow, 2},
                      ToolStroke{DrawTool::mosaic, 2}, ToolStroke{DrawTool::pen, 6},
                      ToolStroke{DrawTool::highlighter, 6}),
    [](const auto& info) { return rawValue(info.param.tool).toStdString(); });

TEST_F(CaptureEditorEditing, PenStrokeLeavingTheSelectionKeepsItsPointsClampedToTheView)
{
    editor->choose(DrawTool::pen);

    // The press alone already records the point twice, as the expected list shows.
    editor->pressLeft({100, 100});
    // x 30 is left of the selection but still on the view, so it is kept as local x -10.
    editor->dragTo({30, 100});
    // x -60 is off the view and is held at x 0, which is local x -40.
    editor->dragTo({-60, 100});
    editor->releaseLeft();

    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().points,
              (std::vector<QPointF>{{60, 60}, {60, 60}, {-10, 60}, {-40, 60}}));
}

// A press and release with no move still commits the mark, with both its points on the press.
TEST_F(CaptureEditorEditing, ClickWithoutMovementCommitsAMarkWhosePointsCoincide)
{
    editor->choose(DrawTool::arrow);

    click({100, 100});

    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().points, (std::vector<QPointF>{{60, 60}, {60, 60}}));
}

// The numbers of the markers present, in drawing order.
std::vector<int> markerNumbers(const std::vector<Mark>& marks)
{
    // Text marks and other tools are skipped, so only marker numbers are collected, parsed from
    // each marker's text.
    std::vector<int> numbers;
    for (const Mark& mark : marks) {
        if (mark.tool == DrawTool::marker)
            numbers.push_back(mark.text.toInt());
    }
    return numbers;
}

TEST_F(CaptureEditorEditing, MarkersCountOnFromTheHighestNumberPresent)
{
    editor->choose(DrawTool::marker);
    click({100, 100});
    click({150, 100});
    click({200, 100});
    EXPECT_EQ(markerNumbers(marks()), (std::vector<int>{1, 2, 3}));

    // Undoing takes marker 3 away, so the highest number left is 2 and the next marker gets 3
    // again.
    editor->undo();
    click({250, 100});
    EXPECT_EQ(markerNumbers(marks()), (std::vector<int>{1, 2, 3})) << "undone 3 is given again";

    // Erasing marker 1 leaves 2 and 3; the next marker counts on from the highest, giving 4, and
    // no gap is filled.
    editor->choose(DrawTool::eraser);
    click({100, 100}); // the first marker
    editor->choose(DrawTool::marker);
    click({300, 100});
    EXPECT_EQ(markerNumbers(marks()), (std::vector<int>{2, 3, 4}));

    // These clicks erase markers 4, 3 and 2 in turn, leaving no markers, so numbering starts over
    // at 1.
    editor->choose(DrawTool::eraser);
    click({300, 100});
    click({250, 100});
    click({150, 100});
    editor->choose(DrawTool::marker);
    click({300, 200});
    EXPECT_EQ(markerNumbers(marks()), (std::vector<int>{1})) << "none left: starts at 1 again";
}

TEST_F(CaptureEditorEditing, AMarkerTakesTheColourAndLandsWhereTheButtonComesUp)
{
    editor->setColor(Qt::blue);
    editor->choose(DrawTool::marker);
    // The drag ends at (140, 120), so both points sit at (100, 80) in selection terms and not at
    // the press.
    drag({100, 100}, {140, 120});
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().color, QColor(Qt::blue));
    EXPECT_EQ(marks().front().points, (std::vector<QPointF>{{100, 80}, {100, 80}}));
    EXPECT_EQ(marks().front().text, QStringLiteral("1"));
}

TEST_F(CaptureEditorEditing, FillTurnsOnForRectanglesAndEllipsesOnly)
{
    // Fill is a toolbar toggle and stays on until toggled off. It is kept on a line but is not
    // applied to it.
    editor->toggleFill();
    EXPECT_TRUE(editor->toolbarState().fill);
    drawWith(DrawTool::rectangle, {100, 100}, {150, 150});
    drawWith(DrawTool::ellipse, {100, 100}, {150, 150});
    drawWith(DrawTool::line, {100, 100}, {150, 150});
    editor->toggleFill();
    drawWith(DrawTool::rectangle, {100, 100}, {150, 150});

    std::vector<bool> filled;
    for (const Mark& mark : marks())
        filled.push_back(mark.filled);
    // Only marks drawn while fill was on, and only rectangles and ellipses, are stored as filled.
    EXPECT_EQ(filled, (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(editor->toolbarState().fill);
}

// One wheel case: the tool in use, where the wheel turns, by how many steps, and the width index
// expected afterwards.
struct WheelCase {
    const char* name;
    DrawTool tool;
    QPointF at;
    int steps;
    // When it is nullopt, the wheel must go unanswered and the width must stay at its starting
    // index.
    std::optional<int> widthIndex; // nullopt: the wheel is not the editor's
};

void PrintTo(const WheelCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CaptureEditorWheel : public CaptureEditorEditing,
                           public ::testing::WithParamInterface<WheelCase> {};

// Selection (40, 40)–(360, 260); the width starts at index 1 (3 pt).
TEST_P(CaptureEditorWheel, TheWheelOverTheSelectionStepsThroughTheWidths)
{
    // The move case keeps the editor's starting tool instead of choosing it.
    if (GetParam().tool != DrawTool::move)
        editor->choose(GetParam().tool);

    const std::optional<EditorResponse> response = editor->wheel(GetParam().at, GetParam().steps);

    EXPECT_EQ(response.has_value(), GetParam().widthIndex.has_value());
    // A refused wheel must leave the starting index 1. Both the index and the width it selects
    // from lineWidths are checked.
    const int expected = GetParam().widthIndex.value_or(1);
    EXPECT_EQ(editor->toolbarState().lineWidthIndex, expected);
    EXPECT_EQ(editor->lineWidth(), lineWidths[static_cast<std::size_t>(expected)]);
}

// The widths run from index 0 to 3, so +5 from 1 stops at 3 and -5 stops at 0. Text and marker
// take the wheel as well. A point outside the selection, the move tool and the eraser all leave it
// alone.
INSTANTIATE_TEST_SUITE_P(
    Wheel, CaptureEditorWheel,
    ::testing::Values(WheelCase{"PenUp", DrawTool::pen, {100, 100}, 1, 2},
                      WheelCase{"RectangleDown", DrawTool::rectangle, {100, 100}, -1, 0},
                      WheelCase{"StopsAtTheWidest", DrawTool::arrow, {100, 100}, 5, 3},
                      WheelCase{"StopsAtTheNarrowest", DrawTool::line, {100, 100}, -5, 0},
                      WheelCase{"TextSizesTheFont", DrawTool::text, {100, 100}, 1, 2},
                      WheelCase{"MarkerSizesTheDisc", DrawTool::marker, {100, 100}, 1, 2},
                      WheelCase{"OutsideTheSelection", DrawTool::pen, {20, 20}, 1, std::nullopt},
                      WheelCase{"MoveTool", DrawTool::move, {100, 100}, 1, std::nullopt},
                      WheelCase{"Eraser", DrawTool::eraser, {100, 100}, 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureEditorEditing, TheWheelLeavesAnOpenTextAlone)
{
    editor->choose(DrawTool::text);
    click({100, 100});
    ASSERT_TRUE(editor->isTextOpen());
    // With a text field open the wheel is not taken, and the width stays at 3.
    EXPECT_FALSE(editor->wheel({100, 100}, 1).has_value());
    EXPECT_EQ(editor->lineWidth(), 3);
}

TEST_F(CaptureEditorEditing, FieldGrowsTallEnoughForTheWidestFont)
{
    // Index 3 is a width of 8, the widest. It gives a font whose line is taller than the field's
    // usual 32-point height.
    editor->setLineWidthIndex(3); // 8 pt: 40-pixel text, taller than 32
    editor->choose(DrawTool::text);
    const EditorResponse response = click({100, 100});
    ASSERT_TRUE(response.openTextField.has_value());
    // The height of a single space in the current text font is taken as one line of text.
    const double lineHeight = textSize(QStringLiteral(" "), editor->textAttributes().font).height();
    EXPECT_GE(response.openTextField->height(), lineHeight);
    EXPECT_GT(response.openTextField->height(), 32);
    // The field keeps its width of 260; only its height grows.
    EXPECT_EQ(response.openTextField->width(), 260);
}

TEST_F(CaptureEditorEditing, ChoosingAToolTwiceLeavesTheMoveTool)
{
    editor->choose(DrawTool::rectangle);
    ASSERT_EQ(editor->tool(), DrawTool::rectangle);

    // The second choose of the same tool switches it off.
    editor->choose(DrawTool::rectangle);

    EXPECT_EQ(editor->tool(), DrawTool::move);
}

TEST_F(CaptureEditorEditing, ErasingInADragRemovesEveryMarkPassedEachAsItsOwnStep)
{
    editor->choose(DrawTool::line);
    // Three vertical lines at x 100, 200 and 300, each running across y 150.
    drag({100, 60}, {100, 240});
    drag({200, 60}, {200, 240});
    drag({300, 60}, {300, 240});
    editor->choose(DrawTool::eraser);

    // The eraser drag along y 150 reaches x 250, so it passes the lines at 100 and 200 but not the
    // one at 300.
    drag({60, 150}, {250, 150});

    ASSERT_EQ(marks().size(), 1u);
    // The survivor is the line at x 300, which is local x 260.
    EXPECT_EQ(marks().front().points.front().x(), 260);
    // Each erased line is its own history step, so one undo brings back only one line.
    editor->undo();
    EXPECT_EQ(marks().size(), 2u);
    editor->undo();
    EXPECT_EQ(marks().size(), 3u);
}

TEST_F(CaptureEditorEditing, EraserPressOnEmptySpaceChangesNothing)
{
    editor->choose(DrawTool::line);
    drag({100, 60}, {100, 240});
    editor->choose(DrawTool::eraser);

    // x 250 lies between the line at 100 and the edge of the selection, so nothing is hit.
    const EditorResponse response = click({250, 150});

    EXPECT_EQ(marks().size(), 1u);
    EXPECT_FALSE(editor->history().canRedo());
    // An eraser press is not taken as the start of a new selection, even where it hits nothing.
    EXPECT_FALSE(response.selectionBegun);
}

TEST_F(CaptureEditorEditing, CommittedTextBecomesOneMarkAtThePress)
{
    const EditorResponse opened = openText({100, 100}, QStringLiteral("中文 s"));
    ASSERT_TRUE(opened.openTextField.has_value());
    // While the field is open the text is not yet a mark.
    EXPECT_TRUE(marks().empty());

    const EditorResponse committed = editor->commitText();

    EXPECT_TRUE(committed.closeTextField);
    // Committing closes the field without finishing the capture.
    EXPECT_FALSE(committed.finish);
    ASSERT_EQ(marks().size(), 1u);
    const Mark& mark = marks().front();
    EXPECT_EQ(mark.tool, DrawTool::text);
    EXPECT_EQ(mark.text, QStringLiteral("中文 s"));
    // The mark is anchored at the press, (100, 100) less the selection corner.
    EXPECT_EQ(mark.points.front(), QPointF(60, 60));
}

TEST_F(CaptureEditorEditing, CancelledTextLeavesNoMarkAndNothingToUndo)
{
    openText({100, 100}, QStringLiteral("draft"));

    const EditorResponse response = editor->cancelText();

    EXPECT_TRUE(response.closeTextField);
    // Cancelling the text closes the field only; it is not a cancel of the whole capture.
    EXPECT_FALSE(response.cancel);
    EXPECT_FALSE(editor->isTextOpen());
    EXPECT_TRUE(marks().empty());
    EXPECT_FALSE(editor->history().canUndo());
}

TEST_F(CaptureEditorEditing, TextOfSpacesIsKeptButEmptyTextLeavesNothing)
{
    // A text of two spaces becomes a mark. An empty text commits to nothing and leaves no undo
    // step behind it.
    openText({100, 100}, QStringLiteral("  "));
    editor->commitText();
    openText({100, 100}, QString());
    editor->commitText();

    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("  "));
}

TEST_F(CaptureEditorEditing, ChoosingAToolCommitsTheOpenText)
{
    openText({100, 100}, QStringLiteral("你好"));

    // Switching tools commits the open text, as confirming it would, and closes the field.
    const EditorResponse response = editor->choose(DrawTool::pen);

    EXPECT_TRUE(response.closeTextField);
    // textsConfirmed is a fixture counter; it must read 1 after the tool switch.
    EXPECT_EQ(textsConfirmed, 1);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("你好"));
}

TEST_F(CaptureEditorEditing, FieldNearTheTopRightCornerEndsOnTheSelectionEdges)
{
    // The selection here is (50, 50)–(350, 150), with a top at y 150.
    editor->setSelection({50, 50, 350, 150});

    const EditorResponse response = openText({340, 140});

    // 260 × 32, its right edge on the selection's at x 350, its top on the selection's at 150.
    ASSERT_TRUE(response.openTextField.has_value());
    // A 260 × 32 field at (340, 140) would pass both the right and the top edge, so it is shifted
    // left to x 90–350 and down to y 118–150.
    EXPECT_EQ(*response.openTextField, (CanvasRect{90, 118, 350, 150}));
    // The anchor is the field's bottom-left corner (90, 118) less the selection's (50, 50).
    EXPECT_EQ(editor->textAnchor(), QPointF(40, 68));
}

TEST_F(CaptureEditorEditing, NoFieldOpensOnASelectionTwentyPointsWide)
{
    // This selection is only 20 points wide.
    editor->setSelection({50, 50, 70, 150});

    const EditorResponse response = openText({55, 60});

    EXPECT_FALSE(response.openTextField.has_value());
    EXPECT_FALSE(editor->isTextOpen());
}

TEST_F(CaptureEditorEditing, NewMarksTakeTheChosenColourAndWidthOldOnesKeepTheirs)
{
    // A custom colour, so it cannot match the default pink.
    const QColor green(52, 199, 89);
    editor->choose(DrawTool::line);
    drag({100, 100}, {200, 200});

    editor->setColor(green);
    editor->setLineWidthIndex(3);
    // Only indices 0 to 3 exist, so index 4 is ignored and the width stays at 8 from index 3.
    editor->setLineWidthIndex(4); // no such width: ignored
    drag({100, 200}, {200, 100});

    ASSERT_EQ(marks().size(), 2u);
    EXPECT_EQ(marks()[0].color, pink);
    EXPECT_EQ(marks()[0].width, defaultLineWidth);
    EXPECT_EQ(marks()[1].color, green);
    EXPECT_EQ(marks()[1].width, 8);
    // The chosen colour carries over to the text attributes too.
    EXPECT_EQ(editor->textAttributes().color, green);
}

TEST_F(CaptureEditorEditing, UndoAndRedoStepThroughTheHistory)
{
    editor->choose(DrawTool::rectangle);
    drag({100, 100}, {200, 200});
    drag({120, 120}, {220, 220});

    // Each drag is one step. Two undos empty the marks, and a redo brings the first rectangle
    // back.
    editor->undo();
    EXPECT_EQ(marks().size(), 1u);
    editor->undo();
    EXPECT_TRUE(marks().empty());
    editor->redo();
    EXPECT_EQ(marks().size(), 1u);
}

TEST_F(CaptureEditorEditing, EditorKeysAreIgnoredWhileTextIsOpen)
{
    editor->choose(DrawTool::line);
    drag({100, 100}, {200, 200});
    openText({100, 150}, QStringLiteral("x"));

    // Each of these editor keys returns nullopt while text is open. The line stays, and the field
    // stays open.
    for (EditorAction action :
         {EditorAction::undo, EditorAction::save, EditorAction::copy, EditorAction::cancel})
        EXPECT_FALSE(editor->perform(action).has_value());

    EXPECT_EQ(marks().size(), 1u);
    EXPECT_TRUE(editor->isTextOpen());
}

TEST_F(CaptureEditorEditing, UndoCommitsTheOpenTextFirst)
{
    editor->choose(DrawTool::line);
    drag({100, 100}, {200, 200});
    openText({100, 150}, QStringLiteral("kept"));

    // Undo first commits the open text as one step and then undoes that same step. The text is not
    // lost, because redo brings it back.
    const EditorResponse response = editor->undo();

    // The text was committed and that commit was the step undone.
    EXPECT_TRUE(response.closeTextField);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().tool, DrawTool::line);
    editor->redo();
    ASSERT_EQ(marks().size(), 2u);
    EXPECT_EQ(marks().back().text, QStringLiteral("kept"));
}

TEST_F(CaptureEditorEditing, ChoosingMosaicPreparesThePixellatedSelection)
{
    // The pixellated copy does not exist until the mosaic tool is chosen.
    EXPECT_FALSE(editor->hasMosaicSource());

    editor->choose(DrawTool::mosaic);

    EXPECT_TRUE(editor->hasMosaicSource());
}

TEST_F(CaptureEditorEditing, StartingAMarkRepaintsItsAreaOnly)
{
    editor->choose(DrawTool::pen);

    const EditorResponse response = editor->pressLeft({100, 100});

    ASSERT_EQ(response.repaint.size(), 1u);
    // The mark's bounds are selection-local with y upward. They are turned into a canvas rectangle
    // and moved by the selection's (40, 40) corner.
    const CanvasRect expected =
        CanvasRect::fromYUp(editor->currentMark()->visualBounds()).translated({40, 40});
    EXPECT_EQ(response.repaint.front(), expected);
}

TEST_F(CaptureEditorEditing, DrawingRepaintsOnlyTheMarksOldAndNewAreaInsideTheSelection)
{
    editor->choose(DrawTool::pen);
    editor->pressLeft({100, 100});
    editor->dragTo({110, 105});
    // The bounds are taken after the first move, so the next response must cover both them and the
    // new bounds.
    const QRectF before = editor->currentMark()->visualBounds();

    // Dragging to x 50, just inside the selection's left edge at 40, lets the stroke's drawn width
    // reach past that edge.
    const EditorResponse response = editor->dragTo({50, 90});

    const QRectF after = editor->currentMark()->visualBounds();
    // The union of the old and new bounds, moved into canvas terms, is the area that changed.
    const CanvasRect changed = CanvasRect::fromYUp(rectUnion(before, after)).translated({40, 40});
    ASSERT_EQ(response.repaint.size(), 1u);
    // The repaint is that area clipped to the selection. intersected returns an optional, which is
    // taken as present here.
    EXPECT_EQ(response.repaint.front(), *changed.intersected(editor->selection()));
    EXPECT_GE(response.repaint.front().left, 40) << "cut off at the selection's edge";
}

} // namespace
} // namespace lumaquill::testing
