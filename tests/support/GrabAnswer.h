#pragma once

// Asks a screen grabber for pictures the way the application does and waits for the answer
// in the event loop.

#include "platform/ScreenGrabber.h"

#include <QObject>
#include <QTest>

#include <optional>
#include <vector>

namespace lumaquill::fixtures {

struct GrabAnswer {
    // Whether the callback ran inside grab() itself, which the interface rules out.
    bool answeredInsideTheCall = false;
    // Empty when no answer came within the patience.
    std::optional<GrabResult> result;
};

inline GrabAnswer grabAndWait(ScreenGrabber& grabber, const std::vector<QScreen*>& screens,
                              int patienceMs = 10000)
{
    GrabAnswer answer;
    QObject requester;
    grabber.grab(screens, &requester,
                 [&answer](GrabResult result) { answer.result = std::move(result); });
    answer.answeredInsideTheCall = answer.result.has_value();
    // Without an answer in time, result stays empty for the caller to report.
    static_cast<void>(QTest::qWaitFor([&answer] { return answer.result.has_value(); }, patienceMs));
    return answer;
}

// Whether a requester that goes away right after asking hears anything; waits waitMs.
inline bool goneRequesterIsAnswered(ScreenGrabber& grabber, const std::vector<QScreen*>& screens,
                                    int waitMs = 200)
{
    bool answered = false;
    auto* requester = new QObject;
    grabber.grab(screens, requester, [&answered](GrabResult) { answered = true; });
    delete requester;
    QTest::qWait(waitMs);
    return answered;
}

} // namespace lumaquill::fixtures
