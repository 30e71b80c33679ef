// A drawing device for libwmf's player that paints on a QPainter: libwmf reads the records,
// keeps the device context and maps the coordinates; each drawing call it makes lands here.
// Text goes through Qt's fonts, so accents and other scripts are drawn, and the picture is
// drawn at the painter's full resolution (vector output on a printer).

#include "metafile/Metafile.h"
#include "metafile/MetafileChecks.h"
#include "metafile/MetafileRecords.h"
#include "metafile/MetafileRenderers.h"
#include "metafile/MetafileWmf.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>

#include <iconv.h>

#include <cmath>
#include <cstring>

namespace tesmo::metafile::renderers {

namespace {

// The text alignment in force at each text record, followed through SaveDC and RestoreDC:
// libwmf's player forgets it on RestoreDC (LibreOffice wraps its text in such pairs), and
// would otherwise place baseline-aligned text a line too low.
struct TextAlignment {
  QByteArray text;
  quint16 align = 0;
};

QList<TextAlignment> textAlignments(const QByteArray &wmf)
{
  using namespace records;
  QList<TextAlignment> result;
  QList<quint16> saved;
  quint16 align = 0;
  qsizetype at = le32(wmf, 0) == kPlaceableKey ? kPlaceableSize + kWmfHeaderSize : kWmfHeaderSize;
  while (at + 6 <= wmf.size()) {
    const quint32 words = le32(wmf, at);
    const quint16 function = canonicalFunction(le16(wmf, at + 4));
    if (words < 3 || isWmfEnd(words, function))
      break;
    const qsizetype p = at + 6;
    switch (function) {
    case kMetaSetTextAlign: align = le16(wmf, p); break;
    case 0x001E: // META_SAVEDC
      if (saved.size() < 4096)
        saved.append(align);
      break;
    case 0x0127: { // META_RESTOREDC: relative when negative, else the instance'th saved state
      const qint16 which = les16(wmf, p);
      const qsizetype index = which < 0 ? saved.size() + which : which - 1;
      if (index >= 0 && index < saved.size()) {
        align = saved[index];
        saved.resize(index);
      }
      break;
    }
    case 0x0521: // META_TEXTOUT
      result.append({wmf.mid(p + 2, le16(wmf, p)), align});
      break;
    case kMetaExtTextOut: {
      const bool rect = (le16(wmf, p + 6) & 0x0006) != 0;
      result.append({wmf.mid(p + 8 + (rect ? 8 : 0), les16(wmf, p + 4)), align});
      break;
    }
    default: break;
    }
    at += static_cast<qsizetype>(words) * 2;
  }
  return result;
}

struct QtDevice {
  QPainter *painter = nullptr; // null while libwmf scans the picture
  QTransform toTarget;
  QRectF target;
  QList<TextAlignment> alignments;
  qsizetype nextText = 0;
};

QtDevice *deviceOf(wmfAPI *api) { return *static_cast<QtDevice **>(api->device_data); }
QPainter *painterOf(wmfAPI *api) { return deviceOf(api)->painter; }

QColor colorOf(const wmfRGB &rgb) { return QColor(rgb.r, rgb.g, rgb.b); }
QPointF pointOf(const wmfD_Coord &c) { return QPointF(c.x, c.y); }
QRectF rectOf(const wmfD_Coord &tl, const wmfD_Coord &br) { return QRectF(pointOf(tl), pointOf(br)).normalized(); }

QPen penOf(const wmfDC *dc)
{
  const wmfPen *pen = dc->pen;
  const unsigned style = pen->lopnStyle & PS_STYLE_MASK;
  if (style == PS_NULL)
    return QPen(Qt::NoPen);
  QPen qpen(colorOf(pen->lopnColor));
  qpen.setWidthF(pen->width > 0 ? pen->width : 0.0); // 0: one device pixel, as a cosmetic pen
  switch (style) {
  case PS_DASH: qpen.setStyle(Qt::DashLine); break;
  case PS_DOT: qpen.setStyle(Qt::DotLine); break;
  case PS_DASHDOT: qpen.setStyle(Qt::DashDotLine); break;
  case PS_DASHDOTDOT: qpen.setStyle(Qt::DashDotDotLine); break;
  default: break;
  }
  switch (pen->lopnStyle & PS_ENDCAP_MASK) {
  case PS_ENDCAP_SQUARE: qpen.setCapStyle(Qt::SquareCap); break;
  case PS_ENDCAP_FLAT: qpen.setCapStyle(Qt::FlatCap); break;
  default: qpen.setCapStyle(Qt::RoundCap); break;
  }
  switch (pen->lopnStyle & PS_JOIN_MASK) {
  case PS_JOIN_BEVEL: qpen.setJoinStyle(Qt::BevelJoin); break;
  case PS_JOIN_MITER: qpen.setJoinStyle(Qt::MiterJoin); break;
  default: qpen.setJoinStyle(Qt::RoundJoin); break;
  }
  return qpen;
}

// A libwmf bitmap as an image, rows from the top.
QImage imageOf(wmfAPI *api, wmfBMP *bmp, int x0 = 0, int y0 = 0, int w = -1, int h = -1)
{
  if (!bmp->data || bmp->width == 0 || bmp->height == 0)
    return QImage();
  if (w < 0)
    w = bmp->width;
  if (h < 0)
    h = bmp->height;
  w = std::min(w, bmp->width - x0);
  h = std::min(h, bmp->height - y0);
  if (w <= 0 || h <= 0)
    return QImage();
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(h - 1 - y));
    for (int x = 0; x < w; ++x) {
      wmfRGB rgb{};
      const int opacity = wmf_ipa_bmp_color(api, bmp, &rgb, static_cast<unsigned>(x0 + x), static_cast<unsigned>(y0 + y));
      line[x] = qRgba(rgb.r, rgb.g, rgb.b, opacity < 0 ? 255 : std::clamp(opacity, 0, 255));
    }
  }
  return image;
}

QBrush brushOf(wmfAPI *api, const wmfDC *dc)
{
  const wmfBrush *brush = dc->brush;
  switch (brush->lbStyle) {
  case BS_NULL: return QBrush(Qt::NoBrush);
  case BS_HATCHED: {
    static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(colorOf(brush->lbColor), brush->lbHatch < 6 ? hatches[brush->lbHatch] : Qt::SolidPattern);
  }
  case BS_PATTERN:
  case BS_DIBPATTERN:
  case BS_DIBPATTERNPT: {
    wmfBMP bmp = brush->bmp;
    // Patterns are small; a large one is drawn as its colour rather than converted per fill.
    const QImage pattern = bmp.width <= 256 && bmp.height <= 256 ? imageOf(api, &bmp) : QImage();
    if (!pattern.isNull())
      return QBrush(pattern);
    return QBrush(colorOf(brush->lbColor));
  }
  default: return QBrush(colorOf(brush->lbColor));
  }
}

// Pen, brush and fill rule of the device context; a hatch on an opaque background gets it.
void fillAndStroke(wmfAPI *api, const wmfDC *dc, const QPainterPath &path, bool fill)
{
  QPainter *p = painterOf(api);
  if (!p)
    return;
  QPainterPath shape = path;
  shape.setFillRule(dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  if (fill) {
    const QBrush brush = brushOf(api, dc);
    if (brush.style() >= Qt::Dense1Pattern && brush.style() <= Qt::DiagCrossPattern && dc->bgmode == OPAQUE)
      p->fillPath(shape, colorOf(dc->bgcolor));
    p->fillPath(shape, brush);
  }
  p->strokePath(shape, penOf(dc));
}

void deviceBegin(wmfAPI *api)
{
  QtDevice *d = deviceOf(api);
  if (!d->painter)
    return;
  d->painter->save();
  d->painter->setClipRect(d->target, Qt::IntersectClip);
  d->painter->setTransform(d->toTarget, true);
  d->painter->setRenderHint(QPainter::Antialiasing);
  d->painter->setRenderHint(QPainter::SmoothPixmapTransform);
}

void deviceEnd(wmfAPI *api)
{
  if (QPainter *p = painterOf(api))
    p->restore();
}

void deviceNothing(wmfAPI *) {}
void floodNothing(wmfAPI *, wmfFlood_t *) {}
void udataNothing(wmfAPI *, wmfUserData_t *) {}

void drawPixel(wmfAPI *api, wmfDrawPixel_t *d)
{
  if (QPainter *p = painterOf(api))
    p->fillRect(QRectF(pointOf(d->pt), QSizeF(d->pixel_width, d->pixel_height)), colorOf(d->color));
}

// Arcs run counter-clockwise from the start point to the end point.
enum class ArcShape { Arc, Pie, Chord };
void drawArcShape(wmfAPI *api, wmfDrawArc_t *d, ArcShape shape)
{
  if (!painterOf(api))
    return;
  const QRectF box = rectOf(d->TL, d->BR);
  const double a = box.width() / 2, b = box.height() / 2;
  if (a <= 0 || b <= 0)
    return;
  // libwmf gives the points from the centre with y upwards, as Qt counts its angles.
  auto angleOf = [&](const wmfD_Coord &c) { return std::atan2(c.y / b, c.x / a) * 180.0 / M_PI; };
  const double start = angleOf(d->start);
  double span = angleOf(d->end) - start;
  while (span <= 0)
    span += 360;
  QPainterPath path;
  if (shape == ArcShape::Pie) {
    path.moveTo(box.center());
    path.arcTo(box, start, span);
    path.closeSubpath();
  } else {
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    if (shape == ArcShape::Chord)
      path.closeSubpath();
  }
  fillAndStroke(api, d->dc, path, shape != ArcShape::Arc);
}
void drawPie(wmfAPI *api, wmfDrawArc_t *d) { drawArcShape(api, d, ArcShape::Pie); }
void drawChord(wmfAPI *api, wmfDrawArc_t *d) { drawArcShape(api, d, ArcShape::Chord); }
void drawArc(wmfAPI *api, wmfDrawArc_t *d) { drawArcShape(api, d, ArcShape::Arc); }

void drawEllipse(wmfAPI *api, wmfDrawArc_t *d)
{
  QPainterPath path;
  path.addEllipse(rectOf(d->TL, d->BR));
  fillAndStroke(api, d->dc, path, true);
}

void drawLine(wmfAPI *api, wmfDrawLine_t *d)
{
  QPainterPath path(pointOf(d->from));
  path.lineTo(pointOf(d->to));
  fillAndStroke(api, d->dc, path, false);
}

QPolygonF polygonOf(const wmfD_Coord *pt, unsigned count)
{
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(count));
  for (unsigned i = 0; i < count; ++i)
    polygon.append(pointOf(pt[i]));
  return polygon;
}

void polyLine(wmfAPI *api, wmfPolyLine_t *d)
{
  QPainterPath path;
  path.addPolygon(polygonOf(d->pt, d->count));
  fillAndStroke(api, d->dc, path, false);
}

void drawPolygon(wmfAPI *api, wmfPolyLine_t *d)
{
  QPainterPath path;
  path.addPolygon(polygonOf(d->pt, d->count));
  path.closeSubpath();
  fillAndStroke(api, d->dc, path, true);
}

void drawPolyPolygon(wmfAPI *api, wmfPolyPoly_t *d)
{
  QPainterPath path;
  for (unsigned i = 0; i < d->npoly; ++i) {
    if (!d->pt[i] || d->count[i] == 0)
      continue;
    path.addPolygon(polygonOf(d->pt[i], d->count[i]));
    path.closeSubpath();
  }
  fillAndStroke(api, d->dc, path, true);
}

void drawRectangle(wmfAPI *api, wmfDrawRectangle_t *d)
{
  QPainterPath path;
  if (d->width > 0 && d->height > 0)
    path.addRoundedRect(rectOf(d->TL, d->BR), d->width / 2, d->height / 2);
  else
    path.addRect(rectOf(d->TL, d->BR));
  fillAndStroke(api, d->dc, path, true);
}

void ropDraw(wmfAPI *api, wmfROP_Draw_t *d)
{
  QPainter *p = painterOf(api);
  if (!p)
    return;
  const QRectF rect = rectOf(d->TL, d->BR);
  switch (d->ROP) {
  case BLACKNESS: p->fillRect(rect, Qt::black); break;
  case WHITENESS: p->fillRect(rect, Qt::white); break;
  case PATCOPY: p->fillRect(rect, brushOf(api, d->dc)); break;
  default: break; // inverting blits have no meaning on paper
  }
}

void bmpRead(wmfAPI *api, wmfBMP_Read_t *r) { wmf_ipa_bmp_read(api, r); }
void bmpFree(wmfAPI *api, wmfBMP *bmp) { wmf_ipa_bmp_free(api, bmp); }

void bmpDraw(wmfAPI *api, wmfBMP_Draw_t *d)
{
  QPainter *p = painterOf(api);
  if (!p)
    return;
  const QImage image = imageOf(api, &d->bmp, d->crop.x, d->crop.y, d->crop.w, d->crop.h);
  if (image.isNull())
    return;
  const QRectF rect(pointOf(d->pt), QSizeF(image.width() * d->pixel_width, image.height() * d->pixel_height));
  // Masks combine with what is below only where the device can; elsewhere the picture is
  // simply drawn.
  const bool rasterOps = p->paintEngine() && p->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  p->save();
  if (rasterOps) {
    switch (d->type) {
    case SRCAND: p->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCPAINT: p->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCINVERT: p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: break;
    }
  }
  p->drawImage(rect.normalized(), image.mirrored(rect.width() < 0, rect.height() < 0));
  p->restore();
}

// The bytes of a text in the code page its font's character set names.
QString decodeText(const char *bytes, quint8 charset)
{
  const char *page = "CP1252";
  switch (charset) {
  case 128: page = "CP932"; break;
  case 129: page = "CP949"; break;
  case 134: page = "CP936"; break;
  case 136: page = "CP950"; break;
  case 161: page = "CP1253"; break;
  case 162: page = "CP1254"; break;
  case 177: page = "CP1255"; break;
  case 178: page = "CP1256"; break;
  case 186: page = "CP1257"; break;
  case 204: page = "CP1251"; break;
  case 222: page = "CP874"; break;
  case 238: page = "CP1250"; break;
  case 2: return QString::fromLatin1(bytes); // symbol fonts: the bytes are the glyphs
  default: break;
  }
  const QByteArray in(bytes);
  iconv_t cd = iconv_open("UTF-8", page);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return QString::fromLatin1(in);
  QByteArray out(in.size() * 4 + 4, '\0');
  char *src = const_cast<char *>(in.constData());
  size_t srcLeft = static_cast<size_t>(in.size());
  char *dst = out.data();
  size_t dstLeft = static_cast<size_t>(out.size());
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      if (errno != EILSEQ && errno != EINVAL)
        break;
      ++src; // an undefined byte is left out
      --srcLeft;
    }
  }
  iconv_close(cd);
  out.truncate(dst - out.data());
  return QString::fromUtf8(out);
}

void drawText(wmfAPI *api, wmfDrawText_t *d)
{
  QPainter *p = painterOf(api);
  if (!p || !d->str || d->font_height <= 0)
    return;
  const wmfDC *dc = d->dc;
  const wmfFont *font = dc->font;
  const QString text = decodeText(d->str, font->lfCharSet);
  // The alignment the file set, when this text is the next one it holds.
  QtDevice *device = deviceOf(api);
  quint16 align = dc->textalign;
  while (device->nextText < device->alignments.size()) {
    const TextAlignment &next = device->alignments[device->nextText++];
    if (next.text == QByteArray(d->str)) {
      align = next.align;
      break;
    }
  }

  p->save();
  if (d->flags & 0x0004) // ETO_CLIPPED
    p->setClipRect(rectOf(d->TL, d->BR), Qt::IntersectClip);
  if (d->flags & 0x0002) // ETO_OPAQUE
    p->fillRect(rectOf(d->TL, d->BR), colorOf(dc->bgcolor));

  // Glyphs drawn at 100 units and scaled: fonts take whole pixel sizes only.
  constexpr double kDesign = 100.0;
  QFont qfont(QString::fromLatin1(font->lfFaceName ? font->lfFaceName : ""));
  qfont.setPixelSize(static_cast<int>(kDesign));
  qfont.setWeight(font->lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  qfont.setItalic(font->lfItalic != 0);
  qfont.setUnderline(font->lfUnderline != 0);
  qfont.setStrikeOut(font->lfStrikeOut != 0);
  const QFontMetricsF metrics(qfont, p->device());
  const double scale = d->font_height / kDesign;

  // libwmf has placed the text by its own measure of it (the estimated box's bottom edge):
  // centred and right-aligned text keeps its anchor when Qt's glyphs are wider or narrower.
  // An opaque background mode is not painted behind text, as LibreOffice does not either.
  const QPointF along = pointOf(d->bbox.BR) - pointOf(d->bbox.BL);
  const double wmfWidth = std::hypot(along.x(), along.y()) / scale;
  const double stretch = 1.0; // libwmf's font_ratio is only an estimate of its own fonts
  const double qtWidth = metrics.horizontalAdvance(text) * stretch;
  double shift = 0;
  if (wmfWidth > 0) {
    if ((dc->textalign & TA_CENTER) == TA_CENTER)
      shift = (wmfWidth - qtWidth) / 2;
    else if (dc->textalign & TA_RIGHT)
      shift = wmfWidth - qtWidth;
  }
  QPointF origin = pointOf(d->pt);
  if (align != dc->textalign && font->lfEscapement == 0) {
    // Back to the file's reference point from where libwmf put the text for its alignment
    // (the top one font height above the baseline, the left edge as it measured)...
    QPointF reference = origin;
    if ((dc->textalign & TA_BASELINE) != TA_BASELINE && !(dc->textalign & TA_BOTTOM))
      reference.ry() -= d->font_height;
    if ((dc->textalign & TA_CENTER) == TA_CENTER)
      reference.rx() += wmfWidth * scale / 2;
    else if (dc->textalign & TA_RIGHT)
      reference.rx() += wmfWidth * scale;
    // ...and from there to the baseline's start for the file's own alignment.
    origin = reference;
    if ((align & TA_BASELINE) == TA_BASELINE)
      ;
    else if (align & TA_BOTTOM)
      origin.ry() -= metrics.descent() * scale;
    else
      origin.ry() += metrics.ascent() * scale;
    if ((align & TA_CENTER) == TA_CENTER)
      origin.rx() -= qtWidth * scale / 2;
    else if (align & TA_RIGHT)
      origin.rx() -= qtWidth * scale;
    shift = 0;
  }

  p->translate(origin);
  p->rotate(-(font->lfEscapement / 10.0));
  p->scale(scale, scale);
  p->translate(shift, 0);
  // Glyphs of a few to a few hundred device pixels each way are drawn as text; others go as
  // outlines, since Qt's glyph cache fails on bitmaps far too large, too flat or too thin.
  const QTransform t = p->transform();
  const double across = kDesign * std::hypot(t.m11(), t.m12());
  const double down = kDesign * std::hypot(t.m21(), t.m22());
  if (!(across > 0.05 && down > 0.05 && across < 1e6 && down < 1e6)) {
    p->restore();
    return;
  }
  if (across >= 2 && down >= 2 && across <= 256 && down <= 256) {
    p->setFont(qfont);
    p->setPen(colorOf(dc->textcolor));
    p->drawText(QPointF(0, 0), text);
  } else {
    QPainterPath outline;
    outline.addText(QPointF(0, 0), qfont, text);
    p->fillPath(outline, colorOf(dc->textcolor));
  }
  p->restore();
}

void regionFrame(wmfAPI *api, wmfPolyRectangle_t *d)
{
  QPainter *p = painterOf(api);
  if (!p)
    return;
  const QBrush brush = brushOf(api, d->dc);
  for (unsigned i = 0; i < d->count; ++i) {
    const QRectF r = rectOf(d->TL[i], d->BR[i]);
    QPainterPath frame;
    frame.addRect(r);
    frame.addRect(r.adjusted(d->width, d->height, -d->width, -d->height));
    frame.setFillRule(Qt::OddEvenFill);
    p->fillPath(frame, brush);
  }
}

void regionPaint(wmfAPI *api, wmfPolyRectangle_t *d)
{
  QPainter *p = painterOf(api);
  if (!p)
    return;
  const QBrush brush = brushOf(api, d->dc);
  for (unsigned i = 0; i < d->count; ++i)
    p->fillRect(rectOf(d->TL[i], d->BR[i]), brush);
}

void regionClip(wmfAPI *api, wmfPolyRectangle_t *d)
{
  QtDevice *device = deviceOf(api);
  if (!device->painter)
    return;
  QPainter *p = device->painter;
  // The picture's own frame always clips; the metafile's region clips within it.
  const QRectF frame = device->toTarget.inverted().mapRect(device->target);
  if (d->count == 0) {
    p->setClipRect(frame);
    return;
  }
  QPainterPath region;
  for (unsigned i = 0; i < d->count; ++i)
    region.addRect(rectOf(d->TL[i], d->BR[i]));
  QPainterPath frameShape;
  frameShape.addRect(frame);
  p->setClipPath(region.intersected(frameShape));
}

// libwmf calls this from wmf_api_create to learn the device's functions.
void qtDeviceFunction(wmfAPI *api)
{
  auto *fr = static_cast<wmfFunctionReference *>(api->function_reference);
  api->device_data = wmf_malloc(api, sizeof(QtDevice *));
  if (api->err != wmf_E_None)
    return;
  *static_cast<QtDevice **>(api->device_data) = nullptr;
  fr->device_open = deviceNothing;
  fr->device_close = deviceNothing;
  fr->device_begin = deviceBegin;
  fr->device_end = deviceEnd;
  fr->flood_interior = floodNothing;
  fr->flood_exterior = floodNothing;
  fr->draw_pixel = drawPixel;
  fr->draw_pie = drawPie;
  fr->draw_chord = drawChord;
  fr->draw_arc = drawArc;
  fr->draw_ellipse = drawEllipse;
  fr->draw_line = drawLine;
  fr->poly_line = polyLine;
  fr->draw_polygon = drawPolygon;
  fr->draw_polypolygon = drawPolyPolygon;
  fr->draw_rectangle = drawRectangle;
  fr->rop_draw = ropDraw;
  fr->bmp_draw = bmpDraw;
  fr->bmp_read = bmpRead;
  fr->bmp_free = bmpFree;
  fr->draw_text = drawText;
  fr->udata_init = udataNothing;
  fr->udata_copy = udataNothing;
  fr->udata_set = udataNothing;
  fr->udata_free = udataNothing;
  fr->region_frame = regionFrame;
  fr->region_paint = regionPaint;
  fr->region_clip = regionClip;
}

} // namespace


bool wmfThroughQt(const QByteArray &wmf, QPainter *painter, const QRectF &target)
{
  const QByteArray placeable = withPlaceableHeader(wmf);
  if (placeable.isEmpty() || !painter || target.isEmpty())
    return false;
  WmfSession session(placeable, qtDeviceFunction);
  if (!session.api())
    return false;
  const QRectF frame = deviceFrame(placeable);
  QtDevice device;
  device.painter = painter;
  device.alignments = textAlignments(placeable);
  device.target = target;
  device.toTarget = QTransform::fromTranslate(target.left(), target.top())
                      .scale(target.width() / frame.width(), target.height() / frame.height())
                      .translate(-frame.left(), -frame.top());
  *static_cast<QtDevice **>(session.api()->device_data) = &device;
  const bool played = session.play(frame);
  *static_cast<QtDevice **>(session.api()->device_data) = nullptr;
  return played;
}

QImage wmfThroughQt(const QByteArray &wmf, QSize size)
{
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (!wmfThroughQt(wmf, &painter, QRectF(QPointF(0, 0), QSizeF(size))))
    return QImage();
  painter.end();
  return image;
}

} // namespace tesmo::metafile::renderers
