#pragma once
// A document layout whose cost per edit does not grow with the document: only the edited
// paragraphs and those drawn or asked about are laid out. Every paragraph's height is kept by
// paragraph number (BlockHeights, in 1/64 pixel), so that the paragraph at a height and the
// height above a paragraph are found in O(log n); the heights follow the paragraphs each change
// takes out and puts in (documentChanged). Paragraphs not laid out yet have an estimated height,
// corrected when they are laid out (on demand, and a slice at a time while the editor is idle).
//
// It lays out paragraphs (margins, indents, alignment, spacing, line height, tab stops,
// direction, inline objects through the registered handlers, selections, caret), in the root
// frame and in the cells of its tables (TableLayouts, DocumentLayoutTables.h: a table is laid
// out as a unit and its height kept by its first paragraph). TRichEdit installs it on every
// document it can show (usableFor), unless TESMO_DOCUMENT_LAYOUT=qt asks for Qt's layout; a
// document that comes to hold another frame goes over to Qt's layout. Printing lays out a copy
// with Qt's layout.
//
// Without wrapping (QTextOption::NoWrap, or a document without a page width) the document is as
// wide as its longest line laid out so far. The pre-edit text of an input method is laid out and
// drawn with its caret; selections of QTextFormat::FullWidthSelection span the line, and a caret
// alone under one marks its line; paragraphs with BlockTrailingHorizontalRulerWidth draw their
// rule.

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextOption>

#include <memory>

class QTextDocument;
class QTextTable;

namespace tesmo::richedit {

class TableLayouts;

class DocumentLayout : public QAbstractTextDocumentLayout {
  Q_OBJECT
public:
  explicit DocumentLayout(QTextDocument *document);
  ~DocumentLayout() override;

  // Whether this layout can show the document (paragraphs and tables, tables in cells too; no
  // other frames).
  static bool usableFor(const QTextDocument *document);
  // Whether TRichEdit should install it: unless TESMO_DOCUMENT_LAYOUT=qt.
  static bool wanted();

  void draw(QPainter *painter, const PaintContext &context) override;
  int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
  int pageCount() const override;
  QSizeF documentSize() const override;
  QRectF frameBoundingRect(QTextFrame *frame) const override;
  QRectF blockBoundingRect(const QTextBlock &block) const override;

  // Lays out every paragraph now (tests, printing a copy).
  void layOutAll();

  // The top of the view, in document coordinates. Estimated heights corrected above it (in idle
  // time, or when a paragraph there is asked about) move the text shown: viewTopMoved tells
  // where the view's top must go to keep showing the same text.
  void setViewTop(qreal y);

  // The user acts (a key, a click, the wheel): the idle correction waits for a pause, as after
  // an edit, so that what answers the input does not wait for a slice of it.
  void inputArrived();

  // Laid-out lines of a paragraph; an estimate for one not laid out yet.
  int linesOf(const QTextBlock &block) const;
  // Lays out the paragraphs not laid out yet up to block, included, as the idle correction
  // does, when they hold no more than budget characters; true when all up to block are.
  bool layOutUpTo(const QTextBlock &block, int budget) const;

Q_SIGNALS:
  void viewTopMoved(qreal top);
  // A paragraph's lines were counted anew (laid out, or estimated).
  void blockLinesCounted(int blockNumber, int lines) const;
  // Every paragraph is laid out: no height or line count is an estimate any more.
  void lineCountsExact() const;

public:
  // --- What the tables (TableLayouts) lay out and draw their cells' paragraphs with ---------
  struct Frame {
    qreal left = 0, top = 0, right = 0, width = 0;
    bool unbounded = false; // no page width: lines are as long as their text
  };
  Frame frame() const;
  qreal textWidth() const; // the width the laid-out paragraphs were made for
  // Laid-out paragraphs and tables carry it; a new width or a new document makes another.
  int generation() const;
  // Lays out one paragraph at the current width and stores its height; returns true when the
  // height changed.
  bool layOut(const QTextBlock &block) const;
  // Breaks a paragraph into lines of the given width, the space above it collapsed with the
  // bottom margin of previous (none when invalid); returns its height. wrap: instead of the
  // document's wrap mode.
  qreal layOutLines(const QTextBlock &block, qreal width, const QTextBlock &previous,
                    const QTextOption::WrapMode *wrap = nullptr) const;
  // Where paragraphs draw their selections, as in Qt's layout: the clip within the root frame's
  // left and right margins.
  QRectF paragraphClip(const QRectF &clip) const;
  // Draws a laid-out paragraph whose layout's (0, 0) is at origin; rect: its background.
  void drawParagraph(QPainter *painter, const PaintContext &context, const QTextBlock &block, QPointF origin,
                     const QRectF &rect, const QRectF &clip) const;
  qreal top(const QTextBlock &block) const; // from the frame's top, pixels
  qreal heightOf(const QTextBlock &block) const; // what it adds to the tops below it, pixels
  // The same in 1/64 pixel, by paragraph number, as a table keeps its height on its first
  // paragraph.
  int storedHeight(int blockNumber) const;
  void storeHeight(int blockNumber, int units) const;

protected:
  void documentChanged(int from, int charsRemoved, int charsAdded) override;
  void timerEvent(QTimerEvent *event) override;

private:
  bool isLaidOut(const QTextBlock &block) const;
  // Keeps the paragraph heights in step with the paragraphs a change took out and put in.
  void followBlocks(int from, int charsAdded);
  bool layOutBlock(const QTextBlock &block) const; // layOut's work, without what it reports
  // Estimates every paragraph at the current width, laid-out ones included.
  void estimateAll();
  // Estimates the paragraphs from first to last, as estimateAll does the whole document's.
  void estimateRange(QTextBlock first, const QTextBlock &last);
  int estimatedLines(const QTextBlock &block) const;
  // The BlockState of a paragraph estimated and not laid out since, with its estimated lines
  // (laid-out paragraphs carry the generation, never below 1).
  static constexpr int estimatedState(int lines) { return -2 - lines; }
  QTextBlock blockAt(qreal y) const;        // y from the frame's top
  qreal contentHeight() const;
  void reportSize() const;
  void widthMayHaveChanged() const;
  // Paragraphs laid out whole above the view top move the view: reports what they added up to.
  // queued: from where a view may be painting.
  void reportShift(bool queued = false) const;
  qreal reportedWidth() const;

  class Images;
  // What the layout keeps between calls: the width and generation of what is laid out, the
  // estimates, the idle correction, the view kept still, the reported size.
  struct Private;
  std::unique_ptr<Private> d;
};

} // namespace tesmo::richedit
