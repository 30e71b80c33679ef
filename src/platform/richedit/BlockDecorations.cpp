#include "richedit/BlockDecorations.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfLists.h"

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

  double x;
  const Qt::Alignment alignment = QStyle::visualAlignment(block.textDirection(), format.alignment());
  if (block.textDirection() == Qt::RightToLeft) {
    x = origin.x() + line.x() + line.width() + format.textIndent() - firstLine - width;
  } else if (alignment & (Qt::AlignHCenter | Qt::AlignRight)) {
    const double gap = std::max(-firstLine, width + metrics.horizontalAdvance(QLatin1Char(' ')));
    x = origin.x() + line.naturalTextRect().left() - gap;
  } else {
    x = origin.x() + line.x() - format.textIndent() + firstLine;
  }
  const double baseline = origin.y() + line.y() + line.ascent();

  painter->save();
  painter->setFont(font);
  const QBrush foreground = charFormat.foreground();
  painter->setPen(foreground.style() != Qt::NoBrush ? foreground.color() : QColor(Qt::black));
  painter->drawText(QPointF(x, baseline), label);
  painter->restore();
}

} // namespace

void BlockDecorations::update(const QTextDocument *document)
{
  if (m_document == document && m_revision == document->revision() && m_blockCount == document->blockCount())
    return;
  m_document = document;
  m_revision = document->revision();
  m_blockCount = document->blockCount();
  m_labels.assign(static_cast<std::size_t>(std::max(m_blockCount, 0)), QString());
  rtf::ListCounter counter;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (!block.textList())
      continue;
    const QString label = counter.labelFor(block);
    const auto number = static_cast<std::size_t>(block.blockNumber());
    if (number < m_labels.size())
      m_labels[number] = label;
  }
}

QString BlockDecorations::labelOf(const QTextDocument *document, int blockNumber)
{
  update(document);
  return blockNumber >= 0 && static_cast<std::size_t>(blockNumber) < m_labels.size()
             ? m_labels[static_cast<std::size_t>(blockNumber)]
             : QString();
}

void BlockDecorations::paint(QPainter *painter, const QTextDocument *document, const QRectF &clip)
{
  update(document);
  QAbstractTextDocumentLayout *layout = document->documentLayout();
  // From the block at the clip's top (a little before it: cells of a table row stand side by
  // side) to some blocks past its bottom.
  const int hit = layout->hitTest(QPointF(clip.left(), clip.top()), Qt::FuzzyHit);
  QTextBlock block = document->findBlock(std::max(hit, 0));
  for (int back = 0; back < 64 && block.previous().isValid(); ++back) {
    block = block.previous();
    if (layout->blockBoundingRect(block).bottom() < clip.top() - 1000)
      break;
  }
  int pastBottom = 0;
  for (; block.isValid() && pastBottom < 64; block = block.next()) {
    if (!block.isVisible())
      continue;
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
  }
}

} // namespace tesmo::richedit
