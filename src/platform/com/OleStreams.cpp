#include "com/OleStreams.h"

#include "image/CompleteImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

namespace tesmo::com::streams {

namespace {

constexpr CLSID CLSID_FileMoniker{0x00000303, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

void put32(QByteArray &out, quint32 value)
{
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}
void put16(QByteArray &out, quint16 value)
{
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

// A reader that never reads past the end: a short read makes ok false and gives zeros.
struct Reader {
  const QByteArray &bytes;
  qsizetype at = 0;
  bool ok = true;
  quint32 u32()
  {
    if (at + 4 > bytes.size()) {
      ok = false;
      return 0;
    }
    const quint32 v = qFromLittleEndian<quint32>(bytes.constData() + at);
    at += 4;
    return v;
  }
  quint16 u16()
  {
    if (at + 2 > bytes.size()) {
      ok = false;
      return 0;
    }
    const quint16 v = qFromLittleEndian<quint16>(bytes.constData() + at);
    at += 2;
    return v;
  }
  QByteArray take(quint32 n)
  {
    if (n > quint32(bytes.size() - at)) {
      ok = false;
      return {};
    }
    const QByteArray part = bytes.mid(at, n);
    at += n;
    return part;
  }
};

} // namespace

QByteArray writePresentation(const Presentation &p)
{
  QByteArray out;
  if (p.format) {
    put32(out, 0xFFFFFFFFu);
    put32(out, p.format);
  } else {
    put32(out, 0);
  }
  put32(out, 4); // no target device
  put32(out, p.aspect);
  put32(out, quint32(p.lindex));
  put32(out, p.advf);
  put32(out, 0);
  put32(out, quint32(p.width));
  put32(out, quint32(p.height));
  put32(out, quint32(p.data.size()));
  out.append(p.data);
  return out;
}

bool readPresentation(const QByteArray &bytes, Presentation *p)
{
  Reader r{bytes};
  const quint32 marker = r.u32();
  if (marker == 0xFFFFFFFFu || marker == 0xFFFFFFFEu) {
    p->format = CLIPFORMAT(r.u32());
  } else if (marker != 0) {
    r.take(marker); // a registered format by name: not one we draw
    p->format = 0;
  }
  const quint32 deviceSize = r.u32();
  if (deviceSize < 4)
    return false;
  r.take(deviceSize - 4);
  p->aspect = r.u32();
  p->lindex = LONG(r.u32());
  p->advf = r.u32();
  r.u32();
  p->width = LONG(r.u32());
  p->height = LONG(r.u32());
  const quint32 size = r.u32();
  if (!r.ok)
    return false;
  p->data = r.take(size);
  return r.ok;
}

QByteArray writeOleStream(bool link, const QString &linkPath, const CLSID &linkClass)
{
  QByteArray out;
  put32(out, 0x02000001u); // version
  put32(out, link ? 1u : 0u);
  put32(out, link ? 1u : 0u); // links update automatically
  put32(out, 0);
  put32(out, 0); // no reserved moniker
  if (!link)
    return out;
  // The absolute source moniker: a file moniker with the path in ANSI and in UTF-16.
  QByteArray moniker = guidToBytes(CLSID_FileMoniker);
  const QByteArray ansi = linkPath.toLocal8Bit();
  put16(moniker, 0);                              // cAnti
  put32(moniker, quint32(ansi.size() + 1));
  moniker.append(ansi).append('\0');
  put16(moniker, 0xFFFF);                         // endServer
  put16(moniker, 0xDEAD);                         // version number
  moniker.append(QByteArray(16, '\0'));
  put32(moniker, 0);
  const QByteArray unicode(reinterpret_cast<const char *>(linkPath.utf16()), linkPath.size() * 2);
  put32(moniker, quint32(unicode.size() + 6));
  put32(moniker, quint32(unicode.size()));
  put16(moniker, 3);
  moniker.append(unicode);
  put32(out, 0);                                  // no relative moniker
  put32(out, quint32(moniker.size()));
  out.append(moniker);
  put32(out, 0xFFFFFFFFu);                        // class id follows
  out.append(guidToBytes(linkClass));
  put32(out, 0);                                  // no display name
  put32(out, 0);
  out.append(QByteArray(24, '\0'));               // update times
  return out;
}

bool readOleStream(const QByteArray &bytes, bool *link, QString *linkPath)
{
  Reader r{bytes};
  r.u32();
  const quint32 flags = r.u32();
  r.u32();
  r.u32();
  const quint32 reservedMoniker = r.u32();
  if (!r.ok)
    return false;
  *link = flags & 1;
  if (!*link)
    return true;
  r.take(reservedMoniker);
  const quint32 relative = r.u32();
  r.take(relative);
  const quint32 absolute = r.u32();
  const QByteArray moniker = r.take(absolute);
  if (!r.ok || moniker.size() < 16 || !(guidFromBytes(moniker.constData()) == CLSID_FileMoniker))
    return false;
  Reader m{moniker, 16};
  m.u16();
  const quint32 ansiLength = m.u32();
  QByteArray ansi = m.take(ansiLength);
  if (!m.ok)
    return false;
  if (ansi.endsWith('\0'))
    ansi.chop(1);
  *linkPath = QString::fromLocal8Bit(ansi);
  m.u16();
  m.u16();
  m.take(20);
  const quint32 unicodeSize = m.u32();
  if (m.ok && unicodeSize >= 6) {
    const quint32 unicodeBytes = m.u32();
    m.u16();
    const QByteArray unicode = m.take(unicodeBytes);
    if (m.ok && unicode.size() % 2 == 0)
      *linkPath = QString::fromUtf16(reinterpret_cast<const char16_t *>(unicode.constData()), unicode.size() / 2);
  }
  return true;
}

QByteArray writeCompObj(const CLSID &clsid, const QString &userType)
{
  QByteArray out;
  put32(out, 0xFFFE0001u);
  put32(out, 0x00000A03u);
  put32(out, 0xFFFFFFFFu);
  out.append(guidToBytes(clsid));
  const QByteArray ansi = userType.toLocal8Bit();
  put32(out, quint32(ansi.size() + 1));
  out.append(ansi).append('\0');
  put32(out, 0); // no clipboard format
  put32(out, 0); // no program id
  return out;
}

QByteArray dibFromImage(const QImage &image)
{
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || bmp.size() < 14)
    return {};
  return bmp.mid(14); // without the file header
}

QImage imageFromDib(const QByteArray &dib)
{
  if (dib.size() < 16)
    return {};
  const quint32 headerSize = qFromLittleEndian<quint32>(dib.constData());
  if (headerSize < 12 || headerSize > quint32(dib.size()))
    return {};
  quint32 bits = 0, colours = 0, compression = 0;
  if (headerSize == 12) {
    bits = qFromLittleEndian<quint16>(dib.constData() + 10);
  } else if (dib.size() >= 40) {
    bits = qFromLittleEndian<quint16>(dib.constData() + 14);
    compression = qFromLittleEndian<quint32>(dib.constData() + 16);
    colours = qFromLittleEndian<quint32>(dib.constData() + 32);
  }
  if (bits <= 8 && colours == 0)
    colours = 1u << bits;
  quint32 offset = 14 + headerSize + qMin<quint32>(colours, 256) * (headerSize == 12 ? 3 : 4);
  if (headerSize == 40 && compression == 3)
    offset += 12; // the three bit masks
  QByteArray file("BM");
  put32(file, quint32(14 + dib.size()));
  put32(file, 0);
  put32(file, offset);
  file.append(dib);
  return tesmo::image::readComplete(file, "BMP", qint64(256) << 20);
}

QByteArray withoutPlaceableHeader(const QByteArray &wmf)
{
  if (wmf.size() >= 22 && qFromLittleEndian<quint32>(wmf.constData()) == 0x9AC6CDD7u)
    return wmf.mid(22);
  return wmf;
}

} // namespace tesmo::com::streams
