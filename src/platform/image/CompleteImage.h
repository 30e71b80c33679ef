#pragma once
// Bitmap pictures read only when their data fill every pixel. Qt's readers hand back what
// they have when the data stop early (a bitmap cut short, a size the data do not hold, a
// JPEG without its last scans): the rest of such an image is memory that no file filled, or
// the decoder's filler. Here such a picture gives no image at all, as a damaged one does.

#include <QByteArray>
#include <QImage>

namespace tesmo::image {

// The picture in data, of the given kind ("BMP", "PNG", "JPEG"; any other goes to Qt's
// reader as it is), or a null image when it is damaged, incomplete, or would take more than
// maxBytes once decoded (0: Qt's own limit only).
QImage readComplete(const QByteArray &data, const QByteArray &format, qint64 maxBytes = 0);

// A .bmp file's pixel data are all there: the rows its header promises (uncompressed), or a
// run-length stream that reaches its end or its last row. False for what is no bitmap file.
bool bitmapDataComplete(const QByteArray &file);

// Decodes JPEG data through libjpeg: 0 and the image, or libjpeg's error code. Data that end
// before the last scan is whole count as an error (JERR_INPUT_EOF).
int decodeJpeg(const QByteArray &data, QImage *image, qint64 maxBytes = 0);

} // namespace tesmo::image
