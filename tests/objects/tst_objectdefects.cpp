// Objects and the clipboard where users met faults: paste of whatever the clipboard holds,
// objects printed at the printer's resolution, deleting objects undone at once, objects of
// a file laid out at their size from the start.

#include "ObjectEditor.h"

#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace model = tesmo::model;

namespace {

void key(TRichEdit &edit, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
  QKeyEvent press(QEvent::KeyPress, k, m);
  QApplication::sendEvent(&edit, &press);
}

} // namespace

class TestObjectDefects : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void pasteOfAnyClipboard_data();
  void pasteOfAnyClipboard();
  void objectsPrintAtTheirSize();
  void objectsOfAFileLaidOutAtTheirSize();
  void deletingObjectsUndoneAtOnce_data();
  void deletingObjectsUndoneAtOnce();
  void doubleClickOpensTheObjectUnderThePointer_data();
  void doubleClickOpensTheObjectUnderThePointer();
};

void TestObjectDefects::pasteOfAnyClipboard_data()
{
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("expected");
  QTest::newRow("nothing on the clipboard") << 0 << QString();
  QTest::newRow("data without formats") << 1 << QString();
  QTest::newRow("image that does not decode") << 3 << QString();
  QTest::newRow("RTF that is not RTF, with its text") << 4 << QStringLiteral("texte seul");
}

// Ctrl+V goes to the editor's paste, which takes nothing when nothing can be pasted.
void TestObjectDefects::pasteOfAnyClipboard()
{
  QFETCH(int, kind);
  QFETCH(QString, expected);
  Editor e;
  e.edit->setPlainText(QStringLiteral("Avant "));
  e.edit->setSelStart(6);
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  switch (kind) {
  case 1: clipboard->setMimeData(new QMimeData); break;
  case 3: {
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n tronqué", 16));
    clipboard->setMimeData(data);
    break;
  }
  case 4: {
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/rtf"), QByteArray("pas du tout {\\rtf"));
    data->setText(QStringLiteral("texte seul"));
    clipboard->setMimeData(data);
    break;
  }
  default: break;
  }
  key(*e.edit, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(e.edit->Text(), QStringLiteral("Avant ") + expected);
  QCOMPARE(e.objects(), 0);
  clipboard->clear();
}

// Objects are laid out and drawn in the printer's pixels, as pictures are: a 2-inch object
// is 2 inches wide on paper.
void TestObjectDefects::objectsPrintAtTheirSize()
{
  QTemporaryDir dir;
  Editor e;
  e.edit->setPlainText(QStringLiteral("Avant  apres"));
  e.edit->setSelStart(6);
  const ComPtr<ColourObject> object = tesmo::com::makeObject<ColourObject>(QColor(Qt::red), SIZEL{5080, 2540});
  QCOMPARE(e.insert(object), S_OK);
  QPdfWriter pdf(dir.filePath(QStringLiteral("sortie.pdf")));
  pdf.setResolution(1200);
  object->draws = 0;
  e.edit->printDocument(&pdf);
  QVERIFY(object->draws > 0);
  QVERIFY2(std::abs(object->drawnWidth - 2 * 1200) < 2 * 1200 * 0.05, qPrintable(QString::number(object->drawnWidth)));
}

// An object read from a file takes its room in the line as soon as the document is shown:
// the line is as tall as the object and the text after it starts past it.
void TestObjectDefects::objectsOfAFileLaidOutAtTheirSize()
{
  Editor e;
  e.edit->Lines().LoadFromFile(QStringLiteral(TESMO_TEST_DATA "/one-object.rtf"));
  QCOMPARE(e.objects(), 1);
  QTextDocument *doc = e.edit->document();
  const QTextBlock block = doc->findBlockByNumber(1);
  int at = -1;
  QTextImageFormat format;
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().charFormat().objectType() == model::OleObject) {
      at = it.fragment().position();
      format = it.fragment().charFormat().toImageFormat();
    }
  QVERIFY(at > block.position());
  QVERIFY(format.width() > 10 && format.height() > 10);
  (void)doc->documentLayout()->documentSize(); // as the first paint lays it out
  const QTextLayout *layout = block.layout();
  QVERIFY(layout->lineCount() > 0);
  const QTextLine line = layout->lineForTextPosition(at - block.position());
  QVERIFY2(line.height() >= format.height(), qPrintable(QStringLiteral("%1 < %2").arg(line.height()).arg(format.height())));
  const qreal start = line.cursorToX(at - block.position());
  const qreal after = line.cursorToX(at + 1 - block.position());
  QVERIFY2(after - start >= format.width() - 1, qPrintable(QStringLiteral("%1 wide").arg(after - start)));
  // Nor does the paragraph above lie under it.
  QVERIFY(doc->documentLayout()->blockBoundingRect(block).top()
          >= doc->documentLayout()->blockBoundingRect(block.previous()).bottom() - 0.5);
}

void TestObjectDefects::deletingObjectsUndoneAtOnce_data()
{
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<QString>("between"); // text between the objects
  QTest::newRow("Backspace over three objects") << Qt::Key_Backspace << QString();
  QTest::newRow("Delete over three objects") << Qt::Key_Delete << QString();
  QTest::newRow("Backspace over objects and text") << Qt::Key_Backspace << QStringLiteral("x");
}

// Deleting objects key by key is one step for Undo, as deleting text is; the objects come back
// live (drawn by themselves), and the next Undo (the redo) takes them away again.
void TestObjectDefects::deletingObjectsUndoneAtOnce()
{
  QFETCH(Qt::Key, key);
  QFETCH(QString, between);
  Editor e;
  e.edit->setPlainText(QStringLiteral("Fin : "));
  e.edit->setSelStart(6);
  QList<ComPtr<ColourObject>> objects;
  for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
    objects.append(tesmo::com::makeObject<ColourObject>(colour));
    QCOMPARE(e.insert(objects.last()), S_OK);
    if (!between.isEmpty())
      e.edit->setSelText(between);
    e.edit->setSelStart(e.edit->document()->characterCount() - 1);
  }
  const QString full = e.edit->Text();
  const int deletions = 3 * (1 + int(between.size()));
  e.edit->setSelStart(key == Qt::Key_Backspace ? full.size() : 6);
  for (int i = 0; i < deletions; ++i)
    ::key(*e.edit, key);
  QCOMPARE(e.edit->Text(), QStringLiteral("Fin : "));
  QCOMPARE(e.callback->log.deleteObject, 3);

  e.edit->Undo();
  QCOMPARE(e.edit->Text(), full);
  QCOMPARE(e.objects(), 3);
  for (const ComPtr<ColourObject> &object : objects)
    object->draws = 0;
  e.edit->viewport()->grab();
  for (const ComPtr<ColourObject> &object : objects)
    QVERIFY(object->draws > 0);
  e.edit->Undo(); // the redo
  QCOMPARE(e.edit->Text(), QStringLiteral("Fin : "));
  QCOMPARE(e.callback->log.deleteObject, 3);
  // A deletion after Undo is a step of its own, not joined to the history behind it.
  e.edit->Undo();
  e.edit->setSelStart(key == Qt::Key_Backspace ? full.size() : 6);
  ::key(*e.edit, key);
  e.edit->Undo();
  QCOMPARE(e.edit->Text(), full);
}

void TestObjectDefects::doubleClickOpensTheObjectUnderThePointer_data()
{
  QTest::addColumn<qreal>("across"); // where in the object's width, 0 to 1
  QTest::addColumn<int>("opened");   // which object opens, -1 none
  QTest::newRow("left half of the first") << 0.25 << 0;
  QTest::newRow("right half of the first") << 0.75 << 0;
  QTest::newRow("right half of the second") << 1.75 << 1;
  QTest::newRow("on the text after them") << 2.5 << -1;
}

// A double-click opens the object it is on (its primary verb), whichever half of it.
void TestObjectDefects::doubleClickOpensTheObjectUnderThePointer()
{
  QFETCH(qreal, across);
  QFETCH(int, opened);
  Editor e;
  e.edit->setPlainText(QStringLiteral("Voir  et la suite du texte"));
  e.edit->setSelStart(5);
  const QList<ComPtr<ColourObject>> objects{tesmo::com::makeObject<ColourObject>(QColor(Qt::red)),
                                            tesmo::com::makeObject<ColourObject>(QColor(Qt::blue))};
  for (const ComPtr<ColourObject> &object : objects)
    QCOMPARE(e.insert(object), S_OK);
  QTextCursor cursor(e.edit->document());
  cursor.setPosition(5);
  const QRect first = e.edit->cursorRect(cursor);
  cursor.setPosition(6);
  const int width = e.edit->cursorRect(cursor).left() - first.left();
  QVERIFY(width > 10);
  const QPoint point(first.left() + int(across * width), first.center().y());
  QTest::mouseDClick(e.edit->viewport(), Qt::LeftButton, {}, point);
  for (int i = 0; i < objects.size(); ++i)
    QCOMPARE(objects[i]->verbs, i == opened ? 1 : 0);
}

QTEST_MAIN(TestObjectDefects)
#include "tst_objectdefects.moc"
