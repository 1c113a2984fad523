// Text recognition in the editor: the button and the O key read the text in the selection on
// a worker thread, put it on the clipboard and close the editor; without text a notice shows
// and the editor stays.

#include "capture_support.h"

#include "app/ActionButton.h"
#include "core/ShortcutAction.h"
#include "tests/support/RenderedText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>

namespace lumaquill::testing {
namespace {

using fixtures::characterAccuracy;

constexpr QSizeF screenSize{900, 500};
const QStringList shownLines{QStringLiteral("截图已经复制到剪贴板"),
                             QStringLiteral("Screenshots are saved as PNG files")};

// A light screen with two lines of text near its top-left corner, the rest empty.
QImage screenWithText()
{
    QImage screen = flatScreen(screenSize.toSize(), QColor(250, 250, 250));
    QPainter painter(&screen);
    painter.drawImage(40, 40, fixtures::renderedText(shownLines, fixtures::chineseFace, 22));
    return screen;
}

class CaptureTextRecognition : public CanvasFixture {
protected:
    void SetUp() override
    {
        open(screenWithText(), screenSize);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Around the text (canvas points, y upwards).
    QRectF textArea() const { return QRectF(20, screenSize.height() - 20, 600, -140); }
    // The lower right part of the screen, where there is nothing to read.
    QRectF emptyArea() const { return QRectF(500, 250, 350, -200); }

    ActionButton* recognizeButton() const
    {
        for (ActionButton* candidate : canvas->findChildren<ActionButton*>()) {
            if (candidate->accessibleName() == QStringLiteral("识别文字"))
                return candidate;
        }
        return nullptr;
    }

    // Until the recognition has ended one way or another.
    void waitForRecognition()
    {
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return cancels > 0 || !canvas->isRecognizing(); }, 120000));
    }
};

TEST_F(CaptureTextRecognition, TheButtonPutsTheTextOnTheClipboardAndClosesTheEditor)
{
    select(textArea());
    ASSERT_NE(recognizeButton(), nullptr);
    recognizeButton()->click();
    EXPECT_TRUE(canvas->isRecognizing());
    EXPECT_FALSE(recognizeButton()->isEnabled());
    EXPECT_EQ(canvas->notice(), QStringLiteral("正在识别文字…"));
    EXPECT_EQ(canvas->cursor().shape(), Qt::BusyCursor);

    waitForRecognition();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(completions.empty());
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_GE(characterAccuracy(shownLines.join(QString()), text), 0.9) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("剪贴板"))) << text.toStdString();
    // Plain text only, no picture beside it.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasImage());
}

TEST_F(CaptureTextRecognition, TheOKeyRecognisesTooAndASecondRequestMeanwhileIsIgnored)
{
    select(textArea());
    press(canvas.get(), oKey);
    EXPECT_TRUE(canvas->isRecognizing());
    press(canvas.get(), oKey);
    recognizeButton()->click();

    waitForRecognition();
    EXPECT_EQ(cancels, 1);
    QTest::qWait(50);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("PNG")));
}

TEST_F(CaptureTextRecognition, NoTextLeavesANoticeAndTheEditorOpen)
{
    select(emptyArea());
    recognizeButton()->click();
    waitForRecognition();

    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(canvas->notice(), QStringLiteral("未识别到文字"));
    EXPECT_TRUE(recognizeButton()->isEnabled());
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // The editor still works: a copy finishes as usual.
    press(canvas.get(), returnKey);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].action, CaptureAction::copy);
}

TEST_F(CaptureTextRecognition, CancellingWhileRecognisingDropsTheResult)
{
    select(textArea());
    recognizeButton()->click();
    ASSERT_TRUE(canvas->isRecognizing());
    press(canvas.get(), escapeKey);
    EXPECT_EQ(cancels, 1);
    canvas.reset();
    // Long enough for the worker to have finished had it not been told to stop.
    QTest::qWait(3000);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(CaptureTextRecognition, WithoutASelectionTheKeyIsRefused)
{
    press(canvas.get(), oKey);
    EXPECT_FALSE(canvas->isRecognizing());
    EXPECT_EQ(cancels, 0);
}

TEST_F(CaptureTextRecognition, ABindingOnOWins)
{
    Settings settings(QStringLiteral("/tmp/lumaquill-tests"));
    settings.shortcuts[rawValue(ShortcutAction::save)] = Shortcut(31, 0);
    open(screenWithText(), screenSize, false, settings);
    select(textArea());
    press(canvas.get(), oKey);

    EXPECT_FALSE(canvas->isRecognizing());
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].action, CaptureAction::save);
}

} // namespace
} // namespace lumaquill::testing
