#pragma once
// The reader's last layer: puts text runs, inline objects, paragraphs, lists and tables into a
// QTextDocument through one QTextCursor, one insertion per run of identical format.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextList>
#include <QTextListFormat>

class QTextDocument;
class QTextList;
class QTextTable;

namespace tesmo::rtf {

// What the builder needs to know about the paragraph being read.
struct ParagraphContext {
  QTextBlockFormat format;
  int listKey = 0;              // 0: not in a list; paragraphs with the same key share a QTextList
  QTextListFormat listFormat;
  bool inTable = false;
  QList<int> cellRightEdges;    // \cellx of the current row, twips
  int rowLeft = 0;              // \trleft, twips
};

class RtfDocumentBuilder {
public:
  explicit RtfDocumentBuilder(QTextDocument *document);
  ~RtfDocumentBuilder();
  RtfDocumentBuilder(const RtfDocumentBuilder &) = delete;
  RtfDocumentBuilder &operator=(const RtfDocumentBuilder &) = delete;

  // Called before any content of a paragraph: enters, moves through or leaves a table.
  void prepare(const ParagraphContext &paragraph);

  void insertText(const QString &text, const QTextCharFormat &format);
  void insertObject(const QTextCharFormat &format); // one object replacement character
  int position() const { return m_cursor.position(); }
  // Inserts an object at an earlier position of the current paragraph and comes back to the end.
  void insertObjectAt(int position, const QTextCharFormat &format);

  void endParagraph(const ParagraphContext &paragraph, const QTextCharFormat &markFormat);
  void pageBreak();
  void endCell(const ParagraphContext &paragraph);
  void endRow();
  void finish(const ParagraphContext &lastParagraph);

  bool paragraphHasContent() const { return m_blockHasContent; }

private:
  void applyParagraph(const ParagraphContext &paragraph);
  void startTable(const ParagraphContext &paragraph);
  void leaveTable();
  void moveToCell(int row, int column);

  QTextDocument *m_document;
  QTextCursor m_cursor;
  bool m_undoWasEnabled;
  bool m_blockHasContent = false;
  bool m_pageBreakPending = false;
  bool m_lastEndedByPar = false;
  // Lists of the run of list paragraphs going on; Qt deletes a list that loses its last block.
  QHash<int, QPointer<QTextList>> m_lists;

  QTextTable *m_table = nullptr;
  int m_row = 0;
  int m_column = 0;
  bool m_cellPending = false;
  bool m_rowPending = false;
};

} // namespace tesmo::rtf
