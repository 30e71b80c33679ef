/*
 * Opens a path for reading only when it leads to a regular file, and puts the reason for a refusal
 * into French. The same test of the file's mode runs twice, on the name and then on the opened
 * descriptor, so the file handed back is the one that passed. Failed system calls are sorted by
 * errno into the same set of refusals.
 */
#include "shell/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmo::shell {

namespace {

FileRefusal refusalOf(const struct stat &st)
{
  if (S_ISDIR(st.st_mode))
    return FileRefusal::Folder;
  return S_ISREG(st.st_mode) ? FileRefusal::None : FileRefusal::NotRegular;
}

FileRefusal refusalOfErrno(int error)
{
  switch (error) {
  // A path that runs through a plain file, a name too long or a loop of links leads to no file
  // either.
  case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return FileRefusal::Missing;
  case EACCES: case EPERM: return FileRefusal::Denied;
  case EISDIR: return FileRefusal::Folder;
  default: return FileRefusal::Unreadable;
  }
}

} // namespace

FileRefusal openRegularFile(const QString &path, QFile &file)
{
  if (path.isEmpty())
    return FileRefusal::Missing;
  const QByteArray name = QFile::encodeName(path);
  // What the name is, before it is opened at all: opening some devices already acts.
  struct stat st {};
  if (::stat(name.constData(), &st) != 0)
    return refusalOfErrno(errno);
  if (const FileRefusal refusal = refusalOf(st); refusal != FileRefusal::None)
    return refusal;
  // And what was opened, which may have been replaced in between.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Should a pipe have taken the name since the first test, O_NONBLOCK keeps the open from waiting
  // for a writer.
  if (fd < 0)
    return refusalOfErrno(errno);
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return FileRefusal::Unreadable;
  }
  if (const FileRefusal refusal = refusalOf(st); refusal != FileRefusal::None) {
    ::close(fd);
    return refusal;
  }
  // Once this succeeds the QFile owns the descriptor and closes it; on the failing paths it is
  // closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return FileRefusal::Unreadable;
  }
  return FileRefusal::None;
}

QString refusalText(FileRefusal refusal)
{
  switch (refusal) {
  case FileRefusal::None: return QString();
  case FileRefusal::Missing: return QStringLiteral("Le fichier n'existe pas.");
  case FileRefusal::Folder: return QStringLiteral("C'est un dossier, pas un fichier.");
  case FileRefusal::NotRegular:
    return QStringLiteral("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).");
  case FileRefusal::Denied: return QStringLiteral("Accès refusé : vous n'avez pas le droit de lire ce fichier.");
  case FileRefusal::Unreadable: return QStringLiteral("Le fichier ne peut pas être ouvert.");
  }
  return QString();
}

} // namespace tesmo::shell
