#include "rtf/RtfPicture.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfControlWords.h"
#include "rtf/Units.h"

#include "image/CompleteImage.h"
#include "metafile/Metafile.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>

namespace tesmo::rtf {

namespace {

constexpr std::array<signed char, 256> makeHexTable()
{
  std::array<signed char, 256> table{};
  for (auto &v : table)
    v = -1;
  for (int c = '0'; c <= '9'; ++c)
    table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
  return table;
}
constexpr std::array<signed char, 256> kHex = makeHexTable();

constexpr int kMaxShownPixels = 20000;     // the largest size shown
constexpr int kMaxPlaceholderPixels = 256; // the largest placeholder bitmap drawn (it is scaled)
constexpr int kSpentPlaceholderPixels = 8; // placeholders once the budget is spent
constexpr int kMaxDrawnMetafilePixels = 8192; // the largest side a metafile is drawn at

quint32 readLe32(const QByteArray &data, qsizetype at)
{
  if (at + 4 > data.size())
    return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + at);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 readLe16(const QByteArray &data, qsizetype at)
{
  if (at + 2 > data.size())
    return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + at);
  return quint16(p[0] | p[1] << 8);
}

void appendLe32(QByteArray &out, quint32 v)
{
  out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)).append(char((v >> 16) & 0xFF)).append(char((v >> 24) & 0xFF));
}

// A device-independent bitmap as stored in RTF lacks only the file header of a .bmp file.
QImage readWithin(const QByteArray &data, const char *format, qint64 budget);

QImage imageFromDib(const QByteArray &dib, qint64 budget)
{
  const quint32 headerSize = readLe32(dib, 0);
  if (headerSize < 12 || headerSize > static_cast<quint32>(dib.size()))
    return QImage();
  quint32 bitsPerPixel = 0;
  quint32 colours = 0;
  quint32 compression = 0;
  quint32 paletteEntrySize = 4;
  if (headerSize == 12) {
    bitsPerPixel = readLe16(dib, 10);
    paletteEntrySize = 3;
  } else {
    bitsPerPixel = readLe16(dib, 14);
    compression = readLe32(dib, 16);
    colours = readLe32(dib, 32);
  }
  if (colours == 0 && bitsPerPixel <= 8)
    colours = 1u << bitsPerPixel;
  if (colours > 256)
    colours = 256;
  quint32 offset = 14 + headerSize + colours * paletteEntrySize;
  if (headerSize == 40 && (compression == 3 || compression == 6))
    offset += compression == 3 ? 12 : 16;
  QByteArray file;
  file.reserve(dib.size() + 14);
  file.append("BM");
  appendLe32(file, static_cast<quint32>(dib.size() + 14));
  appendLe32(file, 0);
  appendLe32(file, offset);
  file.append(dib);
  return readWithin(file, "BMP", budget);
}

// A Windows 3 device-dependent bitmap: bare rows of pixels.
QImage imageFromDdb(const QByteArray &bits, int width, int height, int widthBytes, int bitsPerPixel)
{
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return QImage();
  QImage::Format format;
  switch (bitsPerPixel) {
  case 1: format = QImage::Format_Mono; break;
  case 24: format = QImage::Format_BGR888; break;
  case 32: format = QImage::Format_RGB32; break;
  default: return QImage();
  }
  const qint64 stride = widthBytes > 0 ? widthBytes : (static_cast<qint64>(width) * bitsPerPixel + 15) / 16 * 2;
  if (stride * bitsPerPixel < 0 || stride < (static_cast<qint64>(width) * bitsPerPixel + 7) / 8 ||
      stride * height > bits.size())
    return QImage();
  QImage image(width, height, format);
  if (image.isNull())
    return QImage();
  if (format == QImage::Format_Mono)
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  const qsizetype rowBytes = std::min<qsizetype>(image.bytesPerLine(), static_cast<qsizetype>(stride));
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), bits.constData() + stride * y, static_cast<std::size_t>(rowBytes));
  return image;
}

// Decodes within the budget, and only a picture whose data fill every pixel: one cut short
// shows as a damaged picture, never as memory that no file filled.
QImage readWithin(const QByteArray &data, const char *format, qint64 budget)
{
  if (budget <= 0)
    return QImage();
  return image::readComplete(data, format, budget);
}

QImage placeholderImage(int width, int height, qint64 *budget)
{
  const int side = *budget > 0 ? kMaxPlaceholderPixels : kSpentPlaceholderPixels;
  width = std::clamp(width, 1, side);
  height = std::clamp(height, 1, side);
  *budget -= static_cast<qint64>(width) * height * 4;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xE0, 0xE0, 0xE0));
  const QRgb border = qRgb(0x80, 0x80, 0x80);
  for (int x = 0; x < width; ++x) {
    image.setPixel(x, 0, border);
    image.setPixel(x, height - 1, border);
  }
  for (int y = 0; y < height; ++y) {
    image.setPixel(0, y, border);
    image.setPixel(width - 1, y, border);
  }
  return image;
}


constexpr qsizetype kMaxKeptPictureRtf = 256 * 1024;

int shownPixels(double twips, int scalePercent)
{
  const double px = units::twipsToPixels(twips) * (scalePercent > 0 ? scalePercent : 100) / 100.0;
  if (!(px >= 1))
    return 1;
  return px > kMaxShownPixels ? kMaxShownPixels : static_cast<int>(px + 0.5);
}

QString pictureName(int number)
{
  return QStringLiteral("%1:%2").arg(QLatin1String(model::kPictureScheme)).arg(number);
}

} // namespace

void PictureReader::begin()
{
  *this = PictureReader();
}

void PictureReader::controlWord(const ControlWordInfo *info, std::string_view word, bool hasParameter, int parameter)
{
  const int value = hasParameter ? parameter : (info ? info->defaultParameter : 0);
  bool keep = true; // other words go back verbatim with the picture
  if (info) switch (info->id) {
  case Word::PngBlip: m_kind = Png; keep = false; break;
  case Word::JpegBlip: m_kind = Jpeg; keep = false; break;
  case Word::EmfBlip: m_kind = Emf; keep = false; break;
  case Word::DibBitmap: m_kind = Dib; break;
  case Word::WBitmap: m_kind = WBitmap; break;
  case Word::WMetafile: m_kind = Wmf; break;
  case Word::MacPict: m_kind = MacPict; break;
  case Word::PmMetafile: m_kind = Os2Metafile; break;
  // Sizes and scales stay within what a page can hold, so that nothing computed from them
  // overflows (picture sizes over 1,000,000 twips or units, scales over 10,000 %).
  case Word::PicW: m_picW = std::clamp(value, 0, kMaxPictureSize); keep = false; break;
  case Word::PicH: m_picH = std::clamp(value, 0, kMaxPictureSize); keep = false; break;
  case Word::PicWGoal: m_goalW = std::clamp(value, 0, kMaxPictureSize); keep = false; break;
  case Word::PicHGoal: m_goalH = std::clamp(value, 0, kMaxPictureSize); keep = false; break;
  case Word::PicScaleX: m_scaleX = std::clamp(value, 0, kMaxPictureScale); keep = false; break;
  case Word::PicScaleY: m_scaleY = std::clamp(value, 0, kMaxPictureScale); keep = false; break;
  case Word::PicBitsPerPixel: m_bitsPerPixel = value; break;
  case Word::PicWidthBytes: m_widthBytes = value; break;
  default: break;
  }
  if (keep && m_extra.size() < 4096) {
    m_extra.append('\\').append(word.data(), static_cast<qsizetype>(word.size()));
    if (hasParameter)
      m_extra.append(QByteArray::number(parameter));
  }
}

void PictureReader::addHex(const char *data, std::size_t size)
{
  const qsizetype start = m_data.size();
  m_data.resize(start + static_cast<qsizetype>(size / 2 + 1));
  char *out = m_data.data() + start;
  int nibble = m_pendingNibble;
  for (std::size_t i = 0; i < size; ++i) {
    const int v = kHex[static_cast<unsigned char>(data[i])];
    if (v < 0)
      continue; // blanks, and bad digits read leniently
    if (nibble < 0) {
      nibble = v;
    } else {
      *out++ = static_cast<char>(nibble << 4 | v);
      nibble = -1;
    }
  }
  m_pendingNibble = nibble;
  m_data.resize(out - m_data.data());
}

void PictureReader::keepGroup(const QByteArray &group)
{
  if (m_extra.size() + group.size() <= kMaxKeptPictureRtf) // whole or not at all
    m_extra += group;
}

void PictureReader::addBytes(const char *data, qsizetype size)
{
  m_data.append(data, size);
}

QImage PictureReader::decode(qint64 budget) const
{
  if (budget <= 0)
    return QImage();
  switch (m_kind) {
  // Data without the format's signature is not handed to the decoders at all.
  case Png: return m_data.startsWith("\x89PNG\r\n\x1a\n") ? readWithin(m_data, "PNG", budget) : QImage();
  case Jpeg: return m_data.startsWith("\xff\xd8") ? readWithin(m_data, "JPEG", budget) : QImage();
  case Dib: return imageFromDib(m_data, budget);
  case WBitmap:
    if (static_cast<qint64>(m_picW) * m_picH * 4 > budget)
      return QImage();
    return imageFromDdb(m_data, m_picW, m_picH, m_widthBytes, m_bitsPerPixel);
  case Unknown: return readWithin(m_data, nullptr, budget);
  default: return QImage(); // metafiles are drawn at their shown size, in finish()
  }
}

// A WMF or EMF drawn by the metafile library at the size it is shown, twice over when the
// budget allows so that paper gets more than screen resolution; null when it cannot be drawn.
QImage PictureReader::drawMetafile(int width, int height, qint64 budget) const
{
  if (m_kind != Wmf && m_kind != Emf)
    return QImage();
  const auto kind = m_kind == Wmf ? metafile::MetafileKind::Wmf : metafile::MetafileKind::Emf;
  for (const int factor : {2, 1}) {
    const qint64 w = static_cast<qint64>(width) * factor, h = static_cast<qint64>(height) * factor;
    if (w * h * 4 > budget || w > kMaxDrawnMetafilePixels || h > kMaxDrawnMetafilePixels)
      continue;
    QImage image = metafile::renderMetafile(m_data, kind, QSize(static_cast<int>(w), static_cast<int>(h)));
    if (!image.isNull())
      image.setDevicePixelRatio(factor);
    return image;
  }
  return QImage();
}

bool PictureReader::tooLargeFor(qint64 budget) const
{
  qint64 width = 0, height = 0;
  if (m_kind == WBitmap) {
    width = m_picW;
    height = m_picH;
  } else if (m_kind == Dib) {
    width = static_cast<qint32>(readLe32(m_data, 4));
    height = static_cast<qint32>(readLe32(m_data, 8));
  } else {
    QBuffer buffer;
    buffer.setData(m_data);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    width = size.width();
    height = size.height();
  }
  return std::abs(width) * std::abs(height) * 4 > budget;
}

QTextImageFormat PictureReader::finish(int number, QImage *image, qint64 *budget)
{
  const qint64 budgetBefore = *budget;
  QImage decoded = decode(*budget);
  if (!decoded.isNull())
    *budget -= decoded.sizeInBytes();
  const bool metafile = m_kind == Wmf || m_kind == Emf || m_kind == MacPict || m_kind == Os2Metafile;
  // Bitmap data that does not decode although the budget had room for it is damaged.
  m_unreadable = decoded.isNull() && !metafile && !m_data.isEmpty() && budgetBefore > 0 && !tooLargeFor(budgetBefore);

  // A metafile without its own size in the group takes the one its header gives.
  int picW = m_picW, picH = m_picH;
  if ((m_kind == Wmf || m_kind == Emf) && (picW <= 0 || picH <= 0)) {
    const auto info = metafile::inspectMetafile(m_data, m_kind == Wmf ? metafile::MetafileKind::Wmf : metafile::MetafileKind::Emf);
    if (info && !info->sizeHimetric.isEmpty()) {
      picW = picW > 0 ? picW : info->sizeHimetric.width();
      picH = picH > 0 ? picH : info->sizeHimetric.height();
    }
  }

  // The size shown: the goal size when given, else the picture's own size.
  auto ownTwips = [&](int picSize, int imagePixels) -> double {
    if (metafile)
      return picSize > 0 ? units::himetricToTwips(picSize) : 0.0;
    if (imagePixels > 0)
      return units::pixelsToTwips(imagePixels);
    return units::pixelsToTwips(picSize > 0 ? picSize : 0);
  };
  const double widthTwips = m_goalW > 0 ? m_goalW : ownTwips(picW, decoded.isNull() ? 0 : decoded.width());
  const double heightTwips = m_goalH > 0 ? m_goalH : ownTwips(picH, decoded.isNull() ? 0 : decoded.height());
  int width = widthTwips > 0 ? shownPixels(widthTwips, m_scaleX) : 32;
  int height = heightTwips > 0 ? shownPixels(heightTwips, m_scaleY) : 32;

  if (metafile && *budget > 0) {
    decoded = drawMetafile(width, height, *budget);
    if (!decoded.isNull())
      *budget -= decoded.sizeInBytes();
  }

  if (decoded.isNull())
    decoded = placeholderImage(width, height, budget);
  *image = decoded;

  static const char *const kinds[] = {"", "png", "jpeg", "dib", "wbitmap", "wmf", "emf", "macpict", "pmmetafile"};
  return model::pictureFormat(pictureName(number), width, height,
                              {m_data, QString::fromLatin1(kinds[m_kind]), m_picW, m_picH, m_goalW,
                               m_goalH, m_scaleX, m_scaleY, m_extra});
}

QTextImageFormat PictureReader::placeholder(int number, int widthTwips, int heightTwips, QImage *image, qint64 *budget)
{
  const int width = widthTwips > 0 ? shownPixels(widthTwips, 100) : 32;
  const int height = heightTwips > 0 ? shownPixels(heightTwips, 100) : 32;
  *image = placeholderImage(width, height, budget);
  QTextImageFormat format;
  format.setName(pictureName(number));
  format.setWidth(width);
  format.setHeight(height);
  return format;
}

} // namespace tesmo::rtf
