// The settings window's life on its own: when it may open, the trial registration of the
// chosen keys, and what a save hands back.

#include "app/SettingsSession.h"
#include "app/SettingsWindowController.h"
#include "core/AppError.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace lumaquill;

namespace {

// Fixture that wires a session's callbacks to counters and records, so each test sees which hooks
// a call reached and how often.
class SettingsSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Only the fixture's own session is wired here; a second session made inside a test must
        // be passed to connect itself.
        connect(session);
    }

    void connect(SettingsSession& target)
    {
        // Each callback captures this, so a test that sets captureBusy or refusals before a call
        // changes what the session sees.
        target.isCaptureBusy = [this] { return captureBusy; };
        target.pauseHotkeys = [this] { ++pauses; };
        target.registerHotkeys = [this](const Settings& trial) {
            tried.push_back(trial);
            // Returning refusals lets a test fail the trial registration; an empty list means
            // every key was accepted.
            return refusals;
        };
        target.onAdopt = [this](const Settings& saved, const ShotStore& store) {
            adopted = saved;
            // The store's root is kept as a QString so it can be compared with the chosen
            // saveDirectory.
            adoptedRoot = QFile::decodeName(store.root().c_str());
        };
        target.onClosed = [this] { ++closings; };
    }

    QString profile() const { return folder.filePath(QStringLiteral("profile")); }

    Settings chosenSettings() const
    {
        Settings settings(folder.filePath(QStringLiteral("shots")));
        settings.hasCompletedSetup = true;
        return settings;
    }

    // Opens with default Settings, an empty failure list and no permissions page.
    void open(SettingsSession& target) { target.show(Settings(), {}, std::nullopt); }

    QTemporaryDir folder;
    // Declared after folder, so the temporary directory exists when profile() runs during member
    // initialisation; the demonstration test passes true where this passes false.
    SettingsSession session{SettingsStore(profile()), false};
    bool captureBusy = false;
    int pauses = 0;
    int closings = 0;
    QStringList refusals;
    std::vector<Settings> tried;
    std::optional<Settings> adopted;
    QString adoptedRoot;
};

} // namespace

TEST_F(SettingsSessionTest, NoWindowOpensWhileACaptureIsBusy)
{
    captureBusy = true;
    open(session);
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(pauses, 0);
}

TEST_F(SettingsSessionTest, OneWindowHoldsTheHotKeysOffUntilItCloses)
{
    open(session);
    ASSERT_TRUE(session.isOpen());
    SettingsWindowController* window = session.openWindow();
    EXPECT_TRUE(window->isVisible());
    // The first open pauses the hot keys once; a second open hands back the same window without
    // pausing again.
    EXPECT_EQ(pauses, 1);
    open(session);
    EXPECT_EQ(session.openWindow(), window);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(closings, 0);

    window->close();
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(closings, 1);
}

TEST_F(SettingsSessionTest, ASaveTriesTheKeysWritesTheFileAndHandsOverTheNewStore)
{
    open(session);
    const Settings chosen = chosenSettings();
    session.save(chosen);
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried.front(), chosen);
    // Let go again at once: the window is still open.
    EXPECT_EQ(pauses, 2);
    // Reloading from a fresh store gives back exactly the chosen settings, so the file was
    // written.
    EXPECT_EQ(SettingsStore(profile()).load(), chosen);
    EXPECT_EQ(adopted, chosen);
    EXPECT_EQ(adoptedRoot, chosen.saveDirectory);
}

TEST_F(SettingsSessionTest, ARefusedKeyFailsTheSaveAndNothingIsWrittenOrAdopted)
{
    refusals = {QStringLiteral("截图：F1（10）"), QStringLiteral("贴图：F3（10）")};
    open(session);
    try {
        session.save(chosenSettings());
        FAIL() << "a save with refused keys succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("快捷键被占用：\n截图：F1（10）\n贴图：F3（10）"));
    }
    // The save pauses the hot keys again after the trial even when it fails, so the count matches
    // the successful save.
    EXPECT_EQ(pauses, 2);
    EXPECT_FALSE(QFile::exists(profile()));
    EXPECT_FALSE(adopted.has_value());
}

TEST_F(SettingsSessionTest, AnUnusableSaveFolderFailsTheSaveBeforeAnythingIsWritten)
{
    // A regular file named blocked stands where the save folder should go, so the save throws
    // before the profile file is written.
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings chosen = chosenSettings();
    chosen.saveDirectory = blocker.fileName();
    EXPECT_ANY_THROW(session.save(chosen));
    EXPECT_FALSE(QFile::exists(profile()));
    EXPECT_FALSE(adopted.has_value());
}

TEST_F(SettingsSessionTest, ADemonstrationSavesWithoutTryingTheKeys)
{
    // true makes the session a demonstration; it saves without being opened first.
    SettingsSession demo(SettingsStore(profile()), true);
    connect(demo);
    // Refusals that would fail a normal save prove that the demonstration never calls
    // registerHotkeys.
    refusals = {QStringLiteral("截图：F1（10）")};
    demo.save(chosenSettings());
    EXPECT_TRUE(tried.empty());
    EXPECT_EQ(adopted, chosenSettings());
}

// On a desktop that shows no tray menu the window is the way to the save folder and to
// quitting; its buttons reach the owner, and the window stays as it was.
TEST_F(SettingsSessionTest, TheTrayMenusOtherItemsAreButtonsThatReachTheOwner)
{
    QStringList heard;
    session.onOpenFolder = [&] { heard << QStringLiteral("folder"); };
    session.onQuit = [&] { heard << QStringLiteral("quit"); };
    open(session);
    SettingsWindowController* window = session.openWindow();
    ASSERT_NE(window, nullptr);
    // Both buttons are clicked in turn, and the order in heard shows that each reached its own
    // callback.
    for (const char* name : {"openFolder", "quitApplication"}) {
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    EXPECT_EQ(heard, (QStringList{QStringLiteral("folder"), QStringLiteral("quit")}));
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("openFolder"))->text(),
              QStringLiteral("打开保存文件夹"));
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("quitApplication"))->text(),
              QStringLiteral("退出Lumaquill"));
    // Clicking them neither closes nor replaces the window.
    EXPECT_EQ(session.openWindow(), window);
    EXPECT_EQ(closings, 0);
}
