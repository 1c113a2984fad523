// silent-owner: a program that takes the Wayland clipboard and never hands over its data.
//
//   silent-owner [TYPE...]
//
// Connects to $WAYLAND_DISPLAY, offers the types given (image/png when none) as the seat's
// selection through the clipboard control interface (zwlr_data_control_manager_v1), prints
// "ready" once the compositor has made it the selection, and from then on keeps every pipe a
// reader hands it open without writing a byte: a reader sees neither data nor the end of it.
// Each request is reported as "asked TYPE". It ends at the end of its standard input, or with
// exit status 1 when another program takes the clipboard; 2 when it could not set itself up.

#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::vector<int> heldPipes;
    bool cancelled = false;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* state = static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

// Disconnecting frees the connection only, not the objects made on it.
void destroyGlobals(State& state, wl_registry* registry)
{
    if (state.manager)
        zwlr_data_control_manager_v1_destroy(state.manager);
    if (state.seat)
        wl_seat_destroy(state.seat);
    wl_registry_destroy(registry);
}

void send(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd)
{
    static_cast<State*>(data)->heldPipes.push_back(fd);
    std::printf("asked %s\n", type);
    std::fflush(stdout);
}

void cancelled(void* data, zwlr_data_control_source_v1*)
{
    static_cast<State*>(data)->cancelled = true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> types(argv + 1, argv + argc);
    if (types.empty())
        types.emplace_back("image/png");

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "silent-owner: no Wayland display\n");
        return 2;
    }
    State state;
    static const wl_registry_listener registryListener{&global, &globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    wl_display_roundtrip(display);
    if (!state.seat || !state.manager) {
        std::fprintf(stderr, "silent-owner: the compositor has no seat or no clipboard control\n");
        destroyGlobals(state, registry);
        wl_display_disconnect(display);
        return 2;
    }

    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(state.manager);
    static const zwlr_data_control_source_v1_listener sourceListener{&send, &cancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    for (const std::string& type : types)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    const auto finish = [&](int status) {
        for (const int fd : state.heldPipes)
            close(fd);
        zwlr_data_control_device_v1_destroy(device);
        zwlr_data_control_source_v1_destroy(source);
        destroyGlobals(state, registry);
        wl_display_disconnect(display);
        return status;
    };
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "silent-owner: the compositor refused the selection\n");
        return finish(2);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd watched[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (!state.cancelled) {
        wl_display_flush(display);
        if (poll(watched, 2, -1) < 0)
            break;
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_dispatch(display) < 0)
                break;
        }
        if (watched[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    return finish(state.cancelled ? 1 : 0);
}
