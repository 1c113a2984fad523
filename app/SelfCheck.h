#pragma once

#include "platform/PlatformLoader.h"

#include <QString>

#include <functional>

namespace lumaquill {

// The built-in self-check ("--smoke-test"): a capture window over a synthetic grey picture, a
// pin and the settings window, each driven by synthetic mouse and key events as a person would
// drive them. Reports every passed check by name; throws std::runtime_error "<check>: <why>" at
// the first failure. Touches no user file: the settings go to a temporary folder.
// platform: the capabilities of the platform the check runs on.
void runSelfCheck(const PlatformCapabilities& platform,
                  const std::function<void(const QString& check)>& passed);

} // namespace lumaquill
