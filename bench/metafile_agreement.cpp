// How closely each candidate library draws real metafiles, against LibreOffice's drawing of
// the same files: the share of pixels that agree within a tolerance, once both are the same
// size on white.
//
//   metafile_agreement DIR            a table for every X.wmf / X.emf in DIR with its X.png
//   metafile_agreement --crop PAGE METAFILE OUT
//                                     cuts LibreOffice's page (the picture centred on it at
//                                     96 dpi) down to the picture: the reference X.png
//
// A pixel agrees when one within a pixel of the same place in the other image differs from it
// by at most kTolerance in every channel (anti-aliasing and half-pixel shifts are not faults).
// "ink" is the share among the pixels that are not white in either image: blank output scores
// high on the first figure only.

#include "metafile/Metafile.h"
#include "metafile/MetafileRenderers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <clocale>
#include <cstdio>
#include <functional>

using namespace tesmo::metafile;

namespace {

constexpr int kTolerance = 48;

QImage onWhite(const QImage &image, QSize size)
{
  QImage flat(size, QImage::Format_RGB32);
  flat.fill(Qt::white);
  if (!image.isNull()) {
    QPainter painter(&flat);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
  }
  return flat;
}

bool close(QRgb a, QRgb b)
{
  return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

bool white(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

bool agreesAt(const QImage &a, const QImage &b, int x, int y)
{
  const QRgb c = a.pixel(x, y);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int bx = x + dx, by = y + dy;
      if (bx >= 0 && by >= 0 && bx < b.width() && by < b.height() && close(c, b.pixel(bx, by)))
        return true;
    }
  return false;
}

struct Agreement {
  double all = 0;
  double ink = 0;
};

// Agreement both ways: a pixel counts when it finds its match in the other image.
Agreement agreement(const QImage &reference, const QImage &candidate)
{
  qint64 agree = 0, inkAgree = 0, ink = 0;
  const qint64 total = qint64(reference.width()) * reference.height();
  for (int y = 0; y < reference.height(); ++y)
    for (int x = 0; x < reference.width(); ++x) {
      const bool ok = agreesAt(reference, candidate, x, y) && agreesAt(candidate, reference, x, y);
      agree += ok;
      if (!white(reference.pixel(x, y)) || !white(candidate.pixel(x, y))) {
        ++ink;
        inkAgree += ok;
      }
    }
  return {total ? 100.0 * agree / total : 0, ink ? 100.0 * inkAgree / ink : 100};
}

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MetafileKind kindOf(const QString &path)
{
  return path.endsWith(QLatin1String(".emf"), Qt::CaseInsensitive) ? MetafileKind::Emf : MetafileKind::Wmf;
}

// The picture's size at 96 dpi as LibreOffice places it: the header's size, or for a WMF
// without a placeable header its window taken in hundredths of a millimetre.
QSize pictureSize(const QByteArray &data, MetafileKind kind)
{
  const auto info = inspectMetafile(data, kind);
  if (!info)
    return QSize();
  const QSizeF himetric = info->sizeHimetric.isEmpty() ? info->frame.size() : QSizeF(info->sizeHimetric);
  return QSize(qRound(himetric.width() * 96 / 2540), qRound(himetric.height() * 96 / 2540));
}

struct Candidate {
  const char *name;
  MetafileKind kind;
  std::function<QImage(const QByteArray &, QSize)> render;
};

int crop(const QString &page, const QString &metafile, const QString &out)
{
  const QImage image(page);
  const QSize size = pictureSize(readAll(metafile), kindOf(metafile));
  if (image.isNull() || size.isEmpty()) {
    std::fprintf(stderr, "%s: no picture to cut out\n", qPrintable(metafile));
    return 1;
  }
  const QRect rect(QPoint((image.width() - size.width()) / 2, (image.height() - size.height()) / 2), size);
  return image.copy(rect).convertToFormat(QImage::Format_RGB32).save(out) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
  QGuiApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C"); // the table's figures with a point, whatever the locale
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 4 && args[0] == QLatin1String("--crop"))
    return crop(args[1], args[2], args[3]);
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: metafile_agreement DIR | --crop PAGE METAFILE OUT\n");
    return 2;
  }

  using namespace renderers;
  const QList<Candidate> candidates{
    {"libwmf player + Qt device", MetafileKind::Wmf, [](const QByteArray &d, QSize s) { return wmfThroughQt(d, s); }},
    {"libwmf gd", MetafileKind::Wmf, [](const QByteArray &d, QSize s) { return wmfThroughGd(d, s); }},
    {"libwmf SVG + Qt SVG", MetafileKind::Wmf, [](const QByteArray &d, QSize s) { return svgToImage(wmfToSvg(d), s); }},
    {"libemf2svg EMF+ + Qt SVG", MetafileKind::Emf, [](const QByteArray &d, QSize s) { return svgToImage(emfToSvg(d, true), s); }},
    {"libemf2svg EMF only + Qt SVG", MetafileKind::Emf, [](const QByteArray &d, QSize s) { return svgToImage(emfToSvg(d, false), s); }},
    {"blank (the placeholder's share)", MetafileKind::Wmf, [](const QByteArray &, QSize) { return QImage(); }},
    {"blank (the placeholder's share)", MetafileKind::Emf, [](const QByteArray &, QSize) { return QImage(); }},
  };

  const QDir dir(args[0]);
  std::printf("| file | candidate | all pixels %% | ink pixels %% | ms |\n|---|---|---|---|---|\n");
  const QStringList files = dir.entryList({QStringLiteral("*.wmf"), QStringLiteral("*.emf")}, QDir::Files, QDir::Name);
  for (const QString &name : files) {
    const QString base = name.left(name.lastIndexOf(QLatin1Char('.')));
    const QImage reference(dir.filePath(base + QStringLiteral(".png")));
    if (reference.isNull())
      continue;
    const QByteArray data = readAll(dir.filePath(name));
    const QImage ref = onWhite(reference, reference.size());
    for (const Candidate &c : candidates) {
      if (c.kind != kindOf(name))
        continue;
      QElapsedTimer timer;
      timer.start();
      const QImage drawn = c.render(data, reference.size());
      const qint64 ms = timer.elapsed();
      const Agreement a = agreement(ref, onWhite(drawn, reference.size()));
      std::printf("| %s | %s | %.1f | %.1f | %lld |\n", qPrintable(name), c.name, a.all, a.ink,
                  static_cast<long long>(ms));
    }
  }
  return 0;
}
