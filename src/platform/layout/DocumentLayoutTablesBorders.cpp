// Drawing a table's rules: a cell's lines, with their corners, and a frame's border.
#include "layout/DocumentLayoutTablesGrid.h"

#include <QPainter>

#include <cmath>

namespace tesmo::richedit::tablegrid {

// Paints table lines as rectangles or pen strokes. Cell sides go through drawCellBorder, which
// finds the line on a side, its style, brush and ends, and frame borders through drawFrameBorder;
// both hand drawEdge the whole rectangle a line covers. drawEdge takes the thickness from the
// rectangle's short side, which edge picks, so edge must match the rectangle's direction. Double,
// groove and ridge lines are split into strips drawn by drawEdge again in a plainer style, one
// level deep. The grid and collapse settings matter only to drawCellBorder; drawEdge needs no
// Borders object.
void Borders::drawEdge(QPainter *painter, qreal x1, qreal y1, qreal x2, qreal y2, int edge,
                       QTextFrameFormat::BorderStyle style, QBrush brush)
{
  painter->save();
  const qreal width = (edge == TopEdge || edge == BottomEdge) ? y2 - y1 : x2 - x1;
  // At width 1 a third rounds to 0 and both lines of a double border would vanish; at width 2 they
  // would touch with no gap.
  if (width <= 2 && style == QTextFrameFormat::BorderStyle_Double)
    style = QTextFrameFormat::BorderStyle_Solid;
  switch (style) {
  case QTextFrameFormat::BorderStyle_Inset:
  case QTextFrameFormat::BorderStyle_Outset:
    // Outset lightens the top and left, inset the bottom and right; the other two sides keep the
    // brush's own colour.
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
    // A dashed line one unit wide keeps the dotted pen.
    if (style == QTextFrameFormat::BorderStyle_Dashed && width != 1)
      pen = Qt::DashLine;
    else if (style == QTextFrameFormat::BorderStyle_DotDash)
      pen = Qt::DashDotLine;
    else if (style == QTextFrameFormat::BorderStyle_DotDotDash)
      pen = Qt::DashDotDotLine;
    painter->setPen(QPen(brush, width, pen, Qt::FlatCap));
    // Taking 1 from both coordinates brings the far corner back onto the line's own row or column,
    // so the stroke stays straight. Thicker strokes run along the middle, pulled in by half the
    // width at each end.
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
    // An odd width splits unevenly: 3 gives a half of 2, and the strip at the top or left takes
    // the 2, the other the remaining 1.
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
  // The line found may belong to another cell and side, so the format below is read from line.cell
  // and line.edge, not from the arguments.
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
    // A style the cell's format doesn't set reads as 0, which is BorderStyle_None, and nothing is
    // drawn.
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
    // The line lies inside rect: a bottom or right one starts its own thickness before the side.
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
  // With width 3, a top line shifts up 2 and covers -2 to 1 around the cell's side; a bottom line
  // starts at -3, shifts down 1 and covers the same -2 to 1. Neighbours sharing a side thus paint
  // the same pixels.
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
  // p1 and p2 both lie on the line's top or left side; adding the thickness, nonzero in one
  // direction only, makes p2 the opposite corner.
  drawEdge(painter, p1.x(), p1.y(), p2.x() + across, p2.y() + along, edge, style, brush);
}

// A frame's border of separate (not collapsed) lines, around rect.
void drawFrameBorder(QPainter *painter, const QRectF &rect, qreal border, const QBrush &brush, QTextFrameFormat::BorderStyle style)
{
  const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect.toRect());
  // Each corner belongs to one side, so none is painted twice: left takes both of its corners, top
  // the top right, bottom the bottom right. The right and bottom lines start at r's sides and
  // extend beyond them: a 100 by 50 rect with border 2 covers 102 by 52.
  Borders::drawEdge(painter, r.left(), r.top(), r.left() + border, r.bottom() + border, LeftEdge, style, brush);
  Borders::drawEdge(painter, r.left() + border, r.top(), r.right() + border, r.top() + border, TopEdge, style, brush);
  Borders::drawEdge(painter, r.right(), r.top() + border, r.right() + border, r.bottom(), RightEdge, style, brush);
  Borders::drawEdge(painter, r.left() + border, r.bottom(), r.right() + border, r.bottom() + border, BottomEdge, style, brush);
  painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

} // namespace tesmo::richedit::tablegrid
