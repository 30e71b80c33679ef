#pragma once
// Files a user names (to open, insert, link or type) are read only when they are regular
// files, checked without waiting: opening a named pipe for reading waits for a writer, and a
// device or a special file may never answer.

#include <QFile>
#include <QString>

namespace tesmo::shell {

enum class FileRefusal { None, Missing, Folder, NotRegular, Denied, Unreadable };

// Opens the file for reading when it is a regular file; the descriptor stays non-blocking, so
// that a special file that calls itself regular (under /proc) fails a read instead of waiting.
// A named pipe, a device or a socket is refused before anything is read from it.
FileRefusal openRegularFile(const QString &path, QFile &file);

// Why a file was refused, in French, without its name.
QString refusalText(FileRefusal refusal);

} // namespace tesmo::shell
