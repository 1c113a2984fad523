#include "platform/x11/X11ClipboardWriter.h"

#include "core/AppError.h"
#include "core/ImageIO.h"
#include "platform/x11/XcbReply.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lumaquill {

namespace {

const char* const notConvertibleMessage = "图片无法转换为 PNG。";
const char* const clipboardRefusedMessage = "无法写入剪贴板，请重试。";

using Clock = std::chrono::steady_clock;

// How long taking the clipboard may last before the write counts as refused; how long a
// reader may pause between the chunks of a transfer; how long a clipboard manager may take
// to save the item when the program ends (Qt's clipboard waits as long).
constexpr auto claimTimeout = std::chrono::seconds(5);
constexpr auto transferTimeout = std::chrono::seconds(5);
constexpr auto handOverTimeout = std::chrono::seconds(5);

// A ChangeProperty request's fixed part, with the length word BIG-REQUESTS adds, rounded up.
constexpr std::size_t propertyRequestHeader = 32;
// What the connection's socket may hold on its way to the server: a whole 4K shot's PNG, where
// the system allows that much (net.core.wmem_max), so that the server reads it in a few large
// pieces instead of one socket buffer at a time.
constexpr int socketSendBytes = 8 << 20;

struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t multiple = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t saveTargets = XCB_NONE;
    xcb_atom_t incremental = XCB_NONE;
    xcb_atom_t png = XCB_NONE;
    xcb_atom_t tiff = XCB_NONE;
    xcb_atom_t manager = XCB_NONE;
    // On our own window: appended to for the server's time, and the clipboard manager's answer.
    xcb_atom_t clock = XCB_NONE;
    xcb_atom_t saved = XCB_NONE;
};

Atoms internAtoms(xcb_connection_t* connection)
{
    Atoms atoms;
    const std::pair<xcb_atom_t*, const char*> names[] = {
        {&atoms.clipboard, "CLIPBOARD"},
        {&atoms.targets, "TARGETS"},
        {&atoms.multiple, "MULTIPLE"},
        {&atoms.timestamp, "TIMESTAMP"},
        {&atoms.saveTargets, "SAVE_TARGETS"},
        {&atoms.incremental, "INCR"},
        {&atoms.png, "image/png"},
        {&atoms.tiff, "image/tiff"},
        {&atoms.manager, "CLIPBOARD_MANAGER"},
        {&atoms.clock, "LUMAQUILL_CLOCK"},
        {&atoms.saved, "LUMAQUILL_SAVED"},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [atom, name] : names)
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t index = 0; index < cookies.size(); ++index) {
        const auto answer = waitForReply(xcb_intern_atom_reply, connection, cookies[index]);
        *names[index].first = answer.reply ? answer.reply->atom : XCB_NONE;
    }
    return atoms;
}

const xcb_screen_t* screenNumbered(xcb_connection_t* connection, int number)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; screens.rem > 0; ++index, xcb_screen_next(&screens)) {
        if (index == number)
            return screens.data;
    }
    return nullptr;
}

} // namespace

// The connection, its window and the thread that answers on it. Everything below the public
// part runs on that thread, apart from what the mutex guards.
class X11ClipboardWriter::Server {
public:
    // Null where no connection can be had.
    static std::unique_ptr<Server> start(int largestWrite);
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // From the writer's thread: true once the server names our window the owner.
    bool claim(const QByteArray& png);

private:
    struct Item {
        QByteArray png;
        QByteArray tiff;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };

    struct Claim {
        QByteArray png;
        std::promise<bool> done;
    };

    // A transfer in chunks (INCR): the next chunk goes out when the reader deletes the last.
    struct Transfer {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes;
        qsizetype sent = 0;
        Clock::time_point deadline;
    };

    enum class Chunks { allowed, refused };

    Server(xcb_connection_t* connection, xcb_window_t window, int largestWrite);

    void run();
    void wake();
    void waitForWork(int timeoutMs);
    void drainEvents();
    bool takeClaims();
    bool takeClipboard(const QByteArray& png);
    xcb_timestamp_t serverTime();
    void giveUp();

    void handle(const xcb_generic_event_t& event);
    void serve(const xcb_selection_request_event_t& request);
    bool convertEach(xcb_window_t requestor, xcb_atom_t property);
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, Chunks chunks);
    bool send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray& bytes,
              Chunks chunks);
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property);
    void continueTransfer(const xcb_property_notify_event_t& event);
    void endTransfer(std::vector<Transfer>::iterator transfer);
    void dropStalledTransfers();
    int msUntilNextDeadline() const;
    void lose(const xcb_selection_clear_event_t& event);
    void handOver();

    xcb_connection_t* const connection;
    const xcb_window_t window;
    const Atoms atoms;
    const std::size_t largestWrite;
    int wakeDescriptor = -1;
    std::thread thread;

    mutable std::mutex mutex;
    std::deque<Claim> claims;
    bool stopping = false;
    bool broken = false;

    std::optional<Item> item;
    std::vector<Transfer> transfers;
};

std::unique_ptr<X11ClipboardWriter::Server> X11ClipboardWriter::Server::start(int largestWrite)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    const xcb_screen_t* screen =
        xcb_connection_has_error(connection) ? nullptr : screenNumbered(connection, screenNumber);
    if (!screen) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const int sendBytes = socketSendBytes;
    setsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_SNDBUF, &sendBytes,
               sizeof sendBytes);
    // Never mapped: it owns the selection and learns the server's time from its own property.
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &eventMask);
    std::unique_ptr<Server> server(new Server(connection, window, largestWrite));
    if (server->wakeDescriptor < 0)
        return nullptr;
    try {
        server->thread = std::thread([raw = server.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return server;
}

X11ClipboardWriter::Server::Server(xcb_connection_t* connection, xcb_window_t window,
                                   int largestWrite)
    : connection(connection), window(window), atoms(internAtoms(connection)),
      // Also turns BIG-REQUESTS on where the server has it.
      largestWrite([&] {
          const std::size_t limit =
              std::size_t(xcb_get_maximum_request_length(connection)) * 4 - propertyRequestHeader;
          return largestWrite > 0 ? std::min(limit, std::size_t(largestWrite)) : limit;
      }()),
      wakeDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

X11ClipboardWriter::Server::~Server()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    if (thread.joinable()) {
        wake();
        thread.join();
    }
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
    xcb_disconnect(connection);
}

bool X11ClipboardWriter::Server::claim(const QByteArray& png)
{
    std::future<bool> answer;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (stopping || broken)
            return false;
        claims.push_back(Claim{png, {}});
        answer = claims.back().done.get_future();
    }
    wake();
    return answer.wait_for(claimTimeout) == std::future_status::ready && answer.get();
}

void X11ClipboardWriter::Server::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
}

void X11ClipboardWriter::Server::run()
{
    for (;;) {
        const bool stop = !takeClaims();
        drainEvents();
        if (xcb_connection_has_error(connection)) {
            giveUp();
            return;
        }
        if (stop) {
            handOver();
            return;
        }
        dropStalledTransfers();
        xcb_flush(connection);
        waitForWork(msUntilNextDeadline());
    }
}

// Until the server sends something, a claim or the end is asked for, or the timeout passes.
void X11ClipboardWriter::Server::waitForWork(int timeoutMs)
{
    std::array<pollfd, 2> descriptors{
        {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wakeDescriptor, POLLIN, 0}}};
    if (::poll(descriptors.data(), descriptors.size(), timeoutMs) > 0 &&
        (descriptors[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeDescriptor, &count, sizeof count);
    }
}

// Handling an event may wait for a reply, which can queue further events: they are taken
// here too, so that nothing waits in xcb's queue while the thread sleeps on the socket.
void X11ClipboardWriter::Server::drainEvents()
{
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)})
        handle(*event);
}

// False once the end is asked for.
bool X11ClipboardWriter::Server::takeClaims()
{
    std::deque<Claim> taken;
    bool stop = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        taken.swap(claims);
        stop = stopping;
    }
    for (Claim& claim : taken)
        claim.done.set_value(takeClipboard(claim.png));
    return !stop;
}

bool X11ClipboardWriter::Server::takeClipboard(const QByteArray& png)
{
    const xcb_timestamp_t time = serverTime();
    if (time != XCB_CURRENT_TIME)
        xcb_set_selection_owner(connection, window, atoms.clipboard, time);
    const auto owner = waitForReply(xcb_get_selection_owner_reply, connection,
                                    xcb_get_selection_owner(connection, atoms.clipboard));
    const bool owned = time != XCB_CURRENT_TIME && owner.reply && owner.reply->owner == window;
    if (owned)
        item = Item{png, {}, time};
    else
        item.reset();
    return owned;
}

// The selection is taken with a real time, never CurrentTime, so that requests and clears
// can be told apart from older ones: appending nothing to a property of our own window gives
// a PropertyNotify that carries the server's time.
xcb_timestamp_t X11ClipboardWriter::Server::serverTime()
{
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, atoms.clock, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(connection);
    while (XcbReply<xcb_generic_event_t> event{xcb_wait_for_event(connection)}) {
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            const auto& notice = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notice.window == window && notice.atom == atoms.clock)
                return notice.time;
        }
        handle(*event);
    }
    return XCB_CURRENT_TIME;
}

// The server closed the connection: every claim from now on is refused at once.
void X11ClipboardWriter::Server::giveUp()
{
    std::deque<Claim> refused;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        broken = true;
        refused.swap(claims);
    }
    for (Claim& claim : refused)
        claim.done.set_value(false);
}

void X11ClipboardWriter::Server::handle(const xcb_generic_event_t& event)
{
    switch (event.response_type & ~0x80) {
    case XCB_SELECTION_REQUEST:
        serve(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
    case XCB_SELECTION_CLEAR:
        lose(reinterpret_cast<const xcb_selection_clear_event_t&>(event));
        break;
    case XCB_PROPERTY_NOTIFY:
        continueTransfer(reinterpret_cast<const xcb_property_notify_event_t&>(event));
        break;
    default:
        // Errors from a reader's window that went away meanwhile: its transfer times out.
        break;
    }
}

void X11ClipboardWriter::Server::serve(const xcb_selection_request_event_t& request)
{
    xcb_atom_t answered = XCB_NONE;
    const bool current = item && (request.time == XCB_CURRENT_TIME || request.time >= item->time);
    if (request.selection == atoms.clipboard && current) {
        if (request.target == atoms.multiple) {
            if (request.property != XCB_NONE && convertEach(request.requestor, request.property))
                answered = request.property;
        } else {
            // A reader that names no property is an old one: the target's name serves.
            const xcb_atom_t property =
                request.property != XCB_NONE ? request.property : request.target;
            if (convert(request.requestor, request.target, property, Chunks::allowed))
                answered = property;
        }
    }
    notify(request, answered);
}

// MULTIPLE: the reader's property lists pairs of target and property; each target goes into
// its property, and a pair whose target cannot be had gets None as its property.
bool X11ClipboardWriter::Server::convertEach(xcb_window_t requestor, xcb_atom_t property)
{
    const auto answer = waitForReply(
        xcb_get_property_reply, connection,
        xcb_get_property(connection, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096));
    if (!answer.reply || answer.reply->format != 32)
        return false;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(answer.reply.get()));
    std::vector<xcb_atom_t> pairs(
        values, values + xcb_get_property_value_length(answer.reply.get()) / 4 / 2 * 2);
    bool refusedAny = false;
    for (std::size_t index = 0; index < pairs.size(); index += 2) {
        // Chunks are left out here, as Qt's clipboard leaves them out: readers of MULTIPLE
        // rarely follow them.
        if (pairs[index + 1] == XCB_NONE ||
            !convert(requestor, pairs[index], pairs[index + 1], Chunks::refused)) {
            pairs[index + 1] = XCB_NONE;
            refusedAny = true;
        }
    }
    if (refusedAny)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                            answer.reply->type, 32, static_cast<std::uint32_t>(pairs.size()),
                            pairs.data());
    return true;
}

bool X11ClipboardWriter::Server::convert(xcb_window_t requestor, xcb_atom_t target,
                                         xcb_atom_t property, Chunks chunks)
{
    if (target == atoms.targets) {
        // The list Qt's clipboard gives for the same item, in its order.
        const xcb_atom_t offered[] = {atoms.png,      atoms.tiff,      atoms.targets,
                                      atoms.multiple, atoms.timestamp, atoms.saveTargets};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM,
                            32, std::size(offered), offered);
        return true;
    }
    if (target == atoms.timestamp) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                            XCB_ATOM_INTEGER, 32, 1, &item->time);
        return true;
    }
    if (target == atoms.png)
        return send(requestor, property, atoms.png, item->png, chunks);
    if (target == atoms.tiff) {
        // Several times the PNG's size and rarely asked for: made once, at the first request.
        if (item->tiff.isEmpty())
            item->tiff = ImageIO::tiffFromPng(item->png);
        return !item->tiff.isEmpty() && send(requestor, property, atoms.tiff, item->tiff, chunks);
    }
    return false;
}

bool X11ClipboardWriter::Server::send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                      const QByteArray& bytes, Chunks chunks)
{
    const std::size_t size = std::size_t(bytes.size());
    if (size <= largestWrite) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<std::uint32_t>(size), bytes.constData());
        return true;
    }
    if (chunks == Chunks::refused || size > UINT32_MAX)
        return false;
    // The reader's deletions of the property pace the chunks; the events are ours only
    // (every client chooses its own events on a window).
    const std::uint32_t changes = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &changes);
    const auto existing = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (existing != transfers.end())
        transfers.erase(existing);
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, atoms.incremental,
                        32, 1, &length);
    transfers.push_back(
        Transfer{requestor, property, type, bytes, 0, Clock::now() + transferTimeout});
    return true;
}

void X11ClipboardWriter::Server::notify(const xcb_selection_request_event_t& request,
                                        xcb_atom_t property)
{
    xcb_selection_notify_event_t notice{};
    notice.response_type = XCB_SELECTION_NOTIFY;
    notice.time = request.time;
    notice.requestor = request.requestor;
    notice.selection = request.selection;
    notice.target = request.target;
    notice.property = property;
    // SendEvent carries 32 bytes, more than the notice's own size.
    std::array<char, 32> event{};
    std::memcpy(event.data(), &notice, sizeof notice);
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.data());
    xcb_flush(connection);
}

void X11ClipboardWriter::Server::continueTransfer(const xcb_property_notify_event_t& event)
{
    if (event.state != XCB_PROPERTY_DELETE)
        return;
    const auto transfer = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (transfer == transfers.end())
        return;
    const std::size_t remaining = std::size_t(transfer->bytes.size() - transfer->sent);
    const std::size_t chunk = std::min(remaining, largestWrite);
    // The last chunk is an empty one: it tells the reader that the data is complete.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property,
                        transfer->type, 8, static_cast<std::uint32_t>(chunk),
                        transfer->bytes.constData() + transfer->sent);
    xcb_flush(connection);
    if (chunk == 0) {
        endTransfer(transfer);
        return;
    }
    transfer->sent += qsizetype(chunk);
    transfer->deadline = Clock::now() + transferTimeout;
}

void X11ClipboardWriter::Server::endTransfer(std::vector<Transfer>::iterator transfer)
{
    const xcb_window_t requestor = transfer->requestor;
    transfers.erase(transfer);
    const bool watched = std::any_of(transfers.begin(), transfers.end(),
                                     [&](const Transfer& t) { return t.requestor == requestor; });
    if (!watched) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &none);
    }
}

void X11ClipboardWriter::Server::dropStalledTransfers()
{
    const Clock::time_point now = Clock::now();
    for (auto transfer = transfers.begin(); transfer != transfers.end();) {
        if (transfer->deadline > now) {
            ++transfer;
            continue;
        }
        const auto index = transfer - transfers.begin();
        endTransfer(transfer);
        transfer = transfers.begin() + index;
    }
}

int X11ClipboardWriter::Server::msUntilNextDeadline() const
{
    if (transfers.empty())
        return -1;
    Clock::time_point next = transfers.front().deadline;
    for (const Transfer& transfer : transfers)
        next = std::min(next, transfer.deadline);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return int(std::clamp<long long>(left + 1, 0, 60000));
}

void X11ClipboardWriter::Server::lose(const xcb_selection_clear_event_t& event)
{
    if (event.selection != atoms.clipboard || !item)
        return;
    // A clear that was on its way while the clipboard was taken again is old news.
    const auto owner = waitForReply(xcb_get_selection_owner_reply, connection,
                                    xcb_get_selection_owner(connection, atoms.clipboard));
    if (owner.reply && owner.reply->owner == window)
        return;
    item.reset();
}

// A clipboard manager (ICCCM's CLIPBOARD_MANAGER) keeps the item once this program ends: it is
// asked to save every target and reads them from us before it answers.
void X11ClipboardWriter::Server::handOver()
{
    if (!item)
        return;
    const auto manager = waitForReply(xcb_get_selection_owner_reply, connection,
                                      xcb_get_selection_owner(connection, atoms.manager));
    if (!manager.reply || manager.reply->owner == XCB_NONE)
        return;
    xcb_delete_property(connection, window, atoms.saved);
    xcb_convert_selection(connection, window, atoms.manager, atoms.saveTargets, atoms.saved,
                          item->time);
    xcb_flush(connection);
    const Clock::time_point deadline = Clock::now() + handOverTimeout;
    while (Clock::now() < deadline && !xcb_connection_has_error(connection)) {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            if ((event->response_type & ~0x80) == XCB_SELECTION_NOTIFY) {
                const auto& answer =
                    *reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                if (answer.requestor == window && answer.selection == atoms.manager)
                    return;
            }
            handle(*event);
        }
        xcb_flush(connection);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        waitForWork(int(std::max<long long>(left, 0)));
    }
}

X11ClipboardWriter::X11ClipboardWriter(int largestWrite) : largestWrite(largestWrite) {}

X11ClipboardWriter::~X11ClipboardWriter() = default;

void X11ClipboardWriter::writePng(const QByteArray& png)
{
    if (png.isEmpty())
        throw AppError(notConvertibleMessage);
    if (!server)
        server = Server::start(largestWrite);
    if (!server || !server->claim(png))
        throw AppError(clipboardRefusedMessage);
}

} // namespace lumaquill
