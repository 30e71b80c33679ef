#include "metafile/Metafile.h"
#include "metafile/MetafileRecords.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <fontconfig/fontconfig.h>

using namespace tesmo::metafile;

namespace {

QByteArray readData(const QString &name)
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/") + name);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return file.readAll();
}

// A META_STRETCHDIB record of an 8-bit bitmap, its header followed by `rest` (colours and rows).
void putStretchDib8(QByteArray &out, qint32 side, quint32 compression, quint32 coloursUsed, const QByteArray &rest)
{
  using namespace tesmo::metafile::records;
  QByteArray dib;
  put32(dib, 40);
  put32(dib, static_cast<quint32>(side));
  put32(dib, static_cast<quint32>(side));
  put16(dib, 1);
  put16(dib, 8);
  put32(dib, compression);
  dib.append(QByteArray(12, '\0')); // image size, resolution
  put32(dib, coloursUsed);
  put32(dib, 0);
  dib.append(rest);
  put32(out, 3 + 11 + dib.size() / 2);
  put16(out, kMetaStretchDib);
  put32(out, 0x00CC0020); // SRCCOPY
  for (int w = 0; w < 9; ++w)
    put16(out, 16);
  out.append(dib);
}

// The bytes of a placeable WMF's first text record.
QByteArray labelBytes(const QByteArray &wmf)
{
  const auto u16 = [&](qsizetype at) { return quint16(quint8(wmf.at(at)) | quint8(wmf.at(at + 1)) << 8); };
  for (qsizetype at = 22 + 18; at + 6 <= wmf.size();) {
    const qsizetype size = 2 * (qsizetype(u16(at)) | qsizetype(u16(at + 2)) << 16);
    if (size < 6)
      break;
    if (u16(at + 4) == records::kMetaExtTextOut)
      return wmf.mid(at + 6 + 8, u16(at + 6 + 4));
    at += size;
  }
  return {};
}

QImage onWhite(const QImage &image)
{
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, image);
  return flat;
}

// Pixels darker than light grey within the rectangle.
int inkIn(const QImage &image, const QRect &rect)
{
  int ink = 0;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 160)
        ++ink;
  return ink;
}

QImage blueIcon()
{
  QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.fillRect(6, 2, 20, 28, QColor(20, 60, 200));
  return icon;
}

bool nearlyWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

bool closeTo(QRgb a, QRgb b)
{
  constexpr int tolerance = 48;
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool matchNear(const QImage &a, const QImage &b, int x, int y)
{
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (b.rect().contains(x + dx, y + dy) && closeTo(a.pixel(x, y), b.pixel(x + dx, y + dy)))
        return true;
  return false;
}

// The share (percent) of the pixels drawn in either image that agree with the other image
// within a pixel, as bench/metafile_agreement measures it.
double inkAgreement(const QImage &reference, const QImage &drawn)
{
  qint64 ink = 0, agree = 0;
  for (int y = 0; y < reference.height(); ++y)
    for (int x = 0; x < reference.width(); ++x) {
      if (nearlyWhite(reference.pixel(x, y)) && nearlyWhite(drawn.pixel(x, y)))
        continue;
      ++ink;
      agree += matchNear(reference, drawn, x, y) && matchNear(drawn, reference, x, y);
    }
  return ink ? 100.0 * agree / ink : 0.0;
}

// Pictures of the document in their order, with the image each shows.
QList<QPair<QTextImageFormat, QImage>> picturesOf(const QTextDocument &document)
{
  QList<QPair<QTextImageFormat, QImage>> pictures;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isImageFormat() && format.hasProperty(tesmo::model::PictureData)) {
        const QTextImageFormat image = format.toImageFormat();
        pictures.append({image, document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>()});
      }
    }
  return pictures;
}

// Colours that neither white, grey nor black: something was drawn, not a grey placeholder.
int colouredPixels(const QImage &image)
{
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 128 && c.hsvSaturation() > 80)
        ++coloured;
    }
  return coloured;
}

QByteArray iconLabelRtf(const QByteArray &wmf, QSize himetric)
{
  // In RTF a WMF goes without its placeable header, its size in \picw and \pich.
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Avant {\\pict\\wmetafile8\\picw" + QByteArray::number(himetric.width()) +
         "\\pich" + QByteArray::number(himetric.height()) + "\n" + wmf.mid(22).toHex() + "} apr\\'e8s\\par}";
}

} // namespace

class TestMetafile : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void iconAndLabel_data();
  void iconAndLabel();
  void labelBeyondEveryCodePage();
  void damagedGivesNothing_data();
  void damagedGivesNothing();
  void inputsFuzzingFound();
  void emfTextLeavesFontconfigToQt();
  void closeToLibreOffice_data();
  void closeToLibreOffice();
  void readerShowsMetafilesDrawn();
  void damagedMetafileInRtfIsPlaceholder();
  void printedPageShowsMetafile();
};

void TestMetafile::iconAndLabel_data()
{
  QTest::addColumn<QString>("label");
  QTest::newRow("short name") << QStringLiteral("a.txt");
  QTest::newRow("accented name") << QStringLiteral("Rapport été.odt");
  QTest::newRow("markup characters") << QStringLiteral("R&D <2024>.pdf");
  QTest::newRow("name wider than the icon") << QStringLiteral("Compte rendu de la réunion du conseil.odt");
  QTest::newRow("cyrillic name") << QStringLiteral("Отчёт за год.txt");
  QTest::newRow("japanese name") << QStringLiteral("報告書.txt");
  QTest::newRow("hebrew name") << QStringLiteral("דוח שנתי.txt");
  QTest::newRow("arabic name") << QStringLiteral("تقرير.txt");
  QTest::newRow("turkish name") << QStringLiteral("Rapor ğış.txt");
}

// A name no code page holds whole keeps what one of them holds.
void TestMetafile::labelBeyondEveryCodePage()
{
  const QByteArray wmf = iconAndLabelMetafile(blueIcon(), QStringLiteral("日本 🙂.txt"), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  QCOMPARE(labelBytes(wmf), QByteArray("\x93\xfa\x96\x7b ?.txt"));
}

// The icon is centred above its label, and both are drawn by the renderer.
void TestMetafile::iconAndLabel()
{
  QFETCH(QString, label);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(12);
  QSize himetric;
  const QByteArray wmf = iconAndLabelMetafile(blueIcon(), label, font, &himetric);

  const auto info = inspectMetafile(wmf, MetafileKind::Wmf);
  QVERIFY(info);
  QVERIFY(info->placeable);
  QCOMPARE(info->sizeHimetric, himetric);
  const QSize pixels(qRound(himetric.width() * 96 / 2540.0), qRound(himetric.height() * 96 / 2540.0));
  QVERIFY2(pixels.height() >= 32 + 12 && pixels.height() < 32 + 30, qPrintable(QString::number(pixels.height())));
  QVERIFY(pixels.width() > QFontMetrics(font).horizontalAdvance(label) * 3 / 4);

  // Drawn at twice the size, so that the label's strokes are clear.
  const QImage image = onWhite(renderMetafile(wmf, MetafileKind::Wmf, pixels * 2));
  QVERIFY(!image.isNull());
  // The icon: blue at the top centre, white at the top corners.
  const QColor top = image.pixelColor(image.width() / 2, 32);
  QVERIFY2(top.blue() > 150 && top.red() < 100, qPrintable(top.name()));
  QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
  // The label: ink below the icon, on both sides of the middle.
  const int labelTop = 64;
  QVERIFY(inkIn(image, QRect(0, labelTop, image.width() / 2, image.height())) > 10);
  QVERIFY(inkIn(image, QRect(image.width() / 2, labelTop, image.width() / 2, image.height())) > 10);
  // Its characters themselves, in a code page that holds them, not question marks.
  QCOMPARE(labelBytes(wmf).count('?'), label.count(u'?'));
}

void TestMetafile::damagedGivesNothing_data()
{
  using namespace tesmo::metafile::records;
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<int>("kind");
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const QByteArray wmf = iconAndLabelMetafile(blueIcon(), QStringLiteral("a.txt"), font);
  const int wmf0 = 22 + 18; // first record
  const int wmfKind = int(MetafileKind::Wmf);

  QTest::newRow("empty") << QByteArray() << wmfKind;
  QTest::newRow("placeable header only") << wmf.left(22) << wmfKind;
  QTest::newRow("cut inside the picture") << wmf.left(wmf.size() / 2) << wmfKind;
  QTest::newRow("no end record") << wmf.left(wmf.size() - 6) << wmfKind;
  QByteArray zeroRecord = wmf;
  zeroRecord.replace(wmf0, 4, QByteArray(4, '\0'));
  QTest::newRow("record of no size") << zeroRecord << wmfKind;
  QByteArray longRecord = wmf;
  longRecord.replace(wmf0, 4, QByteArray("\xff\xff\xff\x7f", 4));
  QTest::newRow("record longer than the data") << longRecord << wmfKind;
  QByteArray badVersion = wmf;
  badVersion[22 + 4] = 0x77;
  QTest::newRow("unknown version") << badVersion << wmfKind;
  QByteArray emptyFrame = wmf;
  emptyFrame.replace(10, 4, QByteArray(4, '\0'));
  QTest::newRow("placeable frame of no size") << emptyFrame << wmfKind;

  // A polygon claiming more points than it holds; a DIB claiming more rows than it holds.
  QByteArray polygon = wmf.left(wmf0);
  put32(polygon, 3 + 1 + 4);
  put16(polygon, 0x0324);
  put16(polygon, 1000);
  put32(polygon, 0);
  put32(polygon, 0);
  put32(polygon, 3);
  put16(polygon, 0);
  QTest::newRow("polygon with too many points") << polygon << wmfKind;
  // The same behind an end record that carries a parameter: the player goes on past it.
  QByteArray pastEnd = wmf.left(wmf0);
  put32(pastEnd, 3 + 1);
  put16(pastEnd, kMetaEof);
  put16(pastEnd, 0);
  pastEnd.append(polygon.mid(wmf0));
  QTest::newRow("polygon with too many points after an end record of parameters") << pastEnd << wmfKind;
  QByteArray tallDib = wmf;
  const qsizetype dib = wmf.indexOf(QByteArray("\x28\0\0\0\x20\0\0\0", 8)); // the icon's header
  QVERIFY(dib > 0);
  tallDib.replace(dib + 8, 4, QByteArray("\0\x10\0\0", 4));
  QTest::newRow("bitmap taller than its record") << tallDib << wmfKind;

  QTest::newRow("LibreOffice's WMF of no size, from an RTF") << readData(QStringLiteral("rtf-lo-empty-frame.wmf")) << wmfKind;
  // Run-length bitmaps: a few bytes each, sixteen million pixels each once expanded.
  QByteArray expanding = wmf.left(wmf0);
  for (int i = 0; i < 5; ++i) // BI_RLE8, ending at once
    putStretchDib8(expanding, 4096, 1, 0, QByteArray(256 * 4, '\0') + QByteArray("\0\1", 2));
  put32(expanding, 3);
  put16(expanding, 0);
  QTest::newRow("bitmaps expanding past the picture's bound") << expanding << wmfKind;
  QVERIFY(inspectMetafile(expanding.left(wmf0) + expanding.mid(wmf0, (expanding.size() - wmf0 - 6) / 5) +
                              expanding.right(6), MetafileKind::Wmf)); // one of them alone is drawn

  // An 8-bit bitmap whose header claims four thousand million colours: the player would allocate
  // a colour table of that many.
  QByteArray manyColours = wmf.left(wmf0);
  putStretchDib8(manyColours, 4, 0, 0xFFFFFFFF, QByteArray(256 * 4 + 16, '\0'));
  put32(manyColours, 3);
  put16(manyColours, 0);
  QTest::newRow("bitmap claiming more colours than its record holds") << manyColours << wmfKind;

  // Text drawn with a font deleted while selected, its slot reused by a brush in between: the
  // player would take the brush for the font. With a decoy, a record numbered 0x01FC (a brush by
  // its low byte alone, which the player passes by) comes first: the font is then in slot 0 all
  // the same.
  enum FontCase { Deleted, Reselected, AfterDecoy };
  const auto deletedFont = [&](FontCase fontCase) {
    const auto putFont = [](QByteArray &out) {
      put32(out, 3 + 9 + 2);
      put16(out, kMetaCreateFontIndirect); // created and selected
      put16(out, 16);
      out.append(QByteArray(16, '\0'));
      out.append("Sans", 4);
    };
    const auto putBrush = [](QByteArray &out, quint16 function) {
      put32(out, 3 + 4);
      put16(out, function);
      put16(out, 0);
      put32(out, 0x00FF0000);
      put16(out, 0);
    };
    QByteArray out = wmf.left(wmf0);
    out[22 + 10] = 4; // room for four objects
    out[22 + 11] = 0;
    if (fontCase == AfterDecoy)
      putBrush(out, 0x01FC);
    putFont(out); // slot 0
    put32(out, 3 + 1);
    put16(out, kMetaDeleteObject);
    put16(out, 0);
    putBrush(out, 0x02FC); // in slot 0 again
    if (fontCase == Reselected)
      putFont(out);
    put32(out, 3 + 1 + 1 + 2);
    put16(out, 0x0521); // TEXTOUT "ab" at 10, 10
    put16(out, 2);
    out.append("ab", 2);
    put16(out, 10);
    put16(out, 10);
    put32(out, 3);
    put16(out, 0);
    return out;
  };
  QTest::newRow("text drawn with a deleted font") << deletedFont(Deleted) << wmfKind;
  QTest::newRow("text drawn with a deleted font, after a decoy") << deletedFont(AfterDecoy) << wmfKind;
  QVERIFY(inspectMetafile(deletedFont(Reselected), MetafileKind::Wmf));

  QTest::newRow("WMF given as EMF") << wmf << int(MetafileKind::Emf);
  QByteArray emf(88, '\0');
  emf[0] = 1;
  emf[4] = 88;
  emf.replace(40, 4, QByteArray(" EMF", 4));
  QTest::newRow("EMF header only") << emf << int(MetafileKind::Emf);
}

// Damaged data draws nothing: no image, no painting, and no crash.
void TestMetafile::damagedGivesNothing()
{
  QFETCH(QByteArray, data);
  QFETCH(int, kind);
  const auto k = static_cast<MetafileKind>(kind);
  QVERIFY(!inspectMetafile(data, k));
  QVERIFY(renderMetafile(data, k, QSize(64, 64)).isNull());
  QImage target(64, 64, QImage::Format_RGB32);
  target.fill(Qt::white);
  QPainter painter(&target);
  QVERIFY(!drawMetafile(&painter, QRectF(0, 0, 64, 64), data, k));
}

// Sound metafiles that once took the drawing down (kept in data/fuzz/): each draws, or not,
// without a crash.
void TestMetafile::inputsFuzzingFound()
{
  const QDir dir(QStringLiteral(TESMO_TEST_DATA "/fuzz"));
  const QStringList files = dir.entryList(QDir::Files);
  QVERIFY(!files.isEmpty());
  for (const QString &name : files) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    for (const MetafileKind kind : {MetafileKind::Wmf, MetafileKind::Emf}) {
      renderMetafile(data, kind, QSize(300, 200));
      QImage target(120, 80, QImage::Format_RGB32);
      QPainter painter(&target);
      drawMetafile(&painter, QRectF(0, 0, 120, 80), data, kind);
    }
  }
}

// libemf2svg looks up in fontconfig the font of EMF text given as glyph numbers, as Word writes
// it. Fontconfig belongs to Qt in this process: its configuration and the caches that Qt's fonts
// refer to stay as they were.
void TestMetafile::emfTextLeavesFontconfigToQt()
{
  using namespace tesmo::metafile::records;
  QByteArray emf = readData(QStringLiteral("lo-text-emf.emf"));
  int glyphTexts = 0;
  for (qsizetype at = 0; at + 8 <= emf.size() && le32(emf, at + 4) >= 8; at += le32(emf, at + 4)) {
    if (le32(emf, at) == 84) { // EMR_EXTTEXTOUTW: its options, with ETO_GLYPH_INDEX
      emf[at + 52] = char(emf[at + 52] | 0x10);
      ++glyphTexts;
    }
  }
  QVERIFY(glyphTexts > 0);

  FcConfig *config = FcConfigGetCurrent();
  FcConfigReference(config);
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *held = FcFontMatch(nullptr, pattern, &result);
  QVERIFY(held);
  for (int i = 0; i < 3; ++i)
    QVERIFY(!renderMetafile(emf, MetafileKind::Emf, QSize(200, 100)).isNull());
  QCOMPARE(FcConfigGetCurrent(), config);
  FcChar8 *file = nullptr;
  QCOMPARE(FcPatternGetString(held, FC_FILE, 0, &file), FcResultMatch);
  QVERIFY(QFile::exists(QString::fromUtf8(reinterpret_cast<const char *>(file))));
  FcPatternDestroy(held);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
}

void TestMetafile::closeToLibreOffice_data()
{
  // Each file beside its reference: LibreOffice's own drawing of it (bench/metafile-references.sh).
  // The floors sit a few points under what the library measured when it was chosen.
  QTest::addColumn<QString>("file");
  QTest::addColumn<double>("floor");
  QTest::newRow("shapes, WMF by LibreOffice") << QStringLiteral("lo-shapes-wmf.wmf") << 94.0;
  QTest::newRow("text, WMF by LibreOffice") << QStringLiteral("lo-text-wmf.wmf") << 94.0;
  QTest::newRow("gradient, WMF by LibreOffice") << QStringLiteral("lo-gradient-wmf.wmf") << 74.0;
  QTest::newRow("text, WMF from an RTF by LibreOffice") << QStringLiteral("rtf-lo-text-wmf.wmf") << 94.0;
  QTest::newRow("gradient, WMF from an RTF by LibreOffice") << QStringLiteral("rtf-lo-gradient-wmf.wmf") << 88.0;
  QTest::newRow("shapes, EMF+ by LibreOffice") << QStringLiteral("lo-shapes-emf.emf") << 92.0;
  QTest::newRow("text, EMF+ by LibreOffice") << QStringLiteral("lo-text-emf.emf") << 92.0;
  QTest::newRow("gradient, EMF+ by LibreOffice") << QStringLiteral("lo-gradient-emf.emf") << 74.0;
  QTest::newRow("pie, arc and chord turn LibreOffice's way") << QStringLiteral("arcs-wmf.wmf") << 50.0;
  QTest::newRow("icon and label, WMF by us") << QStringLiteral("tesmo-iconlabel-wmf.wmf") << 85.0;
}

void TestMetafile::closeToLibreOffice()
{
  QFETCH(QString, file);
  QFETCH(double, floor);
  const QByteArray data = readData(file);
  QVERIFY(!data.isEmpty());
  const QImage reference = onWhite(QImage(QStringLiteral(TESMO_TEST_DATA "/") + file.section(QLatin1Char('.'), 0, 0) +
                                          QStringLiteral(".png")));
  QVERIFY(!reference.isNull());
  const MetafileKind kind = file.endsWith(QLatin1String(".emf")) ? MetafileKind::Emf : MetafileKind::Wmf;
  const QImage drawn = onWhite(renderMetafile(data, kind, reference.size()));
  QVERIFY(colouredPixels(drawn) > 0 || file.contains(QLatin1String("text")));
  const double agreement = inkAgreement(reference, drawn);
  QVERIFY2(agreement >= floor, qPrintable(QStringLiteral("%1% of the drawn pixels agree").arg(agreement, 0, 'f', 1)));
}

// LibreOffice's RTF with an EMF+ (\\emfblip) and WMFs (\\wmetafile8): each is drawn, and
// written back byte for byte.
void TestMetafile::readerShowsMetafilesDrawn()
{
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(readData(QStringLiteral("libreoffice-metafiles.rtf")), &document).ok);
  const auto pictures = picturesOf(document);
  QCOMPARE(pictures.size(), 2); // \\shppict is shown, \\nonshppict passed over
  QStringList kinds;
  for (const auto &[format, image] : pictures) {
    kinds << format.property(tesmo::model::PictureKind).toString();
    QVERIFY(!image.isNull());
    QVERIFY2(colouredPixels(image) > 100, qPrintable(kinds.last()));
  }
  QCOMPARE(kinds, QStringList({QStringLiteral("emf"), QStringLiteral("wmf")}));

  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&document), &again).ok);
  const auto written = picturesOf(again);
  QCOMPARE(written.size(), pictures.size());
  for (qsizetype i = 0; i < written.size(); ++i) {
    QCOMPARE(written[i].first.property(tesmo::model::PictureData).toByteArray(),
             pictures[i].first.property(tesmo::model::PictureData).toByteArray());
    QCOMPARE(written[i].first.width(), pictures[i].first.width());
    QVERIFY(colouredPixels(written[i].second) > 100);
  }
}

// A cut metafile shows the grey placeholder at its size, and keeps its bytes.
void TestMetafile::damagedMetafileInRtfIsPlaceholder()
{
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QSize himetric;
  const QByteArray wmf = iconAndLabelMetafile(blueIcon(), QStringLiteral("a.txt"), font, &himetric);
  const QByteArray cut = wmf.left(wmf.size() - 40);
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(iconLabelRtf(cut, himetric), &document).ok);
  const auto pictures = picturesOf(document);
  QCOMPARE(pictures.size(), 1);
  QCOMPARE(colouredPixels(pictures[0].second), 0);
  QCOMPARE(pictures[0].second.pixelColor(pictures[0].second.width() / 2, pictures[0].second.height() / 2),
           QColor(0xE0, 0xE0, 0xE0));
  QCOMPARE(pictures[0].first.property(tesmo::model::PictureData).toByteArray(), cut.mid(22));
  QCOMPARE(qRound(pictures[0].first.width()), qRound(himetric.width() * 96 / 2540.0));
}

// The document's own printing (what TRichEdit::Print does) puts the drawn metafile on paper.
void TestMetafile::printedPageShowsMetafile()
{
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QSize himetric;
  const QByteArray wmf = iconAndLabelMetafile(blueIcon(), QStringLiteral("Rapport.odt"), font, &himetric);
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(iconLabelRtf(wmf, himetric), &document).ok);

  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  document.print(&printer);

  QProcess raster;
  raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                            QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
  QVERIFY(raster.waitForFinished(60000));
  QCOMPARE(raster.exitCode(), 0);
  const QImage page(dir.filePath(QStringLiteral("page.png")));
  QVERIFY(!page.isNull());
  QVERIFY2(colouredPixels(page) > 100, "the icon is not on the page");
}

QTEST_MAIN(TestMetafile)
#include "tst_metafile.moc"
