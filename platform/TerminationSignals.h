#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lumaquill {

// Turns the signals that ask a process to end (SIGINT from Ctrl+C in a terminal, SIGTERM,
// SIGHUP) into a Qt signal on the event loop, so a process with something to tidy away gets
// to do it before it ends. Only the first is caught: a second one ends the process as it would
// have without this. A signal the process was told to ignore (nohup) stays ignored. One object
// at a time; the handlers go with it.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    void readSignal();

    int readEnd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace lumaquill
