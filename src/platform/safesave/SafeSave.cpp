// The safe save: a file on disk is replaced by new content whole, or stays as it was.

#include "safesave/SafeSave.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using tesmo::Error;

namespace {

QString folderName(const QString &path)
{
  return QDir::toNativeSeparators(path);
}

// Why a file is rewritten where it stands instead of replaced by a new one.
enum class InPlaceReason { None, FolderProtected, NoNewFile, SeveralNames, OtherOwner, AccessList };

QString inPlaceReasonText(InPlaceReason reason)
{
  switch (reason) {
  case InPlaceReason::FolderProtected: return QStringLiteral("son dossier est protégé en écriture");
  case InPlaceReason::NoNewFile: return QStringLiteral("aucun nouveau fichier ne pouvait être créé à côté de lui");
  case InPlaceReason::SeveralNames: return QStringLiteral("il porte plusieurs noms (liens physiques)");
  case InPlaceReason::OtherOwner: return QStringLiteral("il appartient à un autre utilisateur ou à un autre groupe");
  case InPlaceReason::AccessList: return QStringLiteral("ses droits d'accès ne pouvaient pas être recopiés");
  case InPlaceReason::None: break;
  }
  return QString();
}

// The reason a write failed, as the user reads it.
QString writeFailureText(int error)
{
  switch (error) {
  case ENOSPC: return QStringLiteral("Le disque est plein.");
  case EDQUOT: return QStringLiteral("Votre quota d'espace disque est atteint.");
  case EFBIG: return QStringLiteral("Le fichier dépasse la taille permise.");
  case EROFS: return QStringLiteral("Le disque est en lecture seule.");
  case EACCES:
  case EPERM: return QStringLiteral("Accès refusé.");
  case EIO: return QStringLiteral("Erreur matérielle pendant l'écriture sur le disque.");
  default: return QStringLiteral("Erreur d'écriture du fichier (%1).").arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

// Writes data at the start of fd: 0, or the errno of the failure with *written the bytes that
// went out before it.
int writeAll(int fd, const QByteArray &data, qint64 *written)
{
  qint64 done = 0;
  int error = 0;
  while (done < data.size()) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<qint64>(data.size() - done, qint64(1) << 20));
    const ssize_t n = ::pwrite(fd, data.constData() + done, chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  *written = done;
  return error;
}

// The file at the end of a chain of symbolic links (a link to nothing yet names the file to create).
QString followLinks(const QString &fileName)
{
  QString path = QFileInfo(fileName).absoluteFilePath();
  for (int hops = 0; hops < 40; ++hops) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    QByteArray link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(encoded.constData(), link.data(), static_cast<std::size_t>(link.size()));
    if (n <= 0)
      return path;
    link.truncate(n);
    const QString next = QFile::decodeName(link);
    path = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(path).absolutePath() + QLatin1Char('/') + next);
  }
  throw Error(QStringLiteral("Trop de liens symboliques mènent à ce fichier."));
}

// Copies the extended attributes of the file at path (its access list among them) to fd.
// False when the access list cannot be given to the new file: the save must then keep the old one.
bool copyAttributes(const QByteArray &path, int fd)
{
  const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
  if (size <= 0)
    return true;
  QByteArray names(size, '\0');
  const ssize_t got = ::listxattr(path.constData(), names.data(), static_cast<std::size_t>(names.size()));
  if (got <= 0)
    return true;
  names.truncate(got);
  bool accessKept = true;
  for (const QByteArray &name : names.split('\0')) {
    if (name.isEmpty())
      continue;
    const ssize_t length = ::getxattr(path.constData(), name.constData(), nullptr, 0);
    if (length < 0)
      continue;
    QByteArray value(length, '\0');
    if (::getxattr(path.constData(), name.constData(), value.data(), static_cast<std::size_t>(value.size())) != length)
      continue;
    // Labels the system gives (security.*) may be refused to a user; that is no reason to fail.
    if (::fsetxattr(fd, name.constData(), value.constData(), static_cast<std::size_t>(value.size()), 0) != 0 &&
        name.startsWith("system.posix_acl"))
      accessKept = false;
  }
  return accessKept;
}

void syncFolder(const QString &folder)
{
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd); // the rename itself reaches the disk; nothing to report if the system cannot
    ::close(fd);
  }
}

// Writes content into a new file beside target and renames it over target once it is
// whole on disk, with the old file's owner, group and permissions. Returns the reason to
// rewrite target in place instead (the owner cannot be kept, or no new file can be made
// beside an existing one), None once saved; throws on a failed write (target untouched).
InPlaceReason replaceFile(const QString &target, const QByteArray &content, const struct stat *old)
{
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) {
    if (old)
      return InPlaceReason::NoNewFile;
    throw Error(QStringLiteral("Le fichier ne peut pas être créé (%1).").arg(file.errorString()));
  }
  const int fd = file.handle();
  qint64 written = 0;
  int error = writeAll(fd, content, &written);
  // Nothing went through Qt's buffer, but commit() would not say if anything failed there.
  if (!error && (!file.flush() || file.error() != QFileDevice::NoError))
    error = EIO;
  if (!error && old) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0) {
      file.cancelWriting();
      return InPlaceReason::OtherOwner;
    }
    // After the owner: changing it clears the set-id bits.
    if (::fchmod(fd, old->st_mode & 07777) != 0)
      error = errno;
    if (!error && !copyAttributes(QFile::encodeName(target), fd)) {
      file.cancelWriting();
      return InPlaceReason::AccessList;
    }
  }
  // The content and what was set on it are on the disk before the name points at them.
  if (!error && ::fsync(fd) != 0)
    error = errno;
  if (error) {
    file.cancelWriting();
    throw Error(writeFailureText(error));
  }
  if (!file.commit())
    throw Error(QStringLiteral("Le fichier n'a pas pu être remplacé (%1).").arg(file.errorString()));
  syncFolder(QFileInfo(target).absolutePath());
  return InPlaceReason::None;
}

// Rewrites the file where it stands, which keeps its owner, its permissions and all its names.
// Room for the new content is taken first, so a full disk or a size limit stops the save before
// a byte changes; should the write fail after all, what it overwrote is put back if it can be.
void rewriteInPlace(const QByteArray &path, const QByteArray &content, InPlaceReason reason)
{
  bool readable = true;
  int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0)
    throw Error(errno == EACCES ? QStringLiteral("Le fichier est protégé en écriture.") : writeFailureText(errno));
  const auto closeFile = qScopeGuard([fd] { ::close(fd); });

  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw Error(writeFailureText(errno));
  const qint64 oldSize = st.st_size;
  QByteArray before;
  if (readable) {
    before.resize(oldSize);
    qint64 done = 0;
    while (done < oldSize) {
      const ssize_t n = ::pread(fd, before.data() + done, static_cast<std::size_t>(oldSize - done), static_cast<off_t>(done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
    if (done < oldSize)
      readable = false;
  }

  if (!content.isEmpty() && ::fallocate(fd, 0, 0, static_cast<off_t>(content.size())) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    const int error = errno;
    // Space taken past the old end goes back; the old content itself was not touched.
    const bool sizeBack = ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0;
    Q_UNUSED(sizeBack);
    throw Error(writeFailureText(error));
  }

  qint64 written = 0;
  int error = writeAll(fd, content, &written);
  bool cut = false; // the end of the old content is gone too
  if (!error) {
    cut = content.size() < oldSize;
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
      error = errno;
  }
  if (!error && ::fsync(fd) != 0)
    error = errno;
  if (!error)
    return;

  bool restored = false;
  if (readable) {
    qint64 put = 0;
    restored = writeAll(fd, cut ? before : before.left(std::min(written, oldSize)), &put) == 0 &&
               ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && ::fsync(fd) == 0;
  }
  const QString how = QStringLiteral("Le fichier a dû être réécrit directement, car %1, et cette écriture a échoué : ")
                          .arg(inPlaceReasonText(reason));
  throw Error(writeFailureText(error) + QLatin1Char(' ') + how +
              (restored ? QStringLiteral("son contenu d'avant a été rétabli.")
                        : QStringLiteral("il est maintenant incomplet. Le document reste ouvert : "
                                         "enregistrez-le sous un autre nom.")));
}


void saveOrThrow(const QString &fileName, const QByteArray &content, const tesmo::safesave::InPlaceKeeper &keeper)
{
  if (fileName.isEmpty())
    throw Error(QStringLiteral("Aucun nom de fichier n'est donné."));
  // Through a symbolic link the file it names is written; the link stays a link.
  const QString target = followLinks(fileName);
  const QFileInfo info(target);
  const QFileInfo folder(info.absolutePath());
  if (!folder.exists())
    throw Error(QStringLiteral("Le dossier « %1 » n'existe pas.").arg(folderName(folder.filePath())));
  if (!folder.isDir())
    throw Error(QStringLiteral("« %1 » n'est pas un dossier.").arg(folderName(folder.filePath())));
  if (info.isDir())
    throw Error(QStringLiteral("« %1 » est un dossier.").arg(info.fileName()));
  if (info.exists() && !info.isFile())
    throw Error(QStringLiteral("« %1 » n'est pas un fichier ordinaire.").arg(info.fileName()));
  if (info.exists() && !info.isWritable())
    throw Error(QStringLiteral("Le fichier est protégé en écriture."));

  const QByteArray path = QFile::encodeName(target);
  struct stat old {};
  const bool exists = ::stat(path.constData(), &old) == 0;
  const bool folderWritable = ::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
  if (!exists && !folderWritable)
    throw Error(QStringLiteral("Vous n'avez pas le droit d'écrire dans le dossier « %1 ».")
                    .arg(folderName(folder.filePath())));

  // A new file written beside the old one and renamed over it leaves the old one whole
  // whatever happens; it cannot be used where the rename would lose something the file has.
  InPlaceReason reason = InPlaceReason::None;
  if (exists) {
    if (!folderWritable)
      reason = InPlaceReason::FolderProtected;
    else if (old.st_nlink > 1)
      reason = InPlaceReason::SeveralNames;
    else if (::geteuid() != 0 && old.st_uid != ::geteuid())
      reason = InPlaceReason::OtherOwner;
  }
  if (reason == InPlaceReason::None) {
    reason = replaceFile(target, content, exists ? &old : nullptr);
    if (reason == InPlaceReason::None)
      return;
  }
  // Killed while the file is rewritten, it would hold the new beginning and the old end: the
  // new content is first kept whole elsewhere, and dropped once the rewrite is synced or undone.
  const std::function<void()> drop = keeper ? keeper(fileName, content) : std::function<void()>();
  const auto dropKept = qScopeGuard([&drop] {
    if (drop)
      drop();
  });
  rewriteInPlace(path, content, reason);
}

} // namespace

QString tesmo::safesave::saveFile(const QString &fileName, const QByteArray &content, const InPlaceKeeper &keeper)
{
  try {
    saveOrThrow(fileName, content, keeper);
    return QString();
  } catch (const Error &error) {
    return error.message();
  }
}
