// The capture window: a frameless window above everything that exactly covers its screen and
// hands the keyboard to its canvas. Runs offscreen and as a client of a headless sway
// (wayland.capture_window_test), where the window is a full-screen one instead.

#include "capture_support.h"

#include "app/CaptureWindow.h"
#include "platform/PlatformLoader.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>

namespace lumaquill::testing {
namespace {

bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

class CaptureWindowTest : public ::testing::Test {
protected:
    QScreen* screen = QGuiApplication::primaryScreen();
    CaptureWindow window{screen, quadrantScreen(screen->geometry().size()),
                         Settings(QStringLiteral("/tmp/lumaquill-tests")), false,
                         currentCapabilities()};
};

TEST_F(CaptureWindowTest, CoversItsScreenWithoutDecorationsAboveEverything)
{
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    // X11 only: on Wayland being full screen is what keeps it above the rest.
    EXPECT_EQ(flags.testFlag(Qt::WindowStaysOnTopHint), !onWayland());
    EXPECT_EQ(flags.testFlag(Qt::X11BypassWindowManagerHint), !onWayland());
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

// A compositor hands the keyboard over when it has mapped the window, some turns of the event
// loop later.
bool canvasGetsTheKeyboard(CaptureWindow& window)
{
    return QTest::qWaitFor([&] { return window.canvas()->hasFocus(); });
}

TEST_F(CaptureWindowTest, PresentingShowsItAndGivesTheCanvasTheKeyboard)
{
    window.present();
    QApplication::processEvents();

    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(canvasGetsTheKeyboard(window));
}

TEST_F(CaptureWindowTest, KeysOfThePresentedWindowReachTheCanvas)
{
    int cancels = 0;
    window.canvas()->onCancel = [&] { ++cancels; };
    window.present();
    QApplication::processEvents();
    ASSERT_TRUE(canvasGetsTheKeyboard(window));

    press(QApplication::focusWidget() ? QApplication::focusWidget() : &window, escapeKey);

    EXPECT_EQ(cancels, 1);
}

// Watches one widget's paint events: how much of it they covered, and which other events of
// interest reached it.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget(widget) { widget->installEventFilter(this); }

    qint64 paintedArea = 0;
    bool paintedWhole = false;
    int activations = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != widget)
            return false;
        if (event->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            for (const QRect& rect : region)
                paintedArea += qint64(rect.width()) * rect.height();
            paintedWhole = paintedWhole || (QRegion(widget->rect()) - region).isEmpty();
        } else if (event->type() == QEvent::WindowActivate ||
                   event->type() == QEvent::WindowDeactivate) {
            ++activations;
        }
        return false;
    }

private:
    QWidget* widget;
};

void letEventsRun()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Showing the editor paints its canvas once: the full repaint Qt asks for after showing a
// widget adds nothing once the window's exposure has painted all of it.
TEST_F(CaptureWindowTest, PresentingPaintsTheCanvasOnce)
{
    CaptureCanvas* canvas = window.canvas();
    PaintWatch canvasPaints(canvas);
    window.present();
    ASSERT_TRUE(canvasGetsTheKeyboard(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvasPaints.paintedWhole; }));
    letEventsRun();

    EXPECT_EQ(canvasPaints.paintedArea, qint64(canvas->width()) * canvas->height());
    // A change after that is painted as before.
    canvas->update();
    letEventsRun();
    EXPECT_EQ(canvasPaints.paintedArea, 2 * qint64(canvas->width()) * canvas->height());
}

// The canvas shows neither the window's activation nor the keyboard focus: losing and
// regaining either repaints none of it (a full repaint of a 4K screen is the editor's most
// expensive step). The toolbar, which does show the activation, still hears of it.
TEST_F(CaptureWindowTest, ActivationAndKeyboardChangesRepaintNoneOfTheCanvas)
{
    CaptureCanvas* canvas = window.canvas();
    PaintWatch canvasPaints(canvas);
    canvas->setSelection(QRectF(40, 40, 200, 120));
    window.present();
    ASSERT_TRUE(canvasGetsTheKeyboard(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvasPaints.paintedWhole; }));
    letEventsRun();
    auto* toolbar = canvas->findChild<QWidget*>(QStringLiteral("capture-toolbar"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->isVisible());
    PaintWatch toolbarEvents(toolbar);

    canvasPaints.paintedArea = 0;
    for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
        QEvent activation(type);
        QApplication::sendEvent(&window, &activation);
        letEventsRun();
    }
    canvas->clearFocus();
    letEventsRun();
    canvas->setFocus(Qt::OtherFocusReason);
    letEventsRun();

    EXPECT_EQ(canvasPaints.paintedArea, 0);
    EXPECT_EQ(toolbarEvents.activations, 2);
}

TEST_F(CaptureWindowTest, OnWaylandItIsFullScreenOnItsOutput)
{
    if (!onWayland())
        GTEST_SKIP() << "Wayland only";
    ASSERT_GE(QGuiApplication::screens().size(), 2);
    for (QScreen* other : QGuiApplication::screens()) {
        CaptureWindow onOther(other, quadrantScreen(other->geometry().size()),
                              Settings(QStringLiteral("/tmp/lumaquill-tests")), false,
                              currentCapabilities());
        onOther.present();
        // The compositor's size and state for it: the whole output, bar included.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return onOther.size() == other->geometry().size() &&
                   onOther.windowState().testFlag(Qt::WindowFullScreen);
        })) << other->name().toStdString();
        EXPECT_EQ(onOther.windowHandle()->screen(), other);
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The canvas shows nothing of the keyboard focus, so its coming and going (as the compositor
// hands an editor the keyboard just after showing it) costs no screen-sized repaint.
TEST_F(CaptureWindowTest, TheKeyboardComingAndGoingRepaintsNothing)
{
    if (onWayland())
        GTEST_SKIP() << "there the compositor's frames decide when a repaint is drawn";
    PaintCounter counter;
    window.canvas()->installEventFilter(&counter);
    window.present();
    ASSERT_TRUE(canvasGetsTheKeyboard(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }));
    QApplication::processEvents();
    const int painted = counter.paints;

    window.canvas()->clearFocus();
    QApplication::processEvents();
    window.canvas()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();

    EXPECT_TRUE(window.canvas()->hasFocus());
    EXPECT_EQ(counter.paints, painted);
}

// How the window covers its screen follows what the platform says of the compositor, not the
// name of the platform Qt runs on.
TEST(CaptureWindowPlacement, FollowsWhetherTheCompositorPlacesWindows)
{
    for (const bool compositorPlacesWindows : {false, true}) {
        PlatformCapabilities platform;
        platform.compositorPlacesWindows = compositorPlacesWindows;
        CaptureWindow window(QGuiApplication::primaryScreen(), QImage(),
                             Settings(QStringLiteral("/tmp/lumaquill-tests")), false, platform);

        const Qt::WindowFlags flags = window.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowStaysOnTopHint), !compositorPlacesWindows);
        EXPECT_EQ(flags.testFlag(Qt::X11BypassWindowManagerHint), !compositorPlacesWindows);
        window.cover();
        EXPECT_EQ(window.windowState().testFlag(Qt::WindowFullScreen), compositorPlacesWindows);
    }
}

TEST(CaptureWindowWithoutScreen, FallsBackToThePrimaryScreen)
{
    CaptureWindow window(nullptr, QImage(), Settings(QStringLiteral("/tmp/lumaquill-tests")), true,
                         currentCapabilities());

    EXPECT_EQ(window.geometry(), QGuiApplication::primaryScreen()->geometry());
}

} // namespace
} // namespace lumaquill::testing
