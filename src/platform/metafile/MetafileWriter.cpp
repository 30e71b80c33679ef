// The icon-and-label picture of a linked object, as a placeable WMF: a DIB of the icon
// (composed on white, since few players honour a DIB's alpha) centred above the label, in the
// given font. Logical units are twips, so that a 96-dpi pixel is 15 units.

#include "metafile/Metafile.h"
#include "metafile/MetafileRecords.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>

namespace tesmo::metafile {

using namespace records;

namespace {

constexpr int kUnitsPerPixel = 15;
constexpr int kUnitsPerInch = 1440;
constexpr int kMarginPixels = 2;
constexpr int kGapPixels = 2;

// The label in the first Windows code page that holds all of it, with the font character set
// that names that page; when none does, in the one that holds the most, '?' for the rest.
struct EncodedLabel {
  QByteArray bytes;
  quint8 charset = 0;
};

bool encodeWith(const char *codepage, const QByteArray &utf8, QByteArray *out)
{
  iconv_t cd = iconv_open(codepage, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  QByteArray buffer(utf8.size() * 4 + 4, '\0');
  char *in = const_cast<char *>(utf8.constData());
  size_t inLeft = static_cast<size_t>(utf8.size());
  char *outPtr = buffer.data();
  size_t outLeft = static_cast<size_t>(buffer.size());
  const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || inLeft != 0)
    return false;
  buffer.truncate(outPtr - buffer.data());
  *out = buffer;
  return true;
}

EncodedLabel encodeLabel(const QString &label)
{
  struct Page {
    const char *name;
    quint8 charset;
  };
  static constexpr std::array<Page, 13> pages{{{"CP1252", 0},
                                               {"CP1250", 238},
                                               {"CP1251", 204},
                                               {"CP1253", 161},
                                               {"CP1254", 162},
                                               {"CP1255", 177},
                                               {"CP1256", 178},
                                               {"CP1257", 186},
                                               {"CP874", 222},
                                               {"CP932", 128},
                                               {"CP936", 134},
                                               {"CP949", 129},
                                               {"CP950", 136}}};
  const QByteArray utf8 = label.toUtf8();
  EncodedLabel result;
  for (const Page &page : pages) {
    if (encodeWith(page.name, utf8, &result.bytes)) {
      result.charset = page.charset;
      return result;
    }
  }
  // No page holds it all: the one that holds the most, '?' for each character it lacks.
  int fewestMissing = std::numeric_limits<int>::max();
  for (const Page &page : pages) {
    QByteArray bytes;
    int missing = 0;
    for (qsizetype i = 0; i < label.size(); ++i) {
      const qsizetype length = label.at(i).isHighSurrogate() && i + 1 < label.size() ? 2 : 1;
      QByteArray encoded;
      if (encodeWith(page.name, label.mid(i, length).toUtf8(), &encoded)) {
        bytes.append(encoded);
      } else {
        bytes.append('?');
        ++missing;
      }
      i += length - 1;
    }
    if (missing < fewestMissing) {
      fewestMissing = missing;
      result.bytes = bytes;
      result.charset = page.charset;
    }
  }
  return result;
}

class WmfBuilder {
public:
  void record(quint16 function, const QByteArray &params)
  {
    const quint32 words = 3 + static_cast<quint32>(params.size() / 2);
    put32(m_body, words);
    put16(m_body, function);
    m_body.append(params);
    m_maxRecord = std::max(m_maxRecord, words);
  }
  void record(quint16 function, std::initializer_list<quint16> words)
  {
    QByteArray params;
    for (quint16 w : words)
      put16(params, w);
    record(function, params);
  }
  void object() { ++m_objects; }

  QByteArray finish(qint16 width, qint16 height)
  {
    record(kMetaEof, QByteArray());
    QByteArray out;
    // The placeable header, its checksum the XOR of its first ten words.
    QByteArray placeable;
    put32(placeable, kPlaceableKey);
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, quint16(width));
    put16(placeable, quint16(height));
    put16(placeable, kUnitsPerInch);
    put32(placeable, 0);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
      checksum ^= le16(placeable, i * 2);
    put16(placeable, checksum);
    out.append(placeable);
    // The metafile header: a memory metafile of version 3.
    put16(out, 1);
    put16(out, kWmfHeaderSize / 2);
    put16(out, 0x0300);
    put32(out, static_cast<quint32>((kWmfHeaderSize + m_body.size()) / 2));
    put16(out, m_objects);
    put32(out, m_maxRecord);
    put16(out, 0);
    out.append(m_body);
    return out;
  }

private:
  QByteArray m_body;
  quint32 m_maxRecord = 0;
  quint16 m_objects = 0;
};

// A bottom-up 24-bit DIB (header and rows, no file header) of the image on white.
QByteArray dibOf(const QImage &icon, QSize size)
{
  QImage flat(size, QImage::Format_RGB888);
  flat.fill(Qt::white);
  {
    QPainter painter(&flat);
    painter.drawImage(QRect(QPoint(0, 0), size), icon);
  }
  const int stride = (size.width() * 3 + 3) / 4 * 4;
  QByteArray dib;
  put32(dib, 40);
  put32(dib, quint32(size.width()));
  put32(dib, quint32(size.height()));
  put16(dib, 1);
  put16(dib, 24);
  put32(dib, 0); // BI_RGB
  put32(dib, quint32(stride * size.height()));
  put32(dib, 3780); // 96 dpi in pixels per metre
  put32(dib, 3780);
  put32(dib, 0);
  put32(dib, 0);
  for (int y = size.height() - 1; y >= 0; --y) {
    const uchar *line = flat.constScanLine(y);
    QByteArray row(stride, '\0');
    for (int x = 0; x < size.width(); ++x) {
      row[x * 3] = char(line[x * 3 + 2]);
      row[x * 3 + 1] = char(line[x * 3 + 1]);
      row[x * 3 + 2] = char(line[x * 3]);
    }
    dib.append(row);
  }
  return dib;
}

} // namespace

QByteArray iconAndLabelMetafile(const QImage &icon, const QString &label, const QFont &font, QSize *sizeHimetric)
{
  QSize iconSize = icon.isNull() ? QSize(32, 32) : icon.size();
  if (iconSize.width() > 256 || iconSize.height() > 256)
    iconSize.scale(256, 256, Qt::KeepAspectRatio);

  QFont textFont = font;
  const int pixelSize = font.pixelSize() > 0 ? font.pixelSize()
                                             : std::max(1, static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0)));
  textFont.setPixelSize(pixelSize);
  const QFontMetricsF metrics(textFont);
  const double textWidth = label.isEmpty() ? 0.0 : metrics.horizontalAdvance(label);
  const int lineHeight = label.isEmpty() ? 0 : static_cast<int>(std::ceil(metrics.height()));

  const int width = std::max(iconSize.width(), static_cast<int>(std::ceil(textWidth))) + 2 * kMarginPixels;
  const int height = iconSize.height() + (label.isEmpty() ? 0 : kGapPixels + lineHeight);
  // The header's coordinates are 16-bit: a very long label is drawn no wider than that allows.
  const int maxPixels = 32767 / kUnitsPerPixel;
  const qint16 unitsW = static_cast<qint16>(std::min(width, maxPixels) * kUnitsPerPixel);
  const qint16 unitsH = static_cast<qint16>(std::min(height, maxPixels) * kUnitsPerPixel);

  WmfBuilder wmf;
  wmf.record(kMetaSetWindowOrg, {0, 0});
  wmf.record(kMetaSetWindowExt, {quint16(unitsH), quint16(unitsW)});
  wmf.record(kMetaSetBkMode, {1}); // TRANSPARENT

  // The icon: StretchDIB with SRCCOPY, source and destination as y/x pairs in reverse order.
  const int iconX = (std::min(width, maxPixels) - iconSize.width()) / 2;
  QByteArray stretch;
  put32(stretch, 0x00CC0020); // SRCCOPY
  put16(stretch, 0);          // DIB_RGB_COLORS
  put16(stretch, quint16(iconSize.height()));
  put16(stretch, quint16(iconSize.width()));
  put16(stretch, 0);
  put16(stretch, 0);
  put16(stretch, quint16(iconSize.height() * kUnitsPerPixel));
  put16(stretch, quint16(iconSize.width() * kUnitsPerPixel));
  put16(stretch, 0);
  put16(stretch, quint16(iconX * kUnitsPerPixel));
  stretch.append(dibOf(icon.isNull() ? QImage(iconSize, QImage::Format_ARGB32_Premultiplied) : icon, iconSize));
  wmf.record(kMetaStretchDib, stretch);

  if (!label.isEmpty()) {
    const EncodedLabel text = encodeLabel(label);
    // The font: a LOGFONT whose negative height is the character height.
    QByteArray logFont;
    put16(logFont, quint16(-pixelSize * kUnitsPerPixel));
    put16(logFont, 0);
    put16(logFont, 0);
    put16(logFont, 0);
    put16(logFont, quint16(textFont.bold() ? 700 : 400));
    logFont.append(char(textFont.italic() ? 1 : 0)).append(char(0)).append(char(0));
    logFont.append(char(text.charset));
    logFont.append(char(0)).append(char(0)).append(char(0)).append(char(0)); // precisions, quality, pitch
    // The family actually used, not an alias such as "Sans Serif" that other programs lack.
    QByteArray face = QFontInfo(textFont).family().toLatin1().left(31);
    face.resize(32, '\0');
    logFont.append(face);
    wmf.record(kMetaCreateFontIndirect, logFont);
    wmf.object();
    wmf.record(kMetaSelectObject, {0});
    wmf.record(kMetaSetTextColor, {0, 0}); // black
    wmf.record(kMetaSetTextAlign, {6});    // TA_CENTER | TA_TOP

    QByteArray textOut;
    put16(textOut, quint16((iconSize.height() + kGapPixels) * kUnitsPerPixel));
    put16(textOut, quint16(unitsW / 2));
    put16(textOut, quint16(text.bytes.size()));
    put16(textOut, 0); // no options, so no rectangle
    textOut.append(text.bytes);
    if (text.bytes.size() % 2)
      textOut.append('\0');
    wmf.record(kMetaExtTextOut, textOut);
    wmf.record(kMetaDeleteObject, {0});
  }

  if (sizeHimetric)
    *sizeHimetric = QSize(static_cast<int>(std::lround(unitsW * 2540.0 / kUnitsPerInch)),
                          static_cast<int>(std::lround(unitsH * 2540.0 / kUnitsPerInch)));
  return wmf.finish(unitsW, unitsH);
}

} // namespace tesmo::metafile
