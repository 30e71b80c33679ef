#pragma once
// Windows metafiles (WMF) and enhanced metafiles (EMF, with EMF+ where the renderer can) drawn
// through Debian's libraries, and the small WMF the icons of linked objects need.
//
// Everything here takes untrusted bytes: the data is checked record by record before a library
// sees it, and what does not pass is refused (a null image, false), never drawn half-way.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace tesmo::metafile {

enum class MetafileKind { Wmf, Emf };

// What the headers say about a metafile that passed the checks.
struct MetafileInfo {
  MetafileKind kind = MetafileKind::Wmf;
  bool placeable = false;   // a WMF that starts with the 22-byte placeable header
  bool emfPlus = false;     // an EMF carrying EMF+ records
  QRectF frame;             // the picture's extent in logical units (WMF) or device units (EMF)
  QSize sizeHimetric;       // its size in hundredths of a millimetre, when the headers say
};

// The checks: a metafile whose header and record chain are sound and whose records stay inside
// the data. WMF data may start with the placeable header or directly with the metafile header
// (as in RTF's \wmetafile); EMF data starts with its header record.
std::optional<MetafileInfo> inspectMetafile(const QByteArray &data, MetafileKind kind);

// The picture drawn into an image of the given size (transparent where nothing is drawn), or a
// null image when the data is damaged or the renderer fails.
QImage renderMetafile(const QByteArray &data, MetafileKind kind, QSize size);

// The picture drawn into target on the painter, at the painter's full resolution (vector
// output where the library gives it). False when nothing could be drawn.
bool drawMetafile(QPainter *painter, const QRectF &target, const QByteArray &data, MetafileKind kind);

// A placeable WMF of the icon centred above its label, as linked objects show on Windows. The
// label is written in the font's family and pixel size (in logical units of 1/1440 inch, a
// 96-dpi pixel being 15 of them). sizeHimetric, when given, receives the picture's size.
QByteArray iconAndLabelMetafile(const QImage &icon, const QString &label, const QFont &font,
                                QSize *sizeHimetric = nullptr);

} // namespace tesmo::metafile
