#include "layout/DocumentLayout.h"
#include "layout/DocumentLayoutTables.h"
#include "layout/BlockHeights.h"
#include "layout/BlockState.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMetaMethod>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tesmo::richedit {

namespace {

// Heights are kept in 1/64 pixel (Qt's own fixed point).
constexpr qreal kUnit = 64.0;
int toUnits(qreal pixels) { return std::max(0, int(std::lround(pixels * kUnit))); }
qreal toPixels(qint64 units) { return qreal(units) / kUnit; }

// Time the idle correction may take at once, so that a key waits no longer for it.
constexpr int kIdleSliceMs = 8;
// After an edit, the correction waits for this pause in the typing.
constexpr int kIdlePauseMs = 300;
// Paragraphs added by one change from which they are estimated rather than laid out at once.
constexpr int kEstimatedRunFrom = 256;

// Paragraphs a change in place must span to be laid out lazily rather than at once.
constexpr int kLazyChange = 200;

// Height laid out above a paragraph asked about out of view: more than a screen's.
constexpr qreal kExactAbove = 2500;

// The label of a list paragraph, left of its first line (right of it when right to left): the
// item's number, or a disc, circle or square a third of a line high, one blank from the text.
void drawListLabel(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context,
                   const QTextBlock &block, QPointF origin, const QTextCharFormat *selected)
{
  const QTextList *list = block.textList();
  const QTextLayout *layout = block.layout();
  if (!list || layout->lineCount() == 0)
    return;
  int style = list->format().style();
  const QTextBlockFormat blockFormat = block.blockFormat();
  if (blockFormat.hasProperty(QTextFormat::ListStyle))
    style = blockFormat.intProperty(QTextFormat::ListStyle);
  const QTextCharFormat charFormat = QTextCursor(block).charFormat();
  const QFont font = charFormat.font();
  const QFontMetrics metrics(font);
  const Qt::LayoutDirection direction = block.textDirection();
  const QRectF first = layout->lineAt(0).naturalTextRect();
  QPointF pos = (origin + first.topLeft()).toPoint();
  if (direction == Qt::RightToLeft)
    pos.rx() += first.width();

  QString number;
  QSizeF size;
  switch (style) {
  case QTextListFormat::ListDecimal:
  case QTextListFormat::ListLowerAlpha:
  case QTextListFormat::ListUpperAlpha:
  case QTextListFormat::ListLowerRoman:
  case QTextListFormat::ListUpperRoman:
    number = list->itemText(block);
    size = QSizeF(metrics.horizontalAdvance(number), metrics.height());
    break;
  case QTextListFormat::ListDisc:
  case QTextListFormat::ListCircle:
  case QTextListFormat::ListSquare:
    size = QSizeF(metrics.lineSpacing() / 3, metrics.lineSpacing() / 3);
    break;
  default:
    return;
  }
  const qreal blank = metrics.horizontalAdvance(QLatin1Char(' '));
  QRectF box(pos, size);
  box.translate(direction == Qt::LeftToRight ? -blank - size.width() : blank, metrics.height() / 2 - size.height() / 2);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (selected) {
    painter->setPen(QPen(selected->foreground(), 0));
    painter->fillRect(box, selected->background());
  } else {
    QBrush pen = charFormat.foreground();
    if (pen == Qt::NoBrush)
      pen = context.palette.text();
    painter->setPen(QPen(pen, 0));
  }
  const QBrush ink = context.palette.brush(QPalette::Text);
  switch (style) {
  case QTextListFormat::ListDisc:
    painter->setBrush(ink);
    painter->setPen(Qt::NoPen);
    painter->drawEllipse(box);
    break;
  case QTextListFormat::ListCircle:
    painter->setPen(QPen(ink, 0));
    painter->drawEllipse(box.translated(0.5, 0.5));
    break;
  case QTextListFormat::ListSquare:
    painter->fillRect(box, ink);
    break;
  default: {
    QTextLayout label(number, font);
    label.setCacheEnabled(true);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(direction);
    label.setTextOption(option);
    label.beginLayout();
    QTextLine line = label.createLine();
    if (line.isValid())
      line.setLeadingIncluded(true);
    label.endLayout();
    label.draw(painter, QPointF(box.left(), pos.y()));
    break;
  }
  }
  painter->restore();
}

// A horizontal rule under a paragraph (across an empty one), centred on its text's width, in
// the paragraph's background colour when it has one.
void drawRule(QPainter *painter, const QAbstractTextDocumentLayout::PaintContext &context, const QTextBlock &block,
              QPointF origin)
{
  const QTextBlockFormat format = block.blockFormat();
  const QRectF text = block.layout()->boundingRect().translated(origin + block.layout()->position());
  const qreal width = format.lengthProperty(QTextFormat::BlockTrailingHorizontalRulerWidth).value(text.width());
  const QColor color = format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color()
                                                                        : context.palette.color(QPalette::Dark);
  const qreal y = block.length() == 1 ? text.center().y() : text.bottom();
  painter->save();
  painter->setPen(color);
  painter->drawLine(QLineF(text.center().x() - width / 2, y, text.center().x() + width / 2, y));
  painter->restore();
}

} // namespace

// Pictures: the image resource of the format's name, drawn at the format's size.
class DocumentLayout::Images : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
public:
  explicit Images(QObject *parent) : QObject(parent) {}

  QSizeF intrinsicSize(QTextDocument *document, int, const QTextFormat &format) override
  {
    const QTextImageFormat image = format.toImageFormat();
    if (image.hasProperty(QTextFormat::ImageWidth) && image.hasProperty(QTextFormat::ImageHeight))
      return QSizeF(image.width(), image.height());
    const QSizeF own = picture(document, image).size();
    return QSizeF(image.hasProperty(QTextFormat::ImageWidth) ? image.width() : own.width(),
                  image.hasProperty(QTextFormat::ImageHeight) ? image.height() : own.height());
  }

  void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int, const QTextFormat &format) override
  {
    const QImage image = picture(document, format.toImageFormat());
    if (!image.isNull())
      painter->drawImage(rect, image);
  }

private:
  static QImage picture(QTextDocument *document, const QTextImageFormat &format)
  {
    const QVariant data = document->resource(QTextDocument::ImageResource, QUrl(format.name()));
    if (data.canConvert<QImage>())
      return data.value<QImage>();
    return QImage();
  }
};

struct DocumentLayout::Private {
  Images *images = nullptr; // a child of the layout
  std::unique_ptr<TableLayouts> tables;
  BlockHeights heights;    // by paragraph number, in 1/64 pixel
  qreal width = -1;        // the width the laid-out paragraphs were made for
  int generation = 1;      // laid-out paragraphs carry it in their BlockState
  QSizeF reportedSize;
  QBasicTimer idle;        // corrects estimated heights a slice at a time
  int idleBlock = 0;      // every paragraph before it is laid out
  int blockCount = 0;
  qreal contentHeight = 0; // the height after the last edit, to see what moves below the next
  qreal widest = 0;        // the longest line laid out so far, margins included
  qreal lastWidest = 0;    // that of the paragraph layOutLines laid out last
  const QTextTable *countedTable = nullptr; // whose paragraphs were counted last
  qreal viewTop = -1;              // -1: no view to keep still
  bool keepView = false;   // while correcting estimates, not while editing
  qreal shift = 0;         // height added above viewTop, not reported yet
  bool movingView = false; // the view's own moves (a shorter scroll range) are not the user's
  qreal estimatedFor = -1;  // the width of the estimates of the present text; -1: none yet
  bool edited = false;      // a contentsChange came: the next documentChanged is an edit
  qreal lineEstimate = 16;
  qreal charEstimate = 7;
};

DocumentLayout::DocumentLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document), d(std::make_unique<Private>())
{
  d->images = new Images(this);
  d->tables = std::make_unique<TableLayouts>(this);
  registerHandler(QTextFormat::ImageObject, d->images);
  const QFontMetricsF metrics(document->defaultFont());
  d->lineEstimate = std::ceil(metrics.height());
  d->charEstimate = std::max<qreal>(1, metrics.averageCharWidth());
  // Every paragraph gets an estimated height when the layout is installed (QTextDocument tells
  // a new layout of the whole text, as documentChanged); after that, the paragraphs are
  // estimated again only when the whole text or the width changed. Other changes reported for
  // the whole document (a page size set again, the default font or text option) lay them out
  // anew without estimating them again: those come without a contentsChange before them.
  connect(document, &QTextDocument::contentsChange, this, [this] { d->edited = true; });
  d->blockCount = document->blockCount();
  d->heights.reset(d->blockCount);
}

DocumentLayout::~DocumentLayout() = default;

qreal DocumentLayout::textWidth() const { return d->width; }

int DocumentLayout::generation() const { return d->generation; }

bool DocumentLayout::usableFor(const QTextDocument *document)
{
  return TableLayouts::usableFor(document);
}

bool DocumentLayout::wanted()
{
  return qEnvironmentVariable("TESMO_DOCUMENT_LAYOUT") != QLatin1String("qt");
}

DocumentLayout::Frame DocumentLayout::frame() const
{
  const QTextFrameFormat format = document()->rootFrame()->frameFormat();
  Frame f;
  const qreal border = format.border() + format.padding();
  f.left = format.leftMargin() + border;
  f.right = format.rightMargin() + border;
  f.top = format.topMargin() + border;
  const qreal page = document()->pageSize().width();
  f.unbounded = page < 0;
  f.width = std::max<qreal>(1, (f.unbounded ? 1e6 : page) - f.left - f.right);
  return f;
}

void DocumentLayout::widthMayHaveChanged() const
{
  const qreal width = frame().width;
  if (width == d->width)
    return;
  // A new width: every paragraph laid out so far is out of date; heights stay as estimates
  // until each is laid out again.
  d->width = width;
  ++d->generation;
  d->idleBlock = 0;
  d->widest = 0;
  if (!d->idle.isActive())
    d->idle.start(kIdlePauseMs, const_cast<DocumentLayout *>(this));
}

void DocumentLayout::inputArrived()
{
  if (d->idle.isActive())
    d->idle.start(kIdlePauseMs, this);
}

bool DocumentLayout::isLaidOut(const QTextBlock &block) const
{
  return BlockState::of(block) == d->generation && block.layout()->lineCount() > 0;
}

int DocumentLayout::estimatedLines(const QTextBlock &block) const
{
  if (!block.isVisible())
    return 0;
  const QTextBlockFormat format = block.blockFormat();
  const qreal width = d->width > 0 ? d->width : 600;
  const qreal textWidth = std::max<qreal>(d->charEstimate, width - format.leftMargin() - format.rightMargin());
  return std::max(1, int(std::ceil(block.length() * d->charEstimate / textWidth)));
}

void DocumentLayout::estimateAll()
{
  estimateRange(document()->begin(), document()->lastBlock());
  d->estimatedFor = d->width;
}

void DocumentLayout::estimateRange(QTextBlock first, const QTextBlock &last)
{
  // As estimatedLines and the space above of layOutLines, with each paragraph format's margins
  // read once: paragraphs share a few formats.
  struct Margins {
    qreal textWidth = -1, top = 0, bottom = 0;
  };
  std::vector<Margins> margins;
  const qreal width = d->width > 0 ? d->width : 600;
  const auto marginsOf = [&](const QTextBlock &block) -> const Margins & {
    const auto index = static_cast<std::size_t>(std::max(0, block.blockFormatIndex()));
    if (index >= margins.size())
      margins.resize(index + 1);
    Margins &m = margins[index];
    if (m.textWidth < 0) {
      const QTextBlockFormat format = block.blockFormat();
      m.textWidth = std::max<qreal>(d->charEstimate, width - format.leftMargin() - format.rightMargin());
      m.top = format.topMargin();
      m.bottom = format.bottomMargin();
    }
    return m;
  };
  if (!first.isValid() || !last.isValid())
    return;
  const bool report = isSignalConnected(QMetaMethod::fromSignal(&DocumentLayout::blockLinesCounted));
  const QTextBlock before = first.previous();
  qreal previousBottom = before.isValid() ? marginsOf(before).bottom : 0;
  int number = first.blockNumber();
  const int lastNumber = last.blockNumber();
  for (QTextBlock block = first; block.isValid() && number <= lastNumber; block = block.next(), ++number) {
    block.clearLayout();
    const Margins &m = marginsOf(block);
    const bool visible = block.isVisible();
    const int lines = visible ? std::max(1, int(std::ceil(block.length() * d->charEstimate / m.textWidth))) : 0;
    const qreal margin = number > 0 ? std::max(m.top, previousBottom) : 0;
    d->heights.setHeight(number, visible ? toUnits(margin + lines * d->lineEstimate) : 0);
    BlockState::set(block, estimatedState(lines));
    previousBottom = m.bottom;
    if (report)
      Q_EMIT blockLinesCounted(number, lines);
  }
}

int DocumentLayout::linesOf(const QTextBlock &block) const
{
  if (!block.isVisible())
    return 0;
  if (const int state = BlockState::of(block); state <= estimatedState(0))
    return estimatedState(0) - state; // estimated, not laid out since
  if (const int lines = block.layout()->lineCount(); lines > 0)
    return lines; // laid out, at this width or an earlier one
  return estimatedLines(block);
}

bool DocumentLayout::layOutUpTo(const QTextBlock &block, int budget) const
{
  widthMayHaveChanged();
  const int target = block.blockNumber();
  if (d->idleBlock > target)
    return true;
  QTextBlock b = document()->findBlockByNumber(d->idleBlock);
  // All or nothing: so that queries made one after the other (a line, then its start) count
  // the same lines.
  if (block.position() + block.length() - b.position() > budget)
    return false;
  bool changed = false;
  d->keepView = true;
  for (; b.isValid() && d->idleBlock <= target; b = b.next(), ++d->idleBlock)
    if (!isLaidOut(b))
      changed |= layOut(b);
  d->keepView = false;
  if (changed) {
    reportSize();
    reportShift();
    Q_EMIT const_cast<DocumentLayout *>(this)->update(QRectF(0, 0, 1e9, 1e9));
  }
  if (!b.isValid()) {
    d->idle.stop();
    Q_EMIT lineCountsExact();
  }
  return d->idleBlock > target;
}

bool DocumentLayout::layOut(const QTextBlock &block) const
{
  // The paragraph whose stored height this one's layout sets (a table's first).
  const int flow = d->tables->flowBlock(block).blockNumber();
  const int before = d->heights.height(flow);
  // Whole above the view top: what it gains or loses in height moves the view's text. (The
  // view's top has moved already by the corrections above it not reported yet.)
  const bool aboveView = d->keepView && d->viewTop >= 0
      && frame().top + toPixels(d->heights.top(flow) + before) <= d->viewTop + d->shift;
  const bool changed = layOutBlock(block);
  if (aboveView)
    d->shift += toPixels(d->heights.height(flow)) - toPixels(before);
  if (isSignalConnected(QMetaMethod::fromSignal(&DocumentLayout::blockLinesCounted))) {
    QTextTable *table = d->tables->tableOf(block);
    if (!table) {
      d->countedTable = nullptr;
      Q_EMIT blockLinesCounted(block.blockNumber(), block.isVisible() ? block.layout()->lineCount() : 0);
    } else if (table != d->countedTable) {
      // A table is laid out whole: all its paragraphs are counted, once for the cells of one
      // edit or sweep.
      d->countedTable = table;
      const int last = table->lastPosition();
      for (QTextBlock b = document()->findBlock(table->firstPosition()); b.isValid() && b.position() <= last; b = b.next())
        Q_EMIT blockLinesCounted(b.blockNumber(), b.isVisible() ? b.layout()->lineCount() : 0);
    }
  }
  return changed;
}

bool DocumentLayout::layOutBlock(const QTextBlock &block) const
{
  if (QTextTable *table = d->tables->tableOf(block))
    return d->tables->layOut(table);
  QTextBlock b = block;
  const int number = b.blockNumber();
  const int before = d->heights.height(number);
  if (!b.isVisible()) {
    d->heights.setHeight(number, 0);
    BlockState::set(b, d->generation);
    return before != 0;
  }
  const int after = d->tables->heightBeside(b, toUnits(layOutLines(b, d->width, d->tables->previousInFlow(b))));
  d->heights.setHeight(number, after);
  BlockState::set(b, d->generation);
  d->widest = std::max(d->widest, d->lastWidest);
  return after != before;
}

qreal DocumentLayout::layOutLines(const QTextBlock &block, qreal width, const QTextBlock &previous,
                                  const QTextOption::WrapMode *wrap) const
{
  QTextBlock b = block;
  const QTextBlockFormat format = b.blockFormat();
  QTextLayout *layout = b.layout();
  const Qt::LayoutDirection direction = b.textDirection();

  QTextOption option = document()->defaultTextOption();
  if (wrap)
    option.setWrapMode(*wrap);
  option.setTextDirection(direction);
  option.setTabs(format.tabPositions());
  Qt::Alignment align = document()->defaultTextOption().alignment();
  if (format.hasProperty(QTextFormat::BlockAlignment))
    align = format.alignment();
  option.setAlignment(QStyle::visualAlignment(direction, align));
  if (format.nonBreakableLines() || document()->pageSize().width() < 0)
    option.setWrapMode(QTextOption::ManualWrap);
  layout->setTextOption(option);

  // The margins are the sides they name, as in Qt's layout; the indent (a list's too) and
  // the first line's indent are at the paragraph's start.
  qreal left = format.leftMargin();
  qreal right = format.rightMargin();
  qreal startIndent = format.indent() * document()->indentWidth();
  if (const QTextList *list = b.textList())
    startIndent += list->format().indent() * document()->indentWidth();
  (direction == Qt::RightToLeft ? right : left) += startIndent;
  // Lengths step in Qt's 1/64 pixel, cut as in its layout, so that both add up alike (and
  // place glyphs alike: a label's room of a fraction of a pixel would otherwise move them a shade).
  const auto fixed64 = [](qreal v) { return std::trunc(v * kUnit) / kUnit; };
  left = fixed64(left);
  right = fixed64(right);
  const qreal textIndent = fixed64(format.textIndent());

  // The space above: the larger of this paragraph's top margin and the one before's bottom
  // margin, as Qt's own layout collapses them; none above the first paragraph of a frame or a
  // cell, nor after a table.
  // The lines start at the layout's position, below that space, as in Qt's layout: a block's
  // bounding rectangle begins there.
  const qreal above = previous.isValid() ? fixed64(std::max(format.topMargin(), previous.blockFormat().bottomMargin())) : 0;
  qreal y = above;

  layout->setPosition(QPointF(0, above));
  layout->beginLayout();
  bool first = true;
  qreal bottom = y;
  d->lastWidest = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLeadingIncluded(true); // as Qt's layout: a line's height (selection, caret) has its leading
    const qreal indent = first ? textIndent : 0;
    line.setLineWidth(std::max<qreal>(0, width - left - right - indent));
    const qreal x = direction == Qt::RightToLeft ? left : left + indent;
    const bool fixedHeight = format.lineHeightType() == QTextBlockFormat::FixedHeight;
    const qreal raw = std::ceil(line.ascent() + line.descent() + (fixedHeight ? 0.0 : line.leading()));
    qreal height = format.lineHeight(raw, 1.0);
    qreal adjustment = 0;
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
      // In Qt's 1/64 pixel, as its layout reckons it: a fraction of a unit would move the glyphs.
      adjustment = (std::round((line.ascent() + std::max<qreal>(line.leading(), 0)) * kUnit) -
                    std::trunc(std::round(height * kUnit) * 4 / 5)) / kUnit;
    else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
      adjustment = line.height() - height;
    line.setPosition(QPointF(x, y - above - adjustment));
    d->lastWidest = std::max(d->lastWidest, x + line.naturalTextWidth() + right + (direction == Qt::RightToLeft ? indent : 0));
    bottom = y + fixed64(format.lineHeight(line.height(), 1.0));
    y += fixed64(height);
    first = false;
  }
  layout->endLayout();
  // A font's negative leading shortens the steps between lines, not the last line.
  return std::max(y, bottom);
}

qreal DocumentLayout::top(const QTextBlock &block) const
{
  return toPixels(d->heights.top(block.blockNumber()));
}

qreal DocumentLayout::heightOf(const QTextBlock &block) const
{
  return toPixels(d->heights.height(block.blockNumber()));
}

int DocumentLayout::storedHeight(int blockNumber) const
{
  return d->heights.height(blockNumber);
}

void DocumentLayout::storeHeight(int blockNumber, int units) const
{
  d->heights.setHeight(blockNumber, units);
}

QTextBlock DocumentLayout::blockAt(qreal y) const
{
  if (y <= 0)
    return document()->begin();
  const int number = d->heights.blockAt(std::llround(y * kUnit));
  return number >= 0 ? document()->findBlockByNumber(number) : document()->lastBlock();
}

qreal DocumentLayout::contentHeight() const
{
  // As in Qt's layout, the last paragraph's bottom margin adds nothing.
  return toPixels(d->heights.total());
}

qreal DocumentLayout::reportedWidth() const
{
  // Lines that do not wrap, and tables, may be wider than the page; without a page only they
  // count.
  const qreal content = std::max(d->widest, d->tables->widest());
  return frame().unbounded ? content : std::max(d->width, content);
}

QSizeF DocumentLayout::documentSize() const
{
  const Frame f = frame();
  const QTextFrameFormat format = document()->rootFrame()->frameFormat();
  return QSizeF(f.left + reportedWidth() + f.right,
                f.top + contentHeight() + format.bottomMargin() + format.border() + format.padding());
}

void DocumentLayout::setViewTop(qreal y)
{
  if (!d->movingView)
    d->viewTop = y;
}

void DocumentLayout::reportShift(bool queued) const
{
  // The view moves by whole pixels; the rest waits for the next correction.
  const qreal shift = std::trunc(d->shift);
  if (shift == 0)
    return;
  d->shift -= shift;
  auto *self = const_cast<DocumentLayout *>(this);
  self->d->viewTop += shift;
  const qreal top = d->viewTop;
  // A shorter document clamps the view's scroll range first, which is not a move to follow.
  d->movingView = true;
  reportSize();
  d->movingView = false;
  // (Queued, it tells where the view's top is to be then: other moves may come first.)
  if (queued)
    QMetaObject::invokeMethod(self, [self] { Q_EMIT self->viewTopMoved(self->d->viewTop); }, Qt::QueuedConnection);
  else
    Q_EMIT self->viewTopMoved(top);
}

void DocumentLayout::reportSize() const
{
  const QSizeF size = documentSize();
  if (size == d->reportedSize)
    return;
  d->reportedSize = size;
  // With a move of the view still to report, a scroll range made shorter by it clamps the view
  // on the way: that is not a move of the user's to follow.
  const bool moving = d->movingView;
  d->movingView = moving || std::abs(d->shift) >= 1;
  Q_EMIT const_cast<DocumentLayout *>(this)->documentSizeChanged(size);
  d->movingView = moving;
}

int DocumentLayout::pageCount() const
{
  return 1;
}

QRectF DocumentLayout::frameBoundingRect(QTextFrame *frame) const
{
  if (frame != document()->rootFrame())
    return d->tables->frameRect(frame);
  return QRectF(QPointF(0, 0), documentSize());
}

QRectF DocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
  if (!block.isValid())
    return QRectF();
  widthMayHaveChanged();
  if (!isLaidOut(block)) {
    // A paragraph asked about before it was drawn is one the view may be brought to (the
    // caret's, after Ctrl+End): the screenfuls above it are laid out too, so that its place
    // among them is exact when they are shown.
    d->keepView = true;
    qreal above = 0;
    for (QTextBlock b = d->tables->flowBlock(block).previous(); b.isValid() && above < kExactAbove; b = b.previous()) {
      if (!isLaidOut(b))
        layOut(b);
      above += heightOf(b);
    }
    layOut(block);
    d->keepView = false;
    reportSize();
    reportShift(true);
  }
  if (const QRectF rect = d->tables->blockRect(block); !rect.isNull())
    return rect;
  // As Qt's layout answers it: from the first line's top to the last line's bottom (not the
  // space above), as wide as the lines, at the frame's left edge. Line positions are relative
  // to its top left corner.
  const Frame f = frame();
  const QTextLayout *layout = block.layout();
  if (layout->lineCount() == 0)
    return QRectF(f.left, f.top + top(block), f.unbounded ? d->widest : d->width, heightOf(block));
  return QRectF(QPointF(f.left, f.top + top(block)) + layout->position(), layout->boundingRect().size());
}

void DocumentLayout::followBlocks(int from, int charsAdded)
{
  // The text changed in [from, from + charsAdded) of the new document and the paragraphs after
  // the one holding its end are those after it before: the paragraphs from the change's first to
  // that one took the place of as many fewer or more. As many in their place keep their heights
  // (a change in place, its undo) until they are laid out again.
  const int before = d->heights.count();
  const int after = document()->blockCount();
  if (after == before)
    return;
  QTextBlock firstBlock = document()->findBlock(from);
  if (!firstBlock.isValid())
    firstBlock = document()->lastBlock();
  QTextBlock lastBlock = document()->findBlock(from + charsAdded);
  if (!lastBlock.isValid())
    lastBlock = document()->lastBlock();
  const int first = firstBlock.blockNumber();
  const int last = lastBlock.blockNumber();
  const int lastBefore = last - (after - before);
  if (first >= 0 && last >= first && lastBefore >= first && lastBefore < before) {
    d->heights.remove(first, lastBefore - first + 1);
    d->heights.insert(first, last - first + 1);
    return;
  }
  // A change that does not say where it happened: the paragraphs from it on are estimated anew.
  const int kept = std::clamp(first, 0, std::min(before, after));
  d->heights.remove(kept, before - kept);
  d->heights.insert(kept, after - kept);
  estimateRange(document()->findBlockByNumber(kept), document()->lastBlock());
}

void DocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
  followBlocks(from, charsAdded);
  widthMayHaveChanged();
  const bool edited = std::exchange(d->edited, false);
  d->tables->changed(from, std::max(charsRemoved, charsAdded));
  d->countedTable = nullptr;
  QTextBlock block = document()->findBlock(from);
  // The last paragraph the change touched: the one holding the character after the added
  // text (a new paragraph begins there after Enter); a removal touches only the paragraph
  // where it happened.
  QTextBlock last = document()->findBlock(from + charsAdded);
  if (!last.isValid())
    last = document()->lastBlock();
  const bool whole = from == 0 && charsAdded >= document()->characterCount() - 1 && charsAdded > 1000;
  QRectF updated;
  if (whole) {
    // A new document, or a new width: estimates now, layout as it is drawn and in idle time,
    // after a pause (the first screen is drawn first). The same text at the same width keeps
    // its estimates; what is laid out is laid out again.
    if (edited || d->estimatedFor != d->width)
      estimateAll();
    else
      ++d->generation;
    d->idleBlock = 0;
    d->widest = 0;
    if (!d->idle.isActive())
      d->idle.start(kIdlePauseMs, this);
    updated = QRectF(0, 0, 1e9, 1e9);
  } else if (document()->blockCount() == d->blockCount && last.blockNumber() - block.blockNumber() >= kLazyChange) {
    // A change in place over many paragraphs (every match replaced, a long selection
    // formatted, its undo): they keep their heights as estimates and are laid out as they are
    // drawn or asked about, the rest in idle time, as a new document is.
    const Frame f = frame();
    const qreal y0 = f.top + top(d->tables->flowBlock(block));
    const int firstNumber = block.blockNumber();
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
      const int lines = linesOf(b);
      b.clearLayout();
      BlockState::set(b, estimatedState(b.isVisible() ? std::max(1, lines) : 0));
      if (b == last)
        break;
    }
    d->idleBlock = std::min(d->idleBlock, firstNumber);
    if (!d->idle.isActive())
      d->idle.start(kIdlePauseMs, this);
    updated = QRectF(0, y0, 1e9, 1e9);
  } else if (last.blockNumber() - block.blockNumber() > kEstimatedRunFrom) {
    // A long run of paragraphs added at once (a file still being read in): estimated, as a new
    // document is, and laid out as they are drawn and in idle time. The first, which the run
    // may have begun in the middle of, is laid out again.
    const qreal y0 = frame().top + top(d->tables->flowBlock(block));
    block.clearLayout();
    layOut(block);
    estimateRange(block.next(), last);
    d->idleBlock = std::min(d->idleBlock, block.blockNumber() + 1);
    if (!d->idle.isActive())
      d->idle.start(kIdlePauseMs, this);
    updated = QRectF(0, y0, 1e9, 1e9);
  } else {
    const Frame f = frame();
    const qreal y0 = f.top + top(d->tables->flowBlock(block));
    // (Cleared first: a table is laid out as a unit, with the first of its paragraphs.)
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
      b.clearLayout();
      if (b == last)
        break;
    }
    bool heightChanged = false;
    const int firstNumber = block.blockNumber();
    for (;;) {
      heightChanged |= layOut(block) || d->tables->tableOf(block);
      if (block == last || !block.next().isValid())
        break;
      block = block.next();
    }
    // The paragraphs laid out before the edit are still laid out, where they now are.
    if (d->idleBlock > firstNumber)
      d->idleBlock = std::max(block.blockNumber() + 1, d->idleBlock + document()->blockCount() - d->blockCount);
    // The paragraph after the edit may have a new one above it (its margin collapses with it).
    if (QTextBlock next = block.next(); next.isValid() && isLaidOut(next))
      heightChanged |= layOut(next);
    // Paragraphs taken away (their heights gone with them) or added move what lies below,
    // whatever the heights of those laid out again.
    heightChanged |= document()->blockCount() != d->blockCount || contentHeight() != d->contentHeight;
    updated = heightChanged ? QRectF(0, y0, 1e9, 1e9) : QRectF(0, y0, 1e9, f.top + top(block) + heightOf(block) - y0);
  }
  d->blockCount = document()->blockCount();
  d->contentHeight = contentHeight();
  if (!whole && d->idle.isActive())
    d->idle.start(kIdlePauseMs, this);
  reportSize();
  Q_EMIT update(updated);
}

void DocumentLayout::timerEvent(QTimerEvent *event)
{
  if (event->timerId() != d->idle.timerId()) {
    QAbstractTextDocumentLayout::timerEvent(event);
    return;
  }
  QElapsedTimer timer;
  timer.start();
  d->idle.start(0, this); // after a pause in the typing, slice after slice again
  QTextBlock block = document()->findBlockByNumber(d->idleBlock);
  bool changed = false;
  d->keepView = true;
  while (block.isValid() && timer.elapsed() < kIdleSliceMs) {
    if (!isLaidOut(block))
      changed |= layOut(block);
    block = block.next();
    ++d->idleBlock;
  }
  d->keepView = false;
  if (!block.isValid()) {
    d->idle.stop();
    Q_EMIT lineCountsExact();
  }
  if (changed) {
    reportSize();
    reportShift();
    Q_EMIT update(QRectF(0, 0, 1e9, 1e9));
  }
}

void DocumentLayout::layOutAll()
{
  widthMayHaveChanged();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    if (!isLaidOut(block))
      layOut(block);
  d->idle.stop();
  reportSize();
}

void DocumentLayout::draw(QPainter *painter, const PaintContext &context)
{
  widthMayHaveChanged();
  const Frame f = frame();
  const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1e9, 1e9);
  bool changed = false;
  QTextBlock block = blockAt(clip.top() - f.top);
  // Laying out a paragraph may change its height and move the ones after it: lay out first,
  // then draw from the same first paragraph.
  qreal changedFrom = 0; // the top of the first paragraph whose height changed
  for (QTextBlock b = block; b.isValid() && f.top + top(b) <= clip.bottom(); b = b.next())
    if (!isLaidOut(b) && layOut(b) && !changed) {
      changed = true;
      changedFrom = f.top + top(b);
    }
  block = blockAt(clip.top() - f.top);

  for (; block.isValid(); block = block.next()) {
    const qreal y = f.top + top(d->tables->flowBlock(block));
    if (y > clip.bottom())
      break;
    if (QTextTable *table = d->tables->tableOf(block)) {
      block = d->tables->draw(painter, context, table, clip);
      continue;
    }
    if (!block.isVisible())
      continue;
    drawParagraph(painter, context, block, QPointF(f.left, y), QRectF(f.left, y, d->width, heightOf(block)),
                  paragraphClip(clip));
  }
  if (changed) {
    // Heights corrected while drawing: the scroll range follows, and what lies below the
    // corrected paragraphs outside this paint's clip is drawn again, after this paint.
    QMetaObject::invokeMethod(this, [this, changedFrom] {
      reportSize();
      Q_EMIT update(QRectF(0, changedFrom, 1e9, 1e9));
    }, Qt::QueuedConnection);
  }
}

QRectF DocumentLayout::paragraphClip(const QRectF &clip) const
{
  const QTextFrameFormat format = document()->rootFrame()->frameFormat();
  return clip & QRectF(QPointF(0, 0), documentSize()).adjusted(format.leftMargin(), 0, -format.rightMargin(), 0);
}

void DocumentLayout::drawParagraph(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                                   QPointF origin, const QRectF &rect, const QRectF &clip) const
{
  const QTextBlockFormat format = block.blockFormat();
  const QBrush background = format.background();
  if (background.style() != Qt::NoBrush) {
    // Across the rectangle, from the top of the first line to the bottom of the last, as Qt
    // fills it: not the margin above, nor the extra space of a proportional line height below.
    QRectF fill = rect;
    if (block.layout()->lineCount() > 0) {
      const QRectF lines = block.layout()->boundingRect().translated(origin + block.layout()->position());
      fill.setTop(lines.top());
      fill.setBottom(lines.bottom());
    }
    painter->fillRect(fill, background);
  }

  QList<QTextLayout::FormatRange> selections;
  const int start = block.position();
  const int length = block.length();
  const QTextCharFormat *labelSelected = nullptr;
  QTextLayout *layout = block.layout();
  for (const Selection &selection : context.selections) {
    const int from = selection.cursor.selectionStart() - start;
    const int to = selection.cursor.selectionEnd() - start;
    QTextLayout::FormatRange range;
    range.format = selection.format;
    if (!selection.cursor.hasSelection() && selection.format.hasProperty(QTextFormat::FullWidthSelection)) {
      // A caret alone marks its whole line (a current-line highlight).
      if (from < 0 || from >= length)
        continue;
      const QTextLine line = layout->lineForTextPosition(from);
      if (!line.isValid())
        continue;
      range.start = line.textStart();
      range.length = line.textLength() + (line.textStart() + line.textLength() == length - 1 ? 1 : 0);
      selections.append(range);
      continue;
    }
    if (from <= 0 && to >= 1)
      labelSelected = &selection.format;
    if (to <= 0 || from >= length || to <= from)
      continue;
    // Not cut to the paragraph: a selection from before it covers its lines whole, as with Qt.
    range.start = from;
    range.length = to - from;
    selections.append(range);
  }
  drawListLabel(painter, context, block, origin + layout->position(), labelSelected);
  painter->setPen(context.palette.color(QPalette::Text));
  layout->draw(painter, origin, selections, clip);
  if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
    drawRule(painter, context, block, origin);
  // The caret; while an input method composes, it is in the pre-edit text (its position there
  // comes encoded below -1).
  const int caret = context.cursorPosition;
  const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
  if (caret >= start && caret < start + length)
    layout->drawCursor(painter, origin, caret - start, cursorWidth);
  else if (caret < -1 && !layout->preeditAreaText().isEmpty())
    layout->drawCursor(painter, origin, layout->preeditAreaPosition() - (caret + 2), cursorWidth);
}

int DocumentLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
  widthMayHaveChanged();
  const Frame f = frame();
  QTextBlock block = blockAt(point.y() - f.top);
  if (!isLaidOut(block))
    layOut(block);
  if (d->tables->tableOf(block)) {
    block = blockAt(point.y() - f.top); // laid out: the table's own height from now on
    if (!isLaidOut(block))
      layOut(block);
    if (QTextTable *table = d->tables->tableOf(block))
      return d->tables->hitTest(table, point, accuracy);
  }
  const qreal y = f.top + top(block);
  const QTextLayout *layout = block.layout();
  const QPointF inBlock = QPointF(point.x() - f.left, point.y() - y) - block.layout()->position();
  if (inBlock.y() < 0 && accuracy == Qt::ExactHit)
    return -1;
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    if (inBlock.y() < line.y() + line.height() || i == layout->lineCount() - 1) {
      if (accuracy == Qt::ExactHit && (inBlock.x() < line.x() || inBlock.x() > line.x() + line.naturalTextWidth()))
        return -1;
      return block.position() +
             line.xToCursor(inBlock.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
    }
  }
  return accuracy == Qt::ExactHit ? -1 : block.position();
}

} // namespace tesmo::richedit

#include "DocumentLayout.moc"
