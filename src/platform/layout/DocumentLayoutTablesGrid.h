#pragma once
// What the table layout's files share: lengths in Qt's fixed point, the border rules of a table
// and the geometry kept for each table laid out.

#include "layout/DocumentLayoutTables.h"

#include <QBrush>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextTable>

#include <vector>

class QPainter;

namespace tesmo::richedit::tablegrid {

// Lengths in 1/64 pixel, rounded where and as Qt's text layout rounds them, so that both
// layouts put every edge on the same pixel.
using Fixed = qint64;
constexpr Fixed kUnbounded = 0x7fffffff; // "no limit", the largest length Qt's layout knows
inline Fixed fromReal(qreal v) { return Fixed(v * 64); }
inline qreal toReal(Fixed v) { return qreal(v) / 64; }
inline Fixed roundFixed(Fixed v) { return (v + 32) & ~Fixed(63); }
inline Fixed ceilFixed(Fixed v) { return (v + 63) & ~Fixed(63); }
inline Fixed multiply(Fixed a, Fixed b) { return (a * b + 32) / 64; }
inline Fixed divide(Fixed a, Fixed b) { return b ? (a * 64 + b / 2) / b : 0; }
inline Fixed fromPixels(int v) { return Fixed(v) * 64; }

// The sides of a cell, in the order of CSS, which Qt's tables follow.
enum Edge { TopEdge, RightEdge, BottomEdge, LeftEdge, NoEdge };

inline bool isVertical(int edge) { return edge == RightEdge || edge == LeftEdge; }
inline Edge opposite(int edge)
{
  switch (edge) {
  case TopEdge: return BottomEdge;
  case BottomEdge: return TopEdge;
  case LeftEdge: return RightEdge;
  case RightEdge: return LeftEdge;
  default: return NoEdge;
  }
}
inline bool sameAxis(int a, int b) { return a == b || a == opposite(b); }

inline QTextFormat::Property widthProperty(int edge)
{
  static constexpr QTextFormat::Property properties[] = {QTextFormat::TableCellTopBorder, QTextFormat::TableCellRightBorder,
                                                          QTextFormat::TableCellBottomBorder, QTextFormat::TableCellLeftBorder};
  return properties[edge];
}
inline QTextFormat::Property styleProperty(int edge)
{
  static constexpr QTextFormat::Property properties[] = {QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellRightBorderStyle,
                                                          QTextFormat::TableCellBottomBorderStyle, QTextFormat::TableCellLeftBorderStyle};
  return properties[edge];
}
inline QTextFormat::Property brushProperty(int edge)
{
  static constexpr QTextFormat::Property properties[] = {QTextFormat::TableCellTopBorderBrush, QTextFormat::TableCellRightBorderBrush,
                                                          QTextFormat::TableCellBottomBorderBrush, QTextFormat::TableCellLeftBorderBrush};
  return properties[edge];
}

// One side of a cell as its border is decided: the wider line wins an edge two cells share;
// at equal widths, the cell's own line before the grid, the grid before nothing.
struct EdgeLine {
  enum Kind { Missing, Nothing, Grid, TableBorder, Explicit };
  qreal width = 0;
  QTextTableCell cell;
  int edge = NoEdge;
  Kind kind = Missing;
};

inline bool operator<(const EdgeLine &a, const EdgeLine &b)
{
  if (a.width != b.width)
    return a.width < b.width;
  if (a.kind != b.kind)
    return a.kind < b.kind;
  if (a.edge == TopEdge && b.edge == BottomEdge)
    return true;
  if (a.edge == BottomEdge && b.edge == TopEdge)
    return false;
  return a.edge == LeftEdge && b.edge == RightEdge;
}
inline const EdgeLine &wider(const EdgeLine &a, const EdgeLine &b) { return a < b ? b : a; }

// The border rules of one table.
class Borders {
public:
  Borders(QTextTable *table, bool collapse, bool grid) : m_table(table), m_collapse(collapse), m_grid(grid) {}

  QTextTableCell neighbour(const QTextTableCell &cell, int edge) const
  {
    int row = cell.row(), column = cell.column();
    switch (edge) {
    case LeftEdge: --column; break;
    case RightEdge: column += cell.columnSpan(); break;
    case TopEdge: --row; break;
    case BottomEdge: row += cell.rowSpan(); break;
    default: break;
    }
    if (row < 0 || column < 0 || row >= m_table->rows() || column >= m_table->columns())
      return QTextTableCell();
    return m_table->cellAt(row, column);
  }

  // Whether the edge of cell and the edge of other lie on one line of the grid.
  static bool sharesAxis(const QTextTableCell &cell, int edge, const QTextTableCell &other, int otherEdge)
  {
    switch (edge) {
    case TopEdge: return cell.row() == other.row() + (otherEdge == BottomEdge ? other.rowSpan() : 0);
    case BottomEdge: return cell.row() + cell.rowSpan() == other.row() + (otherEdge == TopEdge ? 0 : other.rowSpan());
    case LeftEdge: return cell.column() == other.column() + (otherEdge == RightEdge ? other.columnSpan() : 0);
    case RightEdge:
      return cell.column() + cell.columnSpan() == other.column() + (otherEdge == LeftEdge ? 0 : other.columnSpan());
    default: return false;
    }
  }

  // The line a cell's format asks for on one side, or the grid's, or none.
  EdgeLine own(const QTextTableCell &cell, int edge) const
  {
    EdgeLine line;
    if (!cell.isValid())
      return line;
    line.cell = cell;
    line.edge = edge;
    const QTextFormat format = cell.format();
    if (format.hasProperty(styleProperty(edge))) {
      line.width = format.hasProperty(widthProperty(edge)) ? format.doubleProperty(widthProperty(edge)) : 3;
      line.kind = EdgeLine::Explicit;
    } else if (m_grid) {
      const bool outermost = (edge == LeftEdge && cell.column() == 0) || (edge == TopEdge && cell.row() == 0) ||
                             (edge == RightEdge && cell.column() + cell.columnSpan() >= m_table->columns()) ||
                             (edge == BottomEdge && cell.row() + cell.rowSpan() >= m_table->rows());
      const qreal border = m_table->format().border();
      if (outermost && border > 1.0) {
        line.width = border;
        line.kind = EdgeLine::TableBorder;
      } else {
        line.width = 1.0;
        line.kind = EdgeLine::Grid;
      }
    } else {
      line.kind = EdgeLine::Nothing;
    }
    return line;
  }

  // The line drawn on one side of a cell: with collapsed borders, the wider of the two cells'
  // (and of a third one where spans make the edge meet two cells).
  EdgeLine onAxis(const QTextTableCell &cell, int edge) const
  {
    EdgeLine line = own(cell, edge);
    if (!m_collapse)
      return line;
    const QTextTableCell next = neighbour(cell, edge);
    line = wider(line, own(next, opposite(edge)));
    if (next.isValid()) {
      const bool third = isVertical(edge) ? !sharesAxis(cell, TopEdge, next, TopEdge) : !sharesAxis(cell, LeftEdge, next, LeftEdge);
      if (third)
        line = wider(line, own(neighbour(next, opposite(edge)), edge));
    }
    return line;
  }

  // The padding a side of a cell gets from its line: half of it when borders collapse.
  Fixed share(const QTextTableCell &cell, int edge) const
  {
    const qreal width = onAxis(cell, edge).width;
    return fromReal(m_collapse ? width / 2 : width);
  }

  void drawCellBorder(QPainter *painter, const QTextTableCell &cell, const QRectF &rect, int edge) const;
  static void drawEdge(QPainter *painter, qreal x1, qreal y1, qreal x2, qreal y2, int edge,
                       QTextFrameFormat::BorderStyle style, QBrush brush);

private:
  void competes(const QTextTableCell &cell, int competing, const EdgeLine &line, bool continuation, EdgeLine *winner,
                EdgeLine *across) const
  {
    const EdgeLine other = onAxis(cell, competing);
    if (line < other) {
      *winner = other;
    } else if (other.width == line.width) {
      if ((sameAxis(line.edge, competing) && continuation) || (!isVertical(line.edge) && isVertical(competing)))
        *winner = other;
    }
    if (across && other.width > across->width)
      *across = other;
  }

  // How far an end of a line moves so that lines meeting at a corner do not overlap: the wider
  // line runs through the corner, the other stops at it.
  qreal anchorOffset(const QTextTableCell &cell, const EdgeLine &line, int across, bool continuation) const
  {
    EdgeLine winner, widestAcross;
    competes(cell, across, line, false, &winner, &widestAcross);
    if (m_collapse) {
      QTextTableCell other = neighbour(cell, across);
      if (other.isValid())
        competes(other, line.edge, line, continuation, &winner, nullptr);
      other = neighbour(cell, line.edge);
      if (other.isValid() && sharesAxis(cell, across, other, across))
        competes(other, across, line, false, &winner, &widestAcross);
    }
    const bool first = winner < line;
    if (m_collapse) {
      const qreal offset = widestAcross.width / 2;
      return first ? -offset : offset;
    }
    return first ? 0 : widestAcross.width;
  }

  QTextTable *m_table;
  bool m_collapse;
  bool m_grid;
};

// A frame's border of separate (not collapsed) lines, around rect.
void drawFrameBorder(QPainter *painter, const QRectF &rect, qreal border, const QBrush &brush, QTextFrameFormat::BorderStyle style);

// The empty paragraph just before a table, which Qt's layout hides in the table's top border:
// it takes no room but its space above.
inline bool hiddenBeforeTable(const QTextBlock &block, const QTextTable *next)
{
  if (!next || block.length() != 1 || next->firstPosition() != block.position() + 1)
    return false;
  const QTextBlockFormat format = block.blockFormat();
  return !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) && !format.hasProperty(QTextFormat::BackgroundBrush);
}
// The empty paragraph just after a table, which sits at the table's bottom right.
inline bool hiddenAfterTable(const QTextBlock &block, const QTextTable *previous)
{
  return previous && block.length() == 1 && previous->lastPosition() == block.position() - 1;
}
// The table that follows the item of a flow (a cell's paragraphs and tables), or nullptr.
inline QTextTable *tableAfter(QTextFrame::iterator it)
{
  ++it;
  return it.atEnd() ? nullptr : qobject_cast<QTextTable *>(it.currentFrame());
}

struct TableGeometry {
  int generation = -1;
  bool dirty = true;
  int rows = 0, columns = 0;
  bool collapse = true, grid = false;
  Fixed border = 0, borderCell = 0, spacing = 0, framePadding = 0, cellPadding = 0;
  Fixed topMargin = 0, bottomMargin = 0, leftMargin = 0, rightMargin = 0;
  Fixed topBorder = 0, bottomBorder = 0, leftBorder = 0, rightBorder = 0; // outermost, half lines when collapsed
  std::vector<Fixed> widths, columnX, heights, rowY, verticalOffsets;
  Fixed width = 0, height = 0;
  qreal x = 0; // the table's left in document coordinates (a table of the root frame)
  // A table in a cell: the table holding it, and where it stands in that cell's content.
  QTextTable *outer = nullptr;
  Fixed cellX = 0, cellY = 0;
  // The narrowest and widest the table can be laid out, as its cell's column measures it.
  Fixed minimumWidth = 0, maximumWidth = kUnbounded;

  Borders borders(QTextTable *table) const { return Borders(table, collapse, grid); }
  Fixed padding(QTextTable *table, const QTextTableCell &cell, int edge) const
  {
    static constexpr QTextFormat::Property properties[] = {QTextFormat::TableCellTopPadding, QTextFormat::TableCellRightPadding,
                                                            QTextFormat::TableCellBottomPadding, QTextFormat::TableCellLeftPadding};
    const QVariant value = cell.format().property(properties[edge]);
    return (value.isNull() ? cellPadding : fromReal(value.toReal())) + borders(table).share(cell, edge);
  }
  Fixed cellWidth(int column, int span) const
  {
    return columnX[column + span - 1] + widths[column + span - 1] - columnX[column];
  }
  QRectF cellRect(const QTextTableCell &cell) const
  {
    const int r = cell.row(), c = cell.column(), last = r + cell.rowSpan() - 1;
    return QRectF(toReal(columnX[c]), toReal(rowY[r]), toReal(cellWidth(c, cell.columnSpan())),
                  toReal(rowY[last] + heights[last] - rowY[r]));
  }
  // Where the cell's content begins, from the table's origin.
  QPointF contentOrigin(QTextTable *table, const QTextTableCell &cell) const
  {
    const int r = cell.row(), c = cell.column();
    return QPointF(toReal(columnX[c] + padding(table, cell, LeftEdge)),
                   toReal(rowY[r] + verticalOffsets[c + r * columns] + padding(table, cell, TopEdge)));
  }
  qreal contentWidth(QTextTable *table, const QTextTableCell &cell) const
  {
    return toReal(cellWidth(cell.column(), cell.columnSpan()) - padding(table, cell, LeftEdge) - padding(table, cell, RightEdge));
  }
};

} // namespace tesmo::richedit::tablegrid
