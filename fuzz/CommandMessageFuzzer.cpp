// libFuzzer target: the bytes a later launch sends the running copy over its socket, read as
// the running copy reads them: the line up to the first line feed, the channel's grammar and
// the command it names, each asked whatever the other answers. A line that names a command is
// exactly the message of that command.

#include "app/CommandLine.h"
#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = received.indexOf('\n');
    const QString line = QString::fromLatin1(lineEnd < 0 ? received : received.left(lineEnd));
    const bool keepsGrammar = lumaquill::SingleInstance::isCommandLine(line);
    const std::optional<lumaquill::Command> command = lumaquill::Command::fromMessage(line);
    if (!command)
        return 0;
    if (command->message() != line)
        std::abort();
    // Within the channel's length, what names a command keeps the grammar.
    if (line.size() + 1 <= lumaquill::SingleInstance::maxCommandBytes && !keepsGrammar)
        std::abort();
    if (command->kind == lumaquill::Command::Kind::pin && !command->file.isEmpty() &&
        !command->file.startsWith(u'/'))
        std::abort();
    return 0;
}
