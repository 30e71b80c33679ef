#include "layout/DocumentLayoutTables.h"

#include "layout/DocumentLayout.h"
#include "layout/BlockState.h"

#include "rtf/DocumentModel.h"
#include "rtf/Units.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace tesmo::richedit {

namespace {

// Lengths in 1/64 pixel, rounded where and as Qt's text layout rounds them, so that both
// layouts put every edge on the same pixel.
using Fixed = qint64;
constexpr Fixed kUnbounded = 0x7fffffff; // "no limit", the largest length Qt's layout knows
Fixed fromReal(qreal v) { return Fixed(v * 64); }
qreal toReal(Fixed v) { return qreal(v) / 64; }
Fixed roundFixed(Fixed v) { return (v + 32) & ~Fixed(63); }
Fixed ceilFixed(Fixed v) { return (v + 63) & ~Fixed(63); }
Fixed multiply(Fixed a, Fixed b) { return (a * b + 32) / 64; }
Fixed divide(Fixed a, Fixed b) { return b ? (a * 64 + b / 2) / b : 0; }
Fixed fromPixels(int v) { return Fixed(v) * 64; }

// The sides of a cell, in the order of CSS, which Qt's tables follow.
enum Edge { TopEdge, RightEdge, BottomEdge, LeftEdge, NoEdge };

bool isVertical(int edge) { return edge == RightEdge || edge == LeftEdge; }
Edge opposite(int edge)
{
  switch (edge) {
  case TopEdge: return BottomEdge;
  case BottomEdge: return TopEdge;
  case LeftEdge: return RightEdge;
  case RightEdge: return LeftEdge;
  default: return NoEdge;
  }
}
bool sameAxis(int a, int b) { return a == b || a == opposite(b); }

QTextFormat::Property widthProperty(int edge)
{
  static constexpr QTextFormat::Property properties[] = {QTextFormat::TableCellTopBorder, QTextFormat::TableCellRightBorder,
                                                          QTextFormat::TableCellBottomBorder, QTextFormat::TableCellLeftBorder};
  return properties[edge];
}
QTextFormat::Property styleProperty(int edge)
{
  static constexpr QTextFormat::Property properties[] = {QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellRightBorderStyle,
                                                          QTextFormat::TableCellBottomBorderStyle, QTextFormat::TableCellLeftBorderStyle};
  return properties[edge];
}
QTextFormat::Property brushProperty(int edge)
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

bool operator<(const EdgeLine &a, const EdgeLine &b)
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
const EdgeLine &wider(const EdgeLine &a, const EdgeLine &b) { return a < b ? b : a; }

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

void Borders::drawEdge(QPainter *painter, qreal x1, qreal y1, qreal x2, qreal y2, int edge,
                       QTextFrameFormat::BorderStyle style, QBrush brush)
{
  painter->save();
  const qreal width = (edge == TopEdge || edge == BottomEdge) ? y2 - y1 : x2 - x1;
  if (width <= 2 && style == QTextFrameFormat::BorderStyle_Double)
    style = QTextFrameFormat::BorderStyle_Solid;
  switch (style) {
  case QTextFrameFormat::BorderStyle_Inset:
  case QTextFrameFormat::BorderStyle_Outset:
    if ((style == QTextFrameFormat::BorderStyle_Outset && (edge == TopEdge || edge == LeftEdge)) ||
        (style == QTextFrameFormat::BorderStyle_Inset && (edge == BottomEdge || edge == RightEdge)))
      brush = brush.color().lighter();
    [[fallthrough]];
  case QTextFrameFormat::BorderStyle_Solid:
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRect(QRectF(x1, y1, x2 - x1, y2 - y1));
    break;
  case QTextFrameFormat::BorderStyle_Dotted:
  case QTextFrameFormat::BorderStyle_Dashed:
  case QTextFrameFormat::BorderStyle_DotDash:
  case QTextFrameFormat::BorderStyle_DotDotDash: {
    Qt::PenStyle pen = Qt::DotLine;
    if (style == QTextFrameFormat::BorderStyle_Dashed && width != 1)
      pen = Qt::DashLine;
    else if (style == QTextFrameFormat::BorderStyle_DotDash)
      pen = Qt::DashDotLine;
    else if (style == QTextFrameFormat::BorderStyle_DotDotDash)
      pen = Qt::DashDotDotLine;
    painter->setPen(QPen(brush, width, pen, Qt::FlatCap));
    if (width == 1)
      painter->drawLine(QLineF(x1, y1, x2 - 1, y2 - 1));
    else if (edge == TopEdge || edge == BottomEdge)
      painter->drawLine(QLineF(x1 + width / 2, (y1 + y2) / 2, x2 - width / 2, (y1 + y2) / 2));
    else
      painter->drawLine(QLineF((x1 + x2) / 2, y1 + width / 2, (x1 + x2) / 2, y2 - width / 2));
    break;
  }
  case QTextFrameFormat::BorderStyle_Double: {
    // Two lines of a third of the width each, at the outer sides.
    const int third = qRound(width / 3);
    const auto solid = QTextFrameFormat::BorderStyle_Solid;
    if (edge == TopEdge || edge == BottomEdge) {
      drawEdge(painter, x1, y1, x2, y1 + third, edge, solid, brush);
      drawEdge(painter, x1, y2 - third, x2, y2, edge, solid, brush);
    } else {
      drawEdge(painter, x1, y1, x1 + third, y2, edge, solid, brush);
      drawEdge(painter, x2 - third, y1, x2, y2, edge, solid, brush);
    }
    break;
  }
  case QTextFrameFormat::BorderStyle_Groove:
  case QTextFrameFormat::BorderStyle_Ridge: {
    const bool groove = style == QTextFrameFormat::BorderStyle_Groove;
    const auto outer = groove ? QTextFrameFormat::BorderStyle_Inset : QTextFrameFormat::BorderStyle_Outset;
    const auto inner = groove ? QTextFrameFormat::BorderStyle_Outset : QTextFrameFormat::BorderStyle_Inset;
    const int half = qRound(width / 2);
    switch (edge) {
    case TopEdge:
      drawEdge(painter, x1, y1, x2, y1 + half, edge, outer, brush);
      drawEdge(painter, x1, y1 + half, x2, y2, edge, inner, brush);
      break;
    case BottomEdge:
      drawEdge(painter, x1, y1 + half, x2, y2, edge, outer, brush);
      drawEdge(painter, x1, y1, x2, y1 + half, edge, inner, brush);
      break;
    case LeftEdge:
      drawEdge(painter, x1, y1, x1 + half, y2, edge, outer, brush);
      drawEdge(painter, x1 + half, y1, x2, y2, edge, inner, brush);
      break;
    default:
      drawEdge(painter, x1 + half, y1, x2, y2, edge, outer, brush);
      drawEdge(painter, x1, y1, x1 + half, y2, edge, inner, brush);
      break;
    }
    break;
  }
  default:
    break;
  }
  painter->restore();
}

void Borders::drawCellBorder(QPainter *painter, const QTextTableCell &cell, const QRectF &rect, int edge) const
{
  const EdgeLine line = onAxis(cell, edge);
  if (line.width == 0)
    return;
  QTextFrameFormat::BorderStyle style = QTextFrameFormat::BorderStyle_None;
  QBrush brush;
  if (line.kind != EdgeLine::Explicit && m_grid) {
    style = QTextFrameFormat::BorderStyle_Solid;
    brush = m_table->format().borderBrush();
  } else {
    const QTextFormat format = line.cell.format();
    style = QTextFrameFormat::BorderStyle(format.intProperty(styleProperty(line.edge)));
    brush = format.brushProperty(brushProperty(line.edge));
  }
  if (style == QTextFrameFormat::BorderStyle_None)
    return;
  if (brush.style() == Qt::NoBrush)
    brush = Qt::black;

  // The ends of the line, moved where other lines meet it.
  QPointF p1, p2;
  qreal across = 0, along = 0; // the line's thickness, horizontally or vertically
  switch (edge) {
  case TopEdge:
  case BottomEdge: {
    along = line.width;
    const qreal y = edge == TopEdge ? 0 : -along;
    p1 = (edge == TopEdge ? rect.topLeft() : rect.bottomLeft()) +
         QPointF(std::floor(anchorOffset(cell, line, LeftEdge, false)), y);
    p2 = (edge == TopEdge ? rect.topRight() : rect.bottomRight()) +
         QPointF(-std::ceil(anchorOffset(cell, line, RightEdge, true)), y);
    break;
  }
  default: {
    across = line.width;
    const qreal x = edge == LeftEdge ? 0 : -across;
    p1 = (edge == LeftEdge ? rect.topLeft() : rect.topRight()) +
         QPointF(x, std::floor(anchorOffset(cell, line, TopEdge, false)));
    p2 = (edge == LeftEdge ? rect.bottomLeft() : rect.bottomRight()) +
         QPointF(x, -std::ceil(anchorOffset(cell, line, BottomEdge, true)));
    break;
  }
  }
  if (m_collapse) {
    // Half of a collapsed line lies outside the cell, on its neighbour's half.
    const qreal half = line.width / 2;
    QPointF shift;
    switch (edge) {
    case TopEdge: shift = QPointF(0, -std::ceil(half)); break;
    case BottomEdge: shift = QPointF(0, std::floor(half)); break;
    case LeftEdge: shift = QPointF(-std::ceil(half), 0); break;
    default: shift = QPointF(std::floor(half), 0); break;
    }
    p1 += shift;
    p2 += shift;
  }
  drawEdge(painter, p1.x(), p1.y(), p2.x() + across, p2.y() + along, edge, style, brush);
}

// A frame's border of separate (not collapsed) lines, around rect.
void drawFrameBorder(QPainter *painter, const QRectF &rect, qreal border, const QBrush &brush, QTextFrameFormat::BorderStyle style)
{
  const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect.toRect());
  Borders::drawEdge(painter, r.left(), r.top(), r.left() + border, r.bottom() + border, LeftEdge, style, brush);
  Borders::drawEdge(painter, r.left() + border, r.top(), r.right() + border, r.top() + border, TopEdge, style, brush);
  Borders::drawEdge(painter, r.right(), r.top() + border, r.right() + border, r.bottom(), RightEdge, style, brush);
  Borders::drawEdge(painter, r.left() + border, r.bottom(), r.right() + border, r.bottom() + border, BottomEdge, style, brush);
  painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// The paragraphs of a cell, first to last.
template <typename F> void forEachBlock(const QTextDocument *document, const QTextTableCell &cell, F &&f)
{
  const int last = cell.lastPosition();
  for (QTextBlock block = document->findBlock(cell.firstPosition()); block.isValid() && block.position() <= last;
       block = block.next())
    f(block);
}

} // namespace

struct TableLayouts::Geometry {
  int generation = -1;
  bool dirty = true;
  int rows = 0, columns = 0;
  bool collapse = true, grid = false;
  Fixed border = 0, borderCell = 0, spacing = 0, framePadding = 0, cellPadding = 0;
  Fixed topMargin = 0, bottomMargin = 0, leftMargin = 0, rightMargin = 0;
  Fixed topBorder = 0, bottomBorder = 0, leftBorder = 0, rightBorder = 0; // outermost, half lines when collapsed
  std::vector<Fixed> widths, columnX, heights, rowY, verticalOffsets;
  Fixed width = 0, height = 0;
  qreal x = 0; // the table's left in document coordinates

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

TableLayouts::TableLayouts(DocumentLayout *layout) : m_layout(layout) {}

TableLayouts::~TableLayouts() = default;

bool TableLayouts::usableFor(const QTextDocument *document)
{
  for (QTextFrame *frame : document->rootFrame()->childFrames())
    if (!qobject_cast<QTextTable *>(frame) || !frame->childFrames().isEmpty())
      return false;
  return true;
}

QTextTable *TableLayouts::tableOf(const QTextBlock &block) const
{
  const QTextDocument *document = m_layout->document();
  const QTextFrame *root = document->rootFrame();
  if (root->childFrames().isEmpty() || !block.isValid())
    return nullptr;
  QTextFrame *frame = document->frameAt(block.position());
  if (!frame || frame == root)
    return nullptr;
  while (frame->parentFrame() && frame->parentFrame() != root)
    frame = frame->parentFrame();
  return qobject_cast<QTextTable *>(frame);
}

QTextBlock TableLayouts::flowBlock(const QTextBlock &block) const
{
  if (QTextTable *table = tableOf(block))
    return m_layout->document()->findBlock(table->firstPosition());
  return block;
}

QTextBlock TableLayouts::previousInFlow(const QTextBlock &block) const
{
  const QTextBlock previous = block.previous();
  return previous.isValid() && tableOf(previous) ? QTextBlock() : previous;
}

bool TableLayouts::emptyAfterTable(const QTextBlock &block) const
{
  // (One between two tables counts as before the second.)
  if (block.length() != 1 || emptyBeforeTable(block))
    return false;
  const QTextTable *table = tableOf(block.previous());
  return table && table->lastPosition() == block.position() - 1;
}

bool TableLayouts::emptyBeforeTable(const QTextBlock &block) const
{
  if (block.length() != 1)
    return false;
  const QTextBlockFormat format = block.blockFormat();
  if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) || format.hasProperty(QTextFormat::BackgroundBrush))
    return false;
  const QTextTable *table = tableOf(block.next());
  return table && table->firstPosition() == block.position() + 1;
}

int TableLayouts::heightBeside(const QTextBlock &block, int units) const
{
  if (m_layout->document()->rootFrame()->childFrames().isEmpty())
    return units;
  if (emptyBeforeTable(block)) {
    const QTextBlock previous = previousInFlow(block);
    const qreal above = previous.isValid() ? previous.blockFormat().bottomMargin() : 0.0;
    return int(fromReal(std::max(above, block.blockFormat().topMargin())));
  }
  if (emptyAfterTable(block))
    return 0;
  return units;
}

void TableLayouts::changed(int from, int length)
{
  for (auto it = m_geometries.begin(); it != m_geometries.end();) {
    // A table taken out of the document (kept for undo) is laid out anew if it comes back.
    if (!it->first->parentFrame()) {
      it = m_geometries.erase(it);
      recomputeWidest();
      continue;
    }
    if (it->first->firstPosition() <= from + length && it->first->lastPosition() >= from)
      it->second->dirty = true;
    ++it;
  }
}

void TableLayouts::recomputeWidest() const
{
  m_widest = 0;
  for (const auto &entry : m_geometries)
    m_widest = std::max(m_widest, toReal(entry.second->width));
}

TableLayouts::Geometry &TableLayouts::geometryOf(QTextTable *table) const
{
  auto it = m_geometries.find(table);
  if (it == m_geometries.end()) {
    it = m_geometries.emplace(table, std::make_unique<Geometry>()).first;
    QObject::connect(table, &QObject::destroyed, m_layout, [this, table] {
      m_geometries.erase(table);
      recomputeWidest();
    });
  }
  return *it->second;
}

TableLayouts::Geometry &TableLayouts::laidOut(QTextTable *table) const
{
  layOut(table);
  return geometryOf(table);
}

bool TableLayouts::layOut(QTextTable *table) const
{
  Geometry &g = geometryOf(table);
  if (g.generation == m_layout->generation() && !g.dirty)
    return false;
  compute(table, g);
  g.generation = m_layout->generation();
  g.dirty = false;
  recomputeWidest();

  // The block tree: the whole height on the first paragraph, none on the others.
  const QTextDocument *document = m_layout->document();
  QTextBlock block = document->findBlock(table->firstPosition());
  const int last = table->lastPosition();
  int before = 0;
  bool first = true;
  for (; block.isValid() && block.position() <= last; block = block.next()) {
    before += block.lineCount();
    block.setLineCount(first ? int(g.height) : 0);
    BlockState::set(block, m_layout->generation());
    first = false;
  }
  return before != int(g.height);
}

qint64 TableLayouts::layOutCell(const QTextTableCell &cell, qreal width, const QTextOption::WrapMode *wrap,
                                qint64 *minimum, qint64 *maximum) const
{
  const QTextDocument *document = m_layout->document();
  Fixed y = 0;
  Fixed widest = 0;
  QTextBlock previous;
  forEachBlock(document, cell, [&](const QTextBlock &block) {
    if (block.isVisible()) {
      const qreal height = m_layout->layOutLines(block, width, previous, wrap);
      block.layout()->setPosition(QPointF(0, toReal(y)) + block.layout()->position()); // below its space above
      y += Fixed(std::lround(height * 64));
      if (minimum) {
        const QTextBlockFormat format = block.blockFormat();
        qreal indent = format.indent();
        if (const QTextList *list = block.textList())
          indent += list->format().indent();
        const Fixed margins = fromReal(format.leftMargin()) + fromReal(format.rightMargin()) +
                              fromReal(indent * document->indentWidth());
        *minimum = std::max(*minimum, fromReal(block.layout()->minimumWidth()) + margins);
        const Fixed most = fromReal(block.layout()->maximumWidth()) + margins;
        if (most > 0)
          widest = std::max(widest, most);
      }
    }
    previous = block;
  });
  if (maximum)
    *maximum = widest > 0 ? widest : kUnbounded;
  return y;
}

void TableLayouts::compute(QTextTable *table, Geometry &g) const
{
  g.rows = table->rows();
  g.columns = table->columns();
  if (g.rows == 0 || g.columns == 0) {
    g.width = g.height = 0;
    return;
  }
  const Fixed available = measureFrame(table, g);
  const Fixed contentsWidth = layOutColumns(table, g, available);
  const std::vector<Fixed> flowHeights = layOutRows(table, g);
  alignCells(table, g, flowHeights);
  const Fixed left = g.leftMargin + g.framePadding + g.leftBorder;
  const Fixed right = g.rightMargin + g.framePadding + g.rightBorder;
  g.height = g.rowY.back() + g.heights.back() + g.framePadding + g.border + g.spacing + g.bottomMargin + g.bottomBorder + g.framePadding;
  g.width = left + contentsWidth + right;
  placeAcross(table, g);
}

// The frame around the table: margins, border, padding, spacing, the outermost lines; returns
// the width its columns may take.
Fixed TableLayouts::measureFrame(QTextTable *table, Geometry &g) const
{
  const QTextTableFormat format = table->format();
  const int rows = g.rows;
  const int columns = g.columns;
  g.topMargin = roundFixed(fromReal(format.topMargin()));
  g.bottomMargin = roundFixed(fromReal(format.bottomMargin()));
  g.leftMargin = roundFixed(fromReal(format.leftMargin()));
  g.rightMargin = roundFixed(fromReal(format.rightMargin()));
  g.border = roundFixed(fromReal(format.border()));
  g.framePadding = roundFixed(fromReal(format.padding()));
  const qreal parentWidth = toReal(fromReal(m_layout->textWidth()));
  const Fixed frameWidth = fromReal(format.width().value(parentWidth));
  const Fixed available = frameWidth - 2 * (g.border + g.framePadding) - g.leftMargin - g.rightMargin;

  g.collapse = format.borderCollapse();
  g.borderCell = g.collapse ? 0 : g.border;
  g.spacing = g.collapse ? 0 : roundFixed(fromReal(format.cellSpacing()));
  g.grid = g.collapse && format.border() >= 1;
  g.cellPadding = fromReal(format.cellPadding());
  const Borders borders = g.borders(table);

  g.topBorder = g.bottomBorder = g.leftBorder = g.rightBorder = g.border;
  if (g.collapse) {
    // The widest line of the outermost cells, half of it outside them.
    qreal outer[4] = {0, 0, 0, 0};
    const auto widen = [&](const QTextTableCell &cell, int edge) {
      outer[edge] = std::max(outer[edge], borders.own(cell, edge).width);
    };
    for (int r = 0; r < rows; ++r) {
      if (r == 0)
        for (int c = 0; c < columns; ++c)
          widen(table->cellAt(r, c), TopEdge);
      if (r == rows - 1)
        for (int c = 0; c < columns; ++c)
          widen(table->cellAt(r, c), BottomEdge);
      widen(table->cellAt(r, 0), LeftEdge);
      widen(table->cellAt(r, columns - 1), RightEdge);
    }
    g.topBorder = roundFixed(fromReal(outer[TopEdge] / 2));
    g.bottomBorder = roundFixed(fromReal(outer[BottomEdge] / 2));
    g.leftBorder = roundFixed(fromReal(outer[LeftEdge] / 2));
    g.rightBorder = roundFixed(fromReal(outer[RightEdge] / 2));
  }
  return available;
}

// Column widths: each at least its cells' widest word, fixed and percentage ones as asked,
// the variable ones sharing what is left up to their cells' widest lines. A table too wide
// for its place is measured again with words broken anywhere, as the editor wraps them.
// Returns the width of the table's contents.
Fixed TableLayouts::layOutColumns(QTextTable *table, Geometry &g, Fixed available) const
{
  const int columns = g.columns;
  const Fixed left = g.leftMargin + g.framePadding + g.leftBorder;
  QTextOption::WrapMode wrap = m_layout->document()->defaultTextOption().wrapMode();
  std::vector<Fixed> minWidths, maxWidths;
  Fixed contentsWidth = 0;
  for (;;) {
    Fixed remaining = available - columns * 2 * g.borderCell - (columns - 1) * g.spacing - 2 * g.spacing;
    if (g.collapse)
      remaining -= g.leftBorder + g.rightBorder;
    const Fixed initialTotal = remaining;
    g.widths.assign(columns, 0);
    minWidths.assign(columns, fromPixels(1));
    maxWidths.assign(columns, kUnbounded);
    measureColumns(table, g, wrap, minWidths, maxWidths);
    shareWidths(table, g, minWidths, maxWidths, remaining, initialTotal);
    // Whole pixels, the rounding error carried to the next column.
    Fixed error = 0;
    for (int c = 0; c < columns; ++c) {
      const Fixed exact = g.widths[c];
      g.widths[c] = roundFixed(g.widths[c] - error);
      error = g.widths[c] - exact;
    }
    g.columnX.assign(columns, 0);
    g.columnX[0] = left + g.spacing + g.border;
    for (int c = 1; c < columns; ++c)
      g.columnX[c] = g.columnX[c - 1] + g.widths[c - 1] + 2 * g.borderCell + g.spacing;
    contentsWidth = g.columnX.back() + g.widths.back() + g.framePadding + g.border + g.spacing - left;
    if (wrap == QTextOption::WrapAtWordBoundaryOrAnywhere && contentsWidth > available) {
      wrap = QTextOption::WrapAnywhere;
      continue;
    }
    return contentsWidth;
  }
}

// The narrowest and widest each column's cells can be laid out, padding included.
void TableLayouts::measureColumns(QTextTable *table, const Geometry &g, QTextOption::WrapMode wrap,
                                  std::vector<Fixed> &minWidths, std::vector<Fixed> &maxWidths) const
{
  const int rows = g.rows;
  const int columns = g.columns;
  const auto paddingOf = [&](const QTextTableCell &cell, int edge) { return g.padding(table, cell, edge); };
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      const QTextTableCell cell = table->cellAt(r, c);
      const int span = cell.columnSpan();
      if ((span > 1 && c != cell.column()) || cell.row() != r)
        continue;
      const Fixed widthPadding = paddingOf(cell, LeftEdge) + paddingOf(cell, RightEdge);
      Fixed cellMinimum = 0, cellMaximum = kUnbounded;
      layOutCell(cell, toReal(kUnbounded), &wrap, &cellMinimum, &cellMaximum);
      Fixed share = cellMinimum + widthPadding;
      for (int n = 0; n < span; ++n) {
        const int col = c + n;
        minWidths[col] = ceilFixed(std::max(minWidths[col], share / (span - n)));
        share -= minWidths[col];
        if (share <= 0)
          break;
      }
      Fixed most = maxWidths[c];
      if (cellMaximum != kUnbounded)
        most = most == kUnbounded ? cellMaximum + widthPadding : std::max(most, cellMaximum + widthPadding);
      if (most == kUnbounded)
        continue;
      share = ceilFixed(most);
      for (int n = 0; n < span; ++n) {
        const int col = c + n;
        maxWidths[col] = std::max(minWidths[col], share / (span - n));
        share -= maxWidths[col];
        if (share <= 0)
          break;
      }
    }
  }

}

// What the columns get of the room left: fixed ones their width, percentage ones their share,
// the variable ones the rest, up to their widest lines first.
void TableLayouts::shareWidths(QTextTable *table, Geometry &g, std::vector<Fixed> &minWidths,
                               const std::vector<Fixed> &maxWidths, Fixed remaining, Fixed initialTotal) const
{
  const QTextTableFormat format = table->format();
  const int columns = g.columns;
  QList<QTextLength> constraints = format.columnWidthConstraints();
  constraints.resize(columns);
  Fixed totalPercentage = 0;
  Fixed totalMinimum = 0;
  int variable = 0;
  for (int c = 0; c < columns; ++c) {
    const QTextLength &length = constraints.at(c);
    if (length.type() == QTextLength::FixedLength) {
      minWidths[c] = g.widths[c] = std::max(fromReal(length.rawValue()), minWidths[c]);
      remaining -= g.widths[c];
    } else if (length.type() == QTextLength::PercentageLength) {
      totalPercentage += fromReal(length.rawValue());
    } else {
      ++variable;
      g.widths[c] = minWidths[c];
      remaining -= minWidths[c];
    }
    totalMinimum += minWidths[c];
  }
  {
    const Fixed percentaged = multiply(initialTotal, totalPercentage) / 100;
    Fixed remainingMinimum = totalMinimum;
    for (int c = 0; c < columns; ++c) {
      remainingMinimum -= minWidths[c];
      if (constraints.at(c).type() != QTextLength::PercentageLength)
        continue;
      const Fixed width = divide(multiply(percentaged, fromReal(constraints.at(c).rawValue())), totalPercentage);
      g.widths[c] = width >= minWidths[c] ? std::max(minWidths[c], std::min(remaining - remainingMinimum, width)) : minWidths[c];
      remaining -= g.widths[c];
    }
  }
  if (variable > 0 && remaining > 0) {
    std::vector<int> bounded;
    for (int c = 0; c < columns; ++c)
      if (constraints.at(c).type() == QTextLength::VariableLength && maxWidths[c] != kUnbounded)
        bounded.push_back(c);
    Fixed lastRemaining = remaining;
    while (remaining > 0) {
      for (std::size_t k = 0; k < bounded.size(); ++k) {
        const int col = bounded[k];
        const Fixed w = std::min(maxWidths[col] - g.widths[col], remaining / Fixed(bounded.size() - k));
        g.widths[col] += w;
        remaining -= w;
      }
      if (remaining == lastRemaining)
        break;
      lastRemaining = remaining;
    }
    if (remaining > 0 && format.width().type() != QTextLength::VariableLength) {
      const Fixed each = remaining / variable;
      for (int c = 0; c < columns; ++c)
        if (constraints.at(c).type() == QTextLength::VariableLength)
          g.widths[c] += each;
    }
  }
}

// Rows: every cell laid out at its width; a cell spanning rows grows the last of them only.
// Returns the height of each cell's paragraphs, by row and column.
std::vector<Fixed> TableLayouts::layOutRows(QTextTable *table, Geometry &g) const
{
  const int rows = g.rows;
  const int columns = g.columns;
  const Fixed top = g.topMargin + g.framePadding + g.topBorder;
  const auto paddingOf = [&](const QTextTableCell &cell, int edge) { return g.padding(table, cell, edge); };
  g.heights.assign(rows, 0);
  g.rowY.assign(rows, 0);
  g.rowY[0] = top + g.spacing + g.border;
  std::vector<Fixed> toDistribute(columns, 0);
  std::vector<Fixed> flowHeights(std::size_t(rows) * columns, 0);
  bool spansRows = false;
  for (int r = 0; r < rows; ++r) {
    if (r > 0)
      g.rowY[r] = g.rowY[r - 1] + g.heights[r - 1] + 2 * g.borderCell + g.spacing;
    for (int c = 0; c < columns; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      const int rowSpan = cell.rowSpan();
      if (cell.columnSpan() > 1 && cell.column() != c)
        continue;
      if (rowSpan > 1) {
        spansRows = true;
        if (cell.row() != r) {
          if (cell.row() + rowSpan - 1 == r)
            g.heights[r] = roundFixed(std::max(g.heights[r], toDistribute[c]));
          continue;
        }
      }
      const Fixed topPadding = paddingOf(cell, TopEdge);
      const Fixed bottomPadding = paddingOf(cell, BottomEdge);
      const Fixed width = g.cellWidth(c, cell.columnSpan()) - paddingOf(cell, LeftEdge) - paddingOf(cell, RightEdge);
      const Fixed flow = layOutCell(cell, toReal(width), nullptr, nullptr, nullptr);
      const Fixed height = roundFixed(flow + bottomPadding + topPadding);
      if (rowSpan > 1)
        toDistribute[c] = height;
      else
        g.heights[r] = std::max(g.heights[r], height);
      flowHeights[std::size_t(r) * columns + c] = flow;
    }
    // A row's height from the file (\trrh): at least, or exactly when negative. Qt's layout has
    // no such height: there the row is as tall as its cells.
    if (const QTextTableCellFormat first = table->cellAt(r, 0).format().toTableCellFormat(); first.hasProperty(model::RowHeight)) {
      const int twips = first.intProperty(model::RowHeight);
      const Fixed given = roundFixed(fromReal(units::twipsToPixels(std::abs(twips))));
      g.heights[r] = twips < 0 ? given : std::max(g.heights[r], given);
    }
    if (spansRows) {
      const Fixed step = g.heights[r] + 2 * g.borderCell + g.spacing;
      for (int c = 0; c < columns; ++c)
        toDistribute[c] = std::max<Fixed>(toDistribute[c] - step, 0);
    }
  }

  return flowHeights;
}

// Vertical alignment of each cell's contents in the height of its row (or rows).
void TableLayouts::alignCells(QTextTable *table, Geometry &g, const std::vector<Fixed> &flowHeights) const
{
  const int rows = g.rows;
  const int columns = g.columns;
  const auto paddingOf = [&](const QTextTableCell &cell, int edge) { return g.padding(table, cell, edge); };
  g.verticalOffsets.assign(std::size_t(rows) * columns, 0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c)
        continue;
      const int last = r + cell.rowSpan() - 1;
      const Fixed room = g.rowY[last] + g.heights[last] - g.rowY[r];
      const Fixed height = flowHeights[std::size_t(r) * columns + c] + paddingOf(cell, TopEdge) + paddingOf(cell, BottomEdge);
      Fixed offset = 0;
      const auto alignment = cell.format().verticalAlignment();
      if (alignment == QTextCharFormat::AlignMiddle)
        offset = (room - height) / 2;
      else if (alignment == QTextCharFormat::AlignBottom)
        offset = room - height;
      for (int rd = 0; rd < cell.rowSpan(); ++rd)
        for (int cd = 0; cd < cell.columnSpan(); ++cd)
          g.verticalOffsets[std::size_t(c + cd) + std::size_t(r + rd) * columns] = offset;
    }
  }

}

// The table's place across the page, by its alignment.
void TableLayouts::placeAcross(QTextTable *table, Geometry &g) const
{
  const QTextTableFormat format = table->format();
  const DocumentLayout::Frame f = m_layout->frame();
  const Fixed flowLeft = fromReal(f.left);
  const Fixed flowRight = flowLeft + fromReal(m_layout->textWidth());
  Fixed x = flowLeft;
  const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
  if (flowRight - flowLeft > g.width) {
    if (align & Qt::AlignRight)
      x += flowRight - g.width;
    else if (align & Qt::AlignHCenter)
      x += (flowRight - g.width) / 2;
  }
  g.x = toReal(x);
}

QPointF TableLayouts::origin(QTextTable *table, const Geometry &g) const
{
  const QTextBlock first = m_layout->document()->findBlock(table->firstPosition());
  return QPointF(g.x, m_layout->frame().top + m_layout->top(first));
}

QRectF TableLayouts::afterTableRect(const QTextBlock &block) const
{
  QTextTable *table = tableOf(block.previous());
  const Geometry &g = laidOut(table);
  const QPointF o = origin(table, g);
  const QRectF lines = block.layout()->boundingRect();
  return QRectF(QPointF(o.x() + toReal(g.width), o.y() + toReal(g.height) - lines.height()), lines.size());
}

QRectF TableLayouts::blockRect(const QTextBlock &block) const
{
  if (QTextTable *table = tableOf(block)) {
    const Geometry &g = laidOut(table);
    const QTextTableCell cell = table->cellAt(block.position());
    if (!cell.isValid())
      return QRectF();
    const QTextLayout *layout = block.layout();
    const QPointF topLeft = origin(table, g) + g.contentOrigin(table, cell) + layout->position();
    return QRectF(topLeft, QSizeF(g.contentWidth(table, cell), std::max<qreal>(layout->boundingRect().bottom(), 1 / 64.0)));
  }
  if (!m_layout->document()->rootFrame()->childFrames().isEmpty() && emptyAfterTable(block))
    return afterTableRect(block);
  return QRectF();
}

QRectF TableLayouts::frameRect(QTextFrame *frame) const
{
  auto *table = qobject_cast<QTextTable *>(frame);
  if (!table || tableOf(m_layout->document()->findBlock(table->firstPosition())) != table)
    return QRectF();
  const Geometry &g = laidOut(table);
  // As Qt's layout answers it: the table's size, from where its first cell's content begins.
  const QPointF first = g.rows && g.columns ? g.contentOrigin(table, table->cellAt(0, 0)) : QPointF();
  return QRectF(origin(table, g) + first, QSizeF(toReal(g.width), toReal(g.height)));
}

int TableLayouts::hitTest(QTextTable *table, const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
  const Geometry &g = laidOut(table);
  if (g.rows == 0 || g.columns == 0)
    return table->firstPosition();
  const QPointF p = point - origin(table, g);
  // Beside the table, as with Qt's layout: the paragraph before it on the left, the one after
  // it on the right.
  if (p.x() < 0)
    return accuracy == Qt::ExactHit ? -1 : table->firstPosition() - 1;
  if (p.x() > toReal(g.width))
    return accuracy == Qt::ExactHit ? -1 : table->lastPosition() + 1;
  const auto index = [](const std::vector<Fixed> &starts, Fixed v) {
    auto it = std::lower_bound(starts.begin(), starts.end(), v);
    if (it == starts.end())
      --it;
    else if (it != starts.begin())
      --it;
    return int(it - starts.begin());
  };
  const QTextTableCell cell = table->cellAt(index(g.rowY, fromReal(p.y())), index(g.columnX, fromReal(p.x())));
  if (!cell.isValid())
    return accuracy == Qt::ExactHit ? -1 : table->firstPosition();
  const QPointF inCell = p - g.contentOrigin(table, cell);

  // The cell's paragraphs as Qt's layout tries them: the first one the point is in, else the
  // nearest position before or after the point.
  enum Hit { Before, After, Inside, Exact };
  int position = cell.firstPosition();
  Hit hit = Inside;
  bool found = false;
  forEachBlock(m_layout->document(), cell, [&](const QTextBlock &block) {
    if (found)
      return;
    const QTextLayout *layout = block.layout();
    const QRectF lines = layout->boundingRect().translated(layout->position());
    if (inCell.y() < lines.top() - block.blockFormat().topMargin()) { // (the space above is the paragraph's)
      if (block.position() < position) {
        position = block.position();
        hit = Before;
      }
      return;
    }
    if (inCell.y() > lines.bottom()) {
      if (block.position() + block.length() > position) {
        position = block.position() + block.length();
        hit = After;
      }
      return;
    }
    const QPointF at = inCell - layout->position();
    Hit here = Inside;
    int offset = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const QRectF rect = line.naturalTextRect();
      if (rect.top() > at.y()) {
        offset = std::min(offset, line.textStart());
      } else if (rect.bottom() <= at.y()) {
        offset = std::max(offset, line.textStart() + line.textLength());
      } else {
        if (rect.left() <= at.x() && rect.right() >= at.x())
          here = Exact;
        offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
        break;
      }
    }
    position = block.position() + offset;
    hit = here;
    found = true;
  });
  if (hit == Exact)
    return position;
  if (accuracy == Qt::ExactHit)
    return -1;
  return hit == After ? cell.lastPosition() : position;
}

void TableLayouts::drawCell(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                            const Geometry &g, int row, int column, QPointF off, const QRectF &clip) const
{
  const QTextTableCell cell = table->cellAt(row, column);
  if (cell.row() != row || cell.column() != column)
    return;
  const QRectF cellRect = g.cellRect(cell).translated(off);
  const Borders borders = g.borders(table);
  {
    QRectF reach = cellRect;
    if (g.collapse) {
      reach.adjust(-borders.onAxis(cell, LeftEdge).width / 2, -borders.onAxis(cell, TopEdge).width / 2,
                   borders.onAxis(cell, RightEdge).width / 2, borders.onAxis(cell, BottomEdge).width / 2);
    } else {
      const qreal border = toReal(g.border);
      reach.adjust(-border, -border, border, border);
    }
    if (!reach.intersects(clip))
      return;
  }
  if (!g.collapse && g.border != 0) {
    // Separate borders: each cell framed in the table's style, turned inside out.
    QTextFrameFormat::BorderStyle style = table->format().borderStyle();
    switch (style) {
    case QTextFrameFormat::BorderStyle_Inset: style = QTextFrameFormat::BorderStyle_Outset; break;
    case QTextFrameFormat::BorderStyle_Outset: style = QTextFrameFormat::BorderStyle_Inset; break;
    case QTextFrameFormat::BorderStyle_Groove: style = QTextFrameFormat::BorderStyle_Ridge; break;
    case QTextFrameFormat::BorderStyle_Ridge: style = QTextFrameFormat::BorderStyle_Groove; break;
    default: break;
    }
    const qreal border = toReal(g.border);
    painter->save();
    drawFrameBorder(painter, QRectF(cellRect.left() - border, cellRect.top() - border, cellRect.width() + border, cellRect.height() + border),
                    border, table->format().borderBrush(), style);
    painter->restore();
  }
  const QBrush background = cell.format().background();
  if (background.style() != Qt::NoBrush) {
    painter->save();
    painter->setBrushOrigin(cellRect.topLeft());
    painter->fillRect(cellRect, background);
    painter->restore();
  }
  {
    // The cell's lines over its background, centred on its edges when they collapse.
    const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF rect(cellRect.toRect());
    for (const int edge : {TopEdge, LeftEdge, RightEdge, BottomEdge})
      borders.drawCellBorder(painter, cell, rect, edge);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
  }

  const QPointF content(cellRect.left() + toReal(g.padding(table, cell, LeftEdge)),
                        cellRect.top() + toReal(g.padding(table, cell, TopEdge) + g.verticalOffsets[column + row * g.columns]));
  forEachBlock(m_layout->document(), cell, [&](const QTextBlock &block) {
    if (!block.isVisible())
      return;
    const QTextLayout *layout = block.layout();
    const QRectF lines = layout->boundingRect().translated(content + layout->position());
    if (lines.bottom() < clip.y() || lines.top() > clip.bottom())
      return;
    m_layout->drawParagraph(painter, context, block, content, lines, m_layout->paragraphClip(clip));
  });
}

QTextBlock TableLayouts::draw(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                              const QRectF &clip) const
{
  const Geometry &g = laidOut(table);
  const QTextDocument *document = m_layout->document();
  const QTextBlock last = document->findBlock(table->lastPosition());
  const QPointF exact = origin(table, g);
  const QPointF off(exact.toPoint()); // whole pixels, so that adjacent lines meet cleanly
  if (g.rows == 0 || g.columns == 0)
    return last;
  const QRectF whole(off, QSizeF(toReal(g.width), toReal(g.height)));
  if (whole.top() <= clip.bottom() && whole.bottom() >= clip.top() && whole.left() <= clip.right() && whole.right() >= clip.left()) {
    // A selection of cells covers each of them whole; other selections stay as they are.
    QVarLengthArray<int, 16> selected(context.selections.size() * 4);
    for (qsizetype i = 0; i < context.selections.size(); ++i) {
      const QTextCursor &cursor = context.selections.at(i).cursor;
      int row = -1, rows = -1, column = -1, columns = -1;
      if (cursor.currentTable() == table)
        cursor.selectedTableCells(&row, &rows, &column, &columns);
      selected[i * 4] = row;
      selected[i * 4 + 1] = column;
      selected[i * 4 + 2] = rows;
      selected[i * 4 + 3] = columns;
    }
    const auto cellContext = [&](int r, int c) {
      QAbstractTextDocumentLayout::PaintContext cellContext = context;
      const QTextTableCell cell = table->cellAt(r, c);
      for (qsizetype i = 0; i < cellContext.selections.size(); ++i) {
        QAbstractTextDocumentLayout::Selection &selection = cellContext.selections[i];
        if (selected[i * 4] != -1) {
          if (r >= selected[i * 4] && r < selected[i * 4] + selected[i * 4 + 2] && c >= selected[i * 4 + 1] &&
              c < selected[i * 4 + 1] + selected[i * 4 + 3]) {
            const int first = cell.firstPosition();
            const int end = cell.lastPosition() == first ? first + 1 : cell.lastPosition();
            selection.cursor.setPosition(first);
            selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
          } else {
            selection.cursor.clearSelection();
          }
        }
        selection.format.clearProperty(QTextFormat::FullWidthSelection);
      }
      return cellContext;
    };

    if (!g.collapse && g.border != 0) {
      const qreal border = toReal(g.border);
      const qreal w = whole.width() - 2 * border - toReal(g.leftMargin + g.rightMargin);
      const qreal h = whole.height() - 2 * border - toReal(g.topMargin + g.bottomMargin);
      painter->save();
      drawFrameBorder(painter, QRectF(whole.left() + toReal(g.leftMargin), whole.top() + toReal(g.topMargin), w + border, h + border),
                      border, table->format().borderBrush(), table->format().borderStyle());
      painter->restore();
    }
    if (!g.collapse) {
      const QBrush background = table->format().background();
      if (background != Qt::NoBrush) {
        const QRectF inside = whole.adjusted(toReal(g.leftMargin + g.border), toReal(g.topMargin + g.border),
                                             -toReal(g.rightMargin + g.border), -toReal(g.bottomMargin + g.border));
        painter->save();
        painter->setBrushOrigin(inside.topLeft());
        painter->fillRect(inside, background);
        painter->restore();
      }
    }

    // The rows in the clip, from the first row of any cell spanning into them.
    int firstRow = 0, lastRow = g.rows;
    auto it = std::lower_bound(g.rowY.begin(), g.rowY.end(), fromReal(clip.top() - off.y()));
    if (it != g.rowY.end() && it != g.rowY.begin())
      firstRow = int(it - g.rowY.begin()) - 1;
    it = std::upper_bound(g.rowY.begin(), g.rowY.end(), fromReal(clip.bottom() - off.y()));
    if (it != g.rowY.end())
      lastRow = int(it - g.rowY.begin()) + 1;
    for (int c = 0; c < g.columns; ++c)
      firstRow = std::min(firstRow, table->cellAt(firstRow, c).row());
    for (int r = firstRow; r < lastRow; ++r)
      for (int c = 0; c < g.columns; ++c)
        drawCell(painter, cellContext(r, c), table, g, r, c, off, clip);
  }

  const int cursorWidth = m_layout->property("cursorWidth").isValid() ? m_layout->property("cursorWidth").toInt() : 1;
  // The caret in the empty paragraph just before the table, over the table's border.
  const QTextBlock before = document->findBlock(table->firstPosition()).previous();
  if (before.isValid() && before.contains(context.cursorPosition) && emptyBeforeTable(before)) {
    painter->setPen(context.palette.color(QPalette::Text));
    const DocumentLayout::Frame f = m_layout->frame();
    before.layout()->drawCursor(painter, QPointF(f.left, f.top + m_layout->top(before)), context.cursorPosition - before.position(),
                                cursorWidth);
  }
  // The empty paragraph just after the table sits at its bottom right, never selected.
  const QTextBlock after = last.next();
  if (after.isValid() && emptyAfterTable(after)) {
    if (!after.layout()->lineCount())
      m_layout->layOut(after);
    QAbstractTextDocumentLayout::PaintContext afterContext = context;
    afterContext.selections.clear();
    const QRectF rect = afterTableRect(after);
    m_layout->drawParagraph(painter, afterContext, after, rect.topLeft(), rect, m_layout->paragraphClip(clip));
    return after;
  }
  return last;
}

} // namespace tesmo::richedit
