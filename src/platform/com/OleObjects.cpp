// The OLE objects this layer makes: static pictures (pasted or inserted pictures), links to
// files, and objects of other programs loaded from their storage, which are kept as they
// are and shown by their cached presentation. Each keeps a cache of presentations, one per
// connection, that Draw paints and Save writes as "\2OlePresNNN" streams.

#include "com/Ole.h"
#include "com/OleStreams.h"
#include "metafile/Metafile.h"
#include "image/CompleteImage.h"
#include "rtf/Units.h"
#include "shell/RegularFile.h"
#include "shell/ShellOpen.h"

#include <QFileInfo>
#include <QFile>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>

using namespace tesmo::com;
using tesmo::com::streams::Presentation;

namespace {

enum class Kind { Static, Link, Embedded };

const QString kOleStream = QStringLiteral("\x01Ole");
const QString kCompObjStream = QStringLiteral("\x01" "CompObj");
QString presentationStreamName(int index)
{
  return QStringLiteral("\x02OlePres%1").arg(index, 3, 10, QLatin1Char('0'));
}

// What a file problem is called: missing, or there but unreadable.
HRESULT fileProblem(const QString &path)
{
  QFile file;
  switch (tesmo::shell::openRegularFile(path, file)) {
  case tesmo::shell::FileRefusal::None: return S_OK;
  case tesmo::shell::FileRefusal::Missing: return STG_E_FILENOTFOUND;
  case tesmo::shell::FileRefusal::NotRegular: return E_BAD_FILE_TYPE;
  default: return STG_E_ACCESSDENIED;
  }
}

LONG himetricFromPixels(int pixels) { return LONG(qRound(tesmo::units::pixelsToHimetric(pixels))); }

struct Connection {
  FORMATETC format;
  DWORD advf = 0;
  DWORD id = 0;
  Presentation data; // data.format 0: nothing cached yet
};

bool drawPresentation(QPainter *painter, const Presentation &p, const QRectF &bounds)
{
  switch (p.format) {
  case CF_METAFILEPICT:
    return tesmo::metafile::drawMetafile(painter, bounds, p.data, tesmo::metafile::MetafileKind::Wmf);
  case CF_ENHMETAFILE:
    return tesmo::metafile::drawMetafile(painter, bounds, p.data, tesmo::metafile::MetafileKind::Emf);
  case CF_DIB: {
    const QImage image = streams::imageFromDib(p.data);
    if (image.isNull())
      return false;
    painter->drawImage(bounds, image);
    return true;
  }
  default: return false;
  }
}

// Copies a medium into a presentation; false for media the cache does not keep.
bool presentationFromMedium(const FORMATETC &format, const STGMEDIUM &medium, Presentation *p)
{
  p->aspect = format.dwAspect;
  p->lindex = format.lindex;
  if (format.cfFormat == CF_METAFILEPICT && medium.tymed == TYMED_MFPICT && medium.hMetaFilePict) {
    p->format = CF_METAFILEPICT;
    p->data = streams::withoutPlaceableHeader(medium.hMetaFilePict->wmf);
    p->width = medium.hMetaFilePict->xExt;
    p->height = medium.hMetaFilePict->yExt;
    if (p->width <= 0 || p->height <= 0) {
      if (const auto info = tesmo::metafile::inspectMetafile(medium.hMetaFilePict->wmf, tesmo::metafile::MetafileKind::Wmf)) {
        p->width = info->sizeHimetric.width();
        p->height = info->sizeHimetric.height();
      }
    }
    return true;
  }
  if (format.cfFormat == CF_ENHMETAFILE && medium.tymed == TYMED_ENHMF && medium.hEnhMetaFile) {
    p->format = CF_ENHMETAFILE;
    p->data = medium.hEnhMetaFile->emf;
    p->width = medium.hEnhMetaFile->himetric.width();
    p->height = medium.hEnhMetaFile->himetric.height();
    return true;
  }
  if ((format.cfFormat == CF_BITMAP || format.cfFormat == CF_DIB) && medium.tymed == TYMED_GDI && medium.hBitmap) {
    const QImage &image = medium.hBitmap->image;
    p->format = CF_DIB;
    p->data = streams::dibFromImage(image);
    p->width = himetricFromPixels(image.width());
    p->height = himetricFromPixels(image.height());
    return !p->data.isEmpty();
  }
  return false;
}

class EnumStatData final : public Object<IEnumSTATDATA> {
public:
  explicit EnumStatData(QList<STATDATA> items, qsizetype at = 0) : m_items(std::move(items)), m_at(at) {}
  HRESULT Next(ULONG count, STATDATA *data, ULONG *fetched) override
  {
    if (!data)
      return E_POINTER;
    ULONG n = 0;
    while (n < count && m_at < m_items.size()) {
      data[n] = m_items[m_at++];
      if (data[n].pAdvSink)
        data[n].pAdvSink->AddRef();
      ++n;
    }
    if (fetched)
      *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override
  {
    m_at = qMin(m_items.size(), m_at + qsizetype(count));
    return m_at < m_items.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override
  {
    m_at = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATDATA **enumerator) override
  {
    if (!enumerator)
      return E_POINTER;
    *enumerator = makeObject<EnumStatData>(m_items, m_at).detach();
    return S_OK;
  }

private:
  QList<STATDATA> m_items;
  qsizetype m_at;
};

class OleObjectImpl final : public Object<IOleObject, IOleCache, IViewObject2, IPersistStorage, IDataObject>,
                            public IOleLink {
public:
  OleObjectImpl(Kind kind, const CLSID &clsid) : m_kind(kind), m_clsid(clsid) {}

  Kind kind() const { return m_kind; }
  const QList<DWORD> &closeLog() const { return m_closeLog; }
  QString linkPath() const { return m_path; }
  void setLinkPath(const QString &path) { m_path = path; }

  // Adds a connection with its data already there (loading, static pictures).
  void addPresentation(const Presentation &p)
  {
    Connection c;
    c.format.cfFormat = p.format;
    c.format.dwAspect = p.aspect;
    c.format.lindex = p.lindex;
    c.format.tymed = tymedOf(p.format);
    c.advf = p.advf;
    c.id = m_nextConnection++;
    c.data = p;
    m_connections.append(c);
  }

  // ---- IOleObject
  HRESULT SetClientSite(IOleClientSite *site) override
  {
    m_site = site;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite **site) override
  {
    if (!site)
      return E_POINTER;
    m_site.copyTo(site);
    return S_OK;
  }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD saveOption) override
  {
    m_closeLog.append(saveOption);
    if (saveOption == OLECLOSE_SAVEIFDIRTY && m_dirty && m_storage)
      Save(m_storage.get(), TRUE);
    const auto sinks = m_adviseSinks;
    for (const auto &sink : sinks)
      sink->OnClose();
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, IOleClientSite *, LONG, void *) override
  {
    if (m_kind == Kind::Static)
      return OLE_E_STATIC;
    if (m_kind == Kind::Embedded)
      return REGDB_E_CLASSNOTREG; // no program here serves other programs' objects
    if (verb != OLEIVERB_PRIMARY && verb != OLEIVERB_OPEN && verb != OLEIVERB_SHOW)
      return OLE_E_OLEVERB;
    const HRESULT problem = fileProblem(m_path);
    if (FAILED(problem))
      return problem;
    return tesmo::shell::openFile(m_path) ? S_OK : OLE_E_CANT_BINDTOSOURCE;
  }
  HRESULT Update() override
  {
    if (m_kind != Kind::Link)
      return S_OK;
    const HRESULT problem = fileProblem(m_path);
    if (FAILED(problem))
      return problem;
    for (Connection &c : m_connections) {
      if (!(c.advf & ADVF_NODATA))
        render(c);
    }
    m_dirty = true;
    notifyView(DVASPECT_CONTENT | DVASPECT_ICON);
    return S_OK;
  }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID *clsid) override
  {
    if (!clsid)
      return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
  }
  HRESULT GetUserType(DWORD, LPOLESTR *userType) override
  {
    if (!userType)
      return E_POINTER;
    const QString text = userTypeText();
    auto *block = static_cast<OLECHAR *>(CoTaskMemAlloc(size_t(text.size() + 1) * sizeof(OLECHAR)));
    if (!block)
      return E_OUTOFMEMORY;
    std::memcpy(block, text.utf16(), size_t(text.size()) * sizeof(OLECHAR));
    block[text.size()] = 0;
    *userType = block;
    return S_OK;
  }
  HRESULT SetExtent(DWORD aspect, SIZEL *size) override
  {
    if (!size)
      return E_POINTER;
    m_extents[aspect] = *size;
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, SIZEL *size) override
  {
    if (!size)
      return E_POINTER;
    if (const auto found = m_extents.constFind(aspect); found != m_extents.constEnd()) {
      *size = *found;
      return S_OK;
    }
    if (const Presentation *p = presentation(aspect)) {
      *size = SIZEL{p->width, p->height};
      return S_OK;
    }
    *size = SIZEL{};
    return OLE_E_BLANK;
  }
  HRESULT Advise(IAdviseSink *sink, DWORD *connection) override
  {
    if (!sink || !connection)
      return E_INVALIDARG;
    *connection = m_nextSink++;
    m_adviseSinks.insert(*connection, ComPtr<IAdviseSink>(sink));
    return S_OK;
  }
  HRESULT Unadvise(DWORD connection) override
  {
    return m_adviseSinks.remove(connection) ? S_OK : OLE_E_NOCONNECTION;
  }
  HRESULT GetMiscStatus(DWORD, DWORD *status) override
  {
    if (!status)
      return E_POINTER;
    *status = 0;
    return S_OK;
  }

  // ---- IOleCache
  HRESULT Cache(FORMATETC *format, DWORD advf, DWORD *connection) override
  {
    if (!format)
      return E_INVALIDARG;
    if (connection)
      *connection = 0;
    Connection c;
    c.format = *format;
    c.advf = advf;
    c.id = m_nextConnection++;
    if ((advf & ADVF_PRIMEFIRST) && !(advf & ADVF_NODATA))
      render(c);
    m_connections.append(c);
    if (connection)
      *connection = c.id;
    m_dirty = true;
    return S_OK;
  }
  HRESULT Uncache(DWORD connection) override
  {
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
      if (m_connections[i].id == connection) {
        m_connections.removeAt(i);
        m_dirty = true;
        return S_OK;
      }
    }
    return OLE_E_NOCONNECTION;
  }
  HRESULT EnumCache(IEnumSTATDATA **enumerator) override
  {
    if (!enumerator)
      return E_POINTER;
    QList<STATDATA> items;
    for (const Connection &c : m_connections) {
      STATDATA s;
      s.formatetc = c.format;
      s.advf = c.advf;
      s.dwConnection = c.id;
      items.append(s);
    }
    *enumerator = makeObject<EnumStatData>(items).detach();
    return S_OK;
  }
  HRESULT InitCache(IDataObject *data) override
  {
    if (!data)
      return E_INVALIDARG;
    for (Connection &c : m_connections) {
      FORMATETC wanted = c.format;
      STGMEDIUM medium;
      if (SUCCEEDED(data->GetData(&wanted, &medium))) {
        presentationFromMedium(wanted, medium, &c.data);
        c.data.advf = c.advf;
        ReleaseStgMedium(&medium);
      }
    }
    return S_OK;
  }
  HRESULT SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) override
  {
    if (!format || !medium)
      return E_INVALIDARG;
    Presentation p;
    if (!presentationFromMedium(*format, *medium, &p))
      return DV_E_FORMATETC;
    // The connection for that aspect takes it; a new one is made when there is none.
    Connection *target = nullptr;
    for (Connection &c : m_connections) {
      if (c.format.dwAspect == format->dwAspect && (c.format.cfFormat == 0 || c.format.cfFormat == format->cfFormat)) {
        target = &c;
        break;
      }
    }
    if (!target) {
      Connection c;
      c.format = *format;
      c.id = m_nextConnection++;
      m_connections.append(c);
      target = &m_connections.last();
    }
    p.advf = target->advf;
    target->data = p;
    if (release)
      ReleaseStgMedium(medium);
    m_dirty = true;
    notifyView(format->dwAspect);
    return S_OK;
  }

  // ---- IViewObject2
  HRESULT Draw(DWORD aspect, LONG, QPainter *painter, const QRectF &bounds) override
  {
    if (!painter)
      return E_INVALIDARG;
    const Presentation *p = presentation(aspect);
    if (!p)
      return OLE_E_BLANK;
    return drawPresentation(painter, *p, bounds) ? S_OK : VIEW_E_DRAW;
  }
  HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *sink) override
  {
    m_viewAspects = aspects;
    m_viewAdvf = advf;
    m_viewSink = sink;
    return S_OK;
  }
  HRESULT GetAdvise(DWORD *aspects, DWORD *advf, IAdviseSink **sink) override
  {
    if (aspects)
      *aspects = m_viewAspects;
    if (advf)
      *advf = m_viewAdvf;
    if (sink)
      m_viewSink.copyTo(sink);
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, LONG, DVTARGETDEVICE *, SIZEL *size) override
  {
    if (!size)
      return E_POINTER;
    const Presentation *p = presentation(aspect);
    *size = p ? SIZEL{p->width, p->height} : SIZEL{};
    return p ? S_OK : OLE_E_BLANK;
  }

  // ---- IPersistStorage
  HRESULT GetClassID(CLSID *clsid) override
  {
    if (!clsid)
      return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
  }
  HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
  HRESULT InitNew(IStorage *storage) override
  {
    if (!storage)
      return E_INVALIDARG;
    m_storage = storage;
    m_dirty = true;
    return S_OK;
  }
  HRESULT Load(IStorage *storage) override
  {
    if (!storage)
      return E_INVALIDARG;
    m_storage = storage;
    m_connections.clear();
    for (int i = 0; i < 1000; ++i) {
      QByteArray bytes;
      if (FAILED(readStream(storage, presentationStreamName(i), &bytes)))
        break;
      Presentation p;
      if (streams::readPresentation(bytes, &p))
        addPresentation(p);
    }
    m_dirty = false;
    return S_OK;
  }
  HRESULT Save(IStorage *storage, BOOL sameAsLoad) override
  {
    if (!storage)
      return E_INVALIDARG;
    HRESULT hr = S_OK;
    // Another program's object: its storage is copied whole, so nothing of it is lost.
    if (m_kind == Kind::Embedded && m_storage && !(sameAsLoad && storage == m_storage.get())) {
      if (FAILED(hr = m_storage->CopyTo(0, nullptr, nullptr, storage)))
        return hr;
    }
    if (FAILED(hr = storage->SetClass(m_clsid)))
      return hr;
    if (m_kind != Kind::Embedded) {
      if (FAILED(hr = writeStream(storage, kOleStream, streams::writeOleStream(m_kind == Kind::Link, m_path, m_clsid))))
        return hr;
      if (FAILED(hr = writeStream(storage, kCompObjStream, streams::writeCompObj(m_clsid, userTypeText()))))
        return hr;
    }
    int index = 0;
    for (const Connection &c : m_connections) {
      Presentation p = c.data;
      p.aspect = c.format.dwAspect;
      p.lindex = c.format.lindex;
      p.advf = c.advf;
      if (FAILED(hr = writeStream(storage, presentationStreamName(index++), streams::writePresentation(p))))
        return hr;
    }
    // Presentations dropped since the last save go from the storage too.
    for (int stale = index; stale < 1000; ++stale) {
      const std::u16string name = wide(presentationStreamName(stale));
      if (storage->DestroyElement(name.c_str()) != S_OK)
        break;
    }
    if (sameAsLoad)
      m_dirty = false;
    return storage->Commit(STGC_DEFAULT);
  }
  HRESULT SaveCompleted(IStorage *storage) override
  {
    if (storage)
      m_storage = storage;
    return S_OK;
  }
  HRESULT HandsOffStorage() override
  {
    m_storage.reset();
    return S_OK;
  }

  // ---- IDataObject: the cached presentations
  HRESULT GetData(FORMATETC *format, STGMEDIUM *medium) override
  {
    if (!format || !medium)
      return E_INVALIDARG;
    *medium = STGMEDIUM{};
    const Presentation *p = presentation(format->dwAspect ? format->dwAspect : DVASPECT_CONTENT);
    if (!p)
      return OLE_E_BLANK;
    if (format->cfFormat == CF_METAFILEPICT && p->format == CF_METAFILEPICT) {
      medium->tymed = TYMED_MFPICT;
      medium->hMetaFilePict = newMetafilePict(MM_ANISOTROPIC, p->width, p->height, p->data);
    } else if (format->cfFormat == CF_ENHMETAFILE && p->format == CF_ENHMETAFILE) {
      medium->tymed = TYMED_ENHMF;
      medium->hEnhMetaFile = newEnhMetafile(p->data, QSize(p->width, p->height));
    } else if ((format->cfFormat == CF_BITMAP || format->cfFormat == CF_DIB) && p->format == CF_DIB) {
      medium->tymed = TYMED_GDI;
      medium->hBitmap = newBitmap(streams::imageFromDib(p->data));
    } else {
      return DV_E_FORMATETC;
    }
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC *format) override
  {
    if (!format)
      return E_INVALIDARG;
    const Presentation *p = presentation(format->dwAspect ? format->dwAspect : DVASPECT_CONTENT);
    if (!p)
      return OLE_E_BLANK;
    const bool bitmap = format->cfFormat == CF_BITMAP || format->cfFormat == CF_DIB;
    return format->cfFormat == p->format || (bitmap && p->format == CF_DIB) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT EnumFormats(QList<FORMATETC> *formats) override
  {
    if (!formats)
      return E_INVALIDARG;
    formats->clear();
    for (const Connection &c : m_connections) {
      if (c.data.format) {
        FORMATETC f;
        f.cfFormat = c.data.format == CF_DIB ? CF_BITMAP : c.data.format;
        f.dwAspect = c.format.dwAspect;
        f.tymed = tymedOf(c.data.format);
        formats->append(f);
      }
    }
    return S_OK;
  }

  // ---- IOleLink (links only)
  HRESULT SetSourceDisplayName(LPCOLESTR displayName) override
  {
    if (!displayName)
      return E_INVALIDARG;
    m_path = QString::fromUtf16(displayName);
    m_dirty = true;
    return S_OK;
  }
  HRESULT GetSourceDisplayName(LPOLESTR *displayName) override
  {
    if (!displayName)
      return E_POINTER;
    *displayName = nullptr;
    auto *block = static_cast<OLECHAR *>(CoTaskMemAlloc(size_t(m_path.size() + 1) * sizeof(OLECHAR)));
    if (!block)
      return E_OUTOFMEMORY;
    std::memcpy(block, m_path.utf16(), size_t(m_path.size()) * sizeof(OLECHAR));
    block[m_path.size()] = 0;
    *displayName = block;
    return S_OK;
  }
  HRESULT Update(void *) override { return Update(); }
  // IOleLink's IUnknown is the object's.
  HRESULT QueryInterface(REFIID riid, void **object) override { return Object::QueryInterface(riid, object); }
  ULONG AddRef() override { return Object::AddRef(); }
  ULONG Release() override { return Object::Release(); }

protected:
  void *queryExtra(REFIID riid) override
  {
    if (riid == IOleLink::iid && m_kind == Kind::Link)
      return static_cast<IOleLink *>(this);
    if (riid == IPersist::iid)
      return static_cast<IPersist *>(static_cast<IPersistStorage *>(this));
    if (riid == IViewObject::iid)
      return static_cast<IViewObject *>(static_cast<IViewObject2 *>(this));
    return nullptr;
  }

private:
  static DWORD tymedOf(CLIPFORMAT format)
  {
    switch (format) {
    case CF_METAFILEPICT: return TYMED_MFPICT;
    case CF_ENHMETAFILE: return TYMED_ENHMF;
    case CF_DIB:
    case CF_BITMAP: return TYMED_GDI;
    default: return TYMED_NULL;
    }
  }

  QString userTypeText() const
  {
    if (m_kind == Kind::Link)
      return QStringLiteral("Liaison");
    if (m_clsid == CLSID_Picture_Dib)
      return QStringLiteral("Image (bitmap)");
    if (m_clsid == CLSID_Picture_Metafile)
      return QStringLiteral("Image (métafichier)");
    if (m_clsid == CLSID_Picture_EnhMetafile)
      return QStringLiteral("Image (métafichier amélioré)");
    return QStringLiteral("Objet");
  }

  // The presentation drawn for the aspect: the first connection of that aspect with data.
  const Presentation *presentation(DWORD aspect) const
  {
    for (const Connection &c : m_connections) {
      if (c.format.dwAspect == aspect && c.data.format)
        return &c.data;
    }
    return nullptr;
  }

  // Fills a connection from the object itself: a link renders its file.
  // The linked file as a picture: read without waiting, and decoded whole or not at all.
  QImage linkedPicture() const
  {
    constexpr qint64 kMaxBytes = qint64(64) << 20;
    QFile file;
    if (tesmo::shell::openRegularFile(m_path, file) != tesmo::shell::FileRefusal::None || file.size() > kMaxBytes)
      return QImage();
    const QByteArray data = file.read(kMaxBytes);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader probe(&buffer);
    const QSize size = probe.size();
    if (!probe.canRead() || !size.isValid() || size.width() > 4096 || size.height() > 4096)
      return QImage();
    return tesmo::image::readComplete(data, probe.format(), kMaxBytes);
  }

  void render(Connection &c)
  {
    if (m_kind != Kind::Link)
      return;
    Presentation p;
    p.aspect = c.format.dwAspect;
    p.lindex = c.format.lindex;
    p.advf = c.advf;
    if (c.format.dwAspect == DVASPECT_CONTENT) {
      // A picture file shows itself, within reason and only when it decodes whole; anything
      // else its icon and name.
      if (const QImage image = linkedPicture(); !image.isNull()) {
        p.format = CF_DIB;
        p.data = streams::dibFromImage(image);
        p.width = himetricFromPixels(image.width());
        p.height = himetricFromPixels(image.height());
        c.data = p;
        return;
      }
    }
    QByteArray path = QFile::encodeName(m_path).left(MAX_PATH - 1);
    path.resize(MAX_PATH, '\0');
    WORD index = 0;
    HICON icon = ExtractAssociatedIcon(nullptr, path.data(), &index);
    const QString label = QFileInfo(m_path).fileName();
    const std::u16string wideLabel = label.toStdU16String();
    const std::u16string empty;
    if (HMETAFILEPICT picture = OleMetafilePictFromIconAndLabel(icon, wideLabel.c_str(), empty.c_str(), 0)) {
      p.format = CF_METAFILEPICT;
      p.data = streams::withoutPlaceableHeader(picture->wmf);
      p.width = picture->xExt;
      p.height = picture->yExt;
      deleteMetafilePict(picture);
      c.data = p;
    }
    DestroyIcon(icon);
  }

  void notifyView(DWORD aspects)
  {
    if (m_viewSink && (m_viewAspects & aspects))
      m_viewSink->OnViewChange(aspects & m_viewAspects, -1);
  }

  Kind m_kind;
  CLSID m_clsid;
  QString m_path;
  ComPtr<IStorage> m_storage;
  ComPtr<IOleClientSite> m_site;
  QList<Connection> m_connections;
  DWORD m_nextConnection = 1;
  QHash<DWORD, SIZEL> m_extents;
  QHash<DWORD, ComPtr<IAdviseSink>> m_adviseSinks;
  DWORD m_nextSink = 1;
  ComPtr<IAdviseSink> m_viewSink;
  DWORD m_viewAspects = 0;
  DWORD m_viewAdvf = 0;
  QList<DWORD> m_closeLog;
  bool m_dirty = false;
};

HRESULT handOut(const ComPtr<OleObjectImpl> &object, REFIID riid, void **out)
{
  return object->QueryInterface(riid, out);
}

} // namespace

HRESULT OleCreateLinkToFile(LPCOLESTR fileName, REFIID riid, DWORD renderOpt, FORMATETC *, IOleClientSite *site,
                            IStorage *storage, void **object)
{
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (!fileName || !storage)
    return E_INVALIDARG;
  const QString path = QFileInfo(QString::fromUtf16(fileName)).absoluteFilePath();
  HRESULT hr = fileProblem(path);
  if (FAILED(hr))
    return hr;
  CLSID clsid;
  const std::u16string widePath = path.toStdU16String();
  if (FAILED(hr = GetClassFile(widePath.c_str(), &clsid)))
    return hr;
  auto link = makeObject<OleObjectImpl>(Kind::Link, clsid);
  link->setLinkPath(path);
  link->SetClientSite(site);
  link->InitNew(storage);
  if (renderOpt == OLERENDER_DRAW) {
    FORMATETC content;
    content.dwAspect = DVASPECT_CONTENT;
    link->Cache(&content, ADVF_PRIMEFIRST, nullptr);
  }
  if (FAILED(hr = link->Save(storage, TRUE)))
    return hr;
  return handOut(link, riid, object);
}

HRESULT OleCreateStaticFromData(IDataObject *data, REFIID riid, DWORD, FORMATETC *, IOleClientSite *site,
                                IStorage *storage, void **object)
{
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (!data || !storage)
    return E_INVALIDARG;
  // The richest kind the data offers: enhanced metafile, metafile picture, bitmap.
  struct Choice {
    CLIPFORMAT format;
    DWORD tymed;
    CLSID clsid;
  };
  const Choice choices[] = {{CF_ENHMETAFILE, TYMED_ENHMF, CLSID_Picture_EnhMetafile},
                            {CF_METAFILEPICT, TYMED_MFPICT, CLSID_Picture_Metafile},
                            {CF_BITMAP, TYMED_GDI, CLSID_Picture_Dib},
                            {CF_DIB, TYMED_GDI, CLSID_Picture_Dib}};
  for (const Choice &choice : choices) {
    FORMATETC format;
    format.cfFormat = choice.format;
    format.dwAspect = DVASPECT_CONTENT;
    format.tymed = choice.tymed;
    STGMEDIUM medium;
    if (FAILED(data->GetData(&format, &medium)))
      continue;
    Presentation p;
    const bool kept = presentationFromMedium(format, medium, &p);
    ReleaseStgMedium(&medium);
    if (!kept)
      continue;
    auto picture = makeObject<OleObjectImpl>(Kind::Static, choice.clsid);
    picture->SetClientSite(site);
    picture->InitNew(storage);
    picture->addPresentation(p);
    HRESULT hr = picture->Save(storage, TRUE);
    if (FAILED(hr))
      return hr;
    return handOut(picture, riid, object);
  }
  return DV_E_FORMATETC;
}

HRESULT OleLoad(IStorage *storage, REFIID riid, IOleClientSite *site, void **object)
{
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (!storage)
    return E_INVALIDARG;
  STATSTG stat;
  HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr))
    return hr;
  Kind kind = Kind::Embedded;
  QString path;
  if (stat.clsid == CLSID_Picture_Dib || stat.clsid == CLSID_Picture_Metafile ||
      stat.clsid == CLSID_Picture_EnhMetafile)
    kind = Kind::Static;
  QByteArray ole;
  bool link = false;
  if (SUCCEEDED(readStream(storage, kOleStream, &ole)) && streams::readOleStream(ole, &link, &path) && link)
    kind = Kind::Link;
  auto loaded = makeObject<OleObjectImpl>(kind, stat.clsid);
  loaded->setLinkPath(path);
  loaded->SetClientSite(site);
  if (FAILED(hr = loaded->Load(storage)))
    return hr;
  return handOut(loaded, riid, object);
}

HRESULT OleSave(IPersistStorage *persist, IStorage *storage, BOOL sameAsLoad)
{
  if (!persist || !storage)
    return E_INVALIDARG;
  CLSID clsid;
  HRESULT hr = persist->GetClassID(&clsid);
  if (SUCCEEDED(hr))
    hr = storage->SetClass(clsid);
  if (SUCCEEDED(hr))
    hr = persist->Save(storage, sameAsLoad);
  return hr;
}

namespace tesmo::com {

QList<DWORD> closeCalls(IUnknown *object)
{
  const ComPtr<IOleObject> ole = queryInterface<IOleObject>(object);
  const auto *impl = dynamic_cast<const OleObjectImpl *>(ole.get());
  return impl ? impl->closeLog() : QList<DWORD>();
}

QString linkSource(IUnknown *object)
{
  const ComPtr<IOleObject> ole = queryInterface<IOleObject>(object);
  const auto *impl = dynamic_cast<const OleObjectImpl *>(ole.get());
  return impl && impl->kind() == Kind::Link ? impl->linkPath() : QString();
}

} // namespace tesmo::com
