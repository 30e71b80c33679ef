#pragma once
// The document editors' OLE abilities: memory storages, the editor's OLE interface, cache
// aspects, task memory; the callback the editor consults about objects; the insertion of
// pictures and of linked files.

#include "RichOle.h"

#include <QStringList>

class TRichEdit;

// ---- Helper routines --------------------------------------------------------------------

// A new compound-file storage in memory. Raises EOleSysError on failure.
void CreateMemoryStorage(ComPtr<IStorage> &storage);
// The control's IRichEditOle and a client site for a new object; false when the control
// gives no OLE interface or the rest failed (nothing is reported).
bool GetRichEditOle(TRichEdit *richEdit, ComPtr<IRichEditOle> &richEditOle, ComPtr<IOleClientSite> &clientSite);
void SetRichEditOleCallback(TRichEdit *richEdit, IRichEditOleCallback *callback);
void FillFormatEtc(CLIPFORMAT format, DWORD tymed, DVTARGETDEVICE *targetDevice, DWORD aspect, LONG index,
                   FORMATETC &formatEtc);
void FillStgMedium(DWORD tymed, void *handle, IUnknown *unkForRelease, STGMEDIUM &medium);
// Switches the aspect the object's cache keeps, optionally storing the icon picture there.
HRESULT SetDrawAspect(IUnknown *object, DWORD &currentAspect, DWORD newAspect, HMETAFILEPICT metafilePict,
                      bool removeOld, bool viewAdvise, IAdviseSink *adviseSink, bool &mustUpdate);
// Raises EOleSysError on failure.
void GetFileClassID(const QByteArray &fileName, CLSID &clsid);
// The text (8-bit, the locale's code page) as a zero-terminated wide string in task memory;
// none for an empty text. Raises EOutOfMemory when no memory is given.
LPOLESTR AllocWideString(const QByteArray &text, IMalloc *malloc);
void FreeWideString(LPOLESTR wideString, IMalloc *malloc);
void *TaskAlloc(size_t size, IMalloc *malloc);
// Raises EAssertionFailed for a block the allocator did not give.
void TaskFree(void *block, IMalloc *malloc);

// ---- The editor's callback ----------------------------------------------------------------

// Answers the editor's questions: a fresh memory storage for every new object, every object
// and data accepted, deleted objects closed without saving, the optional services declined.
// Its own AddRef and Release count plainly and never destroy it: it lives until the program
// ends, also after its window has closed.
class TRichEditOleCallback : public TInterfacedObject, public IRichEditOleCallback {
public:
  // A new callback with a count of 0.
  static TRichEditOleCallback *Create();

  HRESULT QueryInterface(REFIID riid, void **object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetNewStorage(IStorage **storage) override;
  HRESULT GetInPlaceContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document,
                            OLEINPLACEFRAMEINFO *frameInfo) override;
  HRESULT ShowContainerUI(BOOL show) override;
  HRESULT QueryInsertObject(CLSID *clsid, IStorage *storage, LONG cp) override;
  HRESULT DeleteObject(IOleObject *object) override;
  HRESULT QueryAcceptData(IDataObject *data, CLIPFORMAT *format, DWORD operation, BOOL really,
                          HMETAFILEPICT metafilePict) override;
  HRESULT ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT GetClipboardData(CHARRANGE *range, DWORD operation, IDataObject **data) override;
  HRESULT GetDragDropEffect(BOOL drag, DWORD keyState, DWORD *effect) override;
  HRESULT GetContextMenu(WORD selectionType, IOleObject *object, CHARRANGE *range, HMENU *menu) override;

protected:
  IUnknown *interfaceFor(REFIID riid) override;

private:
  TRichEditOleCallback() = default;
};

// ---- Insertion ----------------------------------------------------------------------------

// Pastes each picture file into the editor through the clipboard, in order. Errors end the
// command at the failing file; the pictures already pasted stay.
void InsertPictures(TRichEdit *richEdit, const QStringList &fileNames);
// Inserts each file as a linked object shown as its type's icon above its name. Raises
// EOleSysError at the first failing step; objects of earlier files stay.
void InsertLinkedFiles(TRichEdit *richEdit, const QStringList &fileNames);
