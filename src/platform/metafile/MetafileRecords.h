#pragma once
// Record numbers and little-endian helpers shared by the checks, the renderer and the writer.

#include <QByteArray>
#include <QtGlobal>

namespace tesmo::metafile::records {

constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableSize = 22;
constexpr int kWmfHeaderSize = 18;

// WMF record functions.
constexpr quint16 kMetaEof = 0x0000;
constexpr quint16 kMetaSetBkMode = 0x0102;
constexpr quint16 kMetaSetMapMode = 0x0103;
constexpr quint16 kMetaSetTextAlign = 0x012E;
constexpr quint16 kMetaSelectObject = 0x012D;
constexpr quint16 kMetaDeleteObject = 0x01F0;
constexpr quint16 kMetaSetTextColor = 0x0209;
constexpr quint16 kMetaSetWindowOrg = 0x020B;
constexpr quint16 kMetaSetWindowExt = 0x020C;
constexpr quint16 kMetaCreateFontIndirect = 0x02FB;
constexpr quint16 kMetaExtTextOut = 0x0A32;
constexpr quint16 kMetaStretchDib = 0x0F43;

// Where libwmf stops playing: a record of no parameters numbered 0 in its low byte. One that
// carries parameters is played past, and so is everything after it.
inline bool isWmfEnd(quint32 words, quint16 function) { return words == 3 && (function & 0xFF) == kMetaEof; }

// EMF record types.
constexpr quint32 kEmrHeader = 1;
constexpr quint32 kEmrEof = 14;
constexpr quint32 kEmrComment = 70;
constexpr quint32 kEmfSignature = 0x464D4520; // " EMF"
constexpr quint32 kEmfPlusCommentId = 0x2B464D45; // "EMF+"

inline quint16 le16(const QByteArray &d, qsizetype at)
{
  if (at < 0 || at + 2 > d.size())
    return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(d.constData() + at);
  return quint16(p[0] | p[1] << 8);
}
inline qint16 les16(const QByteArray &d, qsizetype at) { return static_cast<qint16>(le16(d, at)); }
inline quint32 le32(const QByteArray &d, qsizetype at)
{
  if (at < 0 || at + 4 > d.size())
    return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(d.constData() + at);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
inline qint32 les32(const QByteArray &d, qsizetype at) { return static_cast<qint32>(le32(d, at)); }

inline void put16(QByteArray &out, quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); }
inline void put32(QByteArray &out, quint32 v)
{
  put16(out, quint16(v & 0xFFFF));
  put16(out, quint16(v >> 16));
}

} // namespace tesmo::metafile::records
