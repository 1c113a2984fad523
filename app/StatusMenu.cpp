// The tray icon with its menu, the recent shots, and the settings window's life.

#include "app/AppDelegate.h"

#include "app/Icons.h"
#include "app/SettingsWindowController.h"
#include "core/AppError.h"
#include "platform/ScreenGrabber.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>

namespace lumaquill {

namespace {

constexpr int menuCaptureDelayMs = 150;
constexpr QSize thumbnailSize(32, 24);

// The three commands whose titles show their current key combination.
struct RetitledItem {
    const char* title;
    ShortcutAction action;
};
constexpr RetitledItem retitledItems[] = {
    {"截图", ShortcutAction::capture},
    {"贴图", ShortcutAction::pin},
    {"隐藏 / 显示贴图", ShortcutAction::togglePins},
};

// Menus draw icons at the small icon size (16 pixels); thumbnails need their full 32 × 24.
class ThumbnailMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_SmallIconSize)
            return thumbnailSize.width();
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QDateTime modificationDate(const std::filesystem::path& location)
{
    const auto written = std::filesystem::last_write_time(location);
    const auto system = std::chrono::file_clock::to_sys(written);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count());
}

QIcon thumbnail(const QString& location)
{
    QImageReader reader(location);
    // Decoding straight to the small size keeps a 4K shot from being read at full size.
    reader.setScaledSize(thumbnailSize);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

void AppDelegate::setupMenu()
{
    // Linux has no application menu bar; the editor, pins and text fields handle their own
    // editing keys, and "退出Lumaquill" lives in the tray menu.
    menu->addAction(QStringLiteral("截图"), this, &AppDelegate::captureFromMenu);
    menu->addAction(QStringLiteral("贴图"), this, &AppDelegate::pasteImage);
    menu->addAction(QStringLiteral("隐藏 / 显示贴图"), this, &AppDelegate::togglePins);
    menu->addSeparator();
    recentMenu->setTitle(QStringLiteral("最近截图"));
    // Parented to the delegate, whose children outlive the menus it holds.
    auto* style = new ThumbnailMenuStyle;
    style->setParent(this);
    recentMenu->setStyle(style);
    menu->addMenu(recentMenu.get());
    menu->addAction(QStringLiteral("打开保存文件夹"), this, &AppDelegate::openFolder);
    menu->addSeparator();
    menu->addAction(QStringLiteral("设置…"), this, &AppDelegate::showSettings);
    menu->addAction(QStringLiteral("退出Lumaquill"), this, &AppDelegate::quit);
    connect(menu.get(), &QMenu::aboutToShow, this, &AppDelegate::menuWillOpen);

    buildStatusItem();
}

void AppDelegate::buildStatusItem()
{
    // The installed symbolic icon lets the panel recolour the pin to suit its own colours; a
    // copy that is not installed shows the built-in one.
    const QIcon pinIcon = QIcon::fromTheme(QStringLiteral("lumaquill-tray-symbolic"),
                                           symbolIcon(QStringLiteral("pin.square")));
    statusItem = new QSystemTrayIcon(pinIcon, this);
    statusItem->setToolTip(QStringLiteral("Lumaquill · 截图与贴图"));
    statusItem->setContextMenu(menu.get());
    // A left click opens the same menu as a right click.
    connect(statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    menu->popup(QCursor::pos());
            });
    statusItem->show();
}

void AppDelegate::menuWillOpen()
{
    recentMenu->clear();
    addRecentShots();
    if (recentMenu->actions().isEmpty())
        recentMenu->addAction(QStringLiteral("还没有截图"))->setEnabled(false);
    retitleMainItems();
}

void AppDelegate::addRecentShots()
{
    if (!store)
        return;
    std::vector<std::filesystem::path> locations;
    try {
        locations = store->recent();
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    for (const auto& location : locations) {
        QDateTime modified;
        try {
            modified = modificationDate(location);
        } catch (const std::exception& error) {
            // The items added so far stay.
            showError(error);
            return;
        }
        const QString path = QFile::decodeName(location.c_str());
        QAction* item = recentMenu->addAction(modified.toString(QStringLiteral("MM-dd HH:mm:ss")) +
                                              QStringLiteral(" · 点击贴图"));
        item->setData(path);
        item->setIcon(thumbnail(path));
        connect(item, &QAction::triggered, this, [this, path] { pinRecent(path); });
    }
}

void AppDelegate::retitleMainItems()
{
    const QList<QAction*> items = menu->actions();
    for (qsizetype index = 0; index < std::ssize(retitledItems) && index < items.size(); ++index) {
        const RetitledItem& entry = retitledItems[index];
        items[index]->setText(QString::fromUtf8(entry.title) + QStringLiteral("    ") +
                              settings.shortcut(entry.action).label());
    }
}

void AppDelegate::captureFromMenu()
{
    // The menu must be gone from the screen before it is grabbed.
    QTimer::singleShot(menuCaptureDelayMs, this, [this] { startCapture(false); });
}

void AppDelegate::pinRecent(const QString& location)
{
    QImageReader reader(location);
    const QImage image = reader.read();
    // A shot deleted since the menu opened is no error worth an alert.
    if (image.isNull())
        return;
    createPin(PointImage{image, QSizeF(image.size()) / image.devicePixelRatio()});
}

void AppDelegate::openFolder()
{
    if (!store) {
        showSettings();
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(store->root().c_str())));
}

void AppDelegate::showSettings()
{
    if (!overlays.empty() || capturePending)
        return;
    if (!preferences) {
        hotkeys.unregisterAll();
        preferences = new SettingsWindowController(settings, hotkeyFailures);
        preferences->setPermissionsPage(screenGrabber().permissionsPage());
        const QPointer<AppDelegate> self(this);
        preferences->onSave = [self](const Settings& newSettings) {
            if (self)
                self->saveSettings(newSettings);
        };
        preferences->onDismiss = [self] {
            if (self)
                self->dismissSettings();
        };
    }
    preferences->showWindow();
}

// Applies what the settings window hands back; throws to keep the window open with the error.
void AppDelegate::saveSettings(const Settings& newSettings)
{
    QStringList failures;
    if (!demo)
        failures = hotkeys.registerAll(newSettings);
    // The window is still open: the keys stay off until it closes.
    hotkeys.unregisterAll();
    if (!failures.isEmpty())
        throw AppError(QStringLiteral("快捷键被占用：\n") + failures.join(u'\n'));

    ShotStore newStore(newSettings.saveDirectory);
    newStore.trim();
    settingsStore.save(newSettings);
    settings = newSettings;
    store = newStore;
    warnOnceAboutSkippedCache();
}

void AppDelegate::dismissSettings()
{
    if (preferences)
        preferences->deleteLater();
    preferences = nullptr;
    resumeHotkeys();
}

} // namespace lumaquill
