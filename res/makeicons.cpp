// Draws the console's icon (icon 128) for the desktop's icon theme: a scalable SVG and PNGs
// of the usual sizes, each pixel of the icon a square, so every size shows the same picture.
// Usage: korvala_makeicons OUTPUT_FOLDER
// writes OUTPUT_FOLDER/scalable/apps/korvala.svg and OUTPUT_FOLDER/NxN/apps/korvala.png.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cstdio>

#include "res/dialogtemplate.h"
#include "res/resource.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QImage IconImage(const res::IconImage& image)
{
    return QImage(image.xpm.data()).convertToFormat(QImage::Format_ARGB32);
}

// The icon's image made for `size`: the image of that size when there is one, else the
// largest one that divides it scaled by whole pixels, else the largest scaled smoothly.
QImage Sized(int size)
{
    const auto images = res::FindIcon(IDR_MAINFRAME);
    for (const res::IconImage& image : images)
        if (image.size == size)
            return IconImage(image);
    for (const res::IconImage& image : images)
        if (size % image.size == 0)
            return IconImage(image).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return IconImage(images.front()).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// One rectangle per run of equal pixels on a row.
QByteArray Svg(const QImage& image)
{
    const int n = image.width();
    QByteArray svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        QByteArray::number(n * 8) + "\" height=\"" + QByteArray::number(n * 8) + "\" viewBox=\"0 0 " +
        QByteArray::number(n) + " " + QByteArray::number(n) + "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < n;) {
            const QRgb c = image.pixel(x, y);
            int end = x + 1;
            while (end < n && image.pixel(end, y) == c)
                ++end;
            if (qAlpha(c) != 0)
                svg += "<rect x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) +
                       "\" width=\"" + QByteArray::number(end - x) + "\" height=\"1\" fill=\"" +
                       QColor(c).name().toLatin1() + "\"/>\n";
            x = end;
        }
    }
    svg += "</svg>\n";
    return svg;
}

bool Write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() &&
           file.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const auto images = res::FindIcon(IDR_MAINFRAME);
    if (images.empty()) {
        std::fprintf(stderr, "makeicons: no icon %d\n", IDR_MAINFRAME);
        return 1;
    }
    const QString svg = out.filePath(QStringLiteral("scalable/apps/korvala.svg"));
    if (!Write(svg, Svg(IconImage(images.front())))) {
        std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(svg));
        return 1;
    }
    for (int size : kSizes) {
        const QString png = out.filePath(QStringLiteral("%1x%1/apps/korvala.png").arg(size));
        QDir().mkpath(QFileInfo(png).path());
        if (!Sized(size).save(png, "PNG")) {
            std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
