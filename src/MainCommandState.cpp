// The command-state update run whenever the program falls idle, and the Undo and Select-all
// commands.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "MainCommands.h"
#include "richedit/TRichEdit.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace {

const QString UndoCaption = QStringLiteral("&Annuler");

void setUndoLook(TMainForm *form)
{
  SetActionLook(form, form->Undo, UndoCaption, 3, QStringLiteral("Annuler|Annule la dernière modification"));
}

void setRedoLook(TMainForm *form)
{
  SetActionLook(form, form->Undo, QStringLiteral("&Répéter"), 4,
                QStringLiteral("Répéter|Répète la dernière annulation"));
}

void setWidgetEnabled(QWidget *widget, bool enabled)
{
  if (widget && widget->isEnabled() != enabled)
    widget->setEnabled(enabled);
}

// Qt has no idle-time update of actions: run it each time the event loop is about to wait.
class IdleHook : public QObject {
public:
  explicit IdleHook(TMainForm *form) : QObject(form)
  {
    setObjectName(QStringLiteral("IdleHook"));
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
      connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, form, &TMainForm::ActionListUpdate);
  }
};

} // namespace

void InstallIdleHook(TMainForm *form)
{
  if (!form->findChild<QObject *>(QStringLiteral("IdleHook"), Qt::FindDirectChildrenOnly))
    new IdleHook(form);
}

void TMainForm::ActionListUpdate()
{
  if (!Undo)
    return;

  UpdateCommandStates(this);
  // Nothing to undo: the next Undo undoes again.
  if (!Undo->isEnabled())
    setUndoLook(this);
  const bool document = ActiveChild != nullptr;
  setWidgetEnabled(EditFontSize, document);
  setWidgetEnabled(ComboBoxFonts, document);
  setWidgetEnabled(UpDown, document);
}

void TMainForm::UndoExecute()
{
  if (!ActiveChild || !ActiveChild->EditMDI->CanUndo())
    return;
  ActiveChild->EditMDI->Undo();
  if (Undo->text() == UndoCaption)
    setRedoLook(this);
  else
    setUndoLook(this);
}

void TMainForm::SelectExecute()
{
  if (!ActiveChild)
    return;
  ActiveChild->EditMDI->setSelStart(0);
  ActiveChild->EditMDI->setSelLength(int(ActiveChild->EditMDI->Text().size()));
}
