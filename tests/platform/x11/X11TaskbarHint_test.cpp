// Runs inside its own Xvfb session with the icewm window manager
// (tests/support/xvfb-session.sh --wm): whether a window stays off the taskbar is the window
// manager's reading of _NET_WM_STATE, so the test reads the property the way the window
// manager and every pager see it, from a connection of its own.

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TaskbarHint.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/XcbReply.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace lumaquill;

namespace {

const std::string skipTaskbar = "_NET_WM_STATE_SKIP_TASKBAR";
const std::string skipPager = "_NET_WM_STATE_SKIP_PAGER";
const std::string above = "_NET_WM_STATE_ABOVE";

// Generous: only a broken run ever waits this long.
constexpr int patienceMs = 10000;

// ICCCM WM_STATE values.
constexpr std::uint32_t withdrawnState = 0;
constexpr std::uint32_t normalState = 1;

// The X server as the window manager and the taskbar see it.
class Onlooker {
public:
    Onlooker() : connection(xcb_connect(nullptr, nullptr)) {}
    ~Onlooker() { xcb_disconnect(connection); }
    Onlooker(const Onlooker&) = delete;
    Onlooker& operator=(const Onlooker&) = delete;

    bool connected() const { return !xcb_connection_has_error(connection); }

    // The names in the window's _NET_WM_STATE, in their order there.
    std::vector<std::string> states(xcb_window_t window)
    {
        std::vector<std::string> names;
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, false, window,
                                                    atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
                                   nullptr));
        if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
            return names;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        for (std::uint32_t index = 0; index < reply->value_len; ++index)
            names.push_back(atomName(atoms[index]));
        return names;
    }

    bool hasState(xcb_window_t window, const std::string& name)
    {
        const auto names = states(window);
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // The ICCCM state the window manager gave the window; nullopt before it took the window.
    std::optional<std::uint32_t> wmState(xcb_window_t window)
    {
        const xcb_atom_t wmStateAtom = atom("WM_STATE");
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, false, window, wmStateAtom, wmStateAtom, 0, 2),
            nullptr));
        if (!reply || reply->format != 32 || reply->value_len < 1)
            return std::nullopt;
        return static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()))[0];
    }

    // Taken by the window manager and on the screen.
    bool managedAndViewable(xcb_window_t window)
    {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
               wmState(window) == normalState;
    }

    // Unmapped, and let go by the window manager.
    bool withdrawn(xcb_window_t window)
    {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, window), nullptr));
        const auto state = wmState(window);
        return attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED &&
               (!state || *state == withdrawnState);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::string atomName(xcb_atom_t atom)
    {
        const XcbReply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
        if (!reply)
            return "atom " + std::to_string(atom);
        return std::string(xcb_get_atom_name_name(reply.get()),
                           std::size_t(xcb_get_atom_name_name_length(reply.get())));
    }

    xcb_connection_t* connection;
};

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(none)" : text;
}

class X11TaskbarHintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = X11Connection::application();
        ASSERT_NE(connection, nullptr) << "the X11 tests must run on xcb";
        ASSERT_TRUE(onlooker.connected());
        // Made the way the application makes a pin: a frameless tool window kept on top.
        pin = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                     Qt::WindowStaysOnTopHint);
        pin->setWindowTitle(QStringLiteral("pin-like window"));
        pin->setGeometry(200, 200, 160, 120);
        pin->winId(); // the native window, made before anything is set on it
    }

    xcb_window_t window() const { return xcb_window_t(pin->winId()); }

    void showAndWaitUntilManaged()
    {
        pin->show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return onlooker.managedAndViewable(window()); }, patienceMs))
            << "icewm did not take the window";
    }

    void hideAndWaitUntilWithdrawn()
    {
        pin->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlooker.withdrawn(window()); }, patienceMs))
            << "icewm did not let the window go";
    }

    // Polls because a request to the window manager is answered when the window manager
    // gets to it; the property is the verdict either way.
    bool eventuallyOffTaskbar()
    {
        return QTest::qWaitFor(
            [&] {
                return onlooker.hasState(window(), skipTaskbar) &&
                       onlooker.hasState(window(), skipPager);
            },
            patienceMs);
    }

    xcb_connection_t* connection = nullptr;
    Onlooker onlooker;
    std::unique_ptr<QWidget> pin;
};

} // namespace

TEST_F(X11TaskbarHintTest, WithoutTheHintAToolWindowIsATaskOfItsOwn)
{
    showAndWaitUntilManaged();
    const auto states = onlooker.states(window());
    EXPECT_EQ(std::find(states.begin(), states.end(), skipTaskbar), states.end()) << joined(states);
    EXPECT_NE(std::find(states.begin(), states.end(), above), states.end()) << joined(states);
}

// Qt writes _NET_WM_STATE itself just before it maps a window; what was there must survive.
TEST_F(X11TaskbarHintTest, AtomsWrittenBeforeShowSurviveQtMappingTheWindow)
{
    X11TaskbarHint::addToUnmappedWindow(connection, window());
    showAndWaitUntilManaged();
    const auto states = onlooker.states(window());
    for (const auto& expected : {skipTaskbar, skipPager, above})
        EXPECT_NE(std::find(states.begin(), states.end(), expected), states.end())
            << expected << " missing from " << joined(states);
}

TEST_F(X11TaskbarHintTest, WindowManagerGrantsTheRequestForAShownWindow)
{
    showAndWaitUntilManaged();
    ASSERT_FALSE(onlooker.hasState(window(), skipTaskbar));
    X11TaskbarHint::requestForMappedWindow(connection, window());
    EXPECT_TRUE(eventuallyOffTaskbar()) << joined(onlooker.states(window()));
    // The window manager added to the state; it took nothing away.
    EXPECT_TRUE(onlooker.hasState(window(), above)) << joined(onlooker.states(window()));
}

TEST_F(X11TaskbarHintTest, KeptOffTaskbarFromTheFirstShow)
{
    X11WindowHints(connection).keepOffTaskbar(pin->windowHandle());
    showAndWaitUntilManaged();
    // No waiting here: the states are in place when the window manager first takes the window,
    // so it never shows up as a task, not even for a moment.
    EXPECT_TRUE(onlooker.hasState(window(), skipTaskbar)) << joined(onlooker.states(window()));
    EXPECT_TRUE(onlooker.hasState(window(), skipPager)) << joined(onlooker.states(window()));
}

TEST_F(X11TaskbarHintTest, StaysOffTaskbarWhenShownAgain)
{
    X11WindowHints(connection).keepOffTaskbar(pin->windowHandle());
    const auto children = pin->windowHandle()->children().size();
    // Attaching once more must not stack a second watcher on the window.
    X11WindowHints(connection).keepOffTaskbar(pin->windowHandle());
    EXPECT_EQ(pin->windowHandle()->children().size(), children);
    showAndWaitUntilManaged();
    for (int round = 0; round < 2; ++round) {
        // icewm, as window managers should, clears _NET_WM_STATE of a withdrawn window.
        hideAndWaitUntilWithdrawn();
        showAndWaitUntilManaged();
        EXPECT_TRUE(eventuallyOffTaskbar())
            << "round " << round << ": " << joined(onlooker.states(window()));
    }
}

TEST_F(X11TaskbarHintTest, AWindowAlreadyShownIsTakenOffTheTaskbar)
{
    showAndWaitUntilManaged();
    ASSERT_FALSE(onlooker.hasState(window(), skipTaskbar));
    X11WindowHints(connection).keepOffTaskbar(pin->windowHandle());
    EXPECT_TRUE(eventuallyOffTaskbar()) << joined(onlooker.states(window()));
}
