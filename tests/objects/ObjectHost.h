/*
 * Gives a test both ends of the control's OLE traffic, with public members that show what happened
 * at each end. HostCallback raises a counter before each answer it counts, and its refuse flags
 * turn two of those answers into failures. ColourObject keeps its state in memory: drawing updates
 * a count and a width, closing is listed, and saving writes one stream that holds the colour. The
 * two meet on deletion, when the callback closes the object and the option lands in the object's
 * list. Counts run on until a test sets them back, so tests clear the draws before the step they
 * measure.
 */
#pragma once
// The host side of the control for the object tests: a callback that answers as a document
// window's does (a fresh memory storage per object, everything accepted, deleted objects
// closed without saving) and counts what it is asked, and a small object of its own that
// draws a solid colour and saves it in its storage.

#include "RichOle.h"
#include "com/Storage.h"

#include <QPainter>

struct CallbackLog {
  int newStorage = 0;
  int queryInsert = 0;
  int deleteObject = 0;
  int queryAccept = 0;
  int clipboardData = 0;
  // The position passed with each insertion question, in order and refused ones included.
  QList<LONG> insertPositions;
};

class HostCallback final : public tesmo::com::Object<IRichEditOleCallback> {
public:
  CallbackLog log;
  bool refuseStorage = false;
  bool refuseInsert = false;
  void *menu = nullptr; // a QMenu the host gives for the context menu, or none
  int contextMenus = 0;

  HRESULT GetNewStorage(IStorage **storage) override
  {
    // Counted before the refusal is looked at, so a refused request still shows in the log.
    ++log.newStorage;
    *storage = nullptr;
    if (refuseStorage)
      return E_OUTOFMEMORY;
    // The storage is laid on memory, so nothing reaches the disk. A failure of either call is
    // reported as E_OUTOFMEMORY, the same answer as a refusal.
    ComPtr<ILockBytes> bytes;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, 1, bytes.put())))
      return E_OUTOFMEMORY;
    return SUCCEEDED(StgCreateDocfileOnILockBytes(bytes.get(), 0x1012, 0, storage)) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetInPlaceContext(IOleInPlaceFrame **, IOleInPlaceUIWindow **, OLEINPLACEFRAMEINFO *) override { return S_OK; }
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID *, IStorage *, LONG cp) override
  {
    ++log.queryInsert;
    log.insertPositions.append(cp);
    return refuseInsert ? E_FAIL : S_OK;
  }
  HRESULT DeleteObject(IOleObject *object) override
  {
    ++log.deleteObject;
    if (object)
      object->Close(OLECLOSE_NOSAVE);
    return S_OK;
  }
  HRESULT QueryAcceptData(IDataObject *, CLIPFORMAT *, DWORD, BOOL, HMETAFILEPICT) override
  {
    ++log.queryAccept;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE *, DWORD, IDataObject **data) override
  {
    ++log.clipboardData;
    if (data)
      *data = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDragDropEffect(BOOL, DWORD, DWORD *) override { return E_NOTIMPL; }
  HRESULT GetContextMenu(WORD, IOleObject *, CHARRANGE *, HMENU *given) override
  {
    ++contextMenus;
    // Declining hands the menu back to the window; the question has been counted by then.
    if (!menu)
      return E_NOTIMPL;
    *given = menu;
    return S_OK;
  }
};

inline constexpr CLSID CLSID_ColourObject{0x6b2e1f40, 0x7c1d, 0x4a8e, {0x9a, 0x31, 0x52, 0x0e, 0x44, 0x17, 0xc0, 0x01}};

class ColourObject final : public tesmo::com::Object<IOleObject, IViewObject, IPersistStorage> {
public:
  // HIMETRIC is hundredths of a millimetre, 2540 to the inch, so the default is half an inch wide
  // and a third of an inch high.
  explicit ColourObject(QColor colour, SIZEL himetric = {1270, 847}) : m_colour(colour), m_size(himetric) {}
  QList<DWORD> closes;

  HRESULT SetClientSite(IOleClientSite *site) override
  {
    m_site = site;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite **site) override
  {
    m_site.copyTo(site);
    return S_OK;
  }
  HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR) override
  {
    // A null name leaves an empty string, since fromUtf16 is called only on a real pointer.
    hostApp = app ? QString::fromUtf16(app) : QString();
    return S_OK;
  }
  HRESULT Close(DWORD option) override
  {
    closes.append(option);
    return S_OK;
  }
  HRESULT DoVerb(LONG, IOleClientSite *, LONG, void *) override { return E_NOTIMPL; }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID *clsid) override
  {
    *clsid = CLSID_ColourObject;
    return S_OK;
  }
  HRESULT GetUserType(DWORD, LPOLESTR *type) override
  {
    *type = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetExtent(DWORD, SIZEL *size) override
  {
    // One size serves all aspects: the aspect is ignored here and in GetExtent.
    m_size = *size;
    return S_OK;
  }
  HRESULT GetExtent(DWORD, SIZEL *size) override
  {
    *size = m_size;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink *, DWORD *connection) override
  {
    *connection = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD) override { return S_OK; }
  HRESULT GetMiscStatus(DWORD, DWORD *status) override
  {
    *status = 0;
    return S_OK;
  }

  HRESULT Draw(DWORD, LONG, QPainter *painter, const QRectF &bounds) override
  {
    ++draws;
    // The bounds come in the painter's units, so they go through its transform: a width of 48
    // under a scale of 2 is recorded as 96.
    drawnWidth = painter->transform().mapRect(bounds).width();
    painter->fillRect(bounds, m_colour);
    return S_OK;
  }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink *) override { return S_OK; }
  HRESULT GetAdvise(DWORD *, DWORD *, IAdviseSink **sink) override
  {
    if (sink)
      *sink = nullptr;
    return S_OK;
  }

  HRESULT GetClassID(CLSID *clsid) override { return GetUserClassID(clsid); }
  // For IPersistStorage S_OK means changed, so a caller that asks first is told to save.
  HRESULT IsDirty() override { return S_OK; }
  HRESULT InitNew(IStorage *) override { return S_OK; }
  HRESULT Load(IStorage *) override { return S_OK; }
  HRESULT Save(IStorage *storage, BOOL) override
  {
    // Written in full at each save, whatever the flag says. Red gives the bytes #ff0000, which the
    // round-trip test reads back from the same stream.
    return tesmo::com::writeStream(storage, QStringLiteral("CONTENTS"), m_colour.name().toLatin1());
  }
  HRESULT SaveCompleted(IStorage *) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }

  QString hostApp;
  int draws = 0;
  qreal drawnWidth = 0; // in the device's pixels, at the last draw

private:
  QColor m_colour;
  SIZEL m_size;
  ComPtr<IOleClientSite> m_site;
};
