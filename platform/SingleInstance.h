#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace lumaquill {

// One running copy per user: a local socket in the user's private runtime folder. A second
// launch asks the first to reopen (show its settings window) and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& identifier, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Connects to a running copy and asks it to reopen; true when one answered.
    bool notifyRunningInstance();

    // Starts listening for later launches; false when the socket cannot be made.
    bool listen();

    QString socketPath() const { return path; }

signals:
    void reopenRequested();

private:
    QString path;
    QLocalServer* server = nullptr;
};

} // namespace lumaquill
