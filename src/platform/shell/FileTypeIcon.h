#pragma once
// The icon the desktop shows for a file's type.

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QString>

namespace tesmo::shell {

// The icon of the file's type (by its content when it exists, else by its name) from the
// desktop's icon theme; a generic document icon when the theme has none. Never null.
QIcon fileTypeIcon(const QString &path);

// Icons and type names for the file dialogs, from the files' names alone. Qt's own provider
// asks for each entry's type by its content, and a special file that never answers (under
// /proc or /dev) would hold the dialog, and the program, for good.
class FileNameIconProvider : public QAbstractFileIconProvider {
public:
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo &info) const override;
  QString type(const QFileInfo &info) const override;
};

} // namespace tesmo::shell
