#include "metafile/Metafile.h"
#include "metafile/MetafileRecords.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QtTest>

using namespace tesmo::metafile;

namespace {

QByteArray readData(const QString &name)
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/") + name);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return file.readAll();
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

} // namespace

class TestMetafile : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void iconAndLabel_data();
  void iconAndLabel();
  void damagedGivesNothing_data();
  void damagedGivesNothing();
};

void TestMetafile::iconAndLabel_data()
{
  QTest::addColumn<QString>("label");
  QTest::newRow("short name") << QStringLiteral("a.txt");
  QTest::newRow("accented name") << QStringLiteral("Rapport été.odt");
  QTest::newRow("markup characters") << QStringLiteral("R&D <2024>.pdf");
  QTest::newRow("name wider than the icon") << QStringLiteral("Compte rendu de la réunion du conseil.odt");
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
  QByteArray tallDib = wmf;
  const qsizetype dib = wmf.indexOf(QByteArray("\x28\0\0\0\x20\0\0\0", 8)); // the icon's header
  QVERIFY(dib > 0);
  tallDib.replace(dib + 8, 4, QByteArray("\0\x10\0\0", 4));
  QTest::newRow("bitmap taller than its record") << tallDib << wmfKind;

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

QTEST_MAIN(TestMetafile)
#include "tst_metafile.moc"
