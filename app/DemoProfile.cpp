#include "app/DemoProfile.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <system_error>

namespace lumaquill {

DemoProfile::~DemoProfile()
{
    if (!folder)
        return;
    // Links inside are removed as links; nothing outside the folder is touched.
    std::error_code error;
    std::filesystem::remove_all(*folder, error);
    if (error) {
        const QString message =
            QStringLiteral("Lumaquill：无法删除演示文件夹 %1：%2\n")
                .arg(QFile::decodeName(folder->c_str()), QString::fromLocal8Bit(error.message()));
        std::fputs(message.toUtf8().constData(), stderr);
    }
}

} // namespace lumaquill
