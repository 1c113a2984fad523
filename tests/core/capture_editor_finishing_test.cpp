// Finishing in the capture editor: the finished image, and what the view shows beside the
// selection (toolbar state and place, size label).

#include "capture_editor_support.h"

#include "core/AppError.h"

namespace lumaquill::testing {
namespace {

class CaptureEditorFinishing : public EditorFixture {
protected:
    CaptureEditorFinishing() { select({40, 60, 360, 260}); }
};

TEST_F(CaptureEditorFinishing, EachFinishingKeyAsksForItsAction)
{
    EXPECT_EQ(editor->perform(EditorAction::save)->finish, CaptureAction::save);
    EXPECT_EQ(editor->perform(EditorAction::pin)->finish, CaptureAction::pin);
    EXPECT_EQ(editor->perform(EditorAction::copy)->finish, CaptureAction::copy);
    const EditorResponse cancelled = *editor->perform(EditorAction::cancel);
    EXPECT_TRUE(cancelled.cancel);
    EXPECT_FALSE(cancelled.finish);
}

TEST_F(CaptureEditorFinishing, FinishingWithoutATwoByTwoSelectionIsRefused)
{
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
    const EditorResponse asked = *editor->perform(EditorAction::recognizeText);
    EXPECT_TRUE(asked.recognizeText);
    EXPECT_FALSE(asked.finish);
    EXPECT_FALSE(asked.cancel);

    editor->setSelection(CanvasRect{40, 60, 41, 260});
    const EditorResponse refused = editor->recognizeText();
    EXPECT_FALSE(refused.recognizeText);
    EXPECT_TRUE(refused.finishRefused);
}

TEST_F(CaptureEditorFinishing, RenderedSelectionHasTheSelectionsSize)
{
    const PointImage image = editor->render();

    EXPECT_EQ(image.pixels.size(), QSize(320, 200));
    EXPECT_EQ(image.size, QSizeF(320, 200));
}

TEST_F(CaptureEditorFinishing, ExportOfADenserScreenHasItsPixelsAndScaledMarks)
{
    open(flatScreen({800, 600}), viewSize);
    select({40, 60, 360, 260});
    drawWith(DrawTool::rectangle, {80, 100}, {200, 200}); // local (40, 40)–(160, 140), 3 wide

    const PointImage image = editor->render();

    EXPECT_EQ(image.pixels.size(), QSize(640, 400));
    EXPECT_EQ(image.size, QSizeF(320, 200));
    // The left edge at x 40 points is 6 pixels wide around pixel column 80.
    const int row = 400 - 90 * 2;
    for (int x = 78; x < 82; ++x) {
        const QColor pixel = image.pixels.pixelColor(x, row);
        EXPECT_LE(std::abs(pixel.red() - pink.red()) + std::abs(pixel.green() - pink.green()) +
                      std::abs(pixel.blue() - pink.blue()),
                  24)
            << "column " << x;
    }
    EXPECT_EQ(image.pixels.pixelColor(86, row), QColor(128, 128, 128));
}

TEST_F(CaptureEditorFinishing, FinishingCommitsOpenTextIntoTheResult)
{
    openText({100, 100}, QStringLiteral("WWW"));

    const EditorResponse response = editor->finish(CaptureAction::pin);

    EXPECT_TRUE(response.closeTextField);
    EXPECT_EQ(response.finish, CaptureAction::pin);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks().front().text, QStringLiteral("WWW"));
}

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

    editor->finish(CaptureAction::save);
    editor->finish(CaptureAction::save);

    EXPECT_EQ(editor->selection(), (CanvasRect{40, 60, 360, 260}));
    EXPECT_EQ(marks().size(), 1u);
    EXPECT_EQ(editor->tool(), DrawTool::pen);
}

TEST_F(CaptureEditorFinishing, MissingScreenPictureIsReportedNotCrashed)
{
    open(QImage(), viewSize);
    select({40, 60, 360, 260});

    try {
        editor->render();
        FAIL() << "rendering without a screen picture succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请先框选截图区域。"));
    }
}

// The toolbar.

TEST_F(CaptureEditorFinishing, ToolbarShowsOnlyForASelectionOfTwoByTwo)
{
    EXPECT_TRUE(editor->toolbarState().visible);
    editor->clearSelection();
    EXPECT_FALSE(editor->toolbarState().visible);
    select({100, 100, 101, 280});
    EXPECT_FALSE(editor->toolbarState().visible);
    select({200, 200, 202, 202});
    EXPECT_TRUE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, ToolbarHidesWhileTheSelectionIsShapedAndReturnsOnRelease)
{
    editor->pressLeft({200, 150}); // move
    editor->dragTo({210, 160});
    EXPECT_FALSE(editor->toolbarState().visible);
    editor->releaseLeft();
    EXPECT_TRUE(editor->toolbarState().visible);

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

    EXPECT_TRUE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, QuickModeNeverShowsTheToolbar)
{
    open(flatScreen(viewSize.toSize()), viewSize, true);

    editor->setSelection({100, 100, 300, 250});

    EXPECT_FALSE(editor->toolbarState().visible);
}

TEST_F(CaptureEditorFinishing, UndoAndRedoFollowTheHistory)
{
    EXPECT_FALSE(editor->toolbarState().canUndo);
    EXPECT_FALSE(editor->toolbarState().canRedo);

    drawWith(DrawTool::rectangle, {100, 100}, {200, 200});
    EXPECT_TRUE(editor->toolbarState().canUndo);
    EXPECT_FALSE(editor->toolbarState().canRedo);

    editor->undo();
    EXPECT_FALSE(editor->toolbarState().canUndo);
    EXPECT_TRUE(editor->toolbarState().canRedo);
}

TEST_F(CaptureEditorFinishing, OnlyAToolOtherThanMoveIsHighlighted)
{
    EXPECT_EQ(editor->toolbarState().highlightedTool, std::nullopt);

    editor->choose(DrawTool::pen);
    EXPECT_EQ(editor->toolbarState().highlightedTool, DrawTool::pen);

    editor->choose(DrawTool::pen);
    EXPECT_EQ(editor->toolbarState().highlightedTool, std::nullopt);
}

struct Placement {
    const char* name;
    QSizeF view;
    CanvasRect selection;
    QPointF expected; // the toolbar's lower-left corner
};

void PrintTo(const Placement& entry, std::ostream* out)
{
    *out << entry.name;
}

class ToolbarPlacement : public EditorFixture, public ::testing::WithParamInterface<Placement> {
protected:
    static constexpr QSizeF toolbarSize{520, 70};
};

TEST_P(ToolbarPlacement, ToolbarSitsBesideTheSelectionInsideTheView)
{
    open(flatScreen(GetParam().view.toSize()), GetParam().view);
    editor->setSelection(GetParam().selection);

    EXPECT_EQ(editor->toolbarPosition(toolbarSize), GetParam().expected);
}

// Toolbar 520 × 70; a 10-point gap to the selection, an 8-point margin to the view.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorToolbarPlaces, ToolbarPlacement,
    ::testing::Values(
        // Right-aligned with the selection, its top 10 below the selection's bottom.
        Placement{"BelowRightAligned", {1200, 800}, {300, 300, 900, 500}, {380, 220}},
        // 87 points above the view's bottom leave no room below: above, 10 over the top.
        Placement{"AboveWhenTooCloseToTheBottom", {1200, 800}, {300, 87, 900, 287}, {380, 297}},
        Placement{"BelowWithExactlyEnoughRoom", {1200, 800}, {300, 88, 900, 288}, {380, 8}},
        // The whole view: inside, 8 from the top and the right.
        Placement{"WholeView", {1200, 800}, {0, 0, 1200, 800}, {672, 722}},
        Placement{"NarrowAtTheFarLeft", {1200, 800}, {0, 300, 60, 500}, {8, 220}},
        // A view narrower than the toolbar plus margins keeps the left margin.
        Placement{"ViewNarrowerThanTheToolbar", {300, 400}, {100, 200, 250, 300}, {8, 120}}),
    [](const auto& info) { return std::string(info.param.name); });

// The size label.

TEST_F(CaptureEditorFinishing, SizeLabelCountsPixelsOfTheScreen)
{
    EXPECT_EQ(editor->sizeLabel(), QStringLiteral("320 × 200"));

    open(flatScreen({800, 600}), viewSize);
    select({40, 40, 360, 240});
    EXPECT_EQ(editor->sizeLabel(), QStringLiteral("640 × 400"));
}

TEST_F(CaptureEditorFinishing, SizeLabelSitsAboveTheSelectionOrInsideItAtTheTop)
{
    editor->setSelection({100, 80, 300, 220});
    EXPECT_EQ(editor->sizeLabelPosition(), QPointF(104, 226));

    editor->setSelection({100, 150, 300, 300});
    EXPECT_EQ(editor->sizeLabelPosition(), QPointF(104, 278));
}

struct LabelPlacement {
    const char* name;
    QSizeF view;
    CanvasRect selection;
    QPointF expected;
};

void PrintTo(const LabelPlacement& entry, std::ostream* out)
{
    *out << entry.name;
}

class SizeLabelPlacement : public EditorFixture,
                           public ::testing::WithParamInterface<LabelPlacement> {};

// A 520 × 70 toolbar and an 80 × 14 label: wherever the toolbar goes, the label is beside it.
TEST_P(SizeLabelPlacement, TheToolbarNeverCoversTheLabel)
{
    const QSizeF toolbarSize(520, 70);
    const QSizeF labelSize(80, 14);
    open(flatScreen(GetParam().view.toSize()), GetParam().view);
    editor->setSelection(GetParam().selection);

    const QPointF label = editor->sizeLabelPosition(labelSize, toolbarSize);

    EXPECT_EQ(label, GetParam().expected);
    const CanvasRect toolbar =
        CanvasRect::atSize(editor->toolbarPosition(toolbarSize), toolbarSize);
    const std::optional<CanvasRect> overlap =
        CanvasRect::atSize(label, labelSize).intersected(toolbar);
    EXPECT_TRUE(!overlap || overlap->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CaptureEditorSizeLabel, SizeLabelPlacement,
    ::testing::Values(
        // The toolbar is below: the label keeps its place above the top-left corner.
        LabelPlacement{"ToolbarBelow", {1200, 800}, {300, 300, 900, 500}, {304, 506}},
        // The toolbar sits above a narrow selection near the bottom, over the label's place:
        // the label goes inside the selection's top.
        LabelPlacement{"ToolbarAboveNarrowSelection", {1200, 800}, {600, 87, 700, 287}, {604, 267}},
        // A thin selection low on the view with the toolbar above: under its top edge.
        LabelPlacement{"ThinSelectionLowOnTheView", {1200, 800}, {600, 40, 700, 50}, {604, 30}},
        // A selection across the view's top with the toolbar inside it at the top right: the
        // label on the left is clear of it.
        LabelPlacement{"WholeView", {1200, 800}, {0, 0, 1200, 800}, {4, 778}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureEditorFinishing, LabelStaysPutWhileNoToolbarIsShown)
{
    open(flatScreen(viewSize.toSize()), viewSize, true); // quick mode: no toolbar
    editor->setSelection({100, 80, 300, 220});
    EXPECT_EQ(editor->sizeLabelPosition({80, 14}, {520, 70}), QPointF(104, 226));
}

} // namespace
} // namespace lumaquill::testing
