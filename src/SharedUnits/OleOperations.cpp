#include "OleOperations.h"

#include "picture/TPicture.h"
#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

// Failures these routines answer for without showing them: the user sees nothing, the log says why.
Q_LOGGING_CATEGORY(lcOleOperations, "tesmo.oleoperations", QtWarningMsg)

const QString kModule = QStringLiteral("SharedUnits/OleOperations");

// An assertion with the module and line it fails in.
void Assert(bool condition, const QString &message, int line)
{
  if (!condition)
    throw EAssertionFailed(message, kModule, line);
}

// The title without the characters 0 to 32 at either end.
bool BlankTitle(const QString &title)
{
  for (QChar c : title) {
    if (c.unicode() > 32)
      return false;
  }
  return true;
}

} // namespace

void CreateMemoryStorage(ComPtr<IStorage> &storage)
{
  storage = nullptr;
  ComPtr<ILockBytes> lockBytes;
  OleCheck(CreateILockBytesOnHGlobal(nullptr, ~BOOL(0), lockBytes.put()));
  // Our reference to the lock-bytes goes at the end of the routine, also after a failure:
  // the storage alone keeps them alive.
  OleCheck(StgCreateDocfileOnILockBytes(lockBytes.get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                        storage.put()));
}

bool GetRichEditOle(TRichEdit *richEdit, ComPtr<IRichEditOle> &richEditOle, ComPtr<IOleClientSite> &clientSite)
{
  richEditOle = nullptr;
  clientSite = nullptr;
  if (richEdit->Perform(EM_GETOLEINTERFACE, 0, reinterpret_cast<qintptr>(richEditOle.put())) == 0)
    return false;
  try {
    QString title = QCoreApplication::applicationName();
    if (BlankTitle(title))
      title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QByteArray hostName = title.toLocal8Bit();
    richEditOle->SetHostNames(hostName.constData(), hostName.constData());
    richEditOle->GetClientSite(clientSite.put());
    return true;
  } catch (const std::exception &error) {
    qCWarning(lcOleOperations) << "The rich edit control's OLE interface did not take the host names:" << error.what();
    return false;
  }
}

void SetRichEditOleCallback(TRichEdit *richEdit, IRichEditOleCallback *callback)
{
  const ComPtr<IRichEditOleCallback> held(callback); // our reference for the call
  richEdit->Perform(EM_SETOLECALLBACK, 0, reinterpret_cast<qintptr>(held.get()));
}

void FillFormatEtc(CLIPFORMAT format, DWORD tymed, DVTARGETDEVICE *targetDevice, DWORD aspect, LONG index,
                   FORMATETC &formatEtc)
{
  formatEtc.cfFormat = format;
  formatEtc.ptd = targetDevice;
  formatEtc.dwAspect = aspect;
  formatEtc.lindex = index;
  formatEtc.tymed = tymed;
}

void FillStgMedium(DWORD tymed, void *handle, IUnknown *unkForRelease, STGMEDIUM &medium)
{
  medium.tymed = tymed;
  medium.handle = handle;
  medium.pUnkForRelease = unkForRelease;
}

HRESULT SetDrawAspect(IUnknown *object, DWORD &currentAspect, DWORD newAspect, HMETAFILEPICT metafilePict,
                      bool removeOld, bool viewAdvise, IAdviseSink *adviseSink, bool &mustUpdate)
{
  mustUpdate = false;
  const DWORD oldAspect = currentAspect;
  const ComPtr<IOleCache> oleCache = queryInterface<IOleCache>(object);
  if (!oleCache)
    return E_INVALIDARG;

  FORMATETC formatEtc;
  FillFormatEtc(0, TYMED_NULL, nullptr, newAspect, -1, formatEtc);
  const bool givenIcon = newAspect == DVASPECT_ICON && metafilePict;
  const DWORD advf = givenIcon ? ADVF_NODATA : ADVF_PRIMEFIRST;
  DWORD connection = 0;
  const HRESULT result = oleCache->Cache(&formatEtc, advf, &connection);
  if (FAILED(result))
    return result;
  currentAspect = newAspect;

  if (givenIcon) {
    FillFormatEtc(CF_METAFILEPICT, TYMED_MFPICT, nullptr, DVASPECT_ICON, -1, formatEtc);
    STGMEDIUM medium;
    FillStgMedium(TYMED_MFPICT, metafilePict, nullptr, medium);
    oleCache->SetData(&formatEtc, &medium, FALSE);
  } else {
    mustUpdate = true;
  }

  if (viewAdvise && adviseSink) {
    if (const ComPtr<IViewObject> viewObject = queryInterface<IViewObject>(object))
      viewObject->SetAdvise(newAspect, 0, adviseSink);
  }

  if (removeOld) {
    ComPtr<IEnumSTATDATA> enumStatData;
    if (oleCache->EnumCache(enumStatData.put()) == S_OK && enumStatData) {
      STATDATA statData;
      while (enumStatData->Next(1, &statData, nullptr) == S_OK) {
        const ComPtr<IAdviseSink> sink = ComPtr<IAdviseSink>::adopt(statData.pAdvSink);
        if (statData.formatetc.dwAspect == oldAspect)
          oleCache->Uncache(statData.dwConnection);
      }
    }
  }
  return S_OK;
}

void GetFileClassID(const QByteArray &fileName, CLSID &clsid)
{
  clsid = GUID_NULL;
  LPOLESTR wideName = AllocWideString(fileName, nullptr);
  try {
    OleCheck(GetClassFile(wideName, &clsid));
  } catch (...) {
    if (wideName)
      FreeWideString(wideName, nullptr);
    throw;
  }
  if (wideName)
    FreeWideString(wideName, nullptr);
}

LPOLESTR AllocWideString(const QByteArray &text, IMalloc *malloc)
{
  const qsizetype n = text.size();
  if (n == 0)
    return nullptr;
  auto *wide = static_cast<LPOLESTR>(TaskAlloc(size_t(2 * (n + 1)), malloc));
  if (!wide)
    throw EOutOfMemory();
  // The locale's 8-bit code page is UTF-8 here: at most n wide characters come of n bytes.
  const QString converted = QString::fromLocal8Bit(text).left(n);
  std::memcpy(wide, converted.utf16(), size_t(converted.size()) * sizeof(OLECHAR));
  wide[converted.size()] = 0;
  return wide;
}

void FreeWideString(LPOLESTR wideString, IMalloc *malloc)
{
  TaskFree(wideString, malloc);
}

void *TaskAlloc(size_t size, IMalloc *malloc)
{
  if (!malloc)
    return CoTaskMemAlloc(size);
  return malloc->Alloc(size);
}

void TaskFree(void *block, IMalloc *malloc)
{
  ComPtr<IMalloc> allocator(malloc);
  if (!allocator)
    Assert(CoGetMalloc(MEMCTX_TASK, allocator.put()) == 0, QStringLiteral("CoGetMalloc à échoué"), __LINE__);
  Assert(allocator->DidAlloc(block) == 1, QStringLiteral("Impossible de libérer le block mémoire"), __LINE__);
  allocator->Free(block);
}

// ---- TRichEditOleCallback -----------------------------------------------------------------

TRichEditOleCallback *TRichEditOleCallback::Create()
{
  // Owned by its count: the identity's last Release destroys it, the callback's never does.
  return new TRichEditOleCallback;
}

IUnknown *TRichEditOleCallback::interfaceFor(REFIID riid)
{
  return riid == IID_IRichEditOleCallback ? static_cast<IRichEditOleCallback *>(this) : nullptr;
}

HRESULT TRichEditOleCallback::QueryInterface(REFIID riid, void **object)
{
  if (!object)
    return E_POINTER;
  if (riid == IID_IRichEditOleCallback) {
    *object = static_cast<IRichEditOleCallback *>(this);
    AddRef();
    return S_OK;
  }
  if (riid == IID_IUnknown) {
    *object = identity();
    identity()->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Plain counting on the shared count, not atomic; the user-interface thread alone calls these.
ULONG TRichEditOleCallback::AddRef()
{
  const qint32 count = m_refCount.load(std::memory_order_relaxed) + 1;
  m_refCount.store(count, std::memory_order_relaxed);
  return ULONG(count);
}

ULONG TRichEditOleCallback::Release()
{
  const qint32 count = m_refCount.load(std::memory_order_relaxed) - 1;
  m_refCount.store(count, std::memory_order_relaxed);
  return ULONG(count);
}

HRESULT TRichEditOleCallback::GetNewStorage(IStorage **storage)
{
  *storage = nullptr;
  try {
    ComPtr<IStorage> created;
    CreateMemoryStorage(created);
    *storage = created.detach();
    return S_OK;
  } catch (const std::exception &error) {
    qCWarning(lcOleOperations) << "No storage for a new object:" << error.what();
    return E_OUTOFMEMORY;
  } catch (...) {
    qCWarning(lcOleOperations) << "No storage for a new object: an unknown exception";
    return E_OUTOFMEMORY;
  }
}

HRESULT TRichEditOleCallback::GetInPlaceContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document,
                                                OLEINPLACEFRAMEINFO *)
{
  if (frame)
    *frame = nullptr;
  if (document)
    *document = nullptr;
  return S_OK;
}

HRESULT TRichEditOleCallback::ShowContainerUI(BOOL) { return S_OK; }

HRESULT TRichEditOleCallback::QueryInsertObject(CLSID *, IStorage *, LONG) { return S_OK; }

HRESULT TRichEditOleCallback::DeleteObject(IOleObject *object)
{
  if (object)
    object->Close(OLECLOSE_NOSAVE);
  return S_OK;
}

HRESULT TRichEditOleCallback::QueryAcceptData(IDataObject *, CLIPFORMAT *, DWORD, BOOL, HMETAFILEPICT)
{
  return S_OK;
}

HRESULT TRichEditOleCallback::ContextSensitiveHelp(BOOL) { return S_OK; }

HRESULT TRichEditOleCallback::GetClipboardData(CHARRANGE *, DWORD, IDataObject **data)
{
  if (data)
    *data = nullptr;
  return E_NOTIMPL;
}

HRESULT TRichEditOleCallback::GetDragDropEffect(BOOL, DWORD, DWORD *) { return E_NOTIMPL; }

HRESULT TRichEditOleCallback::GetContextMenu(WORD, IOleObject *, CHARRANGE *, HMENU *) { return E_NOTIMPL; }

// ---- Insertion ----------------------------------------------------------------------------

void InsertPictures(TRichEdit *richEdit, const QStringList &fileNames)
{
  TPicture picture; // freed however the loop ends
  for (const QString &fileName : fileNames) {
    picture.LoadFromFile(fileName);
    picture.CopyToClipboard();
    richEdit->PasteFromClipboard();
  }
}

void InsertLinkedFiles(TRichEdit *richEdit, const QStringList &fileNames)
{
  TREObject reObject{};
  WORD iconIndex = 1;
  bool mustUpdate = false;
  ComPtr<IRichEditOle> richEditOle;
  ComPtr<IOleObject> oleObject;
  for (const QString &fileName : fileNames) {
    ComPtr<IOleClientSite> clientSite;
    ComPtr<IStorage> storage;
    if (!GetRichEditOle(richEdit, richEditOle, clientSite))
      continue;
    CreateMemoryStorage(storage);

    const QByteArray ansiName = QFile::encodeName(fileName);
    LPOLESTR wideName = AllocWideString(ansiName, nullptr);
    const HRESULT created = OleCreateLinkToFile(wideName, IID_IOleObject, OLERENDER_DRAW, nullptr,
                                                clientSite.get(), storage.get(), oleObject.putVoid());
    if (wideName)
      FreeWideString(wideName, nullptr);
    OleCheck(created);

    reObject.cbStruct = TREObjectSize;
    reObject.cp = REO_CP_SELECTION;
    oleObject->GetUserClassID(&reObject.clsid);
    reObject.poleobj = oleObject;
    reObject.pstg = storage;
    reObject.polesite = clientSite;
    reObject.dvaspect = DVASPECT_ICON;
    reObject.dwFlags = REO_RESIZABLE | REO_DYNAMICSIZE;
    if (IsEqualGUID(reObject.clsid, GUID_NULL))
      GetFileClassID(ansiName, reObject.clsid);

    // The function may write the associated program's path into the buffer.
    QByteArray path = ansiName.left(MAX_PATH - 1);
    path.resize(MAX_PATH, '\0');
    HICON icon = ExtractAssociatedIcon(nullptr, path.data(), &iconIndex);

    const QByteArray label = QFile::encodeName(QFileInfo(fileName).fileName());
    LPOLESTR wideLabel = AllocWideString(label, nullptr);
    const std::u16string noSource;
    HMETAFILEPICT metafilePict = OleMetafilePictFromIconAndLabel(icon, wideLabel, noSource.c_str(), 0);
    if (wideLabel)
      FreeWideString(wideLabel, nullptr);
    DestroyIcon(icon);

    SetDrawAspect(oleObject.get(), reObject.dvaspect, DVASPECT_ICON, metafilePict, false, false, nullptr,
                  mustUpdate);
    tesmo::com::deleteMetafilePict(metafilePict); // the cache keeps its own copy

    OleCheck(richEditOle->InsertObject(&reObject));
    richEdit->Perform(EM_SCROLLCARET, 0, 0);
    OleCheck(oleObject->Update());
  }
}
