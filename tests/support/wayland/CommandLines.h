// Standard input read line by line by the tests' Wayland helper clients (wl-input,
// wl-input-method), while their connection to the compositor stays serviced.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <string>

namespace command_lines {

// The next line of standard input, without its newline; events from the compositor are
// dispatched while it is awaited, so the client never looks unresponsive and what the
// compositor sends between commands is handled in time. pending keeps what was read past the
// line. False at the end of the input; throws std::runtime_error when the compositor closes
// the connection.
bool next(wl_display* display, std::string& pending, std::string& line);

// Runs every command line of standard input through run, skipping blank lines and lines
// starting with '#', and answers each on standard output: "ok" followed by what run returned,
// or "error: " and the reason when run threw std::runtime_error. A broken connection to the
// compositor is rethrown. 1 when a command failed, 0 otherwise.
int serve(wl_display* display, const std::function<std::string(const std::string&)>& run);

} // namespace command_lines
