// libFuzzer target: sway's config text as SwayBindings reads it. Any text ends with a list of
// bindings, within the bounds on variables, blocks and includes, and without a crash.

#include "platform/sway/SwayBindings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lumaquill::SwayBindings::ConfigBindings config =
        lumaquill::SwayBindings::parseConfig(text);
    for (const lumaquill::SwayBindings::ConfigBinding& binding : config.bindings) {
        // A binding names one key, never a modifier or several keys.
        if (binding.key.isEmpty() || binding.key.contains(u'+'))
            std::abort();
    }
    return 0;
}
