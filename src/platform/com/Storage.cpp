// Compound-file storages in memory. The element tree lives in memory while the storage is
// open; the compound file itself is written (through libgsf's MS-OLE writer) into the
// lock-bytes when the storage is created, on every Commit and when the last reference to
// the root goes, and read (through libgsf's MS-OLE reader) when a storage is opened.

// glib before Qt: its headers use names that Qt's keywords would replace.
#include <gsf/gsf.h>

#include "com/Storage.h"

#include <QLoggingCategory>
#include <QMap>
#include <memory>

Q_LOGGING_CATEGORY(lcStorage, "tesmo.com.storage", QtWarningMsg)

using namespace tesmo::com;

namespace {

// ---- Lock-bytes on memory --------------------------------------------------------------

class MemoryLockBytes final : public Object<ILockBytes> {
public:
  explicit MemoryLockBytes(QByteArray bytes = {}) : m_bytes(std::move(bytes)) {}

  HRESULT ReadAt(quint64 offset, void *buffer, ULONG count, ULONG *read) override
  {
    if (!buffer && count)
      return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    if (offset < quint64(m_bytes.size()))
      n = ULONG(qMin<quint64>(count, quint64(m_bytes.size()) - offset));
    if (n)
      std::memcpy(buffer, m_bytes.constData() + offset, n);
    if (read)
      *read = n;
    return S_OK;
  }
  HRESULT WriteAt(quint64 offset, const void *buffer, ULONG count, ULONG *written) override
  {
    if (!buffer && count)
      return STG_E_INVALIDPOINTER;
    const quint64 end = offset + count;
    if (end > quint64(std::numeric_limits<int>::max()))
      return STG_E_MEDIUMFULL;
    if (end > quint64(m_bytes.size()))
      m_bytes.resize(qsizetype(end), '\0');
    if (count)
      std::memcpy(m_bytes.data() + offset, buffer, count);
    if (written)
      *written = count;
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(quint64 size) override
  {
    if (size > quint64(std::numeric_limits<int>::max()))
      return STG_E_MEDIUMFULL;
    m_bytes.resize(qsizetype(size), '\0');
    return S_OK;
  }
  HRESULT LockRegion(quint64, quint64, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(quint64, quint64, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG *stat, DWORD) override
  {
    if (!stat)
      return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize = quint64(m_bytes.size());
    return S_OK;
  }

  const QByteArray &bytes() const { return m_bytes; }

private:
  QByteArray m_bytes;
};

// ---- The element tree ------------------------------------------------------------------

struct Node {
  QString name;
  bool isStorage = false;
  QByteArray data;          // streams
  CLSID clsid;              // storages
  DWORD stateBits = 0;
  QMap<QString, std::shared_ptr<Node>> children; // by upper-case name: names ignore case
};

QString keyOf(const QString &name) { return name.toUpper(); }

std::shared_ptr<Node> copyTree(const Node &node)
{
  auto copy = std::make_shared<Node>(node);
  for (auto &child : copy->children)
    child = copyTree(*child);
  return copy;
}

// Element names: 1 to 31 characters, none of "/\:!".
bool validName(const QString &name)
{
  if (name.isEmpty() || name.size() > 31)
    return false;
  for (QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('!'))
      return false;
  }
  return true;
}

QString nameFrom(LPCOLESTR name)
{
  return name ? QString::fromUtf16(name) : QString();
}

// ---- Compound-file bytes through libgsf --------------------------------------------------

void ensureGsf()
{
  static const bool done = [] {
    gsf_init();
    // Damaged input makes libgsf complain on stderr; the caller gets the failure code and the
    // document's reader records its own warning, so the complaints go to our category.
    for (const char *domain : {"libgsf", "libgsf:msole", "GLib-GObject"})
      g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                        [](const gchar *domain, GLogLevelFlags, const gchar *message, gpointer) {
                          qCDebug(lcStorage, "%s: %s", domain, message);
                        }, nullptr);
    return true;
  }();
  Q_UNUSED(done);
}

bool writeChildren(GsfOutfile *outfile, const Node &node)
{
  for (const auto &child : node.children) {
    const QByteArray name = child->name.toUtf8();
    GsfOutput *output = gsf_outfile_new_child(outfile, name.constData(), child->isStorage);
    if (!output)
      return false;
    bool ok = true;
    if (child->isStorage) {
      if (!(child->clsid == GUID_NULL)) {
        const QByteArray id = guidToBytes(child->clsid);
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(output), reinterpret_cast<const guint8 *>(id.constData()));
      }
      ok = writeChildren(GSF_OUTFILE(output), *child);
    } else if (!child->data.isEmpty()) {
      ok = gsf_output_write(output, gsf_off_t(child->data.size()),
                            reinterpret_cast<const guint8 *>(child->data.constData()));
    }
    ok = gsf_output_close(output) && ok;
    g_object_unref(output);
    if (!ok)
      return false;
  }
  return true;
}

QByteArray serialiseTree(const Node &root, bool *ok);

// A new storage is written at once while still empty; every empty one is the same few
// sectors, so they are made once rather than by libgsf for each object a document opens.
QByteArray serialise(const Node &root, bool *ok)
{
  if (!root.children.isEmpty() || !(root.clsid == GUID_NULL))
    return serialiseTree(root, ok);
  static const QByteArray empty = [] {
    bool made = false;
    const QByteArray bytes = serialiseTree(Node(), &made);
    return made ? bytes : QByteArray();
  }();
  if (empty.isEmpty())
    return serialiseTree(root, ok);
  *ok = true;
  return empty;
}

QByteArray serialiseTree(const Node &root, bool *ok)
{
  ensureGsf();
  *ok = false;
  GsfOutput *memory = gsf_output_memory_new();
  GsfOutfile *outfile = gsf_outfile_msole_new(memory);
  QByteArray bytes;
  if (outfile) {
    if (!(root.clsid == GUID_NULL)) {
      const QByteArray id = guidToBytes(root.clsid);
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(outfile), reinterpret_cast<const guint8 *>(id.constData()));
    }
    const bool written = writeChildren(outfile, root);
    const bool closed = gsf_output_close(GSF_OUTPUT(outfile));
    g_object_unref(outfile);
    if (written && closed) {
      const guint8 *data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
      bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(gsf_output_size(memory)));
      *ok = true;
    }
  }
  g_object_unref(memory); // closed with the outfile
  return bytes;
}

// Reads the directory below infile into node. All streams together cannot hold more than
// the file holding them, so claimed sizes beyond what is left of it mark a damaged file
// (entries sharing one chain, sizes out of range) before anything is allocated.
bool readChildren(GsfInfile *infile, Node &node, gsf_off_t &budget, int depth)
{
  if (depth > 64)
    return false;
  const int count = gsf_infile_num_children(infile);
  for (int i = 0; i < count; ++i) {
    GsfInput *input = gsf_infile_child_by_index(infile, i);
    if (!input)
      return false;
    auto child = std::make_shared<Node>();
    child->name = QString::fromUtf8(gsf_input_name(input));
    bool ok = true;
    const bool directory = GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
    if (directory) {
      child->isStorage = true;
      guint8 id[16];
      if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(input), id))
        child->clsid = guidFromBytes(reinterpret_cast<const char *>(id));
      ok = readChildren(GSF_INFILE(input), *child, budget, depth + 1);
    } else {
      const gsf_off_t size = gsf_input_size(input);
      if (size < 0 || size > budget) {
        ok = false;
      } else if (size > 0) {
        budget -= size;
        child->data.resize(qsizetype(size));
        ok = gsf_input_read(input, size_t(size), reinterpret_cast<guint8 *>(child->data.data())) != nullptr;
      }
    }
    g_object_unref(input);
    if (!ok)
      return false;
    node.children.insert(keyOf(child->name), child);
  }
  return true;
}

HRESULT parse(const QByteArray &bytes, Node &root)
{
  static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (bytes.size() < 512 || std::memcmp(bytes.constData(), signature, 8) != 0)
    return STG_E_FILEALREADYEXISTS;
  ensureGsf();
  GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()),
                                         gsf_off_t(bytes.size()), FALSE);
  GError *error = nullptr;
  GsfInfile *infile = gsf_infile_msole_new(input, &error);
  HRESULT result = STG_E_DOCFILECORRUPT;
  if (infile) {
    guint8 id[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(infile), id))
      root.clsid = guidFromBytes(reinterpret_cast<const char *>(id));
    root.isStorage = true;
    gsf_off_t budget = gsf_off_t(bytes.size());
    if (readChildren(infile, root, budget, 0))
      result = S_OK;
    g_object_unref(infile);
  }
  if (error)
    g_error_free(error);
  g_object_unref(input);
  return result;
}

// ---- The open root: the tree and where it is written --------------------------------

struct Root {
  ComPtr<ILockBytes> lockBytes;
  std::shared_ptr<Node> node;
  bool dirty = false;

  HRESULT flush()
  {
    bool ok = false;
    const QByteArray bytes = serialise(*node, &ok);
    if (!ok)
      return STG_E_CANTSAVE;
    if (lockBytes) {
      HRESULT hr = lockBytes->SetSize(0);
      if (SUCCEEDED(hr))
        hr = lockBytes->WriteAt(0, bytes.constData(), ULONG(bytes.size()), nullptr);
      if (FAILED(hr))
        return hr;
    }
    dirty = false;
    return S_OK;
  }
  ~Root()
  {
    if (dirty)
      flush();
  }
};

bool writable(DWORD mode) { return (mode & 3) != STGM_READ; }

class StreamImpl final : public Object<IStream> {
public:
  StreamImpl(std::shared_ptr<Root> root, std::shared_ptr<Node> node, DWORD mode)
      : m_root(std::move(root)), m_node(std::move(node)), m_mode(mode)
  {
  }

  HRESULT Read(void *buffer, ULONG count, ULONG *read) override
  {
    if (!buffer && count)
      return STG_E_INVALIDPOINTER;
    const QByteArray &data = m_node->data;
    ULONG n = 0;
    if (m_position < quint64(data.size()))
      n = ULONG(qMin<quint64>(count, quint64(data.size()) - m_position));
    if (n)
      std::memcpy(buffer, data.constData() + m_position, n);
    m_position += n;
    if (read)
      *read = n;
    return S_OK;
  }
  HRESULT Write(const void *buffer, ULONG count, ULONG *written) override
  {
    if (!writable(m_mode))
      return STG_E_ACCESSDENIED;
    if (!buffer && count)
      return STG_E_INVALIDPOINTER;
    const quint64 end = m_position + count;
    if (end > quint64(std::numeric_limits<int>::max()))
      return STG_E_MEDIUMFULL;
    QByteArray &data = m_node->data;
    if (end > quint64(data.size()))
      data.resize(qsizetype(end), '\0');
    if (count)
      std::memcpy(data.data() + m_position, buffer, count);
    m_position = end;
    m_root->dirty = true;
    if (written)
      *written = count;
    return S_OK;
  }
  HRESULT Seek(qint64 move, DWORD origin, quint64 *newPosition) override
  {
    qint64 base = 0;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = qint64(m_position); break;
    case STREAM_SEEK_END: base = qint64(m_node->data.size()); break;
    default: return STG_E_INVALIDFUNCTION;
    }
    if (base + move < 0)
      return STG_E_INVALIDFUNCTION;
    m_position = quint64(base + move);
    if (newPosition)
      *newPosition = m_position;
    return S_OK;
  }
  HRESULT SetSize(quint64 size) override
  {
    if (!writable(m_mode))
      return STG_E_ACCESSDENIED;
    if (size > quint64(std::numeric_limits<int>::max()))
      return STG_E_MEDIUMFULL;
    m_node->data.resize(qsizetype(size), '\0');
    m_root->dirty = true;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return m_root->dirty ? m_root->flush() : S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT Stat(STATSTG *stat, DWORD flag) override
  {
    if (!stat)
      return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    if (flag != STATFLAG_NONAME)
      stat->pwcsName = m_node->name;
    stat->type = STGTY_STREAM;
    stat->cbSize = quint64(m_node->data.size());
    stat->grfMode = m_mode;
    return S_OK;
  }
  HRESULT Clone(IStream **stream) override
  {
    if (!stream)
      return STG_E_INVALIDPOINTER;
    auto clone = makeObject<StreamImpl>(m_root, m_node, m_mode);
    static_cast<StreamImpl *>(clone.get())->m_position = m_position;
    *stream = clone.detach();
    return S_OK;
  }

private:
  std::shared_ptr<Root> m_root;
  std::shared_ptr<Node> m_node;
  DWORD m_mode;
  quint64 m_position = 0;
};

class StorageImpl final : public Object<IStorage> {
public:
  StorageImpl(std::shared_ptr<Root> root, std::shared_ptr<Node> node, DWORD mode)
      : m_root(std::move(root)), m_node(std::move(node)), m_mode(mode)
  {
  }

  const Node &node() const { return *m_node; }

  HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream **stream) override
  {
    return create(name, mode, false, reinterpret_cast<void **>(stream));
  }
  HRESULT OpenStream(LPCOLESTR name, void *, DWORD mode, DWORD, IStream **stream) override
  {
    return open(name, mode, false, reinterpret_cast<void **>(stream));
  }
  HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStorage **storage) override
  {
    return create(name, mode, true, reinterpret_cast<void **>(storage));
  }
  HRESULT OpenStorage(LPCOLESTR name, IStorage *, DWORD mode, void *, DWORD, IStorage **storage) override
  {
    return open(name, mode, true, reinterpret_cast<void **>(storage));
  }
  HRESULT CopyTo(DWORD, const IID *, void *, IStorage *destination) override
  {
    if (!destination)
      return STG_E_INVALIDPOINTER;
    return copyInto(*m_node, destination);
  }
  HRESULT Commit(DWORD) override { return m_root->flush(); }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(QList<STATSTG> *elements) override
  {
    if (!elements)
      return STG_E_INVALIDPOINTER;
    elements->clear();
    for (const auto &child : m_node->children)
      elements->append(statOf(*child, STATFLAG_DEFAULT));
    return S_OK;
  }
  HRESULT DestroyElement(LPCOLESTR name) override
  {
    if (!writable(m_mode))
      return STG_E_ACCESSDENIED;
    if (!m_node->children.remove(keyOf(nameFrom(name))))
      return STG_E_FILENOTFOUND;
    m_root->dirty = true;
    return S_OK;
  }
  HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) override
  {
    if (!writable(m_mode))
      return STG_E_ACCESSDENIED;
    const QString to = nameFrom(newName);
    if (!validName(to))
      return STG_E_INVALIDNAME;
    auto found = m_node->children.find(keyOf(nameFrom(oldName)));
    if (found == m_node->children.end())
      return STG_E_FILENOTFOUND;
    if (m_node->children.contains(keyOf(to)))
      return STG_E_FILEALREADYEXISTS;
    auto child = found.value();
    m_node->children.erase(found);
    child->name = to;
    m_node->children.insert(keyOf(to), child);
    m_root->dirty = true;
    return S_OK;
  }
  HRESULT SetClass(REFCLSID clsid) override
  {
    if (!writable(m_mode))
      return STG_E_ACCESSDENIED;
    m_node->clsid = clsid;
    m_root->dirty = true;
    return S_OK;
  }
  HRESULT SetStateBits(DWORD stateBits, DWORD mask) override
  {
    m_node->stateBits = (m_node->stateBits & ~mask) | (stateBits & mask);
    return S_OK;
  }
  HRESULT Stat(STATSTG *stat, DWORD flag) override
  {
    if (!stat)
      return STG_E_INVALIDPOINTER;
    *stat = statOf(*m_node, flag);
    stat->grfMode = m_mode;
    return S_OK;
  }

private:
  static STATSTG statOf(const Node &node, DWORD flag)
  {
    STATSTG stat;
    if (flag != STATFLAG_NONAME)
      stat.pwcsName = node.name;
    stat.type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    stat.cbSize = node.isStorage ? 0 : quint64(node.data.size());
    stat.clsid = node.clsid;
    stat.grfStateBits = node.stateBits;
    return stat;
  }

  HRESULT create(LPCOLESTR wideName, DWORD mode, bool storage, void **out)
  {
    if (!out)
      return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!writable(m_mode))
      return STG_E_ACCESSDENIED;
    const QString name = nameFrom(wideName);
    if (!validName(name))
      return STG_E_INVALIDNAME;
    const QString key = keyOf(name);
    if (m_node->children.contains(key) && !(mode & STGM_CREATE))
      return STG_E_FILEALREADYEXISTS;
    auto node = std::make_shared<Node>();
    node->name = name;
    node->isStorage = storage;
    m_node->children.insert(key, node);
    m_root->dirty = true;
    return hand(node, mode, out);
  }

  HRESULT open(LPCOLESTR wideName, DWORD mode, bool storage, void **out)
  {
    if (!out)
      return STG_E_INVALIDPOINTER;
    *out = nullptr;
    const auto found = m_node->children.constFind(keyOf(nameFrom(wideName)));
    if (found == m_node->children.constEnd() || found.value()->isStorage != storage)
      return STG_E_FILENOTFOUND;
    if (writable(mode) && !writable(m_mode))
      return STG_E_ACCESSDENIED;
    return hand(found.value(), mode, out);
  }

  HRESULT hand(const std::shared_ptr<Node> &node, DWORD mode, void **out)
  {
    if (node->isStorage)
      *out = makeObject<StorageImpl>(m_root, node, mode).detach();
    else
      *out = static_cast<IStream *>(makeObject<StreamImpl>(m_root, node, mode).detach());
    return S_OK;
  }

  static HRESULT copyInto(const Node &node, IStorage *destination)
  {
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    for (const auto &child : node.children) {
      const std::u16string name = wide(child->name);
      if (child->isStorage) {
        ComPtr<IStorage> sub;
        HRESULT hr = destination->CreateStorage(name.c_str(), mode, 0, 0, sub.put());
        if (FAILED(hr))
          return hr;
        if (FAILED(hr = copyInto(*child, sub.get())))
          return hr;
      } else {
        ComPtr<IStream> stream;
        HRESULT hr = destination->CreateStream(name.c_str(), mode, 0, 0, stream.put());
        if (SUCCEEDED(hr))
          hr = stream->Write(child->data.constData(), ULONG(child->data.size()), nullptr);
        if (FAILED(hr))
          return hr;
      }
    }
    return node.clsid == GUID_NULL ? S_OK : destination->SetClass(node.clsid);
  }

  std::shared_ptr<Root> m_root;
  std::shared_ptr<Node> m_node;
  DWORD m_mode;
};

HRESULT openRoot(ILockBytes *lockBytes, std::shared_ptr<Node> node, DWORD mode, bool writeNow, IStorage **storage)
{
  auto root = std::make_shared<Root>();
  root->lockBytes = lockBytes;
  root->node = std::move(node);
  root->node->isStorage = true;
  if (writeNow) {
    const HRESULT hr = root->flush();
    if (FAILED(hr))
      return hr;
  }
  *storage = makeObject<StorageImpl>(root, root->node, mode).detach();
  return S_OK;
}

QByteArray readAll(ILockBytes *lockBytes, HRESULT *result)
{
  STATSTG stat;
  *result = lockBytes->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(*result))
    return {};
  if (stat.cbSize > quint64(std::numeric_limits<int>::max())) {
    *result = STG_E_INSUFFICIENTMEMORY;
    return {};
  }
  QByteArray bytes(qsizetype(stat.cbSize), '\0');
  ULONG read = 0;
  *result = lockBytes->ReadAt(0, bytes.data(), ULONG(bytes.size()), &read);
  bytes.truncate(read);
  return bytes;
}

} // namespace

HRESULT CreateILockBytesOnHGlobal(void *memory, BOOL deleteOnRelease, ILockBytes **lockBytes)
{
  if (!lockBytes)
    return E_INVALIDARG;
  *lockBytes = nullptr;
  // Only a new block: a given block would outlive the lock-bytes, which nothing here needs.
  if (memory || !deleteOnRelease)
    return E_INVALIDARG;
  *lockBytes = makeObject<MemoryLockBytes>().detach();
  return S_OK;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes *lockBytes, DWORD mode, DWORD reserved, IStorage **storage)
{
  if (!storage)
    return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!lockBytes)
    return STG_E_INVALIDPOINTER;
  if (reserved != 0)
    return STG_E_INVALIDPARAMETER;
  if (!writable(mode))
    return STG_E_INVALIDFLAG;
  if (!(mode & STGM_CREATE)) {
    STATSTG stat;
    if (SUCCEEDED(lockBytes->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize > 0)
      return STG_E_FILEALREADYEXISTS;
  }
  return openRoot(lockBytes, std::make_shared<Node>(), mode, true, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes *lockBytes, IStorage *, DWORD mode, void *, DWORD reserved,
                                   IStorage **storage)
{
  if (!storage)
    return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!lockBytes)
    return STG_E_INVALIDPOINTER;
  if (reserved != 0)
    return STG_E_INVALIDPARAMETER;
  HRESULT hr = S_OK;
  const QByteArray bytes = readAll(lockBytes, &hr);
  if (FAILED(hr))
    return hr;
  auto node = std::make_shared<Node>();
  hr = parse(bytes, *node);
  if (FAILED(hr))
    return hr;
  return openRoot(lockBytes, node, mode, false, storage);
}

HRESULT StgIsStorageILockBytes(ILockBytes *lockBytes)
{
  if (!lockBytes)
    return STG_E_INVALIDPOINTER;
  char header[8] = {};
  ULONG read = 0;
  const HRESULT hr = lockBytes->ReadAt(0, header, 8, &read);
  if (FAILED(hr))
    return hr;
  return read == 8 && std::memcmp(header, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0 ? S_OK : S_FALSE;
}

namespace tesmo::com {

ComPtr<ILockBytes> lockBytesOnBytes(const QByteArray &bytes)
{
  return makeObject<MemoryLockBytes>(bytes);
}

QByteArray lockBytesContent(ILockBytes *lockBytes)
{
  if (!lockBytes)
    return {};
  HRESULT hr = S_OK;
  return readAll(lockBytes, &hr);
}

QByteArray storageToBytes(IStorage *storage)
{
  if (!storage)
    return {};
  // Ours: the element's own tree, written as a compound file of its own.
  if (auto *ours = dynamic_cast<StorageImpl *>(storage)) {
    bool ok = false;
    const QByteArray bytes = serialise(ours->node(), &ok);
    return ok ? bytes : QByteArray();
  }
  // Someone else's: copied into one of ours first.
  ComPtr<ILockBytes> lockBytes;
  ComPtr<IStorage> copy;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, 1, lockBytes.put())) ||
      FAILED(StgCreateDocfileOnILockBytes(lockBytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                          copy.put())) ||
      FAILED(storage->CopyTo(0, nullptr, nullptr, copy.get())) || FAILED(copy->Commit(STGC_DEFAULT)))
    return {};
  return lockBytesContent(lockBytes.get());
}

ComPtr<IStorage> storageFromBytes(const QByteArray &bytes, HRESULT *result)
{
  ComPtr<ILockBytes> lockBytes = lockBytesOnBytes(bytes);
  ComPtr<IStorage> storage;
  const HRESULT hr = StgOpenStorageOnILockBytes(lockBytes.get(), nullptr,
                                                STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, storage.put());
  if (result)
    *result = hr;
  return storage;
}

HRESULT readStream(IStorage *storage, const QString &name, QByteArray *content)
{
  content->clear();
  ComPtr<IStream> stream;
  const std::u16string wideName = wide(name);
  HRESULT hr = storage->OpenStream(wideName.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put());
  if (FAILED(hr))
    return hr;
  STATSTG stat;
  if (FAILED(hr = stream->Stat(&stat, STATFLAG_NONAME)))
    return hr;
  if (stat.cbSize > quint64(std::numeric_limits<int>::max()))
    return STG_E_INSUFFICIENTMEMORY;
  content->resize(qsizetype(stat.cbSize));
  ULONG read = 0;
  hr = stream->Read(content->data(), ULONG(content->size()), &read);
  content->truncate(read);
  return hr;
}

HRESULT writeStream(IStorage *storage, const QString &name, const QByteArray &content)
{
  ComPtr<IStream> stream;
  const std::u16string wideName = wide(name);
  HRESULT hr = storage->CreateStream(wideName.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.put());
  if (FAILED(hr))
    return hr;
  return stream->Write(content.constData(), ULONG(content.size()), nullptr);
}

std::u16string wide(const QString &text)
{
  return text.toStdU16String();
}

} // namespace tesmo::com
