#pragma once
// What the libwmf renderers share: a session over a copy of the data, and the frame the
// picture is drawn in.

#include "metafile/Metafile.h"
#include "metafile/MetafileChecks.h"
#include "metafile/MetafileRecords.h"

#include <QByteArray>
#include <QRectF>

#include <libwmf/api.h>

#include <clocale>
#include <locale.h>

namespace tesmo::metafile::renderers {

// The C libraries print and read their numbers (SVG coordinates, font maps) with printf and
// strtod: under a locale whose decimal mark is a comma, as the French one, they would write
// "29,6" into their SVG. This thread reads and writes numbers the C way while one lives.
class CNumbers {
public:
  CNumbers()
    : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
  {
    if (m_c)
      m_previous = uselocale(m_c);
  }
  ~CNumbers()
  {
    if (m_c) {
      uselocale(m_previous);
      freelocale(m_c);
    }
  }
  CNumbers(const CNumbers &) = delete;
  CNumbers &operator=(const CNumbers &) = delete;

private:
  locale_t m_c;
  locale_t m_previous = nullptr;
};

// What libwmf takes on trust, made true in our copy of the data:
// - the header's size of the largest record, which libwmf allocates a buffer of before it
//   reads a record (a damaged header asks for gigabytes);
// - the bitmap of a brush made by META_CREATEBRUSHINDIRECT, which libwmf leaves unset and its
//   devices then read a pattern from when the style asks for one: such brushes become solid,
//   as a pattern brush needs a bitmap record of its own anyway.
inline void mendForLibwmf(QByteArray &wmf)
{
  using namespace records;
  const qsizetype header = le32(wmf, 0) == kPlaceableKey ? kPlaceableSize : 0;
  qsizetype at = header + kWmfHeaderSize;
  quint32 largest = 3;
  while (at + 6 <= wmf.size()) {
    const quint32 words = le32(wmf, at);
    const quint16 function = le16(wmf, at + 4);
    if (words < 3)
      break;
    largest = std::max(largest, words);
    if (isWmfEnd(words, function))
      break;
    if (canonicalFunction(function) == 0x02FC && words >= 4 && le16(wmf, at + 6) > 2) // BS_SOLID, BS_NULL, BS_HATCHED
      wmf[at + 6] = wmf[at + 7] = 0;
    at += static_cast<qsizetype>(words) * 2;
  }
  QByteArray fields;
  put32(fields, static_cast<quint32>((std::min(at + 6, wmf.size()) - header) / 2)); // Size, in words
  wmf.replace(header + 6, 4, fields);
  fields.clear();
  put32(fields, largest); // MaxRecord
  wmf.replace(header + 12, 4, fields);
}

// The WMF with a placeable header: its own, or one made from the window the records set,
// so that libwmf draws the picture's whole frame and not only the bounds of what it drew.
// Empty when the data does not pass the checks.
inline QByteArray withPlaceableHeader(const QByteArray &data)
{
  using namespace records;
  const std::optional<MetafileInfo> info = inspectMetafile(data, MetafileKind::Wmf);
  if (!info)
    return QByteArray();
  QByteArray wmf = data;
  mendForLibwmf(wmf);
  if (info->placeable)
    return wmf;
  const QRect frame = info->frame.toRect();
  if (frame.left() < -32768 || frame.top() < -32768 || frame.right() + 1 > 32767 || frame.bottom() + 1 > 32767)
    return QByteArray();
  QByteArray header;
  put32(header, kPlaceableKey);
  put16(header, 0);
  put16(header, quint16(frame.left()));
  put16(header, quint16(frame.top()));
  put16(header, quint16(frame.left() + frame.width()));
  put16(header, quint16(frame.top() + frame.height()));
  put16(header, 1440);
  put32(header, 0);
  quint16 checksum = 0;
  for (int i = 0; i < 10; ++i)
    checksum ^= le16(header, i * 2);
  put16(header, checksum);
  return header + wmf;
}

// The frame in libwmf's device units, points from the window's origin.
inline QRectF deviceFrame(const QByteArray &placeable)
{
  using namespace records;
  const double inch = le16(placeable, 14);
  const double width = std::abs(les16(placeable, 10) - les16(placeable, 6));
  const double height = std::abs(les16(placeable, 12) - les16(placeable, 8));
  return QRectF(0, 0, width * 72 / inch, height * 72 / inch);
}

inline wmfD_Rect toWmfRect(const QRectF &r)
{
  wmfD_Rect rect;
  rect.TL.x = static_cast<float>(r.left());
  rect.TL.y = static_cast<float>(r.top());
  rect.BR.x = static_cast<float>(r.right());
  rect.BR.y = static_cast<float>(r.bottom());
  return rect;
}

// libwmf reads from its own copy, and reports its errors through the API rather than stderr.
class WmfSession {
public:
  WmfSession(const QByteArray &wmf, void (*device)(wmfAPI *))
    : m_data(wmf)
  {
    const CNumbers numbers;
    wmfAPI_Options options{};
    options.function = device;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&m_api, flags, &options) != wmf_E_None) {
      if (m_api)
        wmf_api_destroy(m_api);
      m_api = nullptr;
      return;
    }
    wmfD_Rect bbox;
    if (wmf_mem_open(m_api, reinterpret_cast<unsigned char *>(m_data.data()), m_data.size()) != wmf_E_None ||
        wmf_scan(m_api, 0, &bbox) != wmf_E_None) {
      wmf_api_destroy(m_api);
      m_api = nullptr;
    }
  }
  ~WmfSession()
  {
    if (m_api) {
      wmf_mem_close(m_api);
      wmf_api_destroy(m_api);
    }
  }
  WmfSession(const WmfSession &) = delete;
  WmfSession &operator=(const WmfSession &) = delete;

  wmfAPI *api() const { return m_api; }
  bool play(const QRectF &frame)
  {
    const CNumbers numbers;
    wmfD_Rect bbox = toWmfRect(frame);
    return wmf_play(m_api, 0, &bbox) == wmf_E_None;
  }

private:
  QByteArray m_data;
  wmfAPI *m_api = nullptr;
};

} // namespace tesmo::metafile::renderers
