#pragma once

// Shared set-up of the application shell's tests: a throw-away home, runtime folder and
// profile for each test, a delegate launched as a person would launch it, and a watcher that
// reads and dismisses the shell's modal alerts.

#include "app/AppDelegate.h"
#include "app/CaptureSession.h"
#include "app/CaptureWindow.h"
#include "app/PinBoard.h"
#include "app/PinWindow.h"
#include "app/SettingsSession.h"
#include "app/SettingsWindowController.h"
#include "app/StatusMenu.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace lumaquill::testing_support {

// The clipboard as this process's Qt sees it once it offers the format. On X11 a copied shot
// is served from a connection of its own: Qt learns of the new owner through events, so its
// view can lag behind the server's until the event loop has run. Null if it never offers it.
inline const QMimeData* clipboardOffering(const QString& format)
{
    const auto offers = [&format] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data != nullptr && data->hasFormat(format);
    };
    return QTest::qWaitFor(offers, 5000) ? QGuiApplication::clipboard()->mimeData() : nullptr;
}

// What one alert said.
struct Alert {
    QString title;
    QString text;
    QString informativeText;
};

// Records and dismisses every modal message box while it lives.
class AlertWatcher {
public:
    AlertWatcher()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            alerts.push_back({box->windowTitle(), box->text(), box->informativeText()});
            box->reject();
        });
        timer.start(10);
    }

    std::vector<Alert> alerts;

private:
    QTimer timer;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
            saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        QDir().mkpath(home());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        delegates.clear();
        // Windows closed with deleteLater go now, before the next test counts windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& variable : saved) {
            if (variable.wasSet)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
        }
    }

    QString home() const { return temporary.filePath(QStringLiteral("home")); }
    QString runtime() const { return temporary.filePath(QStringLiteral("run")); }
    QString profile() const { return temporary.filePath(QStringLiteral("profile")); }
    QString shots() const { return temporary.filePath(QStringLiteral("shots")); }

    // A finished first run: the save folder chosen, setup completed.
    void writeCompletedSettings(Settings settings = Settings())
    {
        settings.saveDirectory = shots();
        settings.hasCompletedSetup = true;
        SettingsStore(profile()).save(settings);
    }

    AppDelegate& launch(const QStringList& extra = {}, AppDelegate::Services services = {})
    {
        delegates.push_back(std::make_unique<AppDelegate>(
            CommandLine::parse(
                QStringList{QStringLiteral("lumaquill"), QStringLiteral("--profile"), profile()} +
                extra),
            std::move(services)));
        launchStatus = delegates.back()->applicationDidFinishLaunching();
        return *delegates.back();
    }

    // Lets a started capture's grab answer: the pictures come from the event loop (after a
    // short pause for repainting when pins or the settings window had to be hidden first).
    static void waitForGrab(const AppDelegate& delegate)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&delegate] {
                return delegate.captureSession().phase() != CaptureSession::Phase::pending;
            },
            10000))
            << "the screens' pictures never arrived";
    }

    // Lets queued work (deferred deletes, timers already due) run.
    static void settle(int milliseconds = 0)
    {
        QTest::qWait(milliseconds);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir temporary;
    std::vector<std::unique_ptr<AppDelegate>> delegates;
    std::optional<int> launchStatus;

private:
    struct Variable {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Variable> saved;
};

} // namespace lumaquill::testing_support
