// Table cells give their text the width the file gives it: the cell's span from \cellx (and
// \trleft) less its padding (\trgaph, \trpadd*, \clpad*), with the lines centred on the cell
// edges; lines are shown with the file's widths, styles and colours, and tables where the file
// places them; and a saved file gives the same again.

#include "richedit/TRichEdit.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

namespace {

QTextTable *firstTable(QTextDocument &doc)
{
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
    if (QTextTable *table = QTextCursor(block).currentTable())
      return table;
  return nullptr;
}

// The width the layout gives the text of a cell's first paragraph, pixels.
double contentWidth(QTextDocument &doc, QTextTable *table, int row, int column)
{
  doc.documentLayout()->documentSize(); // lays the document out
  const QTextBlock block = table->cellAt(row, column).firstCursorPosition().block();
  return block.layout()->lineCount() > 0 ? block.layout()->lineAt(0).width() : -1;
}

// The block holding text, its lines laid out as the editor shows it.
QTextBlock blockWith(QTextDocument *doc, const QString &text)
{
  doc->documentLayout()->documentSize();
  const QTextCursor found = doc->find(text);
  return found.isNull() ? QTextBlock() : found.block();
}

// The line Qt draws on one side ('t', 'b', 'l', 'r') of a cell: "style width colour", or "none".
QString lineOf(QTextTable *table, int row, int column, char side)
{
  const int i = side == 't' ? 0 : side == 'b' ? 1 : side == 'l' ? 2 : 3;
  static constexpr QTextFormat::Property kWidth[] = {QTextFormat::TableCellTopBorder, QTextFormat::TableCellBottomBorder,
                                                     QTextFormat::TableCellLeftBorder, QTextFormat::TableCellRightBorder};
  static constexpr QTextFormat::Property kStyle[] = {
      QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellBottomBorderStyle,
      QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellRightBorderStyle};
  static constexpr QTextFormat::Property kBrush[] = {
      QTextFormat::TableCellTopBorderBrush, QTextFormat::TableCellBottomBorderBrush,
      QTextFormat::TableCellLeftBorderBrush, QTextFormat::TableCellRightBorderBrush};
  const QTextTableCellFormat f = table->cellAt(row, column).format().toTableCellFormat();
  if (table->format().border() > 0)
    return QStringLiteral("grid");
  const int style = f.intProperty(kStyle[i]);
  if (style == QTextFrameFormat::BorderStyle_None)
    return QStringLiteral("none");
  static const QHash<int, QString> kNames{{QTextFrameFormat::BorderStyle_Solid, QStringLiteral("solid")},
                                          {QTextFrameFormat::BorderStyle_Double, QStringLiteral("double")},
                                          {QTextFrameFormat::BorderStyle_Dotted, QStringLiteral("dotted")},
                                          {QTextFrameFormat::BorderStyle_Dashed, QStringLiteral("dashed")}};
  return QStringLiteral("%1 %2 %3").arg(kNames.value(style, QStringLiteral("other"))).arg(f.doubleProperty(kWidth[i]))
      .arg(f.brushProperty(kBrush[i]).color().name());
}

// Where the text of a table's first cell starts, twips from the left of the text of the
// paragraph after it.
int firstCellTextLeft(QTextDocument &doc, QTextTable *table)
{
  QAbstractTextDocumentLayout *layout = doc.documentLayout();
  layout->documentSize();
  const QTextBlock cell = table->cellAt(0, 0).firstCursorPosition().block();
  const QTextBlock after = doc.lastBlock();
  const double cellX = layout->blockBoundingRect(cell).left() + cell.layout()->lineAt(0).x();
  const double afterX = layout->blockBoundingRect(after).left() + after.layout()->lineAt(0).x();
  return static_cast<int>(std::lround((cellX - afterX) * 15));
}

// From the first line of a table's first row to that of its second, pixels.
double rowPitch(const QByteArray &row)
{
  const QByteArray cells = row + "\\pard\\intbl a\\cell\\row ";
  QTextDocument doc;
  doc.setTextWidth(800);
  (void)tesmo::rtf::readRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 " + cells + cells + "\\pard after\\par}",
                      &doc);
  QTextTable *table = firstTable(doc);
  if (!table)
    return -1;
  QAbstractTextDocumentLayout *layout = doc.documentLayout();
  layout->documentSize();
  const auto top = [&](int r) {
    const QTextBlock block = table->cellAt(r, 0).firstCursorPosition().block();
    return layout->blockBoundingRect(block).top() + block.layout()->lineAt(0).y();
  };
  return top(1) - top(0);
}

} // namespace

class TestTableWidths : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void cellWidths_data();
  void cellWidths();
  void cellLines_data();
  void cellLines();
  void tablePlace_data();
  void tablePlace();
  void rowHeights_data();
  void rowHeights();
  void mergedCells_data();
  void mergedCells();
  void editorMergesReadBack();
  void realFilesKeepShortCellsOnOneLine_data();
  void realFilesKeepShortCellsOnOneLine();
};

void TestTableWidths::cellWidths_data()
{
  QTest::addColumn<QByteArray>("rows");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("twips"); // the text's width as the file gives it

  const QByteArray text = "\\pard\\intbl a\\cell b\\cell\\row ";
  QTest::newRow("no padding") << "\\trowd\\cellx1500\\cellx3000" + text << 0 << 1 << 1500;
  QTest::newRow("half gap on both sides") << "\\trowd\\trgaph108\\cellx1500\\cellx4000" + text << 0 << 1 << 2500 - 216;
  QTest::newRow("row left") << "\\trowd\\trgaph108\\trleft-108\\cellx1500\\cellx3000" + text << 0 << 0 << 1608 - 216;
  QTest::newRow("row padding over the gap")
      << "\\trowd\\trgaph108\\trpaddfl3\\trpaddl50\\trpaddfr3\\trpaddr70\\cellx1500\\cellx3000" + text << 0 << 0 << 1380;
  // \clpadt is the left padding and \clpadl the top one, as Word and LibreOffice write them.
  QTest::newRow("cell padding, left and top swapped")
      << "\\trowd\\trgaph108\\clpadfl3\\clpadl400\\clpadft3\\clpadt30\\clpadfr3\\clpadr40\\cellx1500\\cellx3000" + text
      << 0 << 0 << 1430;
  QTest::newRow("cell padding only for its cell")
      << "\\trowd\\trgaph108\\clpadft3\\clpadt30\\cellx1500\\cellx3000" + text << 0 << 1 << 1500 - 216;
  QTest::newRow("padding in no unit ignored")
      << "\\trowd\\trgaph108\\clpadft0\\clpadt500\\cellx1500\\cellx3000" + text << 0 << 0 << 1500 - 216;
  const QByteArray lines = "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
  QTest::newRow("borders") << "\\trowd\\trgaph108" + lines + "\\cellx1500" + lines + "\\cellx3000" + text << 0 << 1
                           << 1500 - 216;
  QTest::newRow("borders on one row of two")
      << "\\trowd\\trgaph108" + lines + "\\cellx1500" + lines + "\\cellx3000" + text +
             "\\trowd\\trgaph108\\cellx1500\\cellx3000" + text
      << 0 << 0 << 1500 - 216;
  QTest::newRow("row without borders in a table with some")
      << "\\trowd\\trgaph108" + lines + "\\cellx1500" + lines + "\\cellx3000" + text +
             "\\trowd\\trgaph108\\cellx1500\\cellx3000" + text
      << 1 << 1 << 1500 - 216;
  // Rows with other edges: the columns are those of all rows, each cell spanning its own.
  const QByteArray other = "\\trowd\\cellx1500\\cellx3000" + text + "\\trowd\\cellx2000\\cellx3000" + text;
  QTest::newRow("a cell over two columns") << other << 1 << 0 << 2000;
  QTest::newRow("the cell above it over two others") << other << 0 << 1 << 1500;
  QTest::newRow("merged with the cell before (\\clmrg)")
      << QByteArray("\\trowd\\cellx1500\\clmrg\\cellx3000\\pard\\intbl a\\cell\\cell\\row ") << 0 << 0 << 3000;
  QTest::newRow("LibreOffice's row")
      << "\\trowd\\trql\\ltrrow\\trpaddft3\\trpaddt0\\trpaddfl3\\trpaddl0\\trpaddfb3\\trpaddb0\\trpaddfr3\\trpaddr0"
         "\\clbrdrt\\brdrdb\\brdrw5\\clpadfl3\\clpadl28\\clbrdrl\\brdrdb\\brdrw5\\clpadft3\\clpadt28\\clbrdrb\\brdrdb"
         "\\brdrw1\\clpadfb3\\clpadb28\\clbrdrr\\brdrdb\\brdrw5\\clpadfr3\\clpadr28\\cellx451\\cellx977" + text
      << 0 << 0 << 451 - 56;
}

void TestTableWidths::cellWidths()
{
  QFETCH(QByteArray, rows);
  QFETCH(int, row);
  QFETCH(int, column);
  QFETCH(int, twips);
  const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs20 " + rows + "\\pard after\\par}";
  QTextDocument doc;
  doc.setTextWidth(800);
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  QTextTable *table = firstTable(doc);
  QVERIFY(table);
  const double expected = tesmo::units::twipsToPixels(twips);
  // Qt's layout puts cell edges on whole pixels.
  const double tolerance = 0.5;
  QVERIFY2(std::abs(contentWidth(doc, table, row, column) - expected) <= tolerance,
           qPrintable(QStringLiteral("%1 px, the file gives %2").arg(contentWidth(doc, table, row, column)).arg(expected)));

  // Written back, the file gives the same widths, and writing it again changes nothing.
  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QTextDocument again;
  again.setTextWidth(800);
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  QTextTable *read = firstTable(again);
  QVERIFY(read);
  QVERIFY2(std::abs(contentWidth(again, read, row, column) - expected) <= tolerance, written.constData());
  QCOMPARE(tesmo::rtf::writeRtf(&again), written);
}

void TestTableWidths::cellLines_data()
{
  QTest::addColumn<QByteArray>("row");
  QTest::addColumn<int>("column");
  QTest::addColumn<char>("side");
  QTest::addColumn<QString>("line");

  const QByteArray two = "\\cellx1500\\cellx3000";
  QTest::newRow("width and colour") << "\\clbrdrt\\brdrs\\brdrw45\\brdrcf2" + two << 0 << 't' << "solid 3 #c00000";
  QTest::newRow("automatic colour, no width: 15 twips") << "\\clbrdrb\\brdrs" + two << 0 << 'b' << "solid 1 #000000";
  QTest::newRow("thin line still shows") << "\\clbrdrb\\brdrs\\brdrw5" + two << 0 << 'b' << "solid 1 #000000";
  QTest::newRow("thick: twice as wide") << "\\clbrdrt\\brdrth\\brdrw15" + two << 0 << 't' << "solid 2 #000000";
  QTest::newRow("double: two lines and a space") << "\\clbrdrl\\brdrdb\\brdrw10\\brdrcf2" + two << 0 << 'l'
                                                 << "double 3 #c00000";
  QTest::newRow("dotted") << "\\clbrdrt\\brdrdot\\brdrw20\\brdrcf3" + two << 0 << 't' << "dotted 1 #0000ff";
  QTest::newRow("dashed") << "\\clbrdrt\\brdrdash\\brdrw30" + two << 0 << 't' << "dashed 2 #000000";
  QTest::newRow("none") << "\\clbrdrt\\brdrnone" + two << 0 << 't' << "none";
  QTest::newRow("the wider line of a shared edge, in both cells")
      << QByteArray("\\clbrdrr\\brdrs\\brdrw10\\cellx1500\\clbrdrl\\brdrs\\brdrw45\\cellx3000") << 0 << 'r'
      << "solid 3 #000000";
  QTest::newRow("as wide: the right cell's line")
      << QByteArray("\\clbrdrr\\brdrs\\brdrcf2\\cellx1500\\clbrdrl\\brdrdb\\brdrw5\\cellx3000") << 0 << 'r'
      << "double 3 #000000";
  const QByteArray rowLines = "\\trbrdrt\\brdrs\\brdrw30\\trbrdrl\\brdrs\\brdrw30\\trbrdrb\\brdrs\\brdrw30"
                              "\\trbrdrr\\brdrs\\brdrw30\\trbrdrv\\brdrdot\\brdrw15";
  QTest::newRow("row lines: inner") << rowLines + two << 1 << 'l' << "dotted 1 #000000";
  QTest::newRow("row lines: outer") << rowLines + two << 1 << 'r' << "solid 2 #000000";
  QTest::newRow("row lines unused beside cell lines")
      << rowLines + "\\clbrdrt\\brdrs" + two << 1 << 'r' << "none";
}

void TestTableWidths::cellLines()
{
  QFETCH(QByteArray, row);
  QFETCH(int, column);
  QFETCH(char, side);
  QFETCH(QString, line);
  const QByteArray rtf = "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue0;\\red192\\green0\\blue0;\\red0\\green0\\blue255;}"
                         "\\trowd" + row + "\\pard\\intbl a\\cell b\\cell\\row\\pard after\\par}";
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  QTextTable *table = firstTable(doc);
  QVERIFY(table);
  QCOMPARE(lineOf(table, 0, column, side), line);
  // Written back, read again: the same line, and writing again changes nothing.
  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  QTextTable *read = firstTable(again);
  QVERIFY(read);
  QVERIFY2(lineOf(read, 0, column, side) == line, written.constData());
  QCOMPARE(tesmo::rtf::writeRtf(&again), written);
}

void TestTableWidths::tablePlace_data()
{
  QTest::addColumn<QByteArray>("row");
  QTest::addColumn<int>("twips"); // the first cell's text from the text's left edge
  QTest::addColumn<QByteArray>("written");

  // LibreOffice puts the first cell's text at \trleft: the row's own padding moves the table left.
  QTest::newRow("no row left") << QByteArray("\\cellx3000") << 0 << QByteArray("\\cellx3000");
  QTest::newRow("row left") << QByteArray("\\trleft1500\\cellx4500") << 1500 << QByteArray("\\trleft1500");
  QTest::newRow("row left and gap") << QByteArray("\\trgaph108\\trleft1500\\cellx4500") << 1500
                                    << QByteArray("\\trgaph108\\trleft1500");
  // Except where that would cut the table off: Word's usual row starts at the text's left edge,
  // its padding in view, and is written back as read.
  QTest::newRow("Word's usual row") << QByteArray("\\trgaph108\\trleft-108\\cellx3000") << 108
                                    << QByteArray("\\trgaph108\\trleft-108");
  QTest::newRow("cell padding inside the table")
      << QByteArray("\\trleft1500\\clpadft3\\clpadt150\\cellx4500") << 1650 << QByteArray("\\trleft1500");
  QTest::newRow("left line") << QByteArray("\\trleft1500\\clbrdrl\\brdrs\\brdrw45\\cellx4500") << 1500
                             << QByteArray("\\trleft1500");
  QTest::newRow("left line and gap") << QByteArray("\\trgaph108\\trleft1500\\clbrdrl\\brdrs\\brdrw45\\cellx4500")
                                     << 1500 << QByteArray("\\trgaph108\\trleft1500");
  // 800 pixels less the document margins, a table of 200 pixels.
  QTest::newRow("centred") << QByteArray("\\trqc\\cellx3000") << (792 - 200) / 2 * 15 << QByteArray("\\trqc");
  QTest::newRow("right") << QByteArray("\\trqr\\cellx3000") << (792 - 200) * 15 << QByteArray("\\trqr");
  QTest::newRow("row height kept") << QByteArray("\\trrh-400\\cellx3000") << 0 << QByteArray("\\trrh-400");
}

void TestTableWidths::tablePlace()
{
  QFETCH(QByteArray, row);
  QFETCH(int, twips);
  QFETCH(QByteArray, written);
  const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs20 \\trowd" + row +
                         "\\pard\\intbl a\\cell\\row\\pard after\\par}";
  QTextDocument doc;
  doc.setTextWidth(800);
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  QTextTable *table = firstTable(doc);
  QVERIFY(table);
  // Qt's layout puts cell edges on whole pixels.
  QVERIFY2(std::abs(firstCellTextLeft(doc, table) - twips) <= 15,
           qPrintable(QStringLiteral("%1 twips").arg(firstCellTextLeft(doc, table))));
  const QByteArray saved = tesmo::rtf::writeRtf(&doc);
  QVERIFY2(saved.contains(written), saved.constData());
  QTextDocument again;
  again.setTextWidth(800);
  QVERIFY(tesmo::rtf::readRtf(saved, &again).ok);
  QTextTable *read = firstTable(again);
  QVERIFY(read);
  QVERIFY2(std::abs(firstCellTextLeft(again, read) - twips) <= 15, saved.constData());
  QCOMPARE(tesmo::rtf::writeRtf(&again), saved);
}

void TestTableWidths::rowHeights_data()
{
  QTest::addColumn<QByteArray>("row");
  QTest::addColumn<int>("twips"); // what a row is taller than its text, as LibreOffice lays it out

  QTest::newRow("padding above and below") << QByteArray("\\trowd\\trpaddft3\\trpaddt100\\trpaddfb3\\trpaddb100\\cellx3000")
                                           << 200;
  // The line between two rows counts once, whichever of them gives it.
  QTest::newRow("lines") << QByteArray("\\trowd\\clbrdrt\\brdrs\\brdrw45\\clbrdrb\\brdrs\\brdrw45\\cellx3000") << 45;
  QTest::newRow("LibreOffice's padded row with lines below")
      << QByteArray("\\trowd\\clbrdrb\\brdrs\\brdrw45\\clpadfl3\\clpadl57\\clpadfb3\\clpadb57\\cellx3000") << 45 + 114;
}

void TestTableWidths::rowHeights()
{
  QFETCH(QByteArray, row);
  QFETCH(int, twips);
  const double plain = rowPitch("\\trowd\\cellx3000");
  const double pitch = rowPitch(row);
  QVERIFY2(std::abs(pitch - plain - twips / 15.0) <= 1, qPrintable(QStringLiteral("%1 px, plain %2").arg(pitch).arg(plain)));
}

void TestTableWidths::mergedCells_data()
{
  QTest::addColumn<QByteArray>("rows");
  QTest::addColumn<QString>("spans"); // each cell of the grid: rows x columns, "-" within another

  const QByteArray two = "\\pard\\intbl a\\cell b\\cell\\row ";
  QTest::newRow("merged with the cell before")
      << "\\trowd\\cellx1500\\clmrg\\cellx3000" + two + "\\trowd\\cellx1500\\cellx3000" + two
      << "1x2 - 1x1 1x1";
  QTest::newRow("going on below")
      << "\\trowd\\clvmgf\\cellx1500\\cellx3000" + two + "\\trowd\\clvmrg\\cellx1500\\cellx3000" + two
      << "2x1 1x1 - 1x1";
  QTest::newRow("rows of other edges")
      << "\\trowd\\cellx3000\\cellx4500" + two + "\\trowd\\cellx1500\\cellx4500" + two
      << "1x2 - 1x1 1x1 1x2 -";
}

namespace {
QString spansOf(QTextTable *table)
{
  QStringList out;
  for (int r = 0; r < table->rows(); ++r)
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      out << (cell.row() != r || cell.column() != c ? QStringLiteral("-")
                                                    : QStringLiteral("%1x%2").arg(cell.rowSpan()).arg(cell.columnSpan()));
    }
  return out.join(u' ');
}
} // namespace

void TestTableWidths::mergedCells()
{
  QFETCH(QByteArray, rows);
  QFETCH(QString, spans);
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf("{\\rtf1\\ansi " + rows + "\\pard after\\par}", &doc).ok);
  QTextTable *table = firstTable(doc);
  QVERIFY(table);
  QCOMPARE(spansOf(table), spans);
  QCOMPARE(doc.toPlainText().count(u'b'), 2); // no text lost in merged cells
  const QByteArray written = tesmo::rtf::writeRtf(&doc);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(written, &again).ok);
  QVERIFY(firstTable(again));
  QVERIFY2(spansOf(firstTable(again)) == spans, written.constData());
  QCOMPARE(tesmo::rtf::writeRtf(&again), written);
}

// Cells the editor merged are merged again when the file is opened.
void TestTableWidths::editorMergesReadBack()
{
  QTextDocument doc;
  QTextTableFormat format;
  format.setBorder(0);
  format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::FixedLength, 100),
                                    QTextLength(QTextLength::FixedLength, 100)});
  QTextTable *table = QTextCursor(&doc).insertTable(3, 3, format);
  table->mergeCells(0, 0, 2, 2);
  table->mergeCells(2, 1, 1, 2);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&doc), &again).ok);
  QVERIFY(firstTable(again));
  QCOMPARE(spansOf(firstTable(again)), spansOf(table));
}

void TestTableWidths::realFilesKeepShortCellsOnOneLine_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("text");
  QTest::newRow("narrow first column") << QStringLiteral(TESMO_TEST_DATA "/../../rtfwriter/data/libreoffice-table-picture.rtf")
                                       << QStringLiteral("A1");
  QTest::newRow("shaded header cell") << QStringLiteral(TESMO_TEST_DATA "/libreoffice-features.rtf")
                                      << QStringLiteral("Entête bleu");
}

void TestTableWidths::realFilesKeepShortCellsOnOneLine()
{
  QFETCH(QString, file);
  QFETCH(QString, text);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("document.rtf"));
  QVERIFY(QFile::copy(file, path));
  TRichEdit edit;
  edit.resize(900, 700);
  edit.Lines().LoadFromFile(path);
  const QTextBlock block = blockWith(edit.document(), text);
  QVERIFY(block.isValid());
  QVERIFY(QTextCursor(block).currentTable());
  QCOMPARE(block.layout()->lineCount(), 1);
}

QTEST_MAIN(TestTableWidths)
#include "tst_table_widths.moc"
