#include "rtf/RtfObjects.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfTokenizer.h"

#include <QHash>
#include <QTextCharFormat>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tesmo::rtf {

namespace {

quint32 le32(QByteArrayView data, qsizetype at)
{
  const auto *p = reinterpret_cast<const unsigned char *>(data.data() + at);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(QByteArrayView data, qsizetype at)
{
  const auto *p = reinterpret_cast<const unsigned char *>(data.data() + at);
  return quint16(p[0] | p[1] << 8);
}

void appendLe32(QByteArray &out, quint32 v)
{
  const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// Reads the record's fields in order, each checked against what is left.
class Ole1Cursor {
public:
  explicit Ole1Cursor(QByteArrayView data) : m_data(data) {}

  bool u32(quint32 *v)
  {
    if (m_data.size() - m_pos < 4)
      return false;
    *v = le32(m_data, m_pos);
    m_pos += 4;
    return true;
  }
  // shared: out refers to the data instead of holding a copy (the data must outlive it).
  bool bytes(quint32 size, QByteArray *out, bool shared = false)
  {
    if (quint64(m_data.size() - m_pos) < size)
      return false;
    *out = shared ? QByteArray::fromRawData(m_data.data() + m_pos, qsizetype(size)) : m_data.sliced(m_pos, size).toByteArray();
    m_pos += size;
    return true;
  }
  // A length (terminating zero included), then the characters.
  bool string(QByteArray *out)
  {
    quint32 size = 0;
    if (!u32(&size) || !bytes(size, out))
      return false;
    const qsizetype zero = out->indexOf('\0');
    if (zero >= 0)
      out->truncate(zero);
    return true;
  }

private:
  QByteArrayView m_data;
  qsizetype m_pos = 0;
};

void appendOle1String(QByteArray &out, const QByteArray &s)
{
  if (s.isEmpty()) {
    appendLe32(out, 0);
    return;
  }
  appendLe32(out, quint32(s.size() + 1));
  out.append(s).append('\0');
}

// --- compound file --------------------------------------------------------------------------

constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kMaxRegularSector = 0xFFFFFFFA;

class CompoundFileCheck {
public:
  explicit CompoundFileCheck(QByteArrayView data) : m_data(data) {}

  QString run()
  {
    if (m_data.size() < 512 || !m_data.startsWith(kCompoundFileSignature))
      return QStringLiteral("fichier composé sans en-tête valide");
    const quint16 major = le16(m_data, 0x1A);
    const quint16 shift = le16(m_data, 0x1E);
    if (le16(m_data, 0x1C) != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)))
      return QStringLiteral("fichier composé d'une version inconnue");
    if (le16(m_data, 0x20) != 6)
      return QStringLiteral("fichier composé à la taille de mini-secteur invalide");
    m_sectorSize = qsizetype(1) << shift;
    // A last sector cut short still counts: some writers do not pad it.
    m_sectorCount = quint32(std::min<qsizetype>((m_data.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize,
                                                 qsizetype(kMaxRegularSector)));
    if (m_data.size() <= m_sectorSize)
      m_sectorCount = 0;

    if (QString e = readFat(); !e.isEmpty())
      return e;
    std::vector<quint32> directory;
    if (QString e = chain(le32(m_data, 0x30), &directory, QStringLiteral("répertoire")); !e.isEmpty())
      return e;
    if (QString e = readDirectory(directory); !e.isEmpty())
      return e;
    return {};
  }

private:
  qsizetype sectorOffset(quint32 sector) const { return (qsizetype(sector) + 1) * m_sectorSize; }

  quint32 sectorWord(quint32 sector, qsizetype index) const
  {
    const qsizetype at = sectorOffset(sector) + index * 4;
    return at + 4 <= m_data.size() ? le32(m_data, at) : kFreeSector;
  }

  QString readFat()
  {
    const quint32 fatSectors = le32(m_data, 0x2C);
    const quint32 perSector = quint32(m_sectorSize / 4);
    if (fatSectors > m_sectorCount)
      return QStringLiteral("fichier composé annonçant plus de secteurs qu'il n'en a");
    std::vector<quint32> fatList;
    fatList.reserve(fatSectors);
    for (quint32 i = 0; i < 109 && fatList.size() < fatSectors; ++i)
      fatList.push_back(le32(m_data, 0x4C + qsizetype(i) * 4));
    quint32 difat = le32(m_data, 0x44);
    std::vector<bool> seen(m_sectorCount, false);
    while (fatList.size() < fatSectors) {
      if (difat >= m_sectorCount)
        return QStringLiteral("fichier composé dont la table DIFAT sort du fichier");
      if (seen[difat])
        return QStringLiteral("fichier composé dont la table DIFAT boucle");
      seen[difat] = true;
      for (quint32 i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
        fatList.push_back(sectorWord(difat, i));
      difat = sectorWord(difat, perSector - 1);
    }
    m_fat.reserve(std::size_t(fatSectors) * perSector);
    for (const quint32 sector : fatList) {
      if (sector >= m_sectorCount)
        return QStringLiteral("fichier composé dont la table d'allocation sort du fichier");
      for (quint32 i = 0; i < perSector; ++i)
        m_fat.push_back(sectorWord(sector, i));
    }
    return {};
  }

  // Follows a chain of the allocation table. No sector belongs to two chains in a sound file,
  // so one record of the sectors used per table finds cycles and shared sectors alike, in time
  // linear in the file whatever the number of streams.
  QString chain(quint32 start, std::vector<quint32> *sectors, const QString &what,
                const std::vector<quint32> *table = nullptr, quint32 limit = 0)
  {
    const std::vector<quint32> &fat = table ? *table : m_fat;
    const quint32 count = table ? limit : m_sectorCount;
    std::vector<bool> &used = table ? m_miniUsed : m_used;
    if (used.size() != count)
      used.assign(count, false);
    for (quint32 s = start; s != kEndOfChain;) {
      if (s >= count || s >= fat.size())
        return QStringLiteral("fichier composé : chaîne du %1 hors du fichier").arg(what);
      if (used[s])
        return QStringLiteral("fichier composé : chaîne du %1 qui boucle ou partage ses secteurs").arg(what);
      used[s] = true;
      sectors->push_back(s);
      s = fat[s];
    }
    return {};
  }

  QString readDirectory(const std::vector<quint32> &sectors)
  {
    const qsizetype perSector = m_sectorSize / 128;
    const qsizetype entries = qsizetype(sectors.size()) * perSector;
    if (entries == 0)
      return QStringLiteral("fichier composé sans répertoire");
    auto entryAt = [&](qsizetype i) { return sectorOffset(sectors[std::size_t(i / perSector)]) + (i % perSector) * 128; };
    auto present = [&](qsizetype i) { return entryAt(i) + 128 <= m_data.size(); };
    if (!present(0) || m_data.at(entryAt(0) + 0x42) != 5)
      return QStringLiteral("fichier composé sans entrée racine");

    // The mini stream lives in the root entry's chain; its allocation table has a chain of its own.
    const qsizetype root = entryAt(0);
    std::vector<quint32> miniStream;
    if (QString e = chain(le32(m_data, root + 0x74), &miniStream, QStringLiteral("mini-flux")); !e.isEmpty())
      return e;
    std::vector<quint32> miniFatSectors;
    if (QString e = chain(le32(m_data, 0x3C), &miniFatSectors, QStringLiteral("mini-table")); !e.isEmpty())
      return e;
    std::vector<quint32> miniFat;
    for (const quint32 s : miniFatSectors)
      for (qsizetype i = 0; i < m_sectorSize / 4; ++i)
        miniFat.push_back(sectorWord(s, i));
    const quint32 miniSectors = quint32(std::min<qsizetype>(qsizetype(miniStream.size()) * (m_sectorSize / 64), kMaxRegularSector));
    const quint32 cutoff = le32(m_data, 0x38);

    // Every entry reached from the root once, without recursion.
    std::vector<bool> visited(std::size_t(entries), false);
    std::vector<quint32> pending{0};
    while (!pending.empty()) {
      const quint32 id = pending.back();
      pending.pop_back();
      if (id == kFreeSector)
        continue;
      if (id >= entries || !present(id))
        return QStringLiteral("fichier composé : entrée de répertoire hors du fichier");
      if (visited[id])
        return QStringLiteral("fichier composé : répertoire qui boucle");
      visited[id] = true;
      const qsizetype at = entryAt(id);
      const char type = m_data.at(at + 0x42);
      if (id != 0 && type != 1 && type != 2)
        return QStringLiteral("fichier composé : entrée de répertoire d'un type inconnu");
      pending.push_back(le32(m_data, at + 0x44));
      pending.push_back(le32(m_data, at + 0x48));
      pending.push_back(le32(m_data, at + 0x4C));
      if (type != 2)
        continue;
      const quint64 size = quint64(le32(m_data, at + 0x78)) | (major() == 4 ? quint64(le32(m_data, at + 0x7C)) << 32 : 0);
      if (size > quint64(m_data.size()))
        return QStringLiteral("fichier composé : flux plus grand que le fichier");
      if (size == 0)
        continue;
      std::vector<quint32> streamSectors;
      const bool mini = size < cutoff;
      const QString what = QStringLiteral("flux");
      if (QString e = mini ? chain(le32(m_data, at + 0x74), &streamSectors, what, &miniFat, miniSectors)
                           : chain(le32(m_data, at + 0x74), &streamSectors, what);
          !e.isEmpty())
        return e;
      if (quint64(streamSectors.size()) * quint64(mini ? 64 : m_sectorSize) < size)
        return QStringLiteral("fichier composé : flux plus court que sa taille");
    }
    return {};
  }

  int major() const { return le16(m_data, 0x1A); }

  QByteArrayView m_data;
  qsizetype m_sectorSize = 512;
  quint32 m_sectorCount = 0;
  std::vector<quint32> m_fat;
  std::vector<bool> m_used;     // sectors already in a chain
  std::vector<bool> m_miniUsed; // mini sectors already in a chain
};

// --- the {\object} group ----------------------------------------------------------------------

constexpr std::array<signed char, 256> makeHexTable()
{
  std::array<signed char, 256> table{};
  for (auto &v : table)
    v = -1;
  for (int c = '0'; c <= '9'; ++c)
    table[std::size_t(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    table[std::size_t(c)] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    table[std::size_t(c)] = static_cast<signed char>(c - 'A' + 10);
  return table;
}
constexpr std::array<signed char, 256> kHex = makeHexTable();

// Hex digits to bytes; anything else (line breaks, blanks) is passed over. Objects are
// mostly this data, so it is decoded straight from the input.
void appendHex(QByteArray &out, std::string_view text, int *pendingNibble)
{
  const qsizetype start = out.size();
  out.resize(start + qsizetype(text.size() / 2) + 1);
  char *o = out.data() + start;
  int pending = *pendingNibble;
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    // The usual case: lines of digit pairs, with nothing pending.
    if (pending < 0) {
      while (end - p >= 2) {
        const int hi = kHex[p[0]], lo = kHex[p[1]];
        if ((hi | lo) < 0)
          break;
        *o++ = char(hi << 4 | lo);
        p += 2;
      }
      if (p == end)
        break;
    }
    const int v = kHex[*p++];
    if (v < 0)
      continue;
    if (pending < 0) {
      pending = v;
    } else {
      *o++ = char(pending << 4 | v);
      pending = -1;
    }
  }
  *pendingNibble = pending;
  out.truncate(o - out.data());
}

void appendHexLines(QByteArray &out, const QByteArray &bytes)
{
  static constexpr char digits[] = "0123456789abcdef";
  constexpr qsizetype kBytesPerLine = 64;
  out.reserve(out.size() + bytes.size() * 2 + bytes.size() / kBytesPerLine * 2 + 4);
  out.append("\r\n");
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes.at(i));
    out.append(digits[b >> 4]).append(digits[b & 15]);
    if (i % kBytesPerLine == kBytesPerLine - 1)
      out.append("\r\n");
  }
  if (!out.endsWith('\n'))
    out.append("\r\n");
}

QByteArray escapeAnsi(const QString &text)
{
  QByteArray out;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out.append('\\').append(char(u));
    } else if (u >= 0x20 && u < 0x80) {
      out.append(char(u));
    } else {
      out.append("\\u").append(QByteArray::number(qint16(u))).append('?');
    }
  }
  return out;
}

QString ansiText(const QByteArray &bytes)
{
  // Class names are ASCII in practice; Latin-1 keeps any other byte as it was.
  return QString::fromLatin1(bytes);
}

// A parsed record with its topic replaced; the rest, a presentation included, as it was.
QByteArray withTopic(const QByteArray &record, const QByteArray &topic)
{
  const qsizetype at = 12 + qsizetype(le32(record, 8)); // past version, format and class name
  const qsizetype end = at + 4 + qsizetype(le32(record, at));
  QByteArray field;
  appendOle1String(field, topic);
  return record.left(at) + field + record.mid(end);
}

constexpr QByteArrayView kFileScheme("file:");

bool startsWithFileScheme(QByteArrayView bytes)
{
  return bytes.size() >= kFileScheme.size() && qstrnicmp(bytes.data(), kFileScheme.data(), kFileScheme.size()) == 0;
}

// The Windows-1252 byte of each character the code page has; its five unassigned bytes are
// left out, so that a path never depends on how a reader takes them.
const QHash<char16_t, char> &cp1252Bytes()
{
  static const QHash<char16_t, char> table = [] {
    QHash<char16_t, char> bytes;
    CodepageDecoder decoder;
    for (int b = 1; b < 256; ++b) {
      const char byte = char(b);
      QString unit;
      decoder.decode(&byte, 1, 1252, unit);
      if (unit.size() == 1 && !(b >= 0x80 && b < 0xA0 && unit.at(0).unicode() == b))
        bytes.insert(unit.at(0).unicode(), byte);
    }
    return bytes;
  }();
  return table;
}

} // namespace

namespace {

// shared: the native data refers to data, which must outlive the record (a check of a record
// as big as the file, without a copy of it).
std::optional<Ole1Object> readOle1(QByteArrayView data, QString *error, bool shared)
{
  const auto fail = [error](const char *why) -> std::optional<Ole1Object> {
    if (error)
      *error = QString::fromUtf8(why);
    return std::nullopt;
  };
  Ole1Cursor cursor(data);
  Ole1Object object;
  if (!cursor.u32(&object.version) || !cursor.u32(&object.format))
    return fail("données d'objet tronquées");
  if (object.format != Ole1Object::Linked && object.format != Ole1Object::Embedded)
    return fail("données d'objet d'un format inconnu");
  if (!cursor.string(&object.className) || !cursor.string(&object.topic) || !cursor.string(&object.item))
    return fail("données d'objet tronquées");
  if (object.format == Ole1Object::Embedded) {
    quint32 size = 0;
    if (!cursor.u32(&size))
      return fail("données d'objet tronquées");
    if (!cursor.bytes(size, &object.nativeData, shared))
      return fail("données d'objet plus courtes que leur taille annoncée");
  } else {
    quint32 reserved = 0;
    if (!cursor.string(&object.networkName) || !cursor.u32(&reserved) || !cursor.u32(&object.linkUpdate))
      return fail("données de liaison tronquées");
  }
  return object;
}

} // namespace

std::optional<Ole1Object> parseOle1(QByteArrayView data, QString *error)
{
  return readOle1(data, error, false);
}

std::optional<Ole1Object> peekOle1(QByteArrayView data, QString *error)
{
  return readOle1(data, error, true);
}

QByteArray writeOle1(const Ole1Object &object)
{
  QByteArray out;
  out.reserve(object.nativeData.size() + object.className.size() + object.topic.size() + 64);
  appendLe32(out, object.version);
  appendLe32(out, object.format);
  appendOle1String(out, object.className);
  appendOle1String(out, object.topic);
  appendOle1String(out, object.item);
  if (object.format == Ole1Object::Embedded) {
    appendLe32(out, quint32(object.nativeData.size()));
    out.append(object.nativeData);
  } else {
    appendOle1String(out, object.networkName);
    appendLe32(out, 0);
    appendLe32(out, object.linkUpdate);
  }
  // No presentation of its own: readers take the group's \result.
  appendLe32(out, object.version);
  appendLe32(out, 0);
  return out;
}

QByteArray linkTopic(const QString &path)
{
  if (!path.startsWith(QLatin1String(kFileScheme), Qt::CaseInsensitive)) {
    const QHash<char16_t, char> &table = cp1252Bytes();
    QByteArray bytes;
    bytes.reserve(path.size());
    for (const QChar c : path) {
      const auto it = table.constFind(c.unicode());
      if (it == table.constEnd())
        break;
      bytes.append(*it);
    }
    if (bytes.size() == path.size())
      return bytes;
  }
  // A file URL: its "//" (an empty host) before an absolute path, none before a relative one.
  QByteArray url(kFileScheme.data(), kFileScheme.size());
  if (path.startsWith(u'/'))
    url.append("//");
  return url.append(path.toUtf8().toPercentEncoding("/"));
}

QString linkPathFromTopic(QByteArrayView topic, int codepage)
{
  if (!startsWithFileScheme(topic)) {
    QString path;
    CodepageDecoder().decode(topic.data(), topic.size(), codepage, path);
    return path;
  }
  QByteArray rest = topic.sliced(kFileScheme.size()).toByteArray();
  if (rest.startsWith("///"))
    rest.remove(0, 2); // an empty host: the path is absolute
  return QString::fromUtf8(QByteArray::fromPercentEncoding(rest));
}

bool looksLikeCompoundFile(QByteArrayView data)
{
  return data.startsWith(kCompoundFileSignature);
}

QString checkCompoundFile(QByteArrayView data)
{
  return CompoundFileCheck(data).run();
}

QStringList describeObject(QByteArrayView group, QTextCharFormat *format, int codepage, QByteArray *kept)
{
  enum class In { Object, Class, Data, Aspect, Other };
  RtfTokenizer tokenizer(std::string_view(group.data(), std::size_t(group.size())));
  std::size_t base = 0; // where the tokenizer's input starts in the group
  // Depth 1 is the object's own group; its direct destinations are at depth 2.
  std::vector<In> stack;
  QByteArray className;
  QByteArray data;
  int pendingNibble = -1;
  int kind = 0;
  int width = 0, height = 0, aspect = 1;
  bool hasData = false;
  std::size_t lastOpen = 0;               // of the latest group at depth 2
  std::size_t dataStart = 0, dataEnd = 0; // of the \objdata group, braces included
  int dataGroups = 0;
  bool dataPlain = true; // the \objdata group holds only hex digits and \bin data
  for (RtfToken token = tokenizer.next(); token.type != RtfToken::End; token = tokenizer.next()) {
    switch (token.type) {
    case RtfToken::GroupOpen:
      if (!stack.empty() && stack.back() == In::Data)
        dataPlain = false;
      stack.push_back(stack.empty() ? In::Object : In::Other);
      lastOpen = base + token.offset;
      break;
    case RtfToken::GroupClose:
      if (stack.size() == 2 && stack.back() == In::Data && dataEnd == 0)
        dataEnd = base + token.offset + 1;
      if (!stack.empty())
        stack.pop_back();
      break;
    case RtfToken::ControlWord: {
      if (stack.empty())
        break;
      const std::string_view w = token.word;
      In &here = stack.back();
      if (stack.size() == 2 && here == In::Other) {
        if (w == "objclass")
          here = In::Class;
        else if (w == "objdata") {
          here = In::Data;
          hasData = true;
          ++dataGroups;
          dataStart = lastOpen;
          // Plain hex up to the closing brace is decoded in one go; the tokenizer goes on
          // from that brace.
          const std::size_t from = base + tokenizer.position();
          const void *brace = std::memchr(group.data() + from, '}', std::size_t(group.size()) - from);
          const std::size_t close = brace ? std::size_t(static_cast<const char *>(brace) - group.data()) : std::size_t(group.size());
          if (!std::memchr(group.data() + from, '\\', close - from) && !std::memchr(group.data() + from, '{', close - from)) {
            data.reserve(qsizetype(close - from) / 2 + 1);
            appendHex(data, std::string_view(group.data() + from, close - from), &pendingNibble);
            base = close;
            tokenizer = RtfTokenizer(std::string_view(group.data() + close, std::size_t(group.size()) - close));
          }
        }
        else if (w == "tesmoaspect")
          here = In::Aspect, aspect = token.hasParameter ? token.parameter : aspect;
      } else if (here == In::Data) {
        dataPlain = false;
      } else if (here == In::Object) {
        if (w == "objemb")
          kind = model::ObjectEmbedded;
        else if (w == "objlink" || w == "objautlink")
          kind = model::ObjectLinked;
        else if (w == "objw")
          width = token.parameter;
        else if (w == "objh")
          height = token.parameter;
      }
      break;
    }
    case RtfToken::Text:
      if (!stack.empty() && stack.back() == In::Class && stack.size() == 2)
        className.append(token.text.data(), qsizetype(token.text.size()));
      else if (!stack.empty() && stack.back() == In::Data && stack.size() == 2)
        appendHex(data, token.text, &pendingNibble);
      break;
    case RtfToken::Binary:
      if (!stack.empty() && stack.back() == In::Data && stack.size() == 2)
        data.append(token.text.data(), qsizetype(token.text.size()));
      break;
    case RtfToken::HexByte:
      if (!stack.empty() && stack.back() == In::Class && stack.size() == 2)
        className.append(char(token.byte));
      if (!stack.empty() && stack.back() == In::Data)
        dataPlain = false;
      break;
    default:
      if (!stack.empty() && stack.back() == In::Data)
        dataPlain = false;
      break;
    }
  }

  QStringList warnings;
  if (kind == 0 && hasData)
    kind = model::ObjectEmbedded; // \objemb is the default kind
  if (kind != 0)
    format->setProperty(model::ObjectKind, kind);
  if (width > 0)
    format->setProperty(model::ObjectWidth, width);
  if (height > 0)
    format->setProperty(model::ObjectHeight, height);
  if (aspect == 4)
    format->setProperty(model::ObjectAspect, aspect);
  // The data is held once, in ObjectData: the group kept has an empty \objdata in its place,
  // which the writer fills. Data with other words in it is kept as it came.
  const bool dataApart = hasData && dataGroups == 1 && dataPlain && dataEnd > dataStart
      && group.first(qsizetype(dataStart)).indexOf(kObjectDataMark) < 0;
  if (kept) {
    if (dataApart) {
      *kept = group.first(qsizetype(dataStart)).toByteArray();
      kept->append(kObjectDataMark).append(group.sliced(qsizetype(dataEnd)));
    } else {
      *kept = group.toByteArray();
    }
  }
  if (!hasData)
    return warnings;
  format->setProperty(model::ObjectData, data);

  QString why;
  const std::optional<Ole1Object> record = peekOle1(data, &why);
  bool sound = record.has_value();
  if (record) {
    if (record->format == Ole1Object::Linked) {
      const QString path = linkPathFromTopic(record->topic, codepage);
      format->setProperty(model::ObjectKind, int(model::ObjectLinked));
      format->setProperty(model::ObjectLinkPath, path);
      // The writer's code page is Windows-1252: a path in another one is written anew, in the
      // group kept for the writer too.
      if (const QByteArray topic = linkTopic(path); topic != record->topic && dataEnd > dataStart) {
        data = withTopic(data, topic);
        format->setProperty(model::ObjectData, data);
        if (kept && !dataApart) {
          *kept = group.first(qsizetype(dataStart)).toByteArray();
          kept->append("{\\*\\objdata");
          appendHexLines(*kept, data);
          kept->append('}').append(group.sliced(qsizetype(dataEnd)));
        }
      }
    } else if (looksLikeCompoundFile(record->nativeData)) {
      why = checkCompoundFile(record->nativeData);
      sound = why.isEmpty();
    }
    if (format->stringProperty(model::ObjectClass).isEmpty() && !record->className.isEmpty())
      format->setProperty(model::ObjectClass, ansiText(record->className));
  }
  format->setProperty(model::ObjectDataSound, sound);
  if (!sound) {
    const QString name = format->stringProperty(model::ObjectClass);
    warnings.append(QStringLiteral("Objet %1 illisible (%2) : gardé tel quel et montré par son image")
                        .arg(name.isEmpty() ? QStringLiteral("sans classe") : QStringLiteral("« %1 »").arg(name), why));
  }
  return warnings;
}

QByteArray objectGroupStart(const QTextFormat &format)
{
  const int kind = format.intProperty(model::ObjectKind);
  if ((kind != model::ObjectEmbedded && kind != model::ObjectLinked) || format.hasProperty(model::ObjectRtf))
    return {};
  QByteArray out("{\\object");
  out.append(kind == model::ObjectLinked ? "\\objlink" : "\\objemb");
  if (const int w = format.intProperty(model::ObjectWidth); w > 0)
    out.append("\\objw").append(QByteArray::number(w));
  if (const int h = format.intProperty(model::ObjectHeight); h > 0)
    out.append("\\objh").append(QByteArray::number(h));
  if (const QString name = format.stringProperty(model::ObjectClass); !name.isEmpty())
    out.append("{\\*\\objclass ").append(escapeAnsi(name)).append('}');
  if (format.intProperty(model::ObjectAspect) == 4)
    out.append("{\\*\\tesmoaspect4}");
  const QByteArray data = format.property(model::ObjectData).toByteArray();
  if (!data.isEmpty()) {
    out.append("{\\*\\objdata");
    appendHexLines(out, data);
    out.append('}');
  }
  out.append("{\\result");
  return out;
}

} // namespace tesmo::rtf
