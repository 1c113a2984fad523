#pragma once

// What this test process has mapped into its memory, as the kernel lists it.

#include <QByteArray>
#include <QFile>

namespace lumaquill::fixtures {

// How many of the process's mappings name `name` (a file, or SYSV for a System V shared
// memory segment); -1 where the list cannot be read.
inline int mappingsNamed(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count(name));
}

} // namespace lumaquill::fixtures
