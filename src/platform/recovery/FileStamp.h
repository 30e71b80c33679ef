#pragma once
// Where a file stood on disk when it was read or written, to tell whether another program
// has written it since.

#include <QString>

namespace tesmo::recovery {

// Where a file stood on disk: another program that writes it changes one of these.
struct FileStamp {
  QString path; // absolute, symbolic links followed
  qint64 device = -1;
  qint64 inode = -1;
  qint64 size = -1;
  qint64 modifiedNs = -1;
  bool isValid() const { return inode >= 0; }
  bool sameFile(const FileStamp &other) const
  {
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
  }
};
// The stamp of the file at path now; invalid when there is none.
FileStamp stampOf(const QString &path);

} // namespace tesmo::recovery
