// The RTF writer on its own: what each property of a document becomes in the file.

#include "rtf/DocumentModel.h"
#include "rtf/RtfWriter.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

using tesmo::rtf::escapeRtfText;
using tesmo::rtf::writeRtf;
namespace model = tesmo::model;

namespace {

// Everything after the header: what the paragraphs produced.
QByteArray bodyOf(const QByteArray &rtf)
{
  const qsizetype uc = rtf.indexOf("\\uc1");
  const qsizetype start = rtf.indexOf("\r\n", uc);
  // A missing marker gives an empty array, which then fails the caller's comparison. The + 2 steps
  // over the CR and LF themselves.
  return uc < 0 || start < 0 ? QByteArray() : rtf.mid(start + 2);
}

// Builds a one-paragraph document and returns the whole file, header included. Callers pass the
// result through bodyOf when only the paragraph matters.
QByteArray writeOne(const QString &text, const QTextCharFormat &charFormat = {},
                    const QTextBlockFormat &blockFormat = {})
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  // The block format goes on the document's first, still empty block. The text then lands in that
  // same block, so no second paragraph appears.
  cursor.setBlockFormat(blockFormat);
  cursor.insertText(text, charFormat);
  return writeRtf(&doc);
}

// The file without its line breaks, which readers ignore.
QByteArray unwrapped(QByteArray rtf)
{
  // The array is taken by value, so the caller's copy keeps its breaks.
  return rtf.replace("\r\n", "");
}

// The bytes of the first \pict group's hexadecimal data.
QByteArray pictData(const QByteArray &rtf)
{
  const qsizetype pict = rtf.indexOf("{\\pict");
  if (pict < 0)
    return {};
  // The first closing brace is taken as the end of the picture, so this works only while the \pict
  // group holds no nested group.
  const qsizetype end = rtf.indexOf('}', pict);
  QByteArray group = rtf.mid(pict, end - pict);
  // the data starts after the last control word
  const qsizetype lastWord = group.lastIndexOf('\\');
  // Steps over the last control word and its number, for example \pichgoal150, up to the first
  // character that is not a letter, digit or hyphen. Hexadecimal digits are letters and digits
  // too, so a space or line break must separate the word from the data, or the first bytes would
  // be skipped with it.
  qsizetype i = lastWord + 1;
  // The cast to uchar matters: std::isalnum is undefined for negative values, and char may be
  // signed.
  while (i < group.size() && (std::isalnum(uchar(group[i])) || group[i] == '-'))
    ++i;
  QByteArray hex = group.mid(i);
  hex.replace("\r", "").replace("\n", "").replace(" ", "");
  return QByteArray::fromHex(hex);
}

QByteArray pngBytes(const QImage &image)
{
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

// Width and height differ, so swapping them would show up in the tests. The colour changes with
// both x and y, and the largest values, 6 * 30 = 180 and 4 * 50 = 200, stay within a colour
// channel.
QImage testImage()
{
  QImage image(7, 5, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 30, y * 50, 128));
  return image;
}

} // namespace

// Qt Test calls the private slots in turn. One whose name ends in _data is not a test itself: it
// fills the table of rows for the test of the same name, which then runs once per row. Each test
// builds its own documents, so none depends on what another left behind.
class TestWriter : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void escaping_data();
  void escaping();
  void header();
  void defaultsOmitted();
  void characterFormat_data();
  void characterFormat();
  void colourTable();
  void paragraphFormat_data();
  void paragraphFormat();
  void bulletList();
  void numberedList();
  void table();
  void pngPicture();
  void keptPictureData_data();
  void keptPictureData();
  void keptObject();
  void hiddenText();
  void fields();
  void shortLines();
  void nullDocument();
};

// Each row pairs a text with the exact bytes escapeRtfText must return for it, so a missing or
// surplus delimiter space fails the row.
void TestWriter::escaping_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("plain ASCII") << QStringLiteral("Hello, world!") << QByteArray("Hello, world!");
  QTest::newRow("specials") << QStringLiteral("a\\b{c}") << QByteArray("a\\\\b\\{c\\}");
  // A control word runs on until something that is not part of it. The space after \tab and \line
  // ends the word and is swallowed by the reader, so it does not become text.
  QTest::newRow("tab and line break") << QStringLiteral("a\tb\u2028c") << QByteArray("a\\tab b\\line c");
  // These are control symbols, a backslash and one non-letter, and need no space after them.
  QTest::newRow("named spaces and hyphens") << QStringLiteral("a\u00a0b\u00adc\u2011d") << QByteArray("a\\~b\\-c\\_d");
  QTest::newRow("latin-1 letter") << QStringLiteral("caf\u00e9") << QByteArray("caf\\'e9");
  QTest::newRow("cp1252 euro and quotes") << QStringLiteral("\u20ac\u2019\u201c") << QByteArray("\\'80\\'92\\'93");
  QTest::newRow("greek falls back to ?") << QStringLiteral("\u03b1") << QByteArray("\\u945?");
  // The space only ends the number; the fallback is the o after it.
  QTest::newRow("accented letter falls back to its base") << QStringLiteral("\u0151") << QByteArray("\\u337 o");
  // An escaped byte such as \'c5 counts as one fallback character.
  QTest::newRow("fallback to a cp1252 letter") << QStringLiteral("\u01fa") << QByteArray("\\u506\\'c5");
  QTest::newRow("above 32767 is negative") << QStringLiteral("\uff21") << QByteArray("\\u-223 A");
  QTest::newRow("CJK") << QStringLiteral("\u4e2d") << QByteArray("\\u20013?");
  // A character beyond the 16-bit range is written as its two UTF-16 units, each with a fallback
  // of its own: 0xD83D gives 55357 - 65536 = -10179, and 0xDE00 gives 56832 - 65536 = -8704.
  QTest::newRow("surrogate pair") << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("\\u-10179?\\u-8704?");
  // Half a pair is still written as its number, 55296 - 65536 = -10240, and not dropped.
  QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << QByteArray("\\u-10240?");
  QTest::newRow("controls dropped") << QStringLiteral("a\u0001b\u001fc") << QByteArray("abc");
  QTest::newRow("object replacement dropped") << QStringLiteral("a\ufffcb") << QByteArray("ab");
  // Of the two spaces the first ends the number and the second is the fallback character.
  QTest::newRow("typographic space") << QStringLiteral("a\u2003b") << QByteArray("a\\u8195  b");
}

void TestWriter::escaping()
{
  QFETCH(QString, text);
  QFETCH(QByteArray, expected);
  QCOMPARE(escapeRtfText(text), expected);
}

void TestWriter::header()
{
  QTextDocument doc;
  QFont font(QStringLiteral("Liberation Serif"));
  // RTF counts font sizes in half points, so 10.5 points can be written exactly, as \fs21.
  font.setPointSizeF(10.5);
  doc.setDefaultFont(font);
  QTextCursor(&doc).insertText(QStringLiteral("x"));
  const QByteArray rtf = writeRtf(&doc);
  QVERIFY2(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Liberation Serif;}}"), rtf);
  // The lone semicolon is the automatic colour, entry 0, which is there even when the document
  // uses no colours.
  QVERIFY2(rtf.contains("{\\colortbl;}"), rtf);
  QVERIFY2(rtf.contains("\\uc1\\f0\\fs21"), rtf);
  QVERIFY(rtf.trimmed().endsWith('}'));
  // Counting braces is a fair test of nesting only because the text has none: an escaped \{ would
  // be counted as well.
  QCOMPARE(rtf.count('{'), rtf.count('}'));
}

void TestWriter::defaultsOmitted()
{
  // The comparison covers the whole body, so any word written for a property that still has its
  // default value would fail here.
  const QByteArray body = bodyOf(writeOne(QStringLiteral("Hello")));
  QCOMPARE(body.trimmed(), QByteArray("\\pard Hello\\par\r\n}"));

  // Each paragraph ends with its mark.
  QTextDocument doc;
  QTextCursor cursor(&doc);
  cursor.insertText(QStringLiteral("one"));
  cursor.insertBlock();
  cursor.insertText(QStringLiteral("two"));
  QCOMPARE(bodyOf(writeRtf(&doc)).trimmed(), QByteArray("\\pard one\\par\r\n\\pard two\\par\r\n}"));
}

void TestWriter::characterFormat_data()
{
  QTest::addColumn<QTextFormat>("format");
  QTest::addColumn<QByteArray>("expected");
  // Lets each row set up its format in a lambda. The format is stored as a plain QTextFormat, the
  // type of the column, and the test turns it back with toCharFormat.
  auto row = [](const char *name, auto setup, const char *expected) {
    QTextCharFormat f;
    setup(f);
    QTest::newRow(name) << QTextFormat(f) << QByteArray(expected);
  };
  row("bold", [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }, "{\\b x}");
  row("demibold is bold", [](QTextCharFormat &f) { f.setFontWeight(QFont::DemiBold); }, "{\\b x}");
  // In rows like this one the expected \pard followed directly by the text shows that no group was
  // opened. Together with the row above, it puts the limit for bold between Medium and DemiBold.
  row("medium is not bold", [](QTextCharFormat &f) { f.setFontWeight(QFont::Medium); }, "\\pard x");
  row("italic", [](QTextCharFormat &f) { f.setFontItalic(true); }, "{\\i x}");
  row("underline", [](QTextCharFormat &f) { f.setFontUnderline(true); }, "{\\ul x}");
  row("dotted underline", [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::DotLine); }, "{\\uld x}");
  row("dashed underline", [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::DashUnderline); }, "{\\uldash x}");
  row("dash-dot underline", [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::DashDotLine); }, "{\\uldashd x}");
  row("dash-dot-dot underline", [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::DashDotDotLine); }, "{\\uldashdd x}");
  row("wave underline", [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::WaveUnderline); }, "{\\ulwave x}");
  row("spell-check squiggle is not written", [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline); }, "\\pard x");
  row("strike-out", [](QTextCharFormat &f) { f.setFontStrikeOut(true); }, "{\\strike x}");
  row("superscript", [](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); }, "{\\super x}");
  row("subscript", [](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); }, "{\\sub x}");
  row("size in half points", [](QTextCharFormat &f) { f.setFontPointSize(14); }, "{\\fs28 x}");
  // 10.3 points are 20.6 half points, rounded to 21.
  row("fractional size rounds", [](QTextCharFormat &f) { f.setFontPointSize(10.3); }, "{\\fs21 x}");
  // Relies on characterFormat giving the document a 12 point default font; the two must change
  // together.
  row("default size omitted", [](QTextCharFormat &f) { f.setFontPointSize(12); }, "\\pard x");
  // Font 0 is the document's default, so the first other family becomes \f1.
  row("font", [](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Courier New")}); }, "{\\f1 x}");
  row("default font omitted", [](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Liberation Sans")}); }, "\\pard x");
  row("colour", [](QTextCharFormat &f) { f.setForeground(QColor(10, 20, 30)); }, "{\\cf1 x}");
  // The numbers are indexes into the colour table, where the background is the only entry besides
  // the automatic colour. \highlight is added for a standard highlight colour only, as the next
  // row shows.
  row("standard highlight", [](QTextCharFormat &f) { f.setBackground(Qt::yellow); }, "{\\chcbpat1\\cb1\\highlight1 x}");
  row("other background", [](QTextCharFormat &f) { f.setBackground(QColor(1, 2, 3)); }, "{\\chcbpat1\\cb1 x}");
  // The words come out in the writer's own order, size first, whatever order the properties were
  // set in.
  row("several at once", [](QTextCharFormat &f) {
    f.setFontWeight(QFont::Bold);
    f.setFontItalic(true);
    f.setFontUnderline(true);
    f.setFontPointSize(20);
  }, "{\\fs40\\b\\i\\ul x}");
}

void TestWriter::characterFormat()
{
  QFETCH(QTextFormat, format);
  QFETCH(QByteArray, expected);
  QTextDocument doc;
  // Fixes the defaults, since the rows for an omitted size and font compare against exactly these
  // two values.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(12);
  doc.setDefaultFont(font);
  QTextCursor(&doc).insertText(QStringLiteral("x"), format.toCharFormat());
  const QByteArray body = bodyOf(writeRtf(&doc));
  QVERIFY2(body.contains(expected), body);
}

// Red is used first as a text colour and then as a background, to show that both uses share one
// entry of the table.
void TestWriter::colourTable()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextCharFormat red, blue, redAgain;
  red.setForeground(QColor(255, 0, 0));
  blue.setForeground(QColor(0, 0, 255));
  blue.setBackground(QColor(255, 0, 0));
  cursor.insertText(QStringLiteral("r"), red);
  cursor.insertText(QStringLiteral("b"), blue);
  // The empty format is passed explicitly, because insertText without one would carry on with the
  // blue run's format.
  cursor.insertText(QStringLiteral("plain"), QTextCharFormat());
  const QByteArray rtf = writeRtf(&doc);
  // The automatic colour first, then each colour once, in order of use.
  QVERIFY2(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"), rtf);
  // Blue is the second colour met, hence \cf2, while its red background points back to entry 1.
  QVERIFY2(rtf.contains("{\\cf1 r}{\\cf2\\chcbpat1\\cb1\\highlight1 b}plain"), rtf);
}

void TestWriter::paragraphFormat_data()
{
  QTest::addColumn<QTextFormat>("format");
  QTest::addColumn<QByteArray>("expected");
  auto row = [](const char *name, auto setup, const char *expected) {
    QTextBlockFormat f;
    setup(f);
    QTest::newRow(name) << QTextFormat(f) << QByteArray(expected);
  };
  row("left is the default", [](QTextBlockFormat &f) { f.setAlignment(Qt::AlignLeft); }, "\\pard x");
  row("right", [](QTextBlockFormat &f) { f.setAlignment(Qt::AlignRight); }, "\\pard\\qr x");
  row("centre", [](QTextBlockFormat &f) { f.setAlignment(Qt::AlignHCenter); }, "\\pard\\qc x");
  row("justify", [](QTextBlockFormat &f) { f.setAlignment(Qt::AlignJustify); }, "\\pard\\qj x");
  // Pixels become twips at 15 to the pixel (1440 per inch over 96): 40 gives 600, -20 gives -300
  // and 8 gives 120.
  row("indents in twips", [](QTextBlockFormat &f) {
    f.setLeftMargin(40);
    f.setTextIndent(-20);
    f.setRightMargin(8);
  }, "\\pard\\fi-300\\li600\\ri120 x");
  row("spacing", [](QTextBlockFormat &f) {
    f.setTopMargin(4);
    f.setBottomMargin(16);
  }, "\\pard\\sb60\\sa240 x");
  // With \slmult1 the value counts in 240ths of a single line, so 150 percent is 360.
  row("proportional line height", [](QTextBlockFormat &f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); }, "\\pard\\sl360\\slmult1 x");
  // A negative \sl means exactly this height, a positive one at least this height. That sign is
  // all that tells this row from the next; 20 pixels are 300 twips in both.
  row("exact line height", [](QTextBlockFormat &f) { f.setLineHeight(20, QTextBlockFormat::FixedHeight); }, "\\pard\\sl-300\\slmult0 x");
  row("minimum line height", [](QTextBlockFormat &f) { f.setLineHeight(20, QTextBlockFormat::MinimumHeight); }, "\\pard\\sl300\\slmult0 x");
  row("single line height omitted", [](QTextBlockFormat &f) { f.setLineHeight(100, QTextBlockFormat::ProportionalHeight); }, "\\pard x");
  // The break has to come ahead of the paragraph's own words, so \page stands before \pard.
  row("page break before", [](QTextBlockFormat &f) { f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore); }, "\\page\\pard x");
  // The kept words go out unescaped right after \pard, which would otherwise reset them.
  row("kept paragraph words", [](QTextBlockFormat &f) { f.setProperty(model::KeptParagraphRtf, QByteArray("\\tx720\\tx1440")); }, "\\pard\\tx720\\tx1440 x");
}

void TestWriter::paragraphFormat()
{
  QFETCH(QTextFormat, format);
  QFETCH(QByteArray, expected);
  const QByteArray body = bodyOf(writeOne(QStringLiteral("x"), {}, format.toBlockFormat()));
  // Matching from the start of the body also catches stray words in front of \pard, which a search
  // anywhere in it would miss.
  QVERIFY2(body.startsWith(expected), body);
}

// A bullet is written twice over, in two generations of RTF list markup, and both must agree on
// font, indents and character.
void TestWriter::bulletList()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextBlockFormat bf;
  bf.setLeftMargin(24);
  // The offset is in pixels, like the margin: -24 * 15 gives \fi-360, next to \li360 from the left
  // margin of 24.
  bf.setProperty(model::ListFirstLineOffset, -24.0);
  cursor.setBlockFormat(bf);
  QTextListFormat lf;
  lf.setStyle(QTextListFormat::ListDisc);
  cursor.createList(lf);
  cursor.insertText(QStringLiteral("one"));
  // A new block copies the format of the one before it, list membership included, so the second
  // item needs no call of its own.
  cursor.insertBlock();
  cursor.insertText(QStringLiteral("two"));
  // The strings looked for below are long enough to be broken across lines, so the breaks are
  // taken out first.
  const QByteArray rtf = unwrapped(writeRtf(&doc));
  // The bullet is a character of the Symbol font, which has to be in the font table as \f1 before
  // the items can refer to it.
  QVERIFY2(rtf.contains("{\\f1\\ftech\\fcharset2 Symbol;}"), rtf);
  // Old readers see the \\pn groups, newer ones the list table.
  const QByteArray item = "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\ls1\\ilvl0\\fi-360\\li360 ";
  QVERIFY2(rtf.contains("{\\*\\listtable{\\list\\listtemplateid1\\listsimple{\\listlevel\\levelnfc23\\leveljc0\\levelstartat1"), rtf);
  // \leveltext starts with its length: \'01 for one character, then the bullet. \levelnumbers is
  // empty because a bullet has no place for a number.
  QVERIFY2(rtf.contains("{\\leveltext\\'01\\'b7;}{\\levelnumbers;}\\f1\\fi-360\\li360}\\listid1}}"), rtf);
  // A paragraph's \ls1 names an entry of this override table, which in turn points to the list
  // with id 1.
  QVERIFY2(rtf.contains("{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"), rtf);
  QVERIFY2(rtf.contains(item + "one\\par"), rtf);
  QVERIFY2(rtf.contains(item + "two"), rtf);
}

void TestWriter::numberedList()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextListFormat lf;
  lf.setStyle(QTextListFormat::ListDecimal);
  cursor.createList(lf);
  cursor.insertText(QStringLiteral("one"));
  cursor.insertBlock();
  cursor.insertText(QStringLiteral("two"));
  // The fresh block format leaves the first list; a plain insertBlock would have continued it.
  cursor.insertBlock(QTextBlockFormat());
  QTextListFormat roman;
  roman.setStyle(QTextListFormat::ListUpperRoman);
  cursor.createList(roman);
  cursor.insertText(QStringLiteral("three"));
  const QByteArray rtf = unwrapped(writeRtf(&doc));
  QVERIFY2(rtf.contains("{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta .}}"), rtf);
  // The number in \pntext is literal text for readers without list support, so the writer has to
  // count the items itself.
  QVERIFY2(rtf.contains("{\\pntext\\f0 2.\\tab}"), rtf);
  QVERIFY2(rtf.contains("{\\pntext\\f0 I.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pnucrm"), rtf);
  // Each list counts on its own: two lists, two overrides.
  QVERIFY2(rtf.contains("\\levelnfc0\\leveljc0\\levelstartat1\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"), rtf);
  QVERIFY2(rtf.contains("\\levelnfc1\\leveljc0"), rtf);
  QVERIFY2(rtf.contains("}\\ls1\\ilvl0 one"), rtf);
  QVERIFY2(rtf.contains("}\\ls2\\ilvl0 three"), rtf);
  // The Symbol font is listed only when a bullet needs it.
  QVERIFY2(!rtf.contains("Symbol"), rtf);
}

void TestWriter::table()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  cursor.insertText(QStringLiteral("before"));
  QTextTableFormat tf;
  tf.setBorder(0); // cell borders aside
  // \cellx gives the right edge of a cell, not its width, so the widths add up: 100 * 15 = 1500
  // and (100 + 200) * 15 = 4500.
  tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::FixedLength, 200)});
  QTextTable *table = cursor.insertTable(2, 2, tf);
  table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("A1"));
  table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("B1"));
  QTextCursor b2 = table->cellAt(1, 1).firstCursorPosition();
  b2.insertText(QStringLiteral("B2 first"));
  b2.insertBlock();
  b2.insertText(QStringLiteral("B2 second"));
  const QByteArray rtf = writeRtf(&doc);
  // The cell definitions are repeated for each row, so two rows give two matches.
  QCOMPARE(rtf.count("\\trowd\\trgaph0\\cellx1500\\cellx4500"), 2); // no padding
  QVERIFY2(rtf.contains("\\pard\\intbl A1\\cell"), rtf);
  QVERIFY2(rtf.contains("\\pard\\intbl B1\\cell"), rtf);
  // This is the cell left empty, at row 1, column 0. It still needs its paragraph and \cell, or
  // the cells after it would move one column to the left.
  QVERIFY2(rtf.contains("\\pard\\intbl\\cell"), rtf);
  // Inside a cell \par only separates paragraphs; the last one ends with \cell instead.
  QVERIFY2(rtf.contains("\\pard\\intbl B2 first\\par\r\n\\pard\\intbl B2 second\\cell"), rtf);
  QCOMPARE(rtf.count("\\row"), 2);
  // The carriage return is part of the search so that \cellx is not counted.
  QCOMPARE(rtf.count("\\cell\r"), 4);
  // The paragraph after the table leaves it.
  QVERIFY2(rtf.trimmed().endsWith("\\row\r\n\\pard\\par\r\n}"), rtf);

  // Merged cells keep one \cellx per grid column.
  QTextDocument merged;
  QTextTableFormat borderless;
  borderless.setBorder(0);
  QTextTable *t = QTextCursor(&merged).insertTable(2, 3, borderless);
  // Merges two rows by two columns from the top left corner. The f words mark the first cell of a
  // merge and the others its continuation, separately for the two directions.
  t->mergeCells(0, 0, 2, 2);
  const QByteArray mrtf = writeRtf(&merged);
  QVERIFY2(mrtf.contains("\\trowd\\trgaph0\\clvmgf\\clmgf\\cellx"), mrtf);
  QVERIFY2(mrtf.contains("\\trowd\\trgaph0\\clvmrg\\clmgf\\cellx"), mrtf);
  // One continued column in each of the two rows.
  QCOMPARE(mrtf.count("\\clmrg"), 2);
  // Two rows of three: the covered cells are still written, each with its own \cell.
  QCOMPARE(mrtf.count("\\cell\r"), 6);
}

void TestWriter::pngPicture()
{
  QTextDocument doc;
  const QImage image = testImage();
  // The picture is found by name, so this URL must match the name set on the image format.
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), image);
  QTextImageFormat f;
  f.setName(QStringLiteral("tesmo-pict:1"));
  f.setWidth(14);
  f.setHeight(10);
  QTextCursor(&doc).insertImage(f);
  const QByteArray rtf = writeRtf(&doc);
  // \picw and \pich are the picture's own pixels; the goals are the shown size in twips, 14 * 15 =
  // 210 and 10 * 15 = 150.
  QVERIFY2(rtf.contains("{\\pict\\pngblip\\picw7\\pich5\\picwgoal210\\pichgoal150\r\n"), rtf);
  const QImage back = QImage::fromData(pictData(rtf), "PNG");
  // PNG is lossless, so the pixels must match exactly. The conversion is needed because the
  // decoder may choose another pixel format, and QImage compares formats too.
  QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);

  // Without a size of its own the picture is shown at its pixels.
  QTextDocument unsized;
  unsized.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:2")), image);
  QTextCursor(&unsized).insertImage(QStringLiteral("tesmo-pict:2"));
  // Seven by five pixels at 15 twips each.
  QVERIFY2(writeRtf(&unsized).contains("\\picw7\\pich5\\picwgoal105\\pichgoal75"), writeRtf(&unsized));

  // A picture that cannot be found is left out rather than written broken.
  QTextDocument missing;
  QTextCursor(&missing).insertImage(QStringLiteral("tesmo-pict:404"));
  QVERIFY(!writeRtf(&missing).contains("\\pict"));
}

// Each row gives a kind of kept picture, any extra RTF words kept with it and the start of the
// group they must produce. Where there are extra words, they appear in place of a default word for
// the kind.
void TestWriter::keptPictureData_data()
{
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QByteArray>("extra");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("jpeg") << QStringLiteral("jpeg") << QByteArray() << QByteArray("{\\pict\\jpegblip\\picw7\\pich5\\picwgoal210\\pichgoal150");
  QTest::newRow("png kept as it came") << QStringLiteral("png") << QByteArray() << QByteArray("{\\pict\\pngblip\\picw7\\pich5");
  QTest::newRow("emf") << QStringLiteral("emf") << QByteArray() << QByteArray("{\\pict\\emfblip\\picw7");
  QTest::newRow("wmf with its mapping mode") << QStringLiteral("wmf") << QByteArray("\\wmetafile8") << QByteArray("{\\pict\\wmetafile8\\picw7");
  QTest::newRow("wmf without") << QStringLiteral("wmf") << QByteArray() << QByteArray("{\\pict\\wmetafile8\\picw7");
  QTest::newRow("dib with bits") << QStringLiteral("dib") << QByteArray("\\dibitmap0\\wbmbitspixel24") << QByteArray("{\\pict\\dibitmap0\\wbmbitspixel24\\picw7");
}

void TestWriter::keptPictureData()
{
  QFETCH(QString, kind);
  QFETCH(QByteArray, extra);
  QFETCH(QByteArray, expected);
  // The bytes are no valid picture, so they survive only if the writer copies them and does not
  // decode or encode again. The explicit length is needed because the data holds a zero byte,
  // where a C string would end.
  const QByteArray original = QByteArray("\xff\xd8\xff\xe0 not decoded, kept byte for byte \x00\x01\x7f\x80\xfe", 43);
  QTextDocument doc;
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), testImage());
  QTextImageFormat f;
  f.setName(QStringLiteral("tesmo-pict:1"));
  f.setWidth(14);
  f.setHeight(10);
  f.setProperty(model::PictureData, original);
  f.setProperty(model::PictureKind, kind);
  f.setProperty(model::PictureWidth, 7);
  f.setProperty(model::PictureHeight, 5);
  if (!extra.isEmpty())
    f.setProperty(model::PictureExtraRtf, extra);
  QTextCursor(&doc).insertImage(f);
  const QByteArray rtf = writeRtf(&doc);
  QVERIFY2(rtf.contains(expected), rtf);
  QCOMPARE(pictData(rtf), original);

  // A kept goal and scale that give the shown size are written back as they came.
  f.setProperty(model::PictureGoalWidth, 420);
  f.setProperty(model::PictureScaleX, 50);
  f.setProperty(model::PictureGoalHeight, 300);
  f.setProperty(model::PictureScaleY, 50);
  QTextDocument scaled;
  scaled.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), testImage());
  QTextCursor(&scaled).insertImage(f);
  QVERIFY2(writeRtf(&scaled).contains("\\picwgoal420\\pichgoal300\\picscalex50\\picscaley50"), writeRtf(&scaled));
  // Once the picture has been resized, its shown size wins.
  f.setWidth(28);
  QTextDocument resized;
  resized.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), testImage());
  QTextCursor(&resized).insertImage(f);
  // Width and height are judged apart. The new width of 28 pixels is 420 twips, no longer 420 at
  // 50 percent, so its scale goes; the height still fits and keeps \picscaley50.
  QVERIFY2(writeRtf(&resized).contains("\\picwgoal420\\pichgoal300\\picscaley50"), writeRtf(&resized));
  QVERIFY2(!writeRtf(&resized).contains("\\picscalex"), writeRtf(&resized));
}

// A kept object is RTF source already, so it must come out unescaped and unbroken, exactly between
// its neighbours. No image is registered under the name, so the object does not depend on finding
// one.
void TestWriter::keptObject()
{
  const QByteArray object = "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw100\\objh100{\\*\\objdata 0102}"
                            "{\\result{\\pict\\wmetafile8 0304}}}";
  QTextDocument doc;
  QTextCursor cursor(&doc);
  cursor.insertText(QStringLiteral("a"));
  QTextImageFormat f;
  f.setName(QStringLiteral("tesmo-pict:1"));
  f.setProperty(model::ObjectRtf, object);
  cursor.insertImage(f);
  cursor.insertText(QStringLiteral("b"));
  const QByteArray rtf = writeRtf(&doc);
  QVERIFY2(rtf.contains("a" + object + "b"), rtf);
}

// Hidden text lives in a property of a single placeholder character. The writer must put out the
// property's text, escaped like any other, in place of that character.
void TestWriter::hiddenText()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  cursor.insertText(QStringLiteral("shown"));
  QTextCharFormat hidden;
  hidden.setObjectType(model::HiddenTextObject);
  hidden.setProperty(model::HiddenText, QStringLiteral("secret {1}"));
  cursor.insertText(QString(QChar::ObjectReplacementCharacter), hidden);
  cursor.insertText(QStringLiteral("again"), QTextCharFormat());
  const QByteArray rtf = writeRtf(&doc);
  QVERIFY2(rtf.contains("shown{\\v secret \\{1\\}}again"), rtf);
}

void TestWriter::fields()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextCharFormat field;
  field.setProperty(model::FieldInstruction, QByteArray("PAGE"));
  cursor.insertText(QStringLiteral("3"), field);
  // A copy of the first format, so the two runs have the same instruction and differ only in
  // weight.
  QTextCharFormat boldField = field;
  boldField.setFontWeight(QFont::Bold);
  cursor.insertText(QStringLiteral("4"), boldField);
  cursor.insertText(QStringLiteral(" text "), QTextCharFormat());
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(QStringLiteral("https://example.org/a\\b"));
  cursor.insertText(QStringLiteral("site"), link);
  const QByteArray rtf = writeRtf(&doc);
  // Runs that share an instruction share one field.
  QVERIFY2(rtf.contains("{\\field{\\*\\fldinst PAGE}{\\fldrslt 3{\\b 4}}} text "), rtf);
  // A link has no stored instruction; one is made from its address, with the backslash doubled as
  // in ordinary text.
  QVERIFY2(rtf.contains("{\\field{\\*\\fldinst HYPERLINK \"https://example.org/a\\\\b\"}{\\fldrslt site}}"), rtf);
}

// Mixes short runs, bold groups, fields, overlong words and long stretches without any space, so
// that line breaks have to be found in all these settings.
void TestWriter::shortLines()
{
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  for (int i = 0; i < 200; ++i) {
    QTextCharFormat f = i % 2 ? bold : QTextCharFormat();
    if (i % 7 == 0)
      f.setProperty(model::FieldInstruction, QByteArray("PAGE"));
    cursor.insertText(QStringLiteral("word%1 ").arg(i), f);
    // Happens at 49, 99, 149 and 199. No format is given, so the text takes the one of the word
    // just inserted.
    if (i % 50 == 49)
      cursor.insertText(QString(500, u'x') + u' ' + QString(100, u'y'));
    // These 900 characters hold no space, so a break can fall only between two escapes.
    if (i == 120)
      cursor.insertText(QString(600, QChar(0x4e2d)) + QString(300, QChar(0xe9)), QTextCharFormat());
  }
  const QByteArray rtf = writeRtf(&doc);
  const QList<QByteArray> lines = rtf.split('\n');
  for (const QByteArray &line : lines)
    if (!line.contains("xxxxx")) // a word longer than a line stays whole
      QVERIFY2(line.size() < 260, line);
  QVERIFY(lines.size() > 10);
  // Breaking after \* would part it from the word it marks.
  QVERIFY(!rtf.contains("\\*\r\n")); // a starred destination keeps its word on its line
  // The breaks are invisible to readers: without CR and LF the text is unchanged.
  QByteArray joined = rtf;
  joined.replace("\r\n", "");
  // Covers the first three words: 0 is a field, 1 is bold and 2 is neither.
  QVERIFY(joined.contains("{\\field{\\*\\fldinst PAGE}{\\fldrslt word0 }}{\\b word1 }word2 "));
  QVERIFY(joined.contains(QByteArray(500, 'x') + ' ' + QByteArray(100, 'y')));
  QVERIFY(joined.contains("\\u20013?\\u20013?\\u20013?"));
  // The exact counts show that no character was lost or written twice around a break.
  QCOMPARE(joined.count("\\u20013?"), 600);
  QCOMPARE(joined.count("\\'e9"), 300);
}

void TestWriter::nullDocument()
{
  QVERIFY(writeRtf(nullptr).isEmpty());
  QTextDocument empty;
  // Even an empty QTextDocument has one block, so one empty paragraph is written.
  QCOMPARE(bodyOf(writeRtf(&empty)).trimmed(), QByteArray("\\pard\\par\r\n}"));
}

// Supplies main with the application object that fonts and text documents need. The .moc file is
// included below it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestWriter)
#include "tst_writer.moc"
