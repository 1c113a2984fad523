// wl-input: synthetic keyboard and pointer input for tests on a wlroots compositor.
//
// Connects to $WAYLAND_DISPLAY, makes one virtual keyboard (with a US key map it generates
// itself) and one virtual pointer, and stays connected while it reads one command per line
// on standard input:
//
//   key NAME[+NAME...]   press and release a key, holding the modifiers named before it:
//                        "key F1", "key Return", "key ctrl+c", "key ctrl+shift+Escape";
//                        names are xkb key names (F1, Escape, a, A, space, Return ...)
//                        and the modifiers ctrl, shift, alt and super
//   type TEXT            type the text (the rest of the line) one character after another
//   move X Y             put the pointer at (X, Y) in layout coordinates (logical pixels)
//   down [BUTTON]        press a pointer button: left (default), right or middle
//   up [BUTTON]          release it
//   click [BUTTON]       press and release it
//   drag X1 Y1 X2 Y2     move to the first point, press the left button, move to the second
//                        point in steps and release it there
//   sleep MS             wait that many milliseconds
//
// Each command is answered on standard output once the compositor has handled it: "ok", or
// "error: " and the reason (the next command is read either way). Blank lines and lines
// starting with # are skipped. The program ends at the end of its input; its exit status is
// 1 when any command failed, 2 when it could not set itself up.
//
// Start it before the client under test: the seat gains its keyboard and pointer when this
// program connects, and a client that binds the seat later has them from the start, whereas
// one already running learns of them only by an event that may arrive after the first input.
// The keyboard and the pointer themselves are VirtualInput's.

#include "CommandLines.h"
#include "VirtualInput.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using virtual_input::Keyboard;
using virtual_input::Pointer;

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
};

void sleepMilliseconds(long milliseconds)
{
    timespec duration{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
    }
}

void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
}

void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    auto* output = static_cast<Output*>(data);
    output->width = width;
    output->height = height;
}

void ignoreDone(void*, zxdg_output_v1*) {}
void ignoreName(void*, zxdg_output_v1*, const char*) {}
void ignoreDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener = {logicalPosition, logicalSize, ignoreDone,
                                                   ignoreName, ignoreDescription};

void addGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    const std::string_view kind = interface;
    if (kind == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
        globals->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        globals->outputManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    } else if (kind == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        globals->outputs.push_back(std::move(output));
    }
}

void removeGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {addGlobal, removeGlobal};

// Every proxy goes before the connection: disconnecting frees the connection only, not the
// objects made on it.
void destroyGlobals(Globals& globals, wl_registry* registry)
{
    for (const auto& output : globals.outputs) {
        if (output->xdgOutput != nullptr)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    globals.outputs.clear();
    if (globals.outputManager != nullptr)
        zxdg_output_manager_v1_destroy(globals.outputManager);
    if (globals.pointerManager != nullptr)
        zwlr_virtual_pointer_manager_v1_destroy(globals.pointerManager);
    if (globals.keyboardManager != nullptr)
        zwp_virtual_keyboard_manager_v1_destroy(globals.keyboardManager);
    if (globals.seat != nullptr)
        wl_seat_destroy(globals.seat);
    globals = Globals{};
    wl_registry_destroy(registry);
}

int readInteger(std::istringstream& arguments, const char* what)
{
    long long value = 0;
    if (!(arguments >> value) || value < -1000000 || value > 1000000)
        throw std::runtime_error(std::string("expected a number for ") + what);
    return static_cast<int>(value);
}

void expectEnd(std::istringstream& arguments)
{
    std::string extra;
    if (arguments >> extra)
        throw std::runtime_error("unexpected \"" + extra + "\"");
}

class Session {
public:
    Session(wl_display* display, Keyboard& keyboard, Pointer& pointer)
        : display_(display), keyboard_(keyboard), pointer_(pointer)
    {
    }

    void run(const std::string& line)
    {
        std::istringstream arguments(line);
        std::string command;
        arguments >> command;
        if (command == "key") {
            std::string combination;
            arguments >> combination;
            expectEnd(arguments);
            keyboard_.pressCombination(combination);
        } else if (command == "type") {
            const size_t start = line.find("type") + 5;
            keyboard_.typeText(start < line.size() ? line.substr(start) : std::string());
        } else if (command == "move") {
            const int x = readInteger(arguments, "x");
            const int y = readInteger(arguments, "y");
            expectEnd(arguments);
            pointer_.moveTo(x, y);
        } else if (command == "down" || command == "up" || command == "click") {
            std::string name;
            arguments >> name;
            expectEnd(arguments);
            const uint32_t code = virtual_input::buttonNamed(name);
            if (command != "up")
                pointer_.button(code, WL_POINTER_BUTTON_STATE_PRESSED);
            if (command != "down")
                pointer_.button(code, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (command == "drag") {
            drag(arguments);
        } else if (command == "sleep") {
            const int milliseconds = readInteger(arguments, "milliseconds");
            expectEnd(arguments);
            sleepMilliseconds(std::max(milliseconds, 0));
        } else {
            throw std::runtime_error("unknown command \"" + command +
                                     "\" (key, type, move, down, up, click, drag, sleep)");
        }
        settle();
    }

    // Returns once the compositor has handled everything sent so far.
    void settle()
    {
        if (wl_display_roundtrip(display_) < 0)
            throw std::runtime_error("the compositor closed the connection");
    }

private:
    void drag(std::istringstream& arguments)
    {
        const int fromX = readInteger(arguments, "x1");
        const int fromY = readInteger(arguments, "y1");
        const int toX = readInteger(arguments, "x2");
        const int toY = readInteger(arguments, "y2");
        expectEnd(arguments);
        pointer_.moveTo(fromX, fromY);
        pointer_.button(BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        settle();
        // In steps, as a hand moves: a single jump would not cross a drag threshold on the way.
        constexpr int steps = 10;
        for (int step = 1; step <= steps; ++step) {
            pointer_.moveTo(fromX + (toX - fromX) * step / steps,
                            fromY + (toY - fromY) * step / steps);
            settle();
        }
        pointer_.button(BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    }

    wl_display* display_;
    Keyboard& keyboard_;
    Pointer& pointer_;
};

int runCommands(wl_display* display, Globals& globals)
{
    // Gone on every way out, a failure included.
    std::unique_ptr<zwp_virtual_keyboard_v1, void (*)(zwp_virtual_keyboard_v1*)> virtualKeyboard(
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboardManager,
                                                                globals.seat),
        zwp_virtual_keyboard_v1_destroy);
    std::unique_ptr<zwlr_virtual_pointer_v1, void (*)(zwlr_virtual_pointer_v1*)> virtualPointer(
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointerManager,
                                                               globals.seat),
        zwlr_virtual_pointer_v1_destroy);
    Keyboard keyboard(virtualKeyboard.get());
    virtual_input::LayoutBounds bounds;
    for (const auto& output : globals.outputs)
        bounds.addOutput(output->x, output->y, output->width, output->height);
    if (bounds.empty())
        throw std::runtime_error("the compositor reports no output with a size");
    Pointer pointer(virtualPointer.get(), bounds);
    Session session(display, keyboard, pointer);
    session.settle();
    const int status = command_lines::serve(display, [&session](const std::string& line) {
        session.run(line);
        return std::string();
    });
    virtualPointer.reset();
    virtualKeyboard.reset();
    wl_display_roundtrip(display);
    return status;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wl-input: cannot connect to the Wayland display \"%s\"\n",
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
        return 2;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    const char* missing = globals.seat == nullptr              ? "wl_seat"
                          : globals.keyboardManager == nullptr ? "zwp_virtual_keyboard_manager_v1"
                          : globals.pointerManager == nullptr  ? "zwlr_virtual_pointer_manager_v1"
                          : globals.outputManager == nullptr   ? "zxdg_output_manager_v1"
                                                               : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "wl-input: the compositor does not offer %s\n", missing);
        destroyGlobals(globals, registry);
        wl_display_disconnect(display);
        return 2;
    }
    for (auto& output : globals.outputs) {
        output->xdgOutput =
            zxdg_output_manager_v1_get_xdg_output(globals.outputManager, output->output);
        zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output.get());
    }
    wl_display_roundtrip(display);
    int status = 2;
    try {
        status = runCommands(display, globals);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "wl-input: %s\n", error.what());
    }
    destroyGlobals(globals, registry);
    wl_display_disconnect(display);
    return status;
}
