/*
 * Interleaves standard input with the compositor's socket through poll. next gathers input until a
 * whole line is available and dispatches Wayland events while waiting, and serve loops over those
 * lines and prints one answer per command.
 */
#include "CommandLines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace command_lines {

bool next(wl_display* display, std::string& pending, std::string& line)
{
    for (;;) {
        // Lines already buffered are returned before polling again, so several commands arriving
        // in one read all run without waiting for more input.
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        // Flushing before poll sends the requests queued by the previous command to the
        // compositor.
        wl_display_flush(display);
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (watched[1].revents != 0 && wl_display_dispatch(display) < 0)
            throw std::runtime_error("the compositor closed the connection");
        if (watched[0].revents != 0) {
            char buffer[4096];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count > 0) {
                pending.append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                if (pending.empty())
                    return false;
                line.swap(pending);
                pending.clear();
                return true;
            }
        }
    }
}

int serve(wl_display* display, const std::function<std::string(const std::string&)>& run)
{
    // Line buffering delivers each answer immediately even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool anyFailed = false;
    std::string pending;
    std::string line;
    while (next(display, pending, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        try {
            const std::string detail = run(line);
            std::printf("ok%s\n", detail.c_str());
        } catch (const std::runtime_error& error) {
            // A display error means the connection itself failed, so the exception propagates
            // instead of being reported as a failed command.
            if (wl_display_get_error(display) != 0)
                throw;
            anyFailed = true;
            std::printf("error: %s\n", error.what());
        }
    }
    return anyFailed ? 1 : 0;
}

} // namespace command_lines
