#pragma once
// OLE objects: the data records (FORMATETC, STGMEDIUM, STATDATA), picture handles, the object
// interfaces a container reaches (IOleObject, IOleCache, IViewObject, IPersistStorage,
// IDataObject, IOleClientSite, IAdviseSink, IEnumSTATDATA) and the services that make
// objects: links to files, static pictures, objects from clipboard data, class ids of files,
// file-type icons and icon-and-label pictures.

#include "com/Com.h"
#include "com/Storage.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QRectF>
#include <QSize>

class QPainter;
class QMimeData;

// ---- Constants -------------------------------------------------------------------------

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;

inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_MFPICT = 32;
inline constexpr DWORD TYMED_ENHMF = 64;

inline constexpr CLIPFORMAT CF_TEXT = 1;
inline constexpr CLIPFORMAT CF_BITMAP = 2;
inline constexpr CLIPFORMAT CF_METAFILEPICT = 3;
inline constexpr CLIPFORMAT CF_DIB = 8;
inline constexpr CLIPFORMAT CF_PALETTE = 9;
inline constexpr CLIPFORMAT CF_UNICODETEXT = 13;
inline constexpr CLIPFORMAT CF_ENHMETAFILE = 14;

inline constexpr DWORD ADVF_NODATA = 1;
inline constexpr DWORD ADVF_PRIMEFIRST = 2;
inline constexpr DWORD ADVF_ONLYONCE = 4;
inline constexpr DWORD ADVF_DATAONSTOP = 64;
inline constexpr DWORD ADVFCACHE_NOHANDLER = 8;
inline constexpr DWORD ADVFCACHE_FORCEBUILTIN = 16;
inline constexpr DWORD ADVFCACHE_ONSAVE = 32;

inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

inline constexpr DWORD OLERENDER_NONE = 0;
inline constexpr DWORD OLERENDER_DRAW = 1;
inline constexpr DWORD OLERENDER_FORMAT = 2;
inline constexpr DWORD OLERENDER_ASIS = 3;

inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;

inline constexpr DWORD USERCLASSTYPE_FULL = 1;
inline constexpr DWORD USERCLASSTYPE_SHORT = 2;
inline constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// Mapping modes of a metafile picture.
inline constexpr LONG MM_TEXT = 1;
inline constexpr LONG MM_HIMETRIC = 3;
inline constexpr LONG MM_ISOTROPIC = 7;
inline constexpr LONG MM_ANISOTROPIC = 8;

// ---- Class ids of the objects this layer makes -----------------------------------------

// Static pictures: a Windows metafile, a device-independent bitmap, an enhanced metafile.
inline constexpr CLSID CLSID_Picture_Metafile{0x00000315, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_Picture_Dib{0x00000316, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_Picture_EnhMetafile{0x00000319, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- Handles ---------------------------------------------------------------------------

// A metafile picture (CF_METAFILEPICT): mapping mode, extents (HIMETRIC for MM_ANISOTROPIC
// and MM_ISOTROPIC) and the Windows metafile's bytes.
struct METAFILEPICT {
  LONG mm = MM_ANISOTROPIC;
  LONG xExt = 0;
  LONG yExt = 0;
  QByteArray wmf;
};
using HMETAFILEPICT = METAFILEPICT *;
// A bitmap (CF_BITMAP / CF_DIB) and an enhanced metafile (CF_ENHMETAFILE).
struct BITMAPHANDLE {
  QImage image;
};
using HBITMAP = BITMAPHANDLE *;
struct ENHMETAFILEHANDLE {
  QByteArray emf;
  QSize himetric; // frame size, 0.01 mm
};
using HENHMETAFILE = ENHMETAFILEHANDLE *;
// An icon: the image at the sizes the type has.
struct ICONHANDLE {
  QImage image;
};
using HICON = ICONHANDLE *;

namespace tesmo::com {
// Handles are made and freed with these, each by its kind.
HMETAFILEPICT newMetafilePict(LONG mm, LONG xExt, LONG yExt, const QByteArray &wmf);
void deleteMetafilePict(HMETAFILEPICT picture);
HBITMAP newBitmap(const QImage &image);
void deleteBitmap(HBITMAP bitmap);
HENHMETAFILE newEnhMetafile(const QByteArray &emf, QSize himetric);
void deleteEnhMetafile(HENHMETAFILE metafile);
} // namespace tesmo::com
void DestroyIcon(HICON icon);

// ---- Records ---------------------------------------------------------------------------

struct DVTARGETDEVICE; // never given here: always none

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  DVTARGETDEVICE *ptd = nullptr;
  DWORD dwAspect = 0;
  LONG lindex = -1;
  DWORD tymed = 0;
};

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  union {
    void *handle = nullptr;
    HMETAFILEPICT hMetaFilePict;
    HBITMAP hBitmap;
    HENHMETAFILE hEnhMetaFile;
    IStream *pstm;
    IStorage *pstg;
  };
  IUnknown *pUnkForRelease = nullptr;
};
// Frees the medium's handle by its kind (or releases pUnkForRelease when given).
void ReleaseStgMedium(STGMEDIUM *medium);

struct IAdviseSink;

struct STATDATA {
  FORMATETC formatetc;
  DWORD advf = 0;
  IAdviseSink *pAdvSink = nullptr; // counted: the enumerator AddRefs it for the caller
  DWORD dwConnection = 0;
};

struct SIZEL {
  LONG cx = 0;
  LONG cy = 0;
};

// ---- Interfaces ------------------------------------------------------------------------

struct IAdviseSink : IUnknown {
  static constexpr IID iid{0x0000010F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual void OnDataChange(FORMATETC *format, STGMEDIUM *medium) = 0;
  virtual void OnViewChange(DWORD aspect, LONG lindex) = 0;
  virtual void OnRename(void *moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;
};
inline constexpr IID IID_IAdviseSink = IAdviseSink::iid;

struct IEnumSTATDATA : IUnknown {
  static constexpr IID iid{0x00000105, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // S_OK when all `count` were fetched, S_FALSE when fewer.
  virtual HRESULT Next(ULONG count, STATDATA *data, ULONG *fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATDATA **enumerator) = 0;
};
inline constexpr IID IID_IEnumSTATDATA = IEnumSTATDATA::iid;

struct IDataObject : IUnknown {
  static constexpr IID iid{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // The caller owns the medium filled and frees it with ReleaseStgMedium.
  virtual HRESULT GetData(FORMATETC *format, STGMEDIUM *medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC *format) = 0;
  virtual HRESULT SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) = 0;
  // The formats offered, in order of preference (this layer's stand-in for EnumFormatEtc).
  virtual HRESULT EnumFormats(QList<FORMATETC> *formats) = 0;
};
inline constexpr IID IID_IDataObject = IDataObject::iid;

struct IOleClientSite : IUnknown {
  static constexpr IID iid{0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;
};
inline constexpr IID IID_IOleClientSite = IOleClientSite::iid;

struct IPersist : IUnknown {
  static constexpr IID iid{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetClassID(CLSID *clsid) = 0;
};

struct IPersistStorage : IPersist {
  static constexpr IID iid{0x0000010A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage *storage) = 0;
  virtual HRESULT Load(IStorage *storage) = 0;
  virtual HRESULT Save(IStorage *storage, BOOL sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage *storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;
};
inline constexpr IID IID_IPersistStorage = IPersistStorage::iid;

struct IOleObject : IUnknown {
  static constexpr IID iid{0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT SetClientSite(IOleClientSite *site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite **site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  // Runs a verb; a link's primary/open verbs open its file with the desktop's handler.
  virtual HRESULT DoVerb(LONG verb, IOleClientSite *site, LONG lindex, void *parentWindow) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID *clsid) = 0;
  // The type's name for users; *userType is task memory the caller frees (CoTaskMemFree).
  virtual HRESULT GetUserType(DWORD form, LPOLESTR *userType) = 0;
  // Sizes in HIMETRIC (0.01 mm).
  virtual HRESULT SetExtent(DWORD aspect, SIZEL *size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL *size) = 0;
  virtual HRESULT Advise(IAdviseSink *sink, DWORD *connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD *status) = 0;
};
inline constexpr IID IID_IOleObject = IOleObject::iid;

struct IOleCache : IUnknown {
  static constexpr IID iid{0x0000011E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT Cache(FORMATETC *format, DWORD advf, DWORD *connection) = 0;
  virtual HRESULT Uncache(DWORD connection) = 0;
  virtual HRESULT EnumCache(IEnumSTATDATA **enumerator) = 0;
  virtual HRESULT InitCache(IDataObject *data) = 0;
  // Stores a presentation; the cache keeps a copy, and frees the medium when release is set.
  virtual HRESULT SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) = 0;
};
inline constexpr IID IID_IOleCache = IOleCache::iid;

struct IViewObject : IUnknown {
  static constexpr IID iid{0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Paints the cached presentation of the aspect into the bounds (device units of the painter);
  // OLE_E_BLANK when the cache has none for it.
  virtual HRESULT Draw(DWORD aspect, LONG lindex, QPainter *painter, const QRectF &bounds) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *sink) = 0;
  virtual HRESULT GetAdvise(DWORD *aspects, DWORD *advf, IAdviseSink **sink) = 0;
};
inline constexpr IID IID_IViewObject = IViewObject::iid;

struct IViewObject2 : IViewObject {
  static constexpr IID iid{0x00000127, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetExtent(DWORD aspect, LONG lindex, DVTARGETDEVICE *ptd, SIZEL *size) = 0;
};
inline constexpr IID IID_IViewObject2 = IViewObject2::iid;

// What the link objects add: the path they follow.
struct IOleLink : IUnknown {
  static constexpr IID iid{0x0000011D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT SetSourceDisplayName(LPCOLESTR displayName) = 0;
  // *displayName is task memory the caller frees (CoTaskMemFree).
  virtual HRESULT GetSourceDisplayName(LPOLESTR *displayName) = 0;
  virtual HRESULT Update(void *bindContext) = 0;
};
inline constexpr IID IID_IOleLink = IOleLink::iid;

// ---- Services --------------------------------------------------------------------------

// A link to the file, its storage initialised (InitNew) in the given one and its presentation
// cached for drawing (OLERENDER_DRAW; format none). The file must exist and be readable:
// STG_E_FILENOTFOUND or STG_E_ACCESSDENIED otherwise. `riid` is the interface wanted.
// The link's DoVerb opens the file with the desktop's handler (its primary, open and show
// verbs) and Update renders it again; both answer the same codes when the file is gone.
HRESULT OleCreateLinkToFile(LPCOLESTR fileName, REFIID riid, DWORD renderOpt, FORMATETC *format,
                            IOleClientSite *site, IStorage *storage, void **object);
// A static picture object made from data (a bitmap, an enhanced metafile or a metafile
// picture), its presentation cached and saved in the storage.
HRESULT OleCreateStaticFromData(IDataObject *data, REFIID riid, DWORD renderOpt, FORMATETC *format,
                                IOleClientSite *site, IStorage *storage, void **object);
// Loads an object saved in a storage (a static picture, a link, or an embedded object of
// another program kept as it stands and shown by its cached presentation).
HRESULT OleLoad(IStorage *storage, REFIID riid, IOleClientSite *site, void **object);
// Saves the object into the storage (IPersistStorage::Save, then the class id).
HRESULT OleSave(IPersistStorage *persist, IStorage *storage, BOOL sameAsLoad);

// The class id of a file from its type (by content and name): stable for a type, a generic
// one when the type is unknown. MK_E_CANTOPENFILE when the file cannot be read.
HRESULT GetClassFile(LPCOLESTR fileName, CLSID *clsid);
// The icon of the file's type. `path` is a writable buffer of MAX_PATH characters; the icon
// index is read and may be written as the desktop's icon lookup gives it. Never none.
inline constexpr int MAX_PATH = 260;
HICON ExtractAssociatedIcon(void *instance, char *path, WORD *iconIndex);
// A metafile picture of the icon above its label, centred, in the system font; none when the
// icon is none.
HMETAFILEPICT OleMetafilePictFromIconAndLabel(HICON icon, LPCOLESTR label, LPCOLESTR sourceFile, quint32 iconIndex);

namespace tesmo::com {

// A data object over clipboard data: bitmaps (image/*), enhanced metafiles
// (emfMimeTypes()), Windows metafiles (wmfMimeTypes()). Holds a copy of what it needs; none
// when the data holds no picture. Metafiles that fail the checks are not offered.
ComPtr<IDataObject> dataObjectFromMimeData(const QMimeData *mime);
// The MIME names a metafile goes by on the desktop's clipboard, the preferred first.
const QStringList &emfMimeTypes();
const QStringList &wmfMimeTypes();

// The class id GetClassFile gives a file of unknown type.
CLSID genericFileClass();

// What tests and the control may ask of objects made here: the save options of every Close
// so far, and a link's full path (empty for other objects).
QList<DWORD> closeCalls(IUnknown *object);
QString linkSource(IUnknown *object);

// Paints a metafile picture into the bounds; false when nothing could be drawn.
bool drawMetafilePict(QPainter *painter, const METAFILEPICT &picture, const QRectF &bounds);

} // namespace tesmo::com
