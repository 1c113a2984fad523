// Opening folders and files: a file manager of the test's own on a private session bus, and the
// real xdg-open with a handler of the test's own made the default through mimeapps.list.

#include "platform/DesktopOpener.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lumaquill {

using Target = DesktopOpener::Target;

namespace opener_test {

// org.freedesktop.FileManager1 as a file manager offers it, keeping every call.
class TestFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList calls;
    // Answers every call with this D-Bus error instead, when set.
    QString failWith;

public slots:
    void ShowFolders(const QStringList& uris, const QString&) { take("ShowFolders", uris); }
    void ShowItems(const QStringList& uris, const QString&) { take("ShowItems", uris); }
    void ShowItemProperties(const QStringList& uris, const QString&)
    {
        take("ShowItemProperties", uris);
    }

private:
    void take(const char* method, const QStringList& uris)
    {
        calls.append(QString::fromLatin1(method) + u' ' + uris.join(u' '));
        if (!failWith.isEmpty())
            sendErrorReply(failWith, QStringLiteral("the test's file manager refuses"));
    }
};

} // namespace opener_test

using opener_test::TestFileManager;

} // namespace lumaquill

// After the class above: moc loses track of namespaces in the bus configuration's raw string.
#include "tests/support/PrivateBus.h"

namespace lumaquill {

namespace {

struct OpenCase {
    const char* name;
    Target target;
    bool fileManager;
    bool fileManagerFails;
    // What the file manager is asked, and what xdg-open's handler gets ("" for nothing).
    const char* expectedCall;
    const char* expectedHandlerArgument;
};

class DesktopOpenerTest : public testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        if (!bus.startProblem().isEmpty())
            GTEST_SKIP() << bus.startProblem().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            GTEST_SKIP() << "xdg-open is not installed (scripts/install-deps.sh)";
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "BROWSER", "PATH", "DISPLAY"})
            saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // xdg-open's generic way, which reads the defaults below and nothing of the machine's.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("BROWSER");
        // That way looks for programs only where a display is named; none is opened.
        qputenv("DISPLAY", ":lumaquill-test");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        QDir().mkpath(folder.filePath(QStringLiteral("config")));
        QDir().mkpath(folder.filePath(QStringLiteral("data/applications")));
        QDir().mkpath(shots);
        QFile(shot).open(QIODevice::WriteOnly);
    }

    void TearDown() override
    {
        for (const auto& variable : saved) {
            if (variable.wasSet)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
        }
    }

    // A handler for folders, made the default: it writes its argument to handled.
    void installFolderHandler()
    {
        const QString script = folder.filePath(QStringLiteral("files.sh"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >>'%1'\n").arg(handled).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        QFile entry(
            folder.filePath(QStringLiteral("data/applications/lumaquill-test-files.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Files\nExec=%1 %f\n"
                                   "MimeType=inode/directory;\n")
                        .arg(script)
                        .toUtf8());
        entry.close();
        QFile defaults(folder.filePath(QStringLiteral("config/mimeapps.list")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\ninode/directory=lumaquill-test-files.desktop\n");
    }

    bool putFileManagerOnTheBus()
    {
        return bus.service().registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                            &fileManager, QDBusConnection::ExportAllSlots) &&
               bus.service().registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    QString handlerArguments() const
    {
        QFile file(handled);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }

    // Opens and waits until the opener has reported a failure or the handler or file manager
    // has been reached.
    std::optional<DesktopOpener::Failure> open(Target target, const QString& path)
    {
        DesktopOpener opener(bus.client());
        std::optional<DesktopOpener::Failure> failure;
        opener.open(target, path,
                    [&failure](const DesktopOpener::Failure& reported) { failure = reported; });
        const bool reached = QTest::qWaitFor(
            [&] {
                return failure ||
                       (!fileManager.calls.isEmpty() && fileManager.failWith.isEmpty()) ||
                       !handlerArguments().isEmpty();
            },
            20000);
        EXPECT_TRUE(reached) << "neither a program nor a failure";
        // Anything more, such as a second program, would arrive right behind.
        QTest::qWait(200);
        return failure;
    }

    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };

    QTemporaryDir folder;
    fixtures::PrivateBus bus;
    TestFileManager fileManager;
    std::vector<Saved> saved;
    const QString shots = folder.filePath(QStringLiteral("截图 shots"));
    const QString shot = shots + QStringLiteral("/Lumaquill-1.png");
    const QString handled = folder.filePath(QStringLiteral("handled.txt"));
};

} // namespace

TEST_P(DesktopOpenerTest, AFolderGoesToTheFileManagerWhereOneAnswersElseToXdgOpen)
{
    const OpenCase& test = GetParam();
    installFolderHandler();
    if (test.fileManager) {
        ASSERT_TRUE(putFileManagerOnTheBus());
    }
    if (test.fileManagerFails)
        fileManager.failWith = QStringLiteral("org.freedesktop.DBus.Error.Failed");

    const auto failure = open(test.target, test.target == Target::folder ? shots : shot);

    EXPECT_FALSE(failure.has_value()) << failure->reason.toStdString();
    // Placeholders by name: the URIs themselves hold "%".
    const QString expectedCall =
        QString::fromUtf8(test.expectedCall)
            .replace(QStringLiteral("{folder}"),
                     QString::fromLatin1(QUrl::fromLocalFile(shots).toEncoded()))
            .replace(QStringLiteral("{file}"),
                     QString::fromLatin1(QUrl::fromLocalFile(shot).toEncoded()));
    EXPECT_EQ(fileManager.calls.join(u'\n').toStdString(), expectedCall.toStdString());
    EXPECT_EQ(handlerArguments().toStdString(),
              QString::fromUtf8(test.expectedHandlerArgument).arg(shots).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopOpenerTest,
    testing::Values(OpenCase{"FolderWithAFileManager", Target::folder, true, false,
                             "ShowFolders {folder}", ""},
                    OpenCase{"FileInItsFolderWithAFileManager", Target::fileInFolder, true, false,
                             "ShowItems {file}", ""},
                    OpenCase{"FolderWithoutAFileManager", Target::folder, false, false, "", "%1"},
                    OpenCase{"FileInItsFolderWithoutAFileManager", Target::fileInFolder, false,
                             false, "", "%1"},
                    OpenCase{"FolderWithAFileManagerThatFails", Target::folder, true, true,
                             "ShowFolders {folder}", "%1"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// With no program for folders xdg-open fails: the failure says there is none, and what xdg-open
// printed is kept for it rather than passed on.
TEST_F(DesktopOpenerTest, WithoutAProgramForFoldersXdgOpensFailureIsReported)
{
    const auto failure = open(Target::folder, shots);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->noProgram) << failure->reason.toStdString();
}

TEST_F(DesktopOpenerTest, WithoutXdgOpenTheFailureSaysThereIsNoProgram)
{
    const QString emptyBin = folder.filePath(QStringLiteral("empty-bin"));
    QDir().mkpath(emptyBin);
    qputenv("PATH", QFile::encodeName(emptyBin));
    const auto failure = open(Target::file, shot);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->noProgram);
}

} // namespace lumaquill

#include "DesktopOpener_test.moc"
