// A terminating signal becomes a Qt signal on the event loop, once; the handlers go with the
// object.

#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

using namespace lumaquill;

namespace {

// Passing a null new action only reads the current disposition, so the test can tell whether the
// object has put its own handler in place or left the default.
bool handledByDefault(int signal)
{
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

class CaughtSignal : public ::testing::TestWithParam<int> {};

} // namespace

// Raising the signal only after asserting it is caught keeps a failure from killing the test run.
// After the one delivery, the default must be back, so a second signal ends the process.
TEST_P(CaughtSignal, ReachesTheEventLoopInsteadOfEndingTheProcess)
{
    TerminationSignals caught;
    QSignalSpy requested(&caught, &TerminationSignals::terminationRequested);
    ASSERT_FALSE(handledByDefault(GetParam()));
    ASSERT_EQ(::raise(GetParam()), 0);
    // wait runs the event loop for up to five seconds. The emission arrives through that loop, not
    // inside raise.
    EXPECT_TRUE(requested.wait(5000));
    EXPECT_EQ(requested.size(), 1);
    // The next one would end the process as usual.
    EXPECT_TRUE(handledByDefault(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(SigintSigtermSighup, CaughtSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "Sigint"
                                                : info.param == SIGTERM ? "Sigterm"
                                                                        : "Sighup");
                         });

// Leaving the scope destroys the object, and all three signals must be back at SIG_DFL, although
// only SIGTERM is checked inside the scope.
TEST(TerminationSignals, TheDefaultHandlersComeBackWithTheObject)
{
    {
        TerminationSignals caught;
        EXPECT_FALSE(handledByDefault(SIGTERM));
    }
    EXPECT_TRUE(handledByDefault(SIGINT));
    EXPECT_TRUE(handledByDefault(SIGTERM));
    EXPECT_TRUE(handledByDefault(SIGHUP));
}

// A signal already ignored before construction is left ignored, both while the object lives and
// after it is gone. The previous action is put back at the end so later tests see SIGHUP as it
// was.
TEST(TerminationSignals, AnIgnoredSignalStaysIgnored)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGHUP, &ignore, &previous);
    {
        TerminationSignals caught;
        struct sigaction current {};
        ::sigaction(SIGHUP, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &previous, nullptr);
}
