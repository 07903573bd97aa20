/*
 * Finds a bitmap, loads it as raw bytes, checks it and paints it. PicturePath picks the file, and
 * ReadPicture fills the caller's buffer from just past the file header, so the info header lies at
 * offset 0. A short or damaged file still yields bytes; DrawPicture asks IsDrawablePicture first
 * and paints nothing when it refuses.
 */
#include "picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Put together byte by byte, so neither the alignment of p nor the host's byte order matters: E0
// 01 00 00 gives 480.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

QByteArray PicturePath(const QString& programFolder)
{
    const QString here = QStringLiteral("car.bmp");
    const QFileInfo local(here);
    // exists() is false for a dangling link, so the second test keeps such a link from being
    // passed over for another copy.
    if (local.exists() || local.isSymLink())
        return QFile::encodeName(here);
    const QDir program(programFolder);
    for (const QString& candidate :
         {QStringLiteral("../share/korvala/car.bmp"), QStringLiteral("../car.bmp")}) {
        const QFileInfo other(program.filePath(candidate));
        if (other.isFile())
            return QFile::encodeName(QDir::cleanPath(other.absoluteFilePath()));
    }
    return QFile::encodeName(here);
}

std::size_t ReadPicture(const char* path, std::uint8_t* buffer, std::size_t size)
{
    // Non-blocking, so that a FIFO called car.bmp cannot hold up the start.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // pread may return less than asked; the loop ends when the buffer is full, the file ends
        // or a read fails, and keeps what arrived.
        while (got < size) {
            const ssize_t r = ::pread(fd, buffer + got, size - got, kPictureOffset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    return got;
}

bool IsDrawablePicture(const std::uint8_t* picture, std::size_t size)
{
    if (!picture || size < kPictureBytes)
        return false;
    return Le32(picture + 0) == kPictureInfoBytes &&  // info header size
           Le32(picture + 4) == kPictureSide &&       // width
           Le32(picture + 8) == kPictureSide &&       // height, bottom row first
           Le16(picture + 12) == 1 &&                 // planes
           Le16(picture + 14) == 24 &&                // bits per pixel
           Le32(picture + 16) == 0 &&                 // uncompressed
           Le32(picture + 32) == 0;                   // no colour table
}

void DrawPicture(QWidget* window, WinRect dest, const std::uint8_t* picture, std::size_t size, WinRect source)
{
    if (!IsDrawablePicture(picture, size) || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    // Wraps the caller's bytes without copying them. A row takes 1440 bytes, a multiple of four,
    // so the file needs no padding between rows.
    const QImage stored(picture + kPictureInfoBytes, kPictureSide, kPictureSide, 3 * kPictureSide,
                        QImage::Format_BGR888);
    const QImage upright = stored.mirrored(false, true);
    // Turns rows counted from the bottom into rows counted from the top: a source.bottom of 100
    // starts at row 380.
    const QRect from = QRect(source.left, kPictureSide - source.bottom, source.Width(), source.Height())
                           .intersected(upright.rect());
    if (from.isEmpty())
        return;
    QPainter painter(window);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), upright, from);
}
