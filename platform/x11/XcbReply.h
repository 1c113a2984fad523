#pragma once

// What xcb hands back is the caller's to free(): replies and errors alike. These hold them, and
// wait for an answer so that an error comes back to the one who asked instead of into Qt's
// event queue (where it would show up as a warning about a request Qt never made).
// Private to the X11 backend and its tests.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace lumaquill {

struct XcbFree {
    void operator()(void* block) const { std::free(block); }
};

template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;
using XcbError = XcbReply<xcb_generic_error_t>;

// A request's answer: the reply, or the error that took its place (both empty when the
// connection broke on the way).
template <typename Reply> struct XcbAnswer {
    XcbReply<Reply> reply;
    XcbError error;
};

// Waits for the answer to cookie through its xcb_…_reply function:
//   const auto geometry = waitForReply(xcb_get_geometry_reply, connection,
//                                      xcb_get_geometry(connection, window));
template <typename Reply, typename Cookie>
XcbAnswer<Reply> waitForReply(Reply* (*replyFunction)(xcb_connection_t*, Cookie,
                                                      xcb_generic_error_t**),
                              xcb_connection_t* connection, Cookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> reply(replyFunction(connection, cookie, &error));
    return {std::move(reply), XcbError(error)};
}

// Waits until the server has carried out a checked request (one made with an xcb_…_checked
// function); its error, or null when it succeeded.
inline XcbError checkRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    return XcbError(xcb_request_check(connection, cookie));
}

} // namespace lumaquill
