// The find, find-next and replace commands, through one modeless dialog that works on the
// active document window.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "FindUnit.h"
#include "richedit/TRichEdit.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

TFindDialog *findDialog(TMainForm *form)
{
  if (!form->FindDialog) {
    form->FindDialog = new TFindDialog(form, [form]() -> TRichEdit * {
      TMDIChildForm *child = form->activeChild();
      return child ? child->EditMDI : nullptr;
    });
    QObject::connect(form->FindDialog, &TFindDialog::Hint, form->StatusBar,
                     [form](const QString &text) { form->StatusBar->showMessage(text, 5000); });
    // The dialog follows the active window: its buttons wait for one.
    QObject::connect(form->MdiArea, &QMdiArea::subWindowActivated, form->FindDialog,
                     [form] { form->FindDialog->UpdateButtons(); });
  }
  return form->FindDialog;
}

} // namespace

void TMainForm::EditFindExecute()
{
  if (!ActiveChild)
    return;
  findDialog(this)->Open(false);
}

void TMainForm::EditReplaceExecute()
{
  if (!ActiveChild)
    return;
  findDialog(this)->Open(true);
}

void TMainForm::EditFindNextExecute()
{
  if (!ActiveChild)
    return;
  TFindDialog *dialog = findDialog(this);
  // Nothing to find yet: the dialog asks for it.
  if (dialog->FindText->text().isEmpty()) {
    dialog->Open(false);
    return;
  }
  dialog->FindNext();
}
