#pragma once

#include <QString>

#include <stdexcept>

namespace lumaquill {

// The one error type that carries a message meant for the user. Platform failures (file
// system, decoding, clipboard) travel as their own exceptions with the platform's text; every
// place that shows an error shows what().
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message)
    {
    }

    const QString& message() const { return text; }

private:
    QString text;
};

// The user-facing description of any exception: the message of an AppError, the platform's
// own text otherwise.
inline QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace lumaquill
