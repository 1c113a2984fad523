// The pin's view: what it paints and how mouse, wheel and context menu reach the pin.

#include "app/PinView.h"
#include "app/PinWindow.h"
#include "pin_support.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

using namespace lumaquill;
using lumaquill::fixtures::solidImage;
using lumaquill::fixtures::testSettings;

namespace {

// Builds a pin from the test settings, shows it and waits for exposure, so the tests that grab
// pixels or send input act on a mapped window. A failed wait is recorded by EXPECT_TRUE, but the
// pin is still returned.
std::unique_ptr<PinWindow> shownPin(const PointImage& image)
{
    auto pin = std::make_unique<PinWindow>(image, testSettings());
    pin->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pin.get()));
    return pin;
}

// Requests activation and then waits for it. The accent-frame and click tests depend on which pin
// is active, so without the wait they could read state before the window system has switched.
void activate(QWidget* window)
{
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// A wheel turn over the view at a point given in widget coordinates (y downwards).
void turnWheel(QWidget* view, QPointF position, QPoint pixelDelta, QPoint angleDelta,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The event carries the local position and its global mapping, no scroll phase and
    // non-inverted deltas. pixelDelta and angleDelta are passed separately, so a case can give
    // one, the other or both. sendEvent delivers it synchronously, so zoom or opacity can be read
    // right after.
    QWheelEvent event(position, view->mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

QColor pixelAt(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

QImage rendering(QWidget* view)
{
    // Converting to ARGB32 gives unpremultiplied pixels, so pixelColor can be compared directly
    // with opaque QColor values.
    return view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QMenu* openMenu(QWidget* view, QPoint position)
{
    // A context-menu event sent straight to the view stands in for a right click. The menu is then
    // found as a visible child of the view, so a view that makes no menu yields nullptr.
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view->mapToGlobal(position));
    QApplication::sendEvent(view, &event);
    for (QMenu* menu : view->findChildren<QMenu*>())
        if (menu->isVisible())
            return menu;
    return nullptr;
}

// Opens the context menu, picks the item and lets the menu go, as a click on the item would.
void chooseMenuItem(QWidget* view, const QString& text)
{
    QMenu* menu = openMenu(view, {20, 20});
    // An ASSERT in a void helper returns from this helper only; the calling test goes on, but the
    // failure is recorded.
    ASSERT_NE(menu, nullptr);
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            chosen = action;
    ASSERT_NE(chosen, nullptr) << text.toStdString();
    // Closing before triggering means effects such as hiding the pin are checked with no menu
    // still open over it.
    menu->close();
    chosen->trigger();
}

// --- Painting ---

TEST(pinView, TheImageIsStretchedOverTheWholePin)
{
    // Four coloured quadrants of 2 × 2 pixels, shown on the smallest pin of 16 × 16 points.
    QImage pixels(4, 4, QImage::Format_ARGB32_Premultiplied);
    const QColor topLeft = Qt::red, topRight = Qt::green, bottomLeft = Qt::blue,
                 bottomRight = Qt::yellow;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.setPixelColor(
                x, y, y < 2 ? (x < 2 ? topLeft : topRight) : (x < 2 ? bottomLeft : bottomRight));
    // The pin is given a 4 × 4 point picture, which is below the 16 × 16 smallest pin, so the
    // picture is drawn four times larger.
    PinWindow pin({pixels, QSizeF(4, 4)}, testSettings());

    // The pin is not shown. grab() still renders the view at its laid-out size, which the next
    // line expects to be 16 × 16.
    const QImage shown = rendering(pin.view());

    ASSERT_EQ(shown.size(), QSize(16, 16));
    // Pixels 1 and 14 lie well inside the 8 × 8 quadrants, away from the seam at 8, so these
    // checks hold whether or not scaling blends neighbouring pixels.
    EXPECT_EQ(pixelAt(shown, 1, 1), topLeft);
    EXPECT_EQ(pixelAt(shown, 14, 1), topRight);
    EXPECT_EQ(pixelAt(shown, 1, 14), bottomLeft);
    EXPECT_EQ(pixelAt(shown, 14, 14), bottomRight);
}

TEST(pinView, AShrunkPictureKeepsItsLayoutAndColours)
{
    QImage pixels(4000, 3000, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    for (int y = 0; y < 3000; ++y)
        for (int x = 2000; x < 4000; ++x)
            pixels.setPixelColor(x, y, Qt::green);
    PinWindow pin({pixels, QSizeF(4000, 3000)}, testSettings());
    // This confirms that fitting shrank the picture; without it the test would not exercise the
    // downscaled drawing.
    ASSERT_LT(pin.zoom(), 1);

    const QImage shown = rendering(pin.view());
    const int middle = shown.height() / 2;

    // Sampling on the middle row, two pixels in from each side, keeps clear of the edges and of
    // the red–green boundary at the horizontal centre.
    EXPECT_EQ(pixelAt(shown, 2, middle), QColor(Qt::red));
    EXPECT_EQ(pixelAt(shown, shown.width() - 3, middle), QColor(Qt::green));
}

TEST(pinView, AccentFrameShowsOnlyWhileThePinIsActive)
{
    const QColor picture(Qt::darkCyan);
    auto pin = shownPin(solidImage({100, 80}, picture));
    auto other = shownPin(solidImage({50, 50}));
    const QColor accent = pin->view()->palette().color(QPalette::Highlight);
    // If the accent matched the picture colour, the frame checks below could not tell the two
    // apart.
    ASSERT_NE(accent, picture);

    activate(pin.get());
    QImage shown = rendering(pin->view());
    // Corners and edge midpoints of the 100 × 80 pin; 99 and 79 are the last column and row.
    for (const QPoint edge :
         {QPoint(0, 0), QPoint(99, 0), QPoint(0, 79), QPoint(99, 79), QPoint(50, 0), QPoint(0, 40)})
        EXPECT_EQ(pixelAt(shown, edge.x(), edge.y()), accent) << edge.x() << "," << edge.y();
    EXPECT_EQ(pixelAt(shown, 1, 1), picture) << "the frame is one point wide";
    EXPECT_EQ(pixelAt(shown, 50, 40), picture);

    // Activating the other pin deactivates this one, and a fresh grab shows the picture reaching
    // the very edge.
    activate(other.get());
    shown = rendering(pin->view());
    EXPECT_EQ(pixelAt(shown, 0, 0), picture);
    EXPECT_EQ(pixelAt(shown, 50, 0), picture);
}

// --- Mouse ---

TEST(pinView, DoubleClickResetsAZoomedPinAboutItsCentre)
{
    auto pin = shownPin(solidImage({100, 80}));
    pin->scale(2.5, {0, 0});
    // The centre is taken after zooming. Example: the 250 × 200 pin shrinks back to 100 × 80, so
    // each side moves in by 75 and 60 points and the centre stays put.
    const QPointF centre = QRectF(pin->geometry()).center();

    QTest::mouseDClick(pin->view(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    EXPECT_EQ(pin->zoom(), 1.0);
    EXPECT_EQ(pin->geometry().size(), QSize(100, 80));
    EXPECT_NEAR(QRectF(pin->geometry()).center().x(), centre.x(), 0.5);
    EXPECT_NEAR(QRectF(pin->geometry()).center().y(), centre.y(), 0.5);
}

TEST(pinView, ASingleClickActivatesThePinAndLeavesItsSize)
{
    auto pin = shownPin(solidImage({100, 80}));
    auto other = shownPin(solidImage({50, 50}));
    pin->scale(2, {0, 0});
    activate(other.get());
    const QRect before = pin->geometry();

    // Another pin is active and the zoom is 2, so the click must bring activation and focus
    // without being taken as half of a double click that resets the size.
    QTest::mouseClick(pin->view(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));

    EXPECT_TRUE(QTest::qWaitForWindowActive(pin.get()));
    EXPECT_TRUE(pin->view()->hasFocus());
    EXPECT_EQ(pin->geometry(), before);
    EXPECT_EQ(pin->zoom(), 2.0);
}

TEST(pinView, DraggingFromAnyPointMovesThePinWithThePointer)
{
    auto pin = shownPin(solidImage({100, 80}));
    const QPoint start = pin->pos();
    const QPoint pressed = pin->view()->mapToGlobal(QPoint(70, 60));
    // Offscreen no window manager takes the move, so the pin follows the pointer itself.
    const auto moveTo = [&](QPoint global) {
        // The point is mapped from global coordinates on each move, because the view moves with
        // the pointer. A fixed local point would stand for a different screen point after the
        // first step.
        QTest::mouseMove(pin->view(), pin->view()->mapFromGlobal(global));
    };

    QTest::mousePress(pin->view(), Qt::LeftButton, Qt::NoModifier, QPoint(70, 60));
    moveTo(pressed + QPoint(30, 5));
    moveTo(pressed + QPoint(120, -45));
    QTest::mouseRelease(pin->view(), Qt::LeftButton, Qt::NoModifier,
                        pin->view()->mapFromGlobal(pressed + QPoint(120, -45)));
    // The pin moves by the pointer's total displacement of (120, −45). The intermediate (30, 5)
    // step and the press point make no difference.
    EXPECT_EQ(pin->pos(), start + QPoint(120, -45));

    // Once released, moving the pointer leaves the pin where it is.
    moveTo(pressed + QPoint(200, 200));
    EXPECT_EQ(pin->pos(), start + QPoint(120, -45));
    EXPECT_EQ(pin->geometry().size(), QSize(100, 80));
}

// --- Wheel ---

struct WheelCase {
    const char* name;
    QPoint pixelDelta;
    QPoint angleDelta;
    // The delta the zoom should see: pixels when the event has them, otherwise as many lines
    // as the desktop scrolls per notch, times these notches, unless a fixed value is given.
    double notches;
    // When set, this replaces the notches × scroll-lines product; it is used for the capped and
    // pixel cases.
    std::optional<double> fixedDelta;
    // Selects the expected factor: 0.012 per pixel when true, 0.08 per line when false.
    bool precise;
};

// Lets gtest name each parameter by its case name in test output instead of dumping bytes.
void PrintTo(const WheelCase& c, std::ostream* out)
{
    *out << c.name;
}

class pinViewWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(pinViewWheel, ZoomsAboutThePointer)
{
    const WheelCase& c = GetParam();
    auto pin = shownPin(solidImage({100, 80}));
    const QPointF pointer(25, 20);
    // This is the screen point under the pointer. The pointer is measured from the top-left, in
    // widget coordinates.
    const QPointF before = pin->geometry().topLeft() + pointer;

    turnWheel(pin->view(), pointer, c.pixelDelta, c.angleDelta);

    const double delta = c.fixedDelta.value_or(c.notches * QApplication::wheelScrollLines());
    // Example: one notch with three scroll lines gives delta 3, so the zoom is exp(0.24) ≈ 1.271
    // and the width is about 127 points.
    const double expectedZoom = std::exp(delta * (c.precise ? 0.012 : 0.08));
    EXPECT_NEAR(pin->zoom(), expectedZoom, 1e-12) << c.name;
    EXPECT_NEAR(pin->width(), 100 * expectedZoom, 0.5) << c.name;
    // The picture's spot under the pointer stays under it.
    const QPointF after = pin->geometry().topLeft() + pointer * expectedZoom;
    EXPECT_NEAR(after.x(), before.x(), 1) << c.name;
    EXPECT_NEAR(after.y(), before.y(), 1) << c.name;
}

// The 2400 case expects 20 lines, not notches times scroll lines. The −150 pixel swipe expects
// −20. The touchpad case expects its 9 pixels, not its 72 angle units. Sideways-only scrolling
// expects exp(0) = 1.
INSTANTIATE_TEST_SUITE_P(
    pinView, pinViewWheel,
    ::testing::Values(
        WheelCase{"one wheel notch up enlarges", {}, {0, 120}, 1, {}, false},
        WheelCase{"one wheel notch down shrinks", {}, {0, -120}, -1, {}, false},
        WheelCase{"a high-resolution wheel's half notch", {}, {0, 60}, 0.5, {}, false},
        WheelCase{"many notches at once count as twenty lines", {}, {0, 2400}, 0, 20, false},
        WheelCase{"touchpad pixels", {0, 9}, {0, 72}, 0, 9, true},
        WheelCase{
            "a fast touchpad swipe counts as twenty pixels", {0, -150}, {0, -1200}, 0, -20, true},
        WheelCase{"sideways scrolling leaves the zoom", {}, {120, 0}, 0, 0, false}));

class pinViewTransparency : public ::testing::TestWithParam<Qt::KeyboardModifier> {};

TEST_P(pinViewTransparency, WheelWithCtrlOrSuperChangesOnlyTheTransparency)
{
    const Qt::KeyboardModifier modifier = GetParam();
    auto pin = shownPin(solidImage({100, 80}));
    const QRect geometry = pin->geometry();
    // Qt keeps window opacity in steps of 1/255.
    const double step = 1.0 / 255;
    const double notchLines = QApplication::wheelScrollLines();

    // Each line lowers the opacity by 0.015. With three lines per notch, one notch down gives 1 −
    // 0.045 = 0.955.
    turnWheel(pin->view(), {10, 10}, {}, {0, -120}, modifier);
    EXPECT_NEAR(pin->windowOpacity(), 1 - notchLines * 0.015, step);

    // When pixels are present they count instead of the angle: 4 × 0.015 = 0.06 lower.
    turnWheel(pin->view(), {10, 10}, {0, -4}, {0, -32}, modifier);
    EXPECT_NEAR(pin->windowOpacity(), 1 - notchLines * 0.015 - 4 * 0.015, step);

    // Forty notches would push the opacity well below zero; the expectation is a floor of 0.15.
    for (int notch = 0; notch < 40; ++notch)
        turnWheel(pin->view(), {10, 10}, {}, {0, -120}, modifier);
    EXPECT_NEAR(pin->windowOpacity(), 0.15, step);

    // Forty notches up overshoot 1, and the opacity is expected to stop at exactly 1.0.
    for (int notch = 0; notch < 40; ++notch)
        turnWheel(pin->view(), {10, 10}, {}, {0, 120}, modifier);
    EXPECT_EQ(pin->windowOpacity(), 1.0);

    // With the modifier held, the wheel does not zoom or move the pin at all.
    EXPECT_EQ(pin->zoom(), 1.0);
    EXPECT_EQ(pin->geometry(), geometry);
}

INSTANTIATE_TEST_SUITE_P(pinView, pinViewTransparency,
                         ::testing::Values(Qt::ControlModifier, Qt::MetaModifier));

TEST(pinView, TransparencyContinuesFromAnOpacitySetElsewhere)
{
    auto pin = shownPin(solidImage({100, 80}));
    // Lowers the opacity by 10 × 0.015 to 0.85, before it is set to 0.5 from outside the view.
    turnWheel(pin->view(), {10, 10}, {0, -10}, {0, -80}, Qt::ControlModifier);
    pin->setWindowOpacity(0.5);

    turnWheel(pin->view(), {10, 10}, {0, 10}, {0, 80}, Qt::ControlModifier);

    // 0.65 shows the step starts from the window's current opacity, not from the 0.85 the wheel
    // last produced.
    EXPECT_NEAR(pin->windowOpacity(), 0.5 + 10 * 0.015, 1.0 / 255);
}

// --- Context menu ---

TEST(pinViewMenu, OffersCopySaveOriginalSizeAndDeleteWithoutKeys)
{
    auto pin = shownPin(solidImage({100, 80}));

    QMenu* menu = openMenu(pin->view(), {20, 20});

    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        // No item may carry a key shortcut, whatever its text.
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    // Only the first four texts are checked, in order; the items after them are covered by the
    // next test.
    EXPECT_EQ(texts.mid(0, 4),
              QStringList({QStringLiteral("复制"), QStringLiteral("保存"),
                           QStringLiteral("原始大小"), QStringLiteral("删除贴图")}));
    menu->close();
}

// Zooming, fading and resetting by mouse have no item; the menu names them below the items,
// where they cannot be chosen.
TEST(pinViewMenu, NamesTheMouseGesturesBelowTheItems)
{
    auto pin = shownPin(solidImage({100, 80}));

    QMenu* menu = openMenu(pin->view(), {20, 20});

    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // Eight actions: four items, a separator at index 4 and three hints from index 5.
    ASSERT_EQ(actions.size(), 8);
    EXPECT_TRUE(actions.at(4)->isSeparator());
    QStringList hints;
    for (QAction* action : actions.mid(5)) {
        hints << action->text();
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_EQ(hints, QStringList({QStringLiteral("滚轮：缩放"), QStringLiteral("Ctrl+滚轮：透明度"),
                                  QStringLiteral("双击：原始大小")}));
    menu->close();
}

TEST(pinViewMenu, ItemsActOnThePin)
{
    auto pin = shownPin(solidImage({100, 80}));
    int saves = 0, closes = 0;
    pin->onSave = [&](const PointImage&) { ++saves; };
    pin->onClose = [&] { ++closes; };
    // Zooming first makes the reset item's effect visible.
    pin->scale(3, {0, 0});

    chooseMenuItem(pin->view(), QStringLiteral("保存"));
    EXPECT_EQ(saves, 1);

    chooseMenuItem(pin->view(), QStringLiteral("原始大小"));
    EXPECT_EQ(pin->zoom(), 1.0);
    EXPECT_EQ(pin->geometry().size(), QSize(100, 80));

    chooseMenuItem(pin->view(), QStringLiteral("删除贴图"));
    // Deleting hides the pin and reports to onClose exactly once.
    EXPECT_FALSE(pin->isVisible());
    EXPECT_EQ(closes, 1);
}

// --- Outside a pin ---

TEST(pinView, OutsideAPinItDoesNothingAndOffersNoMenu)
{
    QWidget host;
    // The view sits in a plain QWidget rather than a PinWindow, so it has no pin to act on.
    auto* view = new PinView(&host);
    view->resize(100, 80);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(view->createContextMenu(view), nullptr);
    EXPECT_EQ(openMenu(view, {20, 20}), nullptr);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0, QString());
    QApplication::sendEvent(view, &escape);
    // An unaccepted Escape goes on to the parent, so the view claims no keys here.
    EXPECT_FALSE(escape.isAccepted());
    turnWheel(view, {10, 10}, {}, {0, 120});
    QTest::mouseDClick(view, Qt::LeftButton);
    // Neither the wheel nor the double click hides the host or changes its opacity.
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.windowOpacity(), 1.0);
}

} // namespace
