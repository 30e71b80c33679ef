// Every paragraph read from RTF says its direction (\ltrpar, \rtlpar, else the document's
// \ltrdoc / \rtldoc), so that the layout never has to guess it from the text; right-to-left
// paragraphs are written back as such. The editing view is never paginated.

#include "richedit/TRichEdit.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

QList<Qt::LayoutDirection> directions(const QTextDocument *document)
{
  QList<Qt::LayoutDirection> result;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    result.append(block.blockFormat().layoutDirection());
  return result;
}

} // namespace

class DirectionTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void readAndWrittenBack_data();
  void readAndWrittenBack();
  void editorIsNotPaginated();
};

using Directions = QList<Qt::LayoutDirection>;
Q_DECLARE_METATYPE(Directions)

void DirectionTest::readAndWrittenBack_data()
{
  constexpr auto L = Qt::LeftToRight;
  constexpr auto R = Qt::RightToLeft;
  QTest::addColumn<QByteArray>("header");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<Directions>("expected");
  // Hebrew text without a word still reads left to right: the file says nothing else.
  QTest::newRow("no word: left to right, whatever the text")
      << QByteArray() << QByteArray("\\pard abc\\par \\pard \\u1513?\\u1500?\\u1493?\\u1501?\\par") << Directions{L, L};
  QTest::newRow("each paragraph its own")
      << QByteArray() << QByteArray("\\pard\\rtlpar a\\par \\pard\\ltrpar b\\par \\pard\\rtlpar c\\par") << Directions{R, L, R};
  QTest::newRow("the direction stays until \\pard")
      << QByteArray() << QByteArray("\\pard\\rtlpar a\\par b\\par \\pard c\\par") << Directions{R, R, L};
  QTest::newRow("right-to-left document: its default")
      << QByteArray("\\rtldoc") << QByteArray("\\pard a\\par \\pard\\ltrpar b\\par \\pard c\\par") << Directions{R, L, R};
  QTest::newRow("left-to-right document")
      << QByteArray("\\ltrdoc") << QByteArray("\\pard\\rtlpar a\\par \\pard b\\par") << Directions{R, L};
  QTest::newRow("in table cells")
      << QByteArray() << QByteArray("\\trowd\\cellx2000\\cellx4000\\pard\\intbl\\rtlpar a\\cell \\pard\\intbl\\ltrpar b\\cell\\row")
      << Directions{Qt::LayoutDirectionAuto, R, L, Qt::LayoutDirectionAuto}; // Qt's empty blocks around a table
}

void DirectionTest::readAndWrittenBack()
{
  QFETCH(QByteArray, header);
  QFETCH(QByteArray, body);
  QFETCH(Directions, expected);
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}" + header + body + "}", &document).ok);
  QCOMPARE(directions(&document), expected);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&document), &again).ok);
  QCOMPARE(directions(&again), expected);
}

void DirectionTest::editorIsNotPaginated()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("doc.rtf"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("{\\rtf1\\ansi \\pard\\rtlpar a\\par\\page b\\par}");
  file.close();
  TRichEdit edit;
  edit.resize(400, 300);
  edit.show();
  edit.Lines().LoadFromFile(path);
  QCoreApplication::processEvents();
  QVERIFY(edit.document()->pageSize().height() < 0); // one endless page: no page layout
  QCOMPARE(edit.document()->begin().blockFormat().layoutDirection(), Qt::RightToLeft);
}

QTEST_MAIN(DirectionTest)
#include "tst_direction.moc"
