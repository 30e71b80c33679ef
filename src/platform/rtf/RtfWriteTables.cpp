// The writer's tables, nested ones included, and the frames that hold them (RtfWriterImpl.h).

#include "RtfWriterImpl.h"

#include "RtfWriter.h"

#include "DocumentModel.h"
#include "RtfCellPadding.h"
#include "RtfKeptGroups.h"
#include "RtfLists.h"
#include "RtfShading.h"
#include "RtfStyles.h"
#include "RtfCodepage.h"
#include "RtfObjects.h"
#include "RtfPicture.h"
#include "Units.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tesmo::rtf::writer {

namespace {

constexpr int kMaxTableLevel = 8; // deeper tables in cells are written as their cells' paragraphs

} // namespace

// The line Qt draws on one side (top, bottom, left, right) of a cell, as a file line; style 0
// for none of the cell's own.
ShownBorder qtLine(const QTextTableCellFormat &cell, std::size_t side)
{
  if (!cell.hasProperty(kCellLineStyle[side]))
    return ShownBorder{};
  // Qt's default width of a line with a style is 3 pixels.
  const double width = cell.hasProperty(kCellLineWidth[side]) ? cell.doubleProperty(kCellLineWidth[side]) : 3;
  return lineFromQt(static_cast<QTextFrameFormat::BorderStyle>(cell.intProperty(kCellLineStyle[side])), width,
                    cell.brushProperty(kCellLineBrush[side]));
}

namespace {

// Whether a file's line is shown as Qt's line on a side.
bool showsAs(const ShownBorder &file, const QTextTableCellFormat &cell, std::size_t side)
{
  if (file.style == 0 || !cell.hasProperty(kCellLineStyle[side]))
    return file.style == 0 && !cell.hasProperty(kCellLineStyle[side]);
  const double width = cell.hasProperty(kCellLineWidth[side]) ? cell.doubleProperty(kCellLineWidth[side]) : 3;
  const QBrush brush = cell.brushProperty(kCellLineBrush[side]);
  const QColor color = brush.style() == Qt::NoBrush ? QColor(Qt::black) : brush.color();
  return cell.intProperty(kCellLineStyle[side]) == qtBorderStyle(file.style) && width == shownLineWidth(file) &&
         color == (file.color.isValid() ? file.color : QColor(Qt::black));
}

// A cell's own lines (model::CellBorders), decoded once for the cells that share them.
ShownBorders ownCellLines(const QTextFormat &format)
{
  constexpr qsizetype kKept = 256;
  thread_local QHash<QString, ShownBorders> decoded;
  const QString text = format.stringProperty(model::CellBorders);
  if (text.isEmpty())
    return ShownBorders{};
  if (const auto found = decoded.constFind(text); found != decoded.constEnd())
    return *found;
  if (decoded.size() >= kKept)
    decoded.clear();
  return *decoded.insert(text, decodeBorders(text));
}

// A cell's lines (top, bottom, left, right) as they are written: the file's own lines
// (model::CellBorders) while, with those of the cells beside, they still give what Qt shows;
// else Qt's lines. In a table that draws a grid (Qt's table border), a side without a line of
// its own has a thin one.
ShownBorders writtenCellLines(const QTextTable *table, int row, int column, bool grid)
{
  const QTextTableCell cell = table->cellAt(row, column);
  const QTextTableCellFormat format = cell.format().toTableCellFormat();
  const ShownBorders own = ownCellLines(format);
  const auto ownOf = [&](int r, int c, std::size_t side) {
    const QTextTableCell other = table->cellAt(r, c);
    if (!other.isValid() || other == cell)
      return ShownBorder{};
    return ownCellLines(other.format())[side];
  };
  ShownBorders lines;
  for (std::size_t side = 0; side < 4; ++side) {
    if (!format.hasProperty(kCellLineStyle[side])) {
      if (grid)
        lines[side] = ShownBorder{1, 10, 0, QColor()};
      continue;
    }
    if (showsAs(own[side], format, side)) {
      lines[side] = own[side];
      continue;
    }
    // The cell beside may give the line shown here.
    ShownBorder winner;
    switch (side) {
    case 0: winner = collapsedLine(ownOf(cell.row() - 1, cell.column(), 1), own[0]); break;
    case 1: winner = collapsedLine(own[1], ownOf(cell.row() + cell.rowSpan(), cell.column(), 0)); break;
    case 2: winner = collapsedLine(ownOf(cell.row(), cell.column() - 1, 3), own[2]); break;
    default: winner = collapsedLine(own[3], ownOf(cell.row(), cell.column() + cell.columnSpan(), 2)); break;
    }
    lines[side] = showsAs(winner, format, side) ? own[side] : qtLine(format, side);
  }
  return lines;
}

} // namespace

void Writer::writeTable(const QTextTable *table)
{
  const int rows = table->rows();
  const int columns = table->columns();
  if (rows == 0 || columns == 0)
    return;

  // Column right edges in twips; relative widths share the text width.
  const QTextTableFormat tf = table->format();
  const QList<QTextLength> constraints = tf.columnWidthConstraints();
  double available = m_doc->textWidth() > 0 ? m_doc->textWidth() : units::twipsToPixels(9360);
  std::vector<double> widths(columns, -1);
  double fixed = 0;
  int variable = 0;
  for (int c = 0; c < columns; ++c) {
    const QTextLength l = c < constraints.size() ? constraints.at(c) : QTextLength();
    if (l.type() == QTextLength::FixedLength)
      widths[c] = l.rawValue();
    else if (l.type() == QTextLength::PercentageLength)
      widths[c] = available * l.rawValue() / 100.0;
    if (widths[c] >= 0)
      fixed += widths[c];
    else
      ++variable;
  }
  for (double &w : widths)
    if (w < 0)
      w = std::max(available - fixed, available / 4) / variable;
  // The rows' left edge and own padding, which place the table (shownTableLeft): the file's
  // while the table still stands there, else a left edge without padding. A centred or right-aligned
  // table is written with its alignment.
  const bool grid = tf.border() > 0;
  int rowLeft = 0;
  int rowPadding = 0;
  const char *alignment = nullptr;
  if (tf.alignment() & Qt::AlignHCenter) {
    alignment = "trqc";
  } else if (tf.alignment() & Qt::AlignRight) {
    alignment = "trqr";
  } else {
    int widestLeft = 0;
    for (int r = 0; r < rows; ++r)
      widestLeft = std::max(widestLeft, lineTwips(writtenCellLines(table, r, 0, grid)[2]));
    const int fileLeft = tf.intProperty(model::TableRowLeft);
    const int filePadding = tf.intProperty(model::TableRowPadding);
    if (std::abs(shownTableLeft(fileLeft, filePadding, widestLeft) - tf.leftMargin()) < 0.01) {
      rowLeft = fileLeft;
      rowPadding = filePadding;
    } else {
      rowLeft = units::pixelsToWholeTwips(tf.leftMargin() + units::twipsToPixels(widestLeft));
    }
  }
  std::vector<int> edges(columns);
  double x = units::twipsToPixels(rowLeft);
  for (int c = 0; c < columns; ++c) {
    x += widths[c];
    edges[c] = units::pixelsToWholeTwips(x);
  }

  // A table inside a cell is written as one: its rows end with \nestrow after their cells,
  // their definitions with them.
  const int level = m_tableLevel + 1;
  const char *cellEnd = level == 1 ? "cell" : "nestcell";
  m_tableLevel = level;
  for (int r = 0; r < rows; ++r) {
    // A row that ends before others do ends there again.
    int rowEnd = columns;
    while (rowEnd > 1) {
      const QTextTableCell cell = table->cellAt(r, rowEnd - 1);
      if (!cell.format().boolProperty(model::TableGapCell) || cell.column() != rowEnd - 1 || cell.row() != r ||
          cell.rowSpan() > 1 || cell.firstPosition() != cell.lastPosition())
        break;
      --rowEnd;
    }
    // The row's definition: before its cells, or, in a table inside a cell, after them.
    const auto definition = [&] {
      keyword("trowd");
      const QTextTableCellFormat first = table->cellAt(r, 0).format().toTableCellFormat();
      // Each cell's padding is written as its own; the row's is for the table's place.
      const int gap = rowPadding;
      keyword("trgaph", gap);
      if (rowLeft)
        keyword("trleft", rowLeft);
      if (alignment)
        keyword(alignment);
      if (first.hasProperty(model::RowHeight))
        keyword("trrh", first.intProperty(model::RowHeight));
      for (int c = 0; c < rowEnd; ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        if (cell.row() != r)
          keyword("clvmrg");
        else if (cell.rowSpan() > 1)
          keyword("clvmgf");
        if (cell.column() != c)
          keyword("clmrg");
        else if (cell.columnSpan() > 1)
          keyword("clmgf");
        const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        writeShadingAndBorders(cellFormat, "clcbpat", true);
        const ShownBorders lines = writtenCellLines(table, r, c, grid);
        static constexpr std::pair<std::size_t, const char *> kSides[] = {
            {0, "clbrdrt"}, {2, "clbrdrl"}, {1, "clbrdrb"}, {3, "clbrdrr"}};
        for (const auto &[side, word] : kSides) {
          const ShownBorder &line = lines[side];
          if (!line.style)
            continue;
          keyword(word);
          keyword(borderStyleWord(line.style));
          if (line.width)
            keyword("brdrw", line.width);
          if (line.color.isValid())
            keyword("brdrcf", colorIndex(line.color));
        }
        const QMarginsF padding = filePadding(tf, cellFormat);
        // Left and top swapped, as Word writes them (\clpadt is the left padding).
        const std::array<std::pair<double, std::array<const char *, 2>>, 4> sides{{
            {padding.left(), {"clpadft", "clpadt"}},
            {padding.top(), {"clpadfl", "clpadl"}},
            {padding.right(), {"clpadfr", "clpadr"}},
            {padding.bottom(), {"clpadfb", "clpadb"}},
        }};
        for (std::size_t side = 0; side < sides.size(); ++side) {
          const int twips = units::pixelsToWholeTwips(sides[side].first);
          if (twips == (side % 2 == 0 ? gap : 0))
            continue;
          keyword(sides[side].second[0], 3);
          keyword(sides[side].second[1], twips);
        }
        keyword("cellx", edges[c]);
      }
      m_out += "\r\n";
      m_lineStart = m_out.size();
      m_needDelimiter = false;
    };
    if (level == 1)
      definition();
    for (int c = 0; c < rowEnd; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) {
        keyword("pard");
        keyword("intbl");
        if (level > 1)
          keyword("itap", level);
        keyword(cellEnd);
        m_out += "\r\n";
        m_lineStart = m_out.size();
        m_needDelimiter = false;
        continue;
      }
      const QTextBlock last = m_doc->findBlock(cell.lastPosition());
      for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *inner = it.currentFrame()) {
          if (const auto *nested = qobject_cast<const QTextTable *>(inner); nested && level < kMaxTableLevel) {
            writeTable(nested);
            continue;
          }
          // A table in a cell: its paragraphs are kept, in order, as paragraphs of this cell.
          for (QTextBlock b = m_doc->findBlock(inner->firstPosition());
               b.isValid() && b.position() <= inner->lastPosition(); b = b.next())
            writeBlock(b, true, "par");
          continue;
        }
        const QTextBlock block = it.currentBlock();
        // The empty paragraph before a table that starts a cell is the document's own (a table
        // follows a paragraph there), not the file's: Word and LibreOffice would show it.
        if (block.position() == cell.firstPosition() && block.length() == 1 && block != last && level < kMaxTableLevel) {
          auto next = it;
          if (!(++next).atEnd() && qobject_cast<const QTextTable *>(next.currentFrame()))
            continue;
        }
        writeBlock(block, true, block == last ? cellEnd : "par");
      }
    }
    if (level == 1) {
      keyword("row");
    } else {
      rawRtf("{\\*\\nesttableprops");
      definition();
      keyword("nestrow");
      rawRtf("}{\\nonesttables\\par}");
    }
    m_out += "\r\n";
    m_lineStart = m_out.size();
    m_needDelimiter = false;
  }
  m_tableLevel = level - 1;
}

void Writer::writeFrame(const QTextFrame *frame)
{
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (const QTextFrame *child = it.currentFrame()) {
      if (const auto *table = qobject_cast<const QTextTable *>(child))
        writeTable(table);
      else
        writeFrame(child);
      continue;
    }
    // Every paragraph ends with its mark, the last one too: readers take a final \par as the
    // end of the last paragraph (as Word writes it), and an empty last paragraph needs one.
    writeBlock(it.currentBlock(), false, "par");
  }
}

} // namespace tesmo::rtf::writer
