#include "app/Icons.h"

#include <QFile>
#include <QImageReader>

// The icons live in a static library, whose resource object the linker would drop unless
// something refers to it; this reference keeps it in every program that shows an icon.
static void registerIconResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace lumaquill {

QIcon symbolIcon(const QString& symbolName)
{
    registerIconResources();
    const QString path = QStringLiteral(":/icons/%1.svg").arg(symbolName);
    // QIcon would accept a missing file and draw nothing; a null icon lets callers notice.
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
}

QImage resourcePng(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace lumaquill
