/*
 * Turns the first SIGINT, SIGTERM or SIGHUP into the terminationRequested signal on the event
 * loop. The handler puts the earlier handlers back and writes the signal's number as one byte into
 * a pipe. A QSocketNotifier on the pipe's read end then wakes readSignal. The pipe's write end
 * lives in a file-scope variable, so only one object sets all this up at a time.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace lumaquill {

namespace {

constexpr std::array caughtSignals{SIGINT, SIGTERM, SIGHUP};

// The handler may only do what is async-signal-safe: put the handlers back and write one byte
// into a pipe that the event loop watches.
int writeEnd = -1;
// Per signal, the handler that was in place before and whether ours replaced it; restoreHandlers
// reads both.
std::array<struct sigaction, caughtSignals.size()> previous{};
std::array<bool, caughtSignals.size()> installed{};

void restoreHandlers()
{
    for (std::size_t index = 0; index < caughtSignals.size(); ++index) {
        if (installed[index])
            ::sigaction(caughtSignals[index], &previous[index], nullptr);
        // Cleared so a second call, from the handler and then from the destructor, puts nothing
        // back twice.
        installed[index] = false;
    }
}

void handle(int signal)
{
    // write can change errno, and the code the signal interrupted may be about to read it.
    const int savedErrno = errno;
    restoreHandlers();
    const auto byte = static_cast<unsigned char>(signal);
    // The pipe does not block, so a full pipe drops the byte instead of stalling the handler.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // A second object made while the first lives keeps readEnd at -1, so its destructor does
    // nothing.
    if (writeEnd >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    for (std::size_t index = 0; index < caughtSignals.size(); ++index) {
        struct sigaction action {};
        action.sa_handler = handle;
        sigemptyset(&action.sa_mask);
        ::sigaction(caughtSignals[index], nullptr, &previous[index]);
        // Only a default handler is replaced: an ignored signal, or one handled elsewhere, is left
        // as it was.
        installed[index] = previous[index].sa_handler == SIG_DFL;
        if (installed[index])
            ::sigaction(caughtSignals[index], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;
    // The handlers go before the pipe closes, so none can write into a closed descriptor.
    restoreHandlers();
    notifier.reset();
    ::close(writeEnd);
    ::close(readEnd);
    writeEnd = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    bool received = false;
    // Drains every byte until the non-blocking read fails, then emits once.
    while (::read(readEnd, &byte, 1) == 1)
        received = true;
    if (received)
        emit terminationRequested();
}

} // namespace lumaquill
