// Runs inside its own Xvfb session (tests/support/xvfb-session.sh), without a window manager.

#include "OtherClient.h"

#include "core/Shortcut.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyGrabber.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace lumaquill;
using lumaquill::testing::OtherClient;
using lumaquill::testing::runTool;

namespace {

// The key codes handed to grab() are in the grabber's own numbering, not X keycodes; the tests
// pair f1 with f1Keycode and f2 with f2Keycode, because grabbing f1 under an id is what makes
// f1Keycode unavailable to other clients.
constexpr std::uint32_t f1 = 122;
constexpr std::uint32_t f2 = 120;
constexpr std::uint32_t keyS = 1;
constexpr xcb_keycode_t f1Keycode = 67;
constexpr xcb_keycode_t f2Keycode = 68;
constexpr std::uint16_t numLock = XCB_MOD_MASK_2; // where the default keymap puts Num_Lock

// Long enough for xdotool's events to reach us when they are going to.
constexpr int quietMs = 300;

// Each test gets a new grabber on Qt's own connection, while other is a separate X client that
// probes grabs and reads the lock state, so grabs made by either side are seen from the other.
class X11KeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null connection means Qt is not running on xcb, and then nothing here can work, so the
        // test stops at once.
        connection = X11Connection::application();
        ASSERT_NE(connection, nullptr) << "the X11 tests must run on xcb";
        grabber = std::make_unique<X11KeyGrabber>(connection);
    }

    void TearDown() override
    {
        // The grabber goes first, so its keys are released before the lock keys are pressed below.
        grabber.reset();
        // Leave the locks off for the next test.
        if (other.keyboardState() & numLock)
            runTool("xdotool", {"key", "Num_Lock"});
        // The lock keys toggle, so pressing one that is still on turns it off again.
        if (other.keyboardState() & XCB_MOD_MASK_LOCK)
            runTool("xdotool", {"key", "Caps_Lock"});
    }

    // Presses keys the way a person would, through the X server's test keyboard.
    static void press(const QString& keys) { ASSERT_EQ(runTool("xdotool", {"key", keys}), 0); }

    // Whether some other client could take the key now in each lock state, which is true only
    // when we hold none of them.
    bool othersCanTakeEveryVariant(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        // Starting at true and chaining with && means that once one probe fails, the remaining
        // probes skip grabKey; a single held variant is enough to answer false.
        bool free = true;
        for (std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLock,
                                   std::uint16_t(numLock | XCB_MOD_MASK_LOCK)}) {
            // A new client in each pass is disconnected at the end of that pass, which lets go of
            // its probe grab before the next lock state is tried.
            OtherClient probe;
            free = free && probe.grabKey(keycode, modifiers | lock) == 0;
        }
        return free;
    }

    OtherClient other;
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<X11KeyGrabber> grabber;
};

} // namespace

// Shortcut::option maps to Mod1 and Shortcut::control maps to Mod4. Bits outside modifierMask are
// dropped: modifierMask | 0x10000 gives only the four masks.
TEST_F(X11KeyGrabberTest, ModifierBitsBecomeTheirX11Masks)
{
    EXPECT_EQ(X11KeyGrabber::x11Modifiers(0), 0);
    EXPECT_EQ(X11KeyGrabber::x11Modifiers(Shortcut::command), XCB_MOD_MASK_CONTROL);
    EXPECT_EQ(X11KeyGrabber::x11Modifiers(Shortcut::shift), XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(X11KeyGrabber::x11Modifiers(Shortcut::option), XCB_MOD_MASK_1);
    EXPECT_EQ(X11KeyGrabber::x11Modifiers(Shortcut::control), XCB_MOD_MASK_4);
    EXPECT_EQ(X11KeyGrabber::x11Modifiers(Shortcut::modifierMask | 0x10000),
              XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
}

TEST_F(X11KeyGrabberTest, PressingAGrabbedKeyReportsItsId)
{
    ASSERT_EQ(grabber->grab(7, f1, Shortcut::command), 0);
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);

    press("ctrl+F1");
    ASSERT_TRUE(activated.wait(2000));
    // The wait after the first signal gives a stray second report time to arrive, so one press
    // that is reported twice would fail the count.
    QTest::qWait(quietMs);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 7);
}

TEST_F(X11KeyGrabberTest, EachHotKeyReportsItsOwnId)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    ASSERT_EQ(grabber->grab(2, keyS, Shortcut::command | Shortcut::shift), 0);
    ASSERT_EQ(grabber->grab(3, f2, 0), 0);
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);

    press("ctrl+shift+s");
    press("F2");
    press("ctrl+F1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() >= 3; }, 2000));
    QTest::qWait(quietMs);
    ASSERT_EQ(activated.count(), 3);
    // Reports arrive in the order the keys were pressed (ids 2, 3, 1), not in the order they were
    // grabbed.
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 3);
    EXPECT_EQ(activated.at(2).at(0).toInt(), 1);
}

// The match on modifiers is exact: F1 alone, Ctrl+Shift+F1 and Alt+F1 all miss a Ctrl+F1 grab.
TEST_F(X11KeyGrabberTest, OtherModifiersDoNotFireTheHotKey)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);

    press("F1");
    press("ctrl+shift+F1");
    press("alt+F1");
    QTest::qWait(quietMs);
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(X11KeyGrabberTest, HotKeyWorksWithNumLockAndCapsLockOn)
{
    ASSERT_EQ(grabber->grab(4, f1, Shortcut::command), 0);
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);

    press("Num_Lock");
    ASSERT_TRUE(other.keyboardState() & numLock) << "Num Lock did not turn on";
    press("ctrl+F1");
    ASSERT_TRUE(activated.wait(2000)) << "not reported with Num Lock on";

    press("Caps_Lock");
    ASSERT_TRUE(other.keyboardState() & XCB_MOD_MASK_LOCK) << "Caps Lock did not turn on";
    press("ctrl+F1");
    ASSERT_TRUE(activated.wait(2000)) << "not reported with Num Lock and Caps Lock on";

    // Pressing Num Lock again turns it off, which leaves Caps Lock alone as the third state tried;
    // each of the three states adds one report.
    press("Num_Lock");
    press("ctrl+F1");
    ASSERT_TRUE(activated.wait(2000)) << "not reported with Caps Lock on";
    EXPECT_EQ(activated.count(), 3);
}

TEST_F(X11KeyGrabberTest, HoldingAKeyDownReportsOnePress)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);

    // Longer than the server's auto-repeat delay.
    ASSERT_EQ(runTool("xdotool", {"keydown", "ctrl+F1", "sleep", "1.2", "keyup", "ctrl+F1"}), 0);
    QTest::qWait(quietMs);
    EXPECT_EQ(activated.count(), 1);

    press("ctrl+F1");
    ASSERT_TRUE(activated.wait(2000)) << "the next press after the release must count again";
}

namespace {

struct HeldElsewhere {
    const char* name;
    std::uint16_t lockState; // the one lock state another program grabbed first
};

// This lets gtest show the case name instead of the struct's raw bytes.
void PrintTo(const HeldElsewhere& held, std::ostream* stream)
{
    *stream << held.name;
}

class KeyHeldElsewhere : public X11KeyGrabberTest,
                         public ::testing::WithParamInterface<HeldElsewhere> {};

} // namespace

// If another client holds even one lock variant, the whole grab fails with XCB_ACCESS, and any
// variants already taken for it are undone.
TEST_P(KeyHeldElsewhere, IsRefusedWithBadAccessAndNothingIsLeftHeld)
{
    const std::uint16_t control = XCB_MOD_MASK_CONTROL;
    const std::uint16_t held = control | GetParam().lockState;
    ASSERT_EQ(other.grabKey(f1Keycode, held), 0);

    EXPECT_EQ(grabber->grab(1, f1, Shortcut::command), XCB_ACCESS);

    // Once the other program lets go, every variant is free: we kept none of them.
    other.ungrabKey(f1Keycode, held);
    // Every variant being free here shows that the failed grab kept nothing.
    EXPECT_TRUE(othersCanTakeEveryVariant(f1Keycode, control));

    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    press("ctrl+F1");
    QTest::qWait(quietMs);
    EXPECT_EQ(activated.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    X11KeyGrabber, KeyHeldElsewhere,
    ::testing::Values(HeldElsewhere{"plain", 0}, HeldElsewhere{"CapsLock", XCB_MOD_MASK_LOCK},
                      HeldElsewhere{"NumLockAndCapsLock", numLock | XCB_MOD_MASK_LOCK}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusing id 2 leaves the earlier grab under id 1 working as before.
TEST_F(X11KeyGrabberTest, RefusedKeyDoesNotDisturbTheOthers)
{
    ASSERT_EQ(grabber->grab(1, f2, 0), 0);
    ASSERT_EQ(other.grabKey(f1Keycode, XCB_MOD_MASK_CONTROL), 0);
    EXPECT_EQ(grabber->grab(2, f1, Shortcut::command), XCB_ACCESS);

    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    press("F2");
    ASSERT_TRUE(activated.wait(2000));
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
}

TEST_F(X11KeyGrabberTest, UngrabLetsGoOfEveryVariant)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    // Before the ungrab at least one variant is held, which shows the probe can tell a held key
    // from a free one.
    EXPECT_FALSE(othersCanTakeEveryVariant(f1Keycode, XCB_MOD_MASK_CONTROL));
    grabber->ungrab(1);
    EXPECT_TRUE(othersCanTakeEveryVariant(f1Keycode, XCB_MOD_MASK_CONTROL));

    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    press("ctrl+F1");
    QTest::qWait(quietMs);
    EXPECT_EQ(activated.count(), 0);
    // The test passes on this line if an unknown id is simply ignored.
    grabber->ungrab(99); // unknown ids are ignored
}

TEST_F(X11KeyGrabberTest, DestroyingTheGrabberLetsGoOfItsKeys)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    ASSERT_EQ(grabber->grab(2, f2, Shortcut::option), 0);
    grabber.reset();
    EXPECT_TRUE(othersCanTakeEveryVariant(f1Keycode, XCB_MOD_MASK_CONTROL));
    EXPECT_TRUE(othersCanTakeEveryVariant(f2Keycode, XCB_MOD_MASK_1));
}

// Grabbing an id that is already in use frees its old key, so f1 is free again after the second
// grab.
TEST_F(X11KeyGrabberTest, GrabbingAnIdAgainMovesItToTheNewKey)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    ASSERT_EQ(grabber->grab(1, f2, Shortcut::command), 0);
    EXPECT_TRUE(othersCanTakeEveryVariant(f1Keycode, XCB_MOD_MASK_CONTROL));

    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    press("ctrl+F2");
    ASSERT_TRUE(activated.wait(2000));
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
}

// A second id cannot take a key combination that is already grabbed; the first id keeps it, and
// one press still gives exactly one report.
TEST_F(X11KeyGrabberTest, SameKeysUnderASecondIdAreRefused)
{
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
    EXPECT_EQ(grabber->grab(2, f1, Shortcut::command), XCB_ACCESS);

    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    press("ctrl+F1");
    ASSERT_TRUE(activated.wait(2000));
    QTest::qWait(quietMs);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
}

TEST_F(X11KeyGrabberTest, KeyCodeWithoutAKeyIsRefusedAsAnInvalidValue)
{
    // Key codes outside what the grabber maps, up to the largest 32-bit value, all fail with
    // XCB_VALUE.
    for (std::uint32_t keyCode : {63u, 128u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(grabber->grab(1, keyCode, Shortcut::command), XCB_VALUE) << keyCode;
    // Nothing was kept under the id.
    grabber->ungrab(1);
    // This grab succeeds only if the failed grabs and the ungrab left nothing stored under id 1.
    ASSERT_EQ(grabber->grab(1, f1, Shortcut::command), 0);
}
