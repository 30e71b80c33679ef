// Table cells give their text the width the file gives it: the cell's span from \cellx (and
// \trleft) less its padding (\trgaph, \trpadd*, \clpad*), with the lines centred on the cell
// edges; and a saved file gives the same widths again.

#include "richedit/TRichEdit.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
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

} // namespace

class TestTableWidths : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void cellWidths_data();
  void cellWidths();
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
  tesmo::rtf::readRtf(rtf, &doc);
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
  tesmo::rtf::readRtf(written, &again);
  QTextTable *read = firstTable(again);
  QVERIFY(read);
  QVERIFY2(std::abs(contentWidth(again, read, row, column) - expected) <= tolerance, written.constData());
  QCOMPARE(tesmo::rtf::writeRtf(&again), written);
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
