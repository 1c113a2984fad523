/*
 * Builds the settings window as one vertical layout: header, save folder, shortcut recorders,
 * desktop check boxes, a status line and a button row. It reports results through callbacks the
 * owner sets. Each ShortcutRecorder is kept in recorders under its action. Saving reads every
 * recorder into a new Settings, checks it and the folder, then calls onSave and
 * onSaveDesktopChoices, and closes only if neither threw. Any close reports onDismiss. The window
 * keeps one fixed width and recomputes its height whenever text or visible rows change.
 */
#include "app/SettingsWindowController.h"

#include "app/Icons.h"
#include "app/ShortcutRecorder.h"
#include "core/AppError.h"
#include "core/ShotStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>

namespace lumaquill {

namespace {

// fitHeight pins the window to this width with setFixedSize, so the user cannot resize it.
constexpr int windowWidth = 560;
constexpr int initialHeight = 640;
constexpr int sideMargin = 28;
constexpr int verticalMargin = 24;
constexpr int rowSpacing = 12;
constexpr int headerSpacing = 14;
constexpr int iconSize = 48;
constexpr int nameFontPixels = 26;
constexpr int smallFontPixels = 12;

const QString appIconPath = QStringLiteral(":/images/AppIcon.png");

// These keys are shown in the always-visible section, in this order; every other action in
// allShortcutActions goes to the collapsible section.
constexpr std::array commonActions{ShortcutAction::capture, ShortcutAction::pin,
                                   ShortcutAction::save};

const QString collapsedTitle = QStringLiteral("更多快捷键 ▸");
const QString expandedTitle = QStringLiteral("收起更多快捷键 ▾");
const QString hint = QStringLiteral("点击按键框后按下新快捷键。输入标注文字时，快捷键暂停。");

const QColor errorColor(0xFF, 0x3B, 0x30);

bool isCommon(ShortcutAction action)
{
    return std::find(commonActions.begin(), commonActions.end(), action) != commonActions.end();
}

QFont smallFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(smallFontPixels);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The grey of notes and hints: the style's own placeholder colour, so dark themes keep it
// readable.
QColor secondaryTextColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QLabel* makeWrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(smallFont(label->font()));
    // The row's width decides, never the text: a long unbroken path in an error message would
    // otherwise claim its whole length as the label's minimum width and get squeezed.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Height-for-width lets the layout ask the wrapped label how tall it must be at the fixed
    // window width, and fitHeight depends on that answer.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// The chooser cannot start in "~/…"; the store reads the same text as the home folder.
QString expandHome(const QString& path)
{
    // Only "~" alone or a leading "~/" is expanded; for example "~/Pictures" becomes the home path
    // plus "/Pictures", because mid(1) keeps the slash. "~user" passes through unchanged.
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

// CustomizeWindowHint turns off the default decorations, so only the listed title, system menu,
// minimise and close buttons appear.
SettingsWindowController::SettingsWindowController(const Settings& settings,
                                                   const QStringList& hotkeyStatus, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Lumaquill · 设置"));
    resize(windowWidth, initialHeight);

    root = new QVBoxLayout(this);
    root->setContentsMargins(sideMargin, verticalMargin, sideMargin, verticalMargin);
    root->setSpacing(rowSpacing);

    // Order matters: installChangeHandlers needs every recorder built, and updateSummary reads the
    // copy, pin and save recorders. resizeToFit runs last so the height counts every row.
    buildHeader();
    buildFolderRows(settings);
    buildShortcutRows(settings);
    buildDesktopRows();
    buildStatus(hotkeyStatus);
    buildButtonRow();
    installChangeHandlers();

    // Return saves from anywhere in the window; a recording recorder claims the key first.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &SettingsWindowController::saveSettings);
    }

    updateSummary();
    resizeToFit();
}

void SettingsWindowController::buildHeader()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    // If the resource is missing, the header goes without an icon instead of showing an empty
    // square.
    if (QFile::exists(appIconPath)) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("appIcon"));
        icon->setFixedSize(iconSize, iconSize);
        icon->setScaledContents(true);
        icon->setPixmap(QPixmap::fromImage(resourcePng(appIconPath)));
        header->addWidget(icon);
    }
    auto* name = new QLabel(QStringLiteral("Lumaquill"), this);
    QFont nameFont = name->font();
    nameFont.setPixelSize(nameFontPixels);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    header->addWidget(name);
    header->addStretch(1);
    root->addLayout(header);
}

void SettingsWindowController::buildFolderRows(const Settings& settings)
{
    root->addWidget(new QLabel(QStringLiteral("保存位置"), this));

    auto* row = new QHBoxLayout;
    // The stored text is shown as it is, "~" included; saveSettings only trims it.
    folder = new QLineEdit(settings.saveDirectory, this);
    folder->setObjectName(QStringLiteral("folder"));
    folder->setAccessibleName(QStringLiteral("截图保存文件夹"));
    row->addWidget(folder, 1);
    auto* choose = new QPushButton(QStringLiteral("选择…"), this);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    connect(choose, &QPushButton::clicked, this, &SettingsWindowController::chooseFolder);
    row->addWidget(choose);
    auto* open = new QPushButton(QStringLiteral("打开保存文件夹"), this);
    open->setObjectName(QStringLiteral("openFolder"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (onOpenFolder)
            onOpenFolder();
    });
    row->addWidget(open);
    root->addLayout(row);

    auto* note =
        makeWrappingLabel(QStringLiteral("保存操作写入此文件夹；“缓存”中仅保留最近 3 张。"), this);
    setTextColor(note, secondaryTextColor(note));
    root->addWidget(note);
}

void SettingsWindowController::buildShortcutRows(const Settings& settings)
{
    root->addWidget(new QLabel(QStringLiteral("常用快捷键"), this));
    for (const ShortcutAction action : commonActions)
        root->addWidget(makeActionRow(action, settings));

    summary = makeWrappingLabel(QString(), this);
    summary->setObjectName(QStringLiteral("summary"));
    setTextColor(summary, secondaryTextColor(summary));
    root->addWidget(summary);

    // Checkable, so the toggled signal carries the expanded state straight to toggleExtraKeys.
    disclosure = new QPushButton(collapsedTitle, this);
    disclosure->setObjectName(QStringLiteral("toggleExtraKeys"));
    disclosure->setAccessibleName(QStringLiteral("展开或收起更多快捷键"));
    disclosure->setCheckable(true);
    disclosure->setFlat(true);
    // A disclosure reads as text with an arrow; the style's checked look would draw a sunken box.
    disclosure->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; background: transparent; padding: 2px 0px; text-align: left; }"
        "QPushButton:focus { color: palette(highlight); }"));
    connect(disclosure, &QPushButton::toggled, this, &SettingsWindowController::toggleExtraKeys);
    root->addWidget(disclosure, 0, Qt::AlignLeft);

    extraKeys = new QWidget(this);
    extraKeys->setObjectName(QStringLiteral("extraKeys"));
    auto* extraLayout = new QVBoxLayout(extraKeys);
    extraLayout->setContentsMargins(0, 0, 0, 0);
    extraLayout->setSpacing(rowSpacing);
    for (const ShortcutAction action : allShortcutActions) {
        // Common actions already have rows. Skipping them matters because makeActionRow would
        // overwrite the recorders entry and leave a second box for the same action.
        if (!isCommon(action))
            extraLayout->addWidget(makeActionRow(action, settings));
    }
    // Starts collapsed, matching the unchecked disclosure and its collapsed title.
    extraKeys->hide();
    root->addWidget(extraKeys);
}

QWidget* SettingsWindowController::makeActionRow(ShortcutAction action, const Settings& settings)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title(action), row));
    layout->addStretch(1);
    auto* keyBox = new ShortcutRecorder(settings.shortcut(action), row);
    keyBox->setAccessibleName(title(action) + QStringLiteral("快捷键"));
    layout->addWidget(keyBox);
    // This map entry is how saveSettings, resetShortcuts, updateSummary and the change handlers
    // reach the box; the row owns the box as a Qt child.
    recorders[action] = keyBox;
    return row;
}

void SettingsWindowController::buildDesktopRows()
{
    // Until setDesktopChoices is called, the boxes show a default-constructed DesktopChoices.
    const DesktopChoices defaults;
    startAtLogin = new QCheckBox(QStringLiteral("登录时启动"), this);
    startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    startAtLogin->setChecked(defaults.startAtLogin);
    root->addWidget(startAtLogin);
    notifyAfterSave = new QCheckBox(QStringLiteral("保存后显示通知"), this);
    notifyAfterSave->setObjectName(QStringLiteral("notifyAfterSave"));
    notifyAfterSave->setChecked(defaults.notifyAfterSave);
    root->addWidget(notifyAfterSave);
}

void SettingsWindowController::setDesktopChoices(const DesktopChoices& choices,
                                                 bool canStartAtLogin)
{
    startAtLogin->setChecked(choices.startAtLogin);
    // A hidden box keeps its checked state, and desktopChoices still returns it, so the stored
    // value passes through unchanged. The row's height changes, so fitHeight follows.
    startAtLogin->setVisible(canStartAtLogin);
    notifyAfterSave->setChecked(choices.notifyAfterSave);
    fitHeight();
}

DesktopChoices SettingsWindowController::desktopChoices() const
{
    return DesktopChoices{startAtLogin->isChecked(), notifyAfterSave->isChecked()};
}

void SettingsWindowController::buildStatus(const QStringList& hotkeyStatus)
{
    status = makeWrappingLabel(hint, this);
    status->setObjectName(QStringLiteral("status"));
    setTextColor(status, secondaryTextColor(status));
    root->addWidget(status);
    // Registration failures given at construction replace the hint at once, in the error colour,
    // one refused key per line.
    if (!hotkeyStatus.isEmpty())
        showError(QStringLiteral("快捷键注册失败：\n") + hotkeyStatus.join(QLatin1Char('\n')));
}

void SettingsWindowController::buildButtonRow()
{
    auto* row = new QHBoxLayout;
    permissionsButton = new QPushButton(QStringLiteral("屏幕录制权限…"), this);
    permissionsButton->setObjectName(QStringLiteral("openPermissions"));
    // Only setPermissionsPage shows it, and only when a page was given.
    permissionsButton->hide();
    connect(permissionsButton, &QPushButton::clicked, this,
            &SettingsWindowController::openPermissions);
    row->addWidget(permissionsButton);

    auto* quit = new QPushButton(QStringLiteral("退出Lumaquill"), this);
    quit->setObjectName(QStringLiteral("quitApplication"));
    connect(quit, &QPushButton::clicked, this, [this] {
        if (onQuit)
            onQuit();
    });
    row->addWidget(quit);

    auto* reset = new QPushButton(QStringLiteral("恢复默认按键"), this);
    reset->setObjectName(QStringLiteral("resetShortcuts"));
    connect(reset, &QPushButton::clicked, this, &SettingsWindowController::resetShortcuts);
    row->addWidget(reset);
    row->addStretch(1);

    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("saveSettings"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SettingsWindowController::saveSettings);
    row->addWidget(save);
    root->addLayout(row);
}

void SettingsWindowController::installChangeHandlers()
{
    const QPointer<SettingsWindowController> self(this);
    // Only capture gets the handler that may move copy along. Pin, save and copy just refresh the
    // summary, because those three are the keys it names.
    recorders.at(ShortcutAction::capture)->onChange = [self](const Shortcut& previous,
                                                             const Shortcut& current) {
        if (self)
            self->captureChanged(previous, current);
    };
    for (const ShortcutAction action :
         {ShortcutAction::pin, ShortcutAction::save, ShortcutAction::copy}) {
        recorders.at(action)->onChange = [self](const Shortcut&, const Shortcut&) {
            if (self)
                self->updateSummary();
        };
    }
}

// Copy and capture share a key by default (both F1: choose the region, then copy). Moving the
// capture key moves copy along, until copy has a key of its own.
void SettingsWindowController::captureChanged(const Shortcut& previous, const Shortcut& current)
{
    ShortcutRecorder* copy = recorders.at(ShortcutAction::copy);
    // Copy follows only while it still equals the old capture key. For example, with both on F1,
    // moving capture to F2 moves copy to F2; if copy had been set to F3, it stays. Copy's onChange
    // is then called as after a user edit.
    if (copy->shortcut() == previous) {
        copy->setShortcut(current);
        if (copy->onChange)
            copy->onChange(previous, current);
    }
    updateSummary();
}

void SettingsWindowController::showWindow()
{
    // Clearing the minimised bit before show brings a minimised window back instead of raising it
    // while it stays minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void SettingsWindowController::setPermissionsPage(std::optional<QUrl> page)
{
    permissionsPage = std::move(page);
    permissionsButton->setVisible(permissionsPage.has_value());
}

ShortcutRecorder* SettingsWindowController::recorder(ShortcutAction action) const
{
    // find rather than at, so an action without a recorder yields null instead of throwing.
    const auto found = recorders.find(action);
    return found == recorders.end() ? nullptr : found->second;
}

void SettingsWindowController::chooseFolder()
{
    auto* chooser = new QFileDialog(this, QStringLiteral("选择保存文件夹"),
                                    expandHome(folder->text().trimmed()));
    // Window-modal and opened with open() rather than exec(), so this method returns at once and
    // the dialog deletes itself when closed.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("选择保存文件夹"));
    const QPointer<QLineEdit> field(folder);
    // A cancelled or empty choice leaves the typed text alone.
    connect(chooser, &QFileDialog::fileSelected, this, [field](const QString& path) {
        if (field && !path.isEmpty())
            field->setText(path);
    });
    chooser->open();
}

void SettingsWindowController::toggleExtraKeys(bool expanded)
{
    extraKeys->setVisible(expanded);
    disclosure->setText(expanded ? expandedTitle : collapsedTitle);
    // Unlike fitHeight alone, resizeToFit also re-centres the window, so expanding or collapsing
    // moves it to the middle of its screen.
    resizeToFit();
}

void SettingsWindowController::openPermissions()
{
    if (permissionsPage)
        QDesktopServices::openUrl(*permissionsPage);
}

void SettingsWindowController::resetShortcuts()
{
    for (const auto& [action, keyBox] : recorders) {
        const Shortcut previous = keyBox->shortcut();
        // Defaults are looked up by the action's raw value. Each onChange is called as for a user
        // edit, so copy can follow capture and the summary refreshes.
        const Shortcut standard = Settings::defaults().at(rawValue(action));
        keyBox->setShortcut(standard);
        if (keyBox->onChange)
            keyBox->onChange(previous, standard);
    }
}

void SettingsWindowController::saveSettings()
{
    Settings candidate(folder->text().trimmed());
    // Cleared first so the candidate's keys come only from the recorders.
    candidate.shortcuts.clear();
    for (const auto& [action, keyBox] : recorders)
        candidate.shortcuts[rawValue(action)] = keyBox->shortcut();
    candidate.hasCompletedSetup = true;
    // onSave can lead the owner to delete this window, so every later use of this is checked
    // through self.
    const QPointer<SettingsWindowController> self(this);
    try {
        candidate.validate();
        ShotStore::validateWritable(candidate.saveDirectory);
        if (onSave)
            onSave(candidate);
        // Desktop choices are sent only after onSave returned without throwing, so a refused key
        // or an unwritable folder keeps them from being applied.
        if (self && onSaveDesktopChoices)
            onSaveDesktopChoices(desktopChoices());
    } catch (const std::exception& error) {
        // On any failure the window stays open with the message in the status line, and none of
        // the later steps ran.
        if (self)
            showError(describe(error));
        return;
    }
    // The owner may have dropped the window while taking the settings.
    if (self)
        close();
}

void SettingsWindowController::closeEvent(QCloseEvent* event)
{
    // Every close, whether by the title bar or after a successful save, ends in onDismiss.
    QWidget::closeEvent(event);
    if (onDismiss)
        onDismiss();
}

void SettingsWindowController::showError(const QString& message)
{
    // Once an error is shown, the status line keeps the error colour for the rest of the window's
    // life.
    status->setText(message);
    setTextColor(status, errorColor);
    // A long message may wrap onto more lines; the window grows in place rather than jumping.
    fitHeight();
}

void SettingsWindowController::updateSummary()
{
    // Every action has its recorder from construction on.
    const auto labelOf = [this](ShortcutAction action) {
        return recorder(action)->shortcut().label();
    };
    summary->setText(QStringLiteral("框选后按 ") + labelOf(ShortcutAction::copy) +
                     QStringLiteral(" 复制，") + labelOf(ShortcutAction::pin) +
                     QStringLiteral(" 贴图，") + labelOf(ShortcutAction::save) +
                     QStringLiteral(" 保存；Esc 取消。\nF 键默认控制亮度、音量时，配合 Fn 使用。"));
    fitHeight();
}

// The window is as tall as its content: hidden rows and wrapped lines decide the height.
void SettingsWindowController::fitHeight()
{
    // Guards against calls made before the constructor creates the layout.
    if (!root)
        return;
    // activate makes pending changes, such as hidden rows or new text, count before the height is
    // measured.
    root->activate();
    // With wrapping labels, the height comes from height-for-width at the fixed width, so a long
    // error message adds as many lines as it wraps to at 560 pixels.
    const int height = root->hasHeightForWidth() ? root->totalHeightForWidth(windowWidth)
                                                 : root->totalSizeHint().height();
    // Skipped when the size is already right, so repeated updates do not set the same fixed size
    // again.
    if (size() != QSize(windowWidth, height))
        setFixedSize(windowWidth, height);
}

void SettingsWindowController::resizeToFit()
{
    fitHeight();
    const QScreen* target = screen();
    // A window not yet on any screen keeps its position.
    if (!target)
        return;
    QRect frame = frameGeometry();
    // The whole frame, title bar included, is centred on the screen's available area, which leaves
    // out areas the system reserves.
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace lumaquill
