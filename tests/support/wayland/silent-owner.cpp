// silent-owner: a program that takes the Wayland clipboard and never hands over its data.
//
//   silent-owner [--endless] [TYPE...]
//
// Connects to $WAYLAND_DISPLAY, offers the types given (image/png when none) as the seat's
// selection through the clipboard control interface (zwlr_data_control_manager_v1), prints
// "ready" once the compositor has made it the selection, and from then on keeps every pipe a
// reader hands it open without writing a byte: a reader sees neither data nor the end of it.
// Each request is reported as "asked TYPE". With --endless its data never ends instead: every
// pipe gets 64 KiB after 64 KiB of bytes for as long as the reader reads, and "sent N" (the
// bytes written into that pipe) is reported once the reader closes it. It ends at the end of its
// standard input, or with exit status 1 when another program takes the clipboard; 2 when it could
// not set itself up.

#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Pipe {
    int fd = -1;
    long long sent = 0;
};

struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::vector<Pipe> heldPipes;
    bool cancelled = false;
};

constexpr std::size_t chunkBytes = 64 * 1024;

// Writes one chunk into the pipe; false once the reader has closed it.
bool feed(Pipe& pipe)
{
    static const std::vector<char> chunk(chunkBytes, 'x');
    const ssize_t written = write(pipe.fd, chunk.data(), chunk.size());
    if (written < 0)
        return errno == EINTR || errno == EAGAIN;
    pipe.sent += written;
    return true;
}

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
    static_cast<State*>(data)->heldPipes.push_back({fd, 0});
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
    const bool endless = !types.empty() && types.front() == "--endless";
    if (endless)
        types.erase(types.begin());
    // A reader that closes its end is seen as EPIPE, not as a signal that ends this program.
    signal(SIGPIPE, SIG_IGN);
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
        for (const Pipe& pipe : state.heldPipes)
            close(pipe.fd);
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

    while (!state.cancelled) {
        wl_display_flush(display);
        std::vector<pollfd> watched{{wl_display_get_fd(display), POLLIN, 0},
                                    {STDIN_FILENO, POLLIN, 0}};
        if (endless) {
            for (const Pipe& pipe : state.heldPipes)
                watched.push_back({pipe.fd, POLLOUT, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0)
            break;
        for (std::size_t index = 2; index < watched.size(); ++index) {
            Pipe& pipe = state.heldPipes[index - 2];
            if (watched[index].revents == 0 || pipe.fd < 0)
                continue;
            if (!(watched[index].revents & POLLOUT) || !feed(pipe)) {
                std::printf("sent %lld\n", pipe.sent);
                std::fflush(stdout);
                close(pipe.fd);
                pipe.fd = -1;
            }
        }
        std::erase_if(state.heldPipes, [](const Pipe& pipe) { return pipe.fd < 0; });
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
