#include "platform/x11/X11WindowList.h"

#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace lumaquill {

namespace {

// Enough for any window list; a property is read in 32-bit units.
constexpr std::uint32_t longestList = 1u << 16;

bool listsAtom(const xcb_get_property_reply_t* reply, xcb_atom_t atom)
{
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32 || atom == XCB_NONE)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return std::find(atoms, atoms + count, atom) != atoms + count;
}

} // namespace

// A window to list: the frame that shows on screen and the client whose properties say what
// it is (the same window where nothing reparents it).
struct X11WindowList::Candidate {
    xcb_window_t frame = XCB_NONE;
    xcb_window_t client = XCB_NONE;
};

X11WindowList::X11WindowList(xcb_connection_t* connection)
    : connection(connection), monitors(connection)
{
    const std::array<const char*, 5> names = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_WINDOW_TYPE",
                                              "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE",
                                              "_NET_WM_STATE_HIDDEN"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t index = 0; index < names.size(); ++index)
        cookies[index] = xcb_intern_atom(
            connection, 0, static_cast<std::uint16_t>(std::strlen(names[index])), names[index]);
    std::array<xcb_atom_t, names.size()> atoms{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const auto reply = waitForReply(xcb_intern_atom_reply, connection, cookies[index]).reply;
        atoms[index] = reply ? reply->atom : XCB_NONE;
    }
    clientListStacking = atoms[0];
    windowType = atoms[1];
    windowTypeDesktop = atoms[2];
    windowState = atoms[3];
    windowStateHidden = atoms[4];
}

std::vector<std::vector<QRect>> X11WindowList::windowsOn(const std::vector<QScreen*>& screens)
{
    std::vector<std::vector<QRect>> lists(screens.size());
    if (xcb_connection_has_error(connection))
        return lists;
    // One list per root window, shared by the screens on it.
    std::map<xcb_window_t, std::vector<QRect>> framesByRoot;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const X11Monitors::Area area = monitors.locate(screens[index]);
        if (!area.xScreen || area.rect.isEmpty())
            continue;
        const xcb_window_t root = area.xScreen->root;
        auto found = framesByRoot.find(root);
        if (found == framesByRoot.end())
            found = framesByRoot.emplace(root, framesOnRoot(root)).first;
        const QRect screenArea(QPoint(0, 0), area.rect.size());
        for (const QRect& frame : found->second) {
            const QRect local = frame.translated(-area.rect.topLeft());
            if (local.intersects(screenArea))
                lists[index].push_back(local);
        }
    }
    return lists;
}

std::vector<QRect> X11WindowList::framesOnRoot(xcb_window_t root)
{
    std::vector<Candidate> candidates;
    const std::vector<xcb_window_t> clients = stackedClients(root);
    if (!clients.empty()) {
        const std::vector<xcb_window_t> frames = framesOf(root, clients);
        for (std::size_t index = 0; index < clients.size(); ++index) {
            if (frames[index] != XCB_NONE)
                candidates.push_back({frames[index], clients[index]});
        }
    } else {
        for (const xcb_window_t child : rootChildren(root))
            candidates.push_back({child, child});
    }
    std::vector<QRect> frames = visibleFrames(candidates);
    // Both lists run from the bottom of the stack up.
    std::reverse(frames.begin(), frames.end());
    return frames;
}

std::vector<xcb_window_t> X11WindowList::stackedClients(xcb_window_t root)
{
    if (clientListStacking == XCB_NONE)
        return {};
    const auto reply = waitForReply(xcb_get_property_reply, connection,
                                    xcb_get_property(connection, 0, root, clientListStacking,
                                                     XCB_ATOM_WINDOW, 0, longestList))
                           .reply;
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_window_t> X11WindowList::rootChildren(xcb_window_t root)
{
    const auto reply =
        waitForReply(xcb_query_tree_reply, connection, xcb_query_tree(connection, root)).reply;
    if (!reply)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    return {children, children + xcb_query_tree_children_length(reply.get())};
}

// Each client's ancestor that is a child of the root: the window manager's frame, or the
// client itself where nothing reparents it. XCB_NONE for a client that is gone. The tree is
// climbed one level at a time for all clients at once.
std::vector<xcb_window_t> X11WindowList::framesOf(xcb_window_t root,
                                                  const std::vector<xcb_window_t>& clients)
{
    std::vector<xcb_window_t> frames(clients);
    std::vector<std::size_t> climbing(clients.size());
    for (std::size_t index = 0; index < clients.size(); ++index)
        climbing[index] = index;
    // Frames nest a few levels deep at most; the bound only guards against a broken server.
    for (int level = 0; level < 16 && !climbing.empty(); ++level) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (const std::size_t index : climbing)
            cookies.push_back(xcb_query_tree(connection, frames[index]));
        std::vector<std::size_t> next;
        for (std::size_t at = 0; at < climbing.size(); ++at) {
            const std::size_t index = climbing[at];
            const auto reply = waitForReply(xcb_query_tree_reply, connection, cookies[at]).reply;
            if (!reply) {
                frames[index] = XCB_NONE;
                continue;
            }
            if (reply->parent == root || reply->parent == XCB_NONE)
                continue;
            frames[index] = reply->parent;
            next.push_back(index);
        }
        climbing.swap(next);
    }
    for (const std::size_t index : climbing)
        frames[index] = XCB_NONE;
    return frames;
}

std::vector<QRect> X11WindowList::visibleFrames(const std::vector<Candidate>& candidates)
{
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t type;
        xcb_get_property_cookie_t state;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        cookies.push_back(
            {xcb_get_window_attributes(connection, candidate.frame),
             xcb_get_geometry(connection, candidate.frame),
             xcb_get_property(connection, 0, candidate.client, windowType, XCB_ATOM_ATOM, 0, 64),
             xcb_get_property(connection, 0, candidate.client, windowState, XCB_ATOM_ATOM, 0, 64)});
    }
    std::vector<QRect> frames;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // Every reply is taken, so none is left behind in the connection.
        const auto attributes =
            waitForReply(xcb_get_window_attributes_reply, connection, cookies[index].attributes)
                .reply;
        const auto geometry =
            waitForReply(xcb_get_geometry_reply, connection, cookies[index].geometry).reply;
        const auto type =
            waitForReply(xcb_get_property_reply, connection, cookies[index].type).reply;
        const auto state =
            waitForReply(xcb_get_property_reply, connection, cookies[index].state).reply;
        const Candidate& candidate = candidates[index];
        if (!attributes || !geometry || isOwn(candidate.client) || isOwn(candidate.frame))
            continue;
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        // Window managers may make their own frames bypass themselves; a client that does is
        // a menu or an overlay.
        if (attributes->override_redirect && candidate.frame == candidate.client)
            continue;
        if (listsAtom(type.get(), windowTypeDesktop) || listsAtom(state.get(), windowStateHidden))
            continue;
        // A window's position is that of its border's outer corner.
        const int border = geometry->border_width;
        const QRect frame(geometry->x, geometry->y, geometry->width + 2 * border,
                          geometry->height + 2 * border);
        if (!frame.isEmpty())
            frames.push_back(frame);
    }
    return frames;
}

bool X11WindowList::isOwn(xcb_window_t window) const
{
    // The server gives each connection its own range of identifiers.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace lumaquill
