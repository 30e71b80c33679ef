#include "KeptObjectGroup.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <memory>

using namespace tesmo;

namespace {

const QByteArray kHeader = "{\\rtf1\\ansi\\ansicpg1252\\deff0"
                           "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fmodern\\fcharset0 Courier New;}"
                           "{\\f2\\fnil\\fcharset128 MS Mincho;}{\\f3\\fnil\\fcharset134 SimSun;}"
                           "{\\f4\\fnil\\fcharset204 Times Cyr;}{\\f5\\fnil\\fcharset161 Greek;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}\n";

QByteArray doc(const QByteArray &body) { return kHeader + body + "}"; }

std::unique_ptr<QTextDocument> read(const QByteArray &data, rtf::ReadResult *result = nullptr)
{
  auto document = std::make_unique<QTextDocument>();
  const rtf::ReadResult r = rtf::readRtf(data, document.get());
  if (result)
    *result = r;
  return document;
}

// Every block's text, tables included, one line each.
QString blocksText(const QTextDocument *document)
{
  QStringList lines;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    lines.append(block.text());
  return lines.join(QLatin1Char('\n'));
}

QTextCharFormat formatOf(const QTextDocument *document, const QString &probe)
{
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(probe))
        return it.fragment().charFormat();
  return QTextCharFormat();
}

QList<QTextImageFormat> imageFormats(const QTextDocument *document)
{
  QList<QTextImageFormat> found;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        for (qsizetype i = 0; i < it.fragment().length(); ++i)
          found.append(it.fragment().charFormat().toImageFormat());
  return found;
}

QByteArray hex(const QByteArray &bytes) { return bytes.toHex(); }

QByteArray pngBytes(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A 2×2 24-bit device-independent bitmap: header and rows padded to four bytes.
QByteArray dibBytes()
{
  QByteArray dib(40, '\0');
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
      dib[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  put32(0, 40);
  put32(4, 2);
  put32(8, 2);
  dib[12] = 1;
  dib[14] = 24;
  const char row[8] = {'\0', '\0', '\xff', '\0', '\xff', '\0', '\0', '\0'}; // red, green
  dib.append(row, 8).append(row, 8);
  return dib;
}

} // namespace

class ReaderTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void text_data();
  void text();
  void characterFormats_data();
  void characterFormats();
  void paragraphFormats_data();
  void paragraphFormats();
  void listsShareOneList_data();
  void listsShareOneList();
  void longListsStayLists();
  void tables();
  void nestedTableStandsInItsCell();
  void rowDefinedAfterItsFirstCell();
  void fields();
  void hiddenText();
  void pictures_data();
  void pictures();
  void cutShortPicturesShowAsDamaged_data();
  void cutShortPicturesShowAsDamaged();
  void pictureMemoryIsBounded();
  void shapePictureOverFallback();
  void objects_data();
  void objects();
  void documentDefaults();
  void emptyDocument();
  void notRtf();
  void robustness_data();
  void robustness();
  void deepNestingStaysBounded();
};

void ReaderTest::text_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("expected");

  QTest::newRow("plain paragraphs") << doc("One\\par Two\\par") << QStringLiteral("One\nTwo");
  QTest::newRow("last paragraph without par") << doc("One\\par Two") << QStringLiteral("One\nTwo");
  QTest::newRow("empty paragraph kept") << doc("One\\par\\par Two\\par") << QStringLiteral("One\n\nTwo");
  QTest::newRow("sect ends a paragraph, the break kept on the next") << doc("One\\sect Two") << QStringLiteral("One\n\uFFFCTwo");
  QTest::newRow("backslash newline ends a paragraph") << doc("One\\\nTwo") << QStringLiteral("One\nTwo");
  QTest::newRow("line tab") << doc("a\\line b\\tab c") << QStringLiteral("a\u2028b\tc");
  QTest::newRow("escaped braces and backslash") << doc("\\{x\\}\\\\") << QStringLiteral("{x}\\");
  QTest::newRow("special symbols") << doc("a\\~b\\-c\\_d") << QStringLiteral("a\u00a0b\u00adc\u2011d");
  QTest::newRow("named characters")
      << doc("\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\emspace\\enspace")
      << QStringLiteral("\u2014\u2013\u2018\u2019\u201c\u201d\u2022\u2003\u2002");
  QTest::newRow("hex in cp1252") << doc("caf\\'e9 \\'80\\'96\\'93") << QStringLiteral("café €\u2013\u201c");
  QTest::newRow("undefined cp1252 byte kept") << doc("\\'81") << QStringLiteral("\u0081");
  QTest::newRow("unicode with fallback") << doc("\\u233?t\\u8364?") << QStringLiteral("ét€");
  QTest::newRow("negative unicode") << doc("\\u-3913?") << QStringLiteral("\uf0b7");
  QTest::newRow("uc2 skips two") << doc("\\uc2\\u233??x") << QStringLiteral("éx");
  QTest::newRow("uc0 skips none") << doc("\\uc0\\u233 x") << QStringLiteral("éx");
  QTest::newRow("hex counts as one fallback") << doc("\\u8364\\'80x") << QStringLiteral("€x");
  QTest::newRow("control word counts as one fallback") << doc("\\uc1\\u8212\\emdash x") << QStringLiteral("\u2014x");
  QTest::newRow("fallback stops at group end") << doc("{\\uc3\\u233}x") << QStringLiteral("éx");
  QTest::newRow("uc is group state") << doc("{\\uc2 a}\\u233?b") << QStringLiteral("aéb");
  QTest::newRow("surrogate pair joined") << doc("\\u-10179?\\u-8704?") << QStringLiteral("\U0001F600");
  QTest::newRow("lone surrogate replaced") << doc("\\u-10179?x") << QStringLiteral("\ufffdx");
  QTest::newRow("upr reads the unicode part") << doc("{\\upr{ansi}{\\*\\ud{uni\\u233?}}}") << QStringLiteral("unié");
  QTest::newRow("cp932 double-byte hex") << doc("{\\f2 \\'93\\'fa\\'96\\'7b\\'8c\\'ea}") << QStringLiteral("日本語");
  QTest::newRow("cp932 literal trail byte") << doc("{\\f2 \\'83A}") << QStringLiteral("ア");
  QTest::newRow("cp932 pairs under a Latin font with an Asian associated font")
      << doc("{\\f1\\hich\\af1\\dbch\\af2\\loch\\f1 x\\'93\\'fa}") << QStringLiteral("x日");
  QTest::newRow("plain drops the associated font") << doc("{\\dbch\\af2\\plain\\f0 \\'e9}") << QStringLiteral("é");
  QTest::newRow("cp932 trail byte written as an escaped backslash") << doc("{\\f2 \\'95\\\\\\'95\\'5c}")
                                                                   << QStringLiteral("表表");
  QTest::newRow("cp936 Chinese") << doc("{\\f3 \\'d6\\'d0\\'ce\\'c4}") << QStringLiteral("中文");
  QTest::newRow("cp1251 Cyrillic") << doc("{\\f4 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}") << QStringLiteral("Привет");
  QTest::newRow("cp1253 Greek") << doc("{\\f5 \\'c5\\'eb\\'eb\\'dc\\'e4\\'e1}") << QStringLiteral("Ελλάδα");
  QTest::newRow("ansicpg without font charset") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'c0}") << QStringLiteral("А");
  QTest::newRow("mac code page") << QByteArray("{\\rtf1\\mac \\'8e}") << QStringLiteral("é");
  QTest::newRow("pc code page") << QByteArray("{\\rtf1\\pc \\'82}") << QStringLiteral("é");
  QTest::newRow("font name split across hex")
      << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82\\'72 Mincho;}}\\f0 x}") << QStringLiteral("x");
  QTest::newRow("info and header skipped")
      << doc("{\\info{\\title T}{\\author A}}{\\header H}{\\footer F}{\\footnote N}Body") << QStringLiteral("Body");
  QTest::newRow("unknown starred destination skipped") << doc("{\\*\\zzz hidden {nested}}Body") << QStringLiteral("Body");
  QTest::newRow("generator themedata datastore latentstyles rsid skipped")
      << doc("{\\*\\generator G;}{\\*\\themedata 0102}{\\*\\datastore 01}{\\*\\latentstyles\\lsdstimax1 x}"
             "{\\*\\rsidtbl \\rsid1}{\\stylesheet{\\s1 Heading;}}Body")
      << QStringLiteral("Body");
  QTest::newRow("blank after the star") << doc("{\\* \\zzz hidden}Body") << QStringLiteral("Body");
  QTest::newRow("starred known word skips the group") << doc("{\\*\\b x}y") << QStringLiteral("y");
  QTest::newRow("unknown words ignored") << doc("\\zzz12 a\\qwerty b") << QStringLiteral("ab");
  QTest::newRow("bookmarks kept on zero-width objects") << doc("a{\\*\\bkmkstart m}b{\\*\\bkmkend m}c") << QStringLiteral("a\uFFFCb\uFFFCc");
  QTest::newRow("pntext shown when pn is unknown") << doc("{\\pntext 1.\\tab}Item\\par") << QStringLiteral("1.\tItem");
  QTest::newRow("listtext dropped for a real list")
      << doc("{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}}}"
             "{\\listoverridetable{\\listoverride\\listid7\\ls1}}"
             "{\\listtext\\'95\\tab}\\ls1 Item\\par")
      << QStringLiteral("Item");
}

void ReaderTest::text()
{
  QFETCH(QByteArray, input);
  QFETCH(QString, expected);
  rtf::ReadResult result;
  auto document = read(input, &result);
  QVERIFY(result.ok);
  QCOMPARE(blocksText(document.get()), expected);
}

void ReaderTest::characterFormats_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("probe");
  QTest::addColumn<QString>("property");
  QTest::addColumn<QVariant>("expected");

  QTest::newRow("bold") << doc("{\\b bold}") << "bold" << "weight" << QVariant(int(QFont::Bold));
  QTest::newRow("bold off") << doc("\\b x\\b0 plain") << "plain" << "weight" << QVariant(int(QFont::Normal));
  QTest::newRow("italic") << doc("{\\i it}") << "it" << "italic" << QVariant(true);
  QTest::newRow("group restores") << doc("{\\i it} after") << "after" << "italic" << QVariant(false);
  QTest::newRow("plain resets") << doc("\\b\\i x\\plain y") << "y" << "weight" << QVariant(int(QFont::Normal));
  QTest::newRow("underline") << doc("{\\ul u}") << "u" << "underlineStyle" << QVariant(int(QTextCharFormat::SingleUnderline));
  QTest::newRow("underline reports fontUnderline") << doc("{\\ul u}") << "u" << "underline" << QVariant(true);
  QTest::newRow("underline dotted") << doc("{\\uld u}") << "u" << "underlineStyle" << QVariant(int(QTextCharFormat::DotLine));
  QTest::newRow("underline dash") << doc("{\\uldash u}") << "u" << "underlineStyle" << QVariant(int(QTextCharFormat::DashUnderline));
  QTest::newRow("underline wave") << doc("{\\ulwave u}") << "u" << "underlineStyle" << QVariant(int(QTextCharFormat::WaveUnderline));
  QTest::newRow("ulnone clears") << doc("\\ul x\\ulnone y") << "y" << "underlineStyle" << QVariant(int(QTextCharFormat::NoUnderline));
  QTest::newRow("ul0 clears") << doc("\\ul x\\ul0 y") << "y" << "underlineStyle" << QVariant(int(QTextCharFormat::NoUnderline));
  QTest::newRow("strike") << doc("{\\strike s}") << "s" << "strike" << QVariant(true);
  QTest::newRow("double strike") << doc("{\\striked1 s}") << "s" << "strike" << QVariant(true);
  QTest::newRow("size in half points") << doc("{\\fs21 s}") << "s" << "size" << QVariant(10.5);
  QTest::newRow("default size is 12") << doc("s") << "s" << "size" << QVariant(12.0);
  QTest::newRow("font name split across hex")
      << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82r Mincho;}}\\f0 x}") << "x" << "family"
      << QVariant(QStringLiteral("ＭＳ Mincho"));
  QTest::newRow("unbraced font table") << QByteArray("{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1\\froman Times;}\\f1 x}")
                                       << "x" << "family" << QVariant(QStringLiteral("Times"));
  QTest::newRow("font family") << doc("{\\f1 mono}") << "mono" << "family" << QVariant(QStringLiteral("Courier New"));
  QTest::newRow("default font family") << doc("text") << "text" << "family" << QVariant(QStringLiteral("Arial"));
  QTest::newRow("colour") << doc("{\\cf1 red}") << "red" << "foreground" << QVariant(QStringLiteral("#ff0000"));
  QTest::newRow("cf0 is automatic") << doc("\\cf1 x{\\cf0 auto}") << "auto" << "foreground" << QVariant(QString());
  QTest::newRow("colour out of table") << doc("{\\cf99 c}") << "c" << "foreground" << QVariant(QString());
  QTest::newRow("highlight") << doc("{\\highlight3 h}") << "h" << "background" << QVariant(QStringLiteral("#ffff00"));
  QTest::newRow("cb background") << doc("{\\cb2 h}") << "h" << "background" << QVariant(QStringLiteral("#0000ff"));
  QTest::newRow("chcbpat background") << doc("{\\chcbpat1 h}") << "h" << "background" << QVariant(QStringLiteral("#ff0000"));
  QTest::newRow("superscript") << doc("x{\\super 2}") << "2" << "valign" << QVariant(int(QTextCharFormat::AlignSuperScript));
  QTest::newRow("subscript") << doc("x{\\sub 2}") << "2" << "valign" << QVariant(int(QTextCharFormat::AlignSubScript));
  QTest::newRow("nosupersub") << doc("\\super x\\nosupersub y") << "y" << "valign" << QVariant(int(QTextCharFormat::AlignNormal));
  QTest::newRow("hyperlink field")
      << doc("{\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt link}}") << "link" << "anchor"
      << QVariant(QStringLiteral("https://example.org/"));
  QTest::newRow("hyperlink to a bookmark")
      << doc("{\\field{\\*\\fldinst HYPERLINK \\\\l \"part2\"}{\\fldrslt go}}") << "go" << "anchor"
      << QVariant(QStringLiteral("#part2"));
  QTest::newRow("field instruction kept") << doc("{\\field{\\*\\fldinst {PAGE }}{\\fldrslt 3}}") << "3" << "field"
                                          << QVariant(QByteArray("PAGE "));
  QTest::newRow("text after field is plain") << doc("{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}} next") << "next"
                                             << "field" << QVariant(QByteArray());
}

void ReaderTest::characterFormats()
{
  QFETCH(QByteArray, input);
  QFETCH(QString, probe);
  QFETCH(QString, property);
  QFETCH(QVariant, expected);
  auto document = read(input);
  const QTextCharFormat format = formatOf(document.get(), probe);
  QVERIFY2(format.isValid(), qPrintable(blocksText(document.get())));
  QVariant actual;
  if (property == QLatin1String("weight"))
    actual = format.fontWeight();
  else if (property == QLatin1String("italic"))
    actual = format.fontItalic();
  else if (property == QLatin1String("underline"))
    actual = format.fontUnderline();
  else if (property == QLatin1String("underlineStyle"))
    actual = int(format.underlineStyle());
  else if (property == QLatin1String("strike"))
    actual = format.fontStrikeOut();
  else if (property == QLatin1String("size"))
    actual = format.fontPointSize();
  else if (property == QLatin1String("family"))
    actual = format.fontFamilies().toStringList().value(0);
  else if (property == QLatin1String("foreground"))
    actual = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name() : QString();
  else if (property == QLatin1String("background"))
    actual = format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color().name() : QString();
  else if (property == QLatin1String("valign"))
    actual = int(format.verticalAlignment());
  else if (property == QLatin1String("anchor"))
    actual = format.isAnchor() ? format.anchorHref() : QString();
  else if (property == QLatin1String("field"))
    actual = format.property(model::FieldInstruction).toByteArray();
  QCOMPARE(actual, expected);
}

void ReaderTest::paragraphFormats_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<int>("block");
  QTest::addColumn<QString>("property");
  QTest::addColumn<QVariant>("expected");

  const QByteArray bullets = "{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}}"
                             "{\\list\\listid2{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}"
                             "{\\listlevel\\levelnfc4{\\leveltext\\'03(\\'01);}}}}"
                             "{\\listoverridetable{\\listoverride\\listid1\\ls1}{\\listoverride\\listid2\\ls2}}";
  using Align = Qt::Alignment;
  QTest::newRow("left by default") << doc("x") << 0 << "alignment" << QVariant(int(Qt::AlignLeft));
  QTest::newRow("centre") << doc("\\qc x\\par") << 0 << "alignment" << QVariant(int(Qt::AlignHCenter));
  QTest::newRow("right") << doc("\\qr x\\par") << 0 << "alignment" << QVariant(int(Qt::AlignRight));
  QTest::newRow("justify") << doc("\\qj x\\par") << 0 << "alignment" << QVariant(int(Qt::AlignJustify));
  QTest::newRow("last setting of the paragraph wins") << doc("\\qc x\\qr\\par") << 0 << "alignment" << QVariant(int(Qt::AlignRight));
  QTest::newRow("props carry to next paragraph") << doc("\\qc x\\par y\\par") << 1 << "alignment" << QVariant(int(Qt::AlignHCenter));
  QTest::newRow("pard resets") << doc("\\qc x\\par\\pard y\\par") << 1 << "alignment" << QVariant(int(Qt::AlignLeft));
  QTest::newRow("par inside a group keeps props") << doc("{\\qc x\\par}y\\par") << 0 << "alignment" << QVariant(int(Qt::AlignHCenter));
  QTest::newRow("left indent in pixels") << doc("\\li720 x") << 0 << "left" << QVariant(48.0);
  QTest::newRow("first line indent") << doc("\\fi-360\\li720 x") << 0 << "indent" << QVariant(-24.0);
  QTest::newRow("right indent") << doc("\\ri300 x") << 0 << "right" << QVariant(20.0);
  QTest::newRow("space before") << doc("\\sb240 x") << 0 << "top" << QVariant(16.0);
  QTest::newRow("space after") << doc("\\sa120 x") << 0 << "bottom" << QVariant(8.0);
  QTest::newRow("line spacing multiple") << doc("\\sl360\\slmult1 x") << 0 << "lineHeight" << QVariant(150.0);
  QTest::newRow("line spacing multiple type") << doc("\\sl360\\slmult1 x") << 0 << "lineHeightType"
                                              << QVariant(int(QTextBlockFormat::ProportionalHeight));
  QTest::newRow("line spacing at least") << doc("\\sl300\\slmult0 x") << 0 << "lineHeightType"
                                         << QVariant(int(QTextBlockFormat::MinimumHeight));
  QTest::newRow("line spacing at least value") << doc("\\sl300 x") << 0 << "lineHeight" << QVariant(20.0);
  QTest::newRow("line spacing exact") << doc("\\sl-300 x") << 0 << "lineHeightType" << QVariant(int(QTextBlockFormat::FixedHeight));
  QTest::newRow("absurd indent bounded") << doc("\\li99999999 x") << 0 << "left" << QVariant(2112.0);
  QTest::newRow("negative space bounded") << doc("\\sb-500 x") << 0 << "top" << QVariant(0.0);
  QTest::newRow("page break before next") << doc("a\\page b") << 1 << "pageBreak" << QVariant(true);
  QTest::newRow("page break at paragraph start") << doc("a\\par\\page b") << 1 << "pageBreak" << QVariant(true);
  QTest::newRow("page break not before first") << doc("a\\page b") << 0 << "pageBreak" << QVariant(false);
  QTest::newRow("bullet list") << doc(bullets + "\\ls1\\fi-360\\li720 a\\par") << 0 << "listStyle" << QVariant(int(QTextListFormat::ListDisc));
  QTest::newRow("list block left margin") << doc(bullets + "\\ls1\\fi-360\\li720 a\\par") << 0 << "left" << QVariant(48.0);
  QTest::newRow("list block text indent 0") << doc(bullets + "\\ls1\\fi-360\\li720 a\\par") << 0 << "indent" << QVariant(0.0);
  QTest::newRow("list first line offset") << doc(bullets + "\\ls1\\fi-360\\li720 a\\par") << 0 << "firstLineOffset" << QVariant(-24.0);
  QTest::newRow("numbered list") << doc(bullets + "\\ls2 a\\par") << 0 << "listStyle" << QVariant(int(QTextListFormat::ListDecimal));
  QTest::newRow("numbered suffix") << doc(bullets + "\\ls2 a\\par") << 0 << "suffix" << QVariant(QStringLiteral("."));
  QTest::newRow("second level letters") << doc(bullets + "\\ls2\\ilvl1 a\\par") << 0 << "listStyle" << QVariant(int(QTextListFormat::ListLowerAlpha));
  QTest::newRow("second level prefix") << doc(bullets + "\\ls2\\ilvl1 a\\par") << 0 << "prefix" << QVariant(QStringLiteral("("));
  QTest::newRow("second level suffix") << doc(bullets + "\\ls2\\ilvl1 a\\par") << 0 << "suffix" << QVariant(QStringLiteral(")"));
  QTest::newRow("list indent is 0") << doc(bullets + "\\ls2 a\\par") << 0 << "listIndent" << QVariant(0);
  QTest::newRow("unknown ls is a bullet") << doc("\\ls9 a\\par") << 0 << "listStyle" << QVariant(int(QTextListFormat::ListDisc));
  QTest::newRow("pard ends the list") << doc(bullets + "\\ls1 a\\par\\pard b\\par") << 1 << "listStyle" << QVariant(0);
  QTest::newRow("old bullet") << doc("{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}\\fi-360\\li720 a\\par")
                              << 0 << "listStyle" << QVariant(int(QTextListFormat::ListDisc));
  QTest::newRow("old numbering") << doc("{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}a\\par")
                                 << 0 << "listStyle" << QVariant(int(QTextListFormat::ListDecimal));
  QTest::newRow("old numbering suffix") << doc("{\\*\\pn\\pnlvlbody\\pnucrm{\\pntxtb (}{\\pntxta )}}a\\par")
                                        << 0 << "suffix" << QVariant(QStringLiteral(")"));
  QTest::newRow("old numbering roman") << doc("{\\*\\pn\\pnlvlbody\\pnucrm{\\pntxta )}}a\\par")
                                       << 0 << "listStyle" << QVariant(int(QTextListFormat::ListUpperRoman));
  QTest::newRow("old numbering letters") << doc("{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta )}}a\\par")
                                         << 0 << "listStyle" << QVariant(int(QTextListFormat::ListLowerAlpha));
  QTest::newRow("tab stops kept verbatim") << doc("\\tx1440\\tqr\\tx4320 x") << 0 << "kept"
                                          << QVariant(QByteArray("\\tx1440\\tqr\\tx4320"));
  QTest::newRow("paragraph borders read, cell borders not")
      << doc("\\trowd\\clbrdrt\\brdrs\\brdrw10\\cellx1000\\pard\\intbl\\brdrb\\brdrs\\brdrw15 a\\cell\\row") << 1 << "borders"
      << QVariant(QStringLiteral(";1 15 0 auto;;"));
  QTest::newRow("pard drops kept words") << doc("\\tx720 a\\par\\pard b") << 1 << "kept" << QVariant(QByteArray());
  Q_UNUSED(Align{});
}

void ReaderTest::paragraphFormats()
{
  QFETCH(QByteArray, input);
  QFETCH(int, block);
  QFETCH(QString, property);
  QFETCH(QVariant, expected);
  auto document = read(input);
  const QTextBlock b = document->findBlockByNumber(block);
  QVERIFY2(b.isValid(), qPrintable(blocksText(document.get())));
  const QTextBlockFormat format = b.blockFormat();
  const QTextList *list = b.textList();
  QVariant actual;
  if (property == QLatin1String("alignment"))
    actual = int(format.alignment());
  else if (property == QLatin1String("left"))
    actual = format.leftMargin();
  else if (property == QLatin1String("indent"))
    actual = format.textIndent();
  else if (property == QLatin1String("right"))
    actual = format.rightMargin();
  else if (property == QLatin1String("top"))
    actual = format.topMargin();
  else if (property == QLatin1String("bottom"))
    actual = format.bottomMargin();
  else if (property == QLatin1String("lineHeight"))
    actual = format.lineHeight();
  else if (property == QLatin1String("lineHeightType"))
    actual = format.lineHeightType();
  else if (property == QLatin1String("pageBreak"))
    actual = bool(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
  else if (property == QLatin1String("listStyle"))
    actual = list ? int(list->format().style()) : 0;
  else if (property == QLatin1String("prefix"))
    actual = list ? list->format().numberPrefix() : QStringLiteral("<no list>");
  else if (property == QLatin1String("suffix"))
    actual = list ? list->format().numberSuffix() : QStringLiteral("<no list>");
  else if (property == QLatin1String("listIndent"))
    actual = list ? list->format().indent() : -1;
  else if (property == QLatin1String("borders"))
    actual = format.stringProperty(model::ParagraphBorders);
  else if (property == QLatin1String("kept"))
    actual = format.property(model::KeptParagraphRtf).toByteArray();
  else if (property == QLatin1String("firstLineOffset"))
    actual = format.property(model::ListFirstLineOffset).toDouble();
  QCOMPARE(actual, expected);
}

void ReaderTest::listsShareOneList_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QList<int>>("listOfBlock"); // same number: same QTextList; -1: none

  const QByteArray tables = "{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}}"
                            "{\\list\\listid2{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}}}"
                            "{\\listoverridetable{\\listoverride\\listid1\\ls1}{\\listoverride\\listid2\\ls2}}";
  QTest::newRow("consecutive items share a list")
      << doc(tables + "\\ls1 a\\par b\\par c\\par") << QList<int>{0, 0, 0};
  QTest::newRow("a plain paragraph ends the list")
      << doc(tables + "\\ls2 a\\par\\pard b\\par\\ls2 c\\par") << QList<int>{0, -1, 1};
  QTest::newRow("two lists side by side") << doc(tables + "\\ls1 a\\par\\ls2 b\\par") << QList<int>{0, 1};
  QTest::newRow("old style bullets share a list")
      << doc("{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}a\\par{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}b\\par\\pard c\\par")
      << QList<int>{0, 0, -1};
}

void ReaderTest::listsShareOneList()
{
  QFETCH(QByteArray, input);
  QFETCH(QList<int>, listOfBlock);
  auto document = read(input);
  QCOMPARE(document->blockCount(), listOfBlock.size());
  QList<QTextList *> seen;
  for (int i = 0; i < listOfBlock.size(); ++i) {
    QTextList *list = document->findBlockByNumber(i).textList();
    if (listOfBlock[i] < 0) {
      QVERIFY2(!list, qPrintable(QStringLiteral("block %1").arg(i)));
      continue;
    }
    QVERIFY2(list, qPrintable(QStringLiteral("block %1").arg(i)));
    if (listOfBlock[i] < seen.size())
      QCOMPARE(list, seen[listOfBlock[i]]);
    else {
      QVERIFY(!seen.contains(list));
      seen.append(list);
    }
  }
}

void ReaderTest::longListsStayLists()
{
  // Long lists are split into several QTextLists (Qt revisits every item on each addition),
  // but every paragraph keeps its marker.
  QByteArray body;
  for (int i = 0; i < 1200; ++i)
    body += "{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}item\\par";
  auto document = read(doc(body));
  QCOMPARE(document->blockCount(), 1200);
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    QVERIFY(block.textList());
    QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
  }
}

void ReaderTest::tables()
{
  auto document = read(doc("Before\\par"
                           "\\trowd\\trgaph108\\cellx1500\\cellx4500\\pard\\intbl A1\\cell A2\\cell\\row"
                           "\\trowd\\trgaph108\\cellx1500\\cellx4500\\pard\\intbl B1\\cell {\\b B2}\\par second\\cell\\row"
                           "\\pard After\\par"));
  QTextTable *table = nullptr;
  for (QTextBlock block = document->begin(); block.isValid() && !table; block = block.next())
    table = QTextCursor(block).currentTable();
  QVERIFY(table);
  QCOMPARE(table->rows(), 2);
  QCOMPARE(table->columns(), 2);
  auto cellText = [&](int r, int c) {
    QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
    cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
  };
  QCOMPARE(cellText(0, 0), QStringLiteral("A1"));
  QCOMPARE(cellText(0, 1), QStringLiteral("A2"));
  QCOMPARE(cellText(1, 0), QStringLiteral("B1"));
  QCOMPARE(cellText(1, 1), QStringLiteral("B2\u2029second"));
  const QList<QTextLength> widths = table->format().columnWidthConstraints();
  QCOMPARE(widths.size(), 2);
  QCOMPARE(widths[0], QTextLength(QTextLength::FixedLength, 100));
  QCOMPARE(widths[1], QTextLength(QTextLength::FixedLength, 200));
  QCOMPARE(blocksText(document.get()), QStringLiteral("Before\nA1\nA2\nB1\nB2\nsecond\nAfter"));
  QCOMPARE(formatOf(document.get(), QStringLiteral("B2")).fontWeight(), int(QFont::Bold));

  // Long and wide tables: built whole, cells in reading order; cells past 256 join the last one.
  QByteArray rows;
  for (int r = 0; r < 2000; ++r)
    rows += "\\trowd\\cellx500\\cellx1000\\intbl r" + QByteArray::number(r) + "a\\cell r" + QByteArray::number(r) + "b\\cell\\row\n";
  QByteArray wide = "\\trowd\\intbl ";
  for (int c = 0; c < 300; ++c)
    wide += "c" + QByteArray::number(c) + "\\cell ";
  wide += "\\row";
  auto big = read(doc(rows + "\\pard between\\par" + wide));
  QList<QTextTable *> tables;
  for (QTextBlock block = big->begin(); block.isValid(); block = block.next())
    if (QTextTable *t = QTextCursor(block).currentTable(); t && !tables.contains(t))
      tables.append(t);
  QCOMPARE(tables.size(), 2);
  QCOMPARE(tables[0]->rows(), 2000);
  QCOMPARE(tables[0]->columns(), 2);
  QCOMPARE(QTextCursor(tables[0]->cellAt(1999, 1).firstCursorPosition()).block().text(), QStringLiteral("r1999b"));
  QCOMPARE(tables[1]->columns(), 256);
  QCOMPARE(QTextCursor(tables[1]->cellAt(0, 254).firstCursorPosition()).block().text(), QStringLiteral("c254"));
  const QString bigText = blocksText(big.get());
  QVERIFY(bigText.contains(QStringLiteral("c254\nc255\nc256\nc257")));
  QVERIFY(bigText.endsWith(QStringLiteral("c298\nc299\n")));

  // Cells whose paragraphs lack \intbl still belong to the row until \row.
  auto loose = read(doc("\\trowd\\cellx1000\\cellx2000\\intbl x\\cell\\pard y\\cell\\row\\pard after"));
  QCOMPARE(blocksText(loose.get()), QStringLiteral("\nx\ny\nafter"));

  // A \par just before \cell ends the cell's paragraph and opens no empty one.
  auto closed = read(doc("\\trowd\\cellx1000\\cellx2000{\\pard\\intbl one\\par}\\cell{\\pard\\intbl two\\par\\par}\\cell\\row"));
  QCOMPARE(blocksText(closed.get()), QStringLiteral("\none\ntwo\n\n"));
}

void ReaderTest::nestedTableStandsInItsCell()
{
  // Word's form: the inner row's cells end with \nestcell, its definition comes at its end.
  auto document = read(doc("\\trowd\\cellx3000\\pard\\intbl\\itap1 outer\\par"
                           "\\pard\\intbl\\itap2 n1\\nestcell n2\\nestcell"
                           "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
                           "\\pard\\intbl\\itap1 tail\\cell\\row\\pard After"));
  const QString text = blocksText(document.get());
  QVERIFY2(text.endsWith(QStringLiteral("After")), qPrintable(text));
  QVERIFY2(!text.contains(u'\t'), qPrintable(text));
  QTextTable *outer = nullptr;
  for (QTextFrame *frame : document->rootFrame()->childFrames())
    if ((outer = qobject_cast<QTextTable *>(frame)))
      break;
  QVERIFY(outer);
  QCOMPARE(outer->rows(), 1);
  QCOMPARE(outer->columns(), 1);
  QCOMPARE(outer->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("outer"));
  QCOMPARE(outer->cellAt(0, 0).lastCursorPosition().block().text(), QStringLiteral("tail"));
  QCOMPARE(outer->childFrames().size(), 1);
  auto *inner = qobject_cast<QTextTable *>(outer->childFrames().first());
  QVERIFY(inner);
  QCOMPARE(inner->rows(), 1);
  QCOMPARE(inner->columns(), 2);
  QCOMPARE(inner->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("n1"));
  QCOMPARE(inner->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("n2"));
  // Its columns are those of its own row's definition.
  const QList<QTextLength> widths = inner->format().columnWidthConstraints();
  QCOMPARE(widths.size(), 2);
  QCOMPARE(widths.at(1).rawValue(), tesmo::units::twipsToPixels(1000));
}

// LibreOffice gives a row whose first cell holds a table its definition after that cell: the
// row is the same as one defined before its cells, lines and widths included.
void ReaderTest::rowDefinedAfterItsFirstCell()
{
  const QByteArray row = "\\trowd\\trgaph108\\clbrdrt\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\cellx2000"
                         "\\clbrdrl\\brdrs\\brdrw10\\clcbpat1\\cellx5000";
  const QByteArray inner = "\\pard\\intbl\\itap2 n1\\nestcell n2\\nestcell"
                           "{\\*\\nesttableprops\\trowd\\cellx900\\cellx1800\\nestrow}{\\nonesttables\\par}";
  const QByteArray before = row + inner + "\\pard\\intbl first\\cell\\pard\\intbl second\\cell\\row\\pard After";
  const QByteArray late = inner + "\\pard\\intbl first\\cell" + row + "\\pard\\intbl second\\cell\\row\\pard After";
  auto expected = read(doc(before));
  auto document = read(doc(late));
  QCOMPARE(blocksText(document.get()), blocksText(expected.get()));
  QCOMPARE(rtf::writeRtf(document.get()), rtf::writeRtf(expected.get()));
  // Word's form, the definition given again just before \row, reads as before too.
  auto again = read(doc(row + inner + "\\pard\\intbl first\\cell\\pard\\intbl second\\cell{" + row + "\\row}\\pard After"));
  QCOMPARE(rtf::writeRtf(again.get()), rtf::writeRtf(expected.get()));
}

void ReaderTest::fields()
{
  // Nothing is fetched: an INCLUDEPICTURE field shows its result only.
  auto document = read(doc("{\\field{\\*\\fldinst INCLUDEPICTURE \"/etc/passwd\" \\\\d}{\\fldrslt shown}} "
                           "{\\field{\\*\\fldinst HYPERLINK \"http://a.example/\" \\\\o \"tip\"}{\\fldrslt {\\ul one}{\\b two}}}"));
  QCOMPARE(blocksText(document.get()), QStringLiteral("shown onetwo"));
  QCOMPARE(formatOf(document.get(), QStringLiteral("shown")).property(model::FieldInstruction).toByteArray(),
           QByteArray("INCLUDEPICTURE \"/etc/passwd\" \\d"));
  const QTextCharFormat two = formatOf(document.get(), QStringLiteral("two"));
  QVERIFY(two.isAnchor());
  QCOMPARE(two.anchorHref(), QStringLiteral("http://a.example/"));
  QCOMPARE(two.fontWeight(), int(QFont::Bold));
  QVERIFY(formatOf(document.get(), QStringLiteral("one")).fontUnderline());
}

void ReaderTest::hiddenText()
{
  auto document = read(doc("a{\\v secret}b"));
  QCOMPARE(blocksText(document.get()), QStringLiteral("a\ufffcb"));
  const QTextCharFormat format = formatOf(document.get(), QString(QChar::ObjectReplacementCharacter));
  QCOMPARE(format.objectType(), int(model::HiddenTextObject));
  QCOMPARE(format.property(model::HiddenText).toString(), QStringLiteral("secret"));
}

void ReaderTest::pictures_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QSize>("imageSize");  // of the registered resource
  QTest::addColumn<QSize>("shownSize");  // width and height of the format
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<QByteArray>("extra");

  const QByteArray png = pngBytes(4, 3);
  QTest::newRow("png from hex with goal and scale")
      << doc("{\\pict\\pngblip\\picw4\\pich3\\picwgoal1500\\pichgoal600\\picscalex50\\picscaley100\n" + hex(png) + "}")
      << "png" << QSize(4, 3) << QSize(50, 40) << png << QByteArray();
  QTest::newRow("png from bin") << doc("{\\pict\\pngblip\\picw4\\pich3\\bin" + QByteArray::number(png.size()) + " " + png + "}")
                                << "png" << QSize(4, 3) << QSize(4, 3) << png << QByteArray();
  QTest::newRow("png hex with bad digits read leniently")
      << doc("{\\pict\\pngblip " + hex(png).insert(10, "zz\n ") + "}") << "png" << QSize(4, 3) << QSize(4, 3) << png
      << QByteArray();
  const QByteArray dib = dibBytes();
  QTest::newRow("dib") << doc("{\\pict\\dibitmap0\\picw2\\pich2\\picbpp24 " + hex(dib) + "}") << "dib" << QSize(2, 2)
                       << QSize(2, 2) << dib << QByteArray("\\dibitmap0\\picbpp24");
  const QByteArray wmf = QByteArray::fromHex("010009000003");
  QTest::newRow("wmf placeholder of goal size")
      << doc("{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720\\picbmp\\picbpp4 " + hex(wmf) + "}")
      << "wmf" << QSize(96, 48) << QSize(96, 48) << wmf << QByteArray("\\wmetafile8\\picbmp\\picbpp4");
  QTest::newRow("emf placeholder from picw in hundredths of mm")
      << doc("{\\pict\\emfblip\\picw2540\\pich1270 0102}") << "emf" << QSize(96, 48) << QSize(96, 48)
      << QByteArray::fromHex("0102") << QByteArray();
  const QByteArray mono = QByteArray::fromHex("80004000"); // 2 rows, 2 bytes each
  QTest::newRow("wbitmap monochrome") << doc("{\\pict\\wbitmap0\\picw2\\pich2\\picwbmwidthbytes2\\picbpp1 " + hex(mono) + "}")
                                      << "wbitmap" << QSize(2, 2) << QSize(2, 2) << mono
                                      << QByteArray("\\wbitmap0\\picwbmwidthbytes2\\picbpp1");
  QTest::newRow("absurd sizes are bounded")
      << doc("{\\pict\\wmetafile8\\picwgoal2147483647\\pichgoal-5 00}") << "wmf" << QSize(256, 32) << QSize(2000, 3)
      << QByteArray(1, '\0') << QByteArray("\\wmetafile8");
}

void ReaderTest::pictures()
{
  QFETCH(QByteArray, input);
  QFETCH(QString, kind);
  QFETCH(QSize, imageSize);
  QFETCH(QSize, shownSize);
  QFETCH(QByteArray, data);
  QFETCH(QByteArray, extra);
  auto document = read(input);
  const QList<QTextImageFormat> found = imageFormats(document.get());
  QCOMPARE(found.size(), 1);
  const QTextImageFormat format = found.first();
  QVERIFY(format.name().startsWith(QLatin1String("tesmo-pict:")));
  const QImage image = document->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
  QCOMPARE(image.size(), imageSize);
  QCOMPARE(QSize(qRound(format.width()), qRound(format.height())), shownSize);
  QCOMPARE(format.property(model::PictureKind).toString(), kind);
  QCOMPARE(format.property(model::PictureData).toByteArray(), data);
  QCOMPARE(format.property(model::PictureExtraRtf).toByteArray(), extra);
}

void ReaderTest::cutShortPicturesShowAsDamaged_data()
{
  QTest::addColumn<QByteArray>("input");
  // Readers would fill the rest of each with memory no file filled, or with their own grey.
  QImage image(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 6, y * 8, 200));
  auto encoded = [&image](const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
  };
  const QByteArray png = encoded("PNG"), jpeg = encoded("JPG");
  QTest::newRow("png cut short") << doc("{\\pict\\pngblip " + hex(png.left(png.size() * 2 / 3)) + "}");
  QTest::newRow("jpeg cut short") << doc("{\\pict\\jpegblip " + hex(jpeg.left(jpeg.size() * 3 / 4)) + "}");
  const QByteArray dib = dibBytes();
  QTest::newRow("dib without its last row") << doc("{\\pict\\dibitmap0 " + hex(dib.left(dib.size() - 8)) + "}");
}

void ReaderTest::cutShortPicturesShowAsDamaged()
{
  QFETCH(QByteArray, input);
  rtf::ReadResult result;
  auto document = read(input, &result);
  const QList<QTextImageFormat> found = imageFormats(document.get());
  QCOMPARE(found.size(), 1);
  const QImage image = document->resource(QTextDocument::ImageResource, QUrl(found.first().name())).value<QImage>();
  QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), qRgb(0xE0, 0xE0, 0xE0)); // the damaged picture
  QCOMPARE(result.warnings, QStringList(QStringLiteral("Données d'image illisibles (image n° 1)")));
}

void ReaderTest::pictureMemoryIsBounded()
{
  // Thousands of tiny pictures asking for huge sizes: placeholders stop growing with the budget.
  QByteArray body;
  for (int i = 0; i < 3000; ++i)
    body += "{\\pict\\wmetafile8\\picwgoal299999\\pichgoal299999 00}";
  auto document = read(doc(body));
  const QList<QTextImageFormat> found = imageFormats(document.get());
  QCOMPARE(found.size(), 3000);
  qint64 bytes = 0;
  for (const QTextImageFormat &format : found)
    bytes += document->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>().sizeInBytes();
  QVERIFY2(bytes < (80ll << 20), qPrintable(QString::number(bytes)));
  // Shown within a screen-sized box until they would make the document too tall to lay out,
  // then small; the size asked for is what is written back.
  QCOMPARE(qRound(found.first().width()), 2000);
  QCOMPARE(qRound(found.last().width()), 32);
  QVERIFY(found.last().boolProperty(model::PictureShownReduced));
}

void ReaderTest::shapePictureOverFallback()
{
  const QByteArray png = pngBytes(2, 2);
  auto both = read(doc("{\\*\\shppict{\\pict\\pngblip " + hex(png) + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}x"));
  QList<QTextImageFormat> found = imageFormats(both.get());
  QCOMPARE(found.size(), 1);
  QCOMPARE(found.first().property(model::PictureKind).toString(), QStringLiteral("png"));

  auto fallbackOnly = read(doc("{\\nonshppict{\\pict\\wmetafile8 0102}}x"));
  found = imageFormats(fallbackOnly.get());
  QCOMPARE(found.size(), 1);
  QCOMPARE(found.first().property(model::PictureKind).toString(), QStringLiteral("wmf"));
}

void ReaderTest::objects_data()
{
  QTest::addColumn<QByteArray>("object");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("className");
  QTest::addColumn<QSize>("shownSize");

  const QByteArray png = pngBytes(3, 3);
  QTest::newRow("embedded object with picture result")
      << QByteArray("{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw600\\objh300{\\*\\objdata 01050000{}\\bin2 }}}"
                    "{\\result{\\pict\\pngblip\\picwgoal600\\pichgoal300 " + hex(png) + "}}}")
      << QStringLiteral("a\ufffcb") << QStringLiteral("Paint.Picture") << QSize(40, 20);
  QTest::newRow("linked object without result")
      << QByteArray("{\\object\\objlink\\objupdate{\\*\\objclass Package}\\objw480\\objh480{\\*\\objdata 0105}}")
      << QStringLiteral("a\ufffcb") << QStringLiteral("Package") << QSize(32, 32);
  QTest::newRow("object whose result is text")
      << QByteArray("{\\object\\objemb{\\*\\objclass Word.Document.8}\\objw300\\objh150{\\*\\objdata 00}{\\result{inner text}}}")
      << QStringLiteral("a\ufffcinner textb") << QStringLiteral("Word.Document.8") << QSize(20, 10);
}

void ReaderTest::objects()
{
  QFETCH(QByteArray, object);
  QFETCH(QString, text);
  QFETCH(QString, className);
  QFETCH(QSize, shownSize);
  auto document = read(doc("a" + object + "b"));
  QCOMPARE(blocksText(document.get()), text);
  const QList<QTextImageFormat> found = imageFormats(document.get());
  QCOMPARE(found.size(), 1);
  const QTextImageFormat format = found.first();
  QCOMPARE(keptObjectGroup(format), object);
  QCOMPARE(format.property(model::ObjectClass).toString(), className);
  QCOMPARE(QSize(qRound(format.width()), qRound(format.height())), shownSize);
  QVERIFY(!document->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>().isNull());
  // Text shown from the result is marked: it is inside the kept group already.
  QVERIFY(!formatOf(document.get(), QStringLiteral("a")).property(model::ObjectResultText).toBool());
  if (text.contains(QLatin1String("inner")))
    QVERIFY(formatOf(document.get(), QStringLiteral("inner")).property(model::ObjectResultText).toBool());
}

void ReaderTest::documentDefaults()
{
  auto document = read("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\*\\defchp \\fs20}x}");
  QCOMPARE(document->defaultFont().families().value(0), QStringLiteral("Courier New"));
  QCOMPARE(document->defaultFont().pointSizeF(), 10.0);
  QCOMPARE(formatOf(document.get(), QStringLiteral("x")).fontPointSize(), 10.0);
  // \plain goes back to the document's default characters, not to a fixed 12 points.
  auto reset = read("{\\rtf1\\ansi{\\*\\defchp \\fs22}\\fs30 x\\pard\\plain y\\par}");
  QCOMPARE(formatOf(reset.get(), QStringLiteral("y")).fontPointSize(), 11.0);

  auto plain = read("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}x}");
  QCOMPARE(plain->defaultFont().families().value(0), QStringLiteral("Arial"));
  QCOMPARE(plain->defaultFont().pointSizeF(), 12.0);
}

void ReaderTest::emptyDocument()
{
  QTextDocument document;
  document.setPlainText(QStringLiteral("old\ncontent"));
  rtf::ReadResult result = rtf::readRtf("{\\rtf1\\ansi}", &document);
  QVERIFY(result.ok);
  QCOMPARE(document.blockCount(), 1);
  QVERIFY(document.isEmpty());
  QVERIFY(!document.isUndoAvailable());
}

void ReaderTest::notRtf()
{
  QVERIFY(rtf::looksLikeRtf("  \r\n{\\rtf1 x}"));
  QVERIFY(!rtf::looksLikeRtf("{\\rt"));
  QVERIFY(rtf::looksLikeRtf("\xEF\xBB\xBF{\\rtf1 x}"));
  QTextDocument marked;
  QVERIFY(rtf::readRtf("\xEF\xBB\xBF \r\n{\\rtf1 x}", &marked).ok);
  QCOMPARE(marked.toPlainText(), QStringLiteral("x"));
  QVERIFY(!rtf::looksLikeRtf("hello"));
  QTextDocument document;
  const rtf::ReadResult result = rtf::readRtf("plain text\nsecond line", &document);
  QVERIFY(!result.ok);
  QCOMPARE(document.toPlainText(), QStringLiteral("plain text\nsecond line"));
}

void ReaderTest::robustness_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("mustContain");
  QTest::addColumn<bool>("warns");

  QTest::newRow("well formed gives no warning") << doc("fine") << "fine" << false;
  QTest::newRow("unclosed groups") << QByteArray("{\\rtf1 {\\b bold {\\i more") << "bold more" << true;
  QTest::newRow("extra closing braces") << QByteArray("{\\rtf1 a}}} b}") << "a" << true;
  QTest::newRow("text after the end is read") << QByteArray("{\\rtf1 a} tail") << "tail" << true;
  QTest::newRow("truncated in a word") << QByteArray("{\\rtf1 text\\par more\\b") << "more" << true;
  QTest::newRow("truncated in hex") << QByteArray("{\\rtf1 text\\'") << "text" << true;
  QTest::newRow("truncated in a picture") << QByteArray("{\\rtf1 a{\\pict\\pngblip 8950") << "a" << true;
  QTest::newRow("truncated in the font table") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Ari") << "" << true;
  QTest::newRow("NUL bytes") << QByteArray("{\\rtf1 a\0b\0\0c}", 14) << "abc" << false;
  QTest::newRow("bin past the end") << QByteArray("{\\rtf1 keep{\\pict\\bin999999 abc}") << "keep" << true;
  QTest::newRow("bin inside a skipped group")
      << QByteArray("{\\rtf1 {\\*\\zzz \\bin3 }}}}after}") << "after" << false;
  QTest::newRow("absurd numbers")
      << QByteArray("{\\rtf1 \\fs99999999999\\li-99999999999\\fi2147483647\\sl-2147483648\\cf999999999\\f-5"
                    "\\ls2147483647\\ilvl99\\uc2147483647\\u99999999999 x\\u-99999999999 y}")
      << "" << false;
  QTest::newRow("absurd style numbers")
      << QByteArray("{\\rtf1{\\stylesheet{\\s0 Normal;}{\\*\\cs2147483647\\b Big;}{\\s-2147483648\\sbasedon2147483647 Low;}}"
                    "\\s-2147483648\\cs2147483647 x\\par}")
      << "x" << false;
  QTest::newRow("huge uc does not eat the document") << QByteArray("{\\rtf1 \\uc2147483647\\u233 abcdefghijklmnop}")
                                                     << "p" << false;
  QTest::newRow("garbage") << QByteArray("{\\rtf1 \\\\\\'\\{}}{{\\*\\\xff\xfe\x01 \\'zz\\u\\bin\\cellx\\row\\cell x")
                           << "x" << true;
  QTest::newRow("control word of 40 letters") << QByteArray("{\\rtf1 \\" + QByteArray(40, 'q') + " kept}") << "kept" << true;
  QTest::newRow("row and cell without table") << QByteArray("{\\rtf1 \\cell a\\row b\\nestrow c}") << "b" << false;
  QTest::newRow("table never ended") << QByteArray("{\\rtf1 \\trowd\\cellx100\\intbl a\\cell b") << "b" << true;
  QTest::newRow("cellx absurd") << QByteArray("{\\rtf1 \\trowd\\cellx-2147483648\\cellx2147483647\\intbl a\\cell\\row}")
                                << "a" << false;
  QTest::newRow("object never closed") << QByteArray("{\\rtf1 a{\\object{\\result{\\pict\\pngblip 00") << "a" << true;
  QTest::newRow("fields without parts") << QByteArray("{\\rtf1 {\\field}{\\fldrslt x}{\\field{\\fldrslt y}}}") << "y" << false;
}

void ReaderTest::robustness()
{
  QFETCH(QByteArray, input);
  QFETCH(QString, mustContain);
  QFETCH(bool, warns);
  rtf::ReadResult result;
  auto document = read(input, &result);
  QVERIFY(result.ok);
  QVERIFY2(document->toPlainText().contains(mustContain), qPrintable(document->toPlainText()));
  QVERIFY2(result.warnings.isEmpty() != warns, qPrintable(result.warnings.join(QLatin1Char('\n'))));
}

void ReaderTest::deepNestingStaysBounded()
{
  // 100,000 groups deep: read without recursion, the text inside kept.
  const int depth = 100000;
  QByteArray input = "{\\rtf1 start";
  input += QByteArray(depth, '{');
  input += "\\b deep";
  input += QByteArray(depth, '}');
  input += " end}";
  rtf::ReadResult result;
  auto document = read(input, &result);
  QVERIFY(result.ok);
  QCOMPARE(document->toPlainText(), QStringLiteral("startdeep end"));
  QVERIFY(!result.warnings.isEmpty()); // the depth guard says it stopped following formats

  // Unclosed, too.
  QByteArray open = "{\\rtf1 x" + QByteArray(depth, '{') + "y";
  auto unclosed = read(open, &result);
  QCOMPARE(unclosed->toPlainText(), QStringLiteral("xy"));
}

QTEST_MAIN(ReaderTest)
#include "tst_reader.moc"
