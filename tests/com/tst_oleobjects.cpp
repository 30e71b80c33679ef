// The OLE objects: static pictures from clipboard data, links to files, their caches and
// drawing, and their storages read back as another container would read them.

#include "com/Ole.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tesmo::com;

namespace {

const DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

ComPtr<IStorage> newStorage()
{
  ComPtr<ILockBytes> lockBytes;
  ComPtr<IStorage> storage;
  CreateILockBytesOnHGlobal(nullptr, 1, lockBytes.put());
  StgCreateDocfileOnILockBytes(lockBytes.get(), kCreate, 0, storage.put());
  return storage;
}

QImage drawn(IUnknown *object, DWORD aspect, HRESULT *result, QSize size = QSize(64, 64))
{
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  *result = queryInterface<IViewObject>(object)->Draw(aspect, -1, &painter, QRectF(QPointF(), QSizeF(size)));
  return image;
}

int nonWhitePixels(const QImage &image)
{
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      n += image.pixel(x, y) != qRgb(255, 255, 255);
  }
  return n;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
  const QString path = dir.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content);
  return path;
}

QByteArray pngBytes(QColor colour, QSize size = QSize(8, 6))
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

} // namespace

class TestOleObjects : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void staticPictureSurvivesItsStorage();
  void clipboardDataWithoutAPicture();
  void linkFollowsItsFile();
  void linkToAFileThatCannotBeRead_data();
  void linkToAFileThatCannotBeRead();
  void classIdsOfFiles();
  void iconAndLabelPicture();
  void cacheConnectionsPerAspect();
};

void TestOleObjects::staticPictureSurvivesItsStorage()
{
  QImage red(10, 5, QImage::Format_RGB32);
  red.fill(Qt::red);
  QMimeData mime;
  mime.setImageData(red);
  const ComPtr<IDataObject> data = dataObjectFromMimeData(&mime);
  QVERIFY(data);
  ComPtr<IStorage> storage = newStorage();
  ComPtr<IOleObject> picture;
  QCOMPARE(OleCreateStaticFromData(data.get(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                                   picture.putVoid()),
           S_OK);
  CLSID clsid;
  picture->GetUserClassID(&clsid);
  QVERIFY(clsid == CLSID_Picture_Dib);
  SIZEL size;
  QCOMPARE(picture->GetExtent(DVASPECT_CONTENT, &size), S_OK);
  QCOMPARE(size.cx, 265); // 10 pixels at 96 dpi in 0.01 mm
  HRESULT hr = E_FAIL;
  QImage image = drawn(picture.get(), DVASPECT_CONTENT, &hr, QSize(20, 10));
  QCOMPARE(hr, S_OK);
  QCOMPARE(image.pixel(10, 5), qRgb(255, 0, 0));
  QCOMPARE(drawn(picture.get(), DVASPECT_ICON, &hr).isNull(), false);
  QCOMPARE(hr, OLE_E_BLANK); // nothing cached for the icon aspect

  // Another container opens the bytes and finds the same picture.
  const QByteArray bytes = storageToBytes(storage.get());
  ComPtr<IStorage> reopened = storageFromBytes(bytes);
  QVERIFY(reopened);
  STATSTG stat;
  reopened->Stat(&stat, STATFLAG_NONAME);
  QVERIFY(stat.clsid == CLSID_Picture_Dib);
  QByteArray presentation;
  QCOMPARE(readStream(reopened.get(), QStringLiteral("\x02OlePres000"), &presentation), S_OK);
  QCOMPARE(presentation.left(8).toHex(), QByteArray("ffffffff08000000")); // CF_DIB
  ComPtr<IOleObject> loaded;
  QCOMPARE(OleLoad(reopened.get(), IID_IOleObject, nullptr, loaded.putVoid()), S_OK);
  image = drawn(loaded.get(), DVASPECT_CONTENT, &hr, QSize(20, 10));
  QCOMPARE(hr, S_OK);
  QCOMPARE(image.pixel(3, 3), qRgb(255, 0, 0));
}

void TestOleObjects::clipboardDataWithoutAPicture()
{
  QMimeData text;
  text.setText(QStringLiteral("du texte"));
  QVERIFY(!dataObjectFromMimeData(&text));
  QMimeData badMetafile;
  badMetafile.setData(QStringLiteral("image/x-emf"), QByteArray(100, '\x01'));
  QVERIFY(!dataObjectFromMimeData(&badMetafile)); // damaged metafiles are not offered
}

void TestOleObjects::linkFollowsItsFile()
{
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("note.txt"), "bonjour\n");
  ComPtr<IStorage> storage = newStorage();
  ComPtr<IOleObject> link;
  const std::u16string wideName = path.toStdU16String();
  QCOMPARE(OleCreateLinkToFile(wideName.c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                               link.putVoid()),
           S_OK);
  QCOMPARE(linkSource(link.get()), path);
  CLSID user, file;
  QCOMPARE(link->GetUserClassID(&user), S_OK);
  QCOMPARE(GetClassFile(wideName.c_str(), &file), S_OK);
  QVERIFY(user == file);
  HRESULT hr = E_FAIL;
  const QImage content = drawn(link.get(), DVASPECT_CONTENT, &hr, QSize(120, 80));
  QCOMPARE(hr, S_OK); // primed from the file: its icon and name
  QVERIFY(nonWhitePixels(content) > 50);
  QCOMPARE(link->Update(), S_OK);

  // The storage holds the link; loaded again it follows the same path.
  ComPtr<IStorage> reopened = storageFromBytes(storageToBytes(storage.get()));
  ComPtr<IOleObject> loaded;
  QCOMPARE(OleLoad(reopened.get(), IID_IOleObject, nullptr, loaded.putVoid()), S_OK);
  QCOMPARE(linkSource(loaded.get()), path);

  QFile::remove(path);
  QCOMPARE(link->Update(), STG_E_FILENOTFOUND);
  QCOMPARE(link->DoVerb(OLEIVERB_PRIMARY, nullptr, -1, nullptr), STG_E_FILENOTFOUND); // nothing started
  // A named pipe in its place is refused, not waited on.
  QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
  QCOMPARE(link->Update(), E_BAD_FILE_TYPE);
  QCOMPARE(link->DoVerb(OLEIVERB_PRIMARY, nullptr, -1, nullptr), E_BAD_FILE_TYPE);
  QFile::remove(path);
  QCOMPARE(link->Close(OLECLOSE_NOSAVE), S_OK);
  QCOMPARE(closeCalls(link.get()), QList<DWORD>{OLECLOSE_NOSAVE});
}

void TestOleObjects::linkToAFileThatCannotBeRead_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<quint32>("result");
  QTest::newRow("missing file") << QStringLiteral("absent.txt") << quint32(STG_E_FILENOTFOUND);
  QTest::newRow("a folder") << QStringLiteral("dossier") << quint32(STG_E_ACCESSDENIED);
  // Refused without waiting for a writer, or reading a device.
  QTest::newRow("named pipe") << QStringLiteral("tube") << quint32(E_BAD_FILE_TYPE);
  QTest::newRow("device") << QStringLiteral("/dev/null") << quint32(E_BAD_FILE_TYPE);
}

void TestOleObjects::linkToAFileThatCannotBeRead()
{
  QFETCH(QString, name);
  QFETCH(quint32, result);
  QTemporaryDir dir;
  QDir(dir.path()).mkdir(QStringLiteral("dossier"));
  QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("tube"))).constData(), 0600) == 0);
  const std::u16string wideName = (QDir::isAbsolutePath(name) ? name : dir.filePath(name)).toStdU16String();
  ComPtr<IStorage> storage = newStorage();
  ComPtr<IOleObject> link;
  QCOMPARE(quint32(OleCreateLinkToFile(wideName.c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                       storage.get(), link.putVoid())),
           result);
  QVERIFY(!link);
  try {
    OleCheck(HRESULT(result));
    QFAIL("no error");
  } catch (const EOleSysError &error) {
    QVERIFY(!error.message().startsWith(QLatin1String("Erreur OLE"))); // a text users can read
  }
}

void TestOleObjects::classIdsOfFiles()
{
  QTemporaryDir dir;
  auto classOf = [](const QString &path, HRESULT *hr = nullptr) {
    CLSID clsid;
    const std::u16string wideName = path.toStdU16String();
    const HRESULT result = GetClassFile(wideName.c_str(), &clsid);
    if (hr)
      *hr = result;
    return clsid;
  };
  const CLSID text1 = classOf(writeFile(dir, QStringLiteral("a.txt"), "un"));
  const CLSID text2 = classOf(writeFile(dir, QStringLiteral("b.txt"), "deux"));
  const CLSID png = classOf(writeFile(dir, QStringLiteral("c.png"), pngBytes(Qt::blue)));
  // By content: a PNG named .txt is still a PNG.
  const CLSID pngByContent = classOf(writeFile(dir, QStringLiteral("d.dat"), pngBytes(Qt::green)));
  const CLSID unknown = classOf(writeFile(dir, QStringLiteral("e"), QByteArray("\x00\x01\x02\xff\xfe", 5)));
  QVERIFY(text1 == text2);
  QVERIFY(!(text1 == png));
  QVERIFY(png == pngByContent);
  QVERIFY(unknown == genericFileClass());
  QVERIFY(!(text1 == GUID_NULL));

  // A compound file names its own class.
  const CLSID own{0xABCDEF01, 0x2345, 0x6789, {1, 1, 2, 3, 5, 8, 13, 21}};
  ComPtr<IStorage> storage = newStorage();
  storage->SetClass(own);
  QVERIFY(classOf(writeFile(dir, QStringLiteral("f.doc"), storageToBytes(storage.get()))) == own);

  HRESULT hr = S_OK;
  QVERIFY(classOf(dir.filePath(QStringLiteral("absent")), &hr) == GUID_NULL);
  QCOMPARE(hr, MK_E_CANTOPENFILE);
  QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("tube"))).constData(), 0600) == 0);
  QVERIFY(classOf(dir.filePath(QStringLiteral("tube")), &hr) == GUID_NULL); // not waited on
  QCOMPARE(hr, MK_E_CANTOPENFILE);
}

void TestOleObjects::iconAndLabelPicture()
{
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("rapport.txt"), "texte");
  QByteArray buffer = QFile::encodeName(path);
  buffer.resize(MAX_PATH, '\0');
  WORD index = 1;
  HICON icon = ExtractAssociatedIcon(nullptr, buffer.data(), &index);
  QVERIFY(icon);
  QCOMPARE(icon->image.size(), QSize(32, 32));
  QCOMPARE(index, WORD(0));
  const std::u16string label = u"rapport.txt";
  HMETAFILEPICT picture = OleMetafilePictFromIconAndLabel(icon, label.c_str(), u"", 0);
  QVERIFY(picture);
  QCOMPARE(picture->mm, MM_ANISOTROPIC);
  QVERIFY(picture->xExt > 0 && picture->yExt > picture->xExt / 4);
  QImage image(100, 80, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QVERIFY(drawMetafilePict(&painter, *picture, QRectF(0, 0, 100, 80)));
  }
  // Icon in the upper part, label in the lower part.
  QVERIFY(nonWhitePixels(image.copy(0, 0, 100, 40)) > 20);
  QVERIFY(nonWhitePixels(image.copy(0, 55, 100, 25)) > 10);
  tesmo::com::deleteMetafilePict(picture);
  DestroyIcon(icon);
  QVERIFY(!OleMetafilePictFromIconAndLabel(nullptr, label.c_str(), u"", 0));
}

void TestOleObjects::cacheConnectionsPerAspect()
{
  QTemporaryDir dir;
  const std::u16string wideName = writeFile(dir, QStringLiteral("x.txt"), "x").toStdU16String();
  ComPtr<IStorage> storage = newStorage();
  ComPtr<IOleObject> link;
  QCOMPARE(OleCreateLinkToFile(wideName.c_str(), IID_IOleObject, OLERENDER_NONE, nullptr, nullptr, storage.get(),
                               link.putVoid()),
           S_OK);
  const ComPtr<IOleCache> cache = link.as<IOleCache>();
  QVERIFY(cache);
  FORMATETC icon;
  icon.dwAspect = DVASPECT_ICON;
  DWORD connection = 0;
  QCOMPARE(cache->Cache(&icon, ADVF_NODATA, &connection), S_OK);
  HRESULT hr = S_OK;
  drawn(link.get(), DVASPECT_ICON, &hr);
  QCOMPARE(hr, OLE_E_BLANK); // a connection that never receives data stays blank
  // A picture stored into the cache is drawn; the caller keeps its own handle.
  HMETAFILEPICT picture = tesmo::com::newMetafilePict(MM_ANISOTROPIC, 1000, 1000, QByteArray());
  {
    HICON handle = new ICONHANDLE{QImage(32, 32, QImage::Format_ARGB32)};
    handle->image.fill(Qt::black);
    HMETAFILEPICT made = OleMetafilePictFromIconAndLabel(handle, u"x.txt", u"", 0);
    picture->wmf = made->wmf;
    tesmo::com::deleteMetafilePict(made);
    DestroyIcon(handle);
  }
  FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
  STGMEDIUM medium;
  medium.tymed = TYMED_MFPICT;
  medium.hMetaFilePict = picture;
  QCOMPARE(cache->SetData(&format, &medium, FALSE), S_OK);
  QCOMPARE(picture->xExt, 1000); // still the caller's
  tesmo::com::deleteMetafilePict(picture);
  const QImage image = drawn(link.get(), DVASPECT_ICON, &hr);
  QCOMPARE(hr, S_OK);
  QVERIFY(nonWhitePixels(image) > 20);

  ComPtr<IEnumSTATDATA> enumerator;
  QCOMPARE(cache->EnumCache(enumerator.put()), S_OK);
  STATDATA item;
  QCOMPARE(enumerator->Next(1, &item, nullptr), S_OK);
  QCOMPARE(item.dwConnection, connection);
  QCOMPARE(item.advf, ADVF_NODATA);
  QCOMPARE(enumerator->Next(1, &item, nullptr), S_FALSE);
  QCOMPARE(cache->Uncache(connection), S_OK);
  QCOMPARE(cache->Uncache(connection), OLE_E_NOCONNECTION);
  drawn(link.get(), DVASPECT_ICON, &hr);
  QCOMPARE(hr, OLE_E_BLANK);
}

QTEST_MAIN(TestOleObjects)
#include "tst_oleobjects.moc"
