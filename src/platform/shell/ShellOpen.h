#pragma once
// The desktop's "Open" verb on a file or a link (xdg-open behind QDesktopServices).

#include <QString>

namespace tesmo::shell {

// Opens a local file with the desktop's handler for its type. Returns false when nothing
// could be started; callers that the desktop reports for do not look at it.
bool openFile(const QString &path);
// Whether opening the file would run it, as file managers see it: an executable file, a
// desktop launcher (.desktop) or a script (a "#!" line, or a script's or program's extension).
bool isProgram(const QString &path);
// Opens a URL (mailto:, http:) with the desktop's handler.
bool openUrl(const QString &url);

} // namespace tesmo::shell
