// The car picture: read from car.bmp past its file header, drawn scaled into a rectangle.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>

#include "dialog.h"

constexpr int kPictureSide = 480;
constexpr std::size_t kPictureInfoBytes = 40;
constexpr std::size_t kPictureBytes = kPictureInfoBytes + 3 * kPictureSide * kPictureSide;  // 691240
constexpr long kPictureOffset = 14;  // just past the file header

// The picture the console reads: car.bmp in the current folder whenever there is one there
// (read as it is, also when it is damaged); otherwise the copy installed with the program
// (`programFolder`/../share/korvala/car.bmp) or, in a build tree, the one the build draws
// (`programFolder`/../car.bmp); "car.bmp" when there is none of them.
QByteArray PicturePath(const QString& programFolder);

// Reads up to `size` bytes of `path`, from offset 14, into `buffer`; returns how many
// were read (0 when the file is missing or not a plain file). Nothing is ever created.
std::size_t ReadPicture(const char* path, std::uint8_t* buffer, std::size_t size);

// True when `picture` holds kPictureBytes whose header describes a 480 x 480 picture
// of 24 bits per pixel, uncompressed, without colour table: the only kind drawn.
bool IsDrawablePicture(const std::uint8_t* picture, std::size_t size);

// Draws `source` of the picture (rows counted from the bottom, as the file stores them)
// scaled into `dest` of the window's client area, each pixel taken whole. Must be called
// while the window paints. Draws nothing unless IsDrawablePicture.
void DrawPicture(QWidget* window, WinRect dest, const std::uint8_t* picture, std::size_t size,
                 WinRect source);
