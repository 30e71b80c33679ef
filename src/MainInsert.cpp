// The insert commands: the date and the time as text, pictures from files.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "Error.h"
#include "MainCommands.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLocale>

// The names and separators of the regional settings in force when the program started.
QString DateText(const QDate &date)
{
  return QLocale().toString(date, QStringLiteral("dddd d MMMM yyyy"));
}

QString TimeText(const QTime &time)
{
  return QLocale().toString(time, QStringLiteral("HH:mm"));
}

void TMainForm::InsertDateExecute()
{
  ActiveChild = activeDocumentWindow();
  if (ActiveChild)
    ActiveChild->EditMDI->setSelText(DateText(QDate::currentDate()));
}

void TMainForm::InsertTimeExecute()
{
  ActiveChild = activeDocumentWindow();
  if (ActiveChild)
    ActiveChild->EditMDI->setSelText(TimeText(QTime::currentTime()));
}

namespace {

// Inserts the pictures in order; the first that cannot be inserted ends the command with its
// error, and those already inserted stay.
void insertPictureFiles(TRichEdit *editor, const QStringList &fileNames)
{
  static const QStringList kinds = {QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("wmf"),
                                    QStringLiteral("emf"), QStringLiteral("jpg"), QStringLiteral("jpeg")};
  for (const QString &fileName : fileNames) {
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (!kinds.contains(extension))
      throw tesmo::Error(QStringLiteral("Extension de fichier graphique inconnue (.%1)").arg(extension));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
      throw tesmo::Error(QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(FileNameWithoutFolder(fileName)));
    const QByteArray data = file.readAll();
    const QImage image = QImage::fromData(data);
    if (image.isNull())
      throw tesmo::Error(
          QStringLiteral("Le fichier image %1 est endommagé ou illisible.").arg(FileNameWithoutFolder(fileName)));
    // Pictures reach the document the way the clipboard carries them, and it carries no icons.
    if (extension == QLatin1String("ico"))
      throw tesmo::Error(QStringLiteral("Le Presse-papiers ne supporte pas les icônes"));
    editor->insertPicture(image, data, extension);
  }
}

} // namespace

void TMainForm::InsertImageExecute()
{
  ActiveChild = activeDocumentWindow();
  const QPointer<TMDIChildForm> child = ActiveChild; // the idle update rewrites ActiveChild
  if (!child || !ExecuteFileDialog(OpenPictureDialog1) || !child)
    return;
  guarded([&] { insertPictureFiles(child->EditMDI, DialogFiles(OpenPictureDialog1)); });
}

// Linked files come with the OLE layer.
void TMainForm::InsertFileExecute() {}
