/*
 * Keeps windows off the taskbar and pager by setting the EWMH states _NET_WM_STATE_SKIP_TASKBAR
 * and _NET_WM_STATE_SKIP_PAGER. It first interns the three atoms, then takes one of two paths. For
 * an unmapped window it merges the states into the window's _NET_WM_STATE property. For a mapped
 * window it sends a _NET_WM_STATE client message to the root. ShowWatcher filters a QWindow's
 * events, writing the property on each Show and sending the message on the first Expose after it.
 */
#include "platform/x11/X11TaskbarHint.h"

#include "platform/x11/XcbReply.h"

#include <QEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumaquill::X11TaskbarHint {

namespace {

// EWMH: _NET_WM_STATE message action, and the source indication of a normal application.
constexpr std::uint32_t addState = 1;
constexpr std::uint32_t fromApplication = 1;

// Object name that marks a window as already watched; attach looks for it among direct children so
// a second attach adds no second watcher.
const char* const watcherName = "lumaquill-keep-off-taskbar";

// An atom stays XCB_ATOM_NONE where interning failed; complete() stops both writers so no
// half-filled property or message is sent.
struct Atoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t skipPager = XCB_ATOM_NONE;

    bool complete() const
    {
        return state != XCB_ATOM_NONE && skipTaskbar != XCB_ATOM_NONE && skipPager != XCB_ATOM_NONE;
    }
};

Atoms internAtoms(xcb_connection_t* connection)
{
    const auto ask = [connection](const char* name) {
        return xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name);
    };
    // All three requests go out before the first answer is awaited.
    const xcb_intern_atom_cookie_t cookies[] = {
        ask("_NET_WM_STATE"), ask("_NET_WM_STATE_SKIP_TASKBAR"), ask("_NET_WM_STATE_SKIP_PAGER")};
    xcb_atom_t atoms[3] = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
    for (int index = 0; index < 3; ++index) {
        const auto answer = waitForReply(xcb_intern_atom_reply, connection, cookies[index]);
        // A failed reply leaves that atom NONE, which makes complete() false.
        if (answer.reply)
            atoms[index] = answer.reply->atom;
    }
    return {atoms[0], atoms[1], atoms[2]};
}

void addToProperty(xcb_connection_t* connection, const Atoms& atoms, xcb_window_t window)
{
    if (!atoms.complete() || window == XCB_WINDOW_NONE)
        return;
    std::vector<xcb_atom_t> states;
    // Reads at most 1024 atoms of the current state.
    const XcbReply<xcb_get_property_reply_t> reply =
        waitForReply(
            xcb_get_property_reply, connection,
            xcb_get_property(connection, false, window, atoms.state, XCB_ATOM_ATOM, 0, 1024))
            .reply;
    // A missing property, or one of another type or format, counts as empty, so the write starts
    // from the two atoms alone.
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(values, values + reply->value_len);
    }
    bool changed = false;
    // Only missing atoms are appended, e.g. [ABOVE, SKIP_PAGER] becomes [ABOVE, SKIP_PAGER,
    // SKIP_TASKBAR]; with both present nothing is written.
    for (xcb_atom_t wanted : {atoms.skipTaskbar, atoms.skipPager}) {
        if (std::find(states.begin(), states.end(), wanted) == states.end()) {
            states.push_back(wanted);
            changed = true;
        }
    }
    if (!changed)
        return;
    // Replace mode with the whole merged list keeps every state that was already there.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.state, XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
    xcb_flush(connection);
}

void sendRequest(xcb_connection_t* connection, const Atoms& atoms, xcb_window_t window)
{
    if (!atoms.complete() || window == XCB_WINDOW_NONE)
        return;
    // The root of the window's own X screen is where the window manager listens.
    const XcbReply<xcb_get_geometry_reply_t> geometry =
        waitForReply(xcb_get_geometry_reply, connection, xcb_get_geometry(connection, window))
            .reply;
    // No geometry means the window is gone, so no message is sent.
    if (!geometry)
        return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms.state;
    // EWMH layout: data32[0] is the action, [1] and [2] the two states, [3] the source indication.
    message.data.data32[0] = addState;
    message.data.data32[1] = atoms.skipTaskbar;
    message.data.data32[2] = atoms.skipPager;
    message.data.data32[3] = fromApplication;
    // Sent to the root with the substructure masks that EWMH window managers select there; no
    // event is sent to the window itself.
    xcb_send_event(connection, false, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// Follows one window's showing; a child of the window, so it goes with it.
class ShowWatcher : public QObject {
public:
    // Parented to the window so it is deleted with it; the atoms are interned once here for every
    // later show.
    ShowWatcher(xcb_connection_t* connection, QWindow* window)
        : QObject(window), connection(connection), window(window), atoms(internAtoms(connection))
    {
        setObjectName(QLatin1String(watcherName));
        window->installEventFilter(this);
    }

    void requestNow()
    {
        sendRequest(connection, atoms, xcb_window_t(window->winId()));
        // Should the window manager not have taken the window yet, the next expose asks again.
        requestPending = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window)
            return false;
        // A QWindow hears of its showing before its native window is mapped.
        if (event->type() == QEvent::Show && window->handle()) {
            addToProperty(connection, atoms, xcb_window_t(window->winId()));
            requestPending = true;
        } else if (event->type() == QEvent::Expose && requestPending && window->isExposed()) {
            sendRequest(connection, atoms, xcb_window_t(window->winId()));
            requestPending = false;
        }
        // Always false, so the window still receives every event.
        return false;
    }

private:
    xcb_connection_t* connection;
    QWindow* window;
    Atoms atoms;
    bool requestPending = false;
};

} // namespace

void addToUnmappedWindow(xcb_connection_t* connection, xcb_window_t window)
{
    // Interns the atoms anew on each call, waiting for the server's replies.
    addToProperty(connection, internAtoms(connection), window);
}

void requestForMappedWindow(xcb_connection_t* connection, xcb_window_t window)
{
    sendRequest(connection, internAtoms(connection), window);
}

void attach(xcb_connection_t* connection, QWindow* window)
{
    if (!connection || !window)
        return;
    if (window->findChild<QObject*>(QLatin1String(watcherName), Qt::FindDirectChildrenOnly))
        return;
    // Owned by the window through its parent, so no delete is needed.
    auto* watcher = new ShowWatcher(connection, window);
    if (window->isVisible())
        watcher->requestNow();
}

} // namespace lumaquill::X11TaskbarHint
