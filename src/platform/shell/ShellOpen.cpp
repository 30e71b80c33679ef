#include "shell/ShellOpen.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace tesmo::shell {

bool isProgram(const QString &path)
{
  const QFileInfo info(path);
  if (!info.isFile())
    return false;
  if (info.isExecutable())
    return true;
  // Launchers and scripts that a desktop may run or hand to an interpreter without the
  // executable bit; and programs of other systems that a compatibility layer would run.
  static const QStringList kinds = {
      QStringLiteral("desktop"), QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("zsh"),
      QStringLiteral("csh"),     QStringLiteral("py"),  QStringLiteral("pl"),   QStringLiteral("rb"),
      QStringLiteral("jar"),     QStringLiteral("exe"), QStringLiteral("bat"),  QStringLiteral("cmd"),
      QStringLiteral("com"),     QStringLiteral("msi"), QStringLiteral("run"),  QStringLiteral("appimage"),
      QStringLiteral("vbs"),     QStringLiteral("ps1")};
  if (kinds.contains(info.suffix().toLower()))
    return true;
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

bool openFile(const QString &path)
{
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QString &url)
{
  return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

} // namespace tesmo::shell
