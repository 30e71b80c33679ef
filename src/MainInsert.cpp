// The insert commands: the date and the time as text, pictures from files.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "MainCommands.h"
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

void TMainForm::InsertImageExecute()
{
  ActiveChild = activeDocumentWindow();
  if (!ActiveChild || !ExecuteFileDialog(OpenPictureDialog1))
    return;
  for (const QString &fileName : DialogFiles(OpenPictureDialog1)) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
      return;
    const QByteArray data = file.readAll();
    const QImage image = QImage::fromData(data);
    if (image.isNull())
      return;
    ActiveChild->EditMDI->insertPicture(image, data, QFileInfo(fileName).suffix().toLower());
  }
}

// Linked files come with the OLE layer.
void TMainForm::InsertFileExecute() {}
