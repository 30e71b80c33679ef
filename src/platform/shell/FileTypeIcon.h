#pragma once
// The icon the desktop shows for a file's type.

#include <QIcon>
#include <QString>

namespace tesmo::shell {

// The icon of the file's type (by its content when it exists, else by its name) from the
// desktop's icon theme; a generic document icon when the theme has none. Never null.
QIcon fileTypeIcon(const QString &path);

} // namespace tesmo::shell
