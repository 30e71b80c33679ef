#pragma once
// Spelling as you type: the words of an editor's text that the dictionary of their language
// does not know get a red wavy underline. The marks are extra selections of the editor, which
// both document layouts draw over the text: never part of the document, never printed or
// saved, never an edit. What is on screen is checked first, when it comes into view; the rest
// of the document a slice at a time in idle time. A paragraph's verdicts are kept until its
// text or the languages of its runs change.
//
// The language of a word is its run's (model::Language, \lang), else the document's
// (model::DocumentLanguage, \deflang), else the locale's; text marked model::NoProof is not
// checked, nor text in a language without an installed dictionary.

#include <QBasicTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTextBlock;
class QTextDocument;
class QTextEdit;

namespace tesmo::spelling { class Dictionary; }

namespace tesmo::richedit {

class SpellingMarks : public QObject {
  Q_OBJECT
public:
  explicit SpellingMarks(QTextEdit *editor);
  ~SpellingMarks() override;

  void setEnabled(bool enabled);
  bool isEnabled() const { return m_enabled; }

  // The editor shows another document.
  void documentReplaced();

  struct Mistake {
    int start = 0; // document position
    int length = 0;
    QString word;
    spelling::Dictionary *dictionary = nullptr;
  };
  // The unknown word at or around a document position (a click on it), if any.
  std::optional<Mistake> mistakeAt(int position);
  // After words were ignored or added: every verdict is made again.
  void recheckAll();

  // The words marked now (document ranges), as drawn.
  QList<std::pair<int, int>> marked() const;
  // Checks what is on screen and marks it now (and after each change, once typing pauses).
  void refreshVisible();

protected:
  void timerEvent(QTimerEvent *event) override;

private:
  struct Verdict {
    size_t key = 0;                     // the paragraph's text and languages when checked
    QList<std::pair<int, int>> unknown; // offsets in the paragraph
  };
  const Verdict &verdictFor(const QTextBlock &block);
  QList<std::pair<int, int>> check(const QTextBlock &block) const;
  size_t keyOf(const QTextBlock &block) const;
  spelling::Dictionary *dictionaryFor(int languageId) const;
  void contentsChanged(int from, int removed, int added);
  void connectDocument();

  QTextEdit *m_editor;
  QPointer<QTextDocument> m_document;
  QObject *m_documentContext = nullptr;
  bool m_enabled = false;
  QHash<int, Verdict> m_verdicts; // by the paragraph's fragment index
  QBasicTimer m_pause;            // the check after a change, once typing pauses
  QBasicTimer m_idle;             // the rest of the document, a slice at a time
  int m_idleBlock = 0;
  int m_typingAt = -1;            // the end of the word being typed: not marked yet
  bool m_settling = false;        // a new document, until its first screen is shown
  mutable QHash<int, spelling::Dictionary *> m_dictionaries; // by language id
  mutable QHash<int, bool> m_known; // language ids already looked up
};

} // namespace tesmo::richedit
