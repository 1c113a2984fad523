#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QSocketNotifier;
struct wl_display;
struct wl_interface;
struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace lumaquill {

// Lumaquill's own connection to the Wayland compositor, beside Qt's: the protocols it needs
// (screen copy, clipboard control) are ones Qt 6.4 has no public way to reach, and a
// connection of our own keeps our requests and their answers out of Qt's queue. Its events
// are read from the Qt event loop whenever the socket has data, so nothing waits on the
// compositor after the connection is set up.
//
// It keeps the list of the compositor's globals and of its outputs with their names, which
// are the names Qt gives the matching screens.
class WaylandConnection final : public QObject {
    Q_OBJECT

public:
    struct Global {
        std::uint32_t name = 0;
        QString interface;
        std::uint32_t version = 0;
    };

    // One output as the compositor describes it. Lives until the output is unplugged.
    struct Output {
        std::uint32_t globalName = 0;
        wl_output* output = nullptr;
        std::uint32_t version = 0;
        zxdg_output_v1* xdgOutput = nullptr;
        // The connector name ("HDMI-A-1"), also QScreen::name(); empty until it arrives.
        QString name;
        QPoint logicalPosition;
        QSize logicalSize;
        // The current mode, in the output's own orientation.
        QSize pixelSize;
        // wl_output's transform: how the compositor turns the picture for the output.
        std::int32_t transform = 0;
        std::int32_t scale = 1;
    };

    ~WaylandConnection() override;

    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Connects to the compositor named by WAYLAND_DISPLAY and learns its globals and outputs:
    // two round trips, the only times the caller waits for the compositor. Null with the
    // reason in *error when no compositor answers.
    static std::unique_ptr<WaylandConnection> open(QString* error);

    wl_display* display() const { return connection; }

    // The global that offers interface, if the compositor has one.
    std::optional<Global> global(const char* interface) const;

    // Binds the first global that offers interface at its version, at most maxVersion; null
    // when there is none. The caller owns the proxy.
    void* bind(const wl_interface& interface, std::uint32_t maxVersion,
               std::uint32_t* boundVersion = nullptr);

    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputList; }

    // The output that shows screen: the one of the same name, or else the one at the same
    // place in the layout; null when none does.
    Output* outputFor(const QScreen* screen) const;

    // Sends what was asked so far. Requests are buffered until then.
    void flush();

    // Calls done from the event loop once the compositor has handled everything sent before
    // (and has sent the events they cause); never from inside this call.
    void sync(std::function<void()> done);

    // Whether the connection broke: the compositor went away or closed it over a protocol
    // error. Nothing works on it any more.
    bool isBroken() const { return !brokenReason.isEmpty(); }
    // Why, for the user.
    QString whyBroken() const { return brokenReason; }

signals:
    // An output that is going away; it is destroyed right after this returns.
    void outputRemoved(lumaquill::WaylandConnection::Output* output);
    void broken(const QString& reason);

private:
    struct SyncCall;
    // The listeners of the registry and the outputs.
    struct Events;

    explicit WaylandConnection(wl_display* display);

    bool setUp(QString* error);
    void readEvents();
    void writeBuffered();
    void checkError();
    void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void addOutput(std::uint32_t name, std::uint32_t version);
    void describeOutput(Output& output);

    wl_display* connection = nullptr;
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* xdgOutputManager = nullptr;
    std::vector<Global> globals;
    std::vector<std::unique_ptr<Output>> outputList;
    std::vector<std::unique_ptr<SyncCall>> syncCalls;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QString brokenReason;
};

} // namespace lumaquill
