// Character and paragraph formatting from the format toolbar, and the toolbar showing the
// formatting at a document's caret. Every handler works on the active document and does
// nothing while ReflectSelection writes the controls, except the colour command, which only a
// user can start.

#include "MainUnit.h"

#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "platform/Error.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QScopedValueRollback>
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

// Writes a check button's down state without running its action.
void setDown(QToolButton *button, bool down)
{
  if (!button)
    return;
  if (QAction *action = button->defaultAction()) {
    if (action->isChecked() != down)
      action->setChecked(down);
  } else if (button->isChecked() != down) {
    button->setChecked(down);
  }
}

// The name shows in the edit part; the item of that name, if any, becomes the selected one,
// so that what the box shows and what it would apply agree.
void showFontName(QComboBox *box, const QString &name)
{
  const int index = box->findText(name, Qt::MatchFixedString);
  bool changed = false;
  if (box->currentIndex() != index) {
    box->setCurrentIndex(index);
    changed = true;
  }
  if (box->currentText() != name) {
    box->setEditText(name);
    changed = true;
  }
  // A long name shows from its start, not scrolled to its end.
  if (changed && box->lineEdit())
    box->lineEdit()->setCursorPosition(0);
}

// Only the button's own style changes, on every selected character: the other styles of each
// run stay as the user left them (writing back the set read at the selection's start would
// spread that run's styles over the whole selection).
void applyStyle(TMDIChildForm *child, TFontStyle member, bool on)
{
  CurrentTextAttributes(child->EditMDI, false).setStyleMember(member, on);
}

} // namespace

void TMainForm::ReflectSelection(TRichEdit *editor)
{
  // Cleared again however the writing ends.
  const QScopedValueRollback<qint32> updating(UpdatingControls, ~qint32(0));
  TTextAttributes &selection = editor->SelAttributes();
  TParaAttributes &paragraph = editor->Paragraph();
  const TFontStyles style = selection.Style();
  setDown(ToolBold, style.testFlag(fsBold));
  setDown(ToolItalic, style.testFlag(fsItalic));
  setDown(ToolUnderline, style.testFlag(fsUnderline));
  setDown(ToolBullets, paragraph.Numbering() == TParaAttributes::nsBullet);
  if (EditFontSize)
    EditFontSize->setText(QString::number(selection.Size()));
  if (ComboBoxFonts)
    showFontName(ComboBoxFonts, selection.Name());
  // Only the button of the paragraph's alignment is pressed (its group releases the others);
  // justified text presses none.
  QToolButton *const alignButtons[] = {ToolLeftAlign, ToolRightAlign, ToolCenter}; // by alignment
  static_assert(TParaAttributes::taLeftJustify == 0 && TParaAttributes::taRightJustify == 1 &&
                TParaAttributes::taCenter == 2);
  if (const int alignment = paragraph.Alignment(); alignment >= 0 && alignment < 3)
    setDown(alignButtons[alignment], true);
  ReflectCaretPosition(editor);
}

void TMainForm::BoldExecute()
{
  if (UpdatingControls || !ActiveChild)
    return;
  applyStyle(ActiveChild, fsBold, isDown(ToolBold, Bold));
}

void TMainForm::ItalicExecute()
{
  if (UpdatingControls || !ActiveChild)
    return;
  applyStyle(ActiveChild, fsItalic, isDown(ToolItalic, Italic));
}

void TMainForm::UnderlineExecute()
{
  if (UpdatingControls || !ActiveChild)
    return;
  applyStyle(ActiveChild, fsUnderline, isDown(ToolUnderline, Underline));
}

void TMainForm::AlignButtonsExecute(QAction *sender)
{
  if (UpdatingControls || !ActiveChild || !sender)
    return;
  // The action carries the alignment: 0 left, 1 right, 2 centre.
  const QVariant tag = sender->data().isValid() ? sender->data() : sender->property("Tag");
  ActiveChild->EditMDI->Paragraph().setAlignment(tag.toInt());
}

void TMainForm::TextColorExecute()
{
  // The dialog, made with the window, keeps the colour last chosen.
  if (!ActiveChild || ColorDialog->exec() != QDialog::Accepted)
    return;
  const QColor chosen =
      ColorDialog->selectedColor().isValid() ? ColorDialog->selectedColor() : ColorDialog->currentColor();
  CurrentTextAttributes(ActiveChild->EditMDI, false).setColor(chosen);
}

void TMainForm::BulletsExecute()
{
  if (UpdatingControls || !ActiveChild)
    return;
  // Bullets raise a left indent below 10 points to 10; none sets it to 0.
  ActiveChild->EditMDI->Paragraph().setNumbering(isDown(ToolBullets, Bullets) ? TParaAttributes::nsBullet
                                                                               : TParaAttributes::nsNone);
}

void TMainForm::EditFontSizeChange()
{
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
  if (UpdatingControls || !ActiveChild)
    return;
  // The selected item's name, not the typed text.
  const int index = ComboBoxFonts->currentIndex();
  CurrentTextAttributes(ActiveChild->EditMDI, false).setName(index >= 0 ? ComboBoxFonts->itemText(index)
                                                                       : QString());
}
