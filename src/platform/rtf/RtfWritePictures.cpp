// The writer's pictures: images in the document and pictures kept from a file, written as
// \pict groups (RtfWriterImpl.h).

#include "RtfWriterImpl.h"

#include "RtfWriter.h"

#include "DocumentModel.h"
#include "RtfCellPadding.h"
#include "RtfKeptGroups.h"
#include "RtfLists.h"
#include "RtfShading.h"
#include "RtfStyles.h"
#include "RtfCodepage.h"
#include "RtfObjects.h"
#include "RtfPicture.h"
#include "Units.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tesmo::rtf::writer {

void Writer::writeImage(const QTextImageFormat &given)
{
  QTextImageFormat format = given;
  if (const auto *source = m_doc->findChild<ObjectSource *>(QString(), Qt::FindDirectChildrenOnly))
    source->refresh(&format);
  if (const QByteArray object = format.property(model::ObjectRtf).toByteArray(); !object.isEmpty()) {
    // The object's data, held apart from its group, goes back in its place.
    const QByteArray data = format.property(model::ObjectData).toByteArray();
    const qsizetype at = data.isEmpty() ? -1 : object.indexOf(kObjectDataMark);
    if (at < 0) {
      rawRtf(object);
      return;
    }
    const qsizetype open = at + qsizetype(sizeof(kObjectDataMark)) - 2; // up to the closing brace
    rawRtf(object.first(open));
    hexData(data);
    rawRtf(object.sliced(open));
    return;
  }
  // An object the editor made: its group around the presentation picture.
  const QByteArray objectStart = objectGroupStart(format);
  if (!objectStart.isEmpty()) {
    rawRtf(objectStart);
    writePicture(format);
    closeGroup();
    closeGroup();
    return;
  }
  writePicture(format);
}

void Writer::writePicture(const QTextImageFormat &format)
{
  // A picture in Word's two forms goes back as it came while it is shown at the size read.
  if (const QByteArray kept = format.property(model::PictureRtf).toByteArray(); !kept.isEmpty()) {
    const QSizeF read = format.property(model::PictureReadSize).toSizeF();
    if (format.boolProperty(model::PictureShownReduced) ||
        (std::abs(read.width() - format.width()) < 0.5 && std::abs(read.height() - format.height()) < 0.5)) {
      rawRtf(kept);
      return;
    }
  }

  QByteArray data = format.property(model::PictureData).toByteArray();
  QString kind = format.property(model::PictureKind).toString();
  QImage image;
  if (data.isEmpty() || kind.isEmpty()) {
    data.clear();
    kind.clear();
    const QVariant resource = m_doc->resource(QTextDocument::ImageResource, QUrl(format.name()));
    if (resource.typeId() == QMetaType::QImage)
      image = resource.value<QImage>();
    else if (resource.typeId() == QMetaType::QPixmap)
      image = resource.value<QPixmap>().toImage();
    else if (resource.typeId() == QMetaType::QByteArray)
      data = resource.toByteArray();
    if (image.isNull() && data.isEmpty()) {
      QFile file(QUrl(format.name()).isLocalFile() ? QUrl(format.name()).toLocalFile() : format.name());
      if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    }
    if (!data.isEmpty()) {
      if (data.startsWith("\x89PNG"))
        kind = QStringLiteral("png");
      else if (data.startsWith("\xff\xd8\xff"))
        kind = QStringLiteral("jpeg");
      else {
        image = QImage::fromData(data);
        data.clear();
      }
    }
    if (data.isEmpty()) {
      if (image.isNull())
        return; // nothing to show: the picture is dropped rather than written broken
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      kind = QStringLiteral("png");
    }
  }

  // The picture's own size: kept from the file, else its pixels.
  int picw = format.intProperty(model::PictureWidth);
  int pich = format.intProperty(model::PictureHeight);
  if (picw <= 0 || pich <= 0) {
    QSize size = image.size();
    if (size.isEmpty() && (kind == u"png" || kind == u"jpeg")) {
      QBuffer buffer(&data);
      buffer.open(QIODevice::ReadOnly);
      size = QImageReader(&buffer).size();
    }
    // The file's own where it gave one: read back, the picture is shown as before.
    if (picw <= 0)
      picw = size.width();
    if (pich <= 0)
      pich = size.height();
  }
  picw = std::min(picw, kMaxPictureSize);
  pich = std::min(pich, kMaxPictureSize);

  // The size shown: the format's, unless the kept goal and scale already give it.
  auto goalAndScale = [&](double shownPx, int keptGoal, int keptScale, int ownPixels, int &goal, int &scale) {
    if (keptScale <= 0)
      keptScale = 100;
    const int shown = shownPx > 0 ? units::pixelsToWholeTwips(shownPx) : 0;
    if (keptGoal > 0 && (shown == 0 || std::abs(double(keptGoal) * keptScale / 100.0 - shown) <= units::kTwipsPerPixel)) {
      goal = keptGoal;
      scale = keptScale;
    } else {
      goal = shown > 0 ? shown : units::pixelsToWholeTwips(ownPixels);
      scale = 100;
    }
  };
  int goalW = 0, goalH = 0, scaleX = 100, scaleY = 100; // within what readers take
  const bool reduced = format.boolProperty(model::PictureShownReduced); // shown smaller than read
  goalAndScale(reduced ? 0 : format.width(), format.intProperty(model::PictureGoalWidth),
               format.intProperty(model::PictureScaleX), picw, goalW, scaleX);
  goalAndScale(reduced ? 0 : format.height(), format.intProperty(model::PictureGoalHeight),
               format.intProperty(model::PictureScaleY), pich, goalH, scaleY);

  goalW = std::min(goalW, kMaxPictureSize);
  goalH = std::min(goalH, kMaxPictureSize);
  const QByteArray extra = format.property(model::PictureExtraRtf).toByteArray();
  openGroup();
  keyword("pict");
  // The kind word after the kept ones: readers take the last kind named.
  rawRtf(extra);
  if (kind == u"jpeg")
    keyword("jpegblip");
  else if (kind == u"emf")
    keyword("emfblip");
  else if (kind == u"wmf") {
    if (!extra.contains("\\wmetafile"))
      keyword("wmetafile", 8);
  } else if (kind == u"dib") {
    if (!extra.contains("\\dibitmap"))
      keyword("dibitmap", 0);
  } else if (kind == u"wbitmap") {
    if (!extra.contains("\\wbitmap"))
      keyword("wbitmap", 0);
  } else
    keyword("pngblip");
  if (picw > 0)
    keyword("picw", picw);
  if (pich > 0)
    keyword("pich", pich);
  if (goalW > 0)
    keyword("picwgoal", goalW);
  if (goalH > 0)
    keyword("pichgoal", goalH);
  if (scaleX != 100)
    keyword("picscalex", scaleX);
  if (scaleY != 100)
    keyword("picscaley", scaleY);
  hexData(data);
  closeGroup();
}

} // namespace tesmo::rtf::writer
