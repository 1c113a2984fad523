// Finishing a capture: the editor keys, the exported image handed to the owner, and the sheet
// that reports a refused completion while the editor stays as it was.

#include "capture_support.h"

#include "core/AppError.h"
#include "core/ShortcutAction.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace lumaquill::testing {
namespace {

class CaptureFinishing : public CanvasFixture {
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        select({40, 60, 320, 200});
    }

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
    EXPECT_EQ(completions.front().image.pixels.size(), QSize(320, 200));
    EXPECT_EQ(completions.front().image.size, QSizeF(320, 200));
}

TEST_F(CaptureFinishing, ExportOfADenserScreenHasItsPixelsAndScaledMarks)
{
    open(flatScreen({800, 600}, QColor(128, 128, 128)), viewSize);
    select({40, 60, 320, 200});
    drawRectangle({80, 100}, {200, 200}); // selection-local (40, 40)–(160, 140), 3 points wide

    press(canvas.get(), sKey);

    ASSERT_EQ(completions.size(), 1u);
    const QImage& pixels = completions.front().image.pixels;
    EXPECT_EQ(pixels.size(), QSize(640, 400));
    EXPECT_EQ(completions.front().image.size, QSizeF(320, 200));
    const QColor pink = canvas->history().marks().front().color;
    // The left edge at x 40 points is 6 pixels wide around pixel column 80.
    const int row = 400 - 90 * 2;
    for (int x = 78; x < 82; ++x)
        EXPECT_TRUE(near(pixels.pixelColor(x, row), pink, 8)) << "column " << x;
    EXPECT_EQ(pixels.pixelColor(86, row), QColor(128, 128, 128));
    EXPECT_EQ(pixels.pixelColor(20, 20), QColor(128, 128, 128));
}

struct EditorKey {
    const char* name;
    Key key;
    std::optional<CaptureAction> action; // none: cancels
};

class CaptureEditorKeys : public CaptureFinishing,
                          public ::testing::WithParamInterface<EditorKey> {};

TEST_P(CaptureEditorKeys, KeyFinishesWithItsActionOrCancels)
{
    press(canvas.get(), GetParam().key);

    if (GetParam().action) {
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions.front().action, *GetParam().action);
        EXPECT_EQ(cancels, 0);
    } else {
        EXPECT_TRUE(completions.empty());
        EXPECT_EQ(cancels, 1);
    }
}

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

TEST_F(CaptureFinishing, OtherKeysAndModifiedBindingsDoNothing)
{
    press(canvas.get(), {Qt::Key_S, x11::s, Qt::ShiftModifier, QStringLiteral("S")});
    press(canvas.get(), {Qt::Key_Return, x11::returnKey, Qt::ControlModifier});
    press(canvas.get(), {Qt::Key_A, 38, Qt::NoModifier, QStringLiteral("a")});

    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(cancels, 0);
}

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

    press(canvas.get(), sKey);
    press(input, f1Key);
    press(input, f3Key);

    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(textInput(), input);
    EXPECT_EQ(input->text(), QStringLiteral("中文 s"));
}

TEST_F(CaptureFinishing, ReturnCommitsTheTextThenASecondReturnCopiesIt)
{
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
    press(QApplication::focusWidget() ? QApplication::focusWidget() : canvas.get(), returnKey);

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::copy);
    const QColor pink = canvas->history().marks().front().color;
    EXPECT_EQ(pixelsNear(plain, pink), 0);
    EXPECT_GT(pixelsNear(completions.front().image.pixels, pink), 40);
}

TEST_F(CaptureFinishing, EscapeDiscardsTheTextThenASecondEscapeCancels)
{
    canvas->choose(DrawTool::text);
    click({100, 100});
    QTest::keyClicks(textInput(), QStringLiteral("draft"));

    press(textInput(), escapeKey);
    EXPECT_EQ(cancels, 0);
    press(QApplication::focusWidget() ? QApplication::focusWidget() : canvas.get(), escapeKey);

    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(canvas->history().marks().empty());
}

TEST_F(CaptureFinishing, FinishingCommitsOpenTextIntoTheResult)
{
    canvas->choose(DrawTool::text);
    click({100, 100});
    QTest::keyClicks(textInput(), QStringLiteral("WWW"));

    canvas->finish(CaptureAction::pin);

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(textInput(), nullptr);
    EXPECT_GT(pixelsNear(completions.front().image.pixels, canvas->history().marks().front().color),
              40);
}

TEST_F(CaptureFinishing, UndoRestoresTheEarlierExportAndRedoBringsTheMarkBack)
{
    press(canvas.get(), sKey);
    drawRectangle({80, 100}, {200, 200});
    press(canvas.get(), sKey);

    press(canvas.get(), ctrlZ);
    press(canvas.get(), sKey);
    press(canvas.get(), ctrlY);
    press(canvas.get(), sKey);

    ASSERT_EQ(completions.size(), 4u);
    EXPECT_NE(completions[0].image.pixels, completions[1].image.pixels);
    EXPECT_EQ(completions[2].image.pixels, completions[0].image.pixels);
    EXPECT_EQ(completions[3].image.pixels, completions[1].image.pixels);
}

TEST_F(CaptureFinishing, RefusedCompletionShowsTheOwnersMessageAndSIsRetried)
{
    drawRectangle({80, 100}, {200, 200});
    canvas->choose(DrawTool::pen);
    int attempts = 0;
    canvas->onComplete = [&](const PointImage& image, CaptureAction action) {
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
    EXPECT_EQ(canvas->selection(), QRectF(40, 60, 320, 200));
    EXPECT_EQ(canvas->history().marks().size(), 1u);
    EXPECT_EQ(canvas->tool(), DrawTool::pen);

    QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(canvas->hasFocus());
    press(canvas.get(), sKey);

    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions.front().action, CaptureAction::save);
}

TEST_F(CaptureFinishing, MissingScreenPictureIsReportedNotCrashed)
{
    open(QImage(), viewSize);
    select({40, 60, 320, 200});

    press(canvas.get(), sKey);

    EXPECT_TRUE(completions.empty());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->informativeText(), QStringLiteral("请先框选截图区域。"));
}

TEST_F(CaptureFinishing, WithoutACompletionCallbackFinishingIsSkipped)
{
    canvas->onComplete = nullptr;
    canvas->onCancel = nullptr;

    press(canvas.get(), sKey);
    press(canvas.get(), escapeKey);

    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(CaptureFinishing, OneKeyBoundToTwoActionsTakesTheEarlierLine)
{
    Settings settings(QStringLiteral("/tmp/lumaquill-tests"));
    settings.shortcuts[rawValue(ShortcutAction::undo)] = Shortcut(1, 0);    // S, like save
    settings.shortcuts[rawValue(ShortcutAction::cancel)] = Shortcut(12, 0); // Q
    open(flatScreen(viewSize.toSize(), Qt::gray), viewSize, false, settings);
    select({40, 60, 320, 200});
    drawRectangle({80, 100}, {200, 200});

    press(canvas.get(), sKey);
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(canvas->history().marks().empty()) << "S undid instead of saving";

    press(canvas.get(), {Qt::Key_Q, 24, Qt::NoModifier, QStringLiteral("q")});
    EXPECT_EQ(cancels, 1);
    press(canvas.get(), escapeKey);
    EXPECT_EQ(cancels, 2) << "Escape cancels whatever cancel is bound to";
}

} // namespace
} // namespace lumaquill::testing
