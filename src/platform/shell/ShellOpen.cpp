#include "shell/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace tesmo::shell {

bool openFile(const QString &path)
{
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QString &url)
{
  return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

} // namespace tesmo::shell
