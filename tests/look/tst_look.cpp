// Real documents look as their authors made them: list labels counted and placed as the file
// says, and written back so that they read the same.

#include "richedit/BlockDecorations.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace {

QByteArray fixture(const char *name)
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/") + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each paragraph's text with the label it shows before it ("1.1. Scope"), as LibreOffice's
// text export writes them.
QStringList labelledParagraphs(const QTextDocument &doc)
{
  QStringList out;
  tesmo::rtf::ListCounter counter;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QString label = block.textList() ? counter.labelFor(block) : QString();
    out << (label.isEmpty() ? block.text() : label + u' ' + block.text());
  }
  return out;
}

QStringList wrap(std::initializer_list<const char *> lines)
{
  QStringList out;
  for (const char *line : lines)
    out << QString::fromUtf8(line);
  return out;
}

} // namespace

class TestLook : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void listLabels_data();
  void listLabels();
  void listNumbers_data();
  void listNumbers();
  void longListNeverRestarts();
  void bulletAtFirstLineIndent();
  void shadingAndBorders();
};

void TestLook::listLabels_data()
{
  QTest::addColumn<QByteArray>("rtf");
  QTest::addColumn<QStringList>("expected");

  QTest::newRow("Word report: headings count across body text, levels nest, formats and starts")
      << fixture("word-style-lists.rtf")
      << wrap({"1. Introduction", "Body text after the first heading.", "1.1. Scope", "More body text.",
               "2. Methods", "2.1. Sampling", "Body text.", "c) Letter c", "d) Letter d",
               "\u2022 Symbol bullet", "o Courier bullet", "IV. Roman four", "V. Roman five", "3. Results",
               "5) Old five", "Between", "6) Old six"});

  const QByteArray table = "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list{\\listlevel\\levelnfc0"
                           "\\levelstartat1{\\leveltext\\'02\\'00.;}}\\listid7}}"
                           "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid7\\ls2}}";
  QTest::newRow("two overrides of one list count apart")
      << table + "\\pard\\ls1 a\\par\\pard\\ls2 b\\par\\pard\\ls1 c\\par}" << wrap({"1. a", "1. b", "2. c"});
  QTest::newRow("a higher level restarts the lower one")
      << QByteArray("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}"
                    "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}}\\listid1}}"
                    "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
                    "\\pard\\ls1 A\\par\\pard\\ls1\\ilvl1 x\\par\\pard\\ls1\\ilvl1 y\\par\\pard\\ls1 B\\par"
                    "\\pard\\ls1\\ilvl1 z\\par}")
      << wrap({"1. A", "a) x", "b) y", "2. B", "a) z"});
  QTest::newRow("no number format shows the level text alone")
      << QByteArray("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc255{\\leveltext\\'03(\\'00);}}\\listid1}}"
                    "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 a\\par}")
      << wrap({"() a"});
  QTest::newRow("old numbering: letters from a start, bullet in Symbol")
      << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
                    "{\\*\\pn\\pnlvlbody\\pnucltr\\pnstart2{\\pntxta .}}a\\par"
                    "{\\*\\pn\\pnlvlbody\\pnucltr\\pnstart2{\\pntxta .}}b\\par"
                    "\\pard{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}c\\par}")
      << wrap({"B. a", "C. b", "\u2022 c"});
  QTest::newRow("old numbering: a continued paragraph has no label")
      << QByteArray("{\\rtf1{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}a\\par"
                    "\\pard{\\*\\pn\\pnlvlcont}b\\par\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}c\\par}")
      << wrap({"1. a", "b", "2. c"});
}

// Read, then written and read again: the same labels both times.
void TestLook::listLabels()
{
  QFETCH(QByteArray, rtf);
  QFETCH(QStringList, expected);
  QTextDocument doc;
  tesmo::rtf::readRtf(rtf, &doc);
  QCOMPARE(labelledParagraphs(doc), expected);

  QTextDocument again;
  tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&doc), &again);
  QCOMPARE(labelledParagraphs(again), expected);
}

void TestLook::listNumbers_data()
{
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("expected");
  QTest::newRow("decimal") << 12 << 0 << QStringLiteral("12");
  QTest::newRow("upper roman") << 1994 << 1 << QStringLiteral("MCMXCIV");
  QTest::newRow("lower roman") << 4 << 2 << QStringLiteral("iv");
  QTest::newRow("roman past 3999 falls back to decimal") << 4000 << 1 << QStringLiteral("4000");
  QTest::newRow("upper letter") << 3 << 3 << QStringLiteral("C");
  QTest::newRow("lower letter after z doubles") << 28 << 4 << QStringLiteral("bb");
  QTest::newRow("leading zero") << 7 << 22 << QStringLiteral("07");
  QTest::newRow("bullet has no number") << 5 << 23 << QString();
  QTest::newRow("other formats are decimal") << 5 << 6 << QStringLiteral("5");
}

void TestLook::listNumbers()
{
  QFETCH(int, value);
  QFETCH(int, format);
  QFETCH(QString, expected);
  QCOMPARE(tesmo::rtf::formatListNumber(value, format), expected);
}

void TestLook::longListNeverRestarts()
{
  QByteArray rtf = "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid1}}"
                   "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
  for (int i = 0; i < 2500; ++i)
    rtf += "\\pard\\ls1 item\\par";
  rtf += '}';
  QTextDocument doc;
  tesmo::rtf::readRtf(rtf, &doc);
  const QStringList labels = labelledParagraphs(doc);
  QCOMPARE(labels.size(), 2500);
  QCOMPARE(labels.at(1000), QStringLiteral("1001. item"));
  QCOMPARE(labels.last(), QStringLiteral("2500. item"));
}

// The bullet stands at the first-line indent and the text at the left indent, as the ruler
// shows them; moving the first-line indent moves the bullet.
void TestLook::bulletAtFirstLineIndent()
{
  TRichEdit edit;
  edit.resize(500, 200);
  edit.setPlainText(QStringLiteral("Bulleted paragraph"));
  edit.Paragraph().setNumbering(TParaAttributes::nsBullet);
  edit.Paragraph().setLeftIndent(30);

  // Columns of the viewport with ink in them, left of the text.
  const auto inkColumns = [&edit] {
    const QImage image = edit.viewport()->grab().toImage();
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < 40 && y < image.height(); ++y) {
        if (qGray(image.pixel(x, y)) < 128) {
          columns << x;
          break;
        }
      }
    }
    return columns;
  };
  const double pixelsPerPoint = 4.0 / 3.0;
  for (int first : {0, 40}) {
    edit.Paragraph().setFirstIndent(first);
    const QList<int> ink = inkColumns();
    QVERIFY(!ink.isEmpty());
    const int gutter = 6;
    const int bulletLeft = gutter + int(first * pixelsPerPoint);
    const int textLeft = gutter + int((first + 30) * pixelsPerPoint);
    // The first ink is the bullet, at the first-line indent and before the text.
    QVERIFY2(ink.first() >= bulletLeft - 1 && ink.first() < bulletLeft + 12,
             qPrintable(QStringLiteral("bullet at %1, first-line indent at %2").arg(ink.first()).arg(bulletLeft)));
    int inGap = 0;
    for (int x : ink)
      if (x > bulletLeft + 12 && x < textLeft - 1)
        ++inGap;
    QCOMPARE(inGap, 0);
    QVERIFY(std::any_of(ink.begin(), ink.end(), [textLeft](int x) { return std::abs(x - textLeft) <= 2; }));
    // One marker only: Qt draws none of its own.
    QVERIFY(std::none_of(ink.begin(), ink.end(), [bulletLeft](int x) { return x < bulletLeft - 1; }));
  }
}

// What a document shows of its shading and borders: each paragraph's background and border
// sides, each cell's background and whether it has lines.
QStringList shadingAndBordersOf(const QTextDocument &doc)
{
  QStringList out;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat f = block.blockFormat();
    const QString bg = f.background().style() == Qt::NoBrush ? QStringLiteral("-") : f.background().color().name();
    out << block.text() + u' ' + bg + u' ' + f.stringProperty(tesmo::model::ParagraphBorders);
  }
  for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
    auto *table = qobject_cast<QTextTable *>(frame);
    if (!table)
      continue;
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCellFormat f = table->cellAt(r, c).format().toTableCellFormat();
        const bool lines = table->format().border() > 0 || f.topBorder() > 0;
        out << QStringLiteral("cell %1,%2 %3 %4").arg(r).arg(c)
                   .arg(f.background().style() == Qt::NoBrush ? QStringLiteral("-") : f.background().color().name())
                   .arg(lines ? QStringLiteral("lines") : QStringLiteral("no lines"));
      }
  }
  return out;
}

// Read from the file, then written and read again: the same shading and borders.
void TestLook::shadingAndBorders()
{
  const QStringList expected = wrap({
      "Yellow paragraph #ffff00 ", "Grey twenty percent #cccccc ", "Red rule below - ;1 15 20 #c00000;;",
      "Boxed one - 3 15 40 auto;3 15 40 auto;3 15 40 auto;3 15 40 auto",
      "Boxed two - 3 15 40 auto;3 15 40 auto;3 15 40 auto;3 15 40 auto", "Plain - ",
      "Name - ", "Value - ", "Alpha - ", "1 - ", "No - ", "lines - ", "After - ",
      "cell 0,0 #1f497d lines", "cell 0,1 #1f497d lines", "cell 1,0 - lines", "cell 1,1 #e08080 lines",
      "cell 2,0 - no lines", "cell 2,1 - no lines"});
  QTextDocument doc;
  tesmo::rtf::readRtf(fixture("word-style-shading.rtf"), &doc);
  QCOMPARE(shadingAndBordersOf(doc), expected);
  QTextDocument again;
  tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&doc), &again);
  QCOMPARE(shadingAndBordersOf(again), expected);
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
