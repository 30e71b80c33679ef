/*
 * Lays out tables as units in 1/64 pixel and tells where the paragraphs in them lie. layOut starts
 * from a table directly under the root frame and runs compute, whose steps depend on their order:
 * frame, then column widths, then row heights, then vertical alignment. layOutCell calls compute
 * again for a table inside a cell, so one pass from the outermost table settles all the nested
 * ones. The results stay in m_geometries until the layout's generation changes or an edit marks
 * them dirty. The rectangle queries go through laidOut first, so they read current geometry.
 */
#include "layout/DocumentLayoutTables.h"
#include "layout/DocumentLayoutTablesGrid.h"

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
#include <functional>

namespace tesmo::richedit {

using namespace tablegrid;

TableLayouts::TableLayouts(DocumentLayout *layout) : m_layout(layout) {}

TableLayouts::~TableLayouts() = default;

bool TableLayouts::usableFor(const QTextDocument *document)
{
  // A std::function because the lambda calls itself for tables inside cells: one frame that is no
  // table, at whatever depth, makes the answer false. A document without child frames gives true.
  const std::function<bool(const QTextFrame *)> tablesOnly = [&](const QTextFrame *frame) {
    for (QTextFrame *child : frame->childFrames())
      if (!qobject_cast<QTextTable *>(child) || !tablesOnly(child))
        return false;
    return true;
  };
  return tablesOnly(document->rootFrame());
}

// Climbs from the innermost frame at the paragraph to the one directly under the root, so a
// paragraph of a nested table gives the outermost table. Null for an invalid block, for a
// paragraph in the root frame, and when the outermost frame is no table.
QTextTable *TableLayouts::tableOf(const QTextBlock &block) const
{
  const QTextDocument *document = m_layout->document();
  const QTextFrame *root = document->rootFrame();
  // Spares documents without tables the frame lookup, as this is asked paragraph by paragraph.
  if (root->childFrames().isEmpty() || !block.isValid())
    return nullptr;
  QTextFrame *frame = document->frameAt(block.position());
  if (!frame || frame == root)
    return nullptr;
  while (frame->parentFrame() && frame->parentFrame() != root)
    frame = frame->parentFrame();
  return qobject_cast<QTextTable *>(frame);
}

// The paragraph that carries the height for this one: the first of the outermost table, since
// layOut stores the whole height there and zero on the rest.
QTextBlock TableLayouts::flowBlock(const QTextBlock &block) const
{
  if (QTextTable *table = tableOf(block))
    return m_layout->document()->findBlock(table->firstPosition());
  return block;
}

// The paragraph whose bottom margin collapses with this one's top margin. After a table it is
// invalid, as the paragraph before is then the last one of a cell and its margin belongs inside
// the table.
QTextBlock TableLayouts::previousInFlow(const QTextBlock &block) const
{
  const QTextBlock previous = block.previous();
  return previous.isValid() && tableOf(previous) ? QTextBlock() : previous;
}

// A length of 1 means the paragraph holds only its separator. tableOf gives the outermost table,
// so an empty paragraph after a table nested in a cell is not found here; layOutCell handles that
// one itself.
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
  return block.length() == 1 && hiddenBeforeTable(block, tableOf(block.next()));
}

// Replaces the height of an empty paragraph beside a table. Before a table only the collapsed
// space above it remains: a previous bottom margin of 10 pixels and a top margin of 4 give 640
// units. After a table it takes nothing; other paragraphs keep the units passed in.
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

// Both ends of the comparison are inclusive, so a change that only touches a table's edge marks it
// too: for a table at positions 10 to 20, a change at 5 of length 5 does. An edit in a nested
// table also lies within the outer one's range, which is what makes layOut run again.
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

// Nested tables are left out, since m_widest is about the tables standing in the root frame.
void TableLayouts::recomputeWidest() const
{
  m_widest = 0;
  for (const auto &entry : m_geometries)
    if (!entry.second->outer)
      m_widest = std::max(m_widest, toReal(entry.second->width));
}

TableLayouts::Geometry &TableLayouts::geometryOf(QTextTable *table) const
{
  auto it = m_geometries.find(table);
  if (it == m_geometries.end()) {
    // Held through a pointer so that a Geometry keeps its address: compute holds a reference to
    // the outer table's while layOutCell adds entries for the nested ones. The entry goes when the
    // table object is destroyed, because the key is its address.
    it = m_geometries.emplace(table, std::make_unique<Geometry>()).first;
    QObject::connect(table, &QObject::destroyed, m_layout, [this, table] {
      m_geometries.erase(table);
      recomputeWidest();
    });
  }
  return *it->second;
}

// Starts at the outermost table because a nested one gets its width from its cell and cannot be
// laid out alone. layOut returns at once when nothing changed, so asking repeatedly is cheap; the
// geometry of the nested table was filled on the way.
TableLayouts::Geometry &TableLayouts::laidOut(QTextTable *table) const
{
  QTextTable *outermost = table;
  const QTextFrame *root = m_layout->document()->rootFrame();
  while (outermost->parentFrame() && outermost->parentFrame() != root)
    if (auto *outer = qobject_cast<QTextTable *>(outermost->parentFrame()))
      outermost = outer;
    else
      break;
  layOut(outermost);
  return geometryOf(table);
}

// For outermost tables only. Returns whether the height stored for the whole table changed, false
// when the geometry was still current.
bool TableLayouts::layOut(QTextTable *table) const
{
  Geometry &g = geometryOf(table);
  if (g.generation == m_layout->generation() && !g.dirty)
    return false;
  // Laid out in the page's width unless it asks for another.
  const qreal parentWidth = toReal(fromReal(m_layout->textWidth()));
  // The table's own width is resolved against the page's: in 600 pixels, 50 percent gives 300, and
  // a variable length gives all 600.
  compute(table, g, fromReal(table->format().width().value(parentWidth)), nullptr);
  g.generation = m_layout->generation();
  g.dirty = false;
  recomputeWidest();

  // The stored heights: the whole height on the first paragraph, none on the others.
  const QTextDocument *document = m_layout->document();
  QTextBlock block = document->findBlock(table->firstPosition());
  const int last = table->lastPosition();
  int before = 0;
  bool first = true;
  // Visits the paragraphs of nested tables as well. The old heights are summed before being
  // overwritten, because estimates may have been spread over several paragraphs: three of 1280
  // units count as 3840 against the new height. The generation marks each paragraph as laid out.
  for (int number = block.blockNumber(); block.isValid() && block.position() <= last; block = block.next(), ++number) {
    before += m_layout->storedHeight(number);
    m_layout->storeHeight(number, first ? int(g.height) : 0);
    BlockState::set(block, m_layout->generation());
    first = false;
  }
  return before != int(g.height);
}

// Stacks the cell's paragraphs and nested tables from y = 0, leaves their positions relative to
// the cell's content, and returns the height used, without padding. With minimum and maximum it
// also measures, at unbounded width; the positions left by that are replaced when layOutRows calls
// it again at the real width.
qint64 TableLayouts::layOutCell(QTextTable *table, const QTextTableCell &cell, qint64 width, const QTextOption::WrapMode *wrap,
                                qint64 *minimum, qint64 *maximum) const
{
  const QTextDocument *document = m_layout->document();
  Fixed y = 0;
  Fixed widest = 0;            // of the paragraphs' widest lines
  Fixed tablesMost = kUnbounded; // of the tables', the narrowest
  Fixed tablesLeast = 0;       // of the tables' narrowest, the widest
  QTextBlock previous;         // whose space below meets the next one's above: none after a table
  QTextTable *previousTable = nullptr;
  for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
    if (QTextFrame *frame = it.currentFrame()) {
      auto *inner = qobject_cast<QTextTable *>(frame);
      if (!inner)
        continue;
      // A table in the cell, laid out in the cell's width, at the left unless aligned.
      Geometry &gi = geometryOf(inner);
      // Set before compute, which places a table across the page only when it has no outer one.
      gi.outer = table;
      compute(inner, gi, width, wrap);
      gi.generation = m_layout->generation();
      gi.dirty = false;
      Fixed x = 0;
      // In a cell of 300 pixels a table of 200 starts at 100 when aligned right and at 50 when
      // centred. One wider than the cell stays at the left and runs over.
      if (width > gi.width) {
        const Qt::Alignment align = inner->format().alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignRight)
          x = width - gi.width;
        else if (align & Qt::AlignHCenter)
          x = (width - gi.width) / 2;
      }
      gi.cellX = x;
      gi.cellY = y;
      y += gi.height;
      if (minimum)
        *minimum = std::max(*minimum, gi.minimumWidth);
      tablesMost = std::min(tablesMost, gi.maximumWidth);
      tablesLeast = std::max(tablesLeast, gi.minimumWidth);
      previous = QTextBlock();
      previousTable = inner;
      continue;
    }
    const QTextBlock block = it.currentBlock();
    QTextTable *after = previousTable;
    previousTable = nullptr;
    if (block.isVisible()) {
      const qreal height = m_layout->layOutLines(block, toReal(width), previous, wrap);
      QTextLayout *layout = block.layout();
      if (hiddenBeforeTable(block, tableAfter(it))) {
        // Under the next table's top border, taking only its space above.
        layout->setPosition(QPointF(0, toReal(y)) + layout->position());
        const qreal above = previous.isValid() ? previous.blockFormat().bottomMargin() : 0.0;
        y += fromReal(std::max(above, block.blockFormat().topMargin()));
      } else if (hiddenAfterTable(block, after)) {
        // At the previous table's bottom right, taking no room.
        const Geometry &ga = geometryOf(after);
        layout->setPosition(QPointF(toReal(ga.cellX + ga.width), toReal(ga.cellY + ga.height) - layout->boundingRect().height()));
      } else {
        layout->setPosition(QPointF(0, toReal(y)) + layout->position()); // below its space above
        y += Fixed(std::lround(height * 64));
      }
      if (minimum) {
        // The text layout's widths know nothing of margins and indents, so these are added. A
        // list's indent counts on top of the paragraph's: 1 and 1 with an indent width of 40 take
        // 80 pixels.
        const QTextBlockFormat format = block.blockFormat();
        qreal indent = format.indent();
        if (const QTextList *list = block.textList())
          indent += list->format().indent();
        const Fixed margins = fromReal(format.leftMargin()) + fromReal(format.rightMargin()) +
                              fromReal(indent * document->indentWidth());
        *minimum = std::max(*minimum, fromReal(layout->minimumWidth()) + margins);
        const Fixed most = fromReal(layout->maximumWidth()) + margins;
        if (most > 0)
          widest = std::max(widest, most);
      }
    }
    previous = block;
  }
  if (maximum) {
    // As Qt's layout sums them: the tables' narrowest widest, widened by the paragraphs' and by
    // what the tables need at least.
    Fixed most = tablesMost == kUnbounded && widest > 0 ? widest : std::max(tablesMost, widest);
    *maximum = std::max(most, tablesLeast);
  }
  return y;
}

void TableLayouts::compute(QTextTable *table, Geometry &g, Fixed frameWidth, const QTextOption::WrapMode *wrap) const
{
  g.rows = table->rows();
  g.columns = table->columns();
  // Without cells the row and column vectors stay unfilled, and the sums below read their last
  // elements.
  if (g.rows == 0 || g.columns == 0) {
    g.width = g.height = 0;
    return;
  }
  const Fixed available = measureFrame(table, g, frameWidth);
  const Fixed contentsWidth = layOutColumns(table, g, available, wrap);
  const std::vector<Fixed> flowHeights = layOutRows(table, g, wrap);
  alignCells(table, g, flowHeights);
  const Fixed left = g.leftMargin + g.framePadding + g.leftBorder;
  const Fixed right = g.rightMargin + g.framePadding + g.rightBorder;
  // rowY already includes everything above the last row, so only that row's height and what lies
  // below it are added.
  g.height = g.rowY.back() + g.heights.back() + g.framePadding + g.border + g.spacing + g.bottomMargin + g.bottomBorder + g.framePadding;
  g.width = left + contentsWidth + right;
  if (!g.outer)
    placeAcross(table, g);
}

// The frame around the table: margins, border, padding, spacing, the outermost lines; returns
// the width its columns may take.
Fixed TableLayouts::measureFrame(QTextTable *table, Geometry &g, Fixed frameWidth) const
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
  // A frame width of 600 with a border of 1, padding of 2 and no margins leaves 594 for the
  // columns.
  const Fixed available = frameWidth - 2 * (g.border + g.framePadding) - g.leftMargin - g.rightMargin;

  g.collapse = format.borderCollapse();
  // Collapsed cells share their lines, so they have neither a border of their own nor space
  // between them.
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
    // The first and last row are tested separately, as in a table of one row the same cells give
    // both the top and the bottom line. A widest top line of 4 pixels makes topBorder 2.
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
Fixed TableLayouts::layOutColumns(QTextTable *table, Geometry &g, Fixed available, const QTextOption::WrapMode *startWrap) const
{
  const int columns = g.columns;
  const Fixed left = g.leftMargin + g.framePadding + g.leftBorder;
  QTextOption::WrapMode wrap = startWrap ? *startWrap : m_layout->document()->defaultTextOption().wrapMode();
  std::vector<Fixed> minWidths, maxWidths;
  Fixed contentsWidth = 0;
  // Runs twice at most: the second pass wraps anywhere, and the condition for going round again no
  // longer holds then.
  for (;;) {
    // What is left for the cells once their borders and the spacing, also at both outer sides, are
    // taken off. With 594 available, three columns, a border of 1 and spacing of 2: 594 - 6 - 4 -
    // 4 = 580.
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
    // Two columns of 10.4 pixels become 10 and 11: the 0.4 lost on the first is added to the
    // second before it is rounded, so the table's width stays near the exact sum.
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
    // What the table needs at least and at most, for the column of a cell holding it.
    g.minimumWidth = g.maximumWidth = g.columnX[0];
    // A column without a known maximum is left out of maximumWidth, since kUnbounded is a marker
    // and not a width to add up.
    for (int c = 0; c < columns; ++c) {
      g.minimumWidth += minWidths[c] + 2 * g.borderCell + g.spacing;
      if (maxWidths[c] != kUnbounded)
        g.maximumWidth += maxWidths[c] + 2 * g.borderCell + g.spacing;
    }
    // (Less the frame's border, not the cells', as Qt's layout counts it.)
    const Fixed trailing = g.rightMargin + g.framePadding + g.rightBorder - g.border;
    g.minimumWidth += trailing;
    g.maximumWidth += trailing;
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
      // Measures a spanning cell once, at its first row and column; cellAt returns the same cell
      // for the other places it covers.
      if ((span > 1 && c != cell.column()) || cell.row() != r)
        continue;
      const Fixed widthPadding = paddingOf(cell, LeftEdge) + paddingOf(cell, RightEdge);
      Fixed cellMinimum = 0, cellMaximum = kUnbounded;
      layOutCell(table, cell, kUnbounded, &wrap, &cellMinimum, &cellMaximum);
      Fixed share = cellMinimum + widthPadding;
      // Spreads a spanning cell's need over its columns, each taking an even part of what is left
      // or its own minimum if larger. A need of 100 over columns with minimums of 70 and 20 gives
      // 70, then 30. Once nothing is left, the remaining columns keep what they had.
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
        // A maximum is kept from falling below the minimum just found for the same column.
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
  // Columns the format says nothing about get a default QTextLength, which is variable.
  constraints.resize(columns);
  Fixed totalPercentage = 0;
  Fixed totalMinimum = 0;
  int variable = 0;
  for (int c = 0; c < columns; ++c) {
    const QTextLength &length = constraints.at(c);
    if (length.type() == QTextLength::FixedLength) {
      // Also raises the minimum, so that a fixed width counts in the table's minimumWidth. A fixed
      // width below the cells' need gives way to it: 50 asked with a minimum of 80 gives 80.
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
    // Percentages are of the whole room, not of what the fixed columns left. With 580 to share, 25
    // and 50 percent come to 435 together, split as 145 and 290.
    const Fixed percentaged = multiply(initialTotal, totalPercentage) / 100;
    Fixed remainingMinimum = totalMinimum;
    for (int c = 0; c < columns; ++c) {
      remainingMinimum -= minWidths[c];
      if (constraints.at(c).type() != QTextLength::PercentageLength)
        continue;
      const Fixed width = divide(multiply(percentaged, fromReal(constraints.at(c).rawValue())), totalPercentage);
      // Holds back the minimums of the columns further right, and does not go below this column's
      // own.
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
    // Each round offers a column an even part of the rest, and what it cannot use passes to the
    // next. With 100 left and columns that can grow by 10 and 200, the first takes 10 and the
    // second 90. Further rounds let earlier columns take what later ones refused.
    while (remaining > 0) {
      for (std::size_t k = 0; k < bounded.size(); ++k) {
        const int col = bounded[k];
        const Fixed w = std::min(maxWidths[col] - g.widths[col], remaining / Fixed(bounded.size() - k));
        g.widths[col] += w;
        remaining -= w;
      }
      // Ends the loop when a round hands out nothing: no column is bounded, all are at their
      // maximum, or the rest is too small for the integer division.
      if (remaining == lastRemaining)
        break;
      lastRemaining = remaining;
    }
    // A table without a width of its own stays as narrow as its text. One with a width fills it,
    // in equal parts: 90 pixels left over three variable columns add 30 to each.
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
std::vector<Fixed> TableLayouts::layOutRows(QTextTable *table, Geometry &g, const QTextOption::WrapMode *wrap) const
{
  const int rows = g.rows;
  const int columns = g.columns;
  const Fixed top = g.topMargin + g.framePadding + g.topBorder;
  const auto paddingOf = [&](const QTextTableCell &cell, int edge) { return g.padding(table, cell, edge); };
  g.heights.assign(rows, 0);
  g.rowY.assign(rows, 0);
  g.rowY[0] = top + g.spacing + g.border;
  // By column, the height a cell spanning rows still needs from the rows not reached yet.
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
          // In the cell's last row, what the rows above did not provide becomes this row's least
          // height.
          if (cell.row() + rowSpan - 1 == r)
            g.heights[r] = roundFixed(std::max(g.heights[r], toDistribute[c]));
          continue;
        }
      }
      const Fixed topPadding = paddingOf(cell, TopEdge);
      const Fixed bottomPadding = paddingOf(cell, BottomEdge);
      const Fixed width = g.cellWidth(c, cell.columnSpan()) - paddingOf(cell, LeftEdge) - paddingOf(cell, RightEdge);
      const Fixed flow = layOutCell(table, cell, width, wrap, nullptr, nullptr);
      const Fixed height = roundFixed(flow + bottomPadding + topPadding);
      if (rowSpan > 1)
        toDistribute[c] = height;
      else
        g.heights[r] = std::max(g.heights[r], height);
      // Kept without padding; alignCells adds the padding again when it compares the contents with
      // the room.
      flowHeights[std::size_t(r) * columns + c] = flow;
    }
    // A row's height from the file (\trrh): at least, or exactly when negative. Qt's layout has
    // no such height: there the row is as tall as its cells.
    if (const QTextTableCellFormat first = table->cellAt(r, 0).format().toTableCellFormat(); first.hasProperty(model::RowHeight)) {
      const int twips = first.intProperty(model::RowHeight);
      const Fixed given = roundFixed(fromReal(units::twipsToPixels(std::abs(twips))));
      // Comes after the row's cells, so an exact height replaces what they asked for, and before
      // the step below, so spanning cells are charged with the row's final height.
      g.heights[r] = twips < 0 ? given : std::max(g.heights[r], given);
    }
    if (spansRows) {
      // A cell over two rows needing 100 pixels, with a first row of 40, a border of 1 and spacing
      // of 2, has 100 - 44 = 56 left for the second row.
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
      // Reaches from the top of the first row to the bottom of the last, with the borders and
      // spacing between them. Contents of 40 in a room of 100 move down by 30 when in the middle
      // and by 60 at the bottom.
      const Fixed room = g.rowY[last] + g.heights[last] - g.rowY[r];
      const Fixed height = flowHeights[std::size_t(r) * columns + c] + paddingOf(cell, TopEdge) + paddingOf(cell, BottomEdge);
      Fixed offset = 0;
      const auto alignment = cell.format().verticalAlignment();
      if (alignment == QTextCharFormat::AlignMiddle)
        offset = (room - height) / 2;
      else if (alignment == QTextCharFormat::AlignBottom)
        offset = room - height;
      // Written to every place the cell covers, so the offset is found from whichever row and
      // column is looked up.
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
  // A table that fills the text width or exceeds it begins at the left whatever its alignment.
  if (flowRight - flowLeft > g.width) {
    if (align & Qt::AlignRight)
      x += flowRight - g.width;
    else if (align & Qt::AlignHCenter)
      x += (flowRight - g.width) / 2;
  }
  g.x = toReal(x);
}

// Needs geometry already laid out. A nested table adds its place in the cell to the origin of the
// outer one, up to the outermost. The vertical place there is asked from the document layout each
// time and not kept, so edits above a table move it without laying it out again.
QPointF TableLayouts::origin(QTextTable *table, const Geometry &g) const
{
  if (g.outer) {
    // In its cell's content, where the outer table puts that.
    const Geometry &outer = geometryOf(g.outer);
    const QTextTableCell cell = g.outer->cellAt(table->firstPosition());
    return origin(g.outer, outer) + outer.contentOrigin(g.outer, cell) + QPointF(toReal(g.cellX), toReal(g.cellY));
  }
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

// An empty rectangle means that no table decides the paragraph's place.
QRectF TableLayouts::blockRect(const QTextBlock &block) const
{
  if (tableOf(block)) {
    // The table whose cell holds the paragraph, the innermost.
    auto *table = qobject_cast<QTextTable *>(m_layout->document()->frameAt(block.position()));
    if (!table)
      return QRectF();
    // Must come before layout->position() is read, because laying out the table is what sets that
    // position.
    const Geometry &g = laidOut(table);
    const QTextTableCell cell = table->cellAt(block.position());
    if (!cell.isValid())
      return QRectF();
    const QTextLayout *layout = block.layout();
    const QPointF topLeft = origin(table, g) + g.contentOrigin(table, cell) + layout->position();
    // At least 1/64 pixel high, so that the rectangle of a paragraph without lines does not
    // collapse to zero height.
    return QRectF(topLeft, QSizeF(g.contentWidth(table, cell), std::max<qreal>(layout->boundingRect().bottom(), 1 / 64.0)));
  }
  if (!m_layout->document()->rootFrame()->childFrames().isEmpty() && emptyAfterTable(block))
    return afterTableRect(block);
  return QRectF();
}

QRectF TableLayouts::frameRect(QTextFrame *frame) const
{
  auto *table = qobject_cast<QTextTable *>(frame);
  if (!table || !tableOf(m_layout->document()->findBlock(table->firstPosition())))
    return QRectF();
  // Also fills in rows and columns, which are tested next: a table without cells has no first cell
  // to take an offset from.
  const Geometry &g = laidOut(table);
  // As Qt's layout answers it: the table's size, from where its first cell's content begins.
  const QPointF first = g.rows && g.columns ? g.contentOrigin(table, table->cellAt(0, 0)) : QPointF();
  return QRectF(origin(table, g) + first, QSizeF(toReal(g.width), toReal(g.height)));
}

} // namespace tesmo::richedit
