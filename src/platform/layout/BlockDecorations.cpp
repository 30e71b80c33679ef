#include "layout/BlockDecorations.h"
#include "layout/TabLeaders.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfShading.h"
#include "rtf/Units.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

namespace tesmo::richedit {

namespace {

// Only blocks whose own format keeps Qt from drawing its marker get ours.
bool labelledByUs(const QTextBlock &block)
{
  const QTextBlockFormat format = block.blockFormat();
  return block.textList() && format.hasProperty(QTextFormat::ListStyle) &&
         format.intProperty(QTextFormat::ListStyle) == QTextListFormat::ListStyleUndefined;
}

QTextCharFormat firstCharFormat(const QTextBlock &block)
{
  const QTextBlock::iterator it = block.begin();
  return it.atEnd() ? block.charFormat() : it.fragment().charFormat();
}

void paintLabel(QPainter *painter, const QTextDocument *document, const QTextBlock &block, const QString &label)
{
  QTextLayout *layout = block.layout();
  if (!layout || layout->lineCount() == 0 || label.isEmpty())
    return;
  const QTextLine line = layout->lineAt(0);
  const QPointF origin = document->documentLayout()->blockBoundingRect(block).topLeft();
  const QTextBlockFormat format = block.blockFormat();
  const QTextCharFormat charFormat = firstCharFormat(block);

  QFont font = charFormat.font();
  const QString labelFont = block.textList()->format().stringProperty(model::ListLabelFont);
  if (!labelFont.isEmpty() && rtf::symbolFontOf(labelFont) == rtf::SymbolFont::None)
    font.setFamilies({labelFont});
  font.setUnderline(false);
  font.setStrikeOut(false);
  font = QFont(font, painter->device());
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(label);
  const double firstLine = format.doubleProperty(model::ListFirstLineOffset);
  const double textIndent = format.textIndent();

  double x;
  const Qt::Alignment alignment = QStyle::visualAlignment(block.textDirection(), format.alignment());
  if (block.textDirection() == Qt::RightToLeft) {
    x = origin.x() + line.x() + line.width() + textIndent - firstLine - width;
  } else if (alignment & (Qt::AlignHCenter | Qt::AlignRight)) {
    const double gap = std::max(-firstLine, width + metrics.horizontalAdvance(QLatin1Char(' ')));
    x = origin.x() + line.naturalTextRect().left() - gap;
  } else {
    // Never before the paragraph's left edge (labelRoom moved its text past the label).
    x = std::max(origin.x(), origin.x() + line.x() - textIndent + firstLine);
  }
  const double baseline = origin.y() + line.y() + line.ascent();

  painter->save();
  painter->setFont(font);
  const QBrush foreground = charFormat.foreground();
  painter->setPen(foreground.style() != Qt::NoBrush ? foreground.color() : QColor(Qt::black));
  if (block.textDirection() == Qt::RightToLeft) {
    // A right-to-left label reads from its right, its number first (".1", as LibreOffice
    // shows it).
    QTextLayout text(label, font, painter->device());
    QTextOption option(Qt::AlignRight);
    option.setTextDirection(Qt::RightToLeft);
    text.setTextOption(option);
    text.beginLayout();
    QTextLine only = text.createLine();
    only.setLineWidth(width);
    text.endLayout();
    text.draw(painter, QPointF(x, baseline - only.ascent()));
  } else {
    painter->drawText(QPointF(x, baseline), label);
  }
  painter->restore();
}

// The text rectangle of a block in document coordinates: from its left indent to its right
// one, from its first line's top to its last line's bottom.
QRectF textRect(const QTextDocument *document, const QTextBlock &block)
{
  QTextLayout *layout = block.layout();
  if (!layout || layout->lineCount() == 0)
    return QRectF();
  const QPointF origin = document->documentLayout()->blockBoundingRect(block).topLeft();
  const QTextLine first = layout->lineAt(0);
  const QTextLine last = layout->lineAt(layout->lineCount() - 1);
  const QTextBlockFormat format = block.blockFormat();
  const double left = origin.x() + format.leftMargin();
  const double right = origin.x() + first.x() + first.width();
  return QRectF(QPointF(left, origin.y() + first.y()), QPointF(std::max(left, right), origin.y() + last.y() + last.height()));
}

void drawLine(QPainter *painter, const rtf::ShownBorder &border, QPointF from, QPointF to, qreal scale)
{
  const double width = std::max(1.0, units::twipsToPixels(border.width ? border.width : 15) * scale);
  QPen pen(border.color.isValid() ? border.color : QColor(Qt::black), border.style == 6 ? scale : width);
  pen.setCapStyle(Qt::FlatCap);
  if (border.style == 4)
    pen.setStyle(Qt::DotLine);
  else if (border.style == 5)
    pen.setStyle(Qt::DashLine);
  painter->setPen(pen);
  if (border.style == 3) {
    // Two thin lines a line's width apart, across the direction of the line.
    const bool horizontal = from.y() == to.y();
    const QPointF shift = horizontal ? QPointF(0, width) : QPointF(width, 0);
    pen.setWidthF(std::max(1.0, width / 2));
    painter->setPen(pen);
    painter->drawLine(from - shift, to - shift);
    painter->drawLine(from + shift, to + shift);
    return;
  }
  painter->drawLine(from, to);
}

void paintBorders(QPainter *painter, const QTextDocument *document, const QTextBlock &block, qreal scale)
{
  const QString key = block.blockFormat().stringProperty(model::ParagraphBorders);
  const rtf::ShownBorders borders = rtf::decodeBorders(key);
  if (!rtf::hasBorders(borders))
    return;
  const QRectF rect = textRect(document, block);
  if (rect.isNull())
    return;
  // Paragraphs with the same borders one after the other share one box.
  const bool joinsPrevious = block.previous().isValid() &&
                             block.previous().blockFormat().stringProperty(model::ParagraphBorders) == key;
  const bool joinsNext = block.next().isValid() && block.next().blockFormat().stringProperty(model::ParagraphBorders) == key;
  const auto space = [&](std::size_t side) { return units::twipsToPixels(borders[side].space) * scale; };
  const double top = rect.top() - (joinsPrevious ? 0 : space(0));
  double bottom = rect.bottom() + space(1);
  if (joinsNext) {
    const QRectF next = textRect(document, block.next());
    bottom = next.isNull() ? bottom : next.top();
  }
  const double left = rect.left() - space(2);
  const double right = rect.right() + space(3);
  painter->save();
  if (borders[0].style && !joinsPrevious)
    drawLine(painter, borders[0], {left, top}, {right, top}, scale);
  if (borders[1].style && !joinsNext)
    drawLine(painter, borders[1], {left, bottom}, {right, bottom}, scale);
  if (borders[2].style)
    drawLine(painter, borders[2], {left, top}, {left, bottom}, scale);
  if (borders[3].style)
    drawLine(painter, borders[3], {right, top}, {right, bottom}, scale);
  painter->restore();
}

} // namespace

void BlockDecorations::invalidate()
{
  m_document = nullptr;
  m_blockCount = -1;
  m_counted = 0;
  m_entries.clear();
  m_checkpoints.clear();
  m_counter = rtf::ListCounter();
}

void BlockDecorations::forgetFrom(int blockNumber)
{
  if (blockNumber >= m_counted)
    return;
  const int checkpoint = std::max(blockNumber, 0) / kStride;
  m_counter = m_checkpoints[static_cast<std::size_t>(checkpoint)];
  m_checkpoints.resize(static_cast<std::size_t>(checkpoint) + 1);
  m_counted = checkpoint * kStride;
  m_entries.resize(static_cast<std::size_t>(m_counted));
}

void BlockDecorations::contentsChanged(const QTextDocument *document, int from, int removed, int added)
{
  Q_UNUSED(removed);
  if (document != m_document || m_counted == 0)
    return; // nothing counted yet for it
  QTextBlock block = document->findBlock(from);
  if (!block.isValid())
    block = document->lastBlock();
  const bool sameCount = document->blockCount() == m_blockCount;
  m_blockCount = document->blockCount();
  const QTextBlock end = document->findBlock(from + added);
  const int last = end.isValid() ? end.blockNumber() : document->blockCount() - 1;
  // Numbers change from the first paragraph of the changed range whose format or list format
  // is not the one counted at its place: Qt reports a paragraph joining or leaving a list as a
  // change of the whole list, and the paragraphs before the edit are found the same here.
  // Paragraphs of one format in a row share their list: its format is read once for them.
  int number = block.blockNumber();
  int sharedFormat = -1;
  int sharedListFormat = -1;
  for (; block.isValid() && number <= last && number < m_counted; block = block.next(), ++number) {
    const Entry &entry = m_entries[static_cast<std::size_t>(number)];
    const int format = block.blockFormatIndex();
    if (entry.blockFormat != format)
      break;
    if (format != sharedFormat) {
      const QTextList *list = block.textList();
      sharedFormat = format;
      sharedListFormat = list ? list->formatIndex() : -1;
    }
    if (entry.listFormat != sharedListFormat)
      break;
  }
  // All the same up to the range's end: with paragraphs come or gone, the ones after it moved.
  if (number <= last || !sameCount)
    forgetFrom(number);
}

void BlockDecorations::countThrough(const QTextDocument *document, int blockNumber)
{
  if (document != m_document || document->blockCount() != m_blockCount) {
    // Another document, or changes not told: count from the start.
    invalidate();
    m_document = document;
    m_blockCount = document->blockCount();
  }
  if (blockNumber < m_counted)
    return;
  m_entries.reserve(static_cast<std::size_t>(m_blockCount));
  m_checkpoints.reserve(static_cast<std::size_t>(m_blockCount / kStride + 1));
  rtf::ListsByFormat lists;
  for (QTextBlock block = document->findBlockByNumber(m_counted); block.isValid() && m_counted <= blockNumber;
       block = block.next()) {
    if (m_counted % kStride == 0 && static_cast<std::size_t>(m_counted / kStride) == m_checkpoints.size())
      m_checkpoints.push_back(m_counter);
    Entry entry;
    entry.blockFormat = block.blockFormatIndex();
    if (const QTextList *list = lists.of(block)) {
      entry.listFormat = list->formatIndex();
      entry.label = m_counter.labelFor(block);
    }
    m_entries.push_back(std::move(entry));
    ++m_counted;
  }
}

QString BlockDecorations::labelOf(const QTextDocument *document, int blockNumber)
{
  if (blockNumber < 0 || blockNumber >= document->blockCount())
    return QString();
  countThrough(document, blockNumber);
  return blockNumber < m_counted ? m_entries[static_cast<std::size_t>(blockNumber)].label : QString();
}

void BlockDecorations::paint(QPainter *painter, const QTextDocument *document, const QRectF &clip, qreal scale)
{
  // Labels are counted only when a list paragraph is in view, from the last paragraph counted
  // (or the nearest point before a change) to that one.
  QAbstractTextDocumentLayout *layout = document->documentLayout();
  // From the block at the clip's top (a little before it: cells of a table row stand side by
  // side) to some blocks past its bottom. Only paragraphs laid out already are asked about
  // outside the clip: a layout that lays paragraphs out when asked (and keeps estimated
  // heights for the others) would otherwise lay one out now and move everything below it,
  // after the text was drawn, and the labels would land beside other paragraphs.
  const auto laidOut = [](const QTextBlock &b) { return b.layout() && b.layout()->lineCount() > 0; };
  const int hit = layout->hitTest(QPointF(clip.left(), clip.top()), Qt::FuzzyHit);
  QTextBlock block = document->findBlock(std::max(hit, 0));
  for (int back = 0; back < 64 && block.previous().isValid() && laidOut(block.previous()); ++back) {
    block = block.previous();
    if (layout->blockBoundingRect(block).bottom() < clip.top() - 1000)
      break;
  }
  int pastBottom = 0;
  for (; block.isValid() && pastBottom < 64; block = block.next()) {
    if (!block.isVisible())
      continue;
    if (pastBottom > 0 && !laidOut(block))
      break;
    const QRectF rect = layout->blockBoundingRect(block);
    if (rect.top() > clip.bottom()) {
      ++pastBottom;
      continue;
    }
    pastBottom = 0;
    if (rect.bottom() < clip.top())
      continue;
    if (labelledByUs(block))
      paintLabel(painter, document, block, labelOf(document, block.blockNumber()));
    if (block.blockFormat().hasProperty(model::ParagraphBorders))
      paintBorders(painter, document, block, scale);
    paintTabLeaders(painter, document, block);
  }
}

} // namespace tesmo::richedit
