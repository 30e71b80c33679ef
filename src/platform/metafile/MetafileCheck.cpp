// The checks every metafile passes before a library sees it. The libraries trust the lengths
// and counts inside records; here each record must lie inside the data, and the counts, the
// bitmaps and the object numbers it carries must fit in it.

#include "metafile/Metafile.h"
#include "metafile/MetafileChecks.h"
#include "metafile/MetafileRecords.h"

#include <uemf_safe.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tesmo::metafile {

using namespace records;

namespace {

constexpr qint64 kMaxBitmapPixels = 4096LL * 4096;
// All the bitmaps of one picture together: run-length bitmaps take a few bytes for millions of
// pixels, and a player expands every one of them.
constexpr qint64 kMaxPicturePixels = 4 * kMaxBitmapPixels;

// The pixels of the bitmap header at `at` (0 when there is none to read).
qint64 bitmapPixels(const QByteArray &d, qsizetype at)
{
  const quint32 headerSize = le32(d, at);
  if (headerSize == 12)
    return qint64(le16(d, at + 4)) * std::abs(qint64(les16(d, at + 6)));
  if (headerSize >= 40)
    return std::abs(qint64(les32(d, at + 4))) * std::abs(qint64(les32(d, at + 8)));
  return 0;
}

// A device-independent bitmap of at most `bytes` bytes: header, colours and rows inside it.
bool dibFits(const QByteArray &d, qsizetype at, qint64 bytes)
{
  if (bytes < 12)
    return false;
  const quint32 headerSize = le32(d, at);
  if (headerSize < 12 || headerSize > bytes)
    return false;
  qint64 width, height;
  quint32 bitCount, compression = 0, colours = 0;
  if (headerSize == 12) {
    width = le16(d, at + 4);
    height = les16(d, at + 6);
    bitCount = le16(d, at + 10);
  } else {
    if (headerSize < 40)
      return false;
    width = les32(d, at + 4);
    height = les32(d, at + 8);
    bitCount = le16(d, at + 14);
    compression = le32(d, at + 16);
    colours = le32(d, at + 32);
  }
  height = std::abs(height);
  if (width <= 0 || height <= 0 || width * height > kMaxBitmapPixels)
    return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;
  // The colour table the players read: as many colours as the header says, or a full table
  // when it says none; they allocate and read that many, so the table must be in the record.
  if (colours == 0 && bitCount <= 8)
    colours = 1u << bitCount;
  qint64 need = headerSize + static_cast<qint64>(colours) * (headerSize == 12 ? 3 : 4);
  if (compression == 3)
    need += 12; // the three colour masks
  switch (compression) {
  case 0: // rows, each padded to 32 bits
  case 3:
    need += (width * bitCount + 31) / 32 * 4 * height;
    break;
  case 1: // run lengths: no fixed size, only the header and colours
  case 2:
    if (bitCount != (compression == 1 ? 8u : 4u))
      return false;
    break;
  default: return false; // JPEG or PNG inside a DIB: no player here draws them
  }
  return need <= bytes;
}

// An old device-dependent bitmap (BITMAP16) of at most `bytes` bytes.
bool bitmap16Fits(const QByteArray &d, qsizetype at, qint64 bytes)
{
  if (bytes < 10)
    return false;
  const qint64 width = les16(d, at + 2), height = les16(d, at + 4), widthBytes = les16(d, at + 6);
  if (width <= 0 || height <= 0 || widthBytes <= 0 || width * height > kMaxBitmapPixels)
    return false;
  return 10 + widthBytes * height <= bytes;
}

struct FixedRecord {
  quint16 function;
  quint16 words; // parameter words it needs at least
};
// Records with parameters of fixed size that the players read without looking at the size.
constexpr FixedRecord kFixed[] = {
  {0x0035, 1},  {0x0102, 1},  {0x0103, 1},  {0x0104, 1},  {0x0106, 1},  {0x0107, 1},
  {0x0108, 1},  {0x0109, 2},  {0x012A, 1},  {0x012B, 1},  {0x012C, 1},  {0x012D, 1},
  {0x012E, 1},  {0x0134, 1},  {0x01F0, 1},  {0x0201, 2},  {0x0209, 2},  {0x020A, 2},
  {0x020B, 2},  {0x020C, 2},  {0x020D, 2},  {0x020E, 2},  {0x020F, 2},  {0x0211, 2},
  {0x0213, 2},  {0x0214, 2},  {0x0220, 2},  {0x0228, 2},  {0x0231, 2},  {0x0234, 1},
  {0x02FA, 5},  {0x02FB, 9},  {0x02FC, 4},  {0x0410, 4},  {0x0412, 4},  {0x0415, 4},
  {0x0416, 4},  {0x0418, 4},  {0x0419, 5},  {0x041B, 4},  {0x041F, 4},  {0x0429, 4},
  {0x061C, 6},  {0x061D, 6},  {0x0548, 5},  {0x0817, 8},  {0x081A, 8},  {0x0830, 8},
  {0x0436, 3},  {0x0139, 1},  {0x0000, 0},
};

constexpr quint16 kKnownVariable[] = {0x0324, 0x0325, 0x0538, 0x0521, 0x0A32, 0x0626, 0x00F7, 0x0037, 0x0038,
                                      0x0F43, 0x0D33, 0x0142, 0x0B41, 0x0940, 0x0922, 0x0B23, 0x01F9, 0x06FF};

} // namespace

// The format's first readers told records apart by the low byte of their number alone, and a
// record is checked as any of them would take it. libwmf plays a record only by its exact number,
// so these checks are the stricter ones.
quint16 canonicalFunction(quint16 function)
{
  const quint16 low = function & 0xFF;
  for (const FixedRecord &f : kFixed)
    if ((f.function & 0xFF) == low)
      return f.function;
  for (const quint16 f : kKnownVariable)
    if ((f & 0xFF) == low)
      return f;
  return function;
}

namespace {

bool wmfRecordFits(const QByteArray &d, qsizetype at, quint32 words, quint16 recordFunction, quint16 objects)
{
  const quint16 function = canonicalFunction(recordFunction);
  const qint64 paramWords = static_cast<qint64>(words) - 3;
  const qsizetype p = at + 6;
  const qint64 bytes = paramWords * 2;
  for (const FixedRecord &f : kFixed) {
    if (f.function == function)
      return paramWords >= f.words;
  }
  switch (function) {
  case 0x0324: // META_POLYGON
  case 0x0325: // META_POLYLINE
    return paramWords >= 1 && 1 + 2 * static_cast<qint64>(le16(d, p)) <= paramWords;
  case 0x0538: { // META_POLYPOLYGON
    if (paramWords < 1)
      return false;
    const qint64 polygons = le16(d, p);
    if (1 + polygons > paramWords)
      return false;
    qint64 points = 0;
    for (qint64 i = 0; i < polygons; ++i)
      points += le16(d, p + 2 + i * 2);
    return 1 + polygons + 2 * points <= paramWords;
  }
  case 0x0521: // META_TEXTOUT
    return paramWords >= 1 && 1 + (static_cast<qint64>(le16(d, p)) + 1) / 2 + 2 <= paramWords;
  case 0x0A32: { // META_EXTTEXTOUT
    if (paramWords < 4)
      return false;
    const qint64 length = les16(d, p + 4);
    const bool rect = (le16(d, p + 6) & 0x0006) != 0;
    return length >= 0 && 4 + (rect ? 4 : 0) + (length + 1) / 2 <= paramWords;
  }
  case 0x0626: // META_ESCAPE
    return paramWords >= 2 && 2 + (static_cast<qint64>(le16(d, p + 2)) + 1) / 2 <= paramWords;
  case 0x00F7: // META_CREATEPALETTE
    return paramWords >= 2 && 2 + 2 * static_cast<qint64>(le16(d, p + 2)) <= paramWords;
  case 0x0037: // META_SETPALENTRIES
  case 0x0038: // META_ANIMATEPALETTE
    return paramWords >= 2 && 2 + 2 * static_cast<qint64>(le16(d, p + 2)) <= paramWords;
  case 0x0F43: // META_STRETCHDIB
    return paramWords > 11 && dibFits(d, p + 22, bytes - 22);
  case 0x0D33: // META_SETDIBTODEV
    return paramWords > 9 && dibFits(d, p + 18, bytes - 18);
  case 0x0142: // META_DIBCREATEPATTERNBRUSH
    return paramWords > 2 && dibFits(d, p + 4, bytes - 4);
  case 0x0B41: // META_DIBSTRETCHBLT, with or without a bitmap
    return paramWords == 10 || (paramWords > 10 && dibFits(d, p + 20, bytes - 20));
  case 0x0940: // META_DIBBITBLT
    return paramWords == 8 || (paramWords > 8 && dibFits(d, p + 16, bytes - 16));
  case 0x0922: // META_BITBLT
    return paramWords == 8 || (paramWords > 8 && bitmap16Fits(d, p + 16, bytes - 16));
  case 0x0B23: // META_STRETCHBLT
    return paramWords == 10 || (paramWords > 10 && bitmap16Fits(d, p + 20, bytes - 20));
  case 0x01F9: // META_CREATEPATTERNBRUSH
    return paramWords >= 5 && bitmap16Fits(d, p, bytes);
  case 0x06FF: // META_CREATEREGION: its scans are not read by the players here
    return paramWords >= 11;
  default:
    return true;
  }
  Q_UNUSED(objects);
}

// The objects a WMF selects, as libwmf keeps them: each slot of the object table holds one
// object, creating a pen, brush or font also selects it, and the device context points into the
// slot of its pen, brush and font. Deleting an object leaves a context that still selects it
// pointing at a freed font name or bitmap, or, once the slot is reused, at an object of another
// kind; libwmf draws with it all the same. A picture that draws while one of its selected objects
// is deleted is therefore refused.
class WmfSelections
{
public:
  explicit WmfSelections(quint16 objects) : slots_(objects, Kind::None) {}

  // False when the record would draw with a deleted object. libwmf plays a record by its exact
  // number: one that only shares the low byte of an object record creates nothing.
  bool play(const QByteArray &d, qsizetype at, quint16 function)
  {
    switch (function) {
    case 0x02FA: create(Kind::Pen); return true;   // META_CREATEPENINDIRECT
    case 0x02FC:                                    // META_CREATEBRUSHINDIRECT
    case 0x0142: create(Kind::Brush); return true; // META_DIBCREATEPATTERNBRUSH
    case 0x02FB: create(Kind::Font); return true;  // META_CREATEFONTINDIRECT
    case 0x00F7:                                    // META_CREATEPALETTE
    case 0x06FF: create(Kind::Other); return true; // META_CREATEREGION
    // META_CREATEPATTERNBRUSH takes no slot: libwmf passes it by.
    case 0x012D: select(le16(d, at + 6)); return true;
    case 0x01F0: remove(le16(d, at + 6)); return true;
    case 0x001E: saved_.push_back(current_); return true; // META_SAVEDC
    case 0x0127:                                           // META_RESTOREDC: libwmf pops one
      if (!saved_.empty()) {
        current_ = saved_.back();
        saved_.pop_back();
      }
      return true;
    default:
      return !draws(function) || current_.alive();
    }
  }

private:
  enum class Kind : quint8 { None, Pen, Brush, Font, Other };
  struct Selected {
    int slot = -1; // -1: the player's default object
    bool deleted = false;
  };
  struct Context {
    Selected pen, brush, font;
    bool alive() const { return !pen.deleted && !brush.deleted && !font.deleted; }
    Selected *of(Kind kind)
    {
      return kind == Kind::Pen ? &pen : kind == Kind::Brush ? &brush : kind == Kind::Font ? &font : nullptr;
    }
  };

  static bool draws(quint16 function)
  {
    switch (function) {
    case 0x0213: case 0x0324: case 0x0325: case 0x0538: case 0x0418: case 0x041B: case 0x061C:
    case 0x0817: case 0x081A: case 0x0830: case 0x0521: case 0x0A32: case 0x041F: case 0x0419:
    case 0x0548: case 0x0228: case 0x0429: case 0x012A: case 0x012B: case 0x061D: case 0x0922:
    case 0x0B23: case 0x0940: case 0x0B41: case 0x0F43: case 0x0D33:
      return true;
    default:
      return false;
    }
  }

  template <typename F> void forEachContext(F f)
  {
    f(current_);
    for (Context &c : saved_)
      f(c);
  }

  void create(Kind kind)
  {
    const auto free = std::find(slots_.begin(), slots_.end(), Kind::None);
    if (free == slots_.end())
      return; // the player stops at a full table
    *free = kind;
    const int slot = static_cast<int>(free - slots_.begin());
    // A saved context still pointing at this slot for this kind now finds a sound object there.
    forEachContext([&](Context &c) {
      if (Selected *s = c.of(kind); s && s->slot == slot)
        s->deleted = false;
    });
    if (Selected *s = current_.of(kind))
      *s = Selected{slot, false};
  }

  void select(quint16 slot)
  {
    if (slot >= slots_.size())
      return;
    if (Selected *s = current_.of(slots_[slot]))
      *s = Selected{slot, false};
  }

  void remove(quint16 slot)
  {
    if (slot >= slots_.size())
      return;
    slots_[slot] = Kind::None;
    forEachContext([&](Context &c) {
      for (Selected *s : {&c.pen, &c.brush, &c.font})
        if (s->slot == slot)
          s->deleted = true;
    });
  }

  std::vector<Kind> slots_;
  Context current_;
  std::vector<Context> saved_;
};

bool objectIndexFits(const QByteArray &d, qsizetype at, quint16 function, quint16 objects)
{
  switch (canonicalFunction(function)) {
  case 0x012D: // META_SELECTOBJECT
  case 0x01F0: // META_DELETEOBJECT
  case 0x0234: // META_SELECTPALETTE
  case 0x012C: // META_SELECTCLIPREGION
    return le16(d, at + 6) < objects;
  default:
    return true;
  }
}

std::optional<MetafileInfo> inspectWmf(const QByteArray &data)
{
  MetafileInfo info;
  info.kind = MetafileKind::Wmf;
  qsizetype at = 0;
  if (le32(data, 0) == kPlaceableKey) {
    if (data.size() < kPlaceableSize + kWmfHeaderSize)
      return std::nullopt;
    const qint16 left = les16(data, 6), top = les16(data, 8), right = les16(data, 10), bottom = les16(data, 12);
    const quint16 inch = le16(data, 14);
    if (left == right || top == bottom || inch == 0)
      return std::nullopt;
    info.placeable = true;
    info.frame = QRectF(QPointF(std::min(left, right), std::min(top, bottom)),
                        QSizeF(std::abs(right - left), std::abs(bottom - top)));
    info.sizeHimetric = QSize(qRound(info.frame.width() * 2540 / inch), qRound(info.frame.height() * 2540 / inch));
    at = kPlaceableSize;
  }
  const quint16 type = le16(data, at), headerWords = le16(data, at + 2), version = le16(data, at + 4);
  if (data.size() < at + kWmfHeaderSize || (type != 1 && type != 2) || headerWords != 9 ||
      (version != 0x0100 && version != 0x0300))
    return std::nullopt;
  const quint16 objects = le16(data, at + 10);
  at += kWmfHeaderSize;

  WmfSelections selections(objects);
  bool haveOrigin = false, haveExtent = false;
  qint64 pixels = 0;
  QPointF origin;
  QSizeF extent;
  for (qint64 count = 0; count < kMaxRecords; ++count) {
    if (at + 6 > data.size())
      return std::nullopt; // ran out before the end record
    const quint32 words = le32(data, at);
    const quint16 function = le16(data, at + 4);
    if (words < 3 || static_cast<qint64>(words) * 2 > data.size() - at)
      return std::nullopt;
    if (isWmfEnd(words, function)) {
      if (!info.placeable) {
        if (!haveExtent || extent.width() == 0 || extent.height() == 0)
          return std::nullopt; // no size to draw it at
        info.frame = QRectF(origin, extent).normalized();
      }
      return info;
    }
    if (!wmfRecordFits(data, at, words, function, objects) || !objectIndexFits(data, at, function, objects) ||
        !selections.play(data, at, function))
      return std::nullopt;
    switch (canonicalFunction(function)) {
    case 0x0F43: pixels += bitmapPixels(data, at + 6 + 22); break;
    case 0x0D33: pixels += bitmapPixels(data, at + 6 + 18); break;
    case 0x0142: pixels += bitmapPixels(data, at + 6 + 4); break;
    case 0x0B41: pixels += words > 13 ? bitmapPixels(data, at + 6 + 20) : 0; break;
    case 0x0940: pixels += words > 11 ? bitmapPixels(data, at + 6 + 16) : 0; break;
    case 0x0922:
    case 0x0B23:
    case 0x01F9: pixels += kMaxBitmapPixels / 16; break; // old bitmaps are small; counted roughly
    default: break;
    }
    if (pixels > kMaxPicturePixels)
      return std::nullopt;
    if (canonicalFunction(function) == kMetaSetWindowOrg && !haveOrigin) {
      origin = QPointF(les16(data, at + 8), les16(data, at + 6));
      haveOrigin = true;
    } else if (canonicalFunction(function) == kMetaSetWindowExt && !haveExtent) {
      extent = QSizeF(les16(data, at + 8), les16(data, at + 6));
      haveExtent = true;
    }
    at += static_cast<qsizetype>(words) * 2;
  }
  return std::nullopt;
}

std::optional<MetafileInfo> inspectEmf(const QByteArray &data)
{
  if (data.size() < 88 || le32(data, 0) != kEmrHeader || le32(data, 40) != kEmfSignature)
    return std::nullopt;
  const quint32 headerSize = le32(data, 4);
  if (headerSize < 88 || headerSize % 4 || headerSize > static_cast<quint32>(data.size()))
    return std::nullopt;
  MetafileInfo info;
  info.kind = MetafileKind::Emf;
  const qint32 bl = les32(data, 8), bt = les32(data, 12), br = les32(data, 16), bb = les32(data, 20);
  const qint32 fl = les32(data, 24), ft = les32(data, 28), fr = les32(data, 32), fb = les32(data, 36);
  info.frame = QRectF(QPointF(bl, bt), QPointF(br, bb)).normalized();
  const qint64 frameW = static_cast<qint64>(fr) - fl, frameH = static_cast<qint64>(fb) - ft;
  if (frameW > 0 && frameH > 0 && frameW < (1 << 24) && frameH < (1 << 24))
    info.sizeHimetric = QSize(static_cast<int>(frameW), static_cast<int>(frameH));
  if (info.frame.isEmpty() && info.sizeHimetric.isEmpty())
    return std::nullopt;

  qsizetype at = 0;
  qint64 pixels = 0;
  for (qint64 count = 0; count < kMaxRecords; ++count) {
    if (at + 8 > data.size())
      return std::nullopt;
    const quint32 type = le32(data, at), size = le32(data, at + 4);
    if (size < 8 || size % 4 || size > static_cast<quint64>(data.size() - at) || type == 0 || type > 122)
      return std::nullopt;
    // The record's own fields and counts, checked by libuemf against its size.
    if (type != kEmrHeader || at != 0) {
      if (type == kEmrHeader)
        return std::nullopt; // a second header
      if (!U_emf_record_safe(data.constData() + at))
        return std::nullopt;
    }
    // The bitmaps of the blitting records, by where each keeps its header's offset.
    qsizetype bmiField = 0;
    switch (type) {
    case 76: case 77: case 78: case 114: case 116: bmiField = 84; break; // BITBLT … TRANSPARENTBLT
    case 79: bmiField = 96; break;                                      // PLGBLT
    case 80: case 81: bmiField = 48; break;                             // SETDIBITSTODEVICE, STRETCHDIBITS
    case 93: case 94: bmiField = 16; break;                             // mono and DIB pattern brushes
    default: break;
    }
    if (bmiField && bmiField + 4 <= qsizetype(size)) {
      const quint32 offset = le32(data, at + bmiField);
      if (offset >= 8 && offset + 12 <= size) {
        const qint64 bitmap = bitmapPixels(data, at + offset);
        if (bitmap > kMaxBitmapPixels)
          return std::nullopt;
        pixels += bitmap;
        if (pixels > kMaxPicturePixels)
          return std::nullopt;
      }
    }
    if (type == kEmrComment && size >= 16 && le32(data, at + 12) == kEmfPlusCommentId)
      info.emfPlus = true;
    if (type == kEmrEof)
      return info;
    at += size;
  }
  return std::nullopt;
}

} // namespace

std::optional<MetafileInfo> inspectMetafile(const QByteArray &data, MetafileKind kind)
{
  return kind == MetafileKind::Wmf ? inspectWmf(data) : inspectEmf(data);
}

} // namespace tesmo::metafile
