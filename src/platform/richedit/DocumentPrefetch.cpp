#include "richedit/DocumentPrefetch.h"

#include "layout/DocumentLayout.h"
#include "rtf/RtfMappedFile.h"
#include "rtf/RtfTabs.h"
#include "rtf/Units.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPrefetch, "tesmo.richedit.prefetch", QtWarningMsg)

namespace tesmo::richedit {

namespace {

// Larger files are left to LoadFromFile, which refuses them.
constexpr qint64 kMaxPrefetchedSize = qint64(1) << 30;
// Documents read ahead of the one the windows have come to: the rest waits, so that a long
// command line does not hold every document in memory at once.
constexpr int kMaxWaiting = 2;

// Plain text: UTF-8 when it is valid UTF-8 (or a BOM says otherwise), Windows-1252 if not.
QString decodePlainText(const QByteArray &data)
{
  QString text;
  const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data);
  if (bom && *bom != QStringConverter::Utf8) {
    QStringDecoder decoder(*bom);
    text = decoder(data);
  } else {
    QStringDecoder utf8(QStringConverter::Utf8);
    text = utf8(data);
    if (utf8.hasError()) {
      QStringDecoder cp1252("windows-1252");
      text = cp1252.isValid() ? QString(cp1252(data)) : QString::fromLatin1(data);
    }
  }

  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Control characters and the code points QTextDocument uses for its own structure
  // (frame marks, the object character) would be taken for structure: show them as U+FFFD.
  for (QChar &c : text) {
    const char16_t u = c.unicode();
    if (u == u'\r' || u == QChar::ParagraphSeparator)
      c = u'\n';
    else if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0x7f || (u >= 0x80 && u < 0xa0)
             || u == 0xfdd0 || u == 0xfdd1 || u == QChar::ObjectReplacementCharacter)
      c = QChar::ReplacementCharacter;
  }
  return text;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
         && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
         && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool sameOption(const QTextOption &a, const QTextOption &b)
{
  return a.alignment() == b.alignment() && a.textDirection() == b.textDirection()
         && a.wrapMode() == b.wrapMode() && a.flags() == b.flags()
         && a.tabStopDistance() == b.tabStopDistance() && a.tabs() == b.tabs()
         && a.useDesignMetrics() == b.useDesignMetrics();
}

// The whole file, and what it was while it was read: none when it is not a regular file that
// could be read whole without changing.
std::optional<QByteArray> readWhole(const QString &path, struct stat *st)
{
  // Never waits on what is not a file: a named pipe would hold the worker, and the program's end.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size > kMaxPrefetchedSize)
    return std::nullopt;
  QByteArray data(static_cast<qsizetype>(st->st_size), Qt::Uninitialized);
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, static_cast<std::size_t>(data.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    done += n;
  }
  char more = 0;
  struct stat after {};
  if (::read(fd, &more, 1) != 0 || ::fstat(fd, &after) != 0 || !sameFile(*st, after))
    return std::nullopt;
  return data;
}

// A big RTF file, which the editor reads in slices, mapped rather than read: its reading starts
// on the first bytes at once. None for any other file.
std::shared_ptr<rtf::MappedFile> mapForSlices(const QString &path, struct stat *st)
{
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return nullptr;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size < rtf::kReadInSlicesFrom ||
      st->st_size > kMaxPrefetchedSize)
    return nullptr;
  std::shared_ptr<rtf::MappedFile> file = rtf::MappedFile::map(fd);
  if (!file || !rtf::looksLikeRtf(file->bytes().first(std::min<qsizetype>(file->size(), 4096))))
    return nullptr;
  return file;
}

} // namespace

QStringList fillDocument(const QByteArray &data, QTextDocument *document)
{
  QStringList warnings;
  bool read = false;
  if (rtf::looksLikeRtf(data)) {
    // What the reader had to repair is kept for the caller to tell; the document it built is
    // shown as it is.
    rtf::ReadResult result = rtf::readRtf(data, document);
    read = result.ok;
    warnings = std::move(result.warnings);
  }
  if (!read)
    document->setPlainText(decodePlainText(data));
  return warnings;
}

QFont editorDefaultFont()
{
  // In points: the widget's font (which windows may give in pixels) is a screen matter and
  // would print at the printer's pixel size. A generic alias ("Sans Serif") means nothing to
  // other programs reading our files: the family it stands for is named.
  QFont font = QApplication::font();
  font.setPointSize(10);
  font.setFamily(QFontInfo(font).family());
  return font;
}

QTextOption editorDefaultTextOption()
{
  // QTextEdit's wrapping, and tab stops every half inch (TRichEdit's).
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(units::twipsToPixels(rtf::kDefaultTabTwips));
  return option;
}

namespace {

struct Entry {
  QString name;      // as given
  QString canonical; // empty when the name leads to no file
  // Written by the worker once through with the entry (done), read by the GUI thread after.
  bool done = false;
  bool read = false;
  struct stat st {};
  QFont font;
  QTextOption option;
  std::unique_ptr<QTextDocument> document;
  QStringList warnings;
  QByteArray bytes; // of a big RTF file, which the editor reads in slices: no document
  // Of a big RTF file mapped: the read of document, begun (after document: stopped before it goes).
  std::unique_ptr<rtf::ProgressiveRead> reading;
  bool consumed = false; // asked for, or dropped, by the GUI thread
  bool dropped = false;  // will not be asked for: not worth reading, or keeping
};

} // namespace

struct DocumentPrefetch::Private {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> entries;
  bool stopping = false;
  int taken = 0;
  QThread *gui = nullptr;
  std::unique_ptr<QThread> worker;

  int waiting() const
  {
    int n = 0;
    for (const Entry &entry : entries)
      n += entry.done && !entry.consumed && entry.document ? 1 : 0;
    return n;
  }

  void run()
  {
    const QFont font = editorDefaultFont();
    const QTextOption option = editorDefaultTextOption();
    for (Entry &entry : entries) {
      QString canonical;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return stopping || waiting() < kMaxWaiting; });
        if (stopping)
          return;
        if (entry.dropped) {
          entry.done = true;
          continue;
        }
        canonical = entry.canonical;
      }
      struct stat st {};
      std::unique_ptr<QTextDocument> document;
      QStringList warnings;
      try {
        if (std::shared_ptr<rtf::MappedFile> mapped =
                canonical.isEmpty() || !DocumentLayout::wanted() ? nullptr : mapForSlices(canonical, &st)) {
          // Shown from its first paragraphs by the editor, which builds it in slices: its
          // reading starts here, while the windows are made.
          document = std::make_unique<QTextDocument>();
          document->setUndoRedoEnabled(false);
          document->setDefaultFont(font);
          document->setDefaultTextOption(option);
          auto reading = std::make_unique<rtf::ProgressiveRead>(std::move(mapped), document.get());
          std::unique_lock lock(mutex);
          if (!stopping && !entry.dropped) {
            document->moveToThread(gui);
            entry.document = std::move(document);
            entry.reading = std::move(reading);
            entry.read = true;
            entry.st = st;
            entry.font = font;
            entry.option = option;
          }
          entry.done = true;
          lock.unlock();
          changed.notify_all();
          reading.reset(); // not handed over: stopped before its document goes
          document.reset();
          continue;
        }
        const std::optional<QByteArray> data = canonical.isEmpty() ? std::nullopt : readWhole(canonical, &st);
        if (data && data->size() >= rtf::kReadInSlicesFrom && DocumentLayout::wanted() && rtf::looksLikeRtf(*data)) {
          // Shown from its first paragraphs by the editor: only the reading of the file is
          // done ahead.
          std::unique_lock lock(mutex);
          if (!stopping && !entry.dropped) {
            entry.bytes = *data;
            entry.read = true;
            entry.st = st;
          }
          entry.done = true;
          lock.unlock();
          changed.notify_all();
          continue;
        }
        if (data) {
          document = std::make_unique<QTextDocument>();
          document->setUndoRedoEnabled(false);
          document->setDefaultFont(font);
          document->setDefaultTextOption(option);
          warnings = fillDocument(*data, document.get());
        }
      } catch (...) {
        document.reset(); // LoadFromFile meets the same trouble and tells it
      }
      std::unique_lock lock(mutex);
      if (document && !stopping && !entry.dropped) {
        document->moveToThread(gui);
        entry.document = std::move(document);
        entry.read = true;
        entry.st = st;
        entry.font = font;
        entry.option = option;
        entry.warnings = std::move(warnings);
      }
      entry.done = true;
      qCDebug(lcPrefetch) << "read" << entry.name << entry.read;
      lock.unlock();
      changed.notify_all();
      document.reset(); // not handed over: still this thread's
    }
  }
};

DocumentPrefetch::DocumentPrefetch(const QStringList &files) : d(std::make_unique<Private>())
{
  d->gui = QThread::currentThread();
  d->entries.resize(static_cast<std::size_t>(files.size()));
  for (qsizetype i = 0; i < files.size(); ++i) {
    d->entries[static_cast<std::size_t>(i)].name = files[i];
    d->entries[static_cast<std::size_t>(i)].canonical = QFileInfo(files[i]).canonicalFilePath();
  }
  d->worker.reset(QThread::create([this] { d->run(); }));
  d->worker->setObjectName(QStringLiteral("DocumentPrefetch"));
  d->worker->start();
}

DocumentPrefetch::~DocumentPrefetch()
{
  {
    const std::lock_guard lock(d->mutex);
    d->stopping = true;
  }
  d->changed.notify_all();
  d->worker->wait();
}

int DocumentPrefetch::readCount() const
{
  const std::lock_guard lock(d->mutex);
  return static_cast<int>(std::count_if(d->entries.begin(), d->entries.end(), [](const Entry &e) { return e.done; }));
}

int DocumentPrefetch::takenCount() const
{
  const std::lock_guard lock(d->mutex);
  return d->taken;
}

std::optional<DocumentPrefetch::Document> DocumentPrefetch::take(const QString &fileName, int fd, const QFont &font,
                                                                 const QTextOption &option)
{
  if (QThread::currentThread() != d->gui)
    return std::nullopt;
  Private &p = *d;
  const QString canonical = QFileInfo(fileName).canonicalFilePath();
  if (canonical.isEmpty())
    return std::nullopt;
  std::unique_lock lock(p.mutex);
  auto found = std::find_if(p.entries.begin(), p.entries.end(),
                            [&](const Entry &entry) { return !entry.consumed && entry.canonical == canonical; });
  if (found == p.entries.end())
    return std::nullopt;
  // The windows open the command-line files in order: those before this one will not ask.
  std::vector<std::unique_ptr<QTextDocument>> dropped;
  std::vector<std::unique_ptr<rtf::ProgressiveRead>> droppedReads; // stopped before their documents go
  for (auto it = p.entries.begin(); it != found; ++it) {
    if (!it->consumed) {
      it->consumed = true;
      it->dropped = true;
      droppedReads.push_back(std::move(it->reading));
      dropped.push_back(std::move(it->document));
      it->bytes = QByteArray();
    }
  }
  found->consumed = true;
  p.changed.notify_all();
  p.changed.wait(lock, [&] { return found->done; });
  std::unique_ptr<QTextDocument> document = std::move(found->document);
  std::unique_ptr<rtf::ProgressiveRead> reading = std::move(found->reading); // goes before document
  const bool read = found->read;
  const struct stat then = found->st;
  const QFont prefetchFont = found->font;
  const QTextOption prefetchOption = found->option;
  QStringList warnings = std::move(found->warnings);
  QByteArray bytes = std::move(found->bytes);
  lock.unlock();
  p.changed.notify_all();
  droppedReads.clear();
  dropped.clear();

  struct stat now {};
  if (read && !document && !bytes.isEmpty()) {
    if (::fstat(fd, &now) != 0 || !sameFile(then, now))
      return std::nullopt;
    lock.lock();
    ++p.taken;
    lock.unlock();
    return Document{nullptr, {}, std::move(bytes), nullptr};
  }
  if (!read || !document) {
    qCDebug(lcPrefetch) << "not read ahead:" << fileName;
    return std::nullopt;
  }
  if (::fstat(fd, &now) != 0 || !sameFile(then, now)) {
    qCDebug(lcPrefetch) << "changed since it was read ahead:" << fileName;
    return std::nullopt;
  }
  if (prefetchFont != font || !sameOption(prefetchOption, option)) {
    qCDebug(lcPrefetch) << "read ahead with other defaults:" << fileName << prefetchFont << font;
    return std::nullopt;
  }
  lock.lock();
  ++p.taken;
  lock.unlock();
  qCDebug(lcPrefetch) << "taken:" << fileName;
  return Document{std::move(document), std::move(warnings), {}, std::move(reading)};
}

} // namespace tesmo::richedit
