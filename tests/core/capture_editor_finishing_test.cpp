// Finishing in the capture editor: the finished image, and what the view shows beside the
// selection (toolbar state and place, size label).

#include "capture_editor_support.h"

#include "core/AppError.h"

namespace lumaquill::testing {
namespace {

// Every test here starts from the selection (40, 60)–(360, 260), which is 320 × 200 points.
class CaptureEditorFinishing : public EditorFixture {
protected:
    CaptureEditorFinishing() { select({40, 60, 360, 260}); }
};

TEST_F(CaptureEditorFinishing, EachFinishingKeyAsksForItsAction)
{
    EXPECT_EQ(editor->perform(EditorAction::save)->finish, CaptureAction::save);
    EXPECT_EQ(editor->perform(EditorAction::pin)->finish, CaptureAction::pin);
    EXPECT_EQ(editor->perform(EditorAction::copy)->finish, CaptureAction::copy);
    // Cancel sets the cancel flag and no finishing action.
    const EditorResponse cancelled = *editor->perform(EditorAction::cancel);
    EXPECT_TRUE(cancelled.cancel);
    EXPECT_FALSE(cancelled.finish);
}

TEST_F(CaptureEditorFinishing, FinishingWithoutATwoByTwoSelectionIsRefused)
{
    // Sizes checked: no selection, one point wide and one point tall. Each is refused.
    for (const CanvasRect& selection :
         {CanvasRect{}, CanvasRect{40, 60, 41, 260}, CanvasRect{40, 60, 360, 61}}) {
        editor->setSelection(selection);

        const EditorResponse response = editor->finish(CaptureAction::copy);

        EXPECT_FALSE(response.finish);
        EXPECT_TRUE(response.finishRefused);
    }
}

TEST_F(CaptureEditorFinishing, TextRecognitionAsksForItOnlyWithATwoByTwoSelection)
{
    // Recognition is asked for on its own, with no finish and no cancel.
    const EditorResponse asked = *editor->perform(EditorAction::recognizeText);
    EXPECT_TRUE(asked.recognizeText);
    EXPECT_FALSE(asked.finish);
    EXPECT_FALSE(asked.cancel);

    editor->setSelection(CanvasRect{40, 60, 41, 260});
    // A one-point-wide selection is refused in the same way as finishing.
    const EditorResponse refused = editor->recognizeText();
    EXPECT_FALSE(refused.recognizeText);
    EXPECT_TRUE(refused.finishRefused);
}

TEST_F(CaptureEditorFinishing, RenderedSelectionHasTheSelectionsSize)
{
    const PointImage image = editor->render();

    // On a screen of one pixel per point, the pixel size equals the point size.
    EXPECT_EQ(image.pixels.size(), QSize(320, 200));
    EXPECT_EQ(image.size, QSizeF(320, 200));
}

TEST_F(CaptureEditorFinishing, ExportOfADenserScreenHasItsPixelsAndScaledMarks)
{
    // A screen of 800 × 600 pixels over the same view gives two pixels per point.
    open(flatScreen({800, 600}), viewSize);
    select({40, 60, 360, 260});
    drawWith(DrawTool::rectangle, {80, 100}, {200, 200}); // local (40, 40)–(160, 140), 3 wide

    const PointImage image = editor->render();

    // The pixels double while the size in points stays 320 × 200.
    EXPECT_EQ(image.pixels.size(), QSize(640, 400));
    EXPECT_EQ(image.size, QSizeF(320, 200));
    // The left edge at x 40 points is 6 pixels wide around pixel column 80.
    const int row = 400 - 90 * 2;
    for (int x = 78; x < 82; ++x) {
        const QColor pixel = image.pixels.pixelColor(x, row);
        // Each colour channel may differ a little from pink, 24 in total, to allow for
        // antialiasing.
        EXPECT_LE(std::abs(pixel.red() - pink.red()) + std::abs(pixel.green() - pink.green()) +
                      std::abs(pixel.blue() - pink.blue()),
                  24)
            << "column " << x;
    }
    // Column 86 is 43 points in, past the 3-point edge, so it shows the flat grey screen.
    EXPECT_EQ(image.pixels.pixelColor(86, row), QColor(128, 128, 128));
}

TEST_F(CaptureEditorFinishing, FinishingCommitsOpenTextIntoTheResult)
{
    openText({100, 100}, QStringLiteral("WWW"));

    const EditorResponse response = editor->finish(CaptureAction::pin);

    // Finishing first commits the open text and closes the field, then asks for the pin.
    EXPECT_TRUE(response.closeTextField);
    EXPECT_EQ(response.finish, CaptureAction::pin);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("WWW"));
}

// render reflects the current history step, so undo and redo move the output between the plain and
// the marked image.
TEST_F(CaptureEditorFinishing, UndoRestoresTheEarlierExportAndRedoBringsTheMarkBack)
{
    const QImage plain = editor->render().pixels;
    drawWith(DrawTool::rectangle, {80, 100}, {200, 200});
    const QImage marked = editor->render().pixels;

    editor->perform(EditorAction::undo);
    const QImage undone = editor->render().pixels;
    editor->perform(EditorAction::redo);
    const QImage redone = editor->render().pixels;

    EXPECT_NE(plain, marked);
    EXPECT_EQ(undone, plain);
    EXPECT_EQ(redone, marked);
}

TEST_F(CaptureEditorFinishing, FinishingLeavesTheEditorAsItWas)
{
    drawWith(DrawTool::rectangle, {80, 100}, {200, 200});
    editor->choose(DrawTool::pen);

    // Finishing twice shows that finishing leaves the selection, marks and tool as they were.
    editor->finish(CaptureAction::save);
    editor->finish(CaptureAction::save);

    EXPECT_EQ(editor->selection(), (CanvasRect{40, 60, 360, 260}));
    EXPECT_EQ(marks().size(), 1u);
    EXPECT_EQ(editor->tool(), DrawTool::pen);
}

TEST_F(CaptureEditorFinishing, MissingScreenPictureIsReportedNotCrashed)
{
    // A null image stands for a missing screen picture.
    open(QImage(), viewSize);
    select({40, 60, 360, 260});

    try {
        // Rendering must throw AppError with the editor's message, not crash.
        editor->render();
        FAIL() << "rendering without a screen picture succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请先框选截图区域。"));
    }
}

// The toolbar.

TEST_F(CaptureEditorFinishing, ToolbarShowsOnlyForASelectionOfTwoByTwo)
{
    // The starting selection is 320 × 200, so the toolbar shows.
    EXPECT_TRUE(editor->toolbarState().visible);
    editor->clearSelection();
    EXPECT_FALSE(editor->toolbarState().visible);
    // One point wide is under the two-by-two minimum.
    select({100, 100, 101, 280});
    EXPECT_FALSE(editor->toolbarState().visible);
    // Exactly two by two is enough.
    select({200, 200, 202, 202});
    EXPECT_TRUE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, ToolbarHidesWhileTheSelectionIsShapedAndReturnsOnRelease)
{
    // A press inside the selection with the move tool starts a move drag.
    editor->pressLeft({200, 150}); // move
    editor->dragTo({210, 160});
    EXPECT_FALSE(editor->toolbarState().visible);
    editor->releaseLeft();
    EXPECT_TRUE(editor->toolbarState().visible);

    // After the move by (10, 10) the selection is (50, 70)–(370, 270), so its bottom-left corner
    // is at (50, 70).
    editor->pressLeft({50, 70}); // the bottom-left handle, now at (50, 70)
    EXPECT_TRUE(std::holds_alternative<CaptureEditor::DragResize>(editor->drag()));
    EXPECT_FALSE(editor->toolbarState().visible);
    editor->releaseLeft();
    EXPECT_TRUE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, ToolbarStaysWhileDrawing)
{
    editor->choose(DrawTool::pen);
    editor->pressLeft({200, 150});
    editor->dragTo({210, 160});

    // Drawing is not reshaping, so the toolbar stays up.
    EXPECT_TRUE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, QuickModeNeverShowsTheToolbar)
{
    // The third argument set to true opens the editor in quick mode.
    open(flatScreen(viewSize.toSize()), viewSize, true);

    editor->setSelection({100, 100, 300, 250});

    EXPECT_FALSE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, UndoAndRedoFollowTheHistory)
{
    EXPECT_FALSE(editor->toolbarState().canUndo);
    EXPECT_FALSE(editor->toolbarState().canRedo);

    // One committed mark makes undo possible and clears redo.
    drawWith(DrawTool::rectangle, {100, 100}, {200, 200});
    EXPECT_TRUE(editor->toolbarState().canUndo);
    EXPECT_FALSE(editor->toolbarState().canRedo);

    editor->undo();
    EXPECT_FALSE(editor->toolbarState().canUndo);
    EXPECT_TRUE(editor->toolbarState().canRedo);
}

TEST_F(CaptureEditorFinishing, OnlyAToolOtherThanMoveIsHighlighted)
{
    // The move tool is never highlighted, not even at the start.
    EXPECT_EQ(editor->toolbarState().highlightedTool, std::nullopt);

    editor->choose(DrawTool::pen);
    EXPECT_EQ(editor->toolbarState().highlightedTool, DrawTool::pen);

    // Choosing pen again switches back to move, so nothing is highlighted.
    editor->choose(DrawTool::pen);
    EXPECT_EQ(editor->toolbarState().highlightedTool, std::nullopt);
}

// The size label.

TEST_F(CaptureEditorFinishing, SizeLabelCountsPixelsOfTheScreen)
{
    // The label counts screen pixels: 320 × 200 points on a 1:1 screen.
    EXPECT_EQ(editor->sizeLabel(), QStringLiteral("320 × 200"));

    // At two pixels per point, the 320 × 200 point selection reads as 640 × 400 pixels.
    open(flatScreen({800, 600}), viewSize);
    select({40, 40, 360, 240});
    EXPECT_EQ(editor->sizeLabel(), QStringLiteral("640 × 400"));
}

TEST_F(CaptureEditorFinishing, LabelStaysPutWhileNoToolbarIsShown)
{
    open(flatScreen(viewSize.toSize()), viewSize, true); // quick mode: no toolbar
    editor->setSelection({100, 80, 300, 220});
    // The expected spot is 4 points right of the selection's left edge at 100 and 6 points above
    // its top at 220.
    EXPECT_EQ(editor->sizeLabelPosition({80, 14}, {520, 70}), QPointF(104, 226));
}

} // namespace
} // namespace lumaquill::testing
