#pragma once
// The safe save: new content replaces a file whole, or the file stays as it was.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tesmo::safesave {

// Writes content to the file fileName names (through symbolic links, to the file they lead
// to). The new content goes to a new file beside the old one, which is renamed over it once
// whole on disk with the old file's owner, group, permissions and access list; where a rename
// would lose one of those (or the folder takes no new file), the file is rewritten where it
// stands, room taken first and the old content put back should the write fail. Returns an
// empty string once saved, else why not, in French.
// Before a rewrite where the file stands, keeper (when given) is handed the file name and the
// new content to keep whole elsewhere; what it returns is called once the rewrite is on the
// disk or undone.
using InPlaceKeeper = std::function<std::function<void()>(const QString &fileName, const QByteArray &content)>;
[[nodiscard]] QString saveFile(const QString &fileName, const QByteArray &content,
                               const InPlaceKeeper &keeper = {});

} // namespace tesmo::safesave
