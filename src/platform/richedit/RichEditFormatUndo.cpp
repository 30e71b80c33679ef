// Character formats merged into a selection as one undo step that keeps only what it changed:
// the old format of each run, as its length and its format's index in the document. Qt's own
// step keeps a command of about sixty bytes for every run and paragraph mark, and undoes them
// one at a time; over a whole long document that is megabytes, this a tenth of it.

#include "richedit/TRichEdit.h"
#include "richedit/TRichEditPrivate.h"

#include <QAbstractUndoItem>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#ifdef TESMO_QT_PRIVATE
#include <private/qtextdocument_p.h>
#endif

#include <algorithm>
#include <vector>

namespace {

// A run of characters of one format: how many, and the format's index in its document.
struct FormatRun {
  int length;
  int format;
};

// The runs from start to end, paragraph marks included (a mark's format is the next
// paragraph's character format), one after the other.
std::vector<FormatRun> runsBetween(const QTextDocument *doc, int start, int end)
{
  std::vector<FormatRun> runs;
  const auto add = [&runs](int length, int format) {
    if (!runs.empty() && runs.back().format == format)
      runs.back().length += length;
    else
      runs.push_back({length, format});
  };
#ifdef TESMO_QT_PRIVATE
  // Straight through Qt's fragments, paragraph marks among them: a tenth of the time.
  const QTextDocumentPrivate *store = QTextDocumentPrivate::get(doc);
  auto it = store->find(start);
  for (int position = it.atEnd() ? end : int(it.position()); !it.atEnd() && position < end; ++it) {
    const int size = int(it.value()->size_array[0]);
    const int from = std::max(start, position);
    const int to = std::min(end, position + size);
    if (from < to)
      add(to - from, it.value()->format);
    position += size;
  }
  return runs;
#endif
  for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int from = std::max(start, fragment.position());
      const int to = std::min(end, fragment.position() + fragment.length());
      if (from < to)
        add(to - from, fragment.charFormatIndex());
    }
    const int mark = block.position() + block.length() - 1;
    if (mark >= start && mark < end && block.next().isValid())
      add(1, block.next().charFormatIndex());
  }
  return runs;
}

class FormatUndo : public QAbstractUndoItem {
public:
  FormatUndo(QTextDocument *doc, int start, int end, std::vector<FormatRun> runs, const QTextCharFormat &merged)
      : m_doc(doc), m_start(start), m_end(end), m_runs(std::move(runs)), m_merged(merged)
  {
  }

  // Called from the document's own undo, which records nothing meanwhile.
  void undo() override
  {
    if (!m_doc)
      return;
    const QList<QTextFormat> formats = m_doc->allFormats();
#ifdef TESMO_QT_PRIVATE
    // Without a cursor, which would find each run's place on its line.
    QTextDocumentPrivate *store = QTextDocumentPrivate::get(m_doc);
#else
    QTextCursor cursor(m_doc);
#endif
    int position = m_start;
    for (const FormatRun &run : m_runs) {
      if (run.format >= 0 && run.format < formats.size()) {
#ifdef TESMO_QT_PRIVATE
        store->setCharFormat(position, run.length, formats.at(run.format).toCharFormat());
#else
        cursor.setPosition(position);
        cursor.setPosition(position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(formats.at(run.format).toCharFormat());
#endif
      }
      position += run.length;
    }
  }

  void redo() override
  {
    if (!m_doc)
      return;
    QTextCursor cursor(m_doc);
    cursor.setPosition(m_start);
    cursor.setPosition(m_end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(m_merged);
  }

private:
  QPointer<QTextDocument> m_doc;
  int m_start;
  int m_end;
  std::vector<FormatRun> m_runs;
  QTextCharFormat m_merged;
};

} // namespace

void TRichEdit::mergeSelectionFormat(const QTextCharFormat &format)
{
  QTextDocument *doc = document();
  const QTextCursor cursor = textCursor();
  // Inside a command its edits are one step of Qt's, and a selection inside a table is formatted
  // cell by cell: those keep Qt's record.
  if (!cursor.hasSelection() || cursor.hasComplexSelection() || d->commands > 0 || !doc->isUndoRedoEnabled()) {
    mergeCurrentCharFormat(format);
    return;
  }
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  std::vector<FormatRun> runs = runsBetween(doc, start, end);
  // The change is recorded by the step below alone. Turning the history off empties it, which
  // loses nothing: only the last step is ever undone.
  doc->setUndoRedoEnabled(false);
  mergeCurrentCharFormat(format);
  doc->setUndoRedoEnabled(true);
  doc->setModified(true);
  doc->appendUndoItem(new FormatUndo(doc, start, end, std::move(runs), format));
}
