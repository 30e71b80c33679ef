// Class ids of files, file-type icons and the icon-and-label picture, clipboard data as a
// data object, and the drawing of metafile pictures.

#include "com/Ole.h"
#include "metafile/Metafile.h"
#include "shell/FileTypeIcon.h"
#include "shell/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>

using namespace tesmo::com;

namespace {

const QByteArray kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Class ids of types: one per MIME type, derived from its name, so a type always has the same.
CLSID classOfMimeType(const QString &name)
{
  return guidFromName("tesmo-file-type:" + name.toUtf8());
}

} // namespace

HRESULT GetClassFile(LPCOLESTR fileName, CLSID *clsid)
{
  if (!clsid)
    return E_POINTER;
  *clsid = CLSID_NULL;
  if (!fileName)
    return E_INVALIDARG;
  const QString path = QString::fromUtf16(fileName);
  // Never waits on what is not a file: a named pipe would hold the program.
  QFile file;
  if (tesmo::shell::openRegularFile(path, file) != tesmo::shell::FileRefusal::None)
    return MK_E_CANTOPENFILE;
  // A compound file names its own class, as a document of another program does.
  const QByteArray head = file.peek(8);
  if (head == kCompoundSignature && file.size() <= 64 * 1024 * 1024) {
    HRESULT hr = S_OK;
    if (const ComPtr<IStorage> storage = storageFromBytes(file.readAll(), &hr)) {
      STATSTG stat;
      if (SUCCEEDED(storage->Stat(&stat, STATFLAG_NONAME)) && !(stat.clsid == CLSID_NULL)) {
        *clsid = stat.clsid;
        return S_OK;
      }
    }
    file.seek(0);
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, &file);
  *clsid = tesmo::com::genericFileClass();
  if (type.isValid() && !type.isDefault())
    *clsid = classOfMimeType(type.name());
  return S_OK;
}

HICON ExtractAssociatedIcon(void *, char *path, WORD *iconIndex)
{
  const QString file = path ? QFile::decodeName(QByteArray(path, qstrnlen(path, MAX_PATH))) : QString();
  // The theme's icon for the type, its generic icon, or the built-in document icon.
  const QIcon icon = tesmo::shell::fileTypeIcon(file);
  QImage image = icon.pixmap(QSize(32, 32)).toImage();
  if (image.isNull())
    image = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
  // The theme holds one icon per type, so the one found is the first of the file holding it.
  if (iconIndex)
    *iconIndex = 0;
  return new ICONHANDLE{image.convertToFormat(QImage::Format_ARGB32)};
}

HMETAFILEPICT OleMetafilePictFromIconAndLabel(HICON icon, LPCOLESTR label, LPCOLESTR, quint32)
{
  if (!icon || icon->image.isNull())
    return nullptr;
  const QString text = label ? QString::fromUtf16(label) : QString();
  const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QSize himetric;
  const QByteArray wmf = tesmo::metafile::iconAndLabelMetafile(icon->image, text, font, &himetric);
  if (wmf.isEmpty())
    return nullptr;
  return newMetafilePict(MM_ANISOTROPIC, himetric.width(), himetric.height(), wmf);
}

namespace tesmo::com {

CLSID genericFileClass()
{
  return classOfMimeType(QStringLiteral("application/octet-stream"));
}

bool drawMetafilePict(QPainter *painter, const METAFILEPICT &picture, const QRectF &bounds)
{
  return tesmo::metafile::drawMetafile(painter, bounds, picture.wmf, tesmo::metafile::MetafileKind::Wmf);
}

const QStringList &emfMimeTypes()
{
  static const QStringList names = {QStringLiteral("image/emf"), QStringLiteral("image/x-emf")};
  return names;
}

const QStringList &wmfMimeTypes()
{
  static const QStringList names = {QStringLiteral("image/wmf"), QStringLiteral("image/x-wmf")};
  return names;
}

namespace {

// Clipboard data taken as it stands when the data object is made.
class MimeDataObject final : public Object<IDataObject> {
public:
  explicit MimeDataObject(const QMimeData *mime)
  {
    for (const QString &name : emfMimeTypes()) {
      if (mime->hasFormat(name) && m_emf.isEmpty())
        m_emf = mime->data(name);
    }
    for (const QString &name : wmfMimeTypes()) {
      if (mime->hasFormat(name) && m_wmf.isEmpty())
        m_wmf = mime->data(name);
    }
    if (!m_emf.isEmpty() && !tesmo::metafile::inspectMetafile(m_emf, tesmo::metafile::MetafileKind::Emf))
      m_emf.clear();
    if (!m_wmf.isEmpty() && !tesmo::metafile::inspectMetafile(m_wmf, tesmo::metafile::MetafileKind::Wmf))
      m_wmf.clear();
    if (mime->hasImage())
      m_image = qvariant_cast<QImage>(mime->imageData());
  }

  HRESULT GetData(FORMATETC *format, STGMEDIUM *medium) override
  {
    if (!format || !medium)
      return E_INVALIDARG;
    *medium = STGMEDIUM{};
    const HRESULT hr = QueryGetData(format);
    if (FAILED(hr))
      return hr;
    switch (format->cfFormat) {
    case CF_ENHMETAFILE: {
      const auto info = tesmo::metafile::inspectMetafile(m_emf, tesmo::metafile::MetafileKind::Emf);
      medium->tymed = TYMED_ENHMF;
      medium->hEnhMetaFile = newEnhMetafile(m_emf, info ? info->sizeHimetric : QSize());
      break;
    }
    case CF_METAFILEPICT: {
      const auto info = tesmo::metafile::inspectMetafile(m_wmf, tesmo::metafile::MetafileKind::Wmf);
      const QSize size = info ? info->sizeHimetric : QSize();
      medium->tymed = TYMED_MFPICT;
      medium->hMetaFilePict = newMetafilePict(MM_ANISOTROPIC, size.width(), size.height(), m_wmf);
      break;
    }
    default:
      medium->tymed = TYMED_GDI;
      medium->hBitmap = newBitmap(m_image);
      break;
    }
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC *format) override
  {
    if (!format)
      return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT && format->dwAspect != 0)
      return DV_E_DVASPECT;
    switch (format->cfFormat) {
    case CF_ENHMETAFILE: return !m_emf.isEmpty() ? S_OK : DV_E_FORMATETC;
    case CF_METAFILEPICT: return !m_wmf.isEmpty() ? S_OK : DV_E_FORMATETC;
    case CF_BITMAP:
    case CF_DIB: return !m_image.isNull() ? S_OK : DV_E_FORMATETC;
    default: return DV_E_FORMATETC;
    }
  }
  HRESULT SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormats(QList<FORMATETC> *formats) override
  {
    if (!formats)
      return E_INVALIDARG;
    formats->clear();
    auto add = [formats](CLIPFORMAT cf, DWORD tymed) {
      FORMATETC f;
      f.cfFormat = cf;
      f.dwAspect = DVASPECT_CONTENT;
      f.tymed = tymed;
      formats->append(f);
    };
    if (!m_emf.isEmpty())
      add(CF_ENHMETAFILE, TYMED_ENHMF);
    if (!m_wmf.isEmpty())
      add(CF_METAFILEPICT, TYMED_MFPICT);
    if (!m_image.isNull())
      add(CF_BITMAP, TYMED_GDI);
    return S_OK;
  }

  bool empty() const { return m_emf.isEmpty() && m_wmf.isEmpty() && m_image.isNull(); }

private:
  QByteArray m_emf;
  QByteArray m_wmf;
  QImage m_image;
};

} // namespace

ComPtr<IDataObject> dataObjectFromMimeData(const QMimeData *mime)
{
  if (!mime)
    return {};
  auto data = makeObject<MimeDataObject>(mime);
  if (static_cast<MimeDataObject *>(data.get())->empty())
    return {};
  return ComPtr<IDataObject>(data.get());
}

} // namespace tesmo::com
