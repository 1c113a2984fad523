#include "platform/wayland/SharedMemoryWindows.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>

namespace lumaquill::SharedMemoryWindows {

namespace {

const char* const integrationVariable = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
// A name no integration has: Qt then makes every window a shared-memory one.
const char* const noIntegration = "none";

bool asked = false;

} // namespace

void choose()
{
    if (qEnvironmentVariableIsSet(integrationVariable) ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv(integrationVariable, noIntegration);
    asked = true;
}

void settle()
{
    if (!asked)
        return;
    asked = false;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Qt reads the request the first time it needs to know what OpenGL can do; it reports
        // the unknown name as a warning, which tells the user nothing.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.wayland.warning=false"));
        QOpenGLContext::supportsThreadedOpenGL();
        QLoggingCategory::setFilterRules(QString());
    }
    qunsetenv(integrationVariable);
}

} // namespace lumaquill::SharedMemoryWindows
