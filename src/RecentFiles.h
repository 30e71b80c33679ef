#pragma once
// The documents opened or saved last: kept in the user's settings between runs, and recorded
// in the desktop's list of recent files, where file choosers and the desktop find them.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tesmo {

class RecentFiles {
public:
  static constexpr int kMaxCount = 8;

  // Most recent first, at most kMaxCount full paths.
  static QStringList list();
  // Puts the file first (once) and records it on the desktop too.
  static void add(const QString &fileName);
  static void remove(const QString &fileName);

  // The settings file: tesmo/tesmo.conf in the user's configuration folder.
  static QString settingsFile();
};

// The desktop's list ($XDG_DATA_HOME/recently-used.xbel, as GTK and KDE programs keep it):
// adds the file or updates its entry, leaving every other entry as it was. The file is read,
// changed and replaced as a whole; one that cannot be read as such a list is left alone.
// False when nothing was written.
bool RecordDesktopRecentFile(const QString &fileName, const QDateTime &when = QDateTime::currentDateTimeUtc());
QString DesktopRecentFilesPath();

} // namespace tesmo
