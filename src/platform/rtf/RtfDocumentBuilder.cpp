#include "rtf/RtfDocumentBuilder.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfCellPadding.h"
#include "rtf/Units.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#ifdef TESMO_QT_PRIVATE
#include <private/qtextdocument_p.h>
#endif

#include <algorithm>

namespace tesmo::rtf {

bool hasBlockBreak(const QString &text)
{
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
      return true;
  }
  return false;
}

namespace {
constexpr std::size_t kMaxColumns = 256; // further cells of a row join the last one
constexpr int kMaxNesting = 8;            // tables in cells of tables: deeper ones stay at this depth
// Items of one QTextList: adding one costs Qt a pass over the others. Bullets of a longer list
// go on in a new QTextList unseen; numbers would restart, so numbered lists get more room.
constexpr int kMaxBulletItems = 256;
constexpr int kMaxNumberedItems = 1000;

// Qt lays out a paragraph as one piece: its arrays overflow past about 100 million characters,
// an edit relays out the whole paragraph, and a line without a break opportunity is searched to
// its end for every line it wraps into. A block therefore ends at the first blank after
// kBlockLength characters, or after kWordLength characters without a blank; the paragraph goes
// on in the next block.
constexpr qsizetype kBlockLength = 16384;
constexpr qsizetype kWordLength = 1024;
// Pictures are shown within a screen-sized box, and at a small size once the pictures shown
// so far would make the document taller than Qt's layout handles well.
constexpr double kMaxPictureSide = 2000;
constexpr double kPictureHeights = 1'000'000;
constexpr double kSmallPictureSide = 32;

bool breaksLine(char16_t u)
{
  // Blanks, and the scripts written without them, where a line may break between any two
  // characters.
  if (u < 0x80)
    return u == u' ' || u == u'-' || (u >= 0x09 && u <= 0x0d);
  return QChar::isSpace(u) || (u >= 0x2E80 && u <= 0xD7FF) || (u >= 0xF900 && u <= 0xFAFF);
}

// A character that belongs with the one before it: no block may start with it.
bool joinsPrevious(char16_t u)
{
  if (u < 0x300)
    return false;
  if (QChar::isLowSurrogate(u))
    return true;
  const QChar::Category category = QChar::category(u);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}
}

QString FontFaces::shownFamily(const QString &name, qsizetype fonts)
{
  // Families Qt may resolve by name: enough for any real document's missing fonts.
  constexpr int kMissingResolvedByName = 64;
  const auto known = m_shown.constFind(name);
  if (known != m_shown.constEnd())
    return *known;
  if (fonts <= kMissingResolvedByName && !m_loaded) {
    m_shown.insert(name, name); // however many of them are missing
    return name;
  }
  if (!m_loaded) {
    m_loaded = true;
    // Without a GUI application there is no font database to ask: every name is shown as is.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
      const QStringList families = QFontDatabase::families();
      for (const QString &family : families)
        m_installed.insert(family.toCaseFolded());
    }
  }
  QString shown = name;
  if (!m_installed.isEmpty() && !m_installed.contains(name.toCaseFolded()) && ++m_missing > kMissingResolvedByName) {
    if (m_substitute.isEmpty())
      m_substitute = QFontInfo(QFont()).family();
    shown = m_substitute;
  }
  m_shown.insert(name, shown);
  return shown;
}

RtfDocumentBuilder::RtfDocumentBuilder(QTextDocument *document)
    : m_document(document), m_undoWasEnabled(document->isUndoRedoEnabled())
{
  // Loading is not an edit: no undo history, and one change notification at the end.
  m_document->setUndoRedoEnabled(false);
  m_document->clear();
  m_cursor = QTextCursor(m_document);
  m_cursor.beginEditBlock();
#ifdef TESMO_QT_PRIVATE
  m_store = QTextDocumentPrivate::get(document);
  m_emptyBlockFormatIndex = m_store->formatCollection()->indexForFormat(QTextBlockFormat());
#endif
}

#ifdef TESMO_QT_PRIVATE
int RtfDocumentBuilder::charFormatIndex(const QTextCharFormat &format, int formatKey)
{
  if (formatKey < 0)
    return m_store->formatCollection()->indexForFormat(format);
  const auto key = static_cast<std::size_t>(formatKey);
  if (key >= m_storedByKey.size())
    m_storedByKey.resize(key + 1, -1);
  int &index = m_storedByKey[key];
  if (index < 0)
    index = m_store->formatCollection()->indexForFormat(format);
  return index;
}
#endif

#ifdef TESMO_QT_PRIVATE
int RtfDocumentBuilder::blockFormatIndex(const QTextBlockFormat &format)
{
  // Paragraphs go back and forth between a few formats, mostly the very same copies of them:
  // those compare at once, where the store would hash and look up each.
  for (const KnownBlockFormat &known : m_blockFormats)
    if (known.index >= 0 && known.format == format)
      return known.index;
  KnownBlockFormat &slot = m_blockFormats[m_nextBlockFormat];
  m_nextBlockFormat = (m_nextBlockFormat + 1) % m_blockFormats.size();
  slot = KnownBlockFormat{format, m_store->formatCollection()->indexForFormat(format)};
  return slot.index;
}
#endif

void RtfDocumentBuilder::insertPiece(const QString &text, const QTextCharFormat &format, bool plain, int formatKey)
{
#ifdef TESMO_QT_PRIVATE
  // What QTextCursor::insertText does for a run of one paragraph, without copying the format
  // for every run; the cursor, at the insertion point, moves past the text.
  if (!format.hasProperty(QTextFormat::ObjectIndex) && (plain || !hasBlockBreak(text))) {
    m_store->insert(m_cursor.position(), text, charFormatIndex(format, formatKey));
    return;
  }
#else
  Q_UNUSED(plain);
  Q_UNUSED(formatKey);
#endif
  m_cursor.insertText(text, format);
}

void RtfDocumentBuilder::insertBlockHere(const QTextBlockFormat *format, const QTextCharFormat &markFormat, int formatKey)
{
#ifdef TESMO_QT_PRIVATE
  // As QTextCursor::insertBlock, without copying the formats.
  if (!markFormat.hasProperty(QTextFormat::ObjectIndex)) {
    m_store->insertBlock(m_cursor.position(), format ? blockFormatIndex(*format) : m_emptyBlockFormatIndex,
                         charFormatIndex(markFormat, formatKey));
    return;
  }
#else
  Q_UNUSED(formatKey);
#endif
  m_cursor.insertBlock(format ? *format : QTextBlockFormat(), markFormat);
}

RtfDocumentBuilder::~RtfDocumentBuilder()
{
  m_cursor.endEditBlock();
  m_document->setUndoRedoEnabled(m_undoWasEnabled);
}

void RtfDocumentBuilder::showSoFar()
{
  m_cursor.endEditBlock();
  m_cursor.beginEditBlock();
}

RtfDocumentBuilder::Paragraph RtfDocumentBuilder::paragraphOf(const ParagraphContext &context)
{
  return Paragraph{context.format, context.listKey, context.listFormat};
}

void RtfDocumentBuilder::prepare(const ParagraphContext &paragraph)
{
  // A paragraph of a table further out ends the tables inside its cells; one further in
  // starts them.
  const int level = paragraph.inTable ? std::clamp(paragraph.nestLevel, 1, kMaxNesting) : 0;
  while (!m_outerTables.empty() && static_cast<int>(m_outerTables.size()) >= std::max(level, 1))
    leaveNested();
  while (m_table && static_cast<int>(m_outerTables.size()) + 1 < level)
    enterNested(paragraph);
  // Between a \cell and its row's \row, text belongs to the next cell even where a writer
  // left out \intbl.
  if (!paragraph.inTable && !(m_table && m_table->cellPending && !m_table->rowPending)) {
    if (m_table)
      buildTable();
    return;
  }
  if (!m_table) {
    m_preset = false;
    m_table = std::make_unique<Table>();
    m_table->cellRightEdges = paragraph.cellRightEdges;
    m_table->rowLeft = paragraph.rowLeft;
    m_table->rowPadding = paragraph.rowPadding;
    m_table->alignment = paragraph.rowAlignment;
    addRow(*m_table, paragraph);
    while (static_cast<int>(m_outerTables.size()) + 1 < level)
      enterNested(paragraph);
    return;
  }
  advance(*m_table, paragraph);
}

void RtfDocumentBuilder::advance(Table &table, const ParagraphContext &paragraph)
{
  if (table.rowPending) {
    addRow(table, paragraph);
    table.pageBreakAfter = false; // a break between rows: a table is not broken so
  } else if (table.cellPending) {
    if (table.rows.back().size() < kMaxColumns) {
      table.rows.back().emplace_back();
    } else {
      // Too many cells: this one's content continues the last cell as a new paragraph.
      Cell &last = table.rows.back().back();
      last.ops.push_back(Op{Op::EndParagraph, QString(), QTextCharFormat(), last.last, {}});
      last.ended = false;
    }
  }
  table.rowPending = false;
  table.cellPending = false;
}

void RtfDocumentBuilder::enterNested(const ParagraphContext &paragraph)
{
  // The cell the inner table stands in is the outer table's current one.
  advance(*m_table, paragraph);
  m_outerTables.push_back(std::move(m_table));
  m_table = std::make_unique<Table>();
  m_table->cellRightEdges = paragraph.cellRightEdges;
  m_table->rowLeft = paragraph.rowLeft;
  m_table->rowPadding = paragraph.rowPadding;
  m_table->alignment = paragraph.rowAlignment;
  addRow(*m_table, paragraph);
}

void RtfDocumentBuilder::leaveNested()
{
  std::shared_ptr<const Table> inner(std::move(m_table));
  m_table = std::move(m_outerTables.back());
  m_outerTables.pop_back();
  currentCell().ops.push_back(Op{Op::NestedTable, QString(), QTextCharFormat(), Paragraph(), std::move(inner)});
}

void RtfDocumentBuilder::endNestedRow(const ParagraphContext &row)
{
  if (!m_table)
    return;
  // The inner table's row is defined at its end.
  if (!m_outerTables.empty())
    defineLastRow(*m_table, row);
  endRow();
}

void RtfDocumentBuilder::redefineRow(const ParagraphContext &row)
{
  if (m_table && m_outerTables.empty())
    defineLastRow(*m_table, row);
}

void RtfDocumentBuilder::defineLastRow(Table &table, const ParagraphContext &row)
{
  if (table.rowFormats.empty())
    return;
  table.rowFormats.back() = Table::Row{row.cellRightEdges, row.rowLeft,     row.cellMerged,  row.cellMergedDown,
                                       row.cellBackgrounds, row.cellPaddings, row.cellBorders, row.rowLines,
                                       row.cellLines,       row.rowHeight};
  if (table.rowFormats.size() == 1) {
    table.cellRightEdges = row.cellRightEdges;
    table.rowLeft = row.rowLeft;
    table.rowPadding = row.rowPadding;
    table.alignment = row.rowAlignment;
  }
}

void RtfDocumentBuilder::addRow(Table &table, const ParagraphContext &paragraph)
{
  table.rows.emplace_back(1);
  table.rowFormats.push_back(Table::Row{paragraph.cellRightEdges, paragraph.rowLeft, paragraph.cellMerged,
                                        paragraph.cellMergedDown,
                                        paragraph.cellBackgrounds, paragraph.cellPaddings, paragraph.cellBorders,
                                        paragraph.rowLines, paragraph.cellLines, paragraph.rowHeight});
}

RtfDocumentBuilder::Grid RtfDocumentBuilder::gridOf(const Table &table)
{
  const std::size_t rows = table.rows.size();
  Grid grid;
  // Rows that all have the same edges, or edges no grid can be made of, are a grid of their
  // own: cell n in column n.
  bool usable = true;
  bool same = true;
  std::vector<int> bounds;
  for (std::size_t r = 0; r < rows && usable; ++r) {
    const Table::Row &row = table.rowFormats[r];
    usable = !row.edges.isEmpty() && static_cast<std::size_t>(row.edges.size()) >= table.rows[r].size();
    int left = row.left;
    bounds.push_back(left);
    for (int edge : row.edges) {
      usable = usable && edge > left;
      bounds.push_back(edge);
      left = edge;
    }
    same = same && row.edges == table.rowFormats[0].edges && row.left == table.rowFormats[0].left &&
           !row.merged.contains(true);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  if (!usable || same || bounds.size() - 1 > kMaxColumns) {
    for (const auto &row : table.rows)
      grid.columns = std::max(grid.columns, row.size());
    grid.placed.assign(rows, std::vector<Slot>(grid.columns));
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < table.rows[r].size(); ++c)
        grid.placed[r][c] = Slot{static_cast<int>(c), static_cast<int>(c), 1};
    return grid;
  }
  grid.bounds = bounds;
  grid.columns = bounds.size() - 1;
  grid.placed.assign(rows, std::vector<Slot>(grid.columns));
  const auto column = [&](int edge) {
    return static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), edge) - bounds.begin());
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const Table::Row &row = table.rowFormats[r];
    for (qsizetype i = 0; i < row.edges.size(); ++i) {
      qsizetype last = i;
      while (last + 1 < row.edges.size() && last + 1 < row.merged.size() && row.merged.at(last + 1))
        ++last;
      const std::size_t start = column(i == 0 ? row.left : row.edges.at(i - 1));
      const std::size_t end = column(row.edges.at(last));
      grid.placed[r][start] = Slot{static_cast<int>(i), static_cast<int>(last), static_cast<int>(end - start)};
      i = last;
    }
  }
  return grid;
}

std::vector<ShownBorders> RtfDocumentBuilder::cellLinesOf(const Table &table, const Grid &grid)
{
  // Each cell's lines (top, bottom, left, right) as the file gives them: its own, or in a row
  // whose cells give none, the row's (outer lines at the table's edges, inner ones between).
  // The columns a cell spans have its top and bottom lines, its left line in the first, its
  // right line (the last merged cell's) in the last.
  const std::size_t rows = table.rowFormats.size();
  const std::size_t columns = grid.columns;
  std::vector<ShownBorders> lines(rows * columns);
  for (std::size_t r = 0; r < rows; ++r) {
    const Table::Row &row = table.rowFormats[r];
    for (std::size_t c = 0; c < columns; ++c) {
      const Slot &slot = grid.placed[r][c];
      if (slot.cell < 0)
        continue;
      const std::size_t end = c + static_cast<std::size_t>(slot.span) - 1;
      ShownBorders first;
      ShownBorders last;
      if (row.cellLines) {
        if (slot.cell < row.borders.size())
          first = row.borders.at(slot.cell);
        last = slot.last < row.borders.size() ? row.borders.at(slot.last) : first;
      } else {
        first[0] = row.lines[r == 0 ? 0 : 4];
        first[1] = row.lines[r + 1 == rows ? 1 : 4];
        first[2] = row.lines[c == 0 ? 2 : 5];
        last[3] = row.lines[end + 1 == columns ? 3 : 5];
      }
      for (std::size_t k = c; k <= end; ++k) {
        ShownBorders &cell = lines[r * columns + k];
        cell[0] = first[0];
        cell[1] = first[1];
      }
      lines[r * columns + c][2] = first[2];
      lines[r * columns + end][3] = last[3];
    }
  }
  return lines;
}

std::vector<ShownBorders> RtfDocumentBuilder::collapsed(std::vector<ShownBorders> lines, std::size_t columns)
{
  // An edge two cells share shows one line, the same in both cells.
  const std::size_t rows = columns ? lines.size() / columns : 0;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      ShownBorders &cell = lines[r * columns + c];
      if (c + 1 < columns) {
        ShownBorders &right = lines[r * columns + c + 1];
        const ShownBorder line = collapsedLine(cell[3], right[2]);
        cell[3] = right[2] = line;
      }
      if (r + 1 < rows) {
        ShownBorders &below = lines[(r + 1) * columns + c];
        const ShownBorder line = collapsedLine(cell[1], below[0]);
        cell[1] = below[0] = line;
      }
    }
  }
  return lines;
}

RtfDocumentBuilder::Cell &RtfDocumentBuilder::currentCell()
{
  return m_table->rows.back().back();
}

void RtfDocumentBuilder::startedBlock()
{
  m_firstPiece = QTextBlock();
  m_blockLength = 0;
  m_wordLength = 0;
  m_blockHasContent = false;
}

void RtfDocumentBuilder::continueInNewBlock(const QTextCharFormat &format)
{
  if (!m_firstPiece.isValid())
    m_firstPiece = m_cursor.block();
  QTextCharFormat mark = format;
  mark.setProperty(model::ContinuedParagraph, true);
  m_cursor.insertBlock(m_cursor.blockFormat(), mark);
  m_blockLength = 0;
  m_wordLength = 0;
}

void RtfDocumentBuilder::insertHere(const QString &text, const QTextCharFormat &format, bool plain, int formatKey)
{
  m_blockHasContent = true;
  if (m_blockLength + text.size() < kBlockLength && m_wordLength + text.size() < kWordLength) {
    insertPiece(text, format, plain, formatKey);
    m_blockLength += text.size();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
      if (breaksLine(text.at(i).unicode())) {
        m_wordLength = text.size() - 1 - i;
        return;
      }
    }
    m_wordLength += text.size();
    return;
  }
  qsizetype start = 0;
  const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    ++m_blockLength;
    m_wordLength = breaksLine(chars[i]) ? 0 : m_wordLength + 1;
    if ((m_blockLength >= kBlockLength && m_wordLength == 0) || m_wordLength >= kWordLength) {
      if (i + 1 < size && joinsPrevious(chars[i + 1]))
        continue;
      insertPiece(text.mid(start, i + 1 - start), format, plain, formatKey);
      start = i + 1;
      continueInNewBlock(format);
    }
  }
  if (start < text.size())
    insertPiece(text.mid(start), format, plain, formatKey);
}

QTextCharFormat RtfDocumentBuilder::boundedObject(const QTextCharFormat &format)
{
  if (!format.isImageFormat())
    return format;
  QTextImageFormat image = format.toImageFormat();
  double width = image.width();
  double height = image.height();
  if (!(width > 0 && height > 0))
    return format;
  const double side = m_pictureHeights < kPictureHeights ? kMaxPictureSide : kSmallPictureSide;
  const double scale = std::min({1.0, side / width, side / height});
  if (scale < 1.0) {
    width = std::max(1.0, width * scale);
    height = std::max(1.0, height * scale);
    // The size the file gave stays what is written back.
    image.setProperty(model::PictureShownReduced, true);
    image.setWidth(width);
    image.setHeight(height);
  }
  m_pictureHeights += height;
  return image;
}

void RtfDocumentBuilder::insertText(const QString &text, const QTextCharFormat &format, bool plain, int formatKey)
{
  if (text.isEmpty())
    return;
  if (m_table) // kept until the table's end: a copy of its own, whatever the text points into
    currentCell().ops.push_back(Op{Op::Text, QString(text.constData(), text.size()), format, Paragraph()});
  else
    insertHere(text, format, plain, formatKey);
}

void RtfDocumentBuilder::insertObject(const QTextCharFormat &format)
{
  insertText(QString(QChar::ObjectReplacementCharacter), boundedObject(format));
}

void RtfDocumentBuilder::insertObjectAt(int position, const QTextCharFormat &format)
{
  const int end = m_cursor.position();
  if (m_table || position < m_cursor.block().position() || position > end) {
    insertObject(format);
    return;
  }
  m_cursor.setPosition(position);
  m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), boundedObject(format));
  m_cursor.setPosition(end + 1);
  m_blockHasContent = true;
  ++m_blockLength;
}

void RtfDocumentBuilder::applyParagraph(const QTextBlockFormat &paragraphFormat, int listKey,
                                        const QTextListFormat &listFormat)
{
  if (m_firstPiece.isValid()) {
    // The blocks that continue the paragraph look like its following lines; what is written
    // back is the first block's format.
    QTextBlockFormat continued = paragraphFormat;
    continued.clearProperty(QTextFormat::PageBreakPolicy);
    continued.setTextIndent(0);
    continued.setTopMargin(0);
    for (QTextBlock block = m_firstPiece.next(); block.isValid(); block = block.next()) {
      QTextCursor(block).setBlockFormat(continued);
      if (block == m_cursor.block())
        break;
    }
  }
  QTextCursor head = m_firstPiece.isValid() ? QTextCursor(m_firstPiece) : m_cursor;
  if (m_pageBreakPending) {
    QTextBlockFormat format = paragraphFormat;
    format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    m_pageBreakPending = false;
    head.setBlockFormat(format);
  } else if (!m_preset || m_firstPiece.isValid() || !(paragraphFormat == m_presetFormat)) {
    head.setBlockFormat(paragraphFormat);
  }
  m_preset = false;

  if (listKey == 0) {
    if (!m_lists.isEmpty())
      m_lists.clear(); // the format set above holds no list: the block is in none
    return;
  }
  // A very long list goes on as a new QTextList so that reading stays near linear.
  const QTextListFormat::Style style = listFormat.style();
  const bool bullet = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                      style == QTextListFormat::ListSquare;
  ListRun &run = m_lists[listKey];
  if (run.list && run.items < (bullet ? kMaxBulletItems : kMaxNumberedItems)) {
    if (run.list != head.currentList())
      run.list->add(head.block());
    ++run.items;
  } else {
    run.list = head.createList(listFormat);
    run.items = 1;
  }
}

void RtfDocumentBuilder::endParagraph(const ParagraphContext &paragraph, const QTextCharFormat &markFormat, int formatKey,
                                      const QTextBlockFormat *next)
{
  if (m_table) {
    Cell &cell = currentCell();
    cell.ops.push_back(Op{Op::EndParagraph, QString(), markFormat, paragraphOf(paragraph)});
    return;
  }
  applyParagraph(paragraph.format, paragraph.listKey, paragraph.listFormat);
  const bool preset = next && !markFormat.hasProperty(QTextFormat::ObjectIndex) && !next->hasProperty(QTextFormat::ObjectIndex);
  insertBlockHere(preset ? next : nullptr, markFormat, formatKey);
  startedBlock();
  m_lastEndedByPar = true;
  m_preset = preset;
  if (preset)
    m_presetFormat = *next;
}

void RtfDocumentBuilder::pageBreak()
{
  if (!m_table)
    m_pageBreakPending = true;
  else if (m_table->rowPending)
    m_table->pageBreakAfter = true; // between rows the next row ends it; else the next paragraph has it
}

void RtfDocumentBuilder::endCell(const ParagraphContext &paragraph)
{
  if (!m_table) {
    ParagraphContext inTable = paragraph;
    inTable.inTable = true;
    prepare(inTable);
  }
  Cell &cell = currentCell();
  // "text\par\cell": the \par ends the cell's last paragraph, as at the end of the document.
  if (!cell.ops.empty() && cell.ops.back().kind == Op::EndParagraph) {
    cell.last = cell.ops.back().paragraph;
    cell.ops.pop_back();
  } else {
    cell.last = paragraphOf(paragraph);
  }
  cell.ended = true;
  m_table->cellPending = true;
}

void RtfDocumentBuilder::endRow()
{
  if (!m_table)
    return;
  m_table->rowPending = true;
  m_table->cellPending = false;
}

void RtfDocumentBuilder::buildTable()
{
  while (!m_outerTables.empty())
    leaveNested();
  std::unique_ptr<Table> table = std::move(m_table);

  // A table that follows a paragraph takes the place of the empty paragraph opened after it,
  // so that no blank line appears between them.
  if (!m_blockHasContent && m_cursor.block().length() == 1 && m_cursor.block().previous().isValid() &&
      !m_pageBreakPending) {
    QTextCursor previous(m_cursor.block().previous());
    if (!previous.currentTable() && m_cursor.currentFrame() == previous.currentFrame())
      m_cursor.deletePreviousChar();
  }
  insertTable(*table);
}

void RtfDocumentBuilder::insertNestedTable(const Table &table, int cellStart)
{
  // After a paragraph of the cell, it takes the place of the empty paragraph opened after it.
  const QTextBlock block = m_cursor.block();
  if (!m_blockHasContent && block.length() == 1 && block.previous().isValid() && block.previous().position() >= cellStart)
    m_cursor.deletePreviousChar();
  insertTable(table);
}

void RtfDocumentBuilder::insertTable(const Table &given)
{
  const Table *table = &given;
  m_lists.clear();

  const Grid grid = gridOf(*table);
  const std::size_t columns = grid.columns;
  const std::vector<ShownBorders> own = cellLinesOf(*table, grid);
  const std::vector<ShownBorders> lines = collapsed(own, columns);
  QTextTableFormat format;
  // Every line is a cell's own: Qt draws no grid, and collapsed lines are centred on the cell
  // edges, where the file puts them.
  format.setBorder(0);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
  format.setBorderCollapse(true);
  format.setCellSpacing(0);
  format.setCellPadding(0); // each cell has the file's own
  format.setMargin(0);
  // The table stands where LibreOffice puts it, or where its alignment does.
  const int rowLeft = grid.bounds.empty() ? table->rowLeft : grid.bounds.front();
  int widestLeft = 0;
  for (std::size_t r = 0; r < table->rowFormats.size(); ++r)
    widestLeft = std::max(widestLeft, lineTwips(lines[r * columns][2]));
  if (table->alignment == Qt::AlignLeft) {
    format.setLeftMargin(shownTableLeft(rowLeft, table->rowPadding, widestLeft));
    format.setProperty(model::TableRowLeft, rowLeft);
    format.setProperty(model::TableRowPadding, table->rowPadding);
  } else {
    // Qt aligns a table within the page's width less its left margin only.
    format.setAlignment(table->alignment);
    format.setRightMargin(m_document->documentMargin());
  }
  const QList<int> edges = grid.bounds.empty() ? table->cellRightEdges
                                               : QList<int>(grid.bounds.begin() + 1, grid.bounds.end());
  if (!edges.isEmpty()) {
    QList<QTextLength> widths;
    int left = rowLeft;
    bool usable = true;
    for (int edge : edges) {
      const double px = units::twipsToPixels(static_cast<double>(edge) - left);
      if (!(px > 0 && px < 100000))
        usable = false;
      widths.append(QTextLength(QTextLength::FixedLength, px));
      left = edge;
    }
    while (widths.size() < static_cast<qsizetype>(columns))
      widths.append(QTextLength());
    if (usable)
      format.setColumnWidthConstraints(widths);
  }
  // The space after the paragraph before the table stands above it, as in Word and LibreOffice
  // (Qt's layout leaves it out before a frame).
  if (const QTextBlock before = m_cursor.block(); before.isValid() && !m_cursor.currentTable() && before.length() > 1)
    format.setTopMargin(before.blockFormat().bottomMargin());
  QTextTable *built = m_cursor.insertTable(static_cast<int>(table->rows.size()), static_cast<int>(columns), format);

  // The cells are filled in order; an empty cell is one position, so the next cell always
  // starts one past the end of the one just filled. Cells merged with the one before them
  // (\clmrg) go on in it.
  m_cursor = built->cellAt(0, 0).firstCursorPosition();
  bool first = true;
  for (std::size_t r = 0; r < table->rows.size(); ++r) {
    const auto &row = table->rows[r];
    for (std::size_t c = 0; c < columns; ++c) {
      if (!first)
        m_cursor.setPosition(m_cursor.position() + 1);
      first = false;
      m_lists.clear();
      startedBlock();
      const int cellStart = m_cursor.position();
      const Slot &slot = grid.placed[r][c];
      for (int i = slot.cell; i >= 0 && i <= slot.last && static_cast<std::size_t>(i) < row.size(); ++i) {
        const Cell &cell = row[static_cast<std::size_t>(i)];
        if (i > slot.cell) {
          if (cell.ops.empty())
            continue;
          applyParagraph(row[static_cast<std::size_t>(i - 1)].last);
          m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
          startedBlock();
        }
        for (const Op &op : cell.ops) {
          if (op.kind == Op::Text) {
            insertHere(op.text, op.format, false, -1);
          } else if (op.kind == Op::NestedTable) {
            insertNestedTable(*op.table, cellStart);
          } else {
            applyParagraph(op.paragraph);
            m_cursor.insertBlock(QTextBlockFormat(), op.format);
            startedBlock();
          }
        }
        if (cell.ended || m_blockHasContent)
          applyParagraph(cell.last);
      }
    }
  }

  // Cells merged: those spanning columns, and those going on in the rows below (\clvmgf,
  // \clvmrg) over the same columns.
  const std::size_t rows = std::min(table->rowFormats.size(), table->rows.size());
  std::vector<std::size_t> down(rows * columns, 1); // rows each cell spans
  const auto mergedDown = [&](std::size_t r, const Slot &slot) {
    const QList<std::uint8_t> &marks = table->rowFormats[r].mergedDown;
    return slot.cell >= 0 && slot.cell < marks.size() ? marks.at(slot.cell) : std::uint8_t(0);
  };
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const Slot &slot = grid.placed[r][c];
      if (mergedDown(r, slot) != 1)
        continue;
      std::size_t below = r + 1;
      while (below < rows && mergedDown(below, grid.placed[below][c]) == 2 && grid.placed[below][c].span == slot.span)
        ++below;
      down[r * columns + c] = below - r;
      for (std::size_t k = r + 1; k < below; ++k)
        down[k * columns + c] = 0; // within the cell above
    }
  }
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c)
      if (const std::size_t n = down[r * columns + c]; n > 0 && (n > 1 || grid.placed[r][c].span > 1))
        built->mergeCells(static_cast<int>(r), static_cast<int>(c), static_cast<int>(n), grid.placed[r][c].span);

  ShownBorders encodedLines;
  QString encodedText;
  for (std::size_t r = 0; r < rows; ++r) {
    const Table::Row &row = table->rowFormats[r];
    for (std::size_t c = 0; c < columns; ++c) {
      const Slot &slot = grid.placed[r][c];
      if (const QTextTableCell cell = built->cellAt(static_cast<int>(r), static_cast<int>(c));
          cell.row() != static_cast<int>(r) || cell.column() != static_cast<int>(c))
        continue; // within a merged cell
      if (slot.cell < 0) {
        QTextTableCell gap = built->cellAt(static_cast<int>(r), static_cast<int>(c));
        QTextTableCellFormat gapFormat = gap.format().toTableCellFormat();
        gapFormat.setProperty(model::TableGapCell, true);
        gap.setFormat(gapFormat);
      }
      const qsizetype i = slot.cell;
      const bool shaded = i >= 0 && i < row.backgrounds.size() && row.backgrounds.at(i).isValid();
      const QMarginsF padding = i >= 0 && i < row.paddings.size() ? row.paddings.at(i) : QMarginsF();
      const std::size_t at = r * columns + c;
      const std::size_t last = at + static_cast<std::size_t>(slot.span) - 1;
      const std::size_t bottom = at + (down[at] - 1) * columns;
      ShownBorders cellLines = lines[at];
      cellLines[3] = lines[last][3];
      cellLines[1] = lines[bottom][1];
      ShownBorders file = own[at];
      file[3] = own[last][3];
      file[1] = own[bottom][1];
      if (!shaded && !hasBorders(cellLines) && padding.isNull() && !row.height)
        continue;
      QTextTableCell cell = built->cellAt(static_cast<int>(r), static_cast<int>(c));
      QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
      if (shaded)
        cellFormat.setBackground(row.backgrounds.at(i));
      std::array<double, 4> half{};
      for (std::size_t side = 0; side < 4; ++side) {
        const ShownBorder &line = cellLines[side];
        if (line.style == 0)
          continue;
        half[side] = shownLineWidth(line) / 2;
        cellFormat.setProperty(kCellLineWidth[side], shownLineWidth(line));
        cellFormat.setProperty(kCellLineStyle[side], qtBorderStyle(line.style));
        if (line.color.isValid()) // else Qt's black
          cellFormat.setProperty(kCellLineBrush[side], QBrush(line.color));
      }
      if (hasBorders(file)) {
        // Neighbouring cells mostly have the same lines: each is encoded once.
        if (!(file == encodedLines))
          encodedText = encodeBorders(encodedLines = file);
        cellFormat.setProperty(model::CellBorders, encodedText);
      }
      if (row.height)
        cellFormat.setProperty(model::RowHeight, *row.height);
      // Half of each collapsed line lies in the padding at the sides, so that the text keeps the
      // width the file gives it; a row is as tall as LibreOffice makes it, its padding and the
      // line between it and the next row (Qt puts half of it in each).
      cellFormat.setTopPadding(padding.top());
      cellFormat.setBottomPadding(padding.bottom());
      cellFormat.setLeftPadding(std::max(0.0, padding.left() - half[2]));
      cellFormat.setRightPadding(std::max(0.0, padding.right() - half[3]));
      cell.setFormat(cellFormat);
    }
  }
  m_cursor.setPosition(built->lastPosition() + 1);
  m_lists.clear();
  startedBlock();
  m_blockHasContent = m_cursor.block().length() > 1;
  m_lastEndedByPar = false;
  m_pageBreakPending = table->pageBreakAfter;
}

void RtfDocumentBuilder::finish(const ParagraphContext &lastParagraph)
{
  if (m_table)
    buildTable();
  if (m_blockHasContent) {
    applyParagraph(paragraphOf(lastParagraph));
  } else if (m_lastEndedByPar) {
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
