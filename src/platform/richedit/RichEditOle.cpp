// Objects in the rich edit control.
//
// Each object is one character of the text (U+FFFC) whose format has the object type OleObject
// and an ObjectId naming its entry in the editor's ObjectTable. The format also keeps what
// the RTF writer needs without the live object: the picture of its presentation (as a document
// resource and PictureData), its class, its \objdata bytes, its size and aspect. The live object
// (IOleObject, storage, client site) stays in the table as long as the editor lives, so that Undo
// can bring back a deleted object; the callback's DeleteObject is called when a character leaves
// the text by an edit, never when the history only moves it.

#include "richedit/RichEditOle.h"

#include "com/OleStreams.h"
#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"
#include "richedit/TRichEditPrivate.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfObjects.h"
#include "rtf/Units.h"

#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace model = tesmo::model;

namespace tesmo::richedit {

namespace {

Q_LOGGING_CATEGORY(lcObjects, "tesmo.richedit.objects")

double himetricToPixels(LONG v) { return units::himetricToPixels(v); }
LONG pixelsToHimetric(double px) { return LONG(std::lround(units::pixelsToHimetric(px))); }

// The class names other programs know for the picture classes; the id's text otherwise.
QString classNameOf(const CLSID &clsid, bool link)
{
  if (clsid == CLSID_Picture_Dib)
    return QStringLiteral("StaticDib");
  if (clsid == CLSID_Picture_Metafile)
    return QStringLiteral("StaticMetafile");
  if (clsid == CLSID_Picture_EnhMetafile)
    return QStringLiteral("StaticEnhancedMetafile");
  if (link)
    return QStringLiteral("Package");
  return tesmo::com::guidToString(clsid);
}

QString fromWide(LPOLESTR text)
{
  if (!text)
    return {};
  const QString s = QString::fromUtf16(text);
  CoTaskMemFree(text);
  return s;
}

QByteArray pngOf(const QImage &image)
{
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

// A link's path: from its IOleLink, else from the "\1Ole" stream it saves in its storage.
QString linkPathOf(const LiveObject &live)
{
  if (const ComPtr<IOleLink> link = queryInterface<IOleLink>(live.object.get())) {
    LPOLESTR display = nullptr;
    if (SUCCEEDED(link->GetSourceDisplayName(&display)))
      return fromWide(display);
  }
  if (const ComPtr<IPersistStorage> persist = queryInterface<IPersistStorage>(live.object.get()))
    OleSave(persist.get(), live.storage.get(), BOOL(1));
  QByteArray stream;
  bool link = false;
  QString path;
  if (live.storage && SUCCEEDED(tesmo::com::readStream(live.storage.get(), QStringLiteral("\001Ole"), &stream))
      && tesmo::com::streams::readOleStream(stream, &link, &path) && link)
    return path;
  return {};
}

// The presentation of an object as a picture of the given size.
QImage renderObject(IOleObject *object, DWORD aspect, QSize size)
{
  if (!object || size.isEmpty())
    return {};
  const ComPtr<IViewObject> view = queryInterface<IViewObject>(object);
  if (!view)
    return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  const HRESULT hr = view->Draw(aspect, -1, &painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return SUCCEEDED(hr) ? image : QImage();
}

// The RTF writer asks the editor for its objects as they are at the time of writing.
class WriterSource final : public tesmo::rtf::ObjectSource {
public:
  WriterSource(const ObjectTable *table, QObject *parent) : tesmo::rtf::ObjectSource(parent), m_table(table) {}
  void refresh(QTextFormat *format) const override { m_table->refreshFormat(format); }

private:
  const ObjectTable *m_table;
};

// --- IRichEditOle ----------------------------------------------------------------------------

class RichEditOle final : public tesmo::com::Object<IRichEditOle> {
public:
  explicit RichEditOle(ObjectTable *table) : m_table(table) {}
  void detach() { m_table = nullptr; }

  HRESULT GetClientSite(IOleClientSite **site) override
  {
    if (!site)
      return E_INVALIDARG;
    *site = nullptr;
    if (!m_table)
      return E_UNEXPECTED;
    m_table->newClientSite().copyTo(site);
    return S_OK;
  }
  LONG GetObjectCount() override { return m_table ? m_table->objectCount(nullptr) : 0; }
  LONG GetLinkCount() override { return m_table ? m_table->linkCount() : 0; }
  HRESULT GetObject(LONG, TREObject *, DWORD) override { return E_NOTIMPL; }
  HRESULT InsertObject(TREObject *object) override
  {
    if (!m_table)
      return E_UNEXPECTED;
    return m_table->insertObject(object);
  }
  HRESULT ConvertObject(LONG, REFCLSID, const char *) override { return E_NOTIMPL; }
  HRESULT ActivateAs(REFCLSID, REFCLSID) override { return E_NOTIMPL; }
  HRESULT SetHostNames(const char *app, const char *object) override
  {
    if (!m_table)
      return E_UNEXPECTED;
    m_table->setHostNames(app, object);
    return S_OK;
  }
  HRESULT SetLinkAvailable(LONG, BOOL) override { return E_NOTIMPL; }
  HRESULT SetDvaspect(LONG, DWORD) override { return E_NOTIMPL; }
  HRESULT HandsOffStorage(LONG) override { return S_OK; }
  HRESULT SaveCompleted(LONG, IStorage *) override { return S_OK; }
  HRESULT InPlaceDeactivate() override { return S_OK; }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE *, DWORD, IDataObject **data) override
  {
    if (data)
      *data = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ImportDataObject(IDataObject *, CLIPFORMAT, HMETAFILEPICT) override { return E_NOTIMPL; }

private:
  ObjectTable *m_table;
};

// --- the client site of an object --------------------------------------------------------------

class ClientSite final : public tesmo::com::Object<IOleClientSite, IAdviseSink> {
public:
  explicit ClientSite(TRichEdit *edit) : m_edit(edit) {}

  HRESULT SaveObject() override { return S_OK; }
  HRESULT ShowObject() override
  {
    if (m_edit)
      m_edit->ScrollCaret();
    return S_OK;
  }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

  void OnDataChange(FORMATETC *, STGMEDIUM *) override {}
  void OnViewChange(DWORD, LONG) override
  {
    if (m_edit)
      m_edit->viewport()->update();
  }
  void OnRename(void *) override {}
  void OnSave() override {}
  void OnClose() override {}

private:
  QPointer<TRichEdit> m_edit;
};

struct ObjectAt {
  int position;
  QTextCharFormat format;
};

// Whether a format of the document is one of an object: every fragment's format is one of the
// document's, so without one there is no object to find and a long document's fragments need
// not be walked.
bool hasObjectFormat(const QTextDocument *doc, bool readOnly)
{
  const QList<QTextFormat> formats = doc->allFormats();
  return std::any_of(formats.cbegin(), formats.cend(), [readOnly](const QTextFormat &format) {
    return readOnly ? format.isImageFormat() && format.hasProperty(model::ObjectKind)
                    : format.objectType() == model::OleObject;
  });
}

std::vector<ObjectAt> objectCharacters(const QTextDocument *doc, bool readOnly)
{
  std::vector<ObjectAt> found;
  if (!hasObjectFormat(doc, readOnly))
    return found;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      const bool live = format.objectType() == model::OleObject;
      const bool read = format.isImageFormat() && format.hasProperty(model::ObjectKind);
      if (readOnly ? !read : !live)
        continue;
      for (int i = 0; i < fragment.length(); ++i)
        found.push_back({fragment.position() + i, format});
    }
  }
  return found;
}

} // namespace

bool stripObject(QTextCharFormat *format)
{
  static const int properties[] = {
      QTextFormat::ObjectType, QTextFormat::ImageName, QTextFormat::ImageWidth, QTextFormat::ImageHeight,
      model::PictureData, model::PictureKind, model::PictureWidth, model::PictureHeight, model::PictureGoalWidth,
      model::PictureGoalHeight, model::PictureScaleX, model::PictureScaleY, model::PictureExtraRtf, model::PictureRtf,
      model::PictureReadSize, model::ObjectRtf,
      model::ObjectClass, model::ObjectKind, model::ObjectData, model::ObjectDataSound, model::ObjectLinkPath,
      model::ObjectAspect, model::ObjectWidth, model::ObjectHeight, model::ObjectId};
  if (!format->hasProperty(model::ObjectId) && !format->hasProperty(model::PictureData)
      && !format->hasProperty(model::ObjectRtf))
    return false;
  for (const int property : properties)
    format->clearProperty(property);
  return true;
}

std::unordered_set<int> objectIdsIn(const QTextDocument *doc)
{
  std::unordered_set<int> ids;
  for (const ObjectAt &at : objectCharacters(doc, false))
    ids.insert(at.format.intProperty(model::ObjectId));
  return ids;
}

// --- drawing -------------------------------------------------------------------------------------

QSizeF ObjectHandler::intrinsicSize(QTextDocument *doc, int, const QTextFormat &format)
{
  const QTextImageFormat image = format.toImageFormat();
  QSizeF size(std::max(1.0, image.width()), std::max(1.0, image.height()));
  // The size is in screen pixels; a layout on another device (the printer's page) measures in
  // that device's pixels, as Qt's pictures do.
  if (const QPaintDevice *device = doc ? doc->documentLayout()->paintDevice() : nullptr) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpiX = screen ? screen->logicalDotsPerInchX() : units::kPixelsPerInch;
    const qreal dpiY = screen ? screen->logicalDotsPerInchY() : units::kPixelsPerInch;
    size = QSizeF(size.width() * device->logicalDpiX() / dpiX, size.height() * device->logicalDpiY() / dpiY);
  }
  return size;
}

void ObjectHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format)
{
  const LiveObject *live = m_table->find(format.intProperty(model::ObjectId));
  if (live && live->object) {
    if (const ComPtr<IViewObject> view = queryInterface<IViewObject>(live->object.get())) {
      painter->save();
      const HRESULT hr = view->Draw(live->aspect, -1, painter, rect);
      painter->restore();
      if (SUCCEEDED(hr))
        return;
    }
  }
  // The picture kept with the object: its cached presentation or the file's result.
  const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
  QImage image;
  if (resource.typeId() == QMetaType::QImage)
    image = resource.value<QImage>();
  else if (resource.typeId() == QMetaType::QPixmap)
    image = resource.value<QPixmap>().toImage();
  if (!image.isNull()) {
    painter->drawImage(rect, image);
    return;
  }
  painter->fillRect(rect, QColor(0xE0, 0xE0, 0xE0));
  painter->setPen(QColor(0x80, 0x80, 0x80));
  painter->drawRect(rect.adjusted(0, 0, -1, -1));
}

// --- the table -----------------------------------------------------------------------------------

ObjectTable::ObjectTable(TRichEdit *edit) : m_edit(edit)
{
  m_ole = tesmo::com::makeObject<RichEditOle>(this);
}

ObjectTable::~ObjectTable()
{
  // Holders of the interface may outlive the control: it answers nothing from then on.
  static_cast<RichEditOle *>(m_ole.get())->detach();
}

IRichEditOle *ObjectTable::richEditOle() const
{
  return m_ole.get();
}

void ObjectTable::setCallback(IRichEditOleCallback *callback)
{
  m_callback = callback;
}

void ObjectTable::setHostNames(const char *app, const char *object)
{
  m_hostApp = app ? QByteArray(app) : QByteArray();
  m_hostObject = object ? QByteArray(object) : QByteArray();
}

ComPtr<IOleClientSite> ObjectTable::newClientSite()
{
  return tesmo::com::makeObject<ClientSite>(m_edit);
}

const LiveObject *ObjectTable::find(int id) const
{
  const auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : &it->second;
}

int ObjectTable::linkCount() const
{
  int links = 0;
  for (const ObjectAt &at : objectCharacters(m_edit->document(), false))
    links += at.format.intProperty(model::ObjectKind) == model::ObjectLinked;
  return links;
}

int ObjectTable::objectCount(const QTextDocument *doc) const
{
  return int(objectCharacters(doc ? doc : m_edit->document(), false).size());
}

int ObjectTable::add(LiveObject object)
{
  const int id = m_nextId++;
  m_objects.emplace(id, std::move(object));
  return id;
}

void ObjectTable::attach(QTextDocument *doc, QObject *context, const bool *inUndo)
{
  doc->documentLayout()->registerHandler(model::OleObject, &m_handler);
  if (!doc->findChild<tesmo::rtf::ObjectSource *>(QString(), Qt::FindDirectChildrenOnly))
    new WriterSource(this, doc);
  m_positions.clear();
  if (hasObjectFormat(doc, false))
    m_positions = objectsBetween(doc, 0, doc->characterCount());
  // A document read from a file may have been laid out before this handler was there, its
  // objects then taking no room: lay their lines out again at the objects' size.
  if (!m_positions.empty())
    doc->markContentsDirty(m_positions.front().first, m_positions.back().first + 1 - m_positions.front().first);
  QObject::connect(doc, &QTextDocument::contentsChange, context, [this, doc, inUndo](int from, int removed, int added) {
    if (m_objects.empty() || (removed == 0 && added == 0))
      return;
    contentsChanged(doc, from, removed, added, *inUndo);
  });
}

std::vector<std::pair<int, int>> ObjectTable::objectsBetween(const QTextDocument *doc, int from, int to)
{
  std::vector<std::pair<int, int>> found;
  for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int start = std::max(from, fragment.position());
      const int end = std::min(to, fragment.position() + fragment.length());
      if (start >= end || fragment.charFormat().objectType() != model::OleObject)
        continue;
      const int id = fragment.charFormat().intProperty(model::ObjectId);
      for (int p = start; p < end; ++p)
        found.emplace_back(p, id);
    }
  }
  return found;
}

// Keeps the positions of the object characters in step with an edit, in time proportional to
// the objects and the edit, not the document: the objects in the removed range that are not
// back in the added one have left the text.
void ObjectTable::contentsChanged(QTextDocument *doc, int from, int removed, int added, bool inUndo)
{
  const auto byPosition = [](const std::pair<int, int> &a, int p) { return a.first < p; };
  auto first = std::lower_bound(m_positions.begin(), m_positions.end(), from, byPosition);
  auto last = std::lower_bound(first, m_positions.end(), from + removed, byPosition);
  std::unordered_set<int> gone;
  for (auto it = first; it != last; ++it)
    gone.insert(it->second);
  const auto at = m_positions.erase(first, last);
  for (auto it = at; it != m_positions.end(); ++it)
    it->first += added - removed;
  const std::vector<std::pair<int, int>> back = objectsBetween(doc, from, from + added);
  m_positions.insert(at, back.begin(), back.end());
  for (const auto &[position, id] : back) {
    if (gone.erase(id))
      continue; // only its format changed
    // Back in the text (Undo, or moved by a drag): a later deletion closes it again.
    if (auto it = m_objects.find(id); it != m_objects.end())
      it->second.closed = false;
  }
  if (inUndo)
    return; // the history holds it: Undo may bring it back
  for (const int id : gone) {
    auto it = m_objects.find(id);
    if (it == m_objects.end() || it->second.closed)
      continue;
    it->second.closed = true;
    if (!it->second.object)
      continue;
    if (m_callback)
      m_callback->DeleteObject(it->second.object.get());
    else
      it->second.object->Close(OLECLOSE_NOSAVE);
  }
}

QTextCharFormat ObjectTable::formatFor(int id, const LiveObject &live, const QImage &presentation, SIZEL himetric) const
{
  QSizeF shown(himetricToPixels(himetric.cx), himetricToPixels(himetric.cy));
  if (shown.width() < 1 || shown.height() < 1)
    shown = presentation.isNull() ? QSizeF(32, 32) : QSizeF(presentation.size());
  const int widthTwips = tesmo::units::pixelsToWholeTwips(shown.width());
  const int heightTwips = tesmo::units::pixelsToWholeTwips(shown.height());
  const QString name = QStringLiteral("%1:obj%2").arg(QLatin1String(model::kPictureScheme)).arg(id);
  m_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), presentation);
  const int pictureW = tesmo::units::pixelsToWholeTwips(presentation.width());
  const int pictureH = tesmo::units::pixelsToWholeTwips(presentation.height());
  QTextCharFormat format = model::pictureFormat(
      name, shown.width(), shown.height(),
      {pngOf(presentation), QStringLiteral("png"), pictureW, pictureH, widthTwips, heightTwips, 100, 100, {}});
  format.setObjectType(model::OleObject);
  format.setProperty(model::ObjectId, id);
  format.setProperty(model::ObjectWidth, widthTwips);
  format.setProperty(model::ObjectHeight, heightTwips);
  if (live.aspect == DVASPECT_ICON)
    format.setProperty(model::ObjectAspect, int(DVASPECT_ICON));
  const QString linkPath = linkPathOf(live);
  format.setProperty(model::ObjectKind, linkPath.isEmpty() ? model::ObjectEmbedded : model::ObjectLinked);
  format.setProperty(model::ObjectClass, classNameOf(live.clsid, !linkPath.isEmpty()));
  if (!linkPath.isEmpty())
    format.setProperty(model::ObjectLinkPath, linkPath);
  refreshFormat(&format);
  return format;
}

bool ObjectTable::refreshFormat(QTextFormat *format) const
{
  const auto it = m_objects.find(format->intProperty(model::ObjectId));
  if (it == m_objects.end() || !it->second.madeHere || format->hasProperty(model::ObjectRtf))
    return false;
  const LiveObject &live = it->second;
  tesmo::rtf::Ole1Object record;
  record.className = format->stringProperty(model::ObjectClass).toLatin1();
  if (format->intProperty(model::ObjectKind) == model::ObjectLinked) {
    record.format = tesmo::rtf::Ole1Object::Linked;
    record.topic = tesmo::rtf::linkTopic(format->stringProperty(model::ObjectLinkPath));
  } else {
    if (const ComPtr<IPersistStorage> persist = queryInterface<IPersistStorage>(live.object.get())) {
      if (persist->IsDirty() != S_FALSE && SUCCEEDED(OleSave(persist.get(), live.storage.get(), BOOL(1))))
        persist->SaveCompleted(nullptr);
    }
    record.nativeData = tesmo::com::storageToBytes(live.storage.get());
  }
  format->setProperty(model::ObjectData, tesmo::rtf::writeOle1(record));
  format->setProperty(model::ObjectDataSound, true);
  if (live.aspect == DVASPECT_ICON)
    format->setProperty(model::ObjectAspect, int(DVASPECT_ICON));
  else
    format->clearProperty(model::ObjectAspect);
  return true;
}

HRESULT ObjectTable::insertObject(TREObject *object)
{
  if (!object || !object->poleobj)
    return E_INVALIDARG;
  if (!m_edit->allowEdit())
    return E_ACCESSDENIED; // the file is still being read in
  QTextCursor cursor = m_edit->textCursor();
  if (object->cp != REO_CP_SELECTION) {
    if (object->cp < 0 || object->cp >= m_edit->document()->characterCount())
      return E_INVALIDARG;
    cursor = QTextCursor(m_edit->document());
    cursor.setPosition(object->cp);
  }
  if (m_callback) {
    CLSID clsid = object->clsid;
    if (FAILED(m_callback->QueryInsertObject(&clsid, object->pstg.get(), object->cp)))
      return E_FAIL;
  }
  LiveObject live;
  live.object = object->poleobj;
  live.storage = object->pstg;
  live.site = object->polesite;
  live.clsid = object->clsid;
  if (live.clsid == CLSID_NULL)
    live.object->GetUserClassID(&live.clsid);
  live.aspect = object->dvaspect ? object->dvaspect : DVASPECT_CONTENT;
  live.madeHere = true;
  if (!m_hostApp.isEmpty()) {
    const std::u16string app = tesmo::com::wide(QString::fromLocal8Bit(m_hostApp));
    const std::u16string doc = tesmo::com::wide(QString::fromLocal8Bit(m_hostObject));
    live.object->SetHostNames(app.c_str(), doc.c_str());
  }
  SIZEL size = object->sizel;
  if (size.cx <= 0 || size.cy <= 0)
    live.object->GetExtent(live.aspect, &size);
  QSize pixels(int(std::lround(himetricToPixels(size.cx))), int(std::lround(himetricToPixels(size.cy))));
  if (pixels.width() < 1 || pixels.height() < 1)
    pixels = QSize(32, 32);
  QImage presentation = renderObject(live.object.get(), live.aspect, pixels);
  if (presentation.isNull()) {
    presentation = QImage(pixels, QImage::Format_RGB32);
    presentation.fill(QColor(0xE0, 0xE0, 0xE0));
  }
  const LiveObject &kept = m_objects.emplace(m_nextId, std::move(live)).first->second;
  const int id = m_nextId++;
  const QTextCharFormat format = formatFor(id, kept, presentation, size);
  cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
  if (object->cp == REO_CP_SELECTION) {
    QTextCharFormat typing = cursor.charFormat();
    if (stripObject(&typing))
      cursor.setCharFormat(typing);
    m_edit->setTextCursor(cursor);
  }
  return S_OK;
}

bool ObjectTable::acceptsData(const QMimeData *source, DWORD operation)
{
  if (!m_callback)
    return true;
  const ComPtr<IDataObject> data = tesmo::com::dataObjectFromMimeData(source);
  CLIPFORMAT format = 0;
  return SUCCEEDED(m_callback->QueryAcceptData(data.get(), &format, operation, BOOL(1), nullptr));
}

bool ObjectTable::pastePicture(const QMimeData *source, DWORD)
{
  if (!m_callback)
    return false;
  if (!source->hasImage())
    return false;
  // The host has accepted the data already (acceptsData).
  const ComPtr<IDataObject> data = tesmo::com::dataObjectFromMimeData(source);
  ComPtr<IStorage> storage;
  if (FAILED(m_callback->GetNewStorage(storage.put())) || !storage) {
    qCInfo(lcObjects) << "no storage for a pasted picture: not inserted";
    return true;
  }
  const ComPtr<IOleClientSite> site = newClientSite();
  ComPtr<IOleObject> object;
  const HRESULT hr = !data ? E_NOTIMPL : OleCreateStaticFromData(data.get(), IID_IOleObject, OLERENDER_DRAW, nullptr, site.get(),
                                             storage.get(), object.putVoid());
  if (FAILED(hr) || !object) {
    qCInfo(lcObjects) << "picture object not made:" << Qt::hex << quint32(hr);
    return false; // the caller inserts the picture itself
  }
  TREObject reo;
  reo.cbStruct = TREObjectSize;
  reo.cp = REO_CP_SELECTION;
  object->GetUserClassID(&reo.clsid);
  reo.poleobj = object;
  reo.pstg = storage;
  reo.polesite = site;
  reo.dvaspect = DVASPECT_CONTENT;
  const QImage image = qvariant_cast<QImage>(source->imageData());
  if (!image.isNull())
    reo.sizel = SIZEL{pixelsToHimetric(image.width()), pixelsToHimetric(image.height())};
  insertObject(&reo); // a refusal leaves the text as it was
  return true;
}

QStringList ObjectTable::adoptObjects(QTextDocument *doc)
{
  QStringList warnings;
  if (!m_callback)
    return warnings; // a control without a host makes no objects: they stay as read
  for (const ObjectAt &at : objectCharacters(doc, true)) {
    QTextCharFormat format = at.format;
    if (!format.boolProperty(model::ObjectDataSound))
      continue; // damaged data: kept as it came, shown by its picture
    ComPtr<IStorage> storage;
    if (FAILED(m_callback->GetNewStorage(storage.put())) || !storage) {
      warnings.append(QStringLiteral("Un objet n'a pas reçu de stockage : il est gardé tel quel"));
      continue;
    }
    LiveObject live;
    live.storage = storage;
    live.site = newClientSite();
    live.aspect = format.intProperty(model::ObjectAspect) == int(DVASPECT_ICON) ? DVASPECT_ICON : DVASPECT_CONTENT;
    const QByteArray data = format.property(model::ObjectData).toByteArray();
    const std::optional<tesmo::rtf::Ole1Object> record = tesmo::rtf::peekOle1(data); // no copy of big data
    // Only the object's own data is read: nothing it names is opened, run or fetched.
    if (record && record->format == tesmo::rtf::Ole1Object::Embedded && tesmo::rtf::looksLikeCompoundFile(record->nativeData)) {
      HRESULT hr = S_OK;
      if (const ComPtr<IStorage> saved = tesmo::com::storageFromBytes(record->nativeData, &hr)) {
        if (SUCCEEDED(saved->CopyTo(0, nullptr, nullptr, storage.get()))) {
          STATSTG stat;
          if (SUCCEEDED(saved->Stat(&stat, STATFLAG_NONAME)))
            live.clsid = stat.clsid;
          OleLoad(storage.get(), IID_IOleObject, live.site.get(), live.object.putVoid());
        }
      }
    } else if (record && record->format == tesmo::rtf::Ole1Object::Linked) {
      // A link keeps its path in its storage; its file is neither opened nor looked at now.
      const QString path = format.stringProperty(model::ObjectLinkPath);
      if (SUCCEEDED(tesmo::com::writeStream(storage.get(), QStringLiteral("\001Ole"),
                                            tesmo::com::streams::writeOleStream(true, path, CLSID_NULL))))
        OleLoad(storage.get(), IID_IOleObject, live.site.get(), live.object.putVoid());
    }
    if (m_callback) {
      CLSID clsid = live.clsid;
      if (FAILED(m_callback->QueryInsertObject(&clsid, storage.get(), at.position)))
        continue;
    }
    const int id = add(std::move(live));
    format.setObjectType(model::OleObject);
    format.setProperty(model::ObjectId, id);
    QTextCursor cursor(doc);
    cursor.setPosition(at.position);
    cursor.setPosition(at.position + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  }
  return warnings;
}

void ObjectTable::prepareCopy(QTextDocument *copy, QMimeData *mime, int start, int end) const
{
  if (m_callback) {
    CHARRANGE range{start, end};
    ComPtr<IDataObject> own;
    if (SUCCEEDED(m_callback->GetClipboardData(&range, RECO_COPY, own.put())) && own)
      qCInfo(lcObjects) << "the host's clipboard data object is not turned into clipboard formats";
  }
  if (!copy->findChild<tesmo::rtf::ObjectSource *>(QString(), Qt::FindDirectChildrenOnly))
    new WriterSource(this, copy);
  // A lone picture or object also goes as an image, for programs that know no RTF.
  if (copy->characterCount() == 2) {
    const QTextCharFormat format = QTextCursor(copy).block().begin().fragment().charFormat();
    if (format.isImageFormat() || format.objectType() == model::OleObject) {
      const QVariant image = copy->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
      if (image.isValid())
        mime->setImageData(image);
    }
  }
}

void ObjectTable::adjustDropAction(QDragMoveEvent *event) const
{
  if (!m_callback)
    return;
  DWORD effect = event->dropAction() == Qt::MoveAction ? 2 : event->dropAction() == Qt::CopyAction ? 1 : 0;
  DWORD keys = 0;
  if (event->modifiers() & Qt::ControlModifier)
    keys |= 0x8;
  if (event->modifiers() & Qt::ShiftModifier)
    keys |= 0x4;
  if (FAILED(m_callback->GetDragDropEffect(BOOL(0), keys, &effect)))
    return; // declined: the control's own choice stands
  if (effect == 0)
    event->ignore();
  else
    event->setDropAction(effect & 2 ? Qt::MoveAction : Qt::CopyAction);
}

bool ObjectTable::hostContextMenu(QContextMenuEvent *event) const
{
  if (!m_callback)
    return false;
  const QTextCursor cursor = m_edit->textCursor();
  CHARRANGE range{cursor.selectionStart(), cursor.selectionEnd()};
  // The selected object, when the selection is one object character.
  IOleObject *selected = nullptr;
  WORD kind = SEL_EMPTY;
  if (cursor.hasSelection()) {
    kind = cursor.selectionEnd() - cursor.selectionStart() > 1 ? SEL_MULTICHAR : SEL_TEXT;
    QTextCursor one(m_edit->document());
    one.setPosition(cursor.selectionStart() + 1);
    const QTextCharFormat format = one.charFormat();
    if (cursor.selectionEnd() - cursor.selectionStart() == 1 && format.objectType() == model::OleObject) {
      kind = SEL_OBJECT;
      if (const LiveObject *live = find(format.intProperty(model::ObjectId)))
        selected = live->object.get();
    }
  }
  HMENU menu = nullptr;
  if (FAILED(m_callback->GetContextMenu(kind, selected, &range, &menu)) || !menu)
    return false;
  static_cast<QMenu *>(menu)->exec(event->globalPos());
  return true;
}

} // namespace tesmo::richedit

// --- messages ------------------------------------------------------------------------------------

tesmo::richedit::ObjectTable &TRichEdit::Objects()
{
  return *d->objects;
}

qintptr TRichEdit::Perform(quint32 msg, quintptr, qintptr lParam)
{
  switch (msg) {
  case EM_GETOLEINTERFACE: {
    auto **out = reinterpret_cast<IRichEditOle **>(lParam);
    if (!out)
      return 0;
    *out = d->objects->richEditOle();
    (*out)->AddRef();
    return 1;
  }
  case EM_SETOLECALLBACK:
    d->objects->setCallback(reinterpret_cast<IRichEditOleCallback *>(lParam));
    return 1;
  case EM_SCROLLCARET:
    ScrollCaret();
    return 0;
  default:
    return 0;
  }
}
