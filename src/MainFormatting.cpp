// Character and paragraph formatting from the format toolbar. Every handler first finds its
// document and then does nothing while the selection synchronisation writes the controls,
// except the colour command, which only a user can start.

#include "MainUnit.h"

#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "platform/Error.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

namespace {

// A check button's state after its click: the button's own, or its action's while the
// button does not exist.
bool isDown(QToolButton *button, QAction *action)
{
  if (button)
    return button->isChecked();
  return action && action->isChecked();
}

// Only the button's own style changes, on every selected character: the other styles of each
// run stay as the user left them (writing back the set read at the selection's start would
// spread that run's styles over the whole selection).
void applyStyle(TMDIChildForm *child, TFontStyle member, bool on)
{
  CurrentTextAttributes(child->EditMDI, false).setStyleMember(member, on);
}

} // namespace

void TMainForm::BoldExecute()
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild)
    return;
  applyStyle(ActiveChild, fsBold, isDown(ToolBold, Bold));
}

void TMainForm::ItalicExecute()
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild)
    return;
  applyStyle(ActiveChild, fsItalic, isDown(ToolItalic, Italic));
}

void TMainForm::UnderlineExecute()
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild)
    return;
  applyStyle(ActiveChild, fsUnderline, isDown(ToolUnderline, Underline));
}

void TMainForm::AlignButtonsExecute(QAction *sender)
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild || !sender)
    return;
  // The action carries the alignment: 0 left, 1 right, 2 centre.
  const QVariant tag = sender->data().isValid() ? sender->data() : sender->property("Tag");
  ActiveChild->EditMDI->Paragraph().setAlignment(tag.toInt());
}

void TMainForm::TextColorExecute()
{
  ActiveChild = activeDocumentWindow();
  if (!ActiveChild)
    return;
  QColor chosen;
  if (ColorDialog) {
    if (ColorDialog->exec() != QDialog::Accepted)
      return;
    chosen = ColorDialog->selectedColor().isValid() ? ColorDialog->selectedColor() : ColorDialog->currentColor();
  } else {
    static QColor last = Qt::black;
    chosen = QColorDialog::getColor(last, this);
    if (!chosen.isValid())
      return;
    last = chosen;
  }
  CurrentTextAttributes(ActiveChild->EditMDI, false).setColor(chosen);
}

void TMainForm::BulletsExecute()
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild)
    return;
  // Bullets raise a left indent below 10 points to 10; none sets it to 0.
  ActiveChild->EditMDI->Paragraph().setNumbering(isDown(ToolBullets, Bullets) ? TParaAttributes::nsBullet
                                                                               : TParaAttributes::nsNone);
}

void TMainForm::EditFontSizeChange()
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild)
    return;
  const QString text = EditFontSize->text();
  bool ok = false;
  const int size = text.toInt(&ok, 10);
  if (!ok)
    throw tesmo::Error(QStringLiteral("'%1' n'est pas une valeur entière correcte.").arg(text));
  CurrentTextAttributes(ActiveChild->EditMDI, false).setSize(size);
}

void TMainForm::ComboBoxFontsChange()
{
  ActiveChild = activeDocumentWindow();
  if (UpdatingControls || !ActiveChild)
    return;
  // The selected item's name, not the typed text.
  const int index = ComboBoxFonts->currentIndex();
  CurrentTextAttributes(ActiveChild->EditMDI, false).setName(index >= 0 ? ComboBoxFonts->itemText(index)
                                                                       : QString());
}
