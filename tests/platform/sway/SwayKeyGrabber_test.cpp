// Runs inside its own headless sway desktop (tests/support/sway-session.sh) whose config binds
// a few keys of its own (see tests/wayland/CMakeLists.txt); keys are pressed through wl-input,
// whose path WL_INPUT gives.

#include "core/Shortcut.h"
#include "platform/sway/SwayKeyGrabber.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumaquill;

namespace {

// Key codes of Shortcut (physical positions) and their X11 keycodes.
constexpr std::uint32_t f1 = 122;
constexpr std::uint32_t f2 = 120;
constexpr std::uint32_t f3 = 99;
constexpr std::uint32_t f4 = 118;
constexpr std::uint32_t f6 = 97;
constexpr std::uint32_t f12 = 111;
// Shortcut's codes are not sway's: the checks below expect f1 to appear in sway as bindcode 67, f6
// as 72, and keyX with command and option as Control+Mod1+53. The grabber has to translate each
// code and modifier set into sway's terms.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t key1 = 18;
constexpr std::uint32_t keyX = 7;
// This is the upper bound in milliseconds for each process start, reply and signal wait below. A
// wait that runs out fails the test instead of hanging it.
constexpr int waitMs = 5000;

// Runs swaymsg with the arguments; its exit status.
int swaymsg(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"), arguments);
    // A swaymsg that does not finish in time yields -1. No exit code equals -1, so callers that
    // compare with 0 see it as a failure.
    if (!process.waitForFinished(waitMs))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
}

// Whether sway holds any binding on the combination: unbinding it fails when none is left.
// Destructive, so only for keys the test no longer needs.
bool swayBinds(const QString& bindcodeCombination)
{
    // unbindcode succeeds only while some binding on those keys exists, so exit 0 means sway held
    // one. It also removes that binding, which is why each combination can be asked about once.
    return swaymsg({QStringLiteral("unbindcode ") + bindcodeCombination}) == 0;
}

// Each test gets a running wl-input process and a fresh grabber connected to the session's sway
// socket. Both are ready before the test body runs.
class SwayKeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SWAYSOCK is set only inside the sway session, and without it there is no socket to
        // connect to.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("SWAYSOCK")) << "run inside sway-session.sh";
        input.start(qEnvironmentVariable("WL_INPUT"), QStringList());
        ASSERT_TRUE(input.waitForStarted(waitMs)) << "WL_INPUT must name the wl-input program";
        // This is a round trip before any key is pressed: its "ok" proves that wl-input reads
        // commands and answers them.
        send(QStringLiteral("sleep 0"));
        // connect gives nullptr when no sway listens at the path, as the last test shows, so the
        // ASSERT stops the test there.
        grabber = SwayKeyGrabber::connect(qEnvironmentVariable("SWAYSOCK"));
        ASSERT_NE(grabber, nullptr);
    }

    void TearDown() override
    {
        // The grabber is destroyed first so that its bindings leave sway before the next test's
        // grabber asks for the same keys. Closing the write channel then lets wl-input finish.
        grabber.reset();
        input.closeWriteChannel();
        input.waitForFinished(waitMs);
    }

    // Presses keys through the compositor's virtual keyboard, as a person would.
    void send(const QString& command)
    {
        input.write(command.toUtf8() + '\n');
        // Every command is answered by one line, and anything but "ok", or no answer within
        // waitMs, fails with the command shown.
        ASSERT_TRUE(input.waitForReadyRead(waitMs))
            << "wl-input did not answer " << command.toStdString();
        ASSERT_EQ(input.readLine().trimmed(), QByteArray("ok")) << command.toStdString();
    }

    // One wl-input process per test keeps the presses on a single pipe, so sway receives them in
    // the order they were sent.
    QProcess input;
    std::unique_ptr<SwayKeyGrabber> grabber;
};

struct FreeKey {
    const char* pressed; // in wl-input's notation
    std::uint32_t keyCode;
    // Going by the cases below, Shortcut::command pairs with ctrl, option with alt, control with
    // super and shift with shift.
    std::uint64_t modifiers;
};

class SwayFreeKey : public SwayKeyGrabberTest, public ::testing::WithParamInterface<FreeKey> {};

TEST_P(SwayFreeKey, IsTakenAndEachPressIsReportedOnceUnderItsId)
{
    const FreeKey& key = GetParam();
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    // The tests expect 0 when the keys are granted; refusals return codes such as alreadyBound or
    // noSuchKey.
    ASSERT_EQ(grabber->grab(3, key.keyCode, key.modifiers), 0);
    send(QStringLiteral("key ") + QLatin1String(key.pressed));
    ASSERT_TRUE(activated.wait(waitMs));
    send(QStringLiteral("key ") + QLatin1String(key.pressed));
    // The second report may already have been recorded. Checking count() first avoids a wait that
    // would see no new signal and fail.
    ASSERT_TRUE(activated.count() == 2 || activated.wait(waitMs));
    // Exactly two reports means each press counts once, with no extra report for a key release.
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 3);
}

// Each case is a combination that the session's config leaves free. Several are near misses of the
// bindings listed in SwayTakenKey.
INSTANTIATE_TEST_SUITE_P(
    Keys, SwayFreeKey,
    ::testing::Values(FreeKey{"F1", f1, 0}, FreeKey{"ctrl+F1", f1, Shortcut::command},
                      FreeKey{"ctrl+alt+x", keyX, Shortcut::command | Shortcut::option},
                      FreeKey{"super+F6", f6, Shortcut::control},
                      FreeKey{"shift+F6", f6, Shortcut::shift},
                      // sway runs "bindsym Ctrl+F2" on neither, nor "bindsym F12" on Shift+F12.
                      FreeKey{"ctrl+shift+F2", f2, Shortcut::command | Shortcut::shift},
                      FreeKey{"shift+F12", f12, Shortcut::shift},
                      // Bound in a mode other than the one sway is in.
                      FreeKey{"F4", f4, 0}));

// F1 is grabbed with command only, so plain F1 and ctrl+shift+F1 must not fire. F6, pressed last,
// serves as a marker that the earlier presses have been handled.
TEST_F(SwayKeyGrabberTest, OnlyTheExactModifiersFire)
{
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    ASSERT_EQ(grabber->grab(2, f6, 0), 0);
    send(QStringLiteral("key F1"));
    send(QStringLiteral("key ctrl+shift+F1"));
    // Presses arrive in order: once F6 is reported, F1 would have been.
    send(QStringLiteral("key F6"));
    ASSERT_TRUE(activated.wait(waitMs));
    // A single report, with id 2, shows that neither F1 press matched.
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
}

// why names the config binding that holds the keys and is printed when a grab is not refused.
struct TakenKey {
    const char* why;
    std::uint32_t keyCode;
    std::uint64_t modifiers;
};

class SwayTakenKey : public SwayKeyGrabberTest, public ::testing::WithParamInterface<TakenKey> {};

TEST_P(SwayTakenKey, BoundInSwaysConfigIsRefusedAsTaken)
{
    const TakenKey& key = GetParam();
    EXPECT_EQ(grabber->grab(1, key.keyCode, key.modifiers), SwayKeyGrabber::alreadyBound)
        << key.why;
}

// These cases mirror sway's own matching: a binding through a $mod variable, a bindcode, F12 also
// caught with Ctrl held, and exclam reached through Shift+1. Compare them with the free cases
// ctrl+shift+F2 and shift+F12.
INSTANTIATE_TEST_SUITE_P(
    Keys, SwayTakenKey,
    ::testing::Values(TakenKey{"bindsym Ctrl+F2", f2, Shortcut::command},
                      TakenKey{"bindsym $mod+Shift+a with set $mod Mod4", keyA,
                               Shortcut::control | Shortcut::shift},
                      TakenKey{"bindcode 69 (F3)", f3, 0},
                      TakenKey{"bindsym F12, which Ctrl+F12 runs too", f12, Shortcut::command},
                      TakenKey{"bindsym exclam, which Shift+1 types", key1, Shortcut::shift}));

// A refused grab must leave the config's binding in place. The commands for these keys leave a
// file of the given name in the home folder.
TEST_F(SwayKeyGrabberTest, RefusedKeysKeepTheConfigsCommand)
{
    ASSERT_EQ(grabber->grab(1, f2, Shortcut::command), SwayKeyGrabber::alreadyBound);
    ASSERT_EQ(grabber->grab(2, f12, Shortcut::command), SwayKeyGrabber::alreadyBound);
    for (const auto& [keys, name] :
         {std::pair{"key ctrl+F2", "config-ctrl-f2"}, std::pair{"key ctrl+F12", "config-f12"}}) {
        const QString mark = QDir::home().filePath(QLatin1String(name));
        // An earlier run's file is removed first so that it cannot pass this check.
        QFile::remove(mark);
        send(QLatin1String(keys));
        // This polls for up to 50 × 100 ms, the same 5 s as waitMs. qWait keeps the event loop
        // running meanwhile.
        for (int attempt = 0; attempt < 50 && !QFile::exists(mark); ++attempt)
            QTest::qWait(100);
        EXPECT_TRUE(QFile::exists(mark)) << keys << " no longer runs the config's binding";
    }
}

TEST_F(SwayKeyGrabberTest, SecondIdOnTheSameKeysIsRefused)
{
    ASSERT_EQ(grabber->grab(1, f1, 0), 0);
    // The same keys are refused to a second id, but adding shift makes a different combination,
    // which id 2 then gets.
    EXPECT_EQ(grabber->grab(2, f1, 0), SwayKeyGrabber::alreadyBound);
    EXPECT_EQ(grabber->grab(2, f1, Shortcut::shift), 0);
}

TEST_F(SwayKeyGrabberTest, KeyCodeWithoutKeyIsRefused)
{
    // 1000 matches no key, so the grab is refused before sway is asked.
    EXPECT_EQ(grabber->grab(1, 1000, 0), SwayKeyGrabber::noSuchKey);
}

TEST_F(SwayKeyGrabberTest, UngrabbedKeyIsNoLongerBoundNorReported)
{
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    ASSERT_EQ(grabber->grab(2, f6, 0), 0);
    // ungrab must remove both the report and sway's binding. The F6 press is the marker, and
    // unbinding Control+67 must then fail.
    grabber->ungrab(1);
    send(QStringLiteral("key ctrl+F1"));
    send(QStringLiteral("key F6"));
    ASSERT_TRUE(activated.wait(waitMs));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(swayBinds(QStringLiteral("Control+67")));
}

TEST_F(SwayKeyGrabberTest, KeysUngrabbedTogetherAreAllReleasedAndTheOthersKept)
{
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    ASSERT_EQ(grabber->grab(1, f1, 0), 0);
    ASSERT_EQ(grabber->grab(2, f6, 0), 0);
    ASSERT_EQ(grabber->grab(3, keyX, Shortcut::command | Shortcut::option), 0);
    // The unknown id 99 must not stop ids 1 and 3 from being released. Id 2 stays and is the only
    // one reported.
    grabber->ungrabAll({1, 3, 99}); // unknown ids are ignored
    send(QStringLiteral("key F1"));
    send(QStringLiteral("key ctrl+alt+x"));
    send(QStringLiteral("key F6"));
    ASSERT_TRUE(activated.wait(waitMs));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(swayBinds(QStringLiteral("67")));
    EXPECT_FALSE(swayBinds(QStringLiteral("Control+Mod1+53")));
}

TEST_F(SwayKeyGrabberTest, GrabbingAnIdAgainMovesItsKey)
{
    ASSERT_EQ(grabber->grab(1, f1, 0), 0);
    // Grabbing id 1 again moves it: F1's bindcode 67 is gone and F6's 72 is held.
    ASSERT_EQ(grabber->grab(1, f6, 0), 0);
    EXPECT_FALSE(swayBinds(QStringLiteral("67")));
    EXPECT_TRUE(swayBinds(QStringLiteral("72")));
}

TEST_F(SwayKeyGrabberTest, DestroyingTheGrabberReleasesEveryKey)
{
    ASSERT_EQ(grabber->grab(1, f1, 0), 0);
    ASSERT_EQ(grabber->grab(2, keyX, Shortcut::command | Shortcut::option), 0);
    // Destroying the grabber alone must remove all of its bindings from sway.
    grabber.reset();
    EXPECT_FALSE(swayBinds(QStringLiteral("67")));
    EXPECT_FALSE(swayBinds(QStringLiteral("Control+Mod1+53")));
}

TEST_F(SwayKeyGrabberTest, PressesOfOtherBindingsAreNotReported)
{
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    ASSERT_EQ(grabber->grab(2, f6, 0), 0);
    // A nop binding is made on F1's bindcode directly through swaymsg. Its presses reach sway but
    // belong to no grab of this grabber.
    ASSERT_EQ(swaymsg({QStringLiteral("bindcode 67 nop someone-else")}), 0);
    send(QStringLiteral("key F1"));
    send(QStringLiteral("key F6"));
    ASSERT_TRUE(activated.wait(waitMs));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    // This clears the foreign binding so that F1 is free in later tests. The result is ignored.
    swaymsg({QStringLiteral("unbindcode 67")});
}

// Two copies of the program on one sway (each with a runtime folder of its own) bind the same
// action to different keys; each hears only its own key.
TEST_F(SwayKeyGrabberTest, AnotherCopysKeyForTheSameActionIsNotReported)
{
    // A second grabber on the same socket stands for the other copy, and both grab id 1 on
    // different keys.
    std::unique_ptr<SwayKeyGrabber> other =
        SwayKeyGrabber::connect(qEnvironmentVariable("SWAYSOCK"));
    ASSERT_NE(other, nullptr);
    QSignalSpy ours(grabber.get(), &GlobalKeyGrabber::activated);
    QSignalSpy theirs(other.get(), &GlobalKeyGrabber::activated);
    ASSERT_EQ(grabber->grab(1, f1, 0), 0);
    ASSERT_EQ(other->grab(1, f6, 0), 0);
    send(QStringLiteral("key F6"));
    ASSERT_TRUE(theirs.wait(waitMs));
    send(QStringLiteral("key F1"));
    ASSERT_TRUE(ours.wait(waitMs));
    // sway sends its events in order: once the other copy has heard of a last press of its
    // own, it has heard of F1 too, and so, nearly at once, has ours of every press.
    ASSERT_EQ(other->grab(2, f4, 0), 0);
    send(QStringLiteral("key F4"));
    ASSERT_TRUE(theirs.wait(waitMs));
    // ours counts only its F1 press; the F6 press under the shared id 1 did not reach it.
    EXPECT_EQ(ours.count(), 1);
    ASSERT_EQ(theirs.count(), 2);
    EXPECT_EQ(theirs.at(0).at(0).toInt(), 1);
    EXPECT_EQ(theirs.at(1).at(0).toInt(), 2);
}

TEST_F(SwayKeyGrabberTest, ReloadBindsHeldKeysAgainOrReportsThemTaken)
{
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    QSignalSpy refused(grabber.get(), &GlobalKeyGrabber::answered);
    // F1 and F6 are held before the reload. The file written next makes the reloaded config bind
    // F6 itself.
    ASSERT_EQ(grabber->grab(1, f1, 0), 0);
    ASSERT_EQ(grabber->grab(2, f6, 0), 0);
    // The config includes this file; after the reload it binds F6.
    const QString extra = QDir::home().filePath(QStringLiteral("lumaquill-test-extra.conf"));
    QFile file(extra);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bindcode 72 exec true\n");
    file.close();
    ASSERT_EQ(swaymsg({QStringLiteral("reload")}), 0);
    // answered carries the id and the code, which is compared as text, for each key the grabber
    // could not bind again after the reload.
    ASSERT_TRUE(refused.wait(waitMs));
    EXPECT_EQ(refused.at(0).at(0).toInt(), 2);
    EXPECT_EQ(refused.at(0).at(1).toString(), QString::number(SwayKeyGrabber::alreadyBound));
    send(QStringLiteral("key F1"));
    // F1 was bound again after the reload and is still reported under id 1.
    ASSERT_TRUE(activated.wait(waitMs));
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    // Without the extra file, a second reload restores the plain config for the tests that follow.
    QFile::remove(extra);
    ASSERT_EQ(swaymsg({QStringLiteral("reload")}), 0);
}

TEST(SwayKeyGrabberConnection, NoSwayAtThePathGivesNoGrabber)
{
    // Neither a path with no socket behind it nor an empty path may give a grabber.
    EXPECT_EQ(SwayKeyGrabber::connect(QDir::temp().filePath(QStringLiteral("no-such-sway.sock"))),
              nullptr);
    EXPECT_EQ(SwayKeyGrabber::connect(QString()), nullptr);
}

} // namespace
