#pragma once

#include "core/AppError.h"

#include <functional>
#include <string>

namespace lumaquill::fixtures {

// The message of the AppError the action throws, or "no error".
inline std::string errorMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& error) {
        return error.message().toStdString();
    }
    return "no error";
}

} // namespace lumaquill::fixtures
