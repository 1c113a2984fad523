// One capture on its own, without the rest of the shell: its phases, our windows kept out of
// the picture, and delivery.

#include "pin_support.h"

#include "app/CaptureCanvas.h"
#include "app/CaptureSession.h"
#include "app/CaptureWindow.h"
#include "core/AppError.h"
#include "core/ShotStore.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace lumaquill;
using lumaquill::fixtures::solidImage;

namespace {

using Phase = CaptureSession::Phase;

class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        store.emplace(folder.path());
        session.shotStore = [this] { return store ? &*store : nullptr; };
        session.ownWindows = [this] { return std::vector<QWidget*>{&pin}; };
        session.onBusy = [this] { ++busyCalls; };
        session.onIdle = [this] { ++idleCalls; };
        session.onError = [this](const std::exception& error) { errors << describe(error); };
        session.onPin = [this](const PointImage& image) { pinned = image; };
    }

    void TearDown() override
    {
        session.closeOverlays();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Waits out the grab that starts once our windows are off the screen.
    void waitWhilePending()
    {
        for (int attempt = 0; attempt < 100 && session.phase() == Phase::pending; ++attempt)
            QTest::qWait(10);
    }

    QTemporaryDir folder;
    std::optional<ShotStore> store;
    CaptureSession session{nullptr, false};
    // Stands for a pin: one of our windows on screen.
    QWidget pin;
    int busyCalls = 0;
    int idleCalls = 0;
    QStringList errors;
    std::optional<PointImage> pinned;
};

} // namespace

TEST_F(CaptureSessionTest, WithNothingOfOursOnScreenTheGrabAnswersAtOnce)
{
    session.start(false);
    EXPECT_EQ(session.phase(), Phase::editing);
    EXPECT_TRUE(session.isBusy());
    EXPECT_EQ(session.windows().size(), QGuiApplication::screens().size());
    EXPECT_GE(busyCalls, 1);
    EXPECT_EQ(idleCalls, 0);
}

TEST_F(CaptureSessionTest, ASecondStartWhilePendingOrEditingDoesNothing)
{
    pin.show();
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::pending);
    const int busyWhilePending = busyCalls;
    session.start(true);
    EXPECT_EQ(busyCalls, busyWhilePending);

    waitWhilePending();
    ASSERT_EQ(session.phase(), Phase::editing);
    const std::vector<CaptureWindow*> windows = session.windows();
    session.start(false);
    EXPECT_EQ(session.windows(), windows);
}

TEST_F(CaptureSessionTest, OurWindowsAreHiddenForTheGrabAndComeBackWhenTheCaptureEnds)
{
    pin.show();
    session.start(false);
    EXPECT_FALSE(pin.isVisible());
    waitWhilePending();
    ASSERT_EQ(session.phase(), Phase::editing);
    // Not while the editor has the keyboard.
    EXPECT_FALSE(pin.isVisible());

    session.closeOverlays();
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_FALSE(session.isBusy());
    EXPECT_TRUE(pin.isVisible());
    EXPECT_EQ(idleCalls, 1);
}

TEST_F(CaptureSessionTest, AWindowTheOwnerKeepsHiddenStaysHidden)
{
    session.staysHidden = [this](const QWidget* window) { return window == &pin; };
    pin.show();
    session.start(false);
    waitWhilePending();
    session.closeOverlays();
    EXPECT_FALSE(pin.isVisible());
}

TEST_F(CaptureSessionTest, AFailedGrabEndsThePendingPhaseAndALateAnswerIsDropped)
{
    pin.show();
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::pending);
    session.grabFailed(AppError(QStringLiteral("读取屏幕失败")));
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_TRUE(pin.isVisible());
    EXPECT_EQ(idleCalls, 1);
    EXPECT_EQ(errors, QStringList{QStringLiteral("读取屏幕失败")});

    // The grab that was due once our windows were gone does not open anything.
    QTest::qWait(250);
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_TRUE(session.windows().empty());
}

TEST_F(CaptureSessionTest, NoPictureFromAnyDisplayIsReportedAsNoDisplay)
{
    pin.show();
    session.start(false);
    session.imagesArrived({});
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_EQ(errors, QStringList{QStringLiteral("没有找到可截图的显示器。")});
    EXPECT_EQ(idleCalls, 1);
}

TEST_F(CaptureSessionTest, PicturesArrivingWhileIdleOpenNothing)
{
    QImage picture(QSize(40, 30), QImage::Format_RGB32);
    picture.fill(Qt::gray);
    std::vector<ScreenCapture> captures;
    captures.push_back(ScreenCapture{QGuiApplication::primaryScreen(), picture});
    session.imagesArrived(std::move(captures));
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_TRUE(session.windows().empty());
}

TEST_F(CaptureSessionTest, PinningDeliversThroughTheOwnerAndKeepsTheLastImage)
{
    session.start(false);
    ASSERT_FALSE(session.windows().empty());
    const PointImage image = solidImage(QSizeF(24, 16), QColor(200, 20, 90));
    session.complete(image, CaptureAction::pin);

    EXPECT_EQ(session.phase(), Phase::idle);
    ASSERT_TRUE(pinned.has_value());
    EXPECT_EQ(pinned->pixels, image.pixels);
    ASSERT_TRUE(session.hasLastDeliveredImage());
    EXPECT_EQ(session.lastDeliveredImage()->pixels, image.pixels);
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("缓存"))).entryList(QDir::Files).size(), 1);
}

TEST_F(CaptureSessionTest, WithoutAStoreTheImageIsRefusedAndTheEditorStays)
{
    store.reset();
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::editing);
    try {
        session.complete(solidImage(QSizeF(8, 8)), CaptureAction::save);
        FAIL() << "delivery without a store succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请先在设置中选择可写入的保存文件夹。"));
    }
    EXPECT_EQ(session.phase(), Phase::editing);
    EXPECT_FALSE(session.hasLastDeliveredImage());
}

TEST(CaptureSessionDemo, OpensThePreparedPictureWithoutGrabbingOrHidingAnything)
{
    CaptureSession session(nullptr, true);
    QWidget pin;
    pin.show();
    session.ownWindows = [&pin] { return std::vector<QWidget*>{&pin}; };
    session.start(false);
    ASSERT_EQ(session.phase(), Phase::editing);
    ASSERT_EQ(session.windows().size(), 1u);
    EXPECT_FALSE(session.windows().front()->canvas()->selection().isEmpty());
    EXPECT_TRUE(pin.isVisible());
    session.closeOverlays();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
