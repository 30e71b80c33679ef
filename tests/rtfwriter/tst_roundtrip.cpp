// Round trips: build a document, check it, write it, read it back, check it again; then write
// what was read and expect the very same file.

#include "KeptObjectGroup.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <functional>

namespace model = tesmo::model;
namespace units = tesmo::units;
using tesmo::rtf::readRtf;
using tesmo::rtf::writeRtf;

namespace {

// --- finding things in a document ---------------------------------------------------------------

QTextFragment fragmentWith(const QTextDocument &doc, const QString &text)
{
  // The text has to lie inside one run: a phrase split between two formats is not found. The first
  // run in document order that contains it wins, so a caller picks a word that does not occur
  // earlier, even as part of a longer one.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(text))
        return it.fragment();
  // An invalid fragment stands for "not found". rightToLeftRuns tests isValid() before it goes on
  // and prints the document's text when the run is missing.
  return {};
}

// Unlike fragmentWith, this looks at a paragraph's whole text, so a change of format inside the
// phrase does not hide it. The walk over blocks also enters table cells. The first paragraph that
// contains the text wins; an invalid block means none does.
QTextBlock blockWith(const QTextDocument &doc, const QString &text)
{
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.text().contains(text))
      return b;
  return {};
}

// The font a run is shown in: its own properties over the document's default.
QFont shownFont(const QTextDocument &doc, const QTextCharFormat &f)
{
  // A run's format holds just the properties set on it, and resolve() fills the gaps from the
  // default font. A size the builder left to the default and the same size given on the run by the
  // reader thus compare equal: "plain" is 11 points either way.
  return f.font().resolve(doc.defaultFont());
}

// Qt joins neighbouring pictures of identical format into one fragment, with one replacement
// character for each picture. The format is therefore added once per character: two equal pictures
// side by side give a fragment of length 2 and two entries, where counting fragments would give
// one.
QList<QTextImageFormat> images(const QTextDocument &doc)
{
  QList<QTextImageFormat> result;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        for (int i = 0; i < it.fragment().length(); ++i)
          result.append(it.fragment().charFormat().toImageFormat());
  return result;
}

// The picture is looked up under the name its format carries, which is also its resource key. A
// resource may be held as a decoded image or as encoded bytes, and both are accepted, so the
// checks do not depend on which form the document has.
QImage imageOf(const QTextDocument &doc, const QTextImageFormat &f)
{
  const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
  if (v.typeId() == QMetaType::QImage)
    return v.value<QImage>();
  if (v.typeId() == QMetaType::QByteArray)
    return QImage::fromData(v.toByteArray());
  // No resource, or one of another type, gives a null image. Two null images are equal, so in
  // corpus a picture without an image in both documents passes, while one that lost its image on
  // the way does not.
  return {};
}

// The pixels follow from the size alone, so a check can make the expected picture again instead of
// storing it. Red grows with x and green with y, which shows up swapped or mirrored axes: in a 13
// x 9 image the pixel (1, 1) is red 255/13 = 19, green 255/9 = 28, blue 2. Alpha is fully opaque,
// so a format without alpha loses nothing.
QImage testImage(int w, int h)
{
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, (x + y) % 256, 255));
  return image;
}

// The buffer writes straight into data, so the bytes are complete once save() returns. The format
// is a name Qt knows, here "PNG" or "JPEG".
QByteArray encode(const QImage &image, const char *format)
{
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return data;
}

// --- the cases ------------------------------------------------------------------------------------

QTextCharFormat charFormat(std::function<void(QTextCharFormat &)> setup)
{
  // Starting from an empty format means the run carries just what setup sets; everything else is
  // left to the document's default font. That lets a case give a format in the same line as the
  // text it applies to.
  QTextCharFormat f;
  setup(f);
  return f;
}

// The characters chosen are those a plain copy into RTF would break: braces and the backslash are
// its syntax, letters outside ASCII need escapes, and the emoji takes two UTF-16 units that must
// stay together. The tab and the line break within a paragraph have control words of their own.
void buildText(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("Braces {x} and \\ backslash, accents été, euro €, "
                              "Greek αβγ, CJK 中文, emoji 😀, nbsp\u00a0here"));
  c.insertBlock();
  c.insertText(QStringLiteral("tab\there, line\u2028break"));
  // Two breaks in a row leave the third of the four paragraphs empty. A reader or writer that
  // drops paragraphs without text would lose it.
  c.insertBlock();
  c.insertBlock();
  c.insertText(QStringLiteral("after an empty paragraph"));
}

// toRawText() is compared because toPlainText() turns a no-break space into a blank and U+2028
// into a newline, which would hide the loss of either. In the raw text U+2029 separates
// paragraphs, so the two in a row are the empty paragraph.
void verifyText(const QTextDocument &doc)
{
  QCOMPARE(doc.toRawText(), QStringLiteral("Braces {x} and \\ backslash, accents été, euro €, "
                                           "Greek αβγ, CJK 中文, emoji 😀, nbsp\u00a0here\u2029"
                                           "tab\there, line\u2028break\u2029\u2029after an empty paragraph"));
  QCOMPARE(doc.blockCount(), 4);
}

// Each word names the property its run carries, and verifyCharacter finds the run by that word. A
// run inserted with a format takes that format whole, so the properties do not pile up from one
// run to the next.
void buildCharacter(QTextDocument &doc)
{
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPointSize(11);
  doc.setDefaultFont(font);
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("plain "));
  c.insertText(QStringLiteral("bold "), charFormat([](auto &f) { f.setFontWeight(QFont::Bold); }));
  c.insertText(QStringLiteral("italic "), charFormat([](auto &f) { f.setFontItalic(true); }));
  c.insertText(QStringLiteral("underline "), charFormat([](auto &f) { f.setFontUnderline(true); }));
  c.insertText(QStringLiteral("dotted "), charFormat([](auto &f) { f.setUnderlineStyle(QTextCharFormat::DotLine); }));
  c.insertText(QStringLiteral("dashed "), charFormat([](auto &f) { f.setUnderlineStyle(QTextCharFormat::DashUnderline); }));
  c.insertText(QStringLiteral("wavy "), charFormat([](auto &f) { f.setUnderlineStyle(QTextCharFormat::WaveUnderline); }));
  c.insertText(QStringLiteral("struck "), charFormat([](auto &f) { f.setFontStrikeOut(true); }));
  c.insertText(QStringLiteral("super "), charFormat([](auto &f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); }));
  c.insertText(QStringLiteral("sub "), charFormat([](auto &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); }));
  // RTF counts font sizes in half points, so 20.5 is written as 41 and can come back exactly. The
  // half shows whether a size is rounded to whole points anywhere on the way.
  c.insertText(QStringLiteral("big "), charFormat([](auto &f) { f.setFontPointSize(20.5); }));
  c.insertText(QStringLiteral("mono "), charFormat([](auto &f) { f.setFontFamilies({QStringLiteral("Courier New")}); }));
  c.insertText(QStringLiteral("red "), charFormat([](auto &f) { f.setForeground(QColor(200, 10, 20)); }));
  c.insertText(QStringLiteral("marked "), charFormat([](auto &f) { f.setBackground(QColor(Qt::yellow)); }));
  c.insertText(QStringLiteral("shaded "), charFormat([](auto &f) { f.setBackground(QColor(1, 2, 3)); }));
  c.insertText(QStringLiteral("everything"), charFormat([](auto &f) {
    f.setFontWeight(QFont::Bold);
    f.setFontItalic(true);
    f.setFontUnderline(true);
    f.setFontPointSize(8);
    f.setForeground(QColor(0, 0, 255));
  }));
}

// The same checks run on the document just built and on the ones read back, so they ask for what
// is shown and not for how it is stored.
void verifyCharacter(const QTextDocument &doc)
{
  QCOMPARE(doc.defaultFont().family(), QStringLiteral("Liberation Serif"));
  // Two views of a run: font() adds the document's default and serves for properties that may come
  // from there, such as family and size; format() is the run's own format and serves for those the
  // default font does not give, such as colours and script position.
  auto font = [&](const char *word) { return shownFont(doc, fragmentWith(doc, QString::fromLatin1(word)).charFormat()); };
  auto format = [&](const char *word) { return fragmentWith(doc, QString::fromLatin1(word)).charFormat(); };

  const QFont plain = font("plain");
  // Weights are compared with a threshold, since RTF's bold is on or off and a file cannot say
  // which of Qt's heavier weights was meant.
  QVERIFY(plain.weight() < QFont::DemiBold);
  QVERIFY(!plain.italic());
  QVERIFY(!plain.underline());
  QCOMPARE(plain.pointSizeF(), 11.0);
  QCOMPARE(plain.family(), QStringLiteral("Liberation Serif"));
  // Text without a colour must stay without one. A reader that gave it black explicitly would fix
  // the colour where the builder left it open.
  QCOMPARE(format("plain").foreground().style(), Qt::NoBrush);

  QVERIFY(font("bold").weight() >= QFont::DemiBold);
  QVERIFY(font("italic").italic());
  QCOMPARE(format("underline").underlineStyle(), QTextCharFormat::SingleUnderline);
  QCOMPARE(format("dotted").underlineStyle(), QTextCharFormat::DotLine);
  QCOMPARE(format("dashed").underlineStyle(), QTextCharFormat::DashUnderline);
  QCOMPARE(format("wavy").underlineStyle(), QTextCharFormat::WaveUnderline);
  QVERIFY(format("struck").fontStrikeOut());
  QCOMPARE(format("super").verticalAlignment(), QTextCharFormat::AlignSuperScript);
  QCOMPARE(format("sub").verticalAlignment(), QTextCharFormat::AlignSubScript);
  QCOMPARE(font("big").pointSizeF(), 20.5);
  QCOMPARE(font("mono").family(), QStringLiteral("Courier New"));
  QCOMPARE(format("red").foreground().color(), QColor(200, 10, 20));
  QCOMPARE(format("marked").background().color(), QColor(Qt::yellow));
  QCOMPARE(format("shaded").background().color(), QColor(1, 2, 3));
  // The run with five properties at once: one that resets another, or is written in an order that
  // cancels it, fails here though the runs with one property pass.
  const QFont all = font("everything");
  QVERIFY(all.weight() >= QFont::DemiBold && all.italic() && all.underline());
  QCOMPARE(all.pointSizeF(), 8.0);
  QCOMPARE(format("everything").foreground().color(), QColor(0, 0, 255));
}

void buildParagraph(QTextDocument &doc)
{
  QTextCursor c(&doc);
  // Adds a paragraph whose format holds just what setup sets. insertBlock(f) replaces the block
  // format as a whole, so the alignment or margins of the paragraph before are not carried over.
  auto paragraph = [&](const QString &text, std::function<void(QTextBlockFormat &)> setup) {
    QTextBlockFormat f;
    setup(f);
    // A new document already has one empty paragraph. The first call formats that one; inserting
    // there as well would leave an empty paragraph at the top, eleven instead of ten.
    if (doc.isEmpty())
      c.setBlockFormat(f);
    else
      c.insertBlock(f);
    c.insertText(text);
  };
  paragraph(QStringLiteral("left"), [](auto &) {});
  paragraph(QStringLiteral("centre"), [](auto &f) { f.setAlignment(Qt::AlignHCenter); });
  paragraph(QStringLiteral("right"), [](auto &f) { f.setAlignment(Qt::AlignRight); });
  paragraph(QStringLiteral("justify"), [](auto &f) { f.setAlignment(Qt::AlignJustify); });
  // A hanging indent: the left margin is 36 points and the first line starts 18 before it, so at
  // 18. Qt keeps these measures in pixels, hence the conversion from points.
  paragraph(QStringLiteral("indents"), [](auto &f) {
    f.setLeftMargin(units::pointsToPixels(36));
    f.setTextIndent(units::pointsToPixels(-18));
    f.setRightMargin(units::pointsToPixels(9));
  });
  paragraph(QStringLiteral("spacing"), [](auto &f) {
    f.setTopMargin(units::pointsToPixels(6));
    f.setBottomMargin(units::pointsToPixels(12));
  });
  // The number's meaning goes with the type: 150 is a percentage for ProportionalHeight, while the
  // fixed and minimum heights below are lengths in pixels. Losing the type would turn one into the
  // other, so the check compares both.
  paragraph(QStringLiteral("one and a half"), [](auto &f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); });
  paragraph(QStringLiteral("exactly"), [](auto &f) { f.setLineHeight(units::pointsToPixels(15), QTextBlockFormat::FixedHeight); });
  paragraph(QStringLiteral("at least"), [](auto &f) { f.setLineHeight(units::pointsToPixels(15), QTextBlockFormat::MinimumHeight); });
  paragraph(QStringLiteral("new page"), [](auto &f) { f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore); });
}

void verifyParagraph(const QTextDocument &doc)
{
  auto format = [&](const char *text) { return blockWith(doc, QString::fromLatin1(text)).blockFormat(); };
  // Keeps the horizontal part of the alignment, so that vertical flags do not disturb the
  // comparison.
  auto horizontal = [](const QTextBlockFormat &f) { return f.alignment() & Qt::AlignHorizontal_Mask; };
  // A paragraph on the left may say so or say nothing; both are shown alike and both pass.
  QVERIFY(horizontal(format("left")) == Qt::AlignLeft || horizontal(format("left")) == Qt::Alignment());
  QCOMPARE(horizontal(format("centre")), Qt::AlignHCenter);
  QCOMPARE(horizontal(format("right")), Qt::AlignRight);
  QCOMPARE(horizontal(format("justify")), Qt::AlignJustify);
  // The lengths are compared in whole points, the unit they were given in, so that a tiny
  // difference in the pixel value does not count.
  QCOMPARE(units::pixelsToWholePoints(format("indents").leftMargin()), 36);
  QCOMPARE(units::pixelsToWholePoints(format("indents").textIndent()), -18);
  QCOMPARE(units::pixelsToWholePoints(format("indents").rightMargin()), 9);
  QCOMPARE(units::pixelsToWholePoints(format("spacing").topMargin()), 6);
  QCOMPARE(units::pixelsToWholePoints(format("spacing").bottomMargin()), 12);
  QCOMPARE(format("one and a half").lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
  QCOMPARE(format("one and a half").lineHeight(), 150.0);
  QCOMPARE(format("exactly").lineHeightType(), int(QTextBlockFormat::FixedHeight));
  QCOMPARE(units::pixelsToWholePoints(format("exactly").lineHeight()), 15);
  QCOMPARE(format("at least").lineHeightType(), int(QTextBlockFormat::MinimumHeight));
  QCOMPARE(units::pixelsToWholePoints(format("at least").lineHeight()), 15);
  QVERIFY(format("new page").pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
  // The paragraph just before the break is checked too: the break belongs to "new page" and must
  // not spread to its neighbour.
  QVERIFY(!(format("at least").pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore));
}

void buildLists(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("before"));
  // Appends a list of its own with the given items, at the cursor's end of the document.
  auto list = [&](QTextListFormat::Style style, const QStringList &items) {
    QTextBlockFormat item;
    item.setLeftMargin(units::pointsToPixels(18));
    // The offset of the item's first line goes into a property of the model and not into Qt's text
    // indent. verifyLists holds the reader to the same: the property is -18 points and
    // textIndent() is 0.
    item.setProperty(model::ListFirstLineOffset, units::pointsToPixels(-18));
    c.insertBlock(item);
    QTextListFormat lf;
    lf.setStyle(style);
    // createList() makes the current paragraph the first item, so that paragraph has to be
    // inserted before. The later ones are inserted without a format, take over that of the
    // paragraph before and so join the same list.
    c.createList(lf);
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0)
        c.insertBlock();
      c.insertText(items.at(i));
    }
  };
  list(QTextListFormat::ListDisc, {QStringLiteral("bullet one"), QStringLiteral("bullet two")});
  // An empty block format carries no list, which takes this paragraph out of the bullets. Without
  // it "between" would be a third bullet.
  c.insertBlock(QTextBlockFormat());
  c.insertText(QStringLiteral("between"));
  list(QTextListFormat::ListDecimal, {QStringLiteral("number one"), QStringLiteral("number two"), QStringLiteral("number three")});
}

void verifyLists(const QTextDocument &doc)
{
  for (const char *text : {"bullet one", "bullet two"}) {
    const QTextBlock b = blockWith(doc, QString::fromLatin1(text));
    QVERIFY2(b.textList(), text);
    QCOMPARE(b.textList()->format().style(), QTextListFormat::ListDisc);
    QCOMPARE(units::pixelsToWholePoints(b.blockFormat().leftMargin()), 18);
    QCOMPARE(units::pixelsToWholePoints(b.blockFormat().doubleProperty(model::ListFirstLineOffset)), -18);
    QCOMPARE(b.blockFormat().textIndent(), 0.0);
  }
  const QTextBlock first = blockWith(doc, QStringLiteral("number one"));
  QVERIFY(first.textList());
  QCOMPARE(first.textList()->format().style(), QTextListFormat::ListDecimal);
  // All numbers must belong to one list object. With a list for each paragraph the numbering would
  // start again, and the third item would show "1." instead of "3.".
  QCOMPARE(blockWith(doc, QStringLiteral("number three")).textList(), first.textList());
  QCOMPARE(first.textList()->itemText(blockWith(doc, QStringLiteral("number three"))), QStringLiteral("3."));
  // The two lists must not be joined into one, and the paragraphs around them must stay outside
  // both.
  QVERIFY(first.textList() != blockWith(doc, QStringLiteral("bullet one")).textList());
  QVERIFY(!blockWith(doc, QStringLiteral("between")).textList());
  QVERIFY(!blockWith(doc, QStringLiteral("before")).textList());
}

void buildTable(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("above"));
  QTextTable *table = c.insertTable(2, 3);
  // The text of a cell is its own coordinates, so "r1c2" found anywhere but in row 1, column 2
  // shows cells swapped or shifted.
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 3; ++col)
      table->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("r%1c%2").arg(r).arg(col));
  // The last cell gets a second paragraph, in bold. That tells a paragraph's end inside a cell
  // from the cell's end, and shows that character formats are read within cells.
  QTextCursor cell = table->cellAt(1, 2).lastCursorPosition();
  cell.insertBlock();
  cell.insertText(QStringLiteral("second paragraph"), charFormat([](auto &f) { f.setFontWeight(QFont::Bold); }));
  // insertTable() leaves the cursor in the first cell. It has to go to the end of the document
  // first, or "below" would land inside the table.
  c.movePosition(QTextCursor::End);
  c.insertText(QStringLiteral("below"));
}

void verifyTable(const QTextDocument &doc)
{
  // The cast gives null for a frame that is not a table, and the loop stops at the first that is.
  // If there is none, the pointer ends as null, which the check after the loop turns into a
  // failure before it is used.
  QTextTable *table = nullptr;
  for (QTextFrame *frame : doc.rootFrame()->childFrames())
    if ((table = qobject_cast<QTextTable *>(frame)))
      break;
  QVERIFY(table);
  QCOMPARE(table->rows(), 2);
  QCOMPARE(table->columns(), 3);
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 3; ++col)
      QCOMPARE(table->cellAt(r, col).firstCursorPosition().block().text(), QStringLiteral("r%1c%2").arg(r).arg(col));
  // The second paragraph of the cell is reached from the cell's end, since the loop above compares
  // just the first paragraph of each cell.
  const QTextBlock second = table->cellAt(1, 2).lastCursorPosition().block();
  QCOMPARE(second.text(), QStringLiteral("second paragraph"));
  QVERIFY(shownFont(doc, second.begin().fragment().charFormat()).weight() >= QFont::DemiBold);
  QVERIFY(blockWith(doc, QStringLiteral("above")).isValid());
  // cellAt() of a position outside the table gives an invalid cell. This proves that "below" has
  // left the table and is not a further paragraph of its last cell.
  QVERIFY(!table->cellAt(blockWith(doc, QStringLiteral("below")).position()).isValid());
}

// A table in the first cell of another, after a paragraph of that cell and before another;
// and one in a cell of that one.
void buildNestedTables(QTextDocument &doc)
{
  QTextCursor c(&doc);
  QTextTable *outer = c.insertTable(2, 2);
  QTextCursor cell = outer->cellAt(0, 0).firstCursorPosition();
  cell.insertText(QStringLiteral("outer"));
  // The cell first gets an empty paragraph and the inner table goes in there. That keeps "outer"
  // in a paragraph of its own before the table.
  cell.insertBlock();
  QTextTable *inner = cell.insertTable(2, 2);
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 2; ++col)
      inner->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("in%1%2").arg(r).arg(col));
  QTextCursor deepest = inner->cellAt(1, 1).lastCursorPosition();
  deepest.insertBlock();
  deepest.insertTable(1, 2)->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("deepest"));
  // A table is followed by a paragraph, so the last position in the outer cell now lies behind the
  // inner table. Text inserted there comes after it but still inside the outer cell.
  QTextCursor after(outer->cellAt(0, 0).lastCursorPosition());
  after.insertText(QStringLiteral("below inner"));
  outer->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("last"));
}

void verifyNestedTables(const QTextDocument &doc)
{
  QTextTable *outer = nullptr;
  for (QTextFrame *frame : doc.rootFrame()->childFrames())
    if ((outer = qobject_cast<QTextTable *>(frame)))
      break;
  QVERIFY(outer);
  QCOMPARE(outer->rows(), 2);
  QCOMPARE(outer->columns(), 2);
  const QTextTableCell first = outer->cellAt(0, 0);
  QCOMPARE(first.firstCursorPosition().block().text(), QStringLiteral("outer"));
  // First and last paragraph of the cell lie on the two sides of the inner table, which shows that
  // reading the table neither ended the cell early nor moved the text that follows it.
  QCOMPARE(first.lastCursorPosition().block().text(), QStringLiteral("below inner"));
  // Exactly one child: the inner table is neither flattened into the outer cell nor built twice.
  QCOMPARE(outer->childFrames().size(), 1);
  auto *inner = qobject_cast<QTextTable *>(outer->childFrames().first());
  QVERIFY(inner);
  // Which cell holds a nested table is found from its first position in the document. The same is
  // asked below for the deepest table, expected in row 1 of the inner one.
  QCOMPARE(outer->cellAt(inner->firstPosition()).row(), 0);
  QCOMPARE(outer->cellAt(inner->firstPosition()).column(), 0);
  QCOMPARE(inner->rows(), 2);
  QCOMPARE(inner->columns(), 2);
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 2; ++col)
      QCOMPARE(inner->cellAt(r, col).firstCursorPosition().block().text(), QStringLiteral("in%1%2").arg(r).arg(col));
  QCOMPARE(inner->childFrames().size(), 1);
  auto *deepest = qobject_cast<QTextTable *>(inner->childFrames().first());
  QVERIFY(deepest);
  QCOMPARE(inner->cellAt(deepest->firstPosition()).row(), 1);
  QCOMPARE(deepest->columns(), 2);
  QCOMPARE(deepest->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("deepest"));
  QCOMPARE(outer->cellAt(1, 1).firstCursorPosition().block().text(), QStringLiteral("last"));
}

void buildPng(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("picture: "));
  // The picture is a resource stored under a name, and the format inserted below refers to it by
  // the same name. The two strings must agree, or the picture in the text has no image.
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), testImage(13, 9));
  QTextImageFormat f;
  f.setName(QStringLiteral("tesmo-pict:1"));
  // Shown at 26 x 18, twice its 13 x 9 pixels, so that the size shown and the size in pixels
  // cannot be taken for each other.
  f.setWidth(26);
  f.setHeight(18);
  c.insertImage(f);
  c.insertText(QStringLiteral(" after"));
}

void verifyPng(const QTextDocument &doc)
{
  const QList<QTextImageFormat> list = images(doc);
  QCOMPARE(list.size(), 1);
  QCOMPARE(list.first().width(), 26.0);
  QCOMPARE(list.first().height(), 18.0);
  const QImage shown = imageOf(doc, list.first());
  // The reader may hold the picture in another pixel layout. Both sides are compared in one
  // layout, so that just the colours count.
  QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), testImage(13, 9));
  // The picture is one character, U+FFFC, in its place between the words, with a blank kept on
  // either side.
  QCOMPARE(doc.toPlainText(), QStringLiteral("picture: \ufffc after"));
}

QByteArray jpegBytes()
{
  // Encoded once and then kept, so that the build and each later check compare with the same
  // bytes.
  static const QByteArray data = encode(testImage(16, 8), "JPEG");
  return data;
}

void buildJpeg(QTextDocument &doc)
{
  QTextCursor c(&doc);
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), QImage::fromData(jpegBytes()));
  QTextImageFormat f;
  f.setName(QStringLiteral("tesmo-pict:1"));
  f.setWidth(16);
  f.setHeight(8);
  // The format carries the encoded bytes next to the decoded resource. JPEG loses detail whenever
  // it is encoded, so verifyJpeg asks for these very bytes back; a writer that encoded the decoded
  // image anew would fail there.
  f.setProperty(model::PictureData, jpegBytes());
  f.setProperty(model::PictureKind, QStringLiteral("jpeg"));
  c.insertImage(f);
}

void verifyJpeg(const QTextDocument &doc)
{
  const QList<QTextImageFormat> list = images(doc);
  QCOMPARE(list.size(), 1);
  QCOMPARE(list.first().property(model::PictureKind).toString(), QStringLiteral("jpeg"));
  QCOMPARE(list.first().property(model::PictureData).toByteArray(), jpegBytes());
  // The bytes are already known to be equal, so the size is enough to show that they were decoded
  // into an image.
  QCOMPARE(imageOf(doc, list.first()).size(), QSize(16, 8));
}

// Metafiles and device-independent bitmaps are not decoded: their bytes and the words that
// describe them travel as they came.
struct KeptPicture {
  // The value of PictureKind for the row, which also selects the kind of data made by
  // keptPictureData.
  const char *kind;
  // Control words that go with the kind, as RTF; an empty text where there are none, not a null
  // pointer.
  const char *extra;
};
const KeptPicture kKeptPictures[] = {
    {"wmf", "\\wmetafile8"},
    {"emf", ""},
    {"dib", "\\dibitmap0\\wbmbitspixel24\\wbmplanes1\\wbmwidthbytes12"},
};

// The bytes depend on the index alone, so verifyKeptPictures makes them again to compare. The
// kind's name is part of them, which tells one picture's data from another's.
QByteArray keptPictureData(int i)
{
  QByteArray data;
  if (QByteArray(kKeptPictures[i].kind) == "dib") {
    // A real bitmap header and 4 x 2 pixels of 24 bits first, so that the reader finds no damage.
    const auto le = [&data](quint32 v, int bytes) {
      // Lowest byte first, as bitmap headers are laid out: 40 in four bytes becomes 28 00 00 00 in
      // hexadecimal.
      for (int b = 0; b < bytes; ++b)
        data += char((v >> (8 * b)) & 0xFF);
    };
    // Header size 40, width 4, height 2, one plane, 24 bits a pixel, no compression, 24 bytes of
    // pixels. These fields take 24 bytes and the 16 zeros after them fill the header to 40. A row
    // is 4 x 3 = 12 bytes, already a multiple of four, so two rows are 24; the 12 is also the
    // number in the row's \wbmwidthbytes12.
    le(40, 4), le(4, 4), le(2, 4), le(1, 2), le(24, 2), le(0, 4), le(24, 4);
    data += QByteArray(16, '\0');
    data += QByteArray(24, '\x7f');
  }
  data += QByteArray("kept picture bytes ") + kKeptPictures[i].kind;
  // Every byte value occurs once here, among them zero, the braces and the backslash, so a step
  // that treats the data as text changes it and is caught.
  for (int b = 0; b < 256; ++b)
    data += char(b);
  return data;
}

void buildKeptPictures(QTextDocument &doc)
{
  QTextCursor c(&doc);
  for (int i = 0; i < int(std::size(kKeptPictures)); ++i) {
    const QString name = QStringLiteral("tesmo-pict:%1").arg(i + 1);
    // What is shown is an 8 x 8 image that has nothing to do with the bytes kept, so the data
    // cannot be made from the resource: it has to come from the property.
    doc.addResource(QTextDocument::ImageResource, QUrl(name), testImage(8, 8));
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(40);
    f.setHeight(30);
    f.setProperty(model::PictureData, keptPictureData(i));
    f.setProperty(model::PictureKind, QString::fromLatin1(kKeptPictures[i].kind));
    // The property is left out where there are no words, as for "emf", so that a kind without any
    // is covered too.
    if (*kKeptPictures[i].extra)
      f.setProperty(model::PictureExtraRtf, QByteArray(kKeptPictures[i].extra));
    // The four sizes describe one extent. 1058 hundredths of a millimetre are 10.58 mm, which is
    // 40 pixels at 96 to the inch, and 600 twips are 600/1440 inch, again 40 pixels; 794 and 450
    // are 30 pixels in the same way. They therefore agree with the width and height set above.
    f.setProperty(model::PictureWidth, 1058);  // 0.01 mm, as metafiles count
    f.setProperty(model::PictureHeight, 794);
    f.setProperty(model::PictureGoalWidth, 600);
    f.setProperty(model::PictureGoalHeight, 450);
    c.insertImage(f);
    c.insertText(QStringLiteral(" "));
  }
}

void verifyKeptPictures(const QTextDocument &doc)
{
  const QList<QTextImageFormat> list = images(doc);
  QCOMPARE(list.size(), int(std::size(kKeptPictures)));
  for (int i = 0; i < list.size(); ++i) {
    const QTextImageFormat &f = list.at(i);
    QCOMPARE(f.property(model::PictureKind).toString(), QString::fromLatin1(kKeptPictures[i].kind));
    QCOMPARE(f.property(model::PictureData).toByteArray(), keptPictureData(i));
    const QByteArray extra = f.property(model::PictureExtraRtf).toByteArray();
    // Splitting at the backslash gives the single words, after a first empty piece. The words that
    // name the kind are passed over, because PictureKind is checked for them. That leaves the
    // three \wbm words of "dib" to be looked for, and none for the other two rows.
    for (const QByteArray &word : QByteArray(kKeptPictures[i].extra).split('\\'))
      if (!word.isEmpty() && !word.startsWith("wmetafile") && !word.startsWith("dibitmap"))
        QVERIFY2(extra.contains('\\' + word), extra);
    QCOMPARE(f.intProperty(model::PictureWidth), 1058);
    QCOMPARE(f.intProperty(model::PictureHeight), 794);
    // The size shown follows from the goal size in twips: 600 x 450, the 40 x 30 pixels the
    // picture was built with.
    QCOMPARE(units::pixelsToWholeTwips(f.width()), 600);
    QCOMPARE(units::pixelsToWholeTwips(f.height()), 450);
  }
}

// An object as another program wrote it, with its picture as the result.
QByteArray objectRtf()
{
  // The whole group, braces and line break included, is what verifyObject expects back byte for
  // byte. Its result is the same 40 x 30 image buildObject shows, with 600 x 450 twips as its goal
  // size.
  static const QByteArray object = "{\\object\\objemb{\\*\\objclass Package}\\objw600\\objh450{\\*\\objdata "
                                   "0105000002000000080000005061636b61676500000000000000000000000000}{\\result{\\pict\\pngblip\\picw40\\pich30"
                                   "\\picwgoal600\\pichgoal450\r\n" + encode(testImage(40, 30), "PNG").toHex() + "}}}";
  return object;
}

void buildObject(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("object: "));
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), testImage(40, 30));
  QTextImageFormat f;
  f.setName(QStringLiteral("tesmo-pict:1"));
  f.setWidth(40);
  f.setHeight(30);
  // The object is a picture in the text that carries its complete RTF group as a property. The
  // image is for showing; what must survive is the group.
  f.setProperty(model::ObjectRtf, objectRtf());
  f.setProperty(model::ObjectClass, QStringLiteral("Package"));
  c.insertImage(f);
  c.insertText(QStringLiteral(" done"));
}

void verifyObject(const QTextDocument &doc)
{
  const QList<QTextImageFormat> list = images(doc);
  QCOMPARE(list.size(), 1);
  // Asked through keptObjectGroup() and not read from the property, since an object's data may be
  // held apart from its group and has to be put back in place before the two can be compared.
  QCOMPARE(keptObjectGroup(list.first()), objectRtf());
  QCOMPARE(list.first().property(model::ObjectClass).toString(), QStringLiteral("Package"));
  QVERIFY(blockWith(doc, QStringLiteral(" done")).isValid());
}

void buildHidden(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("shown "));
  QTextCharFormat hidden;
  // Hidden text takes one replacement character in the document and keeps its words in a property.
  // The braces and the accent in those words need the same escapes as shown text.
  hidden.setObjectType(model::HiddenTextObject);
  hidden.setProperty(model::HiddenText, QStringLiteral("not shown {é}"));
  c.insertText(QString(QChar::ObjectReplacementCharacter), hidden);
  // The empty format matters: text inserted without one takes over the properties of the character
  // before it, and would carry the hidden words along.
  c.insertText(QStringLiteral(" shown again"), QTextCharFormat());
}

void verifyHidden(const QTextDocument &doc)
{
  QString hiddenText;
  int objects = 0;
  // The document has one paragraph, so its runs are all there is. The hidden text is gathered over
  // them and the characters counted: one object must come back as one, not split or doubled.
  for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    if (f.objectType() == model::HiddenTextObject) {
      hiddenText += f.property(model::HiddenText).toString();
      objects += it.fragment().length();
    }
  }
  QCOMPARE(hiddenText, QStringLiteral("not shown {é}"));
  QCOMPARE(objects, 1);
  // With the object taken out, the blank before it and the one after it stand together, hence the
  // two blanks.
  QCOMPARE(doc.toPlainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("shown  shown again"));
}

void buildFields(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("page "));
  QTextCharFormat page;
  // The field's instruction sits on the text that is its result: "7" is what is shown and PAGE is
  // what it stands for.
  page.setProperty(model::FieldInstruction, QByteArray(" PAGE "));
  c.insertText(QStringLiteral("7"), page);
  // An empty format ends the field. Otherwise this text would take over the instruction and count
  // as part of the result; the same holds for the text after the link.
  c.insertText(QStringLiteral(", link "), QTextCharFormat());
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(QStringLiteral("https://example.org/path?q=1"));
  link.setForeground(QColor(0, 0, 255));
  link.setFontUnderline(true);
  c.insertText(QStringLiteral("example"), link);
  c.insertText(QStringLiteral(" end"), QTextCharFormat());
}

void verifyFields(const QTextDocument &doc)
{
  const QTextCharFormat page = fragmentWith(doc, QStringLiteral("7")).charFormat();
  // Blanks around the instruction carry no meaning in a field, so they are trimmed before
  // comparing.
  QCOMPARE(page.property(model::FieldInstruction).toByteArray().trimmed(), QByteArray("PAGE"));
  const QTextCharFormat link = fragmentWith(doc, QStringLiteral("example")).charFormat();
  QVERIFY(link.isAnchor());
  QCOMPARE(link.anchorHref(), QStringLiteral("https://example.org/path?q=1"));
  QCOMPARE(link.foreground().color(), QColor(0, 0, 255));
  // The text after the link must be neither link nor field: both have to end where they ended in
  // the document.
  QVERIFY(!fragmentWith(doc, QStringLiteral(" end")).charFormat().isAnchor());
  QVERIFY(fragmentWith(doc, QStringLiteral(" end")).charFormat().property(model::FieldInstruction).toByteArray().isEmpty());
}

void buildKeptParagraph(QTextDocument &doc)
{
  QTextBlockFormat f;
  // Paragraph words kept as RTF. Their order counts, because \tqr applies to the \tx after it: a
  // left tab stop at 1440 twips, one inch, and a right one at 4320, three inches.
  f.setProperty(model::KeptParagraphRtf, QByteArray("\\tx1440\\tqr\\tx4320"));
  QTextCursor c(&doc);
  c.setBlockFormat(f);
  c.insertText(QStringLiteral("with tab stops"));
}

void verifyKeptParagraph(const QTextDocument &doc)
{
  const QByteArray kept = blockWith(doc, QStringLiteral("with tab stops")).blockFormat().property(model::KeptParagraphRtf).toByteArray();
  // Other words may stand around them, so this looks for parts. \tqr and its \tx4320 are looked
  // for as one piece, since apart they would mean other tab stops.
  QVERIFY2(kept.contains("\\tx1440") && kept.contains("\\tqr\\tx4320"), kept);
}

// A paragraph's runs as text and the formatting a reader shows, neighbours of one look merged.
QStringList runsOf(const QTextDocument &doc, const QTextBlock &block)
{
  QStringList runs;
  QString lastLook;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    const QFont font = shownFont(doc, f);
    // The look as one string: family, size, four marks for bold, italic, underline and strike-out,
    // then text colour and background, empty where none is set. What is not in it, such as a
    // language, does not tell two runs apart.
    const QString look = QStringLiteral("%1 %2 %3%4%5%6 %7 %8")
                             .arg(font.family()).arg(font.pointSizeF())
                             .arg(font.weight() >= QFont::DemiBold ? u'b' : u'-')
                             .arg(font.italic() ? u'i' : u'-')
                             .arg(f.underlineStyle() != QTextCharFormat::NoUnderline ? u'u' : u'-')
                             .arg(f.fontStrikeOut() ? u's' : u'-')
                             .arg(f.foreground().style() == Qt::NoBrush ? QString() : f.foreground().color().name())
                             .arg(f.background().style() == Qt::NoBrush ? QString() : f.background().color().name());
    // Runs may be cut differently in two documents though they look the same: "ab" in one run and
    // "a", "b" in two of one look both give a single entry. Without the merging, corpus would fail
    // on differences nobody sees.
    if (look == lastLook && !runs.isEmpty()) {
      runs.last().append(it.fragment().text());
    } else {
      runs.append(look + QStringLiteral(": ") + it.fragment().text());
      lastLook = look;
    }
  }
  return runs;
}

// Long enough that the writer breaks its lines inside the text, before blanks.
QString longText()
{
  // 300 groups of words with blanks, accents and braces, then stretches without a blank: 400 equal
  // letters, 500 Chinese characters that need an escape each, and three emoji of two UTF-16 units.
  // Breaking at blanks is thus tried along with text that offers none.
  QString text;
  for (int i = 0; i < 300; ++i)
    text += QStringLiteral("mot%1 été {x} ").arg(i);
  return text + QString(400, u'z') + QString(500, QChar(0x4e2d)) + QStringLiteral("😀😀😀");
}

void buildLongParagraph(QTextDocument &doc)
{
  QTextCursor c(&doc);
  c.insertText(longText());
  c.insertText(QStringLiteral(" and bold"), charFormat([](auto &f) { f.setFontWeight(QFont::Bold); }));
}

void verifyLongParagraph(const QTextDocument &doc)
{
  QCOMPARE(doc.blockCount(), 1);
  // Line breaks in an RTF file are not text. If one were read as a blank, or took a blank with it,
  // the text would differ somewhere in its more than 5000 characters.
  QCOMPARE(doc.toRawText(), longText() + QStringLiteral(" and bold"));
  QVERIFY(shownFont(doc, fragmentWith(doc, QStringLiteral("and bold")).charFormat()).weight() >= QFont::DemiBold);
}

// One case of roundTrip. verify runs on the document as built and on two read back, so it may ask
// just for what holds in both forms, not for details of how the builder or the reader stores it.
struct Case {
  const char *name;
  void (*build)(QTextDocument &);
  void (*verify)(const QTextDocument &);
  const char *readerGap = nullptr; // why the reader does not bring this back yet
};

// The row's place here is the index that roundTrip_data hands out, and its name is the name of the
// test row. A new case needs a build, a verify and a row.
const Case kCases[] = {
    {"text and special characters", buildText, verifyText},
    {"long paragraph across lines", buildLongParagraph, verifyLongParagraph},
    {"character formats", buildCharacter, verifyCharacter},
    {"paragraph formats", buildParagraph, verifyParagraph},
    {"bullets and numbering", buildLists, verifyLists},
    {"table", buildTable, verifyTable},
    {"tables in cells", buildNestedTables, verifyNestedTables},
    {"PNG picture", buildPng, verifyPng},
    {"JPEG picture kept", buildJpeg, verifyJpeg},
    {"metafile and bitmap data kept", buildKeptPictures, verifyKeptPictures},
    {"kept object", buildObject, verifyObject},
    {"hidden text", buildHidden, verifyHidden},
    {"fields and links", buildFields, verifyFields},
    {"kept paragraph words", buildKeptParagraph, verifyKeptParagraph},
};

} // namespace

// Qt Test runs the private slots, and a slot with a partner ending in _data once for each row of
// that partner. The tests share no state: each makes its own documents, so they can run singly and
// in any order.
class TestRoundTrip : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void roundTrip_data();
  void roundTrip();
  void corpus_data();
  void corpus();
  void savedTwice_data();
  void savedTwice();
  void objectCutShortIsClosed();
  void objectTextResultIsNotDoubled();
  void shapePicturesKeepBothForms();
  void rightToLeftRuns_data();
  void rightToLeftRuns();
  void rightToLeftAlignment_data();
  void rightToLeftAlignment();
  void changedShapePictureIsWrittenAnew();
};

// A row carries the index into kCases and not the case itself, since an int needs no registration
// as a Qt type to be a column.
void TestRoundTrip::roundTrip_data()
{
  QTest::addColumn<int>("index");
  for (int i = 0; i < int(std::size(kCases)); ++i)
    QTest::newRow(kCases[i].name) << i;
}

void TestRoundTrip::roundTrip()
{
  QFETCH(int, index);
  const Case &c = kCases[index];

  QTextDocument original;
  // Checked before anything is written: a failure here is a mistake in the case itself, not in the
  // reader or writer.
  c.build(original);
  c.verify(original);
  // A failed check inside verify returns from verify alone, so the test has to ask whether it
  // failed before going on.
  if (QTest::currentTestFailed())
    QFAIL("the document built is not what the case checks");

  const QByteArray rtf = writeRtf(&original);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // The bytes go through a real file, closed and opened again, so that what is read is what
  // reached the disk. The directory is removed with its object at the end of the test.
  QFile saved(dir.filePath(QStringLiteral("saved.rtf")));
  QVERIFY(saved.open(QIODevice::WriteOnly));
  saved.write(rtf);
  saved.close();
  QVERIFY(saved.open(QIODevice::ReadOnly));

  QTextDocument reloaded;
  const tesmo::rtf::ReadResult result = readRtf(saved.readAll(), &reloaded);
  QVERIFY(result.ok);
  // A file of our own must be read without a single warning. corpus and savedTwice ask just for
  // ok, as their files may be damaged.
  QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(u'\n')));
  if (c.readerGap)
    QEXPECT_FAIL("", c.readerGap, Abort);
  c.verify(reloaded);
  if (c.readerGap)
    return; // the expected failure above ends the case
  // The RTF is printed when a check failed, as the message of the check does not show it.
  if (QTest::currentTestFailed())
    qInfo().noquote() << "written:" << QString::fromLatin1(rtf);

  // From then on the file is stable: nothing is lost or added trip after trip.
  const QByteArray second = writeRtf(&reloaded);
  // The third document is made from the second file, and its own save must equal that file. The
  // first file is not compared: it comes from a document built by hand, whose properties may be
  // stored in another way than the reader stores them.
  QTextDocument again;
  QVERIFY(readRtf(second, &again).ok);
  c.verify(again);
  QCOMPARE(writeRtf(&again), second);
}

// Where two saves differ: the first differing line of each, for the failure message.
QByteArray firstDifference(const QByteArray &a, const QByteArray &b)
{
  // If one save is the beginning of the other, the loop stops at the shorter one's end, and that
  // is the position reported.
  qsizetype i = 0;
  while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
    ++i;
  // Starts up to 60 bytes before the difference, and at the file's start if there are fewer: a
  // difference at byte 100 shows bytes 40 to 199, one at byte 20 shows 0 to 159.
  const qsizetype from = std::max<qsizetype>(0, i - 60);
  return "at byte " + QByteArray::number(i) + "\n  first:  " + a.mid(from, 160) + "\n  second: " + b.mid(from, 160);
}

// What a document shows and keeps, for comparing two: its paragraphs' text, hidden text as text,
// and the RTF it keeps (without numbers: pieces read apart or together number fonts apart).
QString contentOf(const QTextDocument &doc)
{
  QString shown;
  QString kept;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block != doc.begin())
      shown += u'\n';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      // Equal objects side by side form one fragment, so the property is added once per character.
      // Two equal kept groups count twice, whether Qt holds them as one fragment or two; the
      // hidden text below is counted in the same way.
      for (int i = 0; i < fragment.length() && format.objectType() == model::KeptGroupObject; ++i)
        kept += format.stringProperty(model::KeptRtf);
      for (int i = 0; i < fragment.length() && format.objectType() == model::HiddenTextObject; ++i)
        shown += format.stringProperty(model::HiddenText);
      // The replacement character of these two kinds is left out, because their content has been
      // added instead. Pictures keep theirs, so one that is lost still shows.
      if (format.objectType() != model::KeptGroupObject && format.objectType() != model::HiddenTextObject)
        shown += fragment.text();
    }
  }
  // \f1 and \f3 may name the same font in two files, so digits are taken out of the kept RTF. The
  // text shown keeps its digits.
  kept.removeIf([](QChar c) { return c.isDigit(); });
  return shown + u'|' + kept;
}

// Every real file of the tests (written by other programs, or by hand as they write) keeps its
// content through our reader and writer, and the file saved is where saving settles at once:
// read back and saved again, it gives the very same bytes.
void TestRoundTrip::corpus_data()
{
  QTest::addColumn<QString>("path");
  const QDir tests(QStringLiteral(TESMO_SOURCE_TESTS));
  QStringList files;
  QDirIterator it(tests.path(), {QStringLiteral("*.rtf")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << tests.relativeFilePath(it.next());
  // A directory is listed in no fixed order; sorting keeps the rows in the same order on each run.
  files.sort();
  // A wrong directory would give no rows and so nothing to fail. The least number of files guards
  // against that.
  QVERIFY(files.size() > 30);
  for (const QString &file : std::as_const(files))
    QTest::newRow(qPrintable(file)) << tests.filePath(file);
}

// The file is read, saved and read back, and the two documents are compared part by part. The
// bytes of the two saves come last, so that a lost paragraph or picture is reported as such and
// not as a difference at some byte.
void TestRoundTrip::corpus()
{
  QFETCH(QString, path);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QTextDocument first;
  QVERIFY(readRtf(file.readAll(), &first).ok);
  const QByteArray written = writeRtf(&first);
  QTextDocument second;
  QVERIFY(readRtf(written, &second).ok);
  QCOMPARE(second.toPlainText(), first.toPlainText());
  QCOMPARE(second.blockCount(), first.blockCount());
  const QList<QTextImageFormat> before = images(first), after = images(second);
  // The counts must agree before the loop, as it uses one index for both lists.
  QCOMPARE(after.size(), before.size());
  for (int i = 0; i < before.size(); ++i) {
    QCOMPARE(after.at(i).width(), before.at(i).width());
    QCOMPARE(after.at(i).height(), before.at(i).height());
    QCOMPARE(imageOf(second, after.at(i)), imageOf(first, before.at(i)));
  }
  // Formatting survives paragraph by paragraph and run by run.
  for (QTextBlock a = first.begin(), b = second.begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
    QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, a.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    // Lengths are compared in whole twips, the unit of the file: anything finer cannot be written
    // and would differ without meaning.
    QCOMPARE(units::pixelsToWholeTwips(b.blockFormat().leftMargin()), units::pixelsToWholeTwips(a.blockFormat().leftMargin()));
    QCOMPARE(units::pixelsToWholeTwips(b.blockFormat().textIndent()), units::pixelsToWholeTwips(a.blockFormat().textIndent()));
    QCOMPARE(bool(b.textList()), bool(a.textList()));
    QCOMPARE(runsOf(second, b), runsOf(first, a));
  }
  // QVERIFY2 with firstDifference() shows the place where two long files part.
  const QByteArray again = writeRtf(&second);
  QVERIFY2(again == written, firstDifference(written, again).constData());
}

// Files that drifted from one save to the next: each, read, saved, read back and saved again,
// gives the same document and the same bytes the second time; what the first save must keep
// is in the file saved.
void TestRoundTrip::savedTwice_data()
{
  // The columns are the file to read and a piece of RTF that the first save must contain; an empty
  // piece means that nothing is looked for.
  QTest::addColumn<QByteArray>("rtf");
  QTest::addColumn<QByteArray>("kept");
  // The common beginning leaves the document's group open, so a row adds its own closing brace, or
  // leaves it out where the file is meant to be cut short. Font 1 is Symbol with its own character
  // set, for the rows about bullets.
  const QByteArray fonts = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fnil\\fcharset2 Symbol;}}";
  // A small PNG as hexadecimal digits, the form picture data has in a \pict group.
  const QByteArray png = "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082";
  QTest::newRow("table cut short after a paragraph of a cell")
      << fonts + "\\pard avant\\par\\trowd\\cellx2000\\pard\\intbl A\\par}" << QByteArray();
  QTest::newRow("page break after a table")
      << fonts + "\\trowd\\cellx2000\\pard\\intbl A\\cell\\row\\pard\\pagebb B\\par}" << QByteArray();
  QTest::newRow("page break before a paragraph of a cell")
      << fonts + "\\trowd\\cellx2000\\pard\\intbl\\pagebb A\\cell\\row\\pard B\\par}" << QByteArray();
  QTest::newRow("AbiWord's table properties directly in a styled paragraph")
      << fonts + "{\\stylesheet{\\s1\\b\\fs28 Heading;}}\\pard\\s1{\\b R\\'e9sultats}{\\*\\abitableprops table-sdh:0x1}\\par"
                 "\\trowd\\cellx2000\\pard\\intbl A\\cell\\row}"
      << QByteArray("abitableprops");
  // The bullet asks for font 9, while the font table has 0 and 1.
  QTest::newRow("bullet in a font the file does not name")
      << fonts + "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u111 ?;}{\\levelnumbers;}\\f9\\fi-360\\li720}"
                 "\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}\\pard\\ls1 Point\\par}"
      << QByteArray();
  QTest::newRow("list level text longer than it says, with a number in a bullet")
      << fonts + "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'09\\'01\\u-3913 ?;}{\\levelnumbers;}\\f1\\fi-360\\li720}"
                 "\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}\\pard\\ls1 Point\\par}"
      << QByteArray();
  QTest::newRow("text before a font table that makes Symbol the document's font")
      << QByteArray("{\\rtf1\\ansi Texte-1 {\\fonttbl{\\f0\\fcharset2 Symbol;}}\\deff0 a\\par}") << QByteArray();
  // Character 59 is the semicolon, which ends a name in the font table. A name that contains one
  // cannot be written as it was read, nor can the control character and the leading blank of the
  // other two.
  QTest::newRow("font names the table cannot hold")
      << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1 \\u59 ?Arial\\'01;}{\\f2  Arial;}}\\pard{\\f1 a}{\\f2 b}\\par}") << QByteArray();
  // The number 1 stands for Symbol before the second table and for Courier New after it, so a font
  // has to be settled when its text is read and not at the end.
  QTest::newRow("a second font table") << fonts + "\\pard{\\f1 a}\\par{\\fonttbl{\\f1 Courier New;}}\\pard{\\f1 b}\\par}" << QByteArray();
  QTest::newRow("hidden text side by side, written alike") << fonts + "\\pard x{\\v a}{\\v\\ab b}y\\par}" << QByteArray();
  QTest::newRow("group turned into a destination after its text")
      << fonts + "\\pard avant {ul\\pntxta .} apr\\'e8s\\par}" << QByteArray();
  QTest::newRow("controls between kept groups")
      << fonts + "\\pard{\\b a{\\*\\bkmkstart x}\\'01{\\*\\bkmkend x}b}\\par}" << QByteArray("bkmkend");
  QTest::newRow("LibreOffice's smaller script mark directly in the document")
      << fonts + "\\pard H{\\*\\updnprop5801}\\dn2 2\\dn0 O x{\\dn2 y}\\par}" << QByteArray();
  QTest::newRow("paragraph style with characters of its own")
      << fonts + "{\\stylesheet{\\s1\\fs40\\b Grand;}}\\pard\\s1\\sa200\\contextualspace{\\fs24 petit}\\par\\pard suite\\par}" << QByteArray();
  QTest::newRow("picture properties") << fonts + "\\pard{\\pict\\pngblip{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv Texte de remplacement}}}"
                                                   "\\picw1\\pich1\\picwgoal300\\pichgoal300 " + png + "}\\par}"
                                     << QByteArray("{\\sv Texte de remplacement}");
  // \bin6 makes the next six bytes data: a, a closing and an opening brace, a backslash, b and a
  // backslash. The brace after them is the one that ends the group. Counting the braces in the
  // data would end it early, so the whole group is expected back unchanged.
  QTest::newRow("binary data in a destination not read")
      << fonts + "\\pard avant\\par{\\*\\inconnu \\bin6 a}{\\b\\}\\pard apr\\'e8s\\par}" << QByteArray("{\\*\\inconnu \\bin6 a}{\\b\\}");
  QTest::newRow("picture of two kinds and one size") << fonts + "\\pard{\\pict\\wmetafile8\\pngblip\\picw3030 " + png + "}\\par}" << QByteArray();
  QTest::newRow("object cut short in its result")
      << fonts + "\\pard Objet : {\\object\\objemb{\\*\\objclass Paint.Picture}\\objw100\\objh100{\\*\\objdata 0102}{\\result {\\pard un\\par deux"
      << QByteArray();
  {
    // Object data held once, apart from the object's group, and written back in its place.
    const QByteArray record = QByteArray::fromHex("0105000002000000080000005061636b61676500010000000001000000000300000061") + "}\\";
    // The data ends in a closing brace and a backslash, which as binary must not be taken for
    // syntax. It is saved as hexadecimal digits, so the piece looked for is the same bytes in that
    // form, followed directly by the object's result.
    QTest::newRow("object data given as binary")
        << fonts + "\\pard {\\object\\objemb{\\*\\objclass Package}\\objw600\\objh450{\\*\\objdata \\bin" + QByteArray::number(record.size())
               + " " + record + "}{\\result{\\pict\\pngblip\\picw1\\pich1 " + png + "}}} x\\par}"
        << "{\\*\\objdata\r\n" + record.toHex() + "\r\n}{\\result";
  }
  // Damaged files the fuzzer found drifting.
  QTest::newRow("document language given after text in that language") << QByteArray("{\\rtf1 \\lang13s\\f4a\\deflang13") << QByteArray();
  // This row and others around it end with groups still open. Reading must succeed all the same,
  // and from the first save on the file has to be stable.
  QTest::newRow("object word in the document's own group") << QByteArray("{\\rtf1 a\\object") << QByteArray();
  QTest::newRow("shape word in the document's own group") << QByteArray("{\\rtf1 n\\shp") << QByteArray();
  QTest::newRow("font table word in the document's own group") << QByteArray("{\\rtf1 \\deff\\fonttbl{\\f}Symbol}\\u-3913") << QByteArray();
  QTest::newRow("unknown destination word in the document's own group") << QByteArray("{\\rtf1 {\\list}\\rsidtbl") << QByteArray();
  QTest::newRow("style sheet after another word of its group")
      << QByteArray("{\\rtf1 {\\t\\stylesheet{\\fs\\contextualspace}} \\s") << QByteArray();
  QTest::newRow("list text of a right-to-left run with associated size")
      << QByteArray("{\\rtf1 \\afs\\rtlch{\\pntext\ni}c") << QByteArray();
  QTest::newRow("list text before right-to-left words") << QByteArray("{\\rtf1 \\afs{\\listtext h}\\rtlch 4") << QByteArray();
  QTest::newRow("section break after a cell of a row not ended") << QByteArray("{\\rtf1 \\cell\\sect l") << QByteArray();
  QTest::newRow("section break after a paragraph of a cell") << QByteArray("{\\rtf1 {\\itap-}\\sect-") << QByteArray();
  QTest::newRow("font table inside an object cut short") << QByteArray("{\\rtf1 {\\object{\\fonttbl\\f\\}") << QByteArray();
  QTest::newRow("default size inside an object cut short") << QByteArray("{\\rtf1 \\fs22{\\object{\\defchp\\fs22") << QByteArray();
  QTest::newRow("associated font of text in a symbol font")
      << QByteArray("{\\rtf1 {\\fonttbl{\\f0i\\f3}Symbol}\\af\\f3'") << QByteArray();
  QTest::newRow("kept group inside a group then skipped") << QByteArray("{\\rtf1 {{\\fldinst}\\fldrslt") << QByteArray();
  QTest::newRow("bullet of an escape cut short") << QByteArray("{\\rtf1 d{\\pn{\\pntxtb\\'") << QByteArray();
  QTest::newRow("number followed by a control character") << QByteArray("{\\rtf1 n{\\pn\\pndec{\\pntxta\x10") << QByteArray();
  QTest::newRow("default font word inside an object") << QByteArray("{\\rtf1 {\\object\\deff3}{\\fonttbl\\f3s") << QByteArray();
  QTest::newRow("picture pair word after text of its group") << QByteArray("{\\rtf1 {e\\shppict{\\pict}}") << QByteArray();
  QTest::newRow("object word after text of its group") << QByteArray("{\\rtf1 {i\\object") << QByteArray();
  QTest::newRow("shape word after text of its group") << QByteArray("{\\rtf1 { \\shp") << QByteArray();
  QTest::newRow("setting word before an escaped character") << QByteArray("{\\rtf1 \\sectnum\xff") << QByteArray();
  QTest::newRow("style sheet after the text begins")
      << QByteArray("{\\rtf1 r{\\stylesheet{\\fs}}\\contextualspace\\\nt") << QByteArray();
  QTest::newRow("style sheet after the text, in a font the table names")
      << QByteArray("{\\rtf1 0{\\fonttbl{\\f3e}}{\\stylesheet{\\s15\\contextualspace\\f3}}\n\\s15\\par}4") << QByteArray();
  QTest::newRow("nesting depth after a section break") << QByteArray("{\\rtf1 \\sect\\itap8p") << QByteArray();
  // A list level's text begins with its length in one byte, so it can hold no more than 255
  // characters; 300 do not fit.
  QTest::newRow("bullet text longer than a list level holds")
      << "{\\rtf1 {\\pn0{\\pntxtb " + QByteArray(300, 'x') + "\n0\n}}r" << QByteArray();
  QTest::newRow("nesting depth after a section's settings") << QByteArray("{\\rtf1 \\sect\\d\\itap5l") << QByteArray();
}

// The checks run from content to bytes: the two documents hold the same, the first save contains
// what it must, and the second save equals the first. Warnings are not looked at, as many of the
// rows are damaged files.
void TestRoundTrip::savedTwice()
{
  QFETCH(QByteArray, rtf);
  QFETCH(QByteArray, kept);
  QTextDocument first;
  QVERIFY(readRtf(rtf, &first).ok);
  const QByteArray written = writeRtf(&first);
  QTextDocument second;
  QVERIFY(readRtf(written, &second).ok);
  QCOMPARE(contentOf(second), contentOf(first));
  QCOMPARE(second.blockCount(), first.blockCount());
  if (!kept.isEmpty())
    QVERIFY2(written.contains(kept), written.constData());
  const QByteArray again = writeRtf(&second);
  QVERIFY2(again == written, firstDifference(written, again).constData());
}

// A file cut short inside an object's data opens, damaged; the object is written back closed,
// so that text typed after it stays after it, file after file.
void TestRoundTrip::objectCutShortIsClosed()
{
  // Three groups are open where the file ends: the document, the object and its data.
  const QByteArray cut = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 avant {\\object\\objemb{\\*\\objclass Paint.Picture}"
                         "\\objw100\\objh100{\\*\\objdata 0105000002000000";
  QTextDocument document;
  const tesmo::rtf::ReadResult read = readRtf(cut, &document);
  QVERIFY(read.ok);
  QVERIFY(!read.warnings.isEmpty());
  QByteArray saved = writeRtf(&document);
  // The text of this document has no braces of its own, so equal counts mean that the writer
  // closed each group it opened.
  QCOMPARE(saved.count('{'), saved.count('}'));

  QTextCursor cursor(&document);
  cursor.movePosition(QTextCursor::End);
  // Inserted without a format, the text takes over properties of the character before it. It must
  // still be written as text after the object and not as part of it.
  cursor.insertText(QStringLiteral(" apr\u00e8s"));
  saved = writeRtf(&document);
  QCOMPARE(saved.count('{'), saved.count('}'));
  for (int trip = 0; trip < 2; ++trip) {
    QTextDocument reopened;
    // The object's data is still cut short, but the file is whole.
    const QStringList warnings = readRtf(saved, &reopened).warnings;
    // The reader's warnings about unclosed braces are told by this word of their French text.
    // Other warnings may remain, since the object's data stays incomplete.
    QVERIFY2(warnings.filter(QStringLiteral("accolades")).isEmpty(), qPrintable(warnings.join(u'\n')));
    QVERIFY(reopened.toPlainText().endsWith(QStringLiteral(" apr\u00e8s")));
    // Comparing with the same save on both trips shows that reopening neither adds to the file nor
    // takes from it.
    QCOMPARE(writeRtf(&reopened), saved);
  }
}

// An object whose \result is text shows that text, which the object's kept group holds too:
// saving must not write it a second time, or it would grow with every save. Text typed after
// the object is the user's own and is kept.
void TestRoundTrip::objectTextResultIsNotDoubled()
{
  const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 avant "
                         "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw100\\objh100"
                         "{\\*\\objdata 0102}{\\result r\\'e9sultat}} apr\\'e8s\\par}";
  QTextDocument first;
  QVERIFY(readRtf(rtf, &first).ok);
  const QString shown = first.toPlainText();
  // Once in the first document: the result is shown as text, while the copy in the kept group is
  // not shown a second time.
  QCOMPARE(shown.count(QStringLiteral("résultat")), 1);
  QTextDocument second;
  QVERIFY(readRtf(writeRtf(&first), &second).ok);
  QCOMPARE(second.toPlainText(), shown);
  // A second trip, because text written twice would grow with each save and a single trip might
  // not show it.
  QTextDocument third;
  QVERIFY(readRtf(writeRtf(&second), &third).ok);
  QCOMPARE(third.toPlainText(), shown);
  QVERIFY(third.toPlainText().contains(QStringLiteral("après")));
}

namespace {

QByteArray shapePictureFixture()
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/word-style-shape-pictures.rtf"));
  // If the file cannot be opened the result is empty, and the count of eight groups in
  // shapePicturesKeepBothForms fails.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each picture's {\*\shppict …}{\nonshppict …} pair, as Word writes them one after the other.
QList<QByteArray> shapePictureGroups(const QByteArray &rtf)
{
  QList<QByteArray> groups;
  // Goes on one byte after the last find, so each group is taken once, in the file's order.
  for (qsizetype at = rtf.indexOf("{\\*\\shppict"); at >= 0; at = rtf.indexOf("{\\*\\shppict", at + 1)) {
    const qsizetype fallback = rtf.indexOf("{\\nonshppict", at);
    // The older form ends with two braces, that of its \pict and its own. Adding 2 takes both in.
    // This counts on each \shppict being followed by its \nonshppict, and on no earlier pair of
    // closing braces inside the older form.
    const qsizetype end = rtf.indexOf("}}", fallback);
    groups.append(rtf.mid(at, end + 2 - at));
  }
  return groups;
}

} // namespace

// Pictures in Word's shape form with the older form beside it come back as they were read:
// both forms, every picture word (\picprop, \bliptag, \blipuid, crops, scales).
void TestRoundTrip::shapePicturesKeepBothForms()
{
  const QByteArray rtf = shapePictureFixture();
  const QList<QByteArray> groups = shapePictureGroups(rtf);
  QCOMPARE(groups.size(), 8);
  QTextDocument doc;
  QVERIFY(readRtf(rtf, &doc).warnings.isEmpty());
  const QList<QTextImageFormat> shown = images(doc);
  QCOMPARE(shown.size(), 8); // the shape forms; the older ones are not shown twice
  const QByteArray written = writeRtf(&doc);
  // Each pair must be in our file byte for byte, data and picture words alike; the counts below
  // then rule out that one was written twice.
  for (const QByteArray &group : groups)
    QVERIFY2(written.contains(group), group.left(200).constData());
  QCOMPARE(shapePictureGroups(written).size(), 8);
  // Eight pictures in two forms each make 16 \pict groups.
  QCOMPARE(written.count("\\pict"), 16);

  QTextDocument back;
  QVERIFY(readRtf(written, &back).ok);
  const QList<QTextImageFormat> again = images(back);
  QCOMPARE(again.size(), shown.size());
  for (int i = 0; i < shown.size(); ++i) {
    QCOMPARE(again.at(i).width(), shown.at(i).width());
    QCOMPARE(again.at(i).height(), shown.at(i).height());
    QCOMPARE(again.at(i).property(model::PictureKind), shown.at(i).property(model::PictureKind));
  }
}

// A picture shown at another size than it was read at is written as one picture of that size.
void TestRoundTrip::changedShapePictureIsWrittenAnew()
{
  QTextDocument doc;
  QVERIFY(readRtf(shapePictureFixture(), &doc).ok);
  // The first picture of the document, found by the character that stands for it.
  const QTextFragment picture = fragmentWith(doc, QString(QChar::ObjectReplacementCharacter));
  QTextImageFormat format = picture.charFormat().toImageFormat();
  QVERIFY(format.isValid());
  QTextCursor cursor(&doc);
  // Exactly one character is selected, so the new format goes to this picture and not to its
  // neighbours.
  cursor.setPosition(picture.position());
  cursor.setPosition(picture.position() + 1, QTextCursor::KeepAnchor);
  // Makes sure that the picture carries a scale from the file: the new size has to hold although
  // the words read with the picture describe another.
  QCOMPARE(format.intProperty(model::PictureScaleX), 69);
  format.setWidth(format.width() * 2);
  format.setHeight(format.height() * 2);
  cursor.setCharFormat(format);

  const QByteArray written = writeRtf(&doc);
  // One pair fewer than the eight read: the changed picture is written in a single form, while the
  // others keep both of theirs.
  QCOMPARE(shapePictureGroups(written).size(), 7);
  QTextDocument back;
  QVERIFY(readRtf(written, &back).ok);
  // value(0) gives an empty format if no picture came back, so the comparisons fail instead of
  // reading past the list.
  const QTextImageFormat changed = images(back).value(0);
  QCOMPARE(changed.width(), format.width());
  QCOMPARE(changed.height(), format.height());
  // Just the size changes; the picture's own data is written on as it was.
  QCOMPARE(changed.property(model::PictureData), format.property(model::PictureData));
  QCOMPARE(images(back).size(), 8);
}

// Right-to-left runs as Word writes them: which properties each character shows, and that all
// of them (the set not shown too) come back from our file.
void TestRoundTrip::rightToLeftRuns_data()
{
  // The columns are the RTF after the common header, the run to look for, the size and boldness it
  // must show, and a piece our file must contain.
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("points");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<QByteArray>("written"); // in our file

  // A run has two sets of properties, the regular one and the associated one with an a before its
  // words. The last of \ltrch and \rtlch says which is shown: here \rtlch, so \afs28 counts, 28
  // half points or 14 points, and not the 11 of \fs22.
  QTest::newRow("neutrals of a right-to-left run take the associated size")
      << QByteArray("\\pard\\rtlpar{\\ltrch\\f0\\fs22 \\rtlch\\af1\\afs28 (2024) |}\\par") << QStringLiteral("(2024) |") << 14.0
      << false << QByteArray("\\fs22\\rtlch\\af1\\afs28 (2024)");
  // Font 1 has the Hebrew character set, and the bytes are letters in its code page. Read in the
  // document's own, 1252, they would be accented Latin letters.
  QTest::newRow("bytes in the associated font's code page")
      << QByteArray("\\pard\\rtlpar{\\ltrch\\f0\\fs22 \\rtlch\\af1\\afs28 \\'f9\\'ec\\'e5\\'ed 42}\\par") << QStringLiteral("שלום 42")
      << 14.0 << false << QByteArray("\\rtlch");
  // Bold in the regular set, not in the associated one, which is shown: the run is not bold, but
  // the \b must still be in our file.
  QTest::newRow("regular properties of a right-to-left run kept")
      << QByteArray("\\pard\\rtlpar{\\ltrch\\f0\\fs20\\b \\rtlch\\af1\\afs32\\ab0 \\'f9 -}\\par") << QStringLiteral("ש -") << 16.0
      << false << QByteArray("\\fs20\\b\\rtlch\\af1\\afs32\\ab0");
  // The other way round: \ltrch comes last, so the regular set with 11 points is shown, and the
  // associated bold and italic are kept without showing.
  QTest::newRow("associated properties of a left-to-right run kept")
      << QByteArray("\\pard{\\rtlch\\af1\\afs30\\ab\\ai \\ltrch\\f0\\fs22 abc (1)}\\par") << QStringLiteral("abc (1)") << 11.0 << false
      << QByteArray("\\rtlch\\af1\\afs30\\ab\\ai\\ltrch");
  QTest::newRow("character kind kept")
      << QByteArray("\\pard{\\rtlch\\af1\\afs24 \\ltrch\\f0\\fs22\\loch\\af0\\hich\\af0\\dbch\\af2\\hich \\'e9t\\'e9}\\par") << QStringLiteral("été") << 11.0
      << false << QByteArray("\\ltrch\\hich");
  // The run gives no size of its own and shows 12 points, from the \fs24 in the header that
  // rightToLeftRuns puts before the body.
  QTest::newRow("left-to-right paragraph among right-to-left ones")
      << QByteArray("\\pard\\rtlpar{\\rtlch\\af1 \\'f9}\\par\\pard\\ltrpar\\qr{\\ltrch abc}\\par") << QStringLiteral("abc") << 12.0 << false
      << QByteArray("\\pard\\ltrpar\\qr");
}

void TestRoundTrip::rightToLeftRuns()
{
  QFETCH(QByteArray, body);
  QFETCH(QString, text);
  QFETCH(double, points);
  QFETCH(bool, bold);
  QFETCH(QByteArray, written);
  const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                         "{\\f1\\froman\\fcharset177 David;}{\\f2\\fnil\\fcharset128 MS Mincho;}}\\fs24 " + body + "}";
  QTextDocument doc;
  QVERIFY(readRtf(rtf, &doc).warnings.isEmpty());
  const QTextFragment fragment = fragmentWith(doc, text);
  QVERIFY2(fragment.isValid(), qPrintable(doc.toPlainText()));
  // fragmentWith() is content with a part, so equality is asked for here: digits, brackets and
  // blanks must not be split off into runs of their own.
  QCOMPARE(fragment.text(), text);
  const QTextCharFormat shown = fragment.charFormat();
  QCOMPARE(shown.fontPointSize(), points);
  QCOMPARE(shown.fontWeight() >= QFont::Bold, bold);

  const QByteArray ours = writeRtf(&doc);
  QVERIFY2(ours.contains(written), ours.constData());
  QTextDocument back;
  QVERIFY(readRtf(ours, &back).ok);
  const QTextFragment again = fragmentWith(back, text);
  QCOMPARE(again.text(), text);
  const QTextBlock block = doc.findBlock(fragment.position()), blockAgain = back.findBlock(again.position());
  QCOMPARE(blockAgain.blockFormat().layoutDirection(), block.blockFormat().layoutDirection());
  QCOMPARE(blockAgain.blockFormat().alignment(), block.blockFormat().alignment());
  const QTextCharFormat f = again.charFormat();
  // These are compared as stored and not as shown, so the set not shown counts too. A property
  // missing on both sides is equal; one missing on a single side fails, and the message gives its
  // number.
  for (const int property : {int(QTextFormat::FontPointSize), int(QTextFormat::FontWeight), int(QTextFormat::FontItalic),
                             int(QTextFormat::FontFamilies), int(model::CharacterDirection), int(model::CharacterKind),
                             int(model::AssociatedFamily), int(model::AssociatedSize), int(model::AssociatedBold),
                             int(model::AssociatedItalic), int(model::RegularFamily), int(model::RegularSize),
                             int(model::RegularBold), int(model::RegularItalic), int(model::ShowsAssociated)})
    QVERIFY2(f.property(property) == shown.property(property), qPrintable(QString::number(property)));
  QCOMPARE(writeRtf(&back), ours);
}

// A paragraph's alignment is written as the side it is shown on, whichever way Qt names it.
void TestRoundTrip::rightToLeftAlignment_data()
{
  // The columns are Qt's direction and alignment as numbers, and the words expected in our file.
  QTest::addColumn<int>("direction");
  QTest::addColumn<int>("alignment");
  QTest::addColumn<QByteArray>("written");
  const int rtl = Qt::RightToLeft, ltr = Qt::LeftToRight;
  // \ql and \qr are the sides they name in either direction, as Word and LibreOffice show them.
  QTest::newRow("right to left, start") << rtl << int(Qt::AlignLeft) << QByteArray("\\rtlpar\\qr");
  // In a right-to-left paragraph Qt takes "right" without AlignAbsolute as the far side, which is
  // the left. Left is RTF's default and needs no word: \sa standing directly after \rtlpar shows
  // that no alignment was written between them.
  QTest::newRow("right to left, end") << rtl << int(Qt::AlignRight) << QByteArray("\\rtlpar\\sa");
  QTest::newRow("right to left, absolute left") << rtl << int(Qt::AlignLeft | Qt::AlignAbsolute) << QByteArray("\\rtlpar\\sa");
  // With AlignAbsolute the side is meant as named and is not mirrored, so right is written as \qr.
  QTest::newRow("right to left, absolute right") << rtl << int(Qt::AlignRight | Qt::AlignAbsolute) << QByteArray("\\rtlpar\\qr");
  QTest::newRow("left to right, absolute right") << ltr << int(Qt::AlignRight | Qt::AlignAbsolute) << QByteArray("\\ltrpar\\qr");
}

void TestRoundTrip::rightToLeftAlignment()
{
  QFETCH(int, direction);
  QFETCH(int, alignment);
  QFETCH(QByteArray, written);
  QTextDocument doc;
  QTextCursor cursor(&doc);
  // The first paragraph runs from right to left whatever the row asks, so a left-to-right one
  // after it has to state its direction.
  QTextBlockFormat rtl;
  rtl.setLayoutDirection(Qt::RightToLeft);
  cursor.setBlockFormat(rtl);
  cursor.insertText(QStringLiteral("שלום"));
  QTextBlockFormat format;
  format.setLayoutDirection(Qt::LayoutDirection(direction));
  format.setAlignment(Qt::Alignment(alignment));
  // Gives the paragraph a bottom margin, written as \sa. The rows that expect no alignment word
  // look for it directly after the direction.
  format.setBottomMargin(10);
  cursor.insertBlock(format);
  cursor.insertText(QStringLiteral("abc שלום"));
  const QByteArray ours = writeRtf(&doc);
  QVERIFY2(ours.contains(written), ours.constData());
  // Read back, it is shown on the same side.
  QTextDocument back;
  QVERIFY(readRtf(ours, &back).ok);
  const QTextBlock block = back.lastBlock();
  QCOMPARE(block.blockFormat().layoutDirection(), Qt::LayoutDirection(direction));
  // The side a paragraph is shown on. Left and right change places in a right-to-left paragraph
  // unless AlignAbsolute is set: "left" there is not right but mirrored, so the answer is "right",
  // while "right" there is both and gives "left". Two different ways of naming one side thus
  // compare equal.
  const auto side = [](const QTextBlockFormat &f) {
    const Qt::Alignment h = f.alignment() & Qt::AlignHorizontal_Mask;
    const bool right = h & Qt::AlignRight, left = h & Qt::AlignLeft;
    const bool mirrored = !(h & Qt::AlignAbsolute) && f.layoutDirection() == Qt::RightToLeft;
    return right != mirrored && (right || left) ? QStringLiteral("right") : QStringLiteral("left");
  };
  QCOMPARE(side(block.blockFormat()), side(format));
}

// Sets up the application object that fonts and documents need, then runs the slots. As the class
// is declared in a .cpp file, the code moc makes for its Q_OBJECT is included after it.
QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
