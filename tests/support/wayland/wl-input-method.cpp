// wl-input-method: an input method for tests on a wlroots compositor.
//
// Connects to $WAYLAND_DISPLAY, becomes the input method of the first seat
// (zwp_input_method_v2) and stays connected while it reads one command per line on standard
// input:
//
//   wait-active     answered once the focused client has enabled a text input (at once if
//                   one is enabled already)
//   state           answered "ok active" or "ok inactive"
//   preedit TEXT    show TEXT (the rest of the line, UTF-8) as text being composed, with the
//                   cursor after it
//   commit TEXT     insert TEXT in place of any text being composed
//
// Each command is answered on standard output once the compositor has handled it: "ok", or
// "error: " and the reason (the next command is read either way). preedit and commit fail
// while no text input is enabled: an input method has nowhere to send text then. The
// program ends at the end of its input; its exit status is 1 when any command failed, 2 when
// it could not set itself up (no such protocol, or another input method holds the seat).
//
// What the compositor tells the input method (activation, content type, surrounding text) is
// logged to standard error.

#include <wayland-client.h>

#include "CommandLines.h"
#include "input-method-unstable-v2-client-protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_input_method_manager_v2* manager = nullptr;
};

void addGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_input_method_manager_v2_interface.name) == 0) {
        (void)version;
        globals->manager = static_cast<zwp_input_method_manager_v2*>(
            wl_registry_bind(registry, name, &zwp_input_method_manager_v2_interface, 1));
    }
}

void removeGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {addGlobal, removeGlobal};

// Disconnecting frees the connection only, not the objects made on it.
void destroyGlobals(Globals& globals, wl_registry* registry)
{
    if (globals.manager != nullptr)
        zwp_input_method_manager_v2_destroy(globals.manager);
    if (globals.seat != nullptr)
        wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
}

// The input method's view of the seat. Events change `pending`; done makes it current, as
// the protocol asks.
struct InputMethod {
    zwp_input_method_v2* object = nullptr;
    // Number of done events so far: the serial every commit names.
    uint32_t serial = 0;
    bool active = false;
    bool pendingActive = false;
    bool unavailable = false;
};

void activate(void* data, zwp_input_method_v2*)
{
    static_cast<InputMethod*>(data)->pendingActive = true;
}

void deactivate(void* data, zwp_input_method_v2*)
{
    static_cast<InputMethod*>(data)->pendingActive = false;
}

void surroundingText(void*, zwp_input_method_v2*, const char* text, uint32_t cursor,
                     uint32_t anchor)
{
    std::fprintf(stderr, "wl-input-method: surrounding text \"%s\", cursor %u, anchor %u\n", text,
                 cursor, anchor);
}

void textChangeCause(void*, zwp_input_method_v2*, uint32_t) {}

void contentType(void*, zwp_input_method_v2*, uint32_t hint, uint32_t purpose)
{
    std::fprintf(stderr, "wl-input-method: content hint %u, purpose %u\n", hint, purpose);
}

void done(void* data, zwp_input_method_v2*)
{
    auto* method = static_cast<InputMethod*>(data);
    ++method->serial;
    if (method->active != method->pendingActive)
        std::fprintf(stderr, "wl-input-method: %s\n",
                     method->pendingActive ? "activated" : "deactivated");
    method->active = method->pendingActive;
}

void unavailable(void* data, zwp_input_method_v2*)
{
    static_cast<InputMethod*>(data)->unavailable = true;
}

const zwp_input_method_v2_listener inputMethodListener = {
    activate, deactivate, surroundingText, textChangeCause, contentType, done, unavailable};

class Session {
public:
    Session(wl_display* display, InputMethod& method) : display_(display), method_(method) {}

    // Runs one command; returns what follows "ok" in the answer.
    std::string run(const std::string& line)
    {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string text =
            space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "wait-active") {
            while (!method_.active && !method_.unavailable) {
                wl_display_flush(display_);
                if (wl_display_dispatch(display_) < 0)
                    throw std::runtime_error("the compositor closed the connection");
            }
            checkAvailable();
            return {};
        }
        if (command == "state") {
            roundTrip();
            return method_.active ? " active" : " inactive";
        }
        if (command == "preedit" || command == "commit") {
            if (text.empty())
                throw std::runtime_error(command + " needs a text");
            roundTrip();
            checkAvailable();
            if (!method_.active)
                throw std::runtime_error("no text input is enabled");
            if (command == "preedit") {
                const auto cursor = static_cast<int32_t>(text.size());
                zwp_input_method_v2_set_preedit_string(method_.object, text.c_str(), cursor,
                                                       cursor);
            } else {
                zwp_input_method_v2_commit_string(method_.object, text.c_str());
            }
            zwp_input_method_v2_commit(method_.object, method_.serial);
            roundTrip();
            return {};
        }
        throw std::runtime_error("unknown command \"" + command + "\"");
    }

private:
    void roundTrip()
    {
        if (wl_display_roundtrip(display_) < 0)
            throw std::runtime_error("the compositor closed the connection");
    }

    void checkAvailable() const
    {
        if (method_.unavailable)
            throw std::runtime_error("another input method serves the seat");
    }

    wl_display* display_;
    InputMethod& method_;
};

int runCommands(wl_display* display, InputMethod& method)
{
    Session session(display, method);
    return command_lines::serve(display,
                                [&session](const std::string& line) { return session.run(line); });
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wl-input-method: cannot connect to the Wayland display \"%s\"\n",
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
        return 2;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    const char* missing = globals.seat == nullptr      ? "wl_seat"
                          : globals.manager == nullptr ? "zwp_input_method_manager_v2"
                                                       : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "wl-input-method: the compositor does not offer %s\n", missing);
        destroyGlobals(globals, registry);
        wl_display_disconnect(display);
        return 2;
    }
    InputMethod method;
    method.object = zwp_input_method_manager_v2_get_input_method(globals.manager, globals.seat);
    zwp_input_method_v2_add_listener(method.object, &inputMethodListener, &method);
    wl_display_roundtrip(display);
    if (method.unavailable) {
        std::fprintf(stderr, "wl-input-method: another input method serves the seat\n");
        zwp_input_method_v2_destroy(method.object);
        destroyGlobals(globals, registry);
        wl_display_disconnect(display);
        return 2;
    }
    int status = 2;
    try {
        status = runCommands(display, method);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "wl-input-method: %s\n", error.what());
    }
    zwp_input_method_v2_destroy(method.object);
    wl_display_roundtrip(display);
    destroyGlobals(globals, registry);
    wl_display_disconnect(display);
    return status;
}
