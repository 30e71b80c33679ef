#pragma once
// The tables of DocumentLayout. A table is laid out as a unit, by the rules of Qt's own document
// layout so that both draw it alike: column widths from the format's constraints (fixed,
// percentage, variable) and the cells' contents, spans, cell padding, collapsed or separate
// borders (the table's border, brush and style, each cell's own per side), cell backgrounds and
// vertical alignment. Its geometry is kept here, by table; the layout keeps its height as the
// height of its first paragraph (its other paragraphs have none), so that the paragraphs
// after it keep their tops and a height still finds its paragraph in O(log n). What lies inside
// (paragraph rectangles, hit tests, drawing) is answered from the kept geometry. An edit in a
// cell lays that table out again, never the rest of the document.
//
// The paragraphs of a cell are broken into lines and drawn by the same code as those of the root
// frame (DocumentLayout::layOutLines and drawParagraph), at the cell's width.
//
// A table in a cell (read from \itap2 … \nestrow, at any depth) is laid out with its cell, in
// the cell's flow of paragraphs and tables as Qt's layout places them, and drawn and hit-tested
// inside it; its geometry is kept beside its outer table's, which holds its height in the block
// tree. An edit in an inner cell lays out the outermost table again.

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;
class QTextDocument;
class QTextFrame;
class QTextTable;
class QTextTableCell;

namespace tesmo::richedit {

class DocumentLayout;
namespace tablegrid {
struct TableGeometry;
}

class TableLayouts {
public:
  explicit TableLayouts(DocumentLayout *layout);
  ~TableLayouts();

  // Whether DocumentLayout can show the document: its frames are tables, in the root frame or in
  // cells.
  static bool usableFor(const QTextDocument *document);

  // The table of the root frame a paragraph belongs to, or nullptr.
  QTextTable *tableOf(const QTextBlock &block) const;
  // The paragraph that holds the height of a paragraph's table (itself outside tables).
  QTextBlock flowBlock(const QTextBlock &block) const;
  // The paragraph of the root frame whose bottom margin meets this one's top margin: none after
  // a table.
  QTextBlock previousInFlow(const QTextBlock &block) const;
  // The height of a root paragraph among the heights kept, given its laid-out height: an empty
  // paragraph just before a table keeps its top margin only, one just after a table none (it
  // sits at the table's bottom right), as in Qt's layout.
  int heightBeside(const QTextBlock &block, int units) const;

  // The document changed in [from, from + length]: the tables there are laid out again.
  void changed(int from, int length);
  // Lays the table out unless its geometry is up to date; returns whether its height changed.
  bool layOut(QTextTable *table) const;

  // Document coordinates: a paragraph's rectangle (a null one for a paragraph of the root frame,
  // which DocumentLayout answers), a table's.
  QRectF blockRect(const QTextBlock &block) const;
  QRectF frameRect(QTextFrame *frame) const;
  int hitTest(QTextTable *table, const QPointF &point, Qt::HitTestAccuracy accuracy) const;
  // Draws the table; returns the last paragraph drawn (the table's last, or the empty one after
  // it).
  QTextBlock draw(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                  const QRectF &clip) const;
  // The width of the widest table laid out (the document is as wide).
  qreal widest() const { return m_widest; }

  using Geometry = tablegrid::TableGeometry;
  // Where a point lies against a paragraph or a table, in the order Qt's layout ranks them.
  enum Hit { Before, After, Inside, Exact };

private:
  Geometry &geometryOf(QTextTable *table) const;
  Geometry &laidOut(QTextTable *table) const; // (a table in a cell: with its outermost table)
  void recomputeWidest() const; // after a table's width changed or the table went
  // Lays the table out into g, step by step: its frame, its columns, its rows, the cells'
  // vertical alignment, its place across the page. frameWidth: the width it is laid out in;
  // wrap: the wrap mode its cells start with (the document's when null).
  void compute(QTextTable *table, Geometry &g, qint64 frameWidth, const QTextOption::WrapMode *wrap) const;
  qint64 measureFrame(QTextTable *table, Geometry &g, qint64 frameWidth) const;
  qint64 layOutColumns(QTextTable *table, Geometry &g, qint64 available, const QTextOption::WrapMode *wrap) const;
  void measureColumns(QTextTable *table, const Geometry &g, QTextOption::WrapMode wrap,
                      std::vector<qint64> &minWidths, std::vector<qint64> &maxWidths) const;
  void shareWidths(QTextTable *table, Geometry &g, std::vector<qint64> &minWidths,
                   const std::vector<qint64> &maxWidths, qint64 remaining, qint64 initialTotal) const;
  std::vector<qint64> layOutRows(QTextTable *table, Geometry &g, const QTextOption::WrapMode *wrap) const;
  void alignCells(QTextTable *table, Geometry &g, const std::vector<qint64> &flowHeights) const;
  void placeAcross(QTextTable *table, Geometry &g) const;
  // Lays out a cell's paragraphs and tables at width; returns their height.
  qint64 layOutCell(QTextTable *table, const QTextTableCell &cell, qint64 width, const QTextOption::WrapMode *wrap,
                    qint64 *minimum, qint64 *maximum) const;
  QPointF origin(QTextTable *table, const Geometry &g) const;
  bool emptyAfterTable(const QTextBlock &block) const;
  bool emptyBeforeTable(const QTextBlock &block) const;
  QRectF afterTableRect(const QTextBlock &block) const;
  // Where a point (from the table's origin) falls in the table's cells; *position: the
  // position it gives.
  Hit hitCells(QTextTable *table, const Geometry &g, const QPointF &point, Qt::HitTestAccuracy accuracy, int *position) const;
  // Draws a table whose origin is at exact (its lines on whole pixels from there).
  void drawTable(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                 const Geometry &g, QPointF exact, const QRectF &clip) const;
  void drawCell(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, QTextTable *table,
                const Geometry &g, int row, int column, QPointF off, const QRectF &clip) const;

  DocumentLayout *m_layout;
  mutable std::unordered_map<const QTextTable *, std::unique_ptr<Geometry>> m_geometries;
  mutable qreal m_widest = 0;
};

} // namespace tesmo::richedit
