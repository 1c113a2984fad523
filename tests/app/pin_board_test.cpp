// The pins on their own: which image pasting picks, when it refuses, and hiding them all.

#include "pin_support.h"

#include "app/PinBoard.h"
#include "app/PinWindow.h"
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "core/ShotStore.h"
#include "platform/PlatformLoader.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace lumaquill;
using lumaquill::fixtures::solidImage;

namespace {

// Wires the board's callbacks to fixture fields, so each test decides what store, last shot and
// capture state the board sees, and collects every reported error in errors.
class PinBoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The clipboard is cleared here and in TearDown so an image from one test never becomes
        // the next test's paste.
        QGuiApplication::clipboard()->clear();
        store.emplace(folder.path());
        // Returns nullptr once store is reset, which is how the save test takes the store away.
        board.shotStore = [this] { return store ? &*store : nullptr; };
        board.lastShot = [this] { return lastShot; };
        board.isCaptureBusy = [this] { return captureBusy; };
        board.onError = [this](const std::exception& error) { errors << describe(error); };
    }

    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    void putOnClipboard(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::green);
        QGuiApplication::clipboard()->setImage(image);
    }

    void recordShot(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Records a PNG whose point size equals its pixel size; the false argument is passed
        // through as given.
        store->record(ImageIO::png(PointImage{image, QSizeF(size)}), false);
    }

    QSize pinnedSize() const
    {
        const auto pins = board.windows();
        // The size of the newest pin's pixels, or an empty QSize when there is no pin, which is
        // what the "nothing" case expects.
        return pins.empty() ? QSize() : pins.back()->image().pixels.size();
    }

    QTemporaryDir folder;
    std::optional<ShotStore> store;
    std::optional<PointImage> lastShot;
    bool captureBusy = false;
    QStringList errors;
    // Must stay declared before board: members initialise in declaration order, and board moves
    // clipboardReader and windowHints out of platform.
    PlatformServices platform = loadPlatform();
    PinBoard board{std::move(platform.clipboardReader), std::move(platform.windowHints)};
};

// What is at hand when pasting, and which of it becomes the pin.
struct PasteCase {
    const char* name;
    bool clipboard; // 70 × 50
    bool lastShot;  // 30 × 20
    bool recent;    // 22 × 12
    QSize pinned;   // empty: nothing pinned
};

void PrintTo(const PasteCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class Pasting : public PinBoardTest, public ::testing::WithParamInterface<PasteCase> {};

} // namespace

// Expected priority: the clipboard's 70×50 image, else the last shot's 30×20, else the newest
// recorded 22×12; with none of them there is no pin and exactly one error message.
TEST_P(Pasting, PinsTheClipboardThenTheLastShotThenTheNewestRecentShot)
{
    const PasteCase& entry = GetParam();
    if (entry.clipboard)
        putOnClipboard(QSize(70, 50));
    if (entry.lastShot)
        lastShot = solidImage(QSizeF(30, 20));
    if (entry.recent)
        recordShot(QSize(22, 12));

    board.pasteImage();
    EXPECT_EQ(pinnedSize(), entry.pinned);
    if (entry.pinned.isEmpty())
        EXPECT_EQ(errors,
                  QStringList{QStringLiteral("先截图并复制，或复制一张图片，再使用贴图。")});
    else
        EXPECT_TRUE(errors.isEmpty());
}

// The fourth argument names each instance after entry.name, so it reads as
// WhatIsAtHand/Pasting.recentOnly and so on.
INSTANTIATE_TEST_SUITE_P(
    WhatIsAtHand, Pasting,
    ::testing::Values(PasteCase{"everything", true, true, true, QSize(70, 50)},
                      PasteCase{"lastShotAndRecent", false, true, true, QSize(30, 20)},
                      PasteCase{"recentOnly", false, false, true, QSize(22, 12)},
                      PasteCase{"nothing", false, false, false, QSize()}),
    [](const ::testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

// Unlike the "nothing" case, a busy capture yields neither a pin nor an error, even though the
// clipboard has an image.
TEST_F(PinBoardTest, WhileACaptureIsBusyPastingPinsNothingAndSaysNothing)
{
    putOnClipboard(QSize(70, 50));
    captureBusy = true;
    board.pasteImage();
    EXPECT_TRUE(board.windows().empty());
    EXPECT_TRUE(errors.isEmpty());
}

// keepsHidden is false before togglePins, and afterwards true only for the board's own pin, never
// for a widget it did not create.
TEST_F(PinBoardTest, WhileHiddenOnlyItsOwnPinsAreKeptHidden)
{
    board.createPin(solidImage(QSizeF(40, 30)));
    PinWindow* pin = board.windows().front();
    QWidget stranger;
    EXPECT_FALSE(board.keepsHidden(pin));
    board.togglePins();
    EXPECT_TRUE(board.keepsHidden(pin));
    EXPECT_FALSE(board.keepsHidden(&stranger));
    EXPECT_FALSE(pin->isVisible());
}

TEST_F(PinBoardTest, AFileThatNoLongerLoadsPinsNothing)
{
    // A path that does not exist gives no pin and, unlike an empty paste, no error.
    board.pinFile(folder.filePath(QStringLiteral("gone.png")));
    EXPECT_TRUE(board.windows().empty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PinBoardTest, APinSavedWithoutAStoreIsRefused)
{
    board.createPin(solidImage(QSizeF(40, 30)));
    store.reset();
    // Only AppError is caught; any other exception type escapes and fails the test, and FAIL is
    // reached only when onSave does not throw at all.
    try {
        board.windows().front()->onSave(solidImage(QSizeF(40, 30)));
        FAIL() << "saving without a store succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("保存目录不可用。"));
    }
}
