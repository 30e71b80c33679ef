#include "rtf/RtfDocumentBuilder.h"

#include "rtf/Units.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace tesmo::rtf {

RtfDocumentBuilder::RtfDocumentBuilder(QTextDocument *document)
    : m_document(document), m_undoWasEnabled(document->isUndoRedoEnabled())
{
  // Loading is not an edit: no undo history, and one change notification at the end.
  m_document->setUndoRedoEnabled(false);
  m_document->clear();
  m_cursor = QTextCursor(m_document);
  m_cursor.beginEditBlock();
}

RtfDocumentBuilder::~RtfDocumentBuilder()
{
  m_cursor.endEditBlock();
  m_document->setUndoRedoEnabled(m_undoWasEnabled);
}

void RtfDocumentBuilder::prepare(const ParagraphContext &paragraph)
{
  // Between a \cell and its row's \row, text belongs to the next cell even where a writer
  // left out \intbl.
  if (paragraph.inTable || (m_table && m_cellPending && !m_rowPending)) {
    if (!m_table) {
      startTable(paragraph);
    } else if (m_rowPending) {
      m_rowPending = false;
      m_cellPending = false;
      if (m_row + 1 >= m_table->rows())
        m_table->appendRows(1);
      moveToCell(m_row + 1, 0);
    } else if (m_cellPending) {
      m_cellPending = false;
      if (m_column + 1 >= m_table->columns()) {
        m_table->appendColumns(1);
        QTextTableFormat format = m_table->format();
        QList<QTextLength> widths = format.columnWidthConstraints();
        if (!widths.isEmpty()) {
          while (widths.size() < m_table->columns())
            widths.append(QTextLength());
          format.setColumnWidthConstraints(widths);
          m_table->setFormat(format);
        }
      }
      moveToCell(m_row, m_column + 1);
    }
  } else if (m_table) {
    leaveTable();
  }
}

void RtfDocumentBuilder::startTable(const ParagraphContext &paragraph)
{
  // A table that follows a paragraph takes the place of the empty paragraph opened after it,
  // so that no blank line appears between them.
  if (!m_blockHasContent && m_cursor.block().length() == 1 && m_cursor.block().previous().isValid()) {
    QTextCursor previous(m_cursor.block().previous());
    if (!previous.currentTable() && m_cursor.currentFrame() == previous.currentFrame() && !m_pageBreakPending) {
      m_cursor.deletePreviousChar();
    }
  }
  m_lists.clear();

  const int columns = std::max<int>(1, static_cast<int>(paragraph.cellRightEdges.size()));
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setBorderCollapse(true);
  format.setCellSpacing(0);
  format.setCellPadding(4);
  if (!paragraph.cellRightEdges.isEmpty()) {
    QList<QTextLength> widths;
    int left = paragraph.rowLeft;
    bool usable = true;
    for (int edge : paragraph.cellRightEdges) {
      const double px = units::twipsToPixels(static_cast<double>(edge) - left);
      if (px <= 0 || px > 100000)
        usable = false;
      widths.append(QTextLength(QTextLength::FixedLength, px));
      left = edge;
    }
    if (usable)
      format.setColumnWidthConstraints(widths);
  }
  m_table = m_cursor.insertTable(1, columns, format);
  m_row = 0;
  m_column = 0;
  m_cellPending = false;
  m_rowPending = false;
  m_blockHasContent = false;
}

void RtfDocumentBuilder::moveToCell(int row, int column)
{
  m_row = row;
  m_column = column;
  m_cursor = m_table->cellAt(row, column).firstCursorPosition();
  m_blockHasContent = false;
  m_lists.clear();
}

void RtfDocumentBuilder::leaveTable()
{
  m_cursor.setPosition(m_table->lastPosition() + 1);
  m_table = nullptr;
  m_cellPending = false;
  m_rowPending = false;
  m_blockHasContent = m_cursor.block().length() > 1;
  m_lists.clear();
}

void RtfDocumentBuilder::insertText(const QString &text, const QTextCharFormat &format)
{
  if (text.isEmpty())
    return;
  m_cursor.insertText(text, format);
  m_blockHasContent = true;
}

void RtfDocumentBuilder::insertObject(const QTextCharFormat &format)
{
  m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
  m_blockHasContent = true;
}

void RtfDocumentBuilder::insertObjectAt(int position, const QTextCharFormat &format)
{
  const int end = m_cursor.position();
  if (position < m_cursor.block().position() || position > end) {
    insertObject(format);
    return;
  }
  m_cursor.setPosition(position);
  m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
  m_cursor.setPosition(end + 1);
  m_blockHasContent = true;
}

void RtfDocumentBuilder::applyParagraph(const ParagraphContext &paragraph)
{
  QTextBlockFormat format = paragraph.format;
  if (m_pageBreakPending) {
    format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    m_pageBreakPending = false;
  }
  m_cursor.setBlockFormat(format);

  if (paragraph.listKey == 0) {
    m_lists.clear(); // the format set above holds no list: the block is in none
    return;
  }
  if (QTextList *list = m_lists.value(paragraph.listKey).data()) {
    if (list != m_cursor.currentList())
      list->add(m_cursor.block());
  } else {
    m_lists.insert(paragraph.listKey, m_cursor.createList(paragraph.listFormat));
  }
}

void RtfDocumentBuilder::endParagraph(const ParagraphContext &paragraph, const QTextCharFormat &markFormat)
{
  applyParagraph(paragraph);
  QTextCharFormat blockCharFormat = markFormat;
  m_cursor.insertBlock(QTextBlockFormat(), blockCharFormat);
  m_blockHasContent = false;
  m_lastEndedByPar = true;
}

void RtfDocumentBuilder::pageBreak()
{
  m_pageBreakPending = true;
}

void RtfDocumentBuilder::endCell(const ParagraphContext &paragraph)
{
  // "text\par\cell": the \par ends the cell's last paragraph, as at the end of the document.
  if (!m_blockHasContent && m_lastEndedByPar && m_table && m_cursor.block().length() == 1 &&
      m_cursor.position() > m_table->cellAt(m_row, m_column).firstPosition()) {
    m_cursor.deletePreviousChar();
    m_blockHasContent = true;
  } else {
    applyParagraph(paragraph);
  }
  m_cellPending = true;
  m_lastEndedByPar = false;
}

void RtfDocumentBuilder::endRow()
{
  if (!m_table)
    return;
  m_rowPending = true;
  m_cellPending = false;
  m_lastEndedByPar = false;
}

void RtfDocumentBuilder::finish(const ParagraphContext &lastParagraph)
{
  if (m_table && !lastParagraph.inTable)
    leaveTable();
  if (m_blockHasContent) {
    applyParagraph(lastParagraph);
  } else if (m_lastEndedByPar && !m_table) {
    // The \par that ends the last paragraph opens no paragraph of its own.
    const QTextBlock block = m_cursor.block();
    const QTextBlock previous = block.previous();
    if (block.length() == 1 && previous.isValid()) {
      QTextCursor previousCursor(previous);
      if (!previousCursor.currentTable() && previousCursor.currentFrame() == m_cursor.currentFrame())
        m_cursor.deletePreviousChar();
    }
  }
}

} // namespace tesmo::rtf
