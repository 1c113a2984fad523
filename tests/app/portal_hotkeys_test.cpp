// The global hot keys on a desktop that decides about them later (the GlobalShortcuts portal,
// put on a real private session bus): the desktop's refusals become failure lines like a
// refused X11 key, and its presses reach the actions.

#include "app/HotKeyManager.h"
#include "core/Settings.h"
#include "platform/portal/PortalKeyGrabber.h"
#include "tests/support/GlobalShortcutsService.h"
#include "tests/support/PrivateBus.h"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace lumaquill;
using lumaquill::fixtures::GlobalShortcutsService;
using lumaquill::fixtures::PrivateBus;

namespace {

class PortalHotKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.startProblem().isEmpty())
            GTEST_SKIP() << bus.startProblem().toStdString();
        service = std::make_unique<GlobalShortcutsService>(bus.service());
        ASSERT_TRUE(bus.service().registerVirtualObject(
            QLatin1String(portalPath), service.get(),
            QDBusConnection::VirtualObjectRegisterOption::SubPath));
        ASSERT_TRUE(bus.service().registerService(QLatin1String(portalService)));
        manager = std::make_unique<HotKeyManager>(
            std::make_unique<PortalKeyGrabber>(bus.client(), 10000));
        manager->onFailuresChanged = [this](const QStringList& failures) { reported = failures; };
        manager->onAction = [this](ShortcutAction action) { pressed = action; };
    }

    PrivateBus bus;
    std::unique_ptr<GlobalShortcutsService> service;
    std::unique_ptr<HotKeyManager> manager;
    std::optional<QStringList> reported;
    std::optional<ShortcutAction> pressed;
};

TEST_F(PortalHotKeys, TheDesktopsLaterRefusalIsReportedLikeARefusedKey)
{
    // Another application holds F3: the desktop binds nothing for "pin".
    service->bindInstead[QStringLiteral("pin")] = QString();

    const QStringList atOnce = manager->registerAll(Settings(QStringLiteral("/tmp/shots")));

    EXPECT_TRUE(atOnce.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return reported.has_value(); }, 10000));
    EXPECT_EQ(*reported, QStringList{QStringLiteral("贴图（全局）：F3（桌面没有为它分配按键）")});
    EXPECT_EQ(manager->failures(), *reported);
    // The desktop lists the four actions under their names.
    ASSERT_EQ(service->lastShortcuts.size(), 4);
    EXPECT_EQ(service->lastShortcuts[0].name, QStringLiteral("capture"));
    EXPECT_EQ(service->lastShortcuts[3].name, QStringLiteral("togglePins"));
}

TEST_F(PortalHotKeys, APressOfTheDesktopsShortcutStartsItsAction)
{
    manager->registerAll(Settings(QStringLiteral("/tmp/shots")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !service->sessionPath.isEmpty(); }, 10000));
    QTest::qWait(100);

    service->activate(QStringLiteral("quickCapture"), service->sessionPath);

    ASSERT_TRUE(QTest::qWaitFor([this] { return pressed.has_value(); }, 10000));
    EXPECT_EQ(*pressed, ShortcutAction::quickCapture);
}

} // namespace
