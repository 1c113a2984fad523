// The tray menu on its own: its commands reach the owner, the tooltip follows the hot keys,
// and the recent shots are offered for pinning.

#include "app/StatusMenu.h"
#include "core/ImageIO.h"
#include "core/ShotStore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace lumaquill;

namespace {

// Wires every menu callback to append a word, or the pinned location, to heard, so a test checks
// which operation a menu item reached.
class StatusMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // No shot store exists until a test emplaces one, so the menu receives null before that.
        menu.shotStore = [this] { return store ? &*store : nullptr; };
        menu.onCapture = [this] { heard << QStringLiteral("capture"); };
        menu.onPaste = [this] { heard << QStringLiteral("paste"); };
        menu.onTogglePins = [this] { heard << QStringLiteral("toggle"); };
        menu.onShowSettings = [this] { heard << QStringLiteral("settings"); };
        menu.onQuit = [this] { heard << QStringLiteral("quit"); };
        menu.onPinRecent = [this](const QString& location) { heard << location; };
        menu.setup();
    }

    // Indices count every action of the menu as Qt lists them, in order.
    QAction* item(int index) const { return menu.menu()->actions().at(index); }

    QTemporaryDir folder;
    std::optional<ShotStore> store;
    QStringList heard;
    StatusMenu menu;
};

struct CommandCase {
    int index;
    const char* heard;
};

void PrintTo(const CommandCase& entry, std::ostream* out)
{
    *out << "item" << entry.index << "_" << entry.heard;
}

class Commands : public StatusMenuTest, public ::testing::WithParamInterface<CommandCase> {};

} // namespace

TEST_P(Commands, EachItemReachesItsOperation)
{
    item(GetParam().index)->trigger();
    EXPECT_EQ(heard, QStringList{QString::fromUtf8(GetParam().heard)});
}

// Items 5 and 7 both reach the settings operation; indices not listed are not triggered here.
INSTANTIATE_TEST_SUITE_P(Items, Commands,
                         ::testing::Values(CommandCase{1, "paste"}, CommandCase{2, "toggle"},
                                           CommandCase{5, "settings"}, CommandCase{7, "settings"},
                                           CommandCase{8, "quit"}));

// The capture callback does not run inside trigger; polling up to 50 times 10 ms waits for the
// delayed call.
TEST_F(StatusMenuTest, TheCaptureItemWaitsForTheMenuToLeaveTheScreen)
{
    item(0)->trigger();
    EXPECT_TRUE(heard.isEmpty());
    for (int attempt = 0; attempt < 50 && heard.isEmpty(); ++attempt)
        QTest::qWait(10);
    EXPECT_EQ(heard, QStringList{QStringLiteral("capture")});
}

TEST_F(StatusMenuTest, TheTooltipSaysWhetherEveryHotKeyIsHeld)
{
    EXPECT_EQ(menu.trayIcon()->toolTip(), QStringLiteral("Lumaquill · 截图与贴图"));
    // Any non-empty failure list switches the tooltip to the warning, and an empty one restores
    // the plain tooltip.
    menu.showHotkeyFailures({QStringLiteral("截图：F1（10）")});
    EXPECT_EQ(menu.trayIcon()->toolTip(), QStringLiteral("Lumaquill · 有快捷键被占用，请打开设置"));
    menu.showHotkeyFailures({});
    EXPECT_EQ(menu.trayIcon()->toolTip(), QStringLiteral("Lumaquill · 截图与贴图"));
}

// Showing the menu fills the recent-shots submenu from the store, so the one recorded shot appears
// as one action.
TEST_F(StatusMenuTest, ChoosingARecentShotHandsItsFileToTheOwner)
{
    store.emplace(folder.path());
    QImage image(QSize(20, 10), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const auto location = store->record(ImageIO::png(PointImage{image, QSizeF(20, 10)}), false);
    emit menu.menu()->aboutToShow();
    ASSERT_EQ(menu.recentMenu()->actions().size(), 1);
    menu.recentMenu()->actions().front()->trigger();
    EXPECT_EQ(heard, QStringList{QFile::decodeName(location.c_str())});
}

// Built with false and with no callbacks set; after aboutToShow the first three labels are
// expected to carry no key names.
TEST(StatusMenuOfADemonstration, NamesNoKeysItDoesNotHold)
{
    StatusMenu menu(false);
    menu.setup();
    emit menu.menu()->aboutToShow();
    const QList<QAction*> items = menu.menu()->actions();
    EXPECT_EQ(items.at(0)->text(), QStringLiteral("截图"));
    EXPECT_EQ(items.at(1)->text(), QStringLiteral("贴图"));
    EXPECT_EQ(items.at(2)->text(), QStringLiteral("隐藏 / 显示贴图"));
}
