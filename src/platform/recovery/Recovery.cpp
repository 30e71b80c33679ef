/*
 * Keeps copies of modified documents on disk so that their text can be recovered after a crash.
 * For each editor, two timers decide when a snapshot is taken; the store's single worker thread
 * writes it as RTF behind a one-line JSON header, in a folder that belongs to this process. A lock
 * held on that folder for the life of the process tells other instances whether its owner still
 * runs. A later start lists the copies in unlocked folders, adopts or discards them, then releases
 * the folders. A normal quit removes the process's own folder.
 */
#include "recovery/Recovery.h"
#include "recovery/Snapshot.h"

#include "rtf/RtfWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmo::recovery {

namespace {

// The version is part of this first line, so a file that begins with another one is not taken for
// a copy.
const QByteArray kMagic = QByteArrayLiteral("TESMO-RECOVERY 1\n");
const QString kSuffix = QStringLiteral(".copy");
const QString kLockName = QStringLiteral("lock");
// Listing the left copies reads only these first 65536 bytes of each, so the newline that ends the
// header must fall within them for the copy to be found.
constexpr qint64 kHeaderLimit = 1 << 16;
constexpr int kRetryAfterFailureMs = 30000;

// Milliseconds without a change before a copy is made; longestMs bounds the wait while changes
// keep coming.
std::atomic<int> pauseMs{2000};
std::atomic<int> longestMs{8000}; // written and synced well before 10 s, also on a busy disk

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// A rename or an unlink is sure to survive a power cut only once the folder itself is synced. A
// failure here is ignored: the file's own bytes were synced before.
void syncFolder(const QString &folder)
{
  const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Writes bytes as the file at path through a temporary file beside it: 0 once the new file is
// whole on disk under its name, else the errno of the failure (the earlier file then stays).
int writeWhole(const QString &path, const QByteArray &head, const QByteArray &body)
{
  // The temporary file is in the same folder, so the rename stays within one file system and
  // replaces the old copy in one step. Its .tmp ending keeps it out of copiesIn.
  const QByteArray temporary = encoded(path + QStringLiteral(".tmp"));
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return errno;
  int error = 0;
  for (const QByteArray *part : {&head, &body}) {
    qint64 done = 0;
    while (!error && done < part->size()) {
      // A write may take fewer bytes than asked, so done advances by what was taken, at most 1 MiB
      // a turn. A result of 0 counts as EIO, or the loop would not end.
      const ssize_t n = ::write(fd, part->constData() + done,
                                static_cast<std::size_t>(std::min<qint64>(part->size() - done, qint64(1) << 20)));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        error = n < 0 ? errno : EIO;
      else
        done += n;
    }
  }
  // Synced before the rename: otherwise the final name could, after a power cut, stand for a file
  // whose bytes never reached the disk.
  if (!error && ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && !error)
    error = errno;
  if (!error && ::rename(temporary.constData(), encoded(path).constData()) != 0)
    error = errno;
  if (error) {
    ::unlink(temporary.constData());
    return error;
  }
  syncFolder(QFileInfo(path).absolutePath());
  return 0;
}

// The numbers are stored as text because a JSON number read as a double is exact only up to 2^53,
// about 9.0e15, while a present-day time in nanoseconds is about 1.7e18.
QJsonObject stampJson(const FileStamp &stamp)
{
  return {{QStringLiteral("path"), stamp.path},
          {QStringLiteral("device"), QString::number(stamp.device)},
          {QStringLiteral("inode"), QString::number(stamp.inode)},
          {QStringLiteral("size"), QString::number(stamp.size)},
          {QStringLiteral("modified"), QString::number(stamp.modifiedNs)}};
}

FileStamp stampFromJson(const QJsonObject &object)
{
  FileStamp stamp;
  stamp.path = object.value(QStringLiteral("path")).toString();
  // A missing or unreadable number becomes -1, the value of an unset field, so a stamp without its
  // inode reads back as invalid.
  const auto number = [&object](const char *key) {
    bool ok = false;
    const qint64 value = object.value(QLatin1String(key)).toString().toLongLong(&ok);
    return ok ? value : qint64(-1);
  };
  stamp.device = number("device");
  stamp.inode = number("inode");
  stamp.size = number("size");
  stamp.modifiedNs = number("modified");
  return stamp;
}

// Compact JSON writes a line break inside a name as an escape, so the first newline after the
// magic is the end of the header, and the RTF follows it directly.
QByteArray header(const CopyInfo &info)
{
  const QJsonObject object{{QStringLiteral("name"), info.name},
                           {QStringLiteral("time"), info.time.toUTC().toString(Qt::ISODateWithMs)},
                           {QStringLiteral("anchor"), info.anchor},
                           {QStringLiteral("position"), info.position},
                           {QStringLiteral("disk"), stampJson(info.disk)},
                           {QStringLiteral("fromSave"), info.fromSave}};
  return kMagic + QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Splits a copy's bytes into what it keeps and its RTF; false when it is no copy.
bool parse(const QByteArray &bytes, CopyInfo *info, qsizetype *bodyStart)
{
  if (!bytes.startsWith(kMagic))
    return false;
  // The search starts behind the magic, which holds a newline of its own.
  const qsizetype end = bytes.indexOf('\n', kMagic.size());
  if (end < 0)
    return false;
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(bytes.mid(kMagic.size(), end - kMagic.size()), &error);
  if (error.error != QJsonParseError::NoError || !json.isObject())
    return false;
  const QJsonObject object = json.object();
  info->name = object.value(QStringLiteral("name")).toString();
  info->time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
  info->anchor = object.value(QStringLiteral("anchor")).toInt();
  info->position = object.value(QStringLiteral("position")).toInt();
  info->disk = stampFromJson(object.value(QStringLiteral("disk")).toObject());
  info->fromSave = object.value(QStringLiteral("fromSave")).toBool();
  *bodyStart = end + 1;
  // A header without a name is refused too, although info has been filled in by then.
  return !info->name.isEmpty();
}

QString failureText(int error)
{
  switch (error) {
  case ENOSPC:
  case EDQUOT: return QStringLiteral("le disque est plein");
  case EROFS: return QStringLiteral("le disque est en lecture seule");
  case EFBIG: return QStringLiteral("le fichier dépasse la taille permise");
  case EACCES:
  case EPERM: return QStringLiteral("accès refusé");
  case ENOTDIR:
  case EEXIST: return QStringLiteral("un fichier porte le nom d'un des dossiers");
  default: return QString::fromLocal8Bit(std::strerror(error));
  }
}

// Opens and locks a folder's lock file: the descriptor, or -1 when another process holds it
// (or it cannot be had).
int lockFolder(const QString &folder, bool create)
{
  // The lock belongs to this open descriptor: the kernel drops it when the process ends, even by a
  // crash, while the file stays. O_CLOEXEC keeps a program started from here from inheriting the
  // descriptor and holding the lock on.
  const int fd = ::open(encoded(folder + QLatin1Char('/') + kLockName).constData(),
                        O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0)
    return -1;
  // LOCK_NB makes a held lock fail at once instead of waiting for the other instance to end.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Makes the folder and those above it that are missing, for this user alone (the copies are
// the user's documents): 0, or the errno of the failure.
int makeFolders(const QString &path)
{
  const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString made;
  for (const QString &part : parts) {
    made += QLatin1Char('/') + part;
    // EEXIST is the usual case for the upper folders. It is also what a plain file of that name
    // gives, which the stat below turns into ENOTDIR.
    if (::mkdir(encoded(made).constData(), 0700) != 0 && errno != EEXIST)
      return errno;
  }
  struct stat st {};
  if (::stat(encoded(path).constData(), &st) != 0)
    return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

QStringList copiesIn(const QString &folder)
{
  return QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Removes a folder of an instance: its copies, a temporary file left by a write, its lock.
void removeFolder(const QString &folder)
{
  // Only files are removed, not subfolders; should one be there, rmdir fails and the folder stays.
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &file : files)
    QFile::remove(folder + QLatin1Char('/') + file);
  QDir().rmdir(folder);
}

} // namespace

FileStamp stampOf(const QString &path)
{
  FileStamp stamp;
  const QFileInfo info(path);
  // canonicalFilePath is empty for a file that does not exist; the stamp then still carries the
  // absolute path, with its other fields at -1.
  stamp.path = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
  struct stat st {};
  if (::stat(encoded(stamp.path).constData(), &st) != 0)
    return stamp;
  stamp.device = qint64(st.st_dev);
  stamp.inode = qint64(st.st_ino);
  stamp.size = qint64(st.st_size);
  stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

// --- RecoveryStore ---------------------------------------------------------------------------

RecoveryStore *RecoveryStore::instance()
{
  // The application owns the store and deletes it; the QPointer then turns null, so no dangling
  // pointer is handed out.
  static QPointer<RecoveryStore> store;
  if (!store) {
    store = new RecoveryStore(QCoreApplication::instance());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, store, &RecoveryStore::finish);
  }
  return store;
}

RecoveryStore::RecoveryStore(QObject *parent) : QObject(parent), m_pool(std::make_unique<QThreadPool>())
{
  // One thread: the writes of a copy and its removal happen in the order they were asked for.
  m_pool->setMaxThreadCount(1);
  m_pool->setExpiryTimeout(-1);
}

RecoveryStore::~RecoveryStore()
{
  // Queued writes hold this pointer, so they must end before the members go.
  m_pool->waitForDone();
  release();
  if (m_lock >= 0)
    ::close(m_lock); // what is left stays for the next start
}

QString RecoveryStore::folder()
{
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QDir::isAbsolutePath(state))
    state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/tesmo/recovery");
}

bool RecoveryStore::isAvailable()
{
  // Tried once: a failed start is remembered, and only finish lets it be tried again.
  if (!m_started)
    m_available = start();
  return m_available;
}

bool RecoveryStore::start()
{
  // Set before anything can fail, so a slot that answers the failed signal by calling isAvailable
  // gets false instead of starting again.
  m_started = true;
  const QString root = folder();
  if (const int error = makeFolders(root)) {
    reportFailure(error);
    return false;
  }
  // The folder is made and locked under a name that no one looks at, then given its name: no
  // other instance can take a folder whose owner has not locked it yet.
  QByteArray name = encoded(root + QStringLiteral("/.new-XXXXXX"));
  if (!::mkdtemp(name.data())) {
    reportFailure(errno);
    return false;
  }
  const QString made = QFile::decodeName(name);
  // The lock follows the open file, not its path, so it holds through the rename of the folder
  // below.
  m_lock = lockFolder(made, true);
  // A process number can come back after a restart; the time in milliseconds keeps the names
  // apart, as in instance-4321-1700000000000.
  const QString final = root + QStringLiteral("/instance-%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QDateTime::currentMSecsSinceEpoch());
  if (m_lock < 0 || ::rename(name.constData(), encoded(final).constData()) != 0) {
    // Kept before the cleanup, whose own calls may change errno.
    const int error = errno;
    if (m_lock >= 0)
      ::close(m_lock);
    m_lock = -1;
    removeFolder(made);
    reportFailure(error);
    return false;
  }
  m_folder = final;
  return true;
}

QString RecoveryStore::copyPath(int id) const { return m_folder + QStringLiteral("/%1").arg(id) + kSuffix; }

QList<LeftCopy> RecoveryStore::leftCopies()
{
  // Called for its effect: once started, m_folder is set and the loop can pass over this
  // instance's own folder.
  isAvailable();
  QList<LeftCopy> copies;
  const QString root = folder();
  const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QString &name : folders) {
    const QString path = root + QLatin1Char('/') + name;
    if (path == m_folder || !(name.startsWith(QLatin1String("instance-")) || name.startsWith(QLatin1String(".new-"))))
      continue;
    // Folders already held from an earlier call are passed over, so their copies are listed once
    // until release.
    if (std::any_of(m_left.cbegin(), m_left.cend(), [&path](const Left &left) { return left.folder == path; }))
      continue;
    const int lock = lockFolder(path, true);
    if (lock < 0)
      continue; // its instance still runs
    const QStringList files = copiesIn(path);
    // A .new- folder whose lock is free was left before it got its final name, and copies are
    // written only after that. It is removed while still locked, so that no other instance takes
    // it half emptied.
    if (files.isEmpty() || name.startsWith(QLatin1Char('.'))) {
      removeFolder(path);
      ::close(lock);
      continue;
    }
    // The lock is kept until release, so that another instance started meanwhile does not offer
    // the same copies.
    m_left.append({path, lock});
    for (const QString &file : files) {
      LeftCopy copy;
      copy.path = path + QLatin1Char('/') + file;
      QFile in(copy.path);
      qsizetype body = 0;
      // A file whose header does not parse is not listed but stays on disk, and release then keeps
      // its folder as well.
      if (in.open(QIODevice::ReadOnly) && parse(in.read(kHeaderLimit), &copy.info, &body))
        copies.append(copy);
    }
  }
  // Oldest first; copies of the same time stay in the order of their folder and file names.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const LeftCopy &a, const LeftCopy &b) { return a.info.time < b.info.time; });
  return copies;
}

QByteArray RecoveryStore::readCopy(const QString &path, CopyInfo *info)
{
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = in.readAll();
  qsizetype body = 0;
  if (!parse(bytes, info, &body))
    return {};
  return bytes.mid(body);
}

int RecoveryStore::adopt(const LeftCopy &copy)
{
  if (!isAvailable())
    return -1;
  // The number is used up even if the rename fails, which does no harm: numbers need only differ,
  // not follow one another.
  const int id = newCopy();
  // The same file system: the copy changes hands at once and whole.
  if (::rename(encoded(copy.path).constData(), encoded(copyPath(id)).constData()) != 0)
    return -1;
  syncFolder(m_folder);
  syncFolder(QFileInfo(copy.path).absolutePath());
  return id;
}

void RecoveryStore::discard(const LeftCopy &copy)
{
  QFile::remove(copy.path);
  syncFolder(QFileInfo(copy.path).absolutePath());
}

void RecoveryStore::release()
{
  for (const Left &left : std::as_const(m_left)) {
    // A folder that still has copies is kept, and closing its lock lets a later start offer them
    // again.
    if (copiesIn(left.folder).isEmpty())
      removeFolder(left.folder);
    ::close(left.lock);
  }
  m_left.clear();
}

int RecoveryStore::newCopy() { return m_nextCopy++; }

void RecoveryStore::write(int id, QTextDocument *snapshot, const CopyInfo &info, QObject *context,
                          std::function<void(bool)> done)
{
  // The snapshot belongs to this method from the call on and is deleted on both paths. Here done
  // runs before write returns; otherwise it runs later, from the event loop.
  if (!isAvailable()) {
    delete snapshot;
    if (done)
      done(false);
    return;
  }
  const QString path = copyPath(id);
  // Path and header are settled on the calling thread; the worker is left with the snapshot alone,
  // whose conversion to RTF is done there too.
  const QByteArray head = header(info);
  // The asker may be gone when the write ends: done is then dropped, but a failure is still
  // reported.
  QPointer<QObject> target(context);
  m_pool->start([this, path, head, snapshot, target, done = std::move(done)] {
    const int error = writeWhole(path, head, tesmo::rtf::writeRtf(snapshot));
    delete snapshot;
    // Back on the store's own thread, so that done and the failure state are not touched by the
    // worker.
    QMetaObject::invokeMethod(
        this,
        [this, error, target, done] {
          if (error)
            reportFailure(error);
          else
            m_failing = false;
          if (target && done)
            done(error == 0);
        },
        Qt::QueuedConnection);
  });
}

bool RecoveryStore::writeNow(int id, const QByteArray &rtf, const CopyInfo &info)
{
  if (!isAvailable())
    return false;
  // Written on the calling thread, outside the pool's queue. A failed write shows only in the
  // result: no failed signal, and no delay for later copies.
  return writeWhole(copyPath(id), header(info), rtf) == 0;
}

void RecoveryStore::remove(int id, bool wait)
{
  // Without a started store there is no copy to remove, and none is started for it.
  if (!m_started || m_folder.isEmpty())
    return;
  const QString path = copyPath(id);
  // Queued behind the writes already asked for, so none of those can put the file back after its
  // removal.
  m_pool->start([path] {
    if (::unlink(encoded(path).constData()) == 0)
      syncFolder(QFileInfo(path).absolutePath());
  });
  if (wait)
    m_pool->waitForDone();
}

void RecoveryStore::finish()
{
  // The order matters: the last writes end first, then the folder goes while its lock is still
  // held, and the lock is closed last.
  m_pool->waitForDone();
  release();
  if (!m_folder.isEmpty())
    removeFolder(m_folder);
  if (m_lock >= 0)
    ::close(m_lock);
  m_lock = -1;
  m_folder.clear();
  // The store is as new again, so a later isAvailable makes another folder; the copy numbers run
  // on.
  m_started = false;
  m_available = false;
  m_failing = false;
}

void RecoveryStore::reportFailure(int error)
{
  // Each failure moves the time, and so the next try, but the user is told only of the first until
  // a queued write succeeds or finish is called.
  m_failedAt = QDateTime::currentDateTimeUtc();
  if (m_failing)
    return;
  m_failing = true;
  Q_EMIT failed(QStringLiteral("Les copies de secours ne peuvent pas être écrites dans « %1 » (%2) ; "
                               "l'enregistrement des documents n'en est pas touché.")
                    .arg(QDir::toNativeSeparators(folder()), failureText(error)));
}

bool RecoveryStore::failingLately() const
{
  return m_failing && m_failedAt.msecsTo(QDateTime::currentDateTimeUtc()) < kRetryAfterFailureMs;
}

void RecoveryStore::setIntervals(int pause, int longest)
{
  pauseMs = pause;
  longestMs = longest;
}

int RecoveryStore::pauseInterval() { return pauseMs; }
int RecoveryStore::longestInterval() { return longestMs; }

// --- DocumentRecovery ------------------------------------------------------------------------

DocumentRecovery::DocumentRecovery(QTextEdit *edit, std::function<QString()> name, std::function<FileStamp()> disk,
                                   QObject *parent)
    : QObject(parent), m_edit(edit), m_name(std::move(name)), m_disk(std::move(disk))
{
  m_pause.setSingleShot(true);
  m_longest.setSingleShot(true);
  connect(&m_pause, &QTimer::timeout, this, &DocumentRecovery::copyNow);
  connect(&m_longest, &QTimer::timeout, this, &DocumentRecovery::copyNow);
  // Connected to the editor rather than the document, so it still works after the editor is given
  // another document; watch then follows that one.
  connect(edit, &QTextEdit::textChanged, this, &DocumentRecovery::changed);
  watch(edit->document());
}

// A document closed in the normal way needs no copy. After a crash this does not run, and the copy
// stays.
DocumentRecovery::~DocumentRecovery() { removeCopy(); }

void DocumentRecovery::watch(QTextDocument *document)
{
  if (m_document == document)
    return;
  // Otherwise a replaced document that is marked as saved would remove the copy of the present
  // one.
  if (m_document)
    disconnect(m_document, nullptr, this, nullptr);
  m_document = document;
  // Saved, or undone back to what was saved: nothing to recover.
  connect(document, &QTextDocument::modificationChanged, this, [this](bool modified) {
    if (!modified)
      removeCopy();
  });
}

void DocumentRecovery::adopt(int id)
{
  // Must come before m_id changes, since it removes the copy under the old number.
  removeCopy();
  watch(m_edit->document());
  m_id = id;
  m_exists = true;
  // The adopted file already holds this text, so nothing is written until the next change.
  m_dirty = false;
  m_lastCopy.start();
}

void DocumentRecovery::changed()
{
  watch(m_edit->document());
  if (!m_document->isModified()) {
    removeCopy();
    return;
  }
  m_dirty = true;
  // Restarted by each change, so steady typing would put the copy off for ever; m_longest is left
  // running to bound that.
  m_pause.start(RecoveryStore::pauseInterval());
  // At the latest this long after the last copy (or the first change since there was none).
  if (!m_longest.isActive()) {
    // With the default 8000 ms: a last copy 5000 ms ago leaves 3000, one 10000 ms ago gives 0, so
    // the copy is due at once, and with no copy yet the full 8000 is waited.
    const qint64 since = m_lastCopy.isValid() ? m_lastCopy.elapsed() : 0;
    m_longest.start(int(std::clamp<qint64>(RecoveryStore::longestInterval() - since, 0, RecoveryStore::longestInterval())));
  }
}

void DocumentRecovery::copyNow()
{
  m_pause.stop();
  m_longest.stop();
  QTextDocument *document = m_edit->document();
  watch(document);
  if (!document->isModified()) {
    removeCopy();
    return;
  }
  if (!m_dirty)
    return;
  RecoveryStore *store = RecoveryStore::instance();
  // One write at a time for a document. m_dirty stays set, so the postponed call still finds work
  // to do.
  if (m_writing || store->failingLately()) {
    // Once the write under way is done, or a while after a failure.
    m_pause.start(m_writing ? RecoveryStore::pauseInterval() : kRetryAfterFailureMs);
    return;
  }
  if (!store->isAvailable())
    return;
  // The number is kept from then on, so each new copy replaces the one before.
  if (m_id < 0)
    m_id = store->newCopy();
  // Cleared before the snapshot begins: a change made while it is built or written sets it again,
  // and the end of the write then starts another pause.
  m_dirty = false;
  m_writing = true;
  m_exists = true;
  m_lastCopy.start();
  // The document as it is once the copy is whole, copied a slice at a time; the worker thread
  // writes it as RTF and deletes it.
  new SnapshotBuilder(
      document,
      [this, store](QTextDocument *snapshot) {
        // No snapshot, so no write: the text counts as not copied, and the next change starts the
        // timers again.
        if (!snapshot) {
          m_writing = false;
          m_dirty = true;
          return;
        }
        // Read only now, when the snapshot is whole, so that the positions belong to the text it
        // holds.
        const QTextCursor cursor = m_edit->textCursor();
        CopyInfo info;
        info.name = m_name();
        info.time = QDateTime::currentDateTimeUtc();
        info.anchor = cursor.anchor();
        info.position = cursor.position();
        info.disk = m_disk ? m_disk() : FileStamp();
        store->write(m_id, snapshot, info, this, [this](bool ok) {
          m_writing = false;
          // No timer is started after a failure. The next change starts one, and copyNow then
          // holds off while the failure is recent.
          if (!ok)
            m_dirty = true;
          if (!m_edit->document()->isModified())
            removeCopy();
          else if (m_dirty && ok)
            m_pause.start(RecoveryStore::pauseInterval());
        });
      },
      this);
}

void DocumentRecovery::removeCopy()
{
  m_pause.stop();
  m_longest.stop();
  m_dirty = false;
  // m_id is kept: a later copy uses the same path, and the single worker removes the old file
  // before it writes the new one. m_exists spares the store repeated calls.
  if (m_exists && m_id >= 0)
    RecoveryStore::instance()->remove(m_id);
  m_exists = false;
}

} // namespace tesmo::recovery
