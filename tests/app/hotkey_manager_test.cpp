// The global hot keys: registration, the id of each action, presses, and a key another client
// holds (that last case needs a real X server: it runs under the Xvfb session, and is skipped
// on the offscreen platform).

#include "app/HotKeyManager.h"
#include "core/Settings.h"
#include "platform/PlatformLoader.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lumaquill;

namespace {

// Pairs the manager with a non-owning pointer to its grabber, taken before ownership moves into
// the manager, so tests can emit the grabber's activated signal directly; structured bindings
// unpack it in field order, grabber then manager.
struct ManagerWithGrabber {
    GlobalKeyGrabber* grabber = nullptr;
    std::unique_ptr<HotKeyManager> manager;
};

ManagerWithGrabber makeManager()
{
    // Which grabber this is depends on the platform loadPlatform() loads, so the same tests reach
    // real X grabs under xcb and not under offscreen.
    auto grabber = loadPlatform().keyGrabber;
    // Read before the move on the next line, since after std::move the unique_ptr is empty.
    GlobalKeyGrabber* raw = grabber.get();
    return {raw, std::make_unique<HotKeyManager>(std::move(grabber))};
}

// Starts from the default settings for the /tmp/shots folder and overrides one action's shortcut,
// with shortcuts indexed by rawValue(action).
Settings settingsWith(ShortcutAction action, Shortcut shortcut)
{
    Settings settings(QStringLiteral("/tmp/shots"));
    settings.shortcuts[rawValue(action)] = shortcut;
    return settings;
}

// The tests that need another X client to hold a key skip unless the Qt platform is xcb.
bool onRealXServer()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

} // namespace

// The expected ids 1 to 4 follow the action order capture, quickCapture, pin, togglePins, as the
// press cases below map them; comparing whole vectors also makes the order of registered() part of
// the check.
TEST(HotKeyManager, RegisteringFreeKeysHoldsAllFourActionsUnderIdsOneToFour)
{
    auto [grabber, manager] = makeManager();
    const QStringList failures = manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(manager->registered(), (std::vector<int>{1, 2, 3, 4}));
}

// A second registerAll must not add to the first; any duplicate or extra id makes the vector
// comparison fail.
TEST(HotKeyManager, RegisteringTwiceLeavesExactlyOneRegistrationPerAction)
{
    auto [grabber, manager] = makeManager();
    manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    EXPECT_EQ(manager->registered(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(HotKeyManager, UnregisterAllReleasesEveryKey)
{
    auto [grabber, manager] = makeManager();
    manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    manager->unregisterAll();
    EXPECT_TRUE(manager->registered().empty());
}

// id is what the grabber reports; action is the action expected from it, or nullopt where the
// manager must ignore the id.
struct PressCase {
    int id;
    std::optional<ShortcutAction> action;
};

// gtest prints each parameter through this, so failures read as, for example, "id5".
void PrintTo(const PressCase& entry, std::ostream* out)
{
    *out << "id" << entry.id;
}

class HotKeyPress : public testing::TestWithParam<PressCase> {};

TEST_P(HotKeyPress, MapsTheIdToItsGlobalActionOrIgnoresIt)
{
    // No registerAll here: the id delivered through activated alone must pick the action.
    auto [grabber, manager] = makeManager();
    std::vector<ShortcutAction> received;
    manager->onAction = [&received](ShortcutAction action) { received.push_back(action); };
    emit grabber->activated(GetParam().id);
    if (GetParam().action) {
        // ASSERT rather than EXPECT, so front() is never read from an empty vector.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received.front(), *GetParam().action);
    } else {
        EXPECT_TRUE(received.empty());
    }
}

// Besides ids 1 to 4, 0, 5 and -1 cover just below, just above and negative ids, all of which must
// raise nothing.
INSTANTIATE_TEST_SUITE_P(EveryIdAndBeyond, HotKeyPress,
                         testing::Values(PressCase{1, ShortcutAction::capture},
                                         PressCase{2, ShortcutAction::quickCapture},
                                         PressCase{3, ShortcutAction::pin},
                                         PressCase{4, ShortcutAction::togglePins},
                                         PressCase{0, std::nullopt}, PressCase{5, std::nullopt},
                                         PressCase{-1, std::nullopt}));

// Another X client holds a key; the manager reports it and keeps the other three.
class HeldKey {
public:
    // Runs python3 with python-xlib to grab the keycode and modifier mask on the root window; the
    // script syncs so the grab has reached the server, prints "held", then blocks on stdin so the
    // grab lasts until the destructor.
    HeldKey(int x11Keycode, int modifierMask)
    {
        const QString script = QStringLiteral(R"(
import sys
from Xlib import X, display
d = display.Display()
d.screen().root.grab_key(int(sys.argv[1]), int(sys.argv[2]), True, X.GrabModeAsync, X.GrabModeAsync)
d.sync()
print("held", flush=True)
sys.stdin.read()
)");
        holder.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), script, QString::number(x11Keycode),
                      QString::number(modifierMask)});
        // Waits up to ten seconds for the first line; held stays false if the process does not
        // start, prints nothing in time or prints anything other than "held".
        held = holder.waitForReadyRead(10000) && holder.readLine().trimmed() == "held";
    }
    // Closing stdin ends sys.stdin.read(), so the script exits and its grab goes with its
    // connection; it is killed if it has not finished within five seconds.
    ~HeldKey()
    {
        holder.closeWriteChannel();
        if (!holder.waitForFinished(5000))
            holder.kill();
    }
    bool isHeld() const { return held; }

private:
    QProcess holder;
    bool held = false;
};

// Only capture's F1 is taken, so the failure names capture with the key label F1 and a number in
// full-width parentheses, and ids 2 to 4 stay registered.
TEST(HotKeyManager, AKeyHeldByAnotherClientIsReportedWithItsTitleLabelAndXError)
{
    if (!onRealXServer())
        GTEST_SKIP() << "needs a real X server";
    // F1 is X11 keycode 67, the capture default.
    HeldKey other(67, 0);
    ASSERT_TRUE(other.isHeld()) << "the other client could not grab F1";

    auto [grabber, manager] = makeManager();
    const QStringList failures = manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    EXPECT_EQ(failures, QStringList{title(ShortcutAction::capture) + QStringLiteral("：F1（10）")});
    EXPECT_EQ(manager->registered(), (std::vector<int>{2, 3, 4}));
}

// Shift+F3 is grabbed before F3, yet the failures must list pin before togglePins, in action
// order; only the prefixes are checked, so the number in parentheses is left open.
TEST(HotKeyManager, RefusalsAreListedInTheOrderOfTheGlobalActions)
{
    if (!onRealXServer())
        GTEST_SKIP() << "needs a real X server";
    // Shift+F3 (X11 keycode 69, shift mask 1) for togglePins, F3 for pin.
    HeldKey shiftF3(69, 1);
    HeldKey f3(69, 0);
    ASSERT_TRUE(shiftF3.isHeld() && f3.isHeld());

    auto [grabber, manager] = makeManager();
    const QStringList failures = manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].startsWith(title(ShortcutAction::pin) + QStringLiteral("：F3（")));
    EXPECT_TRUE(
        failures[1].startsWith(title(ShortcutAction::togglePins) + QStringLiteral("：Shift+F3（")));
    EXPECT_EQ(manager->registered(), (std::vector<int>{1, 2}));
}

// The HeldKey dies at the end of the inner scope, freeing F1; the second registerAll must then
// register capture, which the first call could not.
TEST(HotKeyManager, AKeyFreedByItsHolderCanBeRegisteredAgain)
{
    if (!onRealXServer())
        GTEST_SKIP() << "needs a real X server";
    auto [grabber, manager] = makeManager();
    {
        HeldKey other(67, 0);
        ASSERT_TRUE(other.isHeld());
        EXPECT_EQ(manager->registerAll(Settings(QStringLiteral("/tmp/shots"))).size(), 1);
    }
    EXPECT_TRUE(manager->registerAll(Settings(QStringLiteral("/tmp/shots"))).isEmpty());
    EXPECT_EQ(manager->registered(), (std::vector<int>{1, 2, 3, 4}));
}

// capture moves to shortcut 122 with option and shift while F1 stays held; the new key is free, so
// all four ids register, with id 1 still capture.
TEST(HotKeyManager, MovingAnActionAwayFromAHeldKeyRegistersIt)
{
    if (!onRealXServer())
        GTEST_SKIP() << "needs a real X server";
    HeldKey other(67, 0);
    ASSERT_TRUE(other.isHeld());
    auto [grabber, manager] = makeManager();
    const Settings settings =
        settingsWith(ShortcutAction::capture, Shortcut(122, Shortcut::option | Shortcut::shift));
    EXPECT_TRUE(manager->registerAll(settings).isEmpty());
    EXPECT_EQ(manager->registered(), (std::vector<int>{1, 2, 3, 4}));
}
