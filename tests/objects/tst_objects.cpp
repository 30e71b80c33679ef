// Objects in the rich edit control: its OLE messages and interface, the callback asked where
// the control asks it, objects inserted, drawn, deleted, restored by Undo, copied between
// editors, saved and read back, printed.

#include "ObjectEditor.h"

#include "com/OleStreams.h"
#include "richedit/RichEditMessages.h"
#include "richedit/RichEditOle.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfObjects.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace model = tesmo::model;

namespace {

// Lists the formats of objects and pictures in document order, one entry per character. Pictures
// count too, because an object whose storage was refused is kept without the OLE object type.
QList<QTextCharFormat> objectsIn(const QTextDocument *doc)
{
  QList<QTextCharFormat> list;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      // Neighbours with equal formats share one fragment, so the fragment's length is what counts
      // them: two alike side by side give two entries.
      if (f.objectType() == model::OleObject || f.isImageFormat())
        for (int i = 0; i < it.fragment().length(); ++i)
          list.append(f);
    }
  return list;
}

// Cuts out the first object of an RTF text, from its opening up to its result group, so that two
// files can be compared on the object's own data. Without an object it gives an empty array, so a
// comparison of two such arrays proves nothing by itself.
QByteArray objectGroup(const QByteArray &rtf)
{
  const qsizetype start = rtf.indexOf("{\\object");
  return start < 0 ? QByteArray() : rtf.mid(start, rtf.indexOf("{\\result", start) - start);
}

// Sends one key press straight to the editor. Delivery is synchronous, so the effect can be
// checked on the next line. Typing a character needs the text argument as well as the key, because
// an edit widget inserts the event's text.
void key(TRichEdit &edit, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString &text = {})
{
  QKeyEvent press(QEvent::KeyPress, k, m, text);
  QApplication::sendEvent(&edit, &press);
}

} // namespace

class TestObjects : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void messages();
  void insertAsksAndDraws();
  void deleteClosesOnceAndUndoRestores_data();
  void deleteClosesOnceAndUndoRestores();
  void twoPastedPicturesTwoStorages();
  void copyPasteBetweenEditors();
  void roundTripThroughFile();
  void linkRoundTripOpensNothing();
  void refusedStorageKeepsTheObject();
  void printed();
  void contextMenuFromTheHost();
};

void TestObjects::messages()
{
  Editor e;
  IRichEditOle *ole = nullptr;
  // The message returns 1 when it has filled in the pointer, and the reference that comes with it
  // is the caller's to release.
  QCOMPARE(e.edit->Perform(EM_GETOLEINTERFACE, 0, reinterpret_cast<qintptr>(&ole)), qintptr(1));
  QVERIFY(ole);
  // Handed out counted: the control's reference and ours.
  QCOMPARE(ole->AddRef(), ULONG(3));
  // Gives back only the reference added for the count above; the one received from the message is
  // released after the last use of the pointer.
  ole->Release();
  QCOMPARE(ole->SetHostNames("Tesmo", "Tesmo"), S_OK);
  ComPtr<IOleClientSite> site;
  QCOMPARE(ole->GetClientSite(site.put()), S_OK);
  QVERIFY(site);
  ole->Release();

  // The control keeps its own reference to the callback.
  QCOMPARE(e.callback->refCount(), ULONG(2));
  // A message number the control does not handle answers 0.
  QCOMPARE(e.edit->Perform(0x7fff, 0, 0), qintptr(0));

  // EM_SCROLLCARET brings the caret into view.
  e.edit->setPlainText(QString(QStringLiteral("ligne\n")).repeated(200));
  e.edit->setSelStart(e.edit->Text().size());
  // Put back to the top because moving the caret may already have scrolled the view; otherwise the
  // check below could pass without the message.
  e.edit->verticalScrollBar()->setValue(0);
  e.edit->Perform(EM_SCROLLCARET, 0, 0);
  QVERIFY(e.edit->verticalScrollBar()->value() > 0);

  // A holder of the interface may outlive the control; it then answers nothing.
  const ComPtr<IRichEditOle> kept = e.ole();
  // Destroys the control while the interface is still held, so the call below reaches an interface
  // with no editor behind it.
  e.edit.reset();
  TREObject reo;
  QVERIFY(FAILED(kept->InsertObject(&reo)));
}

void TestObjects::insertAsksAndDraws()
{
  Editor e;
  // The names are given before the insertion because the object is told them as it goes in, which
  // its hostApp shows below.
  e.ole()->SetHostNames("Tesmo", "Tesmo");
  e.edit->setPlainText(QStringLiteral("avant XX après"));
  // Selects the two X, at 6 and 7, so that the insertion has something to replace.
  e.edit->setSelStart(6);
  e.edit->setSelLength(2);
  const ComPtr<ColourObject> red = tesmo::com::makeObject<ColourObject>(QColor(Qt::red));
  QCOMPARE(e.insert(red), S_OK);
  QCOMPARE(e.callback->log.queryInsert, 1);
  // The host is told that the object goes to the selection, not a character position.
  QCOMPARE(e.callback->log.insertPositions.first(), REO_CP_SELECTION);
  QCOMPARE(red->hostApp, QStringLiteral("Tesmo"));
  QCOMPARE(e.edit->Text(), QStringLiteral("avant \uFFFC après"));
  // The object takes one character at 6 in place of the two selected, so the caret stands at 7,
  // just past it.
  QCOMPARE(e.edit->SelStart(), 7);
  QCOMPARE(e.ole()->GetObjectCount(), 1);

  // Drawn from the object itself, at its size (1270 × 847 HIMETRIC: 48 × 32 pixels).
  red->draws = 0;
  const QImage shot = e.edit->viewport()->grab().toImage();
  QVERIFY(red->draws > 0);
  int redPixels = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      redPixels += shot.pixelColor(x, y) == QColor(Qt::red);
  // The full area would be 48 × 32 = 1536 pixels; 40 × 28 = 1120 leaves room for edges that are
  // blended or covered.
  QVERIFY2(redPixels >= 40 * 28, qPrintable(QString::number(redPixels)));

  // Text typed right after the object is text, not another piece of the object.
  key(*e.edit, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
  QTextCursor typed(e.edit->document());
  // A cursor's format is that of the character before it, so position 8 reads the z typed at 7.
  typed.setPosition(8);
  QCOMPARE(typed.charFormat().objectType(), int(QTextFormat::NoObject));
  QVERIFY(!typed.charFormat().hasProperty(model::ObjectId));
  QTemporaryDir dir;
  e.edit->Lines().SaveToFile(dir.filePath(QStringLiteral("tapé.rtf")));
  QFile saved(dir.filePath(QStringLiteral("tapé.rtf")));
  QVERIFY(saved.open(QIODevice::ReadOnly));
  // An object property left on the z would write a second object group here.
  QCOMPARE(saved.readAll().count("{\\object"), 1);
  // Takes the z out again, so that the text compared at the end is the one from before the typing.
  e.edit->setSelStart(7);
  e.edit->setSelLength(1);
  key(*e.edit, Qt::Key_Delete);

  // A host that refuses the object keeps the text as it was.
  e.callback->refuseInsert = true;
  // The callback's own code comes back from the insertion, and the question is put before the text
  // is touched.
  QCOMPARE(e.insert(tesmo::com::makeObject<ColourObject>(QColor(Qt::blue))), E_FAIL);
  QCOMPARE(e.edit->Text(), QStringLiteral("avant \uFFFC après"));
}

void TestObjects::deleteClosesOnceAndUndoRestores_data()
{
  // Each way of deleting takes its own path through the editor, yet all must end in the same
  // single close.
  QTest::addColumn<QString>("how");
  QTest::newRow("Delete") << "delete";
  QTest::newRow("Backspace") << "backspace";
  QTest::newRow("cut") << "cut";
  QTest::newRow("typing over the selection") << "type";
}

void TestObjects::deleteClosesOnceAndUndoRestores()
{
  QFETCH(QString, how);
  Editor e;
  e.edit->setPlainText(QStringLiteral("ab"));
  e.edit->setSelStart(1);
  const ComPtr<ColourObject> object = tesmo::com::makeObject<ColourObject>(QColor(Qt::green));
  QCOMPARE(e.insert(object), S_OK);
  QCOMPARE(e.edit->Text(), QStringLiteral("a\uFFFCb"));

  // Backspace works from the caret, placed just after the object at 1; the other ways act on the
  // object as a selection.
  if (how == u"backspace") {
    e.edit->setSelStart(2);
    key(*e.edit, Qt::Key_Backspace);
  } else {
    e.edit->setSelStart(1);
    e.edit->setSelLength(1);
    if (how == u"delete")
      key(*e.edit, Qt::Key_Delete);
    else if (how == u"cut")
      e.edit->cut();
    else
      key(*e.edit, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  }
  QVERIFY(!e.edit->Text().contains(QChar::ObjectReplacementCharacter));
  // Exactly one question to the host and one close, without saving: the callback passes that
  // option on and the object lists it.
  QCOMPARE(e.callback->log.deleteObject, 1);
  QCOMPARE(object->closes, QList<DWORD>{OLECLOSE_NOSAVE});

  // Undo brings the same object back, drawn by it; moving through the history closes nothing.
  e.edit->Undo();
  QVERIFY(e.edit->Text().contains(QChar::ObjectReplacementCharacter));
  object->draws = 0;
  e.edit->viewport()->grab();
  QVERIFY(object->draws > 0);
  // A second Undo takes back the first, so the object leaves the document again. The counts below
  // must not move, since the host has already been told of this deletion.
  e.edit->Undo(); // redo
  QVERIFY(!e.edit->Text().contains(QChar::ObjectReplacementCharacter));
  QCOMPARE(e.callback->log.deleteObject, 1);
  QCOMPARE(object->closes.size(), 1);
}

// A pasted picture is asked about as an object is: each paste brings one acceptance question and
// one storage of its own, even when the pictures stand side by side.
void TestObjects::twoPastedPicturesTwoStorages()
{
  Editor e;
  for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(colour);
    QApplication::clipboard()->setImage(image);
    e.edit->PasteFromClipboard();
  }
  QCOMPARE(e.callback->log.newStorage, 2);
  QCOMPARE(e.callback->log.queryAccept, 2);
  QCOMPARE(objectsIn(e.edit->document()).size(), 2);
}

// The copy goes through the real clipboard from one editor to another with its own callback, so
// each log shows only its own side's requests.
void TestObjects::copyPasteBetweenEditors()
{
  Editor a, b;
  a.edit->setPlainText(QStringLiteral("xy"));
  a.edit->setSelStart(1);
  QCOMPARE(a.insert(tesmo::com::makeObject<ColourObject>(QColor(Qt::magenta))), S_OK);
  a.edit->setSelStart(1);
  a.edit->setSelLength(1);
  a.edit->copy();
  // The host is asked for clipboard data first; it declines with E_NOTIMPL, and the control then
  // supplies its own formats, checked below.
  QCOMPARE(a.callback->log.clipboardData, 1);
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  QVERIFY(mime->hasFormat(QStringLiteral("application/x-tesmo-rtf")));
  QVERIFY(mime->hasImage()); // for programs that know no RTF
  // Read a little inside the corner, away from any edge pixels.
  QCOMPARE(qvariant_cast<QImage>(mime->imageData()).pixelColor(2, 2), QColor(Qt::magenta));

  b.edit->PasteFromClipboard();
  // The second paste must build a new object from the same clipboard data, with its own storage
  // and acceptance.
  b.edit->PasteFromClipboard();
  QCOMPARE(b.callback->log.newStorage, 2);
  QCOMPARE(b.callback->log.queryAccept, 2);
  const QList<QTextCharFormat> pasted = objectsIn(b.edit->document());
  QCOMPARE(pasted.size(), 2);
  QCOMPARE(pasted[0].objectType(), int(model::OleObject));
  // Live objects are looked up by this number, so two characters with the same one would lead to a
  // single object.
  QVERIFY(pasted[0].intProperty(model::ObjectId) != pasted[1].intProperty(model::ObjectId));
  key(*b.edit, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  QTextCursor typed(b.edit->document());
  // The caret stands after the typed q, so the cursor reads the q's format and not that of the
  // object before it.
  typed.setPosition(b.edit->SelStart());
  QCOMPARE(typed.charFormat().objectType(), int(QTextFormat::NoObject));
  QVERIFY(!typed.charFormat().hasProperty(model::ObjectId));
  // The object's data and presentation came over whole.
  QTemporaryDir dir;
  a.edit->Lines().SaveToFile(dir.filePath(QStringLiteral("a.rtf")));
  b.edit->Lines().SaveToFile(dir.filePath(QStringLiteral("b.rtf")));
  QFile fa(dir.filePath(QStringLiteral("a.rtf"))), fb(dir.filePath(QStringLiteral("b.rtf")));
  QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
  const QByteArray groupA = objectGroup(fa.readAll());
  QVERIFY(groupA.contains("CONTENTS") || groupA.contains("434f4e54454e5453") || groupA.size() > 600);
  // Compares the first object of each file; the pasting editor holds two, and the cut stops at the
  // first result group.
  QCOMPARE(objectGroup(fb.readAll()), groupA);
}

void TestObjects::roundTripThroughFile()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("objets.rtf"));
  Editor a;
  a.edit->setPlainText(QStringLiteral("Voici "));
  a.edit->setSelStart(6);
  // The icon aspect and a size other than the default are used so that a reader falling back on
  // defaults would be caught below.
  QCOMPARE(a.insert(tesmo::com::makeObject<ColourObject>(QColor(Qt::darkCyan), SIZEL{2540, 1270}), DVASPECT_ICON), S_OK);
  a.edit->Lines().SaveToFile(path);

  Editor b;
  b.edit->Lines().LoadFromFile(path);
  // Loading asks the host as an insertion does: one storage and one permission for the one object
  // in the file.
  QCOMPARE(b.callback->log.newStorage, 1);
  QCOMPARE(b.callback->log.queryInsert, 1);
  const QList<QTextCharFormat> before = objectsIn(a.edit->document());
  const QList<QTextCharFormat> after = objectsIn(b.edit->document());
  QCOMPARE(after.size(), 1);
  QCOMPARE(after[0].objectType(), int(model::OleObject));
  // Compared with the formats in the editor that made the object, so a loss in either writing or
  // reading shows.
  for (const int property : {int(model::ObjectClass), int(model::ObjectWidth), int(model::ObjectHeight),
                             int(model::ObjectAspect), int(model::PictureData)})
    QCOMPARE(after[0].property(property), before[0].property(property));
  // The storage's bytes, through the OLE1 record, as they were saved.
  const auto record = tesmo::rtf::parseOle1(after[0].property(model::ObjectData).toByteArray());
  // The native data of the record is itself a compound file. The record is tested first, since it
  // may hold nothing if the parse failed.
  QVERIFY(record && tesmo::rtf::checkCompoundFile(record->nativeData).isEmpty());
  QByteArray contents;
  const ComPtr<IStorage> storage = tesmo::com::storageFromBytes(record->nativeData);
  QCOMPARE(tesmo::com::readStream(storage.get(), QStringLiteral("CONTENTS"), &contents), S_OK);
  QCOMPARE(contents, QColor(Qt::darkCyan).name().toLatin1());
  // 2540 HIMETRIC is one inch, which is 96 pixels at 96 to the inch.
  QCOMPARE(after[0].toImageFormat().width(), 96.0);

  // Saved again, the object is written as it was read.
  const QString again = dir.filePath(QStringLiteral("encore.rtf"));
  b.edit->Lines().SaveToFile(again);
  QFile f1(path), f2(again);
  QVERIFY(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
  // Compares bytes, not properties: reading and writing again must not change the object's group.
  QCOMPARE(objectGroup(f2.readAll()), objectGroup(f1.readAll()));
}

// A link is saved with its path and picture and read back as the same link, without its file
// being opened: here the file is gone by then.
void TestObjects::linkRoundTripOpensNothing()
{
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("Budget 2026.txt"));
  {
    // The inner scope closes the file, so its content is on disk before the link is made.
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("chiffres\n");
  }
  Editor a;
  const ComPtr<IRichEditOle> ole = a.ole();
  TREObject reo;
  reo.cbStruct = TREObjectSize;
  reo.cp = REO_CP_SELECTION;
  // The storage is asked of the callback directly, as a host program would, and the record then
  // carries it to the control together with the object.
  QCOMPARE(a.callback->GetNewStorage(reo.pstg.put()), S_OK);
  ole->GetClientSite(reo.polesite.put());
  const std::u16string name = tesmo::com::wide(target);
  // OLERENDER_DRAW has a picture kept with the link, which is what can still be shown once the
  // file is gone.
  QCOMPARE(OleCreateLinkToFile(name.c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, reo.polesite.get(), reo.pstg.get(),
                               reo.poleobj.putVoid()),
           S_OK);
  reo.poleobj->GetUserClassID(&reo.clsid);
  reo.dvaspect = DVASPECT_CONTENT;
  QCOMPARE(ole->InsertObject(&reo), S_OK);
  const QString path = dir.filePath(QStringLiteral("lien.rtf"));
  a.edit->Lines().SaveToFile(path);
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  const QByteArray savedRtf = saved.readAll();
  QVERIFY2(savedRtf.contains("{\\object\\objlink"), savedRtf.left(600).constData());
  // Removed after saving and before loading: from here on, anything that needed the file would
  // fail.
  QVERIFY(QFile::remove(target));

  Editor b;
  b.edit->Lines().LoadFromFile(path);
  const QList<QTextCharFormat> before = objectsIn(a.edit->document());
  const QList<QTextCharFormat> after = objectsIn(b.edit->document());
  QCOMPARE(after.size(), 1);
  QCOMPARE(b.ole()->GetLinkCount(), 1);
  QCOMPARE(after[0].intProperty(model::ObjectKind), int(model::ObjectLinked));
  // The full path is kept as it was given, the space in the name included.
  QCOMPARE(after[0].stringProperty(model::ObjectLinkPath), target);
  // The picture can only have come from the saved RTF, as there is no file left to draw it from.
  QCOMPARE(after[0].property(model::PictureData), before[0].property(model::PictureData));
  const tesmo::richedit::LiveObject *live = b.edit->Objects().find(after[0].intProperty(model::ObjectId));
  QVERIFY(live && live->object);
  // A live link: its storage names the same file.
  QByteArray stream;
  bool isLink = false;
  QString linkPath;
  // The link is also checked in the object's storage, not just in the text's properties: the
  // stream must say that it is a link and name the same path.
  QCOMPARE(tesmo::com::readStream(live->storage.get(), QStringLiteral("\001Ole"), &stream), S_OK);
  QVERIFY(tesmo::com::streams::readOleStream(stream, &isLink, &linkPath));
  QVERIFY(isLink);
  QCOMPARE(linkPath, target);
}

void TestObjects::refusedStorageKeepsTheObject()
{
  QTemporaryDir dir;
  Editor e;
  e.callback->refuseStorage = true;
  e.edit->Lines().LoadFromFile(QStringLiteral(TESMO_TEST_DATA "/foreign-objects.rtf"));
  // Both objects in the file ask for a storage; the refusal ends the matter there, so the question
  // about insertion is never put.
  QCOMPARE(e.callback->log.newStorage, 2);
  QCOMPARE(e.callback->log.queryInsert, 0);
  const QList<QTextCharFormat> objects = objectsIn(e.edit->document());
  QCOMPARE(objects.size(), 2);
  // The object's RTF is kept on the character as it was read, and this is what saving writes back.
  QVERIFY(objects[0].hasProperty(model::ObjectRtf));
  QVERIFY(objects[0].objectType() != model::OleObject);
  // Nothing lost: the objects are written back as they came; the editor goes on.
  const QString path = dir.filePath(QStringLiteral("copie.rtf"));
  e.edit->Lines().SaveToFile(path);
  QFile original(QStringLiteral(TESMO_TEST_DATA "/foreign-objects.rtf")), copy(path);
  QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
  const QByteArray in = original.readAll();
  const QByteArray out = copy.readAll();
  qsizetype at = 0;
  for (int i = 0; i < 2; ++i) {
    // Takes each object's group out of the original, up to and including its closing braces, and
    // looks for the same bytes in the copy. The search then goes on from that end, so the second
    // round finds the second object.
    const qsizetype start = in.indexOf("{\\object", at);
    const qsizetype end = in.indexOf("}}}", start) + 3;
    QVERIFY(out.contains(in.mid(start, end - start)));
    at = end;
  }
  // An edit at the start shows that the text still takes changes after the refusals.
  e.edit->setSelStart(0);
  e.edit->setSelText(QStringLiteral("Encore : "));
  QVERIFY(e.edit->Text().startsWith(QStringLiteral("Encore : Un tableau")));
}

void TestObjects::printed()
{
  QTemporaryDir dir;
  Editor e;
  e.edit->setPlainText(QStringLiteral("Objet : "));
  e.edit->setSelStart(8);
  const ComPtr<ColourObject> object = tesmo::com::makeObject<ColourObject>(QColor(Qt::red));
  QCOMPARE(e.insert(object), S_OK);
  // The output is a PDF file in the temporary folder, so no real printer is needed.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath(QStringLiteral("sortie.pdf")));
  // Cleared so that only drawing done for the print is counted; a stored picture put in the
  // object's place would leave it at zero.
  object->draws = 0;
  e.edit->document()->print(&printer);
  QVERIFY(object->draws > 0);
}

// The host's menu when it gives one; the window's own (customContextMenuRequested) when it declines.
void TestObjects::contextMenuFromTheHost()
{
  Editor e;
  // With this policy the widget emits its signal instead of showing a menu, so the spy can tell
  // when the window was left to answer.
  e.edit->setContextMenuPolicy(Qt::CustomContextMenu);
  QSignalSpy windowMenu(e.edit.get(), &QWidget::customContextMenuRequested);
  // The event goes to the viewport, which receives the mouse in a scrolling text widget.
  const auto rightClick = [&] {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), e.edit->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(e.edit->viewport(), &event);
  };
  rightClick();
  // The host is asked first even though it has no menu to give, and the signal follows.
  QCOMPARE(e.callback->contextMenus, 1);
  QCOMPARE(windowMenu.count(), 1);

  QMenu menu;
  menu.addAction(QStringLiteral("Propriétés de l'objet"));
  QSignalSpy shown(&menu, &QMenu::aboutToShow);
  e.callback->menu = &menu;
  // Set before the click because a menu may run its own event loop until it closes; the timer then
  // fires inside that loop and closes it.
  QTimer::singleShot(0, &menu, [&menu] { menu.close(); });
  rightClick();
  QCOMPARE(shown.count(), 1);
  // Still 1 from the first click: a menu from the host takes the place of the window's signal.
  QCOMPARE(windowMenu.count(), 1);
}

QTEST_MAIN(TestObjects)
#include "tst_objects.moc"
