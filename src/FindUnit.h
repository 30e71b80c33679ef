#pragma once
// The find and replace dialog: modeless, above the main window, working on the editor of the
// active document window whichever it is at the moment a button is pressed.

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TRichEdit;

namespace tesmo::richedit { class DocumentSearch; }

class TFindDialog : public QDialog {
  Q_OBJECT
public:
  // editor: the editor the dialog works on now, or none.
  TFindDialog(QWidget *parent, std::function<TRichEdit *()> editor);

  QLineEdit *FindText = nullptr;
  QLabel *ReplaceLabel = nullptr;
  QLineEdit *ReplaceText = nullptr;
  QCheckBox *MatchCase = nullptr;
  QCheckBox *WholeWord = nullptr;
  QCheckBox *RegularExpression = nullptr;
  QRadioButton *DirectionUp = nullptr;
  QRadioButton *DirectionDown = nullptr;
  QPushButton *FindNextButton = nullptr;
  QPushButton *ReplaceButton = nullptr;
  QPushButton *ReplaceAllButton = nullptr;
  QPushButton *CloseButton = nullptr;

  // Shows the dialog in find or replace mode, the text to find taken from the editor's
  // selection when it holds one line at most.
  void Open(bool replaceMode);
  bool ReplaceMode() const { return m_replaceMode; }

  // Selects the next match in the editor and scrolls it into view; at the end of the document
  // offers to go on from the start. False when nothing was found.
  bool FindNext();
  // Replaces the selection when it is a match, then finds the next one.
  bool Replace();
  // Replaces every match of the document as one undo step; returns how many.
  int ReplaceAll();
  // Brings the buttons up to date with the active editor and the texts.
  void UpdateButtons();

Q_SIGNALS:
  // A message for the status bar's hint panel.
  void Hint(const QString &text);

private:
  tesmo::richedit::DocumentSearch search() const;
  bool searchValid(const tesmo::richedit::DocumentSearch &search);
  void notFound();

  std::function<TRichEdit *()> m_editor;
  bool m_replaceMode = false;
};
