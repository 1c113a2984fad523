// Finishing a capture through the canvas: real key events reaching the editor, the exported
// image handed to the owner, and the sheet that reports a refused completion while the editor
// stays as it was. Which key means what is tested on editorActionForKey.

#include "capture_support.h"

#include "core/AppError.h"
#include "core/ShortcutAction.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace lumaquill::testing {
namespace {

// Fixture with a 320 × 200 selection at (40, 60), the size every export is compared against.
class CaptureFinishing : public CanvasFixture {
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        select({40, 60, 320, 200});
    }

    // The message box is searched for among the canvas window's children; null means no sheet is
    // showing.
    QMessageBox* sheet() const { return canvas->window()->findChild<QMessageBox*>(); }

    void drawRectangle(QPointF from, QPointF to)
    {
        canvas->choose(DrawTool::rectangle);
        dragFromTo(from, to);
        canvas->choose(DrawTool::rectangle);
    }

    // How many pixels of an image are close to the colour.
    static int pixelsNear(const QImage& image, QColor color, int tolerance = 30)
    {
        // Counts pixels within the tolerance according to near(); the whole image is scanned.
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(CaptureFinishing, PressingSSavesOnceWithTheSelectionsPixels)
{
    press(canvas.get(), sKey);

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::save);
    // The selection of 320 × 200 points exports to 320 × 200 pixels, one pixel per point in this
    // fixture.
    EXPECT_EQ(completions.front().image.pixels.size(), QSize(320, 200));
    EXPECT_EQ(completions.front().image.size, QSizeF(320, 200));
}

struct EditorKey {
    const char* name;
    Key key;
    // An empty action means the key must cancel the capture instead of completing it.
    std::optional<CaptureAction> action; // none: cancels
};

// Lets GoogleTest print a parameter by its name rather than as raw bytes.
void PrintTo(const EditorKey& entry, std::ostream* out)
{
    *out << entry.name;
}

class CaptureEditorKeys : public CaptureFinishing,
                          public ::testing::WithParamInterface<EditorKey> {};

TEST_P(CaptureEditorKeys, KeyFinishesWithItsActionOrCancels)
{
    press(canvas.get(), GetParam().key);

    // A key either completes exactly once with its action and no cancel, or completes nothing and
    // cancels once.
    if (GetParam().action) {
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions.front().action, *GetParam().action);
        EXPECT_EQ(cancels, 0);
    } else {
        EXPECT_TRUE(completions.empty());
        EXPECT_EQ(cancels, 1);
    }
}

// Return, Ctrl+C and F1 all copy; Escape cancels even with Shift or Control held, and each case is
// named after its entry's name.
INSTANTIATE_TEST_SUITE_P(
    CaptureDefaultBindings, CaptureEditorKeys,
    ::testing::Values(
        EditorKey{"S", sKey, CaptureAction::save}, EditorKey{"F1", f1Key, CaptureAction::copy},
        EditorKey{"F3", f3Key, CaptureAction::pin},
        EditorKey{"Return", returnKey, CaptureAction::copy},
        EditorKey{"CtrlC", ctrlC, CaptureAction::copy},
        EditorKey{"Escape", escapeKey, std::nullopt},
        EditorKey{"ShiftEscape", {Qt::Key_Escape, x11::escape, Qt::ShiftModifier}, std::nullopt},
        EditorKey{"CtrlEscape", {Qt::Key_Escape, x11::escape, Qt::ControlModifier}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureFinishing, KeysFollowTheirPositionNotTheLayoutsLetter)
{
    // A layout that puts another letter on the key in the S position still saves with it.
    press(canvas.get(), {Qt::Key_Z, x11::s, Qt::NoModifier, QStringLiteral("z")});

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::save);
}

TEST_F(CaptureFinishing, CopyWithoutASelectionCallsNothing)
{
    canvas->clearSelection();

    press(canvas.get(), ctrlC);
    press(canvas.get(), f1Key);

    EXPECT_TRUE(completions.empty());
    // Without a selection, copy is dropped silently: no completion and no error sheet.
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(CaptureFinishing, EditorKeysAreIgnoredWhileTextIsOpen)
{
    canvas->choose(DrawTool::text);
    click({100, 100});
    AnnotationTextInput* input = textInput();
    ASSERT_NE(input, nullptr);
    compose(input, QStringLiteral("zhongwen"));
    commitComposition(input, QStringLiteral("中文"));
    QTest::keyClicks(input, QStringLiteral(" s"));

    // S goes to the canvas and the function keys to the field; none may finish the capture or
    // change the typed text.
    press(canvas.get(), sKey);
    press(input, f1Key);
    press(input, f3Key);

    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(textInput(), input);
    EXPECT_EQ(input->text(), QStringLiteral("中文 s"));
}

TEST_F(CaptureFinishing, ReturnCommitsTheTextThenASecondReturnCopiesIt)
{
    // A first export without marks, used as the baseline; its completion is cleared before the
    // text is written.
    const QImage plain = [&] {
        press(canvas.get(), sKey);
        return completions.back().image.pixels;
    }();
    completions.clear();
    canvas->choose(DrawTool::text);
    click({100, 100});
    QTest::keyClicks(textInput(), QStringLiteral("WWW"));

    press(textInput(), returnKey);
    EXPECT_TRUE(completions.empty());
    // After the commit focus should be back on the canvas; the fallback sends to the canvas if
    // nothing has focus.
    press(QApplication::focusWidget() ? QApplication::focusWidget() : canvas.get(), returnKey);

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::copy);
    const QColor pink = canvas->history().marks().front().color;
    // The baseline must contain none of the mark's colour, otherwise the count below would prove
    // nothing.
    EXPECT_EQ(pixelsNear(plain, pink), 0);
    // More than 40 pixels of that colour show the committed text was drawn into the copied image.
    EXPECT_GT(pixelsNear(completions.front().image.pixels, pink), 40);
}

TEST_F(CaptureFinishing, EscapeDiscardsTheTextThenASecondEscapeCancels)
{
    canvas->choose(DrawTool::text);
    click({100, 100});
    QTest::keyClicks(textInput(), QStringLiteral("draft"));

    // The first Escape only closes the field.
    press(textInput(), escapeKey);
    EXPECT_EQ(cancels, 0);
    press(QApplication::focusWidget() ? QApplication::focusWidget() : canvas.get(), escapeKey);

    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(canvas->history().marks().empty());
}

TEST_F(CaptureFinishing, RefusedCompletionShowsTheOwnersMessageAndSIsRetried)
{
    drawRectangle({80, 100}, {200, 200});
    canvas->choose(DrawTool::pen);
    int attempts = 0;
    // Replaces the completion callback: the first call throws, later calls record the completion
    // like the fixture does.
    canvas->onComplete = [&](const PointImage& image, CaptureAction action, const CanvasRect&) {
        if (++attempts == 1)
            throw AppError(QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
        completions.push_back({image, action});
    };

    press(canvas.get(), sKey);

    QMessageBox* shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    // Above the editor, which itself bypasses the window manager.
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(shown->text(), QStringLiteral("截图尚未完成"));
    EXPECT_EQ(shown->informativeText(), QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
    // A refused completion leaves the selection, the mark and the chosen tool exactly as they
    // were.
    EXPECT_EQ(canvas->selection(), QRectF(40, 60, 320, 200));
    EXPECT_EQ(canvas->history().marks().size(), 1u);
    EXPECT_EQ(canvas->tool(), DrawTool::pen);

    QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    // Closing the sheet only schedules its deletion; deferred deletes are flushed so sheet() no
    // longer finds it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(canvas->hasFocus());
    press(canvas.get(), sKey);

    // The second S calls the callback again, and this time it records one save.
    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::save);
}

TEST_F(CaptureFinishing, MissingScreenPictureIsReportedNotCrashed)
{
    // An empty image stands for a missing screen picture; S must end in a sheet instead of a
    // completion.
    open(QImage(), viewSize);
    select({40, 60, 320, 200});

    press(canvas.get(), sKey);

    EXPECT_TRUE(completions.empty());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->informativeText(), QStringLiteral("请先框选截图区域。"));
}

TEST_F(CaptureFinishing, WithoutACompletionCallbackFinishingIsSkipped)
{
    // With both callbacks cleared, S and Escape must neither report anything nor crash.
    canvas->onComplete = nullptr;
    canvas->onCancel = nullptr;

    press(canvas.get(), sKey);
    press(canvas.get(), escapeKey);

    EXPECT_EQ(sheet(), nullptr);
}

} // namespace
} // namespace lumaquill::testing
