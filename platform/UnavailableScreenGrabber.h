#pragma once

#include "platform/ScreenGrabber.h"

#include <QString>

namespace lumaquill {

// Where no way to read the screen exists: every grab is answered with the reason, so the user
// gets an explanation instead of an editor over a black picture.
class UnavailableScreenGrabber final : public ScreenGrabber {
public:
    explicit UnavailableScreenGrabber(QString reason) : reason(std::move(reason)) {}

    void grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done) override;

    QString why() const { return reason; }

private:
    QString reason;
};

} // namespace lumaquill
