// Real documents look as their authors made them: list labels counted and placed as the file
// says, and written back so that they read the same.

#include "layout/BlockDecorations.h"
#include "layout/DocumentLayout.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfTabs.h"
#include "rtf/RtfWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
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
  void labelFollow();
  void editingANumberedList();
  void bulletAtFirstLineIndent_data();
  void bulletAtFirstLineIndent();
  void shadingAndBorders();
  void paragraphsOfObjectsOnly_data();
  void paragraphsOfObjectsOnly();
  void characterProperties_data();
  void characterProperties();
  void codePagesAndSymbolFonts_data();
  void codePagesAndSymbolFonts();
  void styles();
  void contextualSpacing();
  void printedLabels();
  void officeFonts_data();
  void officeFonts();
  void eastAsianGlyphs();
  void tabStops_data();
  void tabStops();
  void tabLeaders_data();
  void tabLeaders();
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
  QTest::newRow("two overrides of one list count together")
      << table + "\\pard\\ls1 a\\par\\pard\\ls2 b\\par\\pard\\ls1 c\\par}" << wrap({"1. a", "2. b", "3. c"});
  // One list of four levels: decimal, letters after a space, roman in legal numbering after
  // nothing, and a level that goes on counting after the levels above.
  const QByteArray levels =
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list\\listtemplateid1"
      "{\\listlevel\\levelnfc0\\levelstartat1\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
      "{\\listlevel\\levelnfc4\\levelstartat1\\levelfollow1{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}"
      "{\\listlevel\\levelnfc2\\levelstartat1\\levelfollow2\\levellegal1{\\leveltext\\'06\\'00.\\'01.\\'02.;}"
      "{\\levelnumbers\\'01\\'03\\'05;}\\fi-360\\li2160}"
      "{\\listlevel\\levelnfc0\\levelstartat1\\levelnorestart1{\\leveltext\\'02\\'03);}{\\levelnumbers\\'01;}\\fi-360\\li2880}"
      "\\listid10}}{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid10\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat7}\\ls2}"
      "{\\listoverride\\listid10\\listoverridecount2{\\lfolevel}{\\lfolevel\\listoverrideformat{\\listlevel\\levelnfc3"
      "\\levelstartat3{\\leveltext\\'03(\\'01);}{\\levelnumbers\\'02;}\\fi-360\\li1440}}\\ls3}}";
  QTest::newRow("legal numbering shows the levels above in decimal")
      << levels + "\\pard\\ls1 A\\par\\pard\\ls1\\ilvl1 x\\par\\pard\\ls1\\ilvl1 y\\par\\pard\\ls1\\ilvl2 z\\par}"
      << wrap({"1. A", "1.a. x", "1.b. y", "1.2.i. z"});
  QTest::newRow("a level that does not restart goes on after a level above")
      << levels + "\\pard\\ls1\\ilvl3 a\\par\\pard\\ls1 B\\par\\pard\\ls1\\ilvl3 c\\par\\pard\\ls1\\ilvl1 d\\par}"
      << wrap({"1) a", "1. B", "2) c", "1.a. d"});
  QTest::newRow("an override's start counts on its own from there, its format gives it a level of its own")
      << levels + "\\pard\\ls1 A\\par\\pard\\ls1 B\\par\\pard Body\\par\\pard\\ls2 C\\par\\pard\\ls2 D\\par"
                  "\\pard\\ls3\\ilvl1 e\\par\\pard\\ls3\\ilvl1 f\\par\\pard\\ls1\\ilvl1 g\\par}"
      << wrap({"1. A", "2. B", "Body", "7. C", "8. D", "(C) e", "(D) f", "2.a. g"});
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
  QTest::newRow("Word's bullet: a Symbol private-use character")
      << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}{\\*\\listtable{\\list{\\listlevel"
                    "\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f1}\\listid1}}"
                    "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 a\\par}")
      << wrap({"\u2022 a"});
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
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  QCOMPARE(labelledParagraphs(doc), expected);

  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  QCOMPARE(labelledParagraphs(again), expected);
  if (QTest::currentDataTag() == QByteArrayLiteral("Word's bullet: a Symbol private-use character"))
    QVERIFY2(written.contains("{\\leveltext\\'01\\u-3913"), written); // as it came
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
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  const QStringList labels = labelledParagraphs(doc);
  QCOMPARE(labels.size(), 2500);
  QCOMPARE(labels.at(1000), QStringLiteral("1001. item"));
  QCOMPARE(labels.last(), QStringLiteral("2500. item"));
}

// After the label: a tab takes the text to the left indent, a space or nothing puts it just
// after the label; written back as it was read.
void TestLook::labelFollow()
{
  QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\listtable";
  for (int follow = 0; follow < 3; ++follow)
    rtf += "{\\list\\listsimple{\\listlevel\\levelnfc0\\levelstartat10\\levelfollow" + QByteArray::number(follow) +
           "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid" + QByteArray::number(follow + 1) + '}';
  rtf += "}{\\*\\listoverridetable";
  for (int follow = 0; follow < 3; ++follow)
    rtf += "{\\listoverride\\listid" + QByteArray::number(follow + 1) + "\\ls" + QByteArray::number(follow + 1) + '}';
  rtf += "}\\pard\\ls1\\fi-360\\li1440\\fs24 tab\\par\\pard\\ls2\\fi-360\\li1440 space\\par"
         "\\pard\\ls3\\fi-360\\li1440 nothing\\par}";
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QVERIFY2(written.contains("\\levelfollow1") && written.contains("\\levelfollow2"), written);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  for (const QTextDocument *d : {&doc, &again}) {
    const auto indent = [d](int block) { return d->findBlockByNumber(block).blockFormat().textIndent(); };
    QCOMPARE(labelledParagraphs(*d), wrap({"10. tab", "10. space", "10. nothing"}));
    QCOMPARE(indent(0), 0.0); // the label ends before the left indent: the tab goes there
    // The label "10." starts half an inch before the left indent and ends before it: the text
    // follows it at once, or after a space (a quarter of the 12-point size, 4 pixels).
    QVERIFY2(indent(2) < -2, qPrintable(QString::number(indent(2))));
    QVERIFY2(std::abs(indent(1) - indent(2) - 4) < 0.5, qPrintable(QString::number(indent(1))));
  }
}

// Keys in a numbered list do what a word processor's do, and the labels follow.
void TestLook::editingANumberedList()
{
  TRichEdit edit;
  edit.resize(500, 300);
  edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&edit));
  QVERIFY(tesmo::rtf::readRtf("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}"
                      "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}}\\listid1}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
                      "\\pard\\ls1\\fi-360\\li720 one\\par\\pard\\ls1\\ilvl1\\fi-360\\li1440 sub\\par"
                      "\\pard\\ls1\\fi-360\\li720 two\\par\\pard\\ls1\\fi-360\\li720 three\\par}",
                      edit.document()).ok);
  const auto at = [&edit](int block, bool end) {
    QTextCursor cursor(edit.document()->findBlockByNumber(block));
    if (end)
      cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
  };
  struct Step {
    const char *name;
    std::function<void()> keys;
    std::initializer_list<const char *> labelled;
  };
  const Step steps[] = {
      {"Enter at an item's end makes the next item",
       [&] { at(0, true); QTest::keyClick(edit.viewport(), Qt::Key_Return); QTest::keyClicks(edit.viewport(), "new"); },
       {"1. one", "2. new", "a) sub", "3. two", "4. three"}},
      {"Enter on the empty item after it ends the list there",
       [&] { QTest::keyClick(edit.viewport(), Qt::Key_Return); QTest::keyClick(edit.viewport(), Qt::Key_Return);
             QTest::keyClicks(edit.viewport(), "body"); },
       {"1. one", "2. new", "body", "a) sub", "3. two", "4. three"}},
      {"Backspace at an item's start takes its number off, the next item takes it",
       [&] { at(4, false); QTest::keyClick(edit.viewport(), Qt::Key_Backspace); },
       {"1. one", "2. new", "body", "a) sub", "two", "3. three"}},
      {"undo gives the number back",
       [&] { edit.Undo(); },
       {"1. one", "2. new", "body", "a) sub", "3. two", "4. three"}},
      {"Tab at an item's start types a tab, the label stays",
       [&] { at(5, false); QTest::keyClick(edit.viewport(), Qt::Key_Tab); },
       {"1. one", "2. new", "body", "a) sub", "3. two", "4. \tthree"}},
  };
  for (const Step &step : steps) {
    step.keys();
    const QStringList labelled = labelledParagraphs(*edit.document());
    QVERIFY2(labelled == wrap(step.labelled), qPrintable(QString::fromLatin1(step.name) + u'\n' + labelled.join(u'\n')));
  }
}

// The bullet stands at the first-line indent and the text at the left indent, as the ruler
// shows them; moving the first-line indent moves the bullet.
void TestLook::bulletAtFirstLineIndent_data()
{
  QTest::addColumn<bool>("own");
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("textLeft"); // pixels from the text area's edge
  for (const bool own : {false, true}) {
    const char *layout = own ? "own layout: " : "Qt's layout: ";
    QTest::newRow(QByteArray(layout).append("hanging from the margin").constData()) << own << 0 << 30 << 40;
    QTest::newRow(QByteArray(layout).append("hanging from an indent").constData()) << own << 40 << 30 << 93;
    // The first-line marker dragged past the left one: the bullet goes with the first line and
    // its text to the next half-inch stop after the bullet.
    QTest::newRow(QByteArray(layout).append("first line right of the others").constData()) << own << 60 << -30 << 96;
  }
}

// The bullet at the first line's indent (where the ruler's first-line marker stands), the text
// at the left indent or past the bullet, set by the ruler's indents.
void TestLook::bulletAtFirstLineIndent()
{
  QFETCH(bool, own);
  QFETCH(int, first);
  QFETCH(int, left);
  QFETCH(int, textLeft);
  TRichEdit edit;
  edit.resize(500, 200);
  edit.setPlainText(QStringLiteral("Bulleted paragraph"));
  if (own)
    edit.document()->setDocumentLayout(new tesmo::richedit::DocumentLayout(edit.document()));
  edit.Paragraph().setNumbering(TParaAttributes::nsBullet);
  edit.Paragraph().setLeftIndent(left);
  edit.Paragraph().setFirstIndent(first);
  QCOMPARE(edit.Paragraph().FirstIndent(), first);
  QCOMPARE(edit.Paragraph().LeftIndent(), left);

  // Columns of the viewport with ink in them.
  const QImage image = edit.viewport()->grab().toImage();
  QList<int> ink;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < 40 && y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) {
        ink << x;
        break;
      }
    }
  }
  QVERIFY(!ink.isEmpty());
  const int gutter = 6;
  const int bulletLeft = gutter + int(first * 4.0 / 3.0);
  const int textStart = gutter + textLeft;
  // The first ink is the bullet, at the first-line indent and before the text.
  QVERIFY2(ink.first() >= bulletLeft - 1 && ink.first() < bulletLeft + 12,
           qPrintable(QStringLiteral("bullet at %1, first-line indent at %2").arg(ink.first()).arg(bulletLeft)));
  int inGap = 0;
  for (int x : ink)
    if (x > bulletLeft + 12 && x < textStart - 1)
      ++inGap;
  QCOMPARE(inGap, 0);
  QVERIFY2(std::any_of(ink.begin(), ink.end(), [textStart](int x) { return std::abs(x - textStart) <= 2; }),
           qPrintable(QStringLiteral("no text at %1").arg(textStart)));
  // One marker only: Qt draws none of its own.
  QVERIFY(std::none_of(ink.begin(), ink.end(), [bulletLeft](int x) { return x < bulletLeft - 1; }));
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
        if (table->cellAt(r, c).column() != c)
          continue; // a cell spanning columns is listed once
        const QTextTableCellFormat f = table->cellAt(r, c).format().toTableCellFormat();
        // The sides Qt draws a line on: an edge two cells share has the line in both.
        QString lines;
        for (const auto &[side, style] : {std::pair{u't', QTextFormat::TableCellTopBorderStyle},
                                          std::pair{u'b', QTextFormat::TableCellBottomBorderStyle},
                                          std::pair{u'l', QTextFormat::TableCellLeftBorderStyle},
                                          std::pair{u'r', QTextFormat::TableCellRightBorderStyle}})
          if (table->format().border() > 0 || f.intProperty(style) != QTextFrameFormat::BorderStyle_None)
            lines += QChar(side);
        out << QStringLiteral("cell %1,%2 %3 %4").arg(r).arg(c)
                   .arg(f.background().style() == Qt::NoBrush ? QStringLiteral("-") : f.background().color().name())
                   .arg(lines.isEmpty() ? QStringLiteral("no lines") : QStringLiteral("lines ") + lines);
      }
  }
  return out;
}

void TestLook::paragraphsOfObjectsOnly_data()
{
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("between"); // the paragraph between "A" and "B"
  QTest::newRow("empty paragraph") << QByteArray("A\\par\\par B\\par") << QString();
  QTest::newRow("a bookmark alone") << QByteArray("A\\par{\\*\\bkmkstart x}{\\*\\bkmkend x}\\par B\\par")
                                    << QStringLiteral("\uFFFC");
  QTest::newRow("hidden text alone") << QByteArray("A\\par{\\v hidden}\\par B\\par") << QStringLiteral("\uFFFC");
  // AbiWord ends a table with an empty paragraph holding its own mark, which Qt would show
  // as nothing (and an empty paragraph right after a table Qt hides).
  QTest::newRow("AbiWord's paragraph after a table")
      << QByteArray("{\\trowd\\cellx2000\\pard\\intbl A\\cell\\row}{\\*\\abiendtable}\\par\\pard B\\par")
      << QStringLiteral("\uFFFC");
}

// A paragraph that holds nothing but kept or hidden things is as high as an empty one, as
// LibreOffice shows it; in both layouts.
void TestLook::paragraphsOfObjectsOnly()
{
  QFETCH(QByteArray, body);
  QFETCH(QString, between);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("objects.rtf"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 " + body + "}");
  file.close();
  for (const bool own : {false, true}) {
    qputenv("TESMO_DOCUMENT_LAYOUT", own ? "own" : "");
    TRichEdit edit;
    edit.resize(400, 300);
    edit.Lines().LoadFromFile(path);
    qunsetenv("TESMO_DOCUMENT_LAYOUT");
    QTextDocument *doc = edit.document();
    QTextBlock a = doc->begin();
    while (a.isValid() && a.text() != u"A")
      a = a.next();
    QVERIFY(a.isValid());
    QTextBlock middle = a.next();
    if (QTextCursor(a).currentTable()) // the table's paragraph: what follows the table
      middle = doc->findBlock(QTextCursor(a).currentTable()->lastPosition() + 1);
    QCOMPARE(middle.text(), between);
    const QTextBlock b = middle.next();
    QCOMPARE(b.text(), QStringLiteral("B"));
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const double line = layout->blockBoundingRect(b).height();
    const double gap = layout->blockBoundingRect(b).top() - layout->blockBoundingRect(middle).top();
    QVERIFY2(gap >= line - 1, qPrintable(QStringLiteral("%1 layout: a paragraph of %2 px where a line is %3 px")
                                             .arg(own ? "own" : "Qt's").arg(gap).arg(line)));
  }
}

// Read from the file, then written and read again: the same shading and borders.
void TestLook::shadingAndBorders()
{
  const QStringList expected = wrap({
      "Yellow paragraph #ffff00 ", "Grey twenty percent #cccccc ", "Red rule below - ;1 15 20 #c00000;;",
      "Boxed one - 3 15 40 auto;3 15 40 auto;3 15 40 auto;3 15 40 auto",
      "Boxed two - 3 15 40 auto;3 15 40 auto;3 15 40 auto;3 15 40 auto", "Plain - ",
      // The last row's cells end elsewhere: the columns are those of all rows' edges, each
      // cell spanning its own, and the shorter row ends in an empty cell.
      "Name - ", "Value - ", "Alpha - ", "1 - ", "No - ", "lines - ", " - ", "After - ",
      "cell 0,0 #1f497d lines tblr", "cell 0,2 #1f497d lines tblr", "cell 1,0 - lines tblr",
      "cell 1,2 #e08080 lines tblr", "cell 2,0 - lines t", "cell 2,1 - lines t", "cell 2,3 - lines t"});
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(fixture("word-style-shading.rtf"), &doc).ok);
  QCOMPARE(shadingAndBordersOf(doc), expected);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&doc), &again).ok);
  QCOMPARE(shadingAndBordersOf(again), expected);
}

// What is shown of the first character of "x" in a document: the properties that differ from
// plain text.
QString describeX(const QTextDocument &doc)
{
  const int at = doc.toPlainText().indexOf(u'x');
  if (at < 0)
    return QStringLiteral("<no x>");
  QTextCursor cursor(const_cast<QTextDocument *>(&doc));
  cursor.setPosition(at + 1);
  const QTextCharFormat f = cursor.charFormat();
  QStringList out;
  out << QStringLiteral("%1pt").arg(f.fontPointSize());
  if (f.fontWeight() >= QFont::DemiBold)
    out << QStringLiteral("bold");
  if (f.fontItalic())
    out << QStringLiteral("italic");
  if (f.fontStrikeOut())
    out << (f.boolProperty(tesmo::model::DoubleStrike) ? QStringLiteral("double strike") : QStringLiteral("strike"));
  if (f.fontCapitalization() == QFont::AllUppercase)
    out << QStringLiteral("caps");
  if (f.fontCapitalization() == QFont::SmallCaps)
    out << QStringLiteral("small caps");
  if (f.hasProperty(QTextFormat::FontLetterSpacing))
    out << QStringLiteral("spacing %1px").arg(f.fontLetterSpacing());
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
    out << QStringLiteral("superscript");
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
    out << QStringLiteral("subscript");
  if (f.hasProperty(QTextFormat::TextBaselineOffset))
    out << QStringLiteral("offset %1%").arg(f.baselineOffset());
  if (f.background().style() != Qt::NoBrush)
    out << QStringLiteral("background ") + f.background().color().name();
  if (const QStringList families = f.fontFamilies().toStringList(); !families.isEmpty() && families.first() != u"Arial")
    out << families.first(); // Arial is the default font of the cases
  return out.join(u", ");
}

void TestLook::characterProperties_data()
{
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("expected");
  QTest::newRow("strike") << QByteArray("\\strike x") << QStringLiteral("12pt, strike");
  QTest::newRow("double strike") << QByteArray("\\striked1 x") << QStringLiteral("12pt, double strike");
  QTest::newRow("double strike off") << QByteArray("\\striked1\\striked0 x") << QStringLiteral("12pt");
  QTest::newRow("capitals") << QByteArray("\\caps x") << QStringLiteral("12pt, caps");
  QTest::newRow("small capitals") << QByteArray("\\scaps x") << QStringLiteral("12pt, small caps");
  QTest::newRow("highlight") << QByteArray("\\highlight2 x") << QStringLiteral("12pt, background #ffff00");
  QTest::newRow("character background") << QByteArray("\\chcbpat3 x") << QStringLiteral("12pt, background #00ff00");
  QTest::newRow("expanded in twips") << QByteArray("\\expndtw60 x") << QStringLiteral("12pt, spacing 4px");
  QTest::newRow("condensed in quarter points") << QByteArray("\\expnd-6 x") << QStringLiteral("12pt, spacing -2px");
  QTest::newRow("raised by 3 points at full size") << QByteArray("\\up6 x") << QStringLiteral("12pt, offset 25%");
  QTest::newRow("lowered by 2 points") << QByteArray("\\dn4 x") << QStringLiteral("12pt, offset -16.6667%");
  QTest::newRow("LibreOffice's proportional superscript")
      << QByteArray("{\\*\\updnprop5800}\\up9 x") << QStringLiteral("12pt, superscript");
  // Right-to-left text takes the associated properties; other text keeps its own.
  QTest::newRow("Hebrew at its associated size")
      << QByteArray("\\rtlch\\af1\\afs24\\ab\\ltrch\\f0\\fs20 \\u1513?x") << QStringLiteral("12pt, bold, David");
  QTest::newRow("Latin keeps its own size")
      << QByteArray("\\rtlch\\af1\\afs24\\ltrch\\f0\\fs20 x") << QStringLiteral("10pt");
  QTest::newRow("Arabic without associated words keeps the run's")
      << QByteArray("\\f0\\fs20\\b \\u1575?x") << QStringLiteral("10pt, bold");
}

// Read, and read again after our writer: the same look.
void TestLook::characterProperties()
{
  QFETCH(QByteArray, body);
  QFETCH(QString, expected);
  const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset177 David;}}"
                         "{\\colortbl;\\red0\\green0\\blue255;\\red255\\green255\\blue0;\\red0\\green255\\blue0;}"
                         "\\pard\\f0 " + body + "\\par}";
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  QCOMPARE(describeX(doc), expected);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&doc), &again).ok);
  QCOMPARE(describeX(again), expected);
}

void TestLook::codePagesAndSymbolFonts_data()
{
  QTest::addColumn<QByteArray>("rtf");
  QTest::addColumn<QString>("expected");
  const auto ansi = [](const char *header, const char *body) {
    return QByteArray("{\\rtf1") + header + "{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}"
           "{\\f2\\fnil\\fcharset2 Wingdings;}{\\f3\\fnil Webdings;}{\\f4\\fcharset78 Osaka;}}\\pard " + body + "}";
  };
  QTest::newRow("Macintosh Japanese") << ansi("\\ansi\\ansicpg10001", "\\'93\\'fa\\'96\\'7b") << QStringLiteral("日本");
  QTest::newRow("Macintosh Traditional Chinese") << ansi("\\ansi\\ansicpg10002", "\\'a4\\'a4") << QStringLiteral("中");
  QTest::newRow("Macintosh Korean") << ansi("\\ansi\\ansicpg10003", "\\'c7\\'d1") << QStringLiteral("한");
  QTest::newRow("Macintosh Simplified Chinese") << ansi("\\ansi\\ansicpg10008", "\\'d6\\'d0") << QStringLiteral("中");
  QTest::newRow("Macintosh Roman") << ansi("\\mac", "caf\\'8e") << QStringLiteral("café");
  QTest::newRow("Macintosh Japanese font charset") << ansi("\\mac", "{\\f4 \\'93\\'fa}") << QStringLiteral("日");
  QTest::newRow("Symbol letters are Greek") << ansi("\\ansi", "{\\f1 abg}") << QStringLiteral("αβγ");
  QTest::newRow("Symbol bullet and arrows") << ansi("\\ansi", "{\\f1 \\'b7\\'ae\\'a5}") << QStringLiteral("•→∞");
  QTest::newRow("Symbol as a private-use character") << ansi("\\ansi", "{\\f1\\uc1 \\u-3913?}") << QStringLiteral("•");
  QTest::newRow("Wingdings check box and arrow") << ansi("\\ansi", "{\\f2 \\'fe\\'d8}") << QStringLiteral("☑➢");
  QTest::newRow("Webdings by its name alone") << ansi("\\ansi", "{\\f3 a}") << QStringLiteral("✔");
  QTest::newRow("other fonts keep their letters") << ansi("\\ansi", "{\\f0 ab\\'b7}") << QStringLiteral("ab·");
}

// Shown as the characters they stand for; written back in the same fonts, read back the same.
void TestLook::codePagesAndSymbolFonts()
{
  QFETCH(QByteArray, rtf);
  QFETCH(QString, expected);
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  QCOMPARE(doc.toPlainText(), expected);
  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  QCOMPARE(again.toPlainText(), expected);
  if (QTest::currentDataTag() == QByteArrayLiteral("Symbol letters are Greek"))
    QVERIFY2(written.contains("abg}"), written); // the font's own bytes, not \\u
  if (QTest::currentDataTag() == QByteArrayLiteral("Symbol bullet and arrows"))
    QVERIFY2(written.contains("\\'b7\\'ae\\'a5}"), written);
}

// Each paragraph's alignment and the look of its first and last characters.
QStringList styledParagraphs(const QTextDocument &doc)
{
  QStringList out;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const Qt::Alignment a = block.blockFormat().alignment();
    QStringList looks;
    for (int at : {0, block.length() - 2}) {
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + at + 1);
      const QTextCharFormat f = cursor.charFormat();
      looks << QStringLiteral("%1pt%2%3 %4 %5")
                   .arg(f.fontPointSize())
                   .arg(f.fontWeight() >= QFont::DemiBold ? QStringLiteral(" bold") : QString())
                   .arg(f.fontItalic() ? QStringLiteral(" italic") : QString())
                   .arg(f.foreground().style() == Qt::NoBrush ? QStringLiteral("auto") : f.foreground().color().name())
                   .arg(f.fontFamilies().toStringList().value(0));
    }
    out << QStringLiteral("%1 | %2 | space %3 | %4")
               .arg(block.text().left(12), a & Qt::AlignHCenter ? QStringLiteral("centre") : QStringLiteral("left"))
               .arg(block.blockFormat().topMargin()).arg(looks.join(QStringLiteral(" … ")));
  }
  return out;
}

// Paragraph and character styles give their formatting, their bases' included, under the
// text's own; \plain goes back to the paragraph style's characters.
void TestLook::styles()
{
  // Writers repeat a style's formatting with the paragraph, as the fixture does; a file that
  // only names its styles still shows theirs.
  {
    QTextDocument bare;
    QVERIFY(tesmo::rtf::readRtf(QByteArrayLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}"
                                          "{\\colortbl;\\red192\\green0\\blue0;}"
                                          "{\\stylesheet{\\fs24 Normal;}{\\s1\\qc\\b\\f1\\fs32 \\sbasedon0 Titre;}"
                                          "{\\s2\\i\\fs20\\cf1 \\sbasedon1 Sous-titre;}}"
                                          "\\pard\\plain\\s1 Named only\\par"
                                          "\\pard\\s2\\plain Based and plain\\par}"),
                        &bare).ok);
    QCOMPARE(styledParagraphs(bare),
             wrap({"Named only | centre | space 0 | 16pt bold auto Arial … 16pt bold auto Arial",
                          "Based and pl | centre | space 0 | 10pt bold italic #c00000 Arial … 10pt bold italic #c00000 Arial"}));
  }

  const QStringList expected = wrap({
      "Heading from | left | space 16 | 16pt bold #0070c0 Arial … 16pt bold #0070c0 Arial",
      "Second level | left | space 16 | 14pt bold italic #0070c0 Arial … 14pt bold italic #0070c0 Arial",
      "Body text in | left | space 0 | 12pt auto Times New Roman … 12pt auto Times New Roman",
      "A centred ca | centre | space 0 | 10pt #c00000 Times New Roman … 10pt #c00000 Times New Roman",
      "Heading with | left | space 16 | 12pt bold auto Arial … 12pt bold auto Arial",
      "Caption with | centre | space 0 | 10pt #c00000 Times New Roman … 10pt #c00000 Times New Roman"});
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(fixture("word-style-styles.rtf"), &doc).ok);
  QCOMPARE(styledParagraphs(doc), expected);
  // The strong word of the third paragraph: bold and red from its character style.
  QTextCursor strong(&doc);
  strong.setPosition(doc.toPlainText().indexOf(QStringLiteral("strong")) + 1);
  QVERIFY(strong.charFormat().fontWeight() >= QFont::DemiBold);
  QCOMPARE(strong.charFormat().foreground().color().name(), QStringLiteral("#c00000"));

  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&doc), &again).ok);
  QCOMPARE(styledParagraphs(again), expected);
}

// No space between paragraphs of one style that both have \\contextualspace; each keeps its
// own space to be written back.
void TestLook::contextualSpacing()
{
  const auto spacing = [](const QTextDocument &doc) {
    QStringList out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
      out << QStringLiteral("%1 | %2 %3").arg(block.text().left(12)).arg(block.blockFormat().topMargin())
                 .arg(block.blockFormat().bottomMargin());
    return out;
  };
  // 400 twips: 26.6667 pixels.
  const QStringList expected = wrap({"Normal befor | 0 26.6667", "First item,  | 0 0", "Second item, | 0 0",
                                     "Third item,  | 0 26.6667", "Normal after | 0 26.6667",
                                     "Normal with  | 0 0", "Normal with  | 0 26.6667",
                                     "Another styl | 26.6667 0", "The end. | 0 0"});
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(fixture("word-style-contextual-spacing.rtf"), &doc).ok);
  QCOMPARE(spacing(doc), expected);
  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QVERIFY2(written.contains("\\s15\\fi0\\li720\\ri0\\sb0\\sa400\\contextualspace"), written);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  QCOMPARE(spacing(again), expected);
}

// The printout shows the list labels as the screen does (read back from the PDF's text).
void TestLook::printedLabels()
{
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (pdftotext.isEmpty())
    QSKIP("pdftotext is not installed (poppler-utils)");
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  TRichEdit edit;
  const QString path = dir.filePath(QStringLiteral("lists.rtf"));
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fixture("word-style-lists.rtf"));
  }
  edit.Lines().LoadFromFile(path);
  const QString pdf = dir.filePath(QStringLiteral("lists.pdf"));
  {
    QPdfWriter writer(pdf);
    edit.printDocument(&writer);
  }
  QProcess process;
  process.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  QVERIFY(process.waitForFinished(30000));
  const QString text = QString::fromUtf8(process.readAllStandardOutput());
  for (const char *line : {"1.\\s+Introduction", "1\\.1\\.\\s+Scope", "2\\.1\\.\\s+Sampling", "c\\)\\s+Letter c",
                           "IV\\.\\s+Roman four", "3\\.\\s+Results", "6\\)\\s+Old six"})
    QVERIFY2(text.contains(QRegularExpression(QString::fromLatin1(line))), qPrintable(line + (u'\n' + text)));
  // Indents print as they show: the letters' label stands half an inch in from the body text.
  const auto column = [&text](const QString &what) -> qsizetype {
    for (const QString &line : text.split(u'\n'))
      if (line.contains(what))
        return line.indexOf(what);
    return -1;
  };
  QVERIFY2(column(QStringLiteral("c)")) >= column(QStringLiteral("Body text.")) + 4, qPrintable(text));
}

void TestLook::officeFonts_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("shownWith");
  QTest::newRow("Calibri") << QStringLiteral("Calibri") << QStringLiteral("Carlito");
  QTest::newRow("Cambria") << QStringLiteral("Cambria") << QStringLiteral("Caladea");
  QTest::newRow("Arial") << QStringLiteral("Arial") << QStringLiteral("Liberation Sans");
  QTest::newRow("Times New Roman") << QStringLiteral("Times New Roman") << QStringLiteral("Liberation Serif");
  QTest::newRow("Courier New") << QStringLiteral("Courier New") << QStringLiteral("Liberation Mono");
}

// The usual Office names are drawn with their metric-compatible faces, and the document keeps
// and shows the name it gave.
void TestLook::officeFonts()
{
  QFETCH(QString, name);
  QFETCH(QString, shownWith);
  QCOMPARE(QFontInfo(QFont(name)).family(), shownWith);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("font.rtf"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 " + name.toLatin1() + ";}}\\pard\\f0 Text\\par}");
  file.close();
  TRichEdit edit;
  edit.Lines().LoadFromFile(path);
  edit.setSelStart(2);
  QCOMPARE(edit.SelAttributes().Name(), name);
  QCOMPARE(QFontInfo(edit.textCursor().charFormat().font()).family(), shownWith);
}

// Japanese, Chinese and Korean text in the fonts Office names shows real glyphs (the set-up's
// CJK font stands in), not empty boxes.
void TestLook::eastAsianGlyphs()
{
  for (const char *family : {"MS Mincho", "SimSun", "Malgun Gothic"}) {
    QTextLayout layout(QStringLiteral("日本語の文章 中文文本 한국어 문장"), QFont(QString::fromLatin1(family)));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    QStringList fonts;
    for (const QGlyphRun &run : layout.glyphRuns()) {
      fonts << run.rawFont().familyName();
      const QList<quint32> indexes = run.glyphIndexes();
      missing += int(std::count(indexes.begin(), indexes.end(), 0u)); // glyph 0 is the empty box
    }
    QVERIFY2(missing == 0, qPrintable(fonts.join(u", ")));
    QVERIFY2(std::any_of(fonts.begin(), fonts.end(), [](const QString &f) { return f.contains(u"CJK"); }),
             qPrintable(fonts.join(u", ")));
  }
}

// A document read from RTF and laid out as the editor lays it out, 800 pixels wide.
std::unique_ptr<QTextDocument> laidOut(const QByteArray &rtf, bool own)
{
  auto document = std::make_unique<QTextDocument>();
  if (!tesmo::rtf::readRtf(rtf, document.get()).ok)
    return nullptr;
  if (own)
    document->setDocumentLayout(new tesmo::richedit::DocumentLayout(document.get()));
  document->setTextWidth(800);
  if (own)
    static_cast<tesmo::richedit::DocumentLayout *>(document->documentLayout())->layOutAll();
  else
    (void)document->documentLayout()->documentSize();
  return document;
}

// Where the character at index of a block's text stands in its laid-out line.
qreal xOf(const QTextBlock &block, int index)
{
  const QTextLayout *layout = block.layout();
  const QTextLine line = layout->lineForTextPosition(index);
  return layout->position().x() + line.cursorToX(index);
}

void TestLook::tabStops_data()
{
  QTest::addColumn<bool>("own");
  QTest::addColumn<QByteArray>("document"); // its words, then the paragraph measured
  QTest::addColumn<QString>("from");        // the text measured in it: its left edge, or
  QTest::addColumn<char>("edge");           // 'l' left, 'r' right, 'c' centre, 'd' the decimal point's left
  QTest::addColumn<double>("at");           // pixels from the text area's edge, as LibreOffice shows it
  QTest::addColumn<QByteArray>("written");  // the paragraph's tab words in our saved file
  struct Case {
    const char *name;
    const char *document;
    const char *from;
    char edge;
    double at;
    const char *written;
  };
  const Case cases[] = {
      {"pandoc's bullet: the stop after the bullet text", "\\pard\\li360\\fi-360 \\bullet \\tx360\\tab First bullet", "First", 'l', 24, "\\tx360"},
      {"a hanging indent is a stop of the first line", "\\pard\\li720\\fi-360 A\\tab Hanging", "Hanging", 'l', 48, ""},
      {"no stops: every half inch", "\\pard A\\tab B", "B", 'l', 48, ""},
      {"default stops count from the edge, not the indent", "\\pard\\li360 C\\tab Gridded", "Gridded", 'l', 48, ""},
      {"\\deftab", "\\deftab360\\pard A\\tab Quarter", "Quarter", 'l', 24, ""},
      {"left stop", "\\pard\\tx1440 L\\tab Lefty", "Lefty", 'l', 96, "\\tx1440"},
      {"a stop given after the text holds for the whole paragraph", "\\pard Late\\tab Later\\tx2160", "Later", 'l', 144, "\\tx2160"},
      {"right stop", "\\pard\\tqr\\tx4320 R\\tab Righty", "Righty", 'r', 288, "\\tqr\\tx4320"},
      {"centred stop", "\\pard\\tqc\\tx4320 C\\tab Middle", "Middle", 'c', 288, "\\tqc\\tx4320"},
      {"decimal stop", "\\pard\\tqdec\\tx4320 D\\tab 12#5", "12#5", 'd', 288, "\\tqdec\\tx4320"},
      {"right stop with dots in an indented paragraph", "\\pard\\li240\\tqr\\tldot\\tx9350 Contents\\tab 7", "7", 'r', 9350 / 15.0, "\\tqr\\tldot\\tx9350"},
      {"second of two stops", "\\pard\\tx720\\tx2880 A\\tab B\\tab Second", "Second", 'l', 192, "\\tx720\\tx2880"},
  };
  for (const bool own : {false, true})
    for (const Case &c : cases)
      QTest::newRow(QByteArray(own ? "own layout: " : "Qt's layout: ").append(c.name).constData())
          << own << QByteArray(c.document) << QString::fromLatin1(c.from) << c.edge << c.at << QByteArray(c.written);
}

// The file's tab stops and default tab width place the text after a tab where LibreOffice
// shows it, and our saved file gives the same stops.
void TestLook::tabStops()
{
  QFETCH(bool, own);
  QFETCH(QByteArray, document);
  QFETCH(QString, from);
  QFETCH(char, edge);
  QFETCH(double, at);
  QFETCH(QByteArray, written);
  // '#' stands for the decimal separator of the user's locale, which decimal stops line up.
  const QString point = QLocale().decimalPoint();
  document.replace('#', point.toLatin1());
  from.replace(u'#', point);
  const qsizetype words = document.indexOf("\\pard");
  const QByteArray rtf = "{\\rtf1\\ansi\\deff0" + document.left(words) + "{\\fonttbl{\\f0\\fswiss Liberation Sans;}}"
                         "\\pard\\f0\\fs24 Edge\\par " + document.mid(words) + "\\par}";
  const auto measure = [&](const QByteArray &file) -> qreal {
    const auto doc = laidOut(file, own);
    if (!doc)
      return -1;
    const QTextBlock block = doc->begin().next();
    const int i = static_cast<int>(block.text().indexOf(from));
    if (i < 0)
      return -1;
    const qreal edgeX = xOf(doc->begin(), 0);
    const int n = static_cast<int>(from.size());
    switch (edge) {
    case 'r': return xOf(block, i + n) - edgeX;
    case 'c': return (xOf(block, i) + xOf(block, i + n)) / 2 - edgeX;
    case 'd': return xOf(block, static_cast<int>(block.text().indexOf(point, i))) - edgeX;
    default: return xOf(block, i) - edgeX;
    }
  };
  const qreal shown = measure(rtf);
  QVERIFY2(std::abs(shown - at) <= 1, qPrintable(QStringLiteral("at %1, not %2").arg(shown).arg(at)));

  QTextDocument read;
  QVERIFY(tesmo::rtf::readRtf(rtf, &read).ok);
  const QByteArray saved = tesmo::rtf::writeRtf(&read);
  QVERIFY2(saved.contains(written), saved.constData());
  QCOMPARE(measure(saved), shown);
}

void TestLook::tabLeaders_data()
{
  QTest::addColumn<bool>("own");
  QTest::addColumn<QByteArray>("leader");
  QTest::addColumn<bool>("ink");
  for (const bool own : {false, true}) {
    const QByteArray layout = own ? "own layout: " : "Qt's layout: ";
    for (const char *word : {"\\tldot", "\\tlmdot", "\\tlhyph", "\\tlul", "\\tlth", "\\tleq"})
      QTest::newRow(layout + word) << own << QByteArray(word) << true;
    QTest::newRow(layout + "no leader") << own << QByteArray() << false;
  }
}

// A stop's leader fills the room of the tab before it, and nothing else: painted with the
// paragraph's decorations, over the layout, which draws none.
void TestLook::tabLeaders()
{
  QFETCH(bool, own);
  QFETCH(QByteArray, leader);
  QFETCH(bool, ink);
  const auto doc = laidOut("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Liberation Sans;}}\\pard\\f0\\fs24\\li240\\tqr" + leader +
                               "\\tx7200 Contents\\tab 7\\par}",
                           own);
  QVERIFY(doc);
  QImage image(600, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    tesmo::richedit::BlockDecorations().paint(&painter, doc.get(), QRectF(image.rect()));
  }
  const QTextBlock block = doc->begin();
  const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
  const int tab = static_cast<int>(block.text().indexOf(u'\t'));
  const qreal start = origin.x() + xOf(block, tab) - block.layout()->position().x();
  const qreal end = origin.x() + xOf(block, tab + 1) - block.layout()->position().x();
  QVERIFY(end - start > 300);
  int inRoom = 0, outside = 0;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 160)
        ++(x >= start && x <= end ? inRoom : outside);
  QCOMPARE(outside, 0);
  QCOMPARE(inRoom > 20, ink);
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
