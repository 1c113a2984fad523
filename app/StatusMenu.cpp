#include "app/StatusMenu.h"

#include "app/TrayAppearance.h"
#include "core/ShotStore.h"
#include "platform/TrayHost.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace lumaquill {

namespace {

constexpr int menuCaptureDelayMs = 150;
constexpr QSize thumbnailSize(32, 24);

const QString readyTooltip = QStringLiteral("Lumaquill · 截图与贴图");
const QString refusedTooltip = QStringLiteral("Lumaquill · 有快捷键被占用，请打开设置");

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

StatusMenu::StatusMenu(bool namesKeys, QObject* parent)
    : QObject(parent), namesKeys(namesKeys), statusMenu(std::make_unique<QMenu>()),
      recentShots(std::make_unique<QMenu>())
{
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

void StatusMenu::reportError(const std::exception& error)
{
    if (onError)
        onError(error);
}

void StatusMenu::setup()
{
    // Linux has no application menu bar; the editor, pins and text fields handle their own
    // editing keys, and "退出Lumaquill" lives in the tray menu.
    statusMenu->addAction(QStringLiteral("截图"), this, &StatusMenu::captureFromMenu);
    statusMenu->addAction(QStringLiteral("贴图"), this, [this] { call(onPaste); });
    statusMenu->addAction(QStringLiteral("隐藏 / 显示贴图"), this, [this] { call(onTogglePins); });
    statusMenu->addSeparator();
    recentShots->setTitle(QStringLiteral("最近截图"));
    // Parented to this object, whose children outlive the menus it holds.
    auto* style = new ThumbnailMenuStyle;
    style->setParent(this);
    recentShots->setStyle(style);
    statusMenu->addMenu(recentShots.get());
    statusMenu->addAction(QStringLiteral("打开保存文件夹"), this, &StatusMenu::openFolder);
    statusMenu->addSeparator();
    statusMenu->addAction(QStringLiteral("设置…"), this, [this] { call(onShowSettings); });
    statusMenu->addAction(QStringLiteral("退出Lumaquill"), this, [this] { call(onQuit); });
    connect(statusMenu.get(), &QMenu::aboutToShow, this, &StatusMenu::menuWillOpen);

    buildStatusItem();
}

void StatusMenu::buildStatusItem()
{
    statusItem = new QSystemTrayIcon(this);
    // Chooses the pin that reads on the panel, now and whenever the panel may have changed.
    new TrayAppearance(statusItem);
    statusItem->setToolTip(readyTooltip);
    statusItem->setContextMenu(statusMenu.get());
    // A left click opens the same menu as a right click. Where no menu can pop up (a
    // Wayland panel that draws none, such as swaybar), a click opens the settings window,
    // which holds the menu's other items.
    connect(statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (trayMenuCanPopUp()) {
                    if (reason == QSystemTrayIcon::Trigger)
                        statusMenu->popup(QCursor::pos());
                } else if (reason == QSystemTrayIcon::Trigger ||
                           reason == QSystemTrayIcon::Context) {
                    call(onShowSettings);
                }
            });
    statusItem->show();
}

void StatusMenu::showHotkeyFailures(const QStringList& failures)
{
    if (statusItem)
        statusItem->setToolTip(failures.isEmpty() ? readyTooltip : refusedTooltip);
}

void StatusMenu::menuWillOpen()
{
    recentShots->clear();
    addRecentShots();
    if (recentShots->actions().isEmpty())
        recentShots->addAction(QStringLiteral("还没有截图"))->setEnabled(false);
    retitleMainItems();
}

void StatusMenu::addRecentShots()
{
    ShotStore* store = shotStore ? shotStore() : nullptr;
    if (!store)
        return;
    std::vector<std::filesystem::path> locations;
    try {
        locations = store->recent();
    } catch (const std::exception& error) {
        reportError(error);
        return;
    }
    for (const auto& location : locations) {
        QDateTime modified;
        try {
            modified = modificationDate(location);
        } catch (const std::exception& error) {
            // The items added so far stay.
            reportError(error);
            return;
        }
        const QString path = QFile::decodeName(location.c_str());
        QAction* item = recentShots->addAction(modified.toString(QStringLiteral("MM-dd HH:mm:ss")) +
                                               QStringLiteral(" · 点击贴图"));
        item->setData(path);
        item->setIcon(thumbnail(path));
        connect(item, &QAction::triggered, this, [this, path] {
            if (onPinRecent)
                onPinRecent(path);
        });
    }
}

void StatusMenu::retitleMainItems()
{
    if (!namesKeys)
        return;
    const Settings settings = currentSettings ? currentSettings() : Settings();
    const QList<QAction*> items = statusMenu->actions();
    for (qsizetype index = 0; index < std::ssize(retitledItems) && index < items.size(); ++index) {
        const RetitledItem& entry = retitledItems[index];
        items[index]->setText(QString::fromUtf8(entry.title) + QStringLiteral("    ") +
                              settings.shortcut(entry.action).label());
    }
}

void StatusMenu::captureFromMenu()
{
    // The menu must be gone from the screen before it is grabbed.
    QTimer::singleShot(menuCaptureDelayMs, this, [this] { call(onCapture); });
}

void StatusMenu::openFolder()
{
    ShotStore* store = shotStore ? shotStore() : nullptr;
    if (!store) {
        call(onShowSettings);
        return;
    }
    if (onOpenFolder)
        onOpenFolder(QFile::decodeName(store->root().c_str()));
}

} // namespace lumaquill
