// Spelling as you type: the EditSpelling check item, which turns the marks on and off in every
// document window and is remembered between runs in the user's settings, and the pop-up menu
// of the editors, which on an unknown word starts with the dictionary's suggestions.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "richedit/SpellingMarks.h"
#include "richedit/TRichEdit.h"
#include "spelling/Spelling.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTextCursor>

namespace {

const QString SpellingKey = QStringLiteral("Edition/VerificationOrthographique");

// The user's settings: Tesmo/Tesmo.conf in the desktop's configuration folder (XDG).
QSettings userSettings()
{
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tesmo"), QStringLiteral("Tesmo"));
}

// Replaces the word with a suggestion, in the word's format, as one undo step.
void replaceWord(TRichEdit *editor, int start, int length, const QString &with)
{
  const TRichEdit::Command command(editor);
  QTextCursor cursor(editor->document());
  cursor.setPosition(start + 1);
  const QTextCharFormat format = cursor.charFormat();
  cursor.setPosition(start);
  cursor.setPosition(start + length, QTextCursor::KeepAnchor);
  cursor.insertText(with, format);
  editor->setTextCursor(cursor);
}

} // namespace

bool StoredSpellingChoice()
{
  return userSettings().value(SpellingKey, true).toBool();
}

void TMainForm::EditSpellingExecute()
{
  const bool on = EditSpelling->isChecked();
  {
    QSettings settings = userSettings();
    settings.setValue(SpellingKey, on);
  }
  for (TMDIChildForm *child : documentWindows())
    child->EditMDI->setSpellChecking(on);
}

void TMainForm::PopupEditorMenu(TRichEdit *editor, const QPoint &globalPos)
{
  const int position = editor->cursorForPosition(editor->viewport()->mapFromGlobal(globalPos)).position();
  const auto mistake = editor->SpellChecking() ? editor->Spelling().mistakeAt(position) : std::nullopt;
  if (!mistake || !PopupMenu1) {
    PopupEditorMenu(globalPos);
    return;
  }
  // The suggestions, "Ignorer tout" and "Ajouter au dictionnaire" go before the menu's own
  // entries for this once.
  QList<QAction *> added;
  auto add = [&](const QString &name, const QString &caption, auto handler) {
    auto *action = new QAction(caption, PopupMenu1);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, handler);
    added.append(action);
  };
  const QPointer<TRichEdit> target(editor);
  const int start = mistake->start;
  const int length = mistake->length;
  const QString word = mistake->word;
  tesmo::spelling::Dictionary *dictionary = mistake->dictionary;
  const QStringList suggestions = dictionary->suggestions(word, 5);
  for (const QString &suggestion : suggestions) {
    QString caption = suggestion;
    add(QStringLiteral("SpellingSuggestion"), caption.replace(u'&', QStringLiteral("&&")), [=] {
      if (target)
        replaceWord(target, start, length, suggestion);
    });
  }
  if (suggestions.isEmpty()) {
    add(QStringLiteral("SpellingNoSuggestion"), QStringLiteral("(aucune suggestion)"), [] {});
    added.last()->setEnabled(false);
  }
  auto *between = new QAction(PopupMenu1);
  between->setSeparator(true);
  added.append(between);
  // Every document window takes the new word in at once.
  const auto recheckAll = [this] {
    for (TMDIChildForm *child : documentWindows())
      child->EditMDI->Spelling().recheckAll();
  };
  add(QStringLiteral("SpellingIgnoreAll"), QStringLiteral("I&gnorer tout"), [=] {
    dictionary->ignoreAll(word);
    recheckAll();
  });
  add(QStringLiteral("SpellingAddToDictionary"), QStringLiteral("A&jouter au dictionnaire"), [=] {
    dictionary->addToPersonal(word);
    recheckAll();
  });
  auto *separator = new QAction(PopupMenu1);
  separator->setSeparator(true);
  added.append(separator);
  QAction *first = PopupMenu1->actions().value(0);
  PopupMenu1->insertActions(first, added);
  PopupMenu1->exec(globalPos);
  for (QAction *a : added) {
    PopupMenu1->removeAction(a);
    a->deleteLater();
  }
}
