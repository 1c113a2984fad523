// The pin window: how it fits a picture to the screen, zooms about an anchor, answers its keys,
// reports failures and tells its owner that it closed.

#include "app/PinView.h"
#include "app/PinWindow.h"
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "pin_support.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace lumaquill;
using lumaquill::fixtures::solidImage;
using lumaquill::fixtures::testSettings;

// Where the anchor tests hold the pin, in their names.
void PrintTo(const QPointF& point, std::ostream* out)
{
    *out << point.x() << ',' << point.y();
}

namespace {

// Uses the screen under the cursor, or the primary screen when the cursor is on none. The
// expectations below compare against this available geometry, which excludes panels.
QRectF visibleFrame()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

// The window's bottom-left corner with y upwards, as the pin's owner thinks of it.
QPointF bottomLeftUpwards(const QRect& geometry)
{
    // The bottom edge is negated to make y point upwards. Example: geometry (10, 20, 100, 80)
    // gives (10, −100); differences between two such points read as movement in the owner's terms.
    return {double(geometry.x()), -double(geometry.y() + geometry.height())};
}

// Where a point given in pin coordinates (y upwards from the bottom) sits on the screen.
QPointF screenPointOfAnchor(const QRect& geometry, QPointF anchor)
{
    // Anchor (0, 0) is the bottom-left corner on screen. For a 100 × 80 pin at (x, y), anchor
    // (100, 80) maps to (x + 100, y).
    return {geometry.x() + anchor.x(), geometry.y() + geometry.height() - anchor.y()};
}

// A key as X11 delivers it: the physical keycode rides along, as it does from the X server.
bool pressKey(QWidget* target, int qtKey, quint32 x11Keycode,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The result is the event's accepted flag after dispatch, which the tests read as whether the
    // pin claimed the key.
    QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, x11Keycode, 0, 0, QString());
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

QMessageBox* openSheet(const PinWindow& pin)
{
    // Finds a message box that is a visible child of the pin; a pin showing no message box yields
    // nullptr.
    for (QMessageBox* box : pin.findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

struct PinFixture {
    std::unique_ptr<PinWindow> pin;
    int closes = 0;
    int saves = 0;

    explicit PinFixture(const PointImage& image, const Settings& settings = testSettings())
        : pin(std::make_unique<PinWindow>(image, settings))
    {
        // The callbacks capture this, so the fixture must stay where it was built for the counts
        // to land in it.
        pin->onClose = [this] { ++closes; };
        pin->onSave = [this](const PointImage&) { ++saves; };
    }

    void show()
    {
        pin->show();
        // The ASSERT returns from show() only; the test goes on after a failed exposure, with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pin.get()));
    }
};

// --- Fitting the picture to the screen ---

TEST(pinWindow, SmallImageOpensAtItsOwnSizeCentredOnTheVisibleFrame)
{
    // Geometry is checked before showing, so the size and centring are set at construction.
    PinWindow pin(solidImage({100, 80}), testSettings());

    EXPECT_EQ(pin.zoom(), 1.0);
    EXPECT_EQ(pin.geometry().size(), QSize(100, 80));
    const QPointF centre = QRectF(pin.geometry()).center();
    EXPECT_NEAR(centre.x(), visibleFrame().center().x(), 0.5);
    EXPECT_NEAR(centre.y(), visibleFrame().center().y(), 0.5);
}

TEST(pinWindow, TitleAndWindowKindMakeAFloatingToolWithoutFrame)
{
    PinWindow pin(solidImage({100, 80}), testSettings());

    EXPECT_EQ(pin.windowTitle(), QStringLiteral("Lumaquill · 桌面贴图"));
    EXPECT_EQ(pin.windowType(), Qt::Tool);
    EXPECT_TRUE(pin.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(pin.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(pin.testAttribute(Qt::WA_TranslucentBackground));
    // The constructor leaves the pin hidden.
    EXPECT_FALSE(pin.isVisible()) << "the owner shows the pin";
}

struct FittingCase {
    const char* name;
    QSizeF imageSize;
    // Which side of the visible frame limits the zoom.
    enum class Limit { none, width, height } limit;
};

void PrintTo(const FittingCase& c, std::ostream* out)
{
    *out << c.name;
}

class pinWindowFitting : public ::testing::TestWithParam<FittingCase> {};

TEST_P(pinWindowFitting, LargeImageShrinksToSeventyPercentOfTheVisibleFrameOnItsTighterSide)
{
    const FittingCase& c = GetParam();
    const QRectF visible = visibleFrame();
    // Example: with a 1920 × 1080 frame, the 4000 × 1000 photo gets a width zoom of 1344 / 4000 =
    // 0.336 and a height zoom of 756 / 1000 = 0.756, so the width limits.
    const double widthZoom = 0.7 * visible.width() / c.imageSize.width();
    const double heightZoom = 0.7 * visible.height() / c.imageSize.height();
    const double expectedZoom = c.limit == FittingCase::Limit::width ? widthZoom : heightZoom;
    // On a very large screen an image may already fit, and the shrink would not be exercised.
    ASSERT_LT(expectedZoom, 1) << "the case needs a larger image on this screen";
    ASSERT_LE(expectedZoom, std::min(widthZoom, heightZoom)) << "the case names the wrong side";

    PinWindow pin(solidImage(c.imageSize), testSettings());

    EXPECT_DOUBLE_EQ(pin.zoom(), expectedZoom) << c.name;
    // The thin strip at zoom 0.0448 would be under one point tall. The window is raised to the
    // 16-point minimum while the zoom keeps its value.
    EXPECT_NEAR(pin.width(), std::max(expectedZoom * c.imageSize.width(), 16.0), 0.5) << c.name;
    EXPECT_NEAR(pin.height(), std::max(expectedZoom * c.imageSize.height(), 16.0), 0.5) << c.name;
    EXPECT_NEAR(QRectF(pin.geometry()).center().x(), visible.center().x(), 0.5) << c.name;
    EXPECT_NEAR(QRectF(pin.geometry()).center().y(), visible.center().y(), 0.5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    pinWindow, pinWindowFitting,
    ::testing::Values(FittingCase{"wide photo", {4000, 1000}, FittingCase::Limit::width},
                      FittingCase{"tall page", {1000, 6000}, FittingCase::Limit::height},
                      FittingCase{"very thin strip", {30000, 10}, FittingCase::Limit::width}));

TEST(pinWindow, FourByThreeImageOfFourThousandPointsFitsBothSides)
{
    const QRectF visible = visibleFrame();
    // Example: on 1920 × 1080, 756 / 3000 = 0.252 beats 1344 / 4000 = 0.336, giving a 1008 × 756
    // pin.
    const double expectedZoom =
        std::min(0.7 * visible.height() / 3000, 0.7 * visible.width() / 4000);

    PinWindow pin(solidImage({4000, 3000}), testSettings());

    EXPECT_DOUBLE_EQ(pin.zoom(), expectedZoom);
    EXPECT_NEAR(pin.width(), expectedZoom * 4000, 0.5);
    EXPECT_NEAR(pin.height(), expectedZoom * 3000, 0.5);
    EXPECT_LE(pin.width(), 0.7 * visible.width() + 0.5);
    EXPECT_LE(pin.height(), 0.7 * visible.height() + 0.5);
}

TEST(pinWindow, TinyImageOpensAsASixteenPointSquareAtFullZoom)
{
    // The 4 × 4 picture opens at 16 × 16, but the zoom stays 1 rather than becoming 4.
    PinWindow pin(solidImage({4, 4}), testSettings());

    EXPECT_EQ(pin.zoom(), 1.0);
    EXPECT_EQ(pin.geometry().size(), QSize(16, 16));
    pin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pin));
    EXPECT_EQ(pin.view()->geometry(), pin.rect()) << "the view covers the whole pin";
}

TEST(pinWindow, EmptyImageStillOpensAsASmallPin)
{
    // A default PointImage has no size, yet the pin still gets the smallest window.
    PinWindow pin(PointImage{}, testSettings());

    EXPECT_EQ(pin.zoom(), 1.0);
    EXPECT_EQ(pin.geometry().size(), QSize(16, 16));
}

// --- Zooming ---

TEST(pinWindow, DoublingAboutTheCentreGrowsTheFrameEquallyOnAllSides)
{
    PinWindow pin(solidImage({100, 80}), testSettings());
    const QRect before = pin.geometry();

    // Doubling about the centre (50, 40) of a 100 × 80 pin gives 200 × 160. The bottom-left moves
    // 50 left and 40 down in y-up terms, and the top-right moves the same amounts out.
    pin.scale(2, {50, 40});

    EXPECT_EQ(pin.zoom(), 2.0);
    EXPECT_EQ(pin.geometry().size(), QSize(200, 160));
    EXPECT_EQ(bottomLeftUpwards(pin.geometry()) - bottomLeftUpwards(before), QPointF(-50, -40));

    pin.resetZoom();

    EXPECT_EQ(pin.zoom(), 1.0);
    // The reset restores the exact earlier geometry, not just the size.
    EXPECT_EQ(pin.geometry(), before);
}

class pinWindowAnchor : public ::testing::TestWithParam<QPointF> {};

TEST_P(pinWindowAnchor, ZoomKeepsThePointUnderTheAnchorInPlace)
{
    const QPointF anchor = GetParam();
    PinWindow pin(solidImage({100, 80}), testSettings());
    const QPointF before = screenPointOfAnchor(pin.geometry(), anchor);

    pin.scale(2, anchor);

    // The same spot of the picture now lies twice as far from the pin's bottom-left corner.
    const QPointF after = screenPointOfAnchor(pin.geometry(), anchor * 2);
    EXPECT_NEAR(after.x(), before.x(), 0.5);
    EXPECT_NEAR(after.y(), before.y(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(pinWindow, pinWindowAnchor,
                         ::testing::Values(QPointF(0, 0), QPointF(100, 80), QPointF(100, 0),
                                           QPointF(10, 70), QPointF(33, 21)));

TEST(pinWindow, RepeatedZoomingStopsAtEightAndAtOneTwentieth)
{
    PinWindow pin(solidImage({100, 80}), testSettings());

    // Ten doublings would reach 1024; the zoom stops at 8, giving 800 × 640.
    for (int step = 0; step < 10; ++step)
        pin.scale(2, {0, 0});
    EXPECT_EQ(pin.zoom(), 8.0);
    EXPECT_EQ(pin.geometry().size(), QSize(800, 640));

    // Twenty halvings from 8 stop at 0.05. The 100 × 80 picture would then be 5 × 4, so the window
    // is raised to 16 × 16.
    for (int step = 0; step < 20; ++step)
        pin.scale(0.5, {0, 0});
    EXPECT_EQ(pin.zoom(), 0.05);
    EXPECT_EQ(pin.geometry().size(), QSize(16, 16)) << "5 × 4 points is below the smallest pin";
}

TEST(pinWindow, TheWindowStaysWithinSixteenThousandPointsWhileTheZoomKeepsItsValue)
{
    PinWindow pin(solidImage({4000, 3000}), testSettings());

    // The zoom stops at 8, but 32000 × 24000 points is too large, so each side of the window is
    // clamped to 16000.
    pin.scale(1000, {0, 0});

    EXPECT_EQ(pin.zoom(), 8.0);
    EXPECT_EQ(pin.geometry().size(), QSize(16000, 16000));

    // Zooming back out retraces from 8, not from the clamped window size.
    pin.scale(0.25, {0, 0});
    EXPECT_EQ(pin.zoom(), 2.0);
    // 2 × 4000 and 2 × 3000 show the size is derived from the kept zoom again.
    EXPECT_EQ(pin.geometry().size(), QSize(8000, 6000));
}

TEST(pinWindow, ZoomingFromADraggedPositionStartsWhereTheWindowIsNow)
{
    PinWindow pin(solidImage({100, 80}), testSettings());
    // A non-integer zoom makes the window size come from rounding before the move.
    pin.scale(1.1, {0, 0});
    pin.move(pin.pos() + QPoint(37, -12));
    const QRect dragged = pin.geometry();

    // A factor of 1 after a manual move must leave the moved geometry exactly as it is.
    pin.scale(1, {0, 0});

    EXPECT_EQ(pin.geometry(), dragged);
}

TEST(pinWindow, ScalingByANonNumberChangesNothing)
{
    PinWindow pin(solidImage({100, 80}), testSettings());
    const QRect before = pin.geometry();

    // A NaN factor and an infinite anchor coordinate are both ignored.
    pin.scale(std::numeric_limits<double>::quiet_NaN(), {50, 40});
    pin.scale(2, {std::numeric_limits<double>::infinity(), 0});

    EXPECT_EQ(pin.zoom(), 1.0);
    EXPECT_EQ(pin.geometry(), before);
}

// --- Closing ---

struct CloseCase {
    const char* name;
    int qtKey;
    quint32 x11Keycode;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class pinWindowClosing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(pinWindowClosing, KeyClosesThePinAndTheOwnerHearsOfItOnce)
{
    const CloseCase& c = GetParam();
    Settings settings = testSettings();
    settings.shortcuts[rawValue(ShortcutAction::cancel)] = Shortcut(12, 0); // the Q position
    PinFixture fixture(solidImage({100, 80}), settings);
    fixture.show();

    // The case's modifiers go with the key. For Escape, Shift+Ctrl still closes the pin.
    pressKey(fixture.pin->view(), c.qtKey, c.x11Keycode, c.modifiers);

    EXPECT_FALSE(fixture.pin->isVisible()) << c.name;
    EXPECT_EQ(fixture.closes, 1) << c.name;

    // An owner that shows the pin again (showing all pins, say) and closes it once more.
    fixture.pin->close();
    fixture.show();
    fixture.pin->deletePin();
    EXPECT_EQ(fixture.closes, 1) << c.name << ": closing again is not news";
}

INSTANTIATE_TEST_SUITE_P(pinWindow, pinWindowClosing,
                         ::testing::Values(CloseCase{"Escape", Qt::Key_Escape, 9, Qt::NoModifier},
                                           CloseCase{"Escape with modifiers", Qt::Key_Escape, 9,
                                                     Qt::ShiftModifier | Qt::ControlModifier},
                                           CloseCase{"the cancel binding", Qt::Key_Q, 24,
                                                     Qt::NoModifier}));

TEST(pinWindow, DeletingThePinClosesItAndTellsTheOwner)
{
    PinFixture fixture(solidImage({100, 80}));
    fixture.show();

    // Calling deletePin directly, without a key or menu, hides the pin and notifies the owner.
    fixture.pin->deletePin();

    EXPECT_FALSE(fixture.pin->isVisible());
    EXPECT_EQ(fixture.closes, 1);
}

TEST(pinWindow, ClosingWithoutAnOwnerCallbackIsFine)
{
    PinWindow pin(solidImage({100, 80}), testSettings());
    pin.show();

    // A pin with no onClose set still closes on Escape.
    pressKey(pin.view(), Qt::Key_Escape, 9);

    EXPECT_FALSE(pin.isVisible());
}

// --- Keys ---

TEST(pinWindow, DefaultKeysSaveAndResetTheZoom)
{
    PinFixture fixture(solidImage({100, 80}));
    fixture.show();
    fixture.pin->scale(3, {0, 0});

    // The key counts as handled and calls onSave once.
    EXPECT_TRUE(pressKey(fixture.pin->view(), Qt::Key_S, 39));
    EXPECT_EQ(fixture.saves, 1);

    // This key resets the zoom without closing the pin.
    EXPECT_TRUE(pressKey(fixture.pin->view(), Qt::Key_0, 19));
    EXPECT_EQ(fixture.pin->zoom(), 1.0);
    EXPECT_EQ(fixture.pin->geometry().size(), QSize(100, 80));
    EXPECT_TRUE(fixture.pin->isVisible());
}

struct CopyKeyCase {
    const char* name;
    int qtKey;
    quint32 x11Keycode;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const CopyKeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class pinWindowCopyKey : public ::testing::TestWithParam<CopyKeyCase> {};

TEST_P(pinWindowCopyKey, PutsThePictureOnTheClipboard)
{
    const CopyKeyCase& c = GetParam();
    const PointImage image = solidImage({100, 80}, Qt::magenta);
    PinFixture fixture(image);
    fixture.show();
    // Clearing first makes sure any data found afterwards came from the key press.
    QGuiApplication::clipboard()->clear();

    EXPECT_TRUE(pressKey(fixture.pin->view(), c.qtKey, c.x11Keycode, c.modifiers)) << c.name;

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr) << c.name;
    // The clipboard carries PNG bytes identical to ImageIO::png of the same picture.
    EXPECT_EQ(data->data(QStringLiteral("image/png")), ImageIO::png(image)) << c.name;
    EXPECT_TRUE(fixture.pin->isVisible()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    pinWindow, pinWindowCopyKey,
    ::testing::Values(CopyKeyCase{"F1, the copy binding", Qt::Key_F1, 67, Qt::NoModifier},
                      CopyKeyCase{"Ctrl+C", Qt::Key_C, 54, Qt::ControlModifier}));

TEST(pinWindow, KeysIdentifyThePhysicalPositionNotTheCharacter)
{
    PinFixture fixture(solidImage({100, 80}));
    fixture.show();

    // Under another layout the key in the S position may type anything; it still saves.
    pressKey(fixture.pin->view(), Qt::Key_O, 39);
    EXPECT_EQ(fixture.saves, 1);
    // Key_S arriving with a different keycode does not save.
    pressKey(fixture.pin->view(), Qt::Key_S, 32);
    EXPECT_EQ(fixture.saves, 1);
}

TEST(pinWindow, OtherKeysGoOnToTheDefaultHandling)
{
    PinFixture fixture(solidImage({100, 80}));
    fixture.show();

    EXPECT_FALSE(pressKey(fixture.pin->view(), Qt::Key_A, 38));
    // Modifiers must match exactly, so an extra Shift turns the save key into an unhandled key.
    EXPECT_FALSE(pressKey(fixture.pin->view(), Qt::Key_S, 39, Qt::ShiftModifier))
        << "Shift+S is not the save binding";
    EXPECT_EQ(fixture.saves, 0);
    EXPECT_EQ(fixture.closes, 0);
    EXPECT_TRUE(fixture.pin->isVisible());
}

TEST(pinWindow, APinKeepsTheKeysItWasMadeWith)
{
    Settings settings = testSettings();
    PinFixture earlier(solidImage({100, 80}), settings);
    // Settings are copied when a pin is built, so this change affects only the pin built after it.
    settings.shortcuts[rawValue(ShortcutAction::save)] = Shortcut(35, 0); // the P position
    PinFixture later(solidImage({100, 80}), settings);
    earlier.show();
    later.show();

    pressKey(earlier.pin->view(), Qt::Key_S, 39);
    pressKey(later.pin->view(), Qt::Key_S, 39);
    EXPECT_EQ(earlier.saves, 1);
    EXPECT_EQ(later.saves, 0);

    pressKey(earlier.pin->view(), Qt::Key_P, 33);
    pressKey(later.pin->view(), Qt::Key_P, 33);
    EXPECT_EQ(earlier.saves, 1);
    EXPECT_EQ(later.saves, 1);
}

// --- Failures ---

TEST(pinWindow, FailedSaveShowsTheOwnersMessageOnThePin)
{
    PinFixture fixture(solidImage({100, 80}));
    fixture.show();
    fixture.pin->scale(2, {0, 0});
    fixture.pin->onSave = [](const PointImage&) {
        throw AppError(QStringLiteral("保存文件夹已满"));
    };

    pressKey(fixture.pin->view(), Qt::Key_S, 39);

    // The sheet shows a fixed headline, with the thrown AppError's text as the informative text.
    QMessageBox* sheet = openSheet(*fixture.pin);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("贴图操作未完成"));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("保存文件夹已满"));
    // Window-modal ties the sheet to the pin rather than blocking the whole application.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Nothing of the pin is lost.
    EXPECT_TRUE(fixture.pin->isVisible());
    EXPECT_EQ(fixture.pin->zoom(), 2.0);
    EXPECT_EQ(fixture.closes, 0);
    // Accepting dismisses the sheet so it does not outlive the test.
    sheet->accept();
}

TEST(pinWindow, PlatformErrorsShowTheirOwnText)
{
    PinFixture fixture(solidImage({100, 80}));
    fixture.show();
    fixture.pin->onSave = [](const PointImage&) {
        // A std::system_error thrown from onSave is shown with its error_code's own message.
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
    };

    // Calling saveImage directly reaches the same error handling as the key.
    fixture.pin->saveImage();

    QMessageBox* sheet = openSheet(*fixture.pin);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(
        sheet->informativeText(),
        QString::fromStdString(std::make_error_code(std::errc::no_space_on_device).message()));
    sheet->accept();
}

TEST(pinWindow, SavingWithoutAnOwnerDoesNothing)
{
    PinWindow pin(solidImage({100, 80}), testSettings());
    pin.show();

    // With no onSave set, the save key shows no sheet and leaves the pin as it was.
    pressKey(pin.view(), Qt::Key_S, 39);

    EXPECT_EQ(openSheet(pin), nullptr);
    EXPECT_TRUE(pin.isVisible());
}

TEST(pinWindow, CopyingAPictureWithoutPixelsShowsTheEncodersMessageAndKeepsTheClipboard)
{
    PinFixture fixture(PointImage{});
    fixture.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier text"));

    // Encoding an image without pixels fails, so a sheet shows the encoder's message.
    fixture.pin->copyImage();

    QMessageBox* sheet = openSheet(*fixture.pin);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("贴图操作未完成"));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("图片无法转换为 PNG。"));
    // The earlier clipboard text survives the failed copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier text"));
    sheet->accept();
}

} // namespace
