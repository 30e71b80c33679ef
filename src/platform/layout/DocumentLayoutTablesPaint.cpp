// A table's hit tests and drawing, from its kept geometry.
#include "layout/DocumentLayoutTables.h"
#include "layout/DocumentLayoutTablesGrid.h"

#include "layout/DocumentLayout.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QVarLengthArray>

#include <algorithm>

namespace tesmo::richedit {

using namespace tablegrid;

namespace {

// A point in a paragraph laid out in a cell's flow (point from the cell's content origin), as
// Qt's layout tries it: before its space above, after its lines, or inside (exactly on a
// character or not).
TableLayouts::Hit hitBlock(const QTextBlock &block, const QPointF &point, Qt::HitTestAccuracy accuracy, int *position)
{
  const QTextLayout *layout = block.layout();
  const QRectF lines = layout->boundingRect().translated(layout->position());
  *position = block.position();
  if (point.y() < lines.top() - block.blockFormat().topMargin()) // (the space above is the paragraph's)
    return TableLayouts::Before;
  if (point.y() > lines.bottom()) {
    *position += block.length();
    return TableLayouts::After;
  }
  const QPointF at = point - layout->position();
  TableLayouts::Hit hit = TableLayouts::Inside;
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
        hit = TableLayouts::Exact;
      offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
      break;
    }
  }
  *position += offset;
  return hit;
}

} // namespace

int TableLayouts::hitTest(QTextTable *table, const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
  const Geometry &g = laidOut(table);
  if (g.rows == 0 || g.columns == 0)
    return table->firstPosition();
  // (In 1/64 pixel first, as Qt's layout takes it: a point on a line's edge falls alike.)
  const QPointF p = QPointF(toReal(fromReal(point.x())), toReal(fromReal(point.y()))) - origin(table, g);
  // Beside the table, as with Qt's layout: the paragraph before it on the left, the one after
  // it on the right.
  if (p.x() < 0)
    return accuracy == Qt::ExactHit ? -1 : table->firstPosition() - 1;
  if (p.x() > toReal(g.width))
    return accuracy == Qt::ExactHit ? -1 : table->lastPosition() + 1;
  int position = table->firstPosition();
  if (hitCells(table, g, p, accuracy, &position) == Exact)
    return position;
  return accuracy == Qt::ExactHit ? -1 : position;
}

TableLayouts::Hit TableLayouts::hitCells(QTextTable *table, const Geometry &g, const QPointF &p, Qt::HitTestAccuracy accuracy,
                                         int *position) const
{
  const auto index = [](const std::vector<Fixed> &starts, Fixed v) {
    auto it = std::lower_bound(starts.begin(), starts.end(), v);
    if (it == starts.end())
      --it;
    else if (it != starts.begin())
      --it;
    return int(it - starts.begin());
  };
  const QTextTableCell cell = table->cellAt(index(g.rowY, fromReal(p.y())), index(g.columnX, fromReal(p.x())));
  if (!cell.isValid()) {
    *position = table->firstPosition();
    return Inside;
  }
  const QPointF inCell = p - g.contentOrigin(table, cell);

  // The cell's paragraphs and tables as Qt's layout tries them: the first one the point is in
  // (not the empty paragraph a table hides), else the nearest position before or after it.
  int found = cell.firstPosition();
  Hit hit = Inside;
  for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
    int here = -1;
    Hit now = Before;
    if (QTextFrame *frame = it.currentFrame()) {
      auto *inner = qobject_cast<QTextTable *>(frame);
      if (!inner)
        continue;
      const Geometry &gi = geometryOf(inner);
      const QPointF at = inCell - QPointF(toReal(gi.cellX), toReal(gi.cellY));
      if (at.x() < 0 || at.y() < 0) {
        here = inner->firstPosition() - 1;
        now = Before;
      } else if (at.x() > toReal(gi.width) || at.y() > toReal(gi.height)) {
        here = inner->lastPosition() + 1;
        now = After;
      } else if (gi.rows && gi.columns) {
        now = hitCells(inner, gi, at, accuracy, &here);
      } else {
        here = inner->firstPosition();
        now = Inside;
      }
    } else {
      now = hitBlock(it.currentBlock(), inCell, accuracy, &here);
      if (now >= Inside && hiddenBeforeTable(it.currentBlock(), tableAfter(it)))
        continue;
    }
    if (now >= Inside) {
      hit = now;
      found = here;
      break;
    }
    if (now == Before && here < found) {
      found = here;
      hit = now;
    } else if (now == After && here > found) {
      found = here;
      hit = now;
    }
  }
  if (hit == Exact) {
    *position = found;
    return Exact;
  }
  *position = hit == After ? cell.lastPosition() : found;
  return Inside;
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
  // The cell's flow: its paragraphs, and its tables over the empty paragraphs they hide.
  const int cursorWidth = m_layout->property("cursorWidth").isValid() ? m_layout->property("cursorWidth").toInt() : 1;
  QTextBlock previousBlock;
  const QTextTable *previousTable = nullptr;
  for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
    auto *inner = qobject_cast<QTextTable *>(it.currentFrame());
    if (inner) {
      const Geometry &gi = geometryOf(inner);
      drawTable(painter, context, inner, gi, content + QPointF(toReal(gi.cellX), toReal(gi.cellY)), clip);
    } else if (!it.currentFrame()) {
      const QTextBlock block = it.currentBlock();
      const QTextLayout *layout = block.layout();
      const QRectF lines = layout->boundingRect().translated(content + layout->position());
      if (block.isVisible() && lines.bottom() >= clip.y() && lines.top() <= clip.bottom()) {
        if (hiddenAfterTable(block, previousTable)) {
          // (never selected)
          QAbstractTextDocumentLayout::PaintContext afterContext = context;
          afterContext.selections.clear();
          m_layout->drawParagraph(painter, afterContext, block, content, lines, m_layout->paragraphClip(clip));
        } else {
          m_layout->drawParagraph(painter, context, block, content, lines, m_layout->paragraphClip(clip));
        }
      }
    }
    // The caret in the empty paragraph a table hides, over the table's border.
    if (inner && previousBlock.isValid() && previousBlock.contains(context.cursorPosition) &&
        hiddenBeforeTable(previousBlock, inner)) {
      painter->setPen(context.palette.color(QPalette::Text));
      previousBlock.layout()->drawCursor(painter, content, context.cursorPosition - previousBlock.position(), cursorWidth);
    }
    previousBlock = it.currentBlock();
    previousTable = inner;
  }
}

QTextBlock TableLayouts::draw(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                              const QRectF &clip) const
{
  const Geometry &g = laidOut(table);
  const QTextDocument *document = m_layout->document();
  const QTextBlock last = document->findBlock(table->lastPosition());
  if (g.rows == 0 || g.columns == 0)
    return last;
  drawTable(painter, context, table, g, origin(table, g), clip);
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

void TableLayouts::drawTable(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                             const Geometry &g, QPointF exact, const QRectF &clip) const
{
  const QPointF off(exact.toPoint()); // whole pixels, so that adjacent lines meet cleanly
  if (g.rows == 0 || g.columns == 0)
    return;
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
}

} // namespace tesmo::richedit
