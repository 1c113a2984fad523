// The portal screen grabber against a Screenshot service on a real (private) session bus: the
// answers a portal gives, in the orders it gives them, and the picture file it hands over.

#include "platform/portal/PortalRequest.h"
#include "platform/portal/PortalScreenGrabber.h"
#include "tests/support/GrabAnswer.h"
#include "tests/support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumaquill;
using lumaquill::fixtures::grabAndWait;
using lumaquill::fixtures::PrivateBus;

namespace {

// The Screenshot interface of a portal, answering every request as told.
class ScreenshotService : public QDBusVirtualObject {
public:
    // Each order is a race the grabber must survive: it has to listen at the predicted request
    // path before calling, and at the returned path when the portal chooses its own.
    enum class Order {
        replyFirst,    // the method's reply, then the Response (what portals do)
        responseFirst, // the Response before the reply: only a subscriber in advance hears it
        ownPath,       // a request path of the portal's choosing (portals before 0.9)
        never,         // the reply, and no Response ever
    };

    // Tests set order, code and results before the grab, and calls and lastOptions record what the
    // grabber sent.
    Order order = Order::replyFirst;
    uint code = PortalRequest::success;
    // The results of the Response; answerWithFile puts a uri into it, and without one a successful
    // code carries no picture.
    QVariantMap results;
    int calls = 0;
    QVariantMap lastOptions;

    QString introspect(const QString&) const override { return QString(); }

    // Anything but a Screenshot call on the Screenshot interface is declined by returning false.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.Screenshot") ||
            message.member() != QLatin1String("Screenshot"))
            return false;
        // Only Screenshot calls are counted, so tests that must not ask the portal can check for
        // zero.
        ++calls;
        // Argument 1 is the options dictionary, after the parent window; qdbus_cast unpacks it
        // from its QDBusArgument.
        lastOptions = qdbus_cast<QVariantMap>(message.arguments().value(1));
        // The path is built from the sender and the caller's handle_token, so a grabber that chose
        // its token can predict the path before the reply comes.
        QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                           .arg(PortalRequest::senderElement(message.service()),
                                lastOptions.value(QStringLiteral("handle_token")).toString());
        if (order == Order::ownPath)
            path = QStringLiteral("/org/freedesktop/portal/desktop/request/chosen/1");
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // The Response signal carries the response code followed by the results dictionary.
        response << code << results;
        const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
        if (order == Order::responseFirst)
            connection.send(response);
        connection.send(reply);
        if (order == Order::replyFirst)
            connection.send(response);
        // Such a portal took its time: nobody could have listened at its path before the reply.
        if (order == Order::ownPath) {
            // Connection and message are captured by value so the delayed send outlives this call;
            // it arrives 300 ms after the reply.
            QTimer::singleShot(
                300, [connection, response] { QDBusConnection(connection).send(response); });
        }
        // Returning true marks the call as handled by this object.
        return true;
    }
};

class PortalScreenGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.startProblem().isEmpty())
            GTEST_SKIP() << bus.startProblem().toStdString();
        // The object is registered without SubPath, so only portalPath itself is served; that is
        // where the Screenshot call goes.
        ASSERT_TRUE(bus.service().registerVirtualObject(QLatin1String(portalPath), &service));
        ASSERT_TRUE(bus.service().registerService(QLatin1String(portalService)));
        // The tests grab the primary screen, so SetUp fails when there is none.
        screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
    }

    // A layout picture of the one screen, each pixel telling its place, in a file of ours.
    QString writeLayoutPicture(QSize size)
    {
        // Each pixel encodes its place: red is x mod 256, green is y mod 256, and blue rises by 16
        // for each 256-pixel block. For example, pixel (300, 10) becomes (44, 10, 16). Any shift
        // or scaling of the cut therefore shows as a mismatch.
        QImage picture(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, qRgba(x % 256, y % 256, (x / 256 + y / 256) * 16, 255));
        // Alpha is always 255, so converting to RGB32 loses nothing and gives exactly what the
        // grabber must deliver.
        expected = picture.convertToFormat(QImage::Format_RGB32);
        const QString file = folder.filePath(QStringLiteral("out.png"));
        EXPECT_TRUE(picture.save(file, "PNG"));
        return file;
    }

    QSize screenPixels() const
    {
        // The screen in device pixels is its logical size times devicePixelRatio, rounded by
        // toSize; for example, 1280×800 at 1.5 gives 1920×1200.
        return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
    }

    void answerWithFile(const QString& file)
    {
        // The uri is sent as a file URL string.
        service.results = {{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
    }

    PrivateBus bus;
    ScreenshotService service;
    QTemporaryDir folder;
    QScreen* screen = nullptr;
    QImage expected;
};

struct OrderCase {
    const char* name;
    ScreenshotService::Order order;
};

void PrintTo(const OrderCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class AnswerOrder : public PortalScreenGrabberTest,
                    public ::testing::WithParamInterface<OrderCase> {};

// For every answer order, the grabber must deliver one RGB32 image at ratio 1 that is equal to the
// written pixels, and must delete the portal's file afterwards.
TEST_P(AnswerOrder, DeliversTheScreensPixelsAndRemovesThePortalsFile)
{
    service.order = GetParam().order;
    const QString file = writeLayoutPicture(screenPixels());
    answerWithFile(file);
    PortalScreenGrabber grabber(bus.client(), 10000);

    const auto answer = grabAndWait(grabber, {screen});

    // The answer must come after the grab call has returned, not from inside it.
    EXPECT_FALSE(answer.answeredInsideTheCall);
    ASSERT_TRUE(answer.result.has_value()) << "no answer";
    ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed)
        << answer.result->error.toStdString();
    ASSERT_EQ(answer.result->screens.size(), 1u);
    const QImage& image = answer.result->screens.front().image;
    EXPECT_EQ(answer.result->screens.front().screen, screen);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    EXPECT_EQ(image, expected);
    EXPECT_FALSE(QFile::exists(file)) << "the portal's picture file was left behind";
    // Asked without a dialogue, and with a token of its own.
    EXPECT_EQ(service.lastOptions.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(service.lastOptions.value(QStringLiteral("handle_token")).toString().isEmpty());
}

// Order::never is left out here because it has its own timeout test.
INSTANTIATE_TEST_SUITE_P(
    EveryOrder, AnswerOrder,
    ::testing::Values(OrderCase{"replyFirst", ScreenshotService::Order::replyFirst},
                      OrderCase{"responseFirst", ScreenshotService::Order::responseFirst},
                      OrderCase{"ownPath", ScreenshotService::Order::ownPath}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

struct ResponseCase {
    const char* name;
    uint code;
    GrabResult::Status status;
};

void PrintTo(const ResponseCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class ResponseCode : public PortalScreenGrabberTest,
                     public ::testing::WithParamInterface<ResponseCase> {};

// A failed result must carry an error text, and no code ever yields screens.
TEST_P(ResponseCode, DecidesBetweenRefusalAndFailure)
{
    // results stays empty, so the success case has no uri.
    service.code = GetParam().code;
    PortalScreenGrabber grabber(bus.client(), 10000);

    const auto answer = grabAndWait(grabber, {screen});

    ASSERT_TRUE(answer.result.has_value()) << "no answer";
    EXPECT_EQ(answer.result->status, GetParam().status) << answer.result->error.toStdString();
    if (GetParam().status == GrabResult::Status::failed) {
        EXPECT_FALSE(answer.result->error.isEmpty());
    }
    EXPECT_TRUE(answer.result->screens.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryCode, ResponseCode,
    ::testing::Values(
        // The user said no in the portal's dialogue, or closed it.
        ResponseCase{"cancelled", PortalRequest::cancelled, GrabResult::Status::refused},
        // The desktop refused (or its screenshot tool failed): the same alert.
        ResponseCase{"ended", PortalRequest::ended, GrabResult::Status::refused},
        ResponseCase{"unknown", 7, GrabResult::Status::failed},
        // Success without saying where the picture is.
        ResponseCase{"successWithoutUri", PortalRequest::success, GrabResult::Status::failed}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) {
        return std::string(info.param.name);
    });

// What the portal hands over is read only when it is this user's own plain local file.
struct FileCase {
    const char* name;
    // Makes the answer's URI inside folder; returns it.
    std::function<QString(QTemporaryDir& folder, const QString& picture)> uri;
    // A fragment the error text must contain.
    const char* error;
    // Whether the picture file itself must still exist afterwards (it was not the answer).
    bool pictureSurvives;
};

void PrintTo(const FileCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class HandedOverFile : public PortalScreenGrabberTest,
                       public ::testing::WithParamInterface<FileCase> {};

// The layout picture is written first, so its survival shows the grabber removed nothing but the
// file it was actually answered with.
TEST_P(HandedOverFile, IsRefusedWithAReasonAndNothingElseIsTouched)
{
    const QString picture = writeLayoutPicture(screenPixels());
    service.results = {{QStringLiteral("uri"), GetParam().uri(folder, picture)}};
    PortalScreenGrabber grabber(bus.client(), 10000);

    const auto answer = grabAndWait(grabber, {screen});

    ASSERT_TRUE(answer.result.has_value()) << "no answer";
    ASSERT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_TRUE(answer.result->error.contains(QString::fromUtf8(GetParam().error)))
        << answer.result->error.toStdString();
    EXPECT_EQ(QFile::exists(picture), GetParam().pictureSurvives);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, HandedOverFile,
    ::testing::Values(FileCase{"remote",
                               [](QTemporaryDir&, const QString&) {
                                   return QStringLiteral("https://example.org/out.png");
                               },
                               "不是本机上的文件", true},
                      FileCase{"otherHost",
                               [](QTemporaryDir&, const QString& picture) {
                                   // A file URL with a foreign host pointing at the real picture:
                                   // it must be neither read nor removed.
                                   return QStringLiteral("file://elsewhere") + picture;
                               },
                               "不是本机上的文件", true},
                      // A link put where the picture should be is not followed.
                      FileCase{"symbolicLink",
                               [](QTemporaryDir& folder, const QString& picture) {
                                   // The link points at the real picture, which must still be
                                   // there afterwards.
                                   const QString link = folder.filePath(QStringLiteral("link.png"));
                                   QFile::link(picture, link);
                                   return QUrl::fromLocalFile(link).toString();
                               },
                               "无法打开", true},
                      // A pipe would block the reader forever.
                      FileCase{"pipe",
                               [](QTemporaryDir& folder, const QString&) {
                                   // mkfifo makes a FIFO here; its expected refusal comes from
                                   // checking what kind of file it is, not from reading it.
                                   const QString pipe = folder.filePath(QStringLiteral("pipe.png"));
                                   ::mkfifo(QFile::encodeName(pipe).constData(), 0600);
                                   return QUrl::fromLocalFile(pipe).toString();
                               },
                               "不是当前用户的普通文件", true},
                      FileCase{"missing",
                               [](QTemporaryDir& folder, const QString&) {
                                   // A path in the folder that was never created.
                                   return QUrl::fromLocalFile(
                                              folder.filePath(QStringLiteral("gone.png")))
                                       .toString();
                               },
                               "无法打开", true},
                      // Not a picture at all: read, removed, and said so.
                      FileCase{"notAPicture",
                               [](QTemporaryDir& folder, const QString&) {
                                   // The layout picture elsewhere survives; only this text file
                                   // was the answer.
                                   const QString text = folder.filePath(QStringLiteral("text.png"));
                                   QFile file(text);
                                   file.open(QIODevice::WriteOnly);
                                   file.write("not a picture");
                                   return QUrl::fromLocalFile(text).toString();
                               },
                               "无法解码", true}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(PortalScreenGrabberTest, APictureThatIsNotTheLayoutIsReportedNotCut)
{
    // A portrait picture for a landscape layout: the displays changed meanwhile.
    const QSize pixels = screenPixels();
    // Height and width are swapped and the width doubled, so the proportions cannot match; for
    // example, a 1920×1080 screen gets a 1080×3840 picture.
    answerWithFile(writeLayoutPicture(QSize(pixels.height(), pixels.width() * 2)));
    PortalScreenGrabber grabber(bus.client(), 10000);

    const auto answer = grabAndWait(grabber, {screen});

    ASSERT_TRUE(answer.result.has_value()) << "no answer";
    ASSERT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_TRUE(answer.result->error.contains(QStringLiteral("与显示器的布局不符")))
        << answer.result->error.toStdString();
}

TEST_F(PortalScreenGrabberTest, APortalThatNeverAnswersEndsTheRequestAfterTheTimeout)
{
    service.order = ScreenshotService::Order::never;
    // A short timeout, so the portal that never sends a Response is given up on quickly.
    PortalScreenGrabber grabber(bus.client(), 300);

    const auto answer = grabAndWait(grabber, {screen});

    ASSERT_TRUE(answer.result.has_value()) << "no answer after the timeout";
    EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_TRUE(answer.result->error.contains(QStringLiteral("没有回应")))
        << answer.result->error.toStdString();
}

TEST_F(PortalScreenGrabberTest, WithoutAPortalOnTheBusTheRequestFailsWithTheBusError)
{
    // The object stays registered but nobody owns the portal name, so the call fails on the bus
    // before reaching the fake, and calls stays 0.
    ASSERT_TRUE(bus.service().unregisterService(QLatin1String(portalService)));
    PortalScreenGrabber grabber(bus.client(), 10000);

    const auto answer = grabAndWait(grabber, {screen});

    ASSERT_TRUE(answer.result.has_value()) << "no answer";
    EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_TRUE(answer.result->error.startsWith(QStringLiteral("无法通过桌面门户读取屏幕：")))
        << answer.result->error.toStdString();
    EXPECT_EQ(service.calls, 0);
}

TEST_F(PortalScreenGrabberTest, ARequesterThatLeftHearsNothingButThePictureFileIsStillRemoved)
{
    const QString file = writeLayoutPicture(screenPixels());
    answerWithFile(file);
    PortalScreenGrabber grabber(bus.client(), 10000);

    // The requester is gone before the answer, so nothing must be delivered to it.
    EXPECT_FALSE(fixtures::goneRequesterIsAnswered(grabber, {screen}));
    // The file is removed only once the Response arrives, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(file); }, 10000))
        << "the portal's picture file was left behind";
}

TEST_F(PortalScreenGrabberTest, NoScreensIsAFailureWithoutAskingThePortal)
{
    PortalScreenGrabber grabber(bus.client(), 10000);

    // An empty screen list fails at once, and the portal is never called.
    const auto answer = grabAndWait(grabber, {});

    ASSERT_TRUE(answer.result.has_value()) << "no answer";
    EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_EQ(service.calls, 0);
}

} // namespace
