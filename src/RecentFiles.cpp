/*
 * Keeps two records of the documents used lately: the program's own capped list in an INI file,
 * and the desktop's shared XBEL file, which other programs read and write too. Adding a name reads
 * the own list, puts the path first, stores it and then updates the shared file; removing a name
 * changes the own list alone. No list is held here between calls. A failed update of the shared
 * file does not undo or report anything in the own list, which is stored by then.
 */
#include "RecentFiles.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace tesmo {

namespace {

const QString kKey = QStringLiteral("RecentFiles/Files");
const QString kBookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");

QString canonical(const QString &fileName)
{
  // A relative name is resolved against the current folder. Symbolic links are not followed, so a
  // file reached through a link counts as a separate entry.
  return QFileInfo(fileName).absoluteFilePath();
}

void store(const QStringList &files)
{
  QSettings settings(RecentFiles::settingsFile(), QSettings::IniFormat);
  settings.setValue(kKey, files);
  settings.sync();
}

// The stamp GTK writes: UTC with microseconds.
QString stamp(const QDateTime &when)
{
  // Qt's format stops at milliseconds, so three literal zeros fill up the six digits: 5 ms is
  // written as .005000Z.
  return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

QDomElement childNamed(const QDomElement &parent, const QString &ns, const QString &localName)
{
  // Compares the namespace and local name, not the prefix, since another program may have bound a
  // different prefix to the same namespace.
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.localName() == localName && e.namespaceURI() == ns)
      return e;
  return {};
}

QDomElement childNamed(const QDomElement &parent, const QString &tagName)
{
  return parent.firstChildElement(tagName);
}

QDomElement ensureChild(QDomDocument &doc, QDomElement parent, const QString &ns, const QString &qualified)
{
  // "mime:mime-type" gives "mime-type"; without a colon indexOf returns -1 and the whole name is
  // kept.
  const QString local = qualified.mid(qualified.indexOf(u':') + 1);
  QDomElement e = ns.isEmpty() ? childNamed(parent, qualified) : childNamed(parent, ns, local);
  if (e.isNull()) {
    e = ns.isEmpty() ? doc.createElement(qualified) : doc.createElementNS(ns, qualified);
    // The parent was passed by value, but a QDomElement is a handle to a shared node, so this
    // changes the document itself.
    parent.appendChild(e);
  }
  return e;
}

} // namespace

QString RecentFiles::settingsFile()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tesmo/tesmo.conf");
}

QStringList RecentFiles::list()
{
  QSettings settings(settingsFile(), QSettings::IniFormat);
  QStringList files = settings.value(kKey).toStringList();
  files.removeAll(QString());
  files.removeDuplicates();
  return files.mid(0, kMaxCount);
}

void RecentFiles::add(const QString &fileName)
{
  const QString path = canonical(fileName);
  QStringList files = list();
  // Taking the path out first moves a known file instead of listing it twice: adding B to A, B, C
  // gives B, A, C.
  files.removeAll(path);
  files.prepend(path);
  store(files.mid(0, kMaxCount));
  RecordDesktopRecentFile(path);
}

void RecentFiles::remove(const QString &fileName)
{
  QStringList files = list();
  // Both the name as given and its absolute form are taken out; the list is written only if one of
  // them was there.
  if (files.removeAll(fileName) + files.removeAll(canonical(fileName)) > 0)
    store(files);
}

QString DesktopRecentFilesPath()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/recently-used.xbel");
}

bool RecordDesktopRecentFile(const QString &fileName, const QDateTime &when)
{
  const QString path = DesktopRecentFilesPath();
  QDomDocument doc;
  QFile existing(path);
  if (existing.exists()) {
    if (!existing.open(QIODevice::ReadOnly))
      return false;
    // The true turns on namespace processing, without which the lookups by namespace and local
    // name would find nothing in a parsed file.
    if (!doc.setContent(&existing, true) || doc.documentElement().tagName() != u"xbel")
      return false; // someone else's file that we cannot read: not ours to replace
    existing.close();
  } else {
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("xbel"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    root.setAttribute(QStringLiteral("xmlns:bookmark"), kBookmarkNs);
    root.setAttribute(QStringLiteral("xmlns:mime"), kMimeNs);
    doc.appendChild(root);
  }
  QDomElement root = doc.documentElement();
  const QString href = QString::fromUtf8(QUrl::fromLocalFile(canonical(fileName)).toEncoded());
  const QString now = stamp(when);

  QDomElement bookmark;
  for (QDomElement e = root.firstChildElement(QStringLiteral("bookmark")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("bookmark")))
    if (e.attribute(QStringLiteral("href")) == href) {
      bookmark = e;
      break;
    }
  if (bookmark.isNull()) {
    bookmark = doc.createElement(QStringLiteral("bookmark"));
    bookmark.setAttribute(QStringLiteral("href"), href);
    // Set only for a new entry; a known one keeps its first date while the two below move on.
    bookmark.setAttribute(QStringLiteral("added"), now);
    root.appendChild(bookmark);
  }
  bookmark.setAttribute(QStringLiteral("modified"), now);
  bookmark.setAttribute(QStringLiteral("visited"), now);

  QDomElement info = ensureChild(doc, bookmark, QString(), QStringLiteral("info"));
  QDomElement metadata;
  for (QDomElement e = info.firstChildElement(QStringLiteral("metadata")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("metadata")))
    if (e.attribute(QStringLiteral("owner")) == u"http://freedesktop.org") {
      metadata = e;
      break;
    }
  if (metadata.isNull()) {
    metadata = doc.createElement(QStringLiteral("metadata"));
    metadata.setAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
    info.appendChild(metadata);
  }
  QDomElement mime = ensureChild(doc, metadata, kMimeNs, QStringLiteral("mime:mime-type"));
  mime.setAttribute(QStringLiteral("type"), QMimeDatabase().mimeTypeForFile(fileName).name());
  QDomElement applications = ensureChild(doc, metadata, kBookmarkNs, QStringLiteral("bookmark:applications"));
  QDomElement application;
  // Each program has its own element here; those of others stay as they are.
  for (QDomElement e = applications.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.localName() == u"application" && e.attribute(QStringLiteral("name")) == u"Tesmo") {
      application = e;
      break;
    }
  if (application.isNull()) {
    application = doc.createElementNS(kBookmarkNs, QStringLiteral("bookmark:application"));
    application.setAttribute(QStringLiteral("name"), QStringLiteral("Tesmo"));
    application.setAttribute(QStringLiteral("exec"), QStringLiteral("'tesmo %u'"));
    application.setAttribute(QStringLiteral("count"), 0);
    applications.appendChild(application);
  }
  application.setAttribute(QStringLiteral("modified"), now);
  // A new element starts at 0 and so ends at 1; a count that is no number also reads as 0.
  application.setAttribute(QStringLiteral("count"), application.attribute(QStringLiteral("count")).toInt() + 1);

  // QSaveFile does not create folders, and the data folder may not exist yet.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Replaced whole or not at all: a reader never meets half a list.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly))
    return false;
  out.write(doc.toByteArray(2));
  // An earlier write error makes commit return false and leaves the old file in place.
  return out.commit();
}

} // namespace tesmo
