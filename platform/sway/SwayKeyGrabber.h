#pragma once

#include "platform/GlobalKeyGrabber.h"
#include "platform/LocalSocket.h"
#include "platform/sway/SwayBindings.h"
#include "platform/sway/SwayIpc.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumaquill {

// Hot keys on sway, through its IPC socket: each key is bound at run time to a command that
// does nothing ("nop lumaquill-capture"), and sway's binding events say when it was pressed.
// Keys are bound by keycode (bindcode), the physical position a Shortcut names, so the
// hot key stays on its key whatever the layout.
//
// A combination that sway's config already binds is refused: a run-time binding would replace
// the user's silently. sway's IPC shows no run-time bindings of other clients, so those cannot
// be told apart and are replaced like ours.
//
// A terminating signal (SIGTERM, SIGINT, SIGHUP) releases the keys before the process ends.
//
// Two connections: replies to our own requests come on one, read at once in grab() and ungrab()
// (sway answers within a millisecond, so the wait is bounded short), and events on the other,
// read in the event loop. A request that sway leaves unanswered past the bound closes the
// request connection, so a hung compositor costs one wait, not one per key.
class SwayKeyGrabber final : public GlobalKeyGrabber {
    Q_OBJECT

public:
    // Refusal statuses, numbered as X11's errors of the same meaning.
    // The key code names no key (X's BadValue).
    static constexpr int noSuchKey = 2;
    // The combination is bound already, in sway's config or to another of our ids (BadAccess).
    static constexpr int alreadyBound = 10;
    // sway did not answer, or refused the command (BadImplementation).
    static constexpr int notDone = 17;

    static constexpr int replyTimeoutMs = 300;

    // Connects to the IPC socket at socketPath; null when sway does not answer there.
    static std::unique_ptr<SwayKeyGrabber> connect(const QString& socketPath,
                                                   QObject* parent = nullptr);
    ~SwayKeyGrabber() override;

    int grab(int id, std::uint32_t keyCode, std::uint64_t modifiers) override;
    void ungrab(int id) override;
    void ungrabAll(const std::vector<int>& ids) override;

    // The command a key of id is bound to: "nop lumaquill-" and the global action's name
    // ("nop lumaquill-capture" for id 1), or the id for one past the global actions.
    static QString commandFor(int id);

private:
    struct HeldKey {
        SwayBindings::KeyCombination combination;
        QString command;
    };

    explicit SwayKeyGrabber(QObject* parent);
    bool open(const QString& socketPath);
    std::optional<SwayIpc::Message> request(std::uint32_t type, const QByteArray& payload);
    // Whether sway ran every command of the message.
    bool run(const QString& commands);
    // Binds the key unless sway's config holds it; 0 or a refusal status.
    int bind(const HeldKey& key);
    std::optional<bool> isBoundInConfig(const SwayBindings::KeyCombination& combination);
    void readEvents();
    void handleEvent(const SwayIpc::Message& event);
    void rebindAfterReload();
    // "unbindcode …; unbindcode …" for every held key; empty when none is held.
    QString releaseCommands() const;
    // Keeps the message that a terminating signal sends sway in step with the held keys.
    void heldKeysChanged();

    std::unique_ptr<LocalSocket> requests;
    std::unique_ptr<LocalSocket> events;
    SwayIpc::Decoder replyDecoder;
    SwayIpc::Decoder eventDecoder;
    std::map<int, HeldKey> heldKeys;
    // The config's path, which its relative includes start from.
    QString configFile;
    // The config text last read and what it binds; the keymap behind it takes milliseconds
    // to build, and the config changes only when sway reloads it.
    QByteArray configReply;
    std::optional<SwayBindings::BoundKeys> configKeys;
};

} // namespace lumaquill
