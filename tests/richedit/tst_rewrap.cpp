// A new width wraps a long document anew while the document layout goes on with the rest in
// the background (Qt's lays out what follows the view, ours corrects the estimated heights of
// every paragraph a slice at a time). What the view shows right after the new width must be
// what it shows once that is done: the same first paragraph, the caret still in view, and the
// list labels beside their own paragraphs from the first drawing on.

#include "richedit/TRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// 3,000 paragraphs of many lengths, every third one an item of a bulleted list whose label
// hangs left of its text, the others indented as far with no label. No paragraph spacing:
// every height is a whole number of pixels, so that drawings compare exactly.
QByteArray longDocument()
{
  QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}"
                   "{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}"
                   "\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
  for (int i = 1; i <= 3000; ++i) {
    QByteArray text;
    for (int word = 0; word < 4 + (i * 7) % 45; ++word)
      text += "mot ";
    text += "n" + QByteArray::number(i);
    rtf += (i % 3 == 0 ? "\\pard\\ls1\\fi-360\\li720\\f0 " : "\\pard\\li720\\f0 ") + text + "\\par\n";
  }
  return rtf + '}';
}

bool allLaidOut(const QTextDocument *document)
{
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    if (!block.layout() || block.layout()->lineCount() == 0)
      return false;
  return true;
}

// The paragraph at the view's top.
int firstShown(const TRichEdit &edit)
{
  return edit.cursorForPosition(QPoint(10, 1)).block().blockNumber();
}

// Waits until every paragraph is laid out at the current width (our layout does so when idle;
// Qt's lays out on demand what it has not reached yet).
bool settle(TRichEdit &edit)
{
  QTextDocument *document = edit.document();
  if (!QTest::qWaitFor([&] { return allLaidOut(document); }, 20000))
    return false;
  document->documentLayout()->blockBoundingRect(document->lastBlock());
  QCoreApplication::processEvents();
  return true;
}

bool caretShown(const TRichEdit &edit)
{
  return edit.viewport()->rect().contains(edit.cursorRect());
}

} // namespace

class TestRewrap : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void viewKeepsItsTextAfterANewWidth_data();
  void viewKeepsItsTextAfterANewWidth();
};

void TestRewrap::viewKeepsItsTextAfterANewWidth_data()
{
  QTest::addColumn<QByteArray>("layout");
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("to");
  QTest::addColumn<double>("caretAt"); // where the caret is put, as a share of the view's height
  QTest::newRow("Qt's layout, wider") << QByteArray("qt") << 500 << 1000 << 0.7;
  QTest::newRow("Qt's layout, narrower") << QByteArray("qt") << 1000 << 500 << 0.2;
  QTest::newRow("own layout, wider") << QByteArray("own") << 500 << 1000 << 0.7;
  QTest::newRow("own layout, narrower") << QByteArray("own") << 1000 << 500 << 0.2;
}

void TestRewrap::viewKeepsItsTextAfterANewWidth()
{
  QFETCH(QByteArray, layout);
  QFETCH(int, from);
  QFETCH(int, to);
  QFETCH(double, caretAt);
  qputenv("TESMO_DOCUMENT_LAYOUT", layout);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long.rtf"));
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(longDocument());
  }
  TRichEdit edit;
  edit.setFocusPolicy(Qt::NoFocus); // no blinking caret in the drawings
  edit.resize(from, 400);
  edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&edit));
  edit.Lines().LoadFromFile(path);
  qunsetenv("TESMO_DOCUMENT_LAYOUT");
  QCOMPARE(edit.document()->documentLayout()->metaObject()->className() == QByteArray("QTextDocumentLayout"),
           layout == "qt");
  QVERIFY(settle(edit));

  QScrollBar *bar = edit.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QCoreApplication::processEvents();
  edit.setTextCursor(edit.cursorForPosition(QPoint(100, int(edit.viewport()->height() * caretAt))));
  QCoreApplication::processEvents();
  const int first = firstShown(edit);
  QVERIFY(caretShown(edit));

  edit.resize(to, 400);
  QCOMPARE(firstShown(edit), first);
  QVERIFY(caretShown(edit));
  // Drawn at once, with the heights above the view still estimated (own layout)…
  const QImage atOnce = edit.viewport()->grab().toImage();
  // … and once every paragraph is laid out at the new width.
  QVERIFY(settle(edit));
  QCOMPARE(firstShown(edit), first);
  QVERIFY(caretShown(edit));
  const QImage done = edit.viewport()->grab().toImage();
  if (atOnce != done) {
    atOnce.save(QStringLiteral("rewrap-at-once-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    done.save(QStringLiteral("rewrap-done-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
  }
  QVERIFY2(atOnce == done, "the view drawn at once differs from the view once laid out (images saved)");
}

QTEST_MAIN(TestRewrap)
#include "tst_rewrap.moc"
