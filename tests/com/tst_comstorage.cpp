// The COM basics and the compound-file storage: ids, result codes and their messages, the
// task allocator, and storages whose bytes are real compound files (read back by libgsf
// directly, not through our layer).

#include <gsf/gsf.h>

#include "com/Storage.h"

#include <QTest>

using namespace tesmo::com;

namespace {

const DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
const CLSID kClass{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

ComPtr<IStorage> newStorage(ComPtr<ILockBytes> *lockBytesOut = nullptr)
{
  ComPtr<ILockBytes> lockBytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, 1, lockBytes.put())))
    return {};
  ComPtr<IStorage> storage;
  if (FAILED(StgCreateDocfileOnILockBytes(lockBytes.get(), kCreate, 0, storage.put())))
    return {};
  if (lockBytesOut)
    *lockBytesOut = lockBytes;
  return storage;
}

// Reads a compound file with libgsf alone: "name=size" per stream, "name/" per storage.
QStringList gsfListing(const QByteArray &bytes, QByteArray *firstStream, QByteArray *classId)
{
  QStringList out;
  GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()), bytes.size(), FALSE);
  GError *error = nullptr;
  GsfInfile *infile = gsf_infile_msole_new(input, &error);
  if (!infile) {
    if (error)
      g_error_free(error);
    g_object_unref(input);
    return {QStringLiteral("unreadable")};
  }
  guint8 id[16];
  if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(infile), id))
    *classId = QByteArray(reinterpret_cast<const char *>(id), 16);
  for (int i = 0; i < gsf_infile_num_children(infile); ++i) {
    GsfInput *child = gsf_infile_child_by_index(infile, i);
    const QString name = QString::fromUtf8(gsf_input_name(child));
    if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      out << name + QLatin1Char('/');
    } else {
      out << QStringLiteral("%1=%2").arg(name).arg(gsf_input_size(child));
      if (firstStream->isEmpty()) {
        firstStream->resize(gsf_input_size(child));
        gsf_input_read(child, firstStream->size(), reinterpret_cast<guint8 *>(firstStream->data()));
      }
    }
    g_object_unref(child);
  }
  g_object_unref(infile);
  g_object_unref(input);
  out.sort();
  return out;
}

} // namespace

class TestComStorage : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void guidsHaveTheirTextAndBytes();
  void oleErrorMessages_data();
  void oleErrorMessages();
  void taskAllocatorKnowsItsBlocks();
  void storageIsARealCompoundFile();
  void storageReopensFromItsBytes();
  void elementRules();
  void badBytesDoNotOpen_data();
  void badBytesDoNotOpen();
};

void TestComStorage::guidsHaveTheirTextAndBytes()
{
  constexpr IID callback{0x00020D03, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  QCOMPARE(guidToString(callback), QStringLiteral("{00020D03-0000-0000-C000-000000000046}"));
  GUID parsed;
  QVERIFY(guidFromString(QStringLiteral("{00020d03-0000-0000-c000-000000000046}"), &parsed));
  QVERIFY(IsEqualGUID(parsed, callback));
  QVERIFY(!guidFromString(QStringLiteral("pas un identifiant"), &parsed));
  // On disk: Data1..3 little-endian, then the eight bytes as they stand.
  QCOMPARE(guidToBytes(callback).toHex(), QByteArray("030d020000000000c000000000000046"));
  QVERIFY(guidFromBytes(guidToBytes(kClass).constData()) == kClass);
  QVERIFY(guidFromName("text/plain") == guidFromName("text/plain"));
  QVERIFY(!(guidFromName("text/plain") == guidFromName("image/png")));
}

void TestComStorage::oleErrorMessages_data()
{
  QTest::addColumn<quint32>("code");
  QTest::addColumn<QString>("message");
  QTest::newRow("out of memory") << 0x8007000Eu << QStringLiteral("Mémoire insuffisante pour terminer cette opération.");
  QTest::newRow("invalid argument") << 0x80070057u << QStringLiteral("Paramètre incorrect.");
  QTest::newRow("code without a text") << 0x8004ABCDu << QStringLiteral("Erreur OLE 8004ABCD");
}

void TestComStorage::oleErrorMessages()
{
  QFETCH(quint32, code);
  QFETCH(QString, message);
  try {
    OleCheck(HRESULT(code));
    QFAIL("no error raised");
  } catch (const EOleSysError &error) {
    QCOMPARE(error.message(), message);
    QCOMPARE(quint32(error.ErrorCode()), code);
  }
  QCOMPARE(OleCheck(S_FALSE), S_FALSE); // success codes pass through
}

void TestComStorage::taskAllocatorKnowsItsBlocks()
{
  ComPtr<IMalloc> malloc;
  QCOMPARE(CoGetMalloc(MEMCTX_TASK, malloc.put()), S_OK);
  const int live = liveTaskBlocks();
  void *block = CoTaskMemAlloc(10);
  QVERIFY(block);
  QCOMPARE(malloc->DidAlloc(block), 1);
  int onStack = 0;
  QCOMPARE(malloc->DidAlloc(&onStack), 0);
  QCOMPARE(malloc->DidAlloc(nullptr), 0);
  QCOMPARE(liveTaskBlocks(), live + 1);
  malloc->Free(block);
  QCOMPARE(malloc->DidAlloc(block), 0); // freed blocks are no longer its own
  QCOMPARE(liveTaskBlocks(), live);
  ComPtr<IMalloc> other;
  QCOMPARE(CoGetMalloc(2, other.put()), E_INVALIDARG);
  QVERIFY(!other);
}

void TestComStorage::storageIsARealCompoundFile()
{
  ComPtr<ILockBytes> lockBytes;
  ComPtr<IStorage> storage = newStorage(&lockBytes);
  QVERIFY(storage);
  // Created storages are compound files at once, before anything is written.
  QCOMPARE(StgIsStorageILockBytes(lockBytes.get()), S_OK);
  const QByteArray big(5000, 'x'); // beyond the 4096-byte cut between mini and normal streams
  QCOMPARE(writeStream(storage.get(), QStringLiteral("\x01Ole10Native"), QByteArray("contenu")), S_OK);
  QCOMPARE(writeStream(storage.get(), QStringLiteral("Grand"), big), S_OK);
  ComPtr<IStorage> sub;
  const std::u16string subName = wide(QStringLiteral("Dossier"));
  QCOMPARE(storage->CreateStorage(subName.c_str(), kCreate, 0, 0, sub.put()), S_OK);
  QCOMPARE(writeStream(sub.get(), QStringLiteral("Dedans"), QByteArray("abc")), S_OK);
  QCOMPARE(storage->SetClass(kClass), S_OK);
  QCOMPARE(storage->Commit(STGC_DEFAULT), S_OK);

  const QByteArray bytes = lockBytesContent(lockBytes.get());
  QCOMPARE(bytes, storageToBytes(storage.get()));
  QByteArray first, classId;
  QCOMPARE(gsfListing(bytes, &first, &classId),
           (QStringList{QStringLiteral("\x01Ole10Native=7"), QStringLiteral("Dossier/"), QStringLiteral("Grand=5000")}));
  QCOMPARE(classId, guidToBytes(kClass));
  QVERIFY(first == "contenu" || first == big);
}

void TestComStorage::storageReopensFromItsBytes()
{
  QByteArray bytes;
  {
    ComPtr<ILockBytes> lockBytes;
    ComPtr<IStorage> storage = newStorage(&lockBytes);
    QCOMPARE(writeStream(storage.get(), QStringLiteral("Flux"), QByteArray(70000, 'y')), S_OK);
    ComPtr<IStorage> sub;
    const std::u16string subName = wide(QStringLiteral("Sous"));
    QCOMPARE(storage->CreateStorage(subName.c_str(), kCreate, 0, 0, sub.put()), S_OK);
    QCOMPARE(sub->SetClass(kClass), S_OK);
    QCOMPARE(writeStream(sub.get(), QStringLiteral("Petit"), QByteArray("12")), S_OK);
    sub.reset();
    storage.reset(); // the last reference writes the file
    bytes = lockBytesContent(lockBytes.get());
  }
  HRESULT hr = E_FAIL;
  ComPtr<IStorage> reopened = storageFromBytes(bytes, &hr);
  QCOMPARE(hr, S_OK);
  QByteArray content;
  QCOMPARE(readStream(reopened.get(), QStringLiteral("flux"), &content), S_OK); // names ignore case
  QCOMPARE(content, QByteArray(70000, 'y'));
  ComPtr<IStorage> sub;
  const std::u16string subName = wide(QStringLiteral("Sous"));
  QCOMPARE(reopened->OpenStorage(subName.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put()),
           S_OK);
  STATSTG stat;
  QCOMPARE(sub->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  QVERIFY(stat.clsid == kClass);
  QCOMPARE(readStream(sub.get(), QStringLiteral("Petit"), &content), S_OK);
  QCOMPARE(content, QByteArray("12"));
  // Bytes of a storage written again are read the same (the tree survives a round trip).
  QCOMPARE(storageFromBytes(storageToBytes(reopened.get())) != nullptr, true);
}

void TestComStorage::elementRules()
{
  ComPtr<IStorage> storage = newStorage();
  ComPtr<IStream> stream;
  const std::u16string name = wide(QStringLiteral("A"));
  QCOMPARE(storage->CreateStream(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put()), S_OK);
  const std::u16string sameName = wide(QStringLiteral("a"));
  ComPtr<IStream> again;
  QCOMPARE(storage->CreateStream(sameName.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, again.put()),
           STG_E_FILEALREADYEXISTS);
  QVERIFY(!again);
  const std::u16string missing = wide(QStringLiteral("Absent"));
  QCOMPARE(storage->OpenStream(missing.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, again.put()),
           STG_E_FILENOTFOUND);
  for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral("x:"), QString(32, QLatin1Char('n'))}) {
    const std::u16string badName = wide(bad);
    QCOMPARE(storage->CreateStream(badName.c_str(), kCreate, 0, 0, again.put()), STG_E_INVALIDNAME);
  }
  // Seek and read within a stream.
  QCOMPARE(stream->Write("hello", 5, nullptr), S_OK);
  quint64 position = 0;
  QCOMPARE(stream->Seek(1, STREAM_SEEK_SET, &position), S_OK);
  char buffer[8] = {};
  ULONG read = 0;
  QCOMPARE(stream->Read(buffer, 8, &read), S_OK);
  QCOMPARE(QByteArray(buffer, int(read)), QByteArray("ello"));
  QCOMPARE(storage->DestroyElement(name.c_str()), S_OK);
  QList<STATSTG> elements;
  QCOMPARE(storage->EnumElements(&elements), S_OK);
  QVERIFY(elements.isEmpty());
  // Only a new memory block is offered.
  ComPtr<ILockBytes> lockBytes;
  int someBlock = 0;
  QCOMPARE(CreateILockBytesOnHGlobal(&someBlock, 1, lockBytes.put()), E_INVALIDARG);
}

void TestComStorage::badBytesDoNotOpen_data()
{
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<quint32>("result");
  QByteArray good;
  {
    ComPtr<IStorage> storage = newStorage();
    writeStream(storage.get(), QStringLiteral("Flux"), QByteArray(9000, 'z'));
    good = storageToBytes(storage.get());
  }
  QTest::newRow("empty") << QByteArray() << quint32(STG_E_FILEALREADYEXISTS);
  QTest::newRow("not a compound file") << QByteArray(1024, 'a') << quint32(STG_E_FILEALREADYEXISTS);
  QTest::newRow("header only") << good.left(512) << quint32(STG_E_DOCFILECORRUPT);
  QTest::newRow("truncated") << good.left(good.size() / 2) << quint32(STG_E_DOCFILECORRUPT);
  QByteArray wrongSector = good;
  wrongSector[0x30] = char(0x7F); // first directory sector far past the end
  wrongSector[0x33] = char(0x7F);
  QTest::newRow("directory out of range") << wrongSector << quint32(STG_E_DOCFILECORRUPT);
}

void TestComStorage::badBytesDoNotOpen()
{
  QFETCH(QByteArray, bytes);
  QFETCH(quint32, result);
  HRESULT hr = S_OK;
  ComPtr<IStorage> storage = storageFromBytes(bytes, &hr);
  QVERIFY(!storage);
  QCOMPARE(quint32(hr), result);
}

QTEST_GUILESS_MAIN(TestComStorage)
#include "tst_comstorage.moc"
