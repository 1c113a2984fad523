// Runs inside its own Xvfb session (tests/support/xvfb-session.sh) twice: on a bare server,
// where the list is the root's children, and with the icewm window manager
// (LUMAQUILL_TEST_WINDOW_MANAGER=1), where it is the manager's stacking list of clients, each
// standing for its frame. The windows are another program's, made through a connection of
// their own.

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowList.h"
#include "platform/x11/XcbReply.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumaquill;

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
}

namespace {

bool withWindowManager()
{
    return qEnvironmentVariableIsSet("LUMAQUILL_TEST_WINDOW_MANAGER");
}

// Another program's windows, with the properties a client sets on them.
class Neighbour {
public:
    Neighbour() : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("cannot open a second X connection");
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~Neighbour() { xcb_disconnect(connection); }
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;

    xcb_window_t root() const { return screen->root; }

    // A window at rect with the given border, asking the window manager to keep its place.
    xcb_window_t create(const QRect& rect, int border = 0, bool overrideRedirect = false,
                        std::uint16_t windowClass = XCB_WINDOW_CLASS_INPUT_OUTPUT)
    {
        const xcb_window_t window = xcb_generate_id(connection);
        std::vector<std::uint32_t> values;
        std::uint32_t mask = 0;
        if (windowClass == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            mask |= XCB_CW_BACK_PIXEL;
            values.push_back(0x336699);
        }
        mask |= XCB_CW_OVERRIDE_REDIRECT;
        values.push_back(overrideRedirect ? 1 : 0);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root(), std::int16_t(rect.x()),
                          std::int16_t(rect.y()), std::uint16_t(rect.width()),
                          std::uint16_t(rect.height()),
                          windowClass == XCB_WINDOW_CLASS_INPUT_OUTPUT ? std::uint16_t(border) : 0,
                          windowClass, XCB_COPY_FROM_PARENT, mask, values.data());
        // WM_NORMAL_HINTS: USPosition | USSize, then x, y, width, height.
        std::array<std::uint32_t, 18> hints{};
        hints[0] = 1 | 2;
        hints[1] = std::uint32_t(rect.x());
        hints[2] = std::uint32_t(rect.y());
        hints[3] = std::uint32_t(rect.width());
        hints[4] = std::uint32_t(rect.height());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
        return window;
    }

    void setAtoms(xcb_window_t window, const char* property, const std::vector<const char*>& names)
    {
        std::vector<xcb_atom_t> atoms;
        for (const char* name : names)
            atoms.push_back(atom(name));
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(property),
                            XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()), atoms.data());
    }

    void map(xcb_window_t window) { xcb_map_window(connection, window); }
    void unmap(xcb_window_t window) { xcb_unmap_window(connection, window); }
    void raise(xcb_window_t window)
    {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    void sync()
    {
        waitForReply(xcb_get_input_focus_reply, connection, xcb_get_input_focus(connection));
    }

    // Where the window's inside lies on the root.
    QRect insideOnRoot(xcb_window_t window)
    {
        const auto geometry =
            waitForReply(xcb_get_geometry_reply, connection, xcb_get_geometry(connection, window))
                .reply;
        const auto translated =
            waitForReply(xcb_translate_coordinates_reply, connection,
                         xcb_translate_coordinates(connection, window, root(), 0, 0))
                .reply;
        if (!geometry || !translated)
            return {};
        return {translated->dst_x, translated->dst_y, geometry->width, geometry->height};
    }

    // The window manager has put a frame around it and shows it.
    bool framed(xcb_window_t window)
    {
        const auto tree =
            waitForReply(xcb_query_tree_reply, connection, xcb_query_tree(connection, window))
                .reply;
        const auto attributes = waitForReply(xcb_get_window_attributes_reply, connection,
                                             xcb_get_window_attributes(connection, window))
                                    .reply;
        return tree && tree->parent != root() && attributes &&
               attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        const auto reply =
            waitForReply(xcb_intern_atom_reply, connection,
                         xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name));
        return reply.reply ? reply.reply->atom : XCB_NONE;
    }

    xcb_connection_t* connection;
    const xcb_screen_t* screen = nullptr;
};

class X11WindowListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = X11Connection::application();
        ASSERT_NE(connection, nullptr) << "the X11 tests must run on xcb";
        list.emplace(connection);
    }

    // Maps the windows and waits until the window manager, if any, shows them in frames.
    void show(const std::vector<xcb_window_t>& windows)
    {
        for (const xcb_window_t window : windows)
            neighbour.map(window);
        neighbour.sync();
        if (!withWindowManager())
            return;
        for (const xcb_window_t window : windows)
            ASSERT_TRUE(QTest::qWaitFor([&] { return neighbour.framed(window); }, 10000));
        // The stacking list follows the frames.
        QTest::qWait(200);
    }

    // The listed frame that holds the window's inside, by its place in the list; nullopt
    // when none does.
    std::optional<std::size_t> placeOf(const std::vector<QRect>& frames, xcb_window_t window)
    {
        const QRect inside = neighbour.insideOnRoot(window);
        for (std::size_t index = 0; index < frames.size(); ++index) {
            if (frames[index].contains(inside))
                return index;
        }
        return std::nullopt;
    }

    std::vector<QRect> frames() { return list->framesOnRoot(neighbour.root()); }

    xcb_connection_t* connection = nullptr;
    Neighbour neighbour;
    std::optional<X11WindowList> list;
};

TEST_F(X11WindowListTest, ListsOuterFramesTopMostFirst)
{
    const xcb_window_t bottom = neighbour.create({60, 80, 400, 300}, 3);
    const xcb_window_t middle = neighbour.create({300, 200, 500, 350});
    const xcb_window_t top = neighbour.create({700, 500, 300, 200});
    show({bottom, middle, top});

    const std::vector<QRect> listed = frames();

    const auto topPlace = placeOf(listed, top);
    const auto middlePlace = placeOf(listed, middle);
    const auto bottomPlace = placeOf(listed, bottom);
    ASSERT_TRUE(topPlace && middlePlace && bottomPlace)
        << ::testing::PrintToString(listed) << " for windows "
        << ::testing::PrintToString(std::vector<QRect>{neighbour.insideOnRoot(top),
                                                       neighbour.insideOnRoot(middle),
                                                       neighbour.insideOnRoot(bottom)});
    EXPECT_LT(*topPlace, *middlePlace);
    EXPECT_LT(*middlePlace, *bottomPlace);
    if (withWindowManager()) {
        // The frame holds the decorations: more than the window itself, a title bar above it.
        const QRect inside = neighbour.insideOnRoot(top);
        EXPECT_LT(listed[*topPlace].top(), inside.top());
        EXPECT_GT(listed[*topPlace].height(), inside.height());
    } else {
        // The border is part of the window's outside.
        EXPECT_EQ(listed[*bottomPlace], QRect(60, 80, 406, 306));
        EXPECT_EQ(listed[*topPlace], QRect(700, 500, 300, 200));
    }
}

TEST_F(X11WindowListTest, ARaisedWindowComesFirst)
{
    const xcb_window_t lower = neighbour.create({100, 100, 300, 300});
    const xcb_window_t upper = neighbour.create({200, 200, 300, 300});
    show({lower, upper});
    ASSERT_LT(*placeOf(frames(), upper), *placeOf(frames(), lower));

    neighbour.raise(lower);
    neighbour.sync();

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto lowerPlace = placeOf(frames(), lower);
            const auto upperPlace = placeOf(frames(), upper);
            return lowerPlace && upperPlace && *lowerPlace < *upperPlace;
        },
        10000));
}

TEST_F(X11WindowListTest, LeavesOutWhatNoClickShouldTake)
{
    const xcb_window_t plain = neighbour.create({50, 50, 200, 150});
    const xcb_window_t desktop = neighbour.create({0, 0, 1920, 1080});
    neighbour.setAtoms(desktop, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    const xcb_window_t dock = neighbour.create({0, 1040, 1920, 40});
    neighbour.setAtoms(dock, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    const xcb_window_t menu = neighbour.create({400, 400, 150, 200}, 0, true);
    const xcb_window_t unmapped = neighbour.create({600, 100, 200, 200});
    const xcb_window_t inputOnly =
        neighbour.create({800, 300, 200, 200}, 0, false, XCB_WINDOW_CLASS_INPUT_ONLY);
    // What the window manager maps and frames is its own business; the rest only the bare
    // server shows as they are.
    show({plain});
    neighbour.map(desktop);
    neighbour.map(dock);
    neighbour.map(menu);
    neighbour.map(inputOnly);
    neighbour.sync();
    if (withWindowManager())
        QTest::qWait(500);

    // Our own window, shown by Qt.
    QWidget own;
    own.setGeometry(1000, 600, 200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    if (withWindowManager())
        QTest::qWait(300);

    const std::vector<QRect> listed = frames();

    EXPECT_TRUE(placeOf(listed, plain));
    EXPECT_FALSE(placeOf(listed, menu)) << "menus bypass the window manager and go away";
    EXPECT_FALSE(placeOf(listed, unmapped));
    if (!withWindowManager()) {
        EXPECT_FALSE(placeOf(listed, inputOnly));
        EXPECT_TRUE(placeOf(listed, dock)) << "a panel is a fine target";
    }
    EXPECT_FALSE(std::any_of(listed.begin(), listed.end(), [](const QRect& frame) {
        return frame.height() >= 1080;
    })) << "the desktop window would swallow every click";
    const QRect ownInside = own.geometry();
    EXPECT_FALSE(std::any_of(listed.begin(), listed.end(), [&](const QRect& frame) {
        return frame.contains(ownInside);
    })) << "this application's own windows are never offered";
}

TEST_F(X11WindowListTest, HiddenWindowsAreLeftOut)
{
    const xcb_window_t shown = neighbour.create({100, 100, 300, 200});
    const xcb_window_t hidden = neighbour.create({500, 100, 300, 200});
    show({shown, hidden});
    ASSERT_TRUE(placeOf(frames(), hidden));

    if (withWindowManager()) {
        // Minimised the way a taskbar does it.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowminimize"), QString::number(hidden)}),
                  0);
    } else {
        neighbour.setAtoms(hidden, "_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"});
        neighbour.sync();
    }

    EXPECT_TRUE(QTest::qWaitFor([&] { return !placeOf(frames(), hidden); }, 10000));
    EXPECT_TRUE(placeOf(frames(), shown));
}

TEST_F(X11WindowListTest, EachScreenGetsTheFramesOnItInItsOwnPixels)
{
    const xcb_window_t window = neighbour.create({-50, 100, 300, 200});
    show({window});
    const QList<QScreen*> qtScreens = QGuiApplication::screens();
    const std::vector<QScreen*> screens(qtScreens.begin(), qtScreens.end());
    ASSERT_FALSE(screens.empty());

    const std::vector<std::vector<QRect>> lists = list->windowsOn(screens);

    ASSERT_EQ(lists.size(), screens.size());
    const QRect inside = neighbour.insideOnRoot(window);
    const std::vector<QRect>& first = lists.front();
    // On a bare server the frame reaches past the screen's left edge and is handed on as it is
    // (a window manager may move it back onto the screen).
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const QRect& frame) {
        return frame.contains(inside.intersected(QRect(0, 0, 1920, 1080))) &&
               (withWindowManager() || frame.left() < 0);
    }));
}

} // namespace
