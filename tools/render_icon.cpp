// Renders an SVG into square PNGs at the sizes given, for the icon theme's fixed-size folders.
//
//   render_icon SOURCE.svg OUTPUT_FOLDER NAME SIZE...
//
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/NAME.png for every SIZE. Exit status 1 with a message
// on standard error when the source cannot be read or a picture cannot be written.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "render_icon: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5)
        return fail(QStringLiteral("usage: render_icon SOURCE.svg OUTPUT_FOLDER NAME SIZE..."));

    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid())
        return fail(QStringLiteral("cannot read %1 as SVG").arg(arguments.at(1)));
    const QString outputFolder = arguments.at(2);
    const QString name = arguments.at(3);

    for (const QString& sizeText : arguments.mid(4)) {
        bool isNumber = false;
        const int side = sizeText.toInt(&isNumber);
        if (!isNumber || side <= 0 || side > 4096)
            return fail(QStringLiteral("%1 is not a size in pixels").arg(sizeText));

        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, side, side));
        }

        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outputFolder).arg(side);
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create %1").arg(folder));
        QImageWriter writer(QStringLiteral("%1/%2.png").arg(folder, name), "png");
        if (!writer.write(picture))
            return fail(QStringLiteral("%1: %2").arg(writer.fileName(), writer.errorString()));
    }
    return 0;
}
