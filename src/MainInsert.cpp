// The insert commands: the date and the time as text, pictures from files, files as links.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "MainCommands.h"
#include "OleOperations.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QDateTime>
#include <QFileDialog>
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
  if (ActiveChild)
    ActiveChild->EditMDI->setSelText(DateText(QDate::currentDate()));
}

void TMainForm::InsertTimeExecute()
{
  if (ActiveChild)
    ActiveChild->EditMDI->setSelText(TimeText(QTime::currentTime()));
}

void TMainForm::InsertImageExecute()
{
  const QPointer<TMDIChildForm> child = ActiveChild; // the dialog may activate another window
  if (!child || !ExecuteFileDialog(OpenPictureDialog1) || !child)
    return;
  guarded([&] { InsertPictures(child->EditMDI, DialogFiles(OpenPictureDialog1)); });
}

void TMainForm::InsertFileExecute()
{
  const QPointer<TMDIChildForm> child = ActiveChild;
  if (!child || !ExecuteFileDialog(OpenDialog1) || !child)
    return;
  guarded([&] { InsertLinkedFiles(child->EditMDI, DialogFiles(OpenDialog1)); });
}
