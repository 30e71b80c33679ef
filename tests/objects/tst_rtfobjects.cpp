// Objects in RTF: the OLE1 record, the compound-file check, objects read from and written to
// RTF. The fixtures (data/README) are hand-written the way other word processors store
// objects, around a compound file that LibreOffice wrote.

#include "KeptObjectGroup.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfObjects.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QUrl>

using namespace tesmo::rtf;
namespace model = tesmo::model;

namespace {

QByteArray fixture(const char *name)
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly))
    qFatal("missing fixture %s", name);
  return file.readAll();
}

void putLe32(QByteArray &data, qsizetype at, quint32 v)
{
  for (int i = 0; i < 4; ++i)
    data[at + i] = char((v >> (8 * i)) & 0xFF);
}

quint32 le32(const QByteArray &data, qsizetype at)
{
  quint32 v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | quint8(data.at(at + i));
  return v;
}

QList<QTextCharFormat> objectFormats(const QTextDocument &doc)
{
  QList<QTextCharFormat> list;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().hasProperty(model::ObjectKind))
        list.append(it.fragment().charFormat());
  return list;
}

QByteArray png(QColor colour, QSize size)
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

} // namespace

class TestRtfObjects : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void ole1RoundTrip();
  void ole1Damaged_data();
  void ole1Damaged();
  void compoundFile_data();
  void compoundFile();
  void foreignObjectsKeptByteForByte();
  void damagedObjectKeptAsPicture_data();
  void damagedObjectKeptAsPicture();
  void editorObjectRoundTrip();
  void linkTopics_data();
  void linkTopics();
  void linkPathInTheDocumentsCodepage();
};

void TestRtfObjects::ole1RoundTrip()
{
  Ole1Object embedded;
  embedded.className = "Word.Document.8";
  embedded.nativeData = fixture("embedded-word97.doc");
  const std::optional<Ole1Object> e = parseOle1(writeOle1(embedded));
  QVERIFY(e);
  QCOMPARE(e->format, quint32(Ole1Object::Embedded));
  QCOMPARE(e->className, embedded.className);
  QCOMPARE(e->nativeData, embedded.nativeData);

  Ole1Object link;
  link.format = Ole1Object::Linked;
  link.className = "Package";
  link.topic = "/home/léa/Rapport annuel.ods";
  const std::optional<Ole1Object> l = parseOle1(writeOle1(link));
  QVERIFY(l);
  QCOMPARE(l->format, quint32(Ole1Object::Linked));
  QCOMPARE(l->topic, link.topic);
  QVERIFY(l->nativeData.isEmpty());
}

void TestRtfObjects::ole1Damaged_data()
{
  QTest::addColumn<QByteArray>("data");
  Ole1Object object;
  object.className = "Paint.Picture";
  object.nativeData = QByteArray(64, 'x');
  const QByteArray whole = writeOle1(object);
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("cut in the class name") << whole.left(12);
  QTest::newRow("cut in the native data") << whole.left(whole.size() - 30);
  QByteArray huge = whole;
  putLe32(huge, 4 + 4 + 4 + 14 + 4 + 4, 0xFFFFFFF0u); // native size past anything present
  QTest::newRow("huge claimed native size") << huge;
  QByteArray longName = whole;
  putLe32(longName, 8, 0x7FFFFFFFu);
  QTest::newRow("class name longer than the data") << longName;
  QByteArray format = whole;
  putLe32(format, 4, 7);
  QTest::newRow("unknown format") << format;
}

void TestRtfObjects::ole1Damaged()
{
  QFETCH(QByteArray, data);
  QString why;
  QVERIFY(!parseOle1(data, &why));
  QVERIFY(!why.isEmpty());
}

void TestRtfObjects::compoundFile_data()
{
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<bool>("sound");
  const QByteArray doc = fixture("embedded-word97.doc");
  QTest::newRow("written by LibreOffice") << doc << true;

  QByteArray signature = doc;
  signature[0] = 'X';
  QTest::newRow("bad signature") << signature << false;

  QByteArray fatOut = doc;
  putLe32(fatOut, 0x4C, 0x00FFFFF0u);
  QTest::newRow("allocation table sector out of range") << fatOut << false;

  // The directory's first sector pointing at itself in the allocation table.
  QByteArray cycle = doc;
  const quint32 fatSector = le32(doc, 0x4C);
  const quint32 firstDir = le32(doc, 0x30);
  putLe32(cycle, (fatSector + 1) * 512 + firstDir * 4, firstDir);
  QTest::newRow("directory chain in a cycle") << cycle << false;

  // A stream claiming more bytes than the whole file.
  QByteArray huge = doc;
  const qsizetype dir = (firstDir + 1) * 512;
  qsizetype stream = -1;
  for (qsizetype e = dir; e < dir + 512; e += 128)
    if (huge.at(e + 0x42) == 2) {
      stream = e;
      break;
    }
  QVERIFY(stream > 0);
  putLe32(huge, stream + 0x78, 0x7FFFFFF0u);
  QTest::newRow("stream larger than the file") << huge << false;

  // Two small streams in the same mini sectors (entries 1 and 2 of the directory).
  QByteArray shared = doc;
  QCOMPARE(shared.at(dir + 128 + 0x42), char(2));
  QCOMPARE(shared.at(dir + 256 + 0x42), char(2));
  putLe32(shared, dir + 256 + 0x74, le32(shared, dir + 128 + 0x74));
  QTest::newRow("streams sharing their sectors") << shared << false;

  QByteArray sibling = doc;
  putLe32(sibling, dir + 0x4C, 0); // the root's child is the root again
  QTest::newRow("directory tree in a cycle") << sibling << false;

  QTest::newRow("truncated") << doc.left(3000) << false;
  QTest::newRow("header only") << doc.left(512) << false;
}

void TestRtfObjects::compoundFile()
{
  QFETCH(QByteArray, data);
  QFETCH(bool, sound);
  const QString problem = checkCompoundFile(data);
  QCOMPARE(problem.isEmpty(), sound);
}

// A Word document and a Paint picture embedded as another word processor stores them: read as
// objects with their class, data and size, shown by their result, written back unchanged.
void TestRtfObjects::foreignObjectsKeptByteForByte()
{
  const QByteArray rtf = fixture("foreign-objects.rtf");
  QTextDocument doc;
  const ReadResult result = readRtf(rtf, &doc);
  QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(u'\n')));
  const QList<QTextCharFormat> objects = objectFormats(doc);
  QCOMPARE(objects.size(), 2);
  QCOMPARE(objects[0].stringProperty(model::ObjectClass), QStringLiteral("Word.Document.8"));
  QCOMPARE(objects[1].stringProperty(model::ObjectClass), QStringLiteral("PBrush"));
  for (const QTextCharFormat &f : objects) {
    QCOMPARE(f.intProperty(model::ObjectKind), int(model::ObjectEmbedded));
    QVERIFY(f.boolProperty(model::ObjectDataSound));
    QCOMPARE(f.intProperty(model::ObjectWidth), 600);
    QCOMPARE(f.intProperty(model::ObjectHeight), 450);
    const QImage shown = doc.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).value<QImage>();
    QCOMPARE(shown.pixelColor(5, 5), QColor(0x20, 0x60, 0xc0));
  }
  QCOMPARE(parseOle1(objects[0].property(model::ObjectData).toByteArray())->nativeData, fixture("embedded-word97.doc"));
  QCOMPARE(parseOle1(objects[1].property(model::ObjectData).toByteArray())->nativeData, fixture("paint.bmp"));

  const QByteArray written = writeRtf(&doc);
  for (const char *cls : {"Word.Document.8", "PBrush"}) {
    const qsizetype start = rtf.indexOf(QByteArray("{\\object\\objemb\\objw600\\objh450{\\*\\objclass ") + cls);
    const qsizetype end = rtf.indexOf("}}}", start) + 3;
    QVERIFY(written.contains(rtf.mid(start, end - start)));
  }
}

void TestRtfObjects::damagedObjectKeptAsPicture_data()
{
  QTest::addColumn<QByteArray>("objdata");
  QTest::newRow("truncated record") << QByteArray("0105000002000000");
  QTest::newRow("huge claimed size") << QByteArray("01050000020000000500000054657374000000000000000000f0ffffff41424344");
  // A compound file whose allocation table sector lies past its end.
  QByteArray broken = fixture("embedded-word97.doc");
  putLe32(broken, 0x4C, 0x00FFFFF0u);
  Ole1Object object;
  object.className = "Word.Document.8";
  object.nativeData = broken;
  QTest::newRow("compound file out of range") << writeOle1(object).toHex();
}

void TestRtfObjects::damagedObjectKeptAsPicture()
{
  QFETCH(QByteArray, objdata);
  const QByteArray group = "{\\object\\objemb\\objw300\\objh300{\\*\\objclass Excel.Sheet.8}{\\*\\objdata " + objdata
      + "}{\\result{\\pict\\pngblip\\picw20\\pich20 " + png(Qt::green, {20, 20}).toHex() + "}}}";
  QTextDocument doc;
  const ReadResult result = readRtf("{\\rtf1\\ansi avant " + group + " après\\par}", &doc);
  QCOMPARE(result.warnings.size(), 1);
  QVERIFY(result.warnings.first().contains(QStringLiteral("Excel.Sheet.8")));
  const QList<QTextCharFormat> objects = objectFormats(doc);
  QCOMPARE(objects.size(), 1);
  QVERIFY(!objects.first().boolProperty(model::ObjectDataSound));
  QCOMPARE(keptObjectGroup(objects.first()), group);
  const QImage shown = doc.resource(QTextDocument::ImageResource, QUrl(objects.first().toImageFormat().name())).value<QImage>();
  QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::green));
  QTextDocument again;
  QVERIFY(readRtf(writeRtf(&doc), &again).ok);
  QCOMPARE(keptObjectGroup(objectFormats(again).value(0)), group);
}

// An object the editor made is written as an \object group (no kept bytes) and read back with
// the same class, data, size, aspect and picture.
void TestRtfObjects::editorObjectRoundTrip()
{
  Ole1Object record;
  record.className = "StaticDib";
  record.nativeData = fixture("embedded-word97.doc");
  const QByteArray data = writeOle1(record);
  const QByteArray picture = png(QColor(0xc0, 0x20, 0x20), {30, 20});

  QTextDocument doc;
  QTextImageFormat format = model::pictureFormat(QStringLiteral("tesmo-pict:1"), 30, 20,
                                                 {picture, QStringLiteral("png"), 450, 300, 450, 300, 100, 100, {}});
  format.setProperty(model::ObjectKind, int(model::ObjectEmbedded));
  format.setProperty(model::ObjectClass, QStringLiteral("StaticDib"));
  format.setProperty(model::ObjectData, data);
  format.setProperty(model::ObjectWidth, 450);
  format.setProperty(model::ObjectHeight, 300);
  format.setProperty(model::ObjectAspect, 4);
  QTextCursor(&doc).insertImage(format);

  const QByteArray written = writeRtf(&doc);
  QVERIFY(written.contains("{\\object\\objemb\\objw450\\objh300{\\*\\objclass StaticDib}"));
  QTextDocument back;
  QVERIFY(readRtf(written, &back).warnings.isEmpty());
  const QList<QTextCharFormat> objects = objectFormats(back);
  QCOMPARE(objects.size(), 1);
  const QTextCharFormat &f = objects.first();
  QCOMPARE(f.stringProperty(model::ObjectClass), QStringLiteral("StaticDib"));
  QCOMPARE(f.property(model::ObjectData).toByteArray(), data);
  QCOMPARE(f.intProperty(model::ObjectWidth), 450);
  QCOMPARE(f.intProperty(model::ObjectHeight), 300);
  QCOMPARE(f.intProperty(model::ObjectAspect), 4);
  QCOMPARE(f.property(model::PictureData).toByteArray(), picture);
  QVERIFY(f.boolProperty(model::ObjectDataSound));
}

// A link's path in its record: Windows-1252 bytes where they hold it, else a file URL.
void TestRtfObjects::linkTopics_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QByteArray>("topic");
  QTest::newRow("ascii") << QStringLiteral("/home/u/rapport final.txt") << QByteArray("/home/u/rapport final.txt");
  QTest::newRow("windows-1252") << QStringLiteral("/home/léa/été – œuvre.pdf") << QByteArray("/home/l\xE9" "a/\xE9t\xE9 \x96 \x9Cuvre.pdf");
  QTest::newRow("windows path") << QStringLiteral("C:\\Données\\a.doc") << QByteArray("C:\\Donn\xE9\x65s\\a.doc");
  QTest::newRow("hebrew") << QStringLiteral("/home/u/דוח.txt") << QByteArray("file:///home/u/%D7%93%D7%95%D7%97.txt");
  QTest::newRow("beyond the basic plane") << QStringLiteral("/home/u/🙂 %.txt") << QByteArray("file:///home/u/%F0%9F%99%82%20%25.txt");
  QTest::newRow("unassigned windows-1252 byte") << QStringLiteral("/home/u/a\u0081") << QByteArray("file:///home/u/a%C2%81");
  QTest::newRow("relative, beyond") << QStringLiteral("docs/Ω.txt") << QByteArray("file:docs/%CE%A9.txt");
  QTest::newRow("relative, looks like a url") << QStringLiteral("File:%41") << QByteArray("file:File%3A%2541");
  QTest::newRow("two leading slashes") << QStringLiteral("//serveur/Ω") << QByteArray("file:////serveur/%CE%A9");
}

void TestRtfObjects::linkTopics()
{
  QFETCH(QString, path);
  QFETCH(QByteArray, topic);
  QCOMPARE(linkTopic(path), topic);
  QCOMPARE(linkPathFromTopic(topic, 1252), path);
}

// Another program's link, in a document of another code page, keeps its path through a save
// (which writes Windows-1252).
void TestRtfObjects::linkPathInTheDocumentsCodepage()
{
  Ole1Object link;
  link.format = Ole1Object::Linked;
  link.className = "Package";
  link.topic = "C:\\\xCE\xF2\xF7\xB8\xF2.doc"; // Windows-1251
  const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\pard "
                         "{\\object\\objlink\\objw480\\objh480{\\*\\objclass Package}{\\*\\objdata "
                         + writeOle1(link).toHex() + "}}\\par}";
  const QString path = QStringLiteral("C:\\Отчёт.doc");
  QTextDocument doc;
  QVERIFY(readRtf(rtf, &doc).ok);
  QList<QTextCharFormat> objects = objectFormats(doc);
  QCOMPARE(objects.size(), 1);
  QCOMPARE(objects.first().stringProperty(model::ObjectLinkPath), path);

  const QByteArray written = writeRtf(&doc);
  QVERIFY(written.contains("\\ansicpg1252"));
  QTextDocument back;
  QVERIFY(readRtf(written, &back).ok);
  objects = objectFormats(back);
  QCOMPARE(objects.size(), 1);
  QCOMPARE(objects.first().stringProperty(model::ObjectLinkPath), path);
  const std::optional<Ole1Object> record = parseOle1(objects.first().property(model::ObjectData).toByteArray());
  QVERIFY(record);
  QCOMPARE(record->className, link.className);
  QCOMPARE(linkPathFromTopic(record->topic, 1252), path);
}

QTEST_GUILESS_MAIN(TestRtfObjects)
#include "tst_rtfobjects.moc"
