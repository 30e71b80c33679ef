// Drawing metafiles: WMF through libwmf, EMF through libemf2svg; both give SVG, which Qt SVG
// draws at any resolution. Only data that passed inspectMetafile reaches a library.

#include "metafile/Metafile.h"
#include "metafile/MetafileChecks.h"
#include "metafile/MetafileRecords.h"
#include "metafile/MetafileRenderers.h"
#include "metafile/MetafileWmf.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSvgRenderer>

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/svg.h>

#include <emf2svg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// libemf2svg shuts fontconfig down (FcFini) after looking up the font of each text it is given as
// glyph numbers. In this process fontconfig belongs to Qt, whose fonts go on using its
// configuration and caches: fontconfig would abort on the caches still in use, or Qt would find
// its configuration gone. This definition takes the place of fontconfig's for the whole program,
// and the shutdown is left to the end of the process.
extern "C" void FcFini() {}

namespace tesmo::metafile {

using namespace records;

namespace renderers {

namespace {

// libwmf's SVG names neither the SVG nor the XLink namespace, and writes the text of the
// metafile as it stands (Windows-1252 bytes, '<' and '&' unescaped): without mending, no XML
// reader takes it.
QByteArray repairLibwmfSvg(const QByteArray &svg)
{
  QByteArray out;
  out.reserve(svg.size() + 256);
  qsizetype at = 0;
  while (at < svg.size()) {
    const qsizetype open = svg.indexOf("<text", at);
    const qsizetype start = open < 0 ? -1 : svg.indexOf('>', open);
    const qsizetype end = start < 0 ? -1 : svg.indexOf("</text>", start);
    if (end < 0) {
      out.append(QString::fromLatin1(svg.mid(at)).toUtf8());
      break;
    }
    out.append(QString::fromLatin1(svg.mid(at, start + 1 - at)).toUtf8());
    out.append(QString::fromLatin1(svg.mid(start + 1, end - start - 1)).toHtmlEscaped().toUtf8());
    at = end;
    out.append("</text>");
    at += 7;
  }
  const qsizetype root = out.indexOf("<svg ");
  if (root >= 0)
    out.insert(root + 5, "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
  return out;
}

} // namespace

QImage wmfThroughGd(const QByteArray &wmf, QSize size)
{
  const QByteArray placeable = withPlaceableHeader(wmf);
  if (placeable.isEmpty())
    return QImage();
  WmfSession session(placeable, wmf_gd_function);
  if (!session.api())
    return QImage();
  wmf_gd_t *device = WMF_GD_GetData(session.api());
  device->type = wmf_gd_image;
  device->bbox = toWmfRect(deviceFrame(placeable));
  device->width = static_cast<unsigned>(size.width());
  device->height = static_cast<unsigned>(size.height());
  if (!session.play(deviceFrame(placeable)) || !device->gd_image)
    return QImage();
  const int *pixels = wmf_gd_image_pixels(device->gd_image);
  if (!pixels)
    return QImage();
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      // gd's true colour: 7 bits of transparency above 24 bits of colour.
      const unsigned v = static_cast<unsigned>(pixels[y * size.width() + x]);
      const int alpha = 255 - static_cast<int>((v >> 24) & 0x7F) * 255 / 127;
      line[x] = qRgba(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), alpha);
    }
  }
  return image;
}

QByteArray wmfToSvg(const QByteArray &wmf)
{
  const QByteArray placeable = withPlaceableHeader(wmf);
  if (placeable.isEmpty())
    return QByteArray();
  WmfSession session(placeable, wmf_svg_function);
  if (!session.api())
    return QByteArray();
  wmf_svg_t *device = WMF_SVG_GetData(session.api());
  device->out = wmf_stream_create(session.api(), nullptr);
  if (!device->out)
    return QByteArray();
  device->bbox = toWmfRect(deviceFrame(placeable));
  device->flags |= WMF_SVG_INLINE_IMAGES;
  unsigned width = 0, height = 0;
  wmf_display_size(session.api(), &width, &height, 72, 72);
  device->width = width ? width : 100;
  device->height = height ? height : 100;
  const bool played = session.play(deviceFrame(placeable));
  char *text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(session.api(), device->out, &text, &length);
  device->out = nullptr;
  QByteArray svg = played && text ? QByteArray(text, static_cast<qsizetype>(length)) : QByteArray();
  // The memory stream's buffer belongs to libwmf's allocator, freed with the session.
  return repairLibwmfSvg(svg);
}

QByteArray emfToSvg(const QByteArray &emf, bool emfPlus)
{
  generatorOptions options{};
  options.nameSpace = const_cast<char *>("");
  options.verbose = false;
  options.emfplus = emfPlus;
  options.svgDelimiter = true;
  char *out = nullptr;
  size_t length = 0;
  QByteArray copy = emf;
  const CNumbers numbers;
  const int ok = emf2svg(copy.data(), static_cast<size_t>(copy.size()), &out, &length, &options);
  QByteArray svg = ok && out ? QByteArray(out, static_cast<qsizetype>(length)) : QByteArray();
  std::free(out);
  return svg;
}

QImage svgToImage(const QByteArray &svg, QSize size)
{
  QSvgRenderer renderer(svg);
  if (!renderer.isValid())
    return QImage();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

} // namespace renderers

namespace {
// Neither libwmf nor libemf2svg says it may be entered from two threads at once.
QMutex libraryLock;
} // namespace

QImage renderMetafile(const QByteArray &data, MetafileKind kind, QSize size)
{
  const QMutexLocker locker(&libraryLock);
  if (size.isEmpty() || size.width() > kMaxRenderSide || size.height() > kMaxRenderSide)
    return QImage();
  const std::optional<MetafileInfo> info = inspectMetafile(data, kind);
  if (!info)
    return QImage();
  if (kind == MetafileKind::Wmf)
    return renderers::wmfThroughQt(data, size);
  return renderers::svgToImage(renderers::emfToSvg(data, info->emfPlus), size);
}

bool drawMetafile(QPainter *painter, const QRectF &target, const QByteArray &data, MetafileKind kind)
{
  const QMutexLocker locker(&libraryLock);
  const std::optional<MetafileInfo> info = inspectMetafile(data, kind);
  if (!info || !painter || target.isEmpty())
    return false;
  if (kind == MetafileKind::Wmf)
    return renderers::wmfThroughQt(data, painter, target);
  QSvgRenderer renderer(renderers::emfToSvg(data, info->emfPlus));
  if (!renderer.isValid())
    return false;
  renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
  renderer.render(painter, target);
  return true;
}

} // namespace tesmo::metafile
