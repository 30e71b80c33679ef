#include "shell/FileTypeIcon.h"
#include "shell/RegularFile.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

namespace tesmo::shell {

namespace {

// Without a desktop session (or on the offscreen platform) Qt knows neither a theme nor
// where themes live; the freedesktop themes installed here still hold the type icons.
void ensureIconTheme()
{
  static const bool done = [] {
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList installed = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                            QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString &path : installed) {
      if (!paths.contains(path))
        paths.append(path);
    }
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
      QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (QIcon::fallbackThemeName().isEmpty())
      QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    return true;
  }();
  Q_UNUSED(done);
}

// A sheet with a folded corner, drawn when no theme gives one.
QIcon genericDocumentIcon()
{
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal m = size / 8.0;
    const qreal fold = size / 4.0;
    QPainterPath sheet;
    sheet.moveTo(m, 0.5);
    sheet.lineTo(size - m - fold, 0.5);
    sheet.lineTo(size - m, fold);
    sheet.lineTo(size - m, size - 0.5);
    sheet.lineTo(m, size - 0.5);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(size - m - fold, 0.5);
    corner.lineTo(size - m - fold, fold);
    corner.lineTo(size - m, fold);
    painter.setBrush(QColor(210, 210, 210));
    painter.drawPath(corner);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

} // namespace

QIcon fileTypeIcon(const QString &path)
{
  ensureIconTheme();
  const QMimeDatabase database;
  // The content is looked at only through a descriptor that cannot wait: a regular file that
  // never answers (under /proc) is typed by its name.
  QFile file;
  const QMimeType mime = openRegularFile(path, file) == FileRefusal::None
                             ? database.mimeTypeForFileNameAndData(path, &file)
                             : database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  for (const QString &name : {mime.iconName(), mime.genericIconName()}) {
    if (name.isEmpty())
      continue;
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
      return icon;
  }
  const QIcon text = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  if (!text.isNull() && mime.inherits(QStringLiteral("text/plain")))
    return text;
  static const QIcon generic = genericDocumentIcon();
  return generic;
}

QIcon FileNameIconProvider::icon(IconType type) const
{
  ensureIconTheme();
  const QIcon icon = QAbstractFileIconProvider::icon(type);
  if (icon.isNull() && type == File) {
    static const QIcon generic = genericDocumentIcon();
    return generic;
  }
  return icon;
}

QIcon FileNameIconProvider::icon(const QFileInfo &info) const
{
  if (info.isRoot())
    return icon(Drive);
  if (info.isDir())
    return icon(Folder);
  ensureIconTheme();
  // A pipe, a device or a socket is told by its mode; everything else by its name.
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
  for (const QString &name : {mime.iconName(), mime.genericIconName()}) {
    if (name.isEmpty())
      continue;
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
      return icon;
  }
  return icon(File);
}

QString FileNameIconProvider::type(const QFileInfo &info) const
{
  if (info.isRoot() || info.isDir())
    return QAbstractFileIconProvider::type(info); // reads no content
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
  return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

} // namespace tesmo::shell
