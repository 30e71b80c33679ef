// Open, Save, Save As and Print, and the save question when a document window closes.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "MainCommands.h"
#include "Error.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::StandardButton askToSave(QWidget *parent, const QString &text)
{
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Attention"), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  FitCaption(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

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
  ActiveChild = activeDocumentWindow();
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
  ActiveChild = activeDocumentWindow();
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
  ActiveChild = activeDocumentWindow();
  if (!ActiveChild)
    return;
  // A missing printer or a refused job goes to the default error dialog.
  guarded([this] { ActiveChild->EditMDI->Print(QStringLiteral("Impression")); });
}

bool TMDIChildForm::FormCloseQuery()
{
  if (!EditMDI->Modified())
    return true;
  if (IsUntitledCaption(Caption())) {
    switch (askToSave(this, QStringLiteral("Voulez-vous enregistrer la fiche : %1?").arg(Caption()))) {
    case QMessageBox::Yes:
      return MainForm->SaveDocumentAs(this); // this window, whichever is active
    case QMessageBox::No:
      return true;
    default:
      return false;
    }
  }
  switch (askToSave(this,
                    QStringLiteral("Voulez-vous enregistrer les modifications de la fiche : %1?").arg(Caption()))) {
  case QMessageBox::Yes:
    // Saved is saved, also when a later window cancels the quit.
    if (!SaveDocumentFile(EditMDI->Lines(), Caption(), false))
      return false;
    markSaved(this);
    return true;
  case QMessageBox::No:
    return true;
  default:
    return false;
  }
}
