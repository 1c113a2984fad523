#pragma once

// Another program on the same X display: its own connection, made with plain xcb, so that a
// test can hold keys, paint the root window and look at the server the way a neighbour would.

#include "platform/x11/XcbReply.h"

#include <QProcess>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumaquill::testing {

class OtherClient {
public:
    OtherClient() : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("cannot open a second X connection");
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~OtherClient() { xcb_disconnect(connection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    xcb_window_t root() const { return screen->root; }

    // The X error code of grabbing the key on the root, 0 when granted.
    int grabKey(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        return check(xcb_grab_key_checked(connection, false, root(), modifiers, keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }

    void ungrabKey(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        check(xcb_ungrab_key_checked(connection, keycode, root(), modifiers));
    }

    // Paints a rectangle of the root window in one 0xRRGGBB colour.
    void fill(int x, int y, int width, int height, std::uint32_t rgb)
    {
        if (!gc) {
            gc = xcb_generate_id(connection);
            xcb_create_gc(connection, gc, root(), 0, nullptr);
        }
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                        static_cast<std::uint16_t>(width),
                                        static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection, root(), gc, 1, &rectangle);
    }

    // Takes the named selection (CLIPBOARD, say) with a window of its own, and never answers a
    // request for it: this client reads no events.
    void takeSelection(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::string(name).size()),
                            name),
            nullptr);
        const xcb_atom_t selection = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        const xcb_window_t owner = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection, owner, selection, XCB_CURRENT_TIME);
        sync();
    }

    // Waits until the server has carried out everything sent so far.
    void sync()
    {
        waitForReply(xcb_get_input_focus_reply, connection, xcb_get_input_focus(connection));
    }

    // Sends what was asked so far without waiting for the server to carry it out.
    void flush() { xcb_flush(connection); }

    // Whether the server answers this client within the time given: not while another client
    // holds the whole server (a server grab).
    bool answersWithin(std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
        xcb_flush(connection);
        while (true) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection, cookie.sequence, &reply, &error) != 0) {
                std::free(reply);
                std::free(error);
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                // Answered some time later all the same; nobody waits for it.
                xcb_discard_reply(connection, cookie.sequence);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The modifier and lock state the server keeps for the keyboard right now.
    std::uint16_t keyboardState()
    {
        const auto answer = waitForReply(xcb_query_pointer_reply, connection,
                                         xcb_query_pointer(connection, root()));
        return answer.reply ? answer.reply->mask : 0;
    }

private:
    int check(xcb_void_cookie_t cookie)
    {
        const XcbError error = checkRequest(connection, cookie);
        return error ? error->error_code : 0;
    }

    xcb_connection_t* connection;
    const xcb_screen_t* screen = nullptr;
    xcb_gcontext_t gc = 0;
};

// Runs an X tool (xdotool, xsetroot, import) to its end; its exit status.
inline int runTool(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments);
}

} // namespace lumaquill::testing
