// The recent files of the file menu, and files dropped on the main window.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "RecentFiles.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>

namespace {

// Keeps the order of the URLs and drops those that name no local file, such as web links.
QStringList localFiles(const QList<QUrl> &urls)
{
  QStringList files;
  for (const QUrl &url : urls)
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      files.append(url.toLocalFile());
  return files;
}

// Drag enter, drag move and drop all use this test, so they agree on what is accepted. One local
// file among other links is enough; null data gives false.
bool offersFiles(const QMimeData *data)
{
  return data && data->hasUrls() && !localFiles(data->urls()).isEmpty();
}

} // namespace

void TMainForm::NoteRecentFile(const QString &fileName)
{
  tesmo::RecentFiles::add(fileName);
  UpdateRecentFilesMenu();
}

void TMainForm::UpdateRecentFilesMenu()
{
  const QStringList files = tesmo::RecentFiles::list();
  for (int i = 0; i < int(MRecentFiles.size()); ++i) {
    QAction *entry = MRecentFiles.at(i);
    // value() gives an empty string past the end of the list, so with three files the fourth entry
    // is hidden and its data cleared.
    const QString file = files.value(i);
    entry->setVisible(!file.isEmpty());
    entry->setData(file);
    if (file.isEmpty())
      continue;
    QString name = FileNameWithoutFolder(file);
    // A single "&" would mark a shortcut letter, so it is doubled: "a&b.rtf" as first entry reads
    // "&1 a&&b.rtf".
    name.replace(u'&', QStringLiteral("&&"));
    // The number is filled in before the name, so a "%1" inside a file name is not taken for a
    // place marker.
    entry->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
    // The caption has only the name; the full path in the hint tells apart files of the same name.
    entry->setProperty("Hint", file);
    entry->setToolTip(file);
    entry->setStatusTip(file);
  }
  if (MFile)
    if (QAction *separator = MFile->findChild<QAction *>(QStringLiteral("MRecentSeparator")))
      separator->setVisible(!files.isEmpty());
}

void TMainForm::RecentFileExecute(QAction *sender)
{
  const QString file = sender ? sender->data().toString() : QString();
  if (file.isEmpty())
    return;
  // A folder fails this test as well as a missing file; either way the entry leaves the list and
  // no window opens.
  if (!QFileInfo(file).isFile()) {
    // The message of a failed load, from a load that fails as this one would.
    TRichEdit scratch;
    LoadDocumentFile(scratch.Lines(), file);
    tesmo::RecentFiles::remove(file);
    UpdateRecentFilesMenu();
    return;
  }
  OpenDocumentWindow(file);
}

// The result tells whether the URLs held a local file, not whether the files could be loaded.
bool TMainForm::OpenDroppedFiles(const QList<QUrl> &urls)
{
  const QStringList files = localFiles(urls);
  for (const QString &file : files)
    OpenDocumentWindow(QFileInfo(file).absoluteFilePath());
  return !files.isEmpty();
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
  if (offersFiles(event->mimeData()))
    event->acceptProposedAction();
  else
    QMainWindow::dragEnterEvent(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent *event)
{
  if (offersFiles(event->mimeData()))
    event->acceptProposedAction();
  else
    QMainWindow::dragMoveEvent(event);
}

void TMainForm::dropEvent(QDropEvent *event)
{
  if (!offersFiles(event->mimeData())) {
    QMainWindow::dropEvent(event);
    return;
  }
  // Copied now, because the event and its data no longer exist when the queued call runs.
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  // Opened once the drag is over: a load error's message must not show inside the drop.
  QMetaObject::invokeMethod(this, [this, urls] { guarded([&] { OpenDroppedFiles(urls); }); }, Qt::QueuedConnection);
}
