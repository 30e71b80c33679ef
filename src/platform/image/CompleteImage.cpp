#include "image/CompleteImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace tesmo::image {

namespace {

// --- Bitmaps -------------------------------------------------------------------------------

struct BitmapLayout {
  bool valid = false;
  bool runLength = false;
  bool complete = false;
};

quint32 le32(const QByteArray &data, qsizetype at)
{
  return at + 4 <= data.size() ? qFromLittleEndian<quint32>(data.constData() + at) : 0;
}

quint16 le16(const QByteArray &data, qsizetype at)
{
  return at + 2 <= data.size() ? qFromLittleEndian<quint16>(data.constData() + at) : 0;
}

// Walks a run-length stream (RLE8, or RLE4 with two pixels a byte) as a decoder would, without
// drawing: complete when it reaches its end mark or goes past the last row before the data end.
bool runLengthComplete(const QByteArray &file, qsizetype start, qint64 height, bool fourBits)
{
  const auto *d = reinterpret_cast<const unsigned char *>(file.constData());
  const qsizetype n = file.size();
  qint64 y = 0;
  qsizetype i = start;
  while (i + 1 < n) {
    const int count = d[i], code = d[i + 1];
    i += 2;
    if (count)
      continue; // a run of one value
    if (code == 0) { // end of line
      if (++y >= height)
        return true;
    } else if (code == 1) { // end of bitmap
      return true;
    } else if (code == 2) { // move by the next two bytes
      if (i + 1 >= n)
        return false;
      y += d[i + 1];
      i += 2;
      if (y >= height)
        return true;
    } else { // that many pixels as they stand, padded to a whole word
      qsizetype bytes = fourBits ? (code + 1) / 2 : code;
      bytes = (bytes + 1) & ~qsizetype(1);
      if (i + bytes > n)
        return false;
      i += bytes;
    }
  }
  return false;
}

BitmapLayout bitmapLayout(const QByteArray &file)
{
  BitmapLayout layout;
  if (file.size() < 26 || !file.startsWith("BM"))
    return layout;
  const quint32 headerSize = le32(file, 14);
  qint64 width = 0, height = 0;
  quint32 bits = 0, compression = 0, colours = 0;
  if (headerSize == 12) {
    width = le16(file, 18);
    height = qint16(le16(file, 20));
    bits = le16(file, 24);
  } else if (headerSize >= 40 && file.size() >= 14 + 40) {
    width = qint32(le32(file, 18));
    height = qint32(le32(file, 22));
    bits = le16(file, 28);
    compression = le32(file, 30);
    colours = le32(file, 46);
  } else {
    return layout;
  }
  if (width <= 0 || height == 0 || bits == 0 || bits > 32)
    return layout;
  height = std::abs(height);
  // The pixels start where the file header says, or else right after the palette.
  qint64 start = le32(file, 10);
  if (start < 14 + qint64(headerSize)) {
    if (bits <= 8 && colours == 0)
      colours = 1u << bits;
    start = 14 + qint64(headerSize) + qint64(std::min<quint32>(colours, 256)) * (headerSize == 12 ? 3 : 4);
    if (headerSize == 40 && (compression == 3 || compression == 6))
      start += compression == 3 ? 12 : 16;
  }
  layout.valid = true;
  switch (compression) {
  case 0: case 3: case 6: { // rows of pixels, each padded to 32 bits
    const qint64 stride = (width * bits + 31) / 32 * 4;
    layout.complete = start + stride * height <= file.size();
    break;
  }
  case 1: case 2:
    layout.runLength = true;
    layout.complete = (compression == 1 ? bits == 8 : bits == 4) && start < file.size()
                      && runLengthComplete(file, start, height, compression == 2);
    break;
  default: // JPEG or PNG inside: the reader decides
    layout.complete = true;
    break;
  }
  return layout;
}

// --- JPEG ----------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  int code = 0;
  bool cutShort = false;
};

void jpegErrorExit(j_common_ptr info)
{
  auto *error = reinterpret_cast<JpegError *>(info->err);
  error->code = info->err->msg_code;
  std::longjmp(error->jump, 1);
}

// Warnings are kept quiet, but data that stop early leave libjpeg to fill the rest with grey.
void jpegMessage(j_common_ptr info, int level)
{
  auto *error = reinterpret_cast<JpegError *>(info->err);
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
    error->cutShort = true;
}

// Returns the libjpeg error code, 0 on success. No C++ object with a destructor lives
// between setjmp and longjmp here.
int decodeJpegInto(const QByteArray &data, QImage *image, qint64 maxBytes)
{
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return error.code ? error.code : -1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // Pictures beyond what memory allows are refused before decoding.
  const quint64 pixels = quint64(info.image_width) * info.image_height;
  if (pixels > 100'000'000ull || (maxBytes > 0 && pixels * 4 > quint64(maxBytes))) {
    jpeg_destroy_decompress(&info);
    return JERR_IMAGE_TOO_BIG;
  }
  jpeg_start_decompress(&info);
  *image = QImage(int(info.output_width), int(info.output_height), cmyk ? QImage::Format_RGB32 : QImage::Format_RGB888);
  if (image->isNull()) {
    jpeg_destroy_decompress(&info);
    return JERR_OUT_OF_MEMORY;
  }
  while (info.output_scanline < info.output_height && !error.cutShort) {
    JSAMPROW row = image->scanLine(int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) {
      // Four bytes a pixel in place, as Adobe writes them: inverted, black last.
      auto *pixel = reinterpret_cast<QRgb *>(row);
      for (JDIMENSION x = 0; x < info.output_width; ++x) {
        const unsigned char *p = row + 4 * x;
        const int k = p[3];
        pixel[x] = qRgb(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
      }
    }
  }
  if (!error.cutShort)
    jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return error.cutShort ? JERR_INPUT_EOF : 0;
}

} // namespace

bool bitmapDataComplete(const QByteArray &file)
{
  const BitmapLayout layout = bitmapLayout(file);
  return layout.valid && layout.complete;
}

int decodeJpeg(const QByteArray &data, QImage *image, qint64 maxBytes)
{
  QImage decoded;
  const int code = decodeJpegInto(data, &decoded, maxBytes);
  *image = code ? QImage() : decoded.convertToFormat(QImage::Format_RGB32);
  return code;
}

QImage readComplete(const QByteArray &data, const QByteArray &format, qint64 maxBytes)
{
  const QByteArray kind = format.toUpper();
  if (kind == "JPEG" || kind == "JPG") {
    QImage image;
    return decodeJpeg(data, &image, maxBytes) == 0 ? image : QImage();
  }
  QImage image;
  if (kind == "BMP") {
    const BitmapLayout layout = bitmapLayout(data);
    if (!layout.valid || !layout.complete)
      return QImage();
    if (layout.runLength) {
      // Pixels a stream skips are background, not whatever the memory held: the reader
      // draws into this image, cleared first.
      QBuffer probe;
      probe.setData(data);
      probe.open(QIODevice::ReadOnly);
      const QSize size = QImageReader(&probe, "BMP").size();
      if (!size.isValid() || (maxBytes > 0 && qint64(size.width()) * size.height() > maxBytes))
        return QImage();
      image = QImage(size, QImage::Format_Indexed8);
      if (image.isNull())
        return QImage();
      image.setColorCount(256);
      image.fill(0);
    }
  }
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (maxBytes > 0) {
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > maxBytes)
      return QImage();
    reader.setAllocationLimit(int(std::clamp<qint64>((maxBytes >> 20) + 1, 1, 4096)));
  }
  const uchar *cleared = image.isNull() ? nullptr : image.constBits();
  // A reader that stops early says so here, not by a null image.
  if (!reader.read(&image))
    return QImage();
  if (cleared && image.constBits() != cleared)
    return QImage(); // the reader made an image of its own, not the cleared one
  return image;
}

} // namespace tesmo::image
