// The capture window: a frameless window above everything that exactly covers its screen and
// hands the keyboard to its canvas.

#include "capture_support.h"

#include "app/CaptureWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumaquill::testing {
namespace {

class CaptureWindowTest : public ::testing::Test {
protected:
    QScreen* screen = QGuiApplication::primaryScreen();
    CaptureWindow window{screen, quadrantScreen(screen->geometry().size()),
                         Settings(QStringLiteral("/tmp/lumaquill-tests")), false};
};

TEST_F(CaptureWindowTest, CoversItsScreenWithoutDecorationsAboveEverything)
{
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumaquill · 截图编辑器"));
    EXPECT_EQ(window.geometry(), screen->geometry());
}

TEST_F(CaptureWindowTest, CanvasFillsTheWindowWithTheScreensSizeInPoints)
{
    ASSERT_NE(window.canvas(), nullptr);
    EXPECT_EQ(window.canvas()->parentWidget(), &window);
    EXPECT_EQ(window.canvas()->geometry(), QRect(QPoint(0, 0), screen->geometry().size()));
    EXPECT_EQ(window.canvas()->accessibleName(), QStringLiteral("截图选区与标注画布"));
}

TEST_F(CaptureWindowTest, PresentingShowsItAndGivesTheCanvasTheKeyboard)
{
    window.present();
    QApplication::processEvents();

    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.canvas()->hasFocus());
}

TEST_F(CaptureWindowTest, KeysOfThePresentedWindowReachTheCanvas)
{
    int cancels = 0;
    window.canvas()->onCancel = [&] { ++cancels; };
    window.present();
    QApplication::processEvents();

    press(QApplication::focusWidget() ? QApplication::focusWidget() : &window, escapeKey);

    EXPECT_EQ(cancels, 1);
}

TEST(CaptureWindowWithoutScreen, FallsBackToThePrimaryScreen)
{
    CaptureWindow window(nullptr, QImage(), Settings(QStringLiteral("/tmp/lumaquill-tests")), true);

    EXPECT_EQ(window.geometry(), QGuiApplication::primaryScreen()->geometry());
}

} // namespace
} // namespace lumaquill::testing
