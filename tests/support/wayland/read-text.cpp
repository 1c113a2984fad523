// read-text: prints the text Lumaquill's recogniser reads in a part of a picture file.
//
//   read-text FILE [X Y WIDTH HEIGHT]
//
// The part (the whole picture without one) is enlarged twice and given a margin of its top
// left pixel's colour, as the recogniser finds lines best; spaces between the characters it
// reads are dropped. Exit status 0 with the text on standard output, 1 when the picture cannot
// be read or the recogniser fails.

#include "core/AppError.h"
#include "core/TextRecognizer.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: read-text FILE [X Y WIDTH HEIGHT]\n");
        return 1;
    }
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "read-text: cannot read %s\n", argv[1]);
        return 1;
    }
    if (argc == 6)
        picture = picture.copy(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                               std::atoi(argv[5]));
    constexpr int scale = 2;
    constexpr int margin = 12;
    const QImage enlarged =
        picture.convertToFormat(QImage::Format_RGB32)
            .scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage page(enlarged.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    page.fill(enlarged.pixel(0, 0));
    QPainter(&page).drawImage(margin, margin, enlarged);
    try {
        const QString text = lumaquill::TextRecognizer::recognise(page).remove(QLatin1Char(' '));
        std::printf("%s\n", text.toUtf8().constData());
    } catch (const lumaquill::AppError& error) {
        std::fprintf(stderr, "read-text: %s\n", error.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
