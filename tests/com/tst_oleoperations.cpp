// The OLE helper routines and the editor's callback, on a real editor: wide strings and task
// memory, the editor's OLE interface and host names, cache aspects, and the callback's
// counting and answers as the editor meets them.

#include "OleOperations.h"

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "richedit/RichEditMessages.h"
#include "richedit/RichEditOle.h"
#include "richedit/TRichEdit.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace tesmo::com;

namespace {

// An editor that gives no OLE interface.
class RefusingRichEdit : public TRichEdit {
public:
  qintptr Perform(quint32 msg, quintptr wParam, qintptr lParam) override
  {
    return msg == EM_GETOLEINTERFACE ? 0 : TRichEdit::Perform(msg, wParam, lParam);
  }
};

ComPtr<IOleObject> linkTo(const QString &path, DWORD render = OLERENDER_NONE)
{
  ComPtr<IStorage> storage;
  CreateMemoryStorage(storage);
  ComPtr<IOleObject> link;
  const std::u16string name = path.toStdU16String();
  OleCheck(OleCreateLinkToFile(name.c_str(), IID_IOleObject, render, nullptr, nullptr, storage.get(), link.putVoid()));
  return link;
}

using Connections = QList<QPair<DWORD, DWORD>>;

// Connections of the object's cache as (aspect, advf) pairs.
Connections connections(IUnknown *object)
{
  Connections list;
  ComPtr<IEnumSTATDATA> enumerator;
  queryInterface<IOleCache>(object)->EnumCache(enumerator.put());
  STATDATA data;
  while (enumerator->Next(1, &data, nullptr) == S_OK)
    list.append({data.formatetc.dwAspect, data.advf});
  return list;
}

HMETAFILEPICT iconPicture(const QString &label)
{
  HICON icon = new ICONHANDLE{QImage(32, 32, QImage::Format_ARGB32)};
  icon->image.fill(Qt::darkBlue);
  const std::u16string wideLabel = label.toStdU16String();
  HMETAFILEPICT picture = OleMetafilePictFromIconAndLabel(icon, wideLabel.c_str(), u"", 0);
  DestroyIcon(icon);
  return picture;
}

class SpySink final : public Object<IAdviseSink> {
public:
  void OnDataChange(FORMATETC *, STGMEDIUM *) override {}
  void OnViewChange(DWORD, LONG) override {}
  void OnRename(void *) override {}
  void OnSave() override {}
  void OnClose() override {}
};

} // namespace

class TestOleOperations : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void wideStrings_data();
  void wideStrings();
  void taskFreeRefusesWhatItDidNotAllocate();
  void fileClassId();
  void hostNamesFromTheTitle_data();
  void hostNamesFromTheTitle();
  void refusingControlGivesNothing();
  void setDrawAspect_data();
  void setDrawAspect();
  void setDrawAspectWithoutACache();
  void setDrawAspectAdvisesTheView();
  void callbackCountsAndAnswers();
  void callbackStoragesAndDeletion();
  void callbackOutlivesItsWindow();
};

void TestOleOperations::initTestCase()
{
  SetUpApplication(*qApp);
  qApp->setQuitOnLastWindowClosed(false);
}

void TestOleOperations::wideStrings_data()
{
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("wide");
  QTest::newRow("empty text gives none") << QByteArray() << QString();
  QTest::newRow("plain") << QByteArray("rapport.txt") << QStringLiteral("rapport.txt");
  QTest::newRow("accents in UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9.txt") << QStringLiteral("été.txt");
  QTest::newRow("beyond the basic plane") << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("\U0001F600");
}

void TestOleOperations::wideStrings()
{
  QFETCH(QByteArray, text);
  QFETCH(QString, wide);
  const int live = liveTaskBlocks();
  ComPtr<IMalloc> malloc;
  CoGetMalloc(MEMCTX_TASK, malloc.put());
  for (IMalloc *allocator : {static_cast<IMalloc *>(nullptr), malloc.get()}) {
    LPOLESTR result = AllocWideString(text, allocator);
    if (wide.isEmpty()) {
      QVERIFY(!result);
      QCOMPARE(liveTaskBlocks(), live); // nothing allocated
      continue;
    }
    QVERIFY(result);
    QCOMPARE(QString::fromUtf16(result), wide);
    FreeWideString(result, allocator);
    QCOMPARE(liveTaskBlocks(), live);
  }
}

void TestOleOperations::taskFreeRefusesWhatItDidNotAllocate()
{
  int onTheStack = 0;
  for (void *block : {static_cast<void *>(nullptr), static_cast<void *>(&onTheStack)}) {
    try {
      TaskFree(block, nullptr);
      QFAIL("no assertion");
    } catch (const EAssertionFailed &error) {
      QVERIFY2(error.message().startsWith(QStringLiteral("Impossible de libérer le block mémoire (SharedUnits/OleOperations, ligne ")),
               qPrintable(error.message()));
    }
  }
  void *block = TaskAlloc(16, nullptr);
  QVERIFY(block);
  TaskFree(block, nullptr);
  QVERIFY_THROWS_EXCEPTION(EAssertionFailed, TaskFree(block, nullptr)); // freed once only
}

void TestOleOperations::fileClassId()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("note.txt"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("texte");
  file.close();
  const int live = liveTaskBlocks();
  CLSID clsid;
  GetFileClassID(QFile::encodeName(path), clsid);
  QVERIFY(!IsEqualGUID(clsid, GUID_NULL));
  // A failure raises the OLE error, leaves the id null and frees the wide name all the same.
  QVERIFY_THROWS_EXCEPTION(EOleSysError, GetFileClassID(QFile::encodeName(dir.filePath(QStringLiteral("x"))), clsid));
  QVERIFY(IsEqualGUID(clsid, GUID_NULL));
  // An empty name has no wide string: GetClassFile fails and nothing is freed.
  QVERIFY_THROWS_EXCEPTION(EOleSysError, GetFileClassID(QByteArray(), clsid));
  QCOMPARE(liveTaskBlocks(), live);
}

void TestOleOperations::hostNamesFromTheTitle_data()
{
  QTest::addColumn<QString>("title");
  QTest::addColumn<QByteArray>("hostName");
  const QByteArray executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
  QTest::newRow("the title") << QStringLiteral("Tesmo") << QByteArray("Tesmo");
  QTest::newRow("blanks kept around a title") << QStringLiteral("  Tesmo ") << QByteArray("  Tesmo ");
  QTest::newRow("blank title gives the executable") << QStringLiteral(" \t ") << executable;
  QTest::newRow("control characters count as blank") << QStringLiteral("\x01\x1f") << executable;
}

void TestOleOperations::hostNamesFromTheTitle()
{
  QFETCH(QString, title);
  QFETCH(QByteArray, hostName);
  const QString previous = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(title);
  TRichEdit edit;
  ComPtr<IRichEditOle> richEditOle;
  ComPtr<IOleClientSite> clientSite;
  const bool given = GetRichEditOle(&edit, richEditOle, clientSite);
  QCoreApplication::setApplicationName(previous);
  QVERIFY(given);
  QVERIFY(richEditOle);
  QVERIFY(clientSite);
  QCOMPARE(edit.Objects().hostName(), hostName);
}

void TestOleOperations::refusingControlGivesNothing()
{
  RefusingRichEdit edit;
  ComPtr<IRichEditOle> richEditOle;
  ComPtr<IOleClientSite> clientSite;
  QVERIFY(!GetRichEditOle(&edit, richEditOle, clientSite));
  QVERIFY(!richEditOle);
  QVERIFY(!clientSite);
  // Files are skipped without a word: nothing inserted, nothing raised.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  InsertLinkedFiles(&edit, {path, path});
  QVERIFY(edit.Text().isEmpty());
}

void TestOleOperations::setDrawAspect_data()
{
  QTest::addColumn<bool>("picture");
  QTest::addColumn<bool>("removeOld");
  QTest::addColumn<DWORD>("oldAspect");
  QTest::addColumn<bool>("mustUpdate");
  QTest::addColumn<Connections>("after");
  // The link starts with a content connection primed from the file (OLERENDER_DRAW).
  const QPair<DWORD, DWORD> content{DVASPECT_CONTENT, ADVF_PRIMEFIRST};
  QTest::newRow("icon with a picture: no data asked, picture stored")
      << true << false << DVASPECT_CONTENT << false
      << Connections{content, {DVASPECT_ICON, ADVF_NODATA}};
  QTest::newRow("icon without a picture: primed, must update")
      << false << false << DVASPECT_CONTENT << true
      << Connections{content, {DVASPECT_ICON, ADVF_PRIMEFIRST}};
  QTest::newRow("remove old: the content connection goes")
      << true << true << DVASPECT_CONTENT << false << Connections{{DVASPECT_ICON, ADVF_NODATA}};
  QTest::newRow("remove old of the same aspect: the new connection goes too")
      << true << true << DVASPECT_ICON << false << Connections{content};
}

void TestOleOperations::setDrawAspect()
{
  QFETCH(bool, picture);
  QFETCH(bool, removeOld);
  QFETCH(DWORD, oldAspect);
  QFETCH(bool, mustUpdate);
  QFETCH(Connections, after);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x.txt"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  ComPtr<IOleObject> link = linkTo(path, OLERENDER_DRAW);
  if (oldAspect == DVASPECT_ICON) { // an older icon connection, removed with the new one
    FORMATETC icon;
    icon.dwAspect = DVASPECT_ICON;
    queryInterface<IOleCache>(link.get())->Cache(&icon, ADVF_PRIMEFIRST, nullptr);
  }
  HMETAFILEPICT metafile = picture ? iconPicture(QStringLiteral("x.txt")) : nullptr;
  DWORD aspect = oldAspect;
  bool update = !mustUpdate;
  QCOMPARE(SetDrawAspect(link.get(), aspect, DVASPECT_ICON, metafile, removeOld, false, nullptr, update), S_OK);
  QCOMPARE(aspect, DVASPECT_ICON);
  QCOMPARE(update, mustUpdate);
  QCOMPARE(connections(link.get()), after);
  if (picture && !(removeOld && oldAspect == DVASPECT_ICON)) {
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QCOMPARE(queryInterface<IViewObject>(link.get())->Draw(DVASPECT_ICON, -1, &painter, QRectF(0, 0, 60, 60)), S_OK);
  }
  QCOMPARE(metafile != nullptr, picture); // the caller keeps its handle
  tesmo::com::deleteMetafilePict(metafile);
}

void TestOleOperations::setDrawAspectWithoutACache()
{
  // The callback is an object with no cache.
  TRichEditOleCallback *callback = TRichEditOleCallback::Create();
  const ComPtr<IRichEditOleCallback> held(callback);
  DWORD aspect = DVASPECT_CONTENT;
  bool mustUpdate = true;
  HMETAFILEPICT metafile = iconPicture(QStringLiteral("a"));
  QCOMPARE(SetDrawAspect(held.get(), aspect, DVASPECT_ICON, metafile, true, true, nullptr, mustUpdate), E_INVALIDARG);
  QCOMPARE(aspect, DVASPECT_CONTENT);
  QCOMPARE(mustUpdate, false);
  tesmo::com::deleteMetafilePict(metafile);
}

void TestOleOperations::setDrawAspectAdvisesTheView()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("v.txt"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  ComPtr<IOleObject> link = linkTo(path);
  auto sink = makeObject<SpySink>();
  DWORD aspect = DVASPECT_CONTENT;
  bool mustUpdate = false;
  for (bool viewAdvise : {false, true}) {
    QCOMPARE(SetDrawAspect(link.get(), aspect, DVASPECT_ICON, nullptr, false, viewAdvise, sink.get(), mustUpdate), S_OK);
    DWORD aspects = 0;
    ComPtr<IAdviseSink> given;
    queryInterface<IViewObject>(link.get())->GetAdvise(&aspects, nullptr, given.put());
    QCOMPARE(given.get() == sink.get(), viewAdvise);
    QCOMPARE(aspects, viewAdvise ? DVASPECT_ICON : 0u);
  }
}

void TestOleOperations::callbackCountsAndAnswers()
{
  TRichEditOleCallback *callback = TRichEditOleCallback::Create();
  QCOMPARE(callback->RefCount(), 0);
  IRichEditOleCallback *asCallback = callback;
  void *out = &out;
  QCOMPARE(asCallback->QueryInterface(IID_IOleObject, &out), E_NOINTERFACE);
  QVERIFY(!out);
  QCOMPARE(asCallback->QueryInterface(IID_IRichEditOleCallback, &out), S_OK);
  QCOMPARE(out, static_cast<void *>(asCallback));
  QCOMPARE(callback->RefCount(), 1);
  QCOMPARE(asCallback->QueryInterface(IID_IUnknown, &out), S_OK);
  QCOMPARE(out, static_cast<void *>(callback->identity())); // the base's identity, not the callback
  QCOMPARE(callback->RefCount(), 2);
  // The callback's own Release never destroys, whatever the count.
  QCOMPARE(asCallback->Release(), 1u);
  QCOMPARE(asCallback->Release(), 0u);
  QCOMPARE(asCallback->Release(), ULONG(-1));
  QCOMPARE(callback->RefCount(), -1);
  QCOMPARE(asCallback->AddRef(), 0u);
  QCOMPARE(asCallback->AddRef(), 1u);

  IDataObject *data = reinterpret_cast<IDataObject *>(&out);
  QCOMPARE(callback->GetClipboardData(nullptr, RECO_COPY, &data), E_NOTIMPL);
  QVERIFY(!data);
  IOleInPlaceFrame *frame = reinterpret_cast<IOleInPlaceFrame *>(&out);
  IOleInPlaceUIWindow *document = reinterpret_cast<IOleInPlaceUIWindow *>(&out);
  OLEINPLACEFRAMEINFO info;
  info.cb = 99;
  QCOMPARE(callback->GetInPlaceContext(&frame, &document, &info), S_OK);
  QVERIFY(!frame && !document);
  QCOMPARE(info.cb, 99u); // left untouched
  QCOMPARE(callback->GetInPlaceContext(nullptr, nullptr, nullptr), S_OK);
  CLIPFORMAT format = CF_TEXT;
  QCOMPARE(callback->QueryAcceptData(nullptr, &format, RECO_PASTE, TRUE, nullptr), S_OK);
  QCOMPARE(format, CF_TEXT);
  DWORD effect = 7;
  QCOMPARE(callback->GetDragDropEffect(TRUE, 0, &effect), E_NOTIMPL);
  QCOMPARE(effect, 7u);
  QCOMPARE(callback->GetContextMenu(SEL_OBJECT, nullptr, nullptr, nullptr), E_NOTIMPL);
  QCOMPARE(callback->QueryInsertObject(nullptr, nullptr, 0), S_OK);
  QCOMPARE(callback->ShowContainerUI(TRUE), S_OK);
  QCOMPARE(callback->ContextSensitiveHelp(FALSE), S_OK);
  QCOMPARE(callback->DeleteObject(nullptr), S_OK);
  // Destroyed through the identity at 0, as the base does.
  callback->identity()->AddRef();
  while (callback->RefCount() > 1)
    asCallback->Release();
  callback->identity()->Release();
}

void TestOleOperations::callbackStoragesAndDeletion()
{
  TRichEditOleCallback *callback = TRichEditOleCallback::Create();
  IStorage *first = nullptr;
  IStorage *second = nullptr;
  QCOMPARE(callback->GetNewStorage(&first), S_OK);
  QCOMPARE(callback->GetNewStorage(&second), S_OK);
  QVERIFY(first && second && first != second);
  QVERIFY(storageToBytes(first).startsWith("\xD0\xCF\x11\xE0"));
  first->Release();
  second->Release();

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("d.txt"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  ComPtr<IOleObject> link = linkTo(path);
  QCOMPARE(callback->DeleteObject(link.get()), S_OK);
  QCOMPARE(closeCalls(link.get()), QList<DWORD>{OLECLOSE_NOSAVE});
  callback->identity()->AddRef();
  callback->identity()->Release();
}

void TestOleOperations::callbackOutlivesItsWindow()
{
  TMainForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.NewExecute();
  TMDIChildForm *child = form.activeDocumentWindow();
  QVERIFY(child);
  auto *callback = dynamic_cast<TRichEditOleCallback *>(child->EditMDI->Objects().callback());
  QVERIFY(callback); // installed when the window was shown
  QCOMPARE(callback->RefCount(), 1); // the control's reference alone
  form.NewExecute();
  TMDIChildForm *other = form.activeDocumentWindow();
  QVERIFY(other->EditMDI->Objects().callback() != callback); // one per window
  child->EditMDI->setModified(false);
  child->parentWidget()->close();
  QTRY_VERIFY(!form.documentWindows().contains(child));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The control let go of it; the object is still there and answers.
  QCOMPARE(callback->RefCount(), 0);
  IStorage *storage = nullptr;
  QCOMPARE(callback->GetNewStorage(&storage), S_OK);
  storage->Release();
  other->EditMDI->setModified(false);
}

QTEST_MAIN(TestOleOperations)
#include "tst_oleoperations.moc"
