#pragma once
// The rich edit control's OLE interfaces and its object record. Declarations only.

#include "com/Ole.h"

struct IOleInPlaceUIWindow : IUnknown {
  static constexpr IID iid{0x00000115, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
};
struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  static constexpr IID iid{0x00000116, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
};

struct OLEINPLACEFRAMEINFO {
  ULONG cb = 0;
  BOOL fMDIApp = 0;
  void *hwndFrame = nullptr;
  void *haccel = nullptr;
  quint32 cAccelEntries = 0;
};

struct CHARRANGE {
  LONG cpMin = 0;
  LONG cpMax = 0;
};

using HMENU = void *;

// The object record (REOBJECT). Its counted references release what they held when a new
// reference is stored and when the record ends. The record is 56 bytes in the control's
// 32-bit layout, the size cbStruct carries; pointers make it larger here.
struct TREObject {
  DWORD cbStruct = 0;
  LONG cp = 0;
  CLSID clsid;
  ComPtr<IOleObject> poleobj;
  ComPtr<IStorage> pstg;
  ComPtr<IOleClientSite> polesite;
  SIZEL sizel;
  DWORD dvaspect = 0;
  DWORD dwFlags = 0;
  DWORD dwUser = 0;
};
inline constexpr DWORD TREObjectSize = 56;

inline constexpr LONG REO_CP_SELECTION = -1;
inline constexpr LONG REO_IOB_SELECTION = -1;
inline constexpr LONG REO_IOB_USE_CP = -2;

inline constexpr DWORD REO_GETOBJ_NO_INTERFACES = 0x00000000;
inline constexpr DWORD REO_GETOBJ_POLEOBJ = 0x00000001;
inline constexpr DWORD REO_GETOBJ_PSTG = 0x00000002;
inline constexpr DWORD REO_GETOBJ_POLESITE = 0x00000004;
inline constexpr DWORD REO_GETOBJ_ALL_INTERFACES = 0x00000007;

inline constexpr DWORD REO_NULL = 0x00000000;
inline constexpr DWORD REO_READWRITEMASK = 0x0000003F;
inline constexpr DWORD REO_DONTNEEDPALETTE = 0x00000020;
inline constexpr DWORD REO_BLANK = 0x00000010;
inline constexpr DWORD REO_DYNAMICSIZE = 0x00000008;
inline constexpr DWORD REO_INVERTEDSELECT = 0x00000004;
inline constexpr DWORD REO_BELOWBASELINE = 0x00000002;
inline constexpr DWORD REO_RESIZABLE = 0x00000001;
inline constexpr DWORD REO_LINK = 0x80000000;
inline constexpr DWORD REO_STATIC = 0x40000000;
inline constexpr DWORD REO_SELECTED = 0x08000000;
inline constexpr DWORD REO_OPEN = 0x04000000;
inline constexpr DWORD REO_INPLACEACTIVE = 0x02000000;
inline constexpr DWORD REO_HILITED = 0x01000000;
inline constexpr DWORD REO_LINKAVAILABLE = 0x00800000;
inline constexpr DWORD REO_GETMETAFILE = 0x00400000;

// Clipboard operations a callback is told about.
inline constexpr DWORD RECO_PASTE = 0;
inline constexpr DWORD RECO_DROP = 1;
inline constexpr DWORD RECO_COPY = 2;
inline constexpr DWORD RECO_CUT = 3;
inline constexpr DWORD RECO_DRAG = 4;

// Selection kinds given to GetContextMenu.
inline constexpr WORD SEL_EMPTY = 0x0000;
inline constexpr WORD SEL_TEXT = 0x0001;
inline constexpr WORD SEL_OBJECT = 0x0002;
inline constexpr WORD SEL_MULTICHAR = 0x0004;
inline constexpr WORD SEL_MULTIOBJECT = 0x0008;

struct IRichEditOle : IUnknown {
  static constexpr IID iid{0x00020D00, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetClientSite(IOleClientSite **site) = 0;
  virtual LONG GetObjectCount() = 0;
  virtual LONG GetLinkCount() = 0;
  virtual HRESULT GetObject(LONG index, TREObject *object, DWORD flags) = 0;
  virtual HRESULT InsertObject(TREObject *object) = 0;
  virtual HRESULT ConvertObject(LONG index, REFCLSID newClass, const char *userType) = 0;
  virtual HRESULT ActivateAs(REFCLSID clsid, REFCLSID as) = 0;
  virtual HRESULT SetHostNames(const char *containerApp, const char *containerObject) = 0;
  virtual HRESULT SetLinkAvailable(LONG index, BOOL available) = 0;
  virtual HRESULT SetDvaspect(LONG index, DWORD aspect) = 0;
  virtual HRESULT HandsOffStorage(LONG index) = 0;
  virtual HRESULT SaveCompleted(LONG index, IStorage *storage) = 0;
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE *range, DWORD operation, IDataObject **data) = 0;
  virtual HRESULT ImportDataObject(IDataObject *data, CLIPFORMAT format, HMETAFILEPICT metafilePict) = 0;
};
inline constexpr IID IID_IRichEditOle = IRichEditOle::iid;

// The control's questions to its host, in the order of the interface's slots.
struct IRichEditOleCallback : IUnknown {
  static constexpr IID iid{0x00020D03, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetNewStorage(IStorage **storage) = 0;
  virtual HRESULT GetInPlaceContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document,
                                    OLEINPLACEFRAMEINFO *frameInfo) = 0;
  virtual HRESULT ShowContainerUI(BOOL show) = 0;
  virtual HRESULT QueryInsertObject(CLSID *clsid, IStorage *storage, LONG cp) = 0;
  virtual HRESULT DeleteObject(IOleObject *object) = 0;
  virtual HRESULT QueryAcceptData(IDataObject *data, CLIPFORMAT *format, DWORD operation, BOOL really,
                                  HMETAFILEPICT metafilePict) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE *range, DWORD operation, IDataObject **data) = 0;
  virtual HRESULT GetDragDropEffect(BOOL drag, DWORD keyState, DWORD *effect) = 0;
  virtual HRESULT GetContextMenu(WORD selectionType, IOleObject *object, CHARRANGE *range, HMENU *menu) = 0;
};
inline constexpr IID IID_IRichEditOleCallback = IRichEditOleCallback::iid;
