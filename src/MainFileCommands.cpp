// Open, Save, Save As and Print.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "MainCommands.h"
#include "Error.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QApplication>
#include <QFileDialog>

namespace {

void markSaved(TMDIChildForm *w)
{
  w->EditMDI->setModified(false);
  w->EditMDIChange();
  if (MainForm)
    MainForm->NoteRecentFile(w->Caption());
}

} // namespace

bool IsUntitledCaption(const QString &caption)
{
  return caption.startsWith(QStringLiteral("Sans Nom"), Qt::CaseSensitive);
}

void TMainForm::OpenExecute()
{
  if (!ExecuteFileDialog(OpenDialog))
    return;
  OpenDocumentWindow(DialogFileName(OpenDialog));
}

void TMainForm::FileSaveExecute()
{
  if (!ActiveChild)
    return;
  if (IsUntitledCaption(ActiveChild->Caption())) {
    SaveDocumentAs(ActiveChild);
    return;
  }
  // SaveDocumentFile shows the hourglass while it writes, and only then.
  if (SaveDocumentFile(ActiveChild->EditMDI->Lines(), ActiveChild->Caption(), false))
    markSaved(ActiveChild);
}

void TMainForm::FileSaveAsExecute()
{
  if (ActiveChild)
    SaveDocumentAs(ActiveChild);
}

bool TMainForm::SaveDocumentAs(TMDIChildForm *w)
{
  if (!w || !ExecuteFileDialog(SaveDialog))
    return false;
  const QString fileName = DialogFileName(SaveDialog);
  if (!SaveDocumentFile(w->EditMDI->Lines(), fileName, true))
    return false;
  w->setCaption(fileName);
  markSaved(w);
  return true;
}

void TMainForm::PrintMDIExecute()
{
  if (!ActiveChild)
    return;
  // A missing printer or a refused job goes to the default error dialog.
  guarded([this] { ActiveChild->EditMDI->Print(QStringLiteral("Impression")); });
}
