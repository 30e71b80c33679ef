/*
 * Fills the gap each tab leaves in a laid-out paragraph with its stop's leader, either a filled
 * bar or a row of repeated characters. The tab's line in the text layout gives the gap, the
 * paragraph's tab stops tell which stop it reached, and the leader list is then searched for that
 * stop's position. Nothing is kept between calls, so the paragraph must have its lines before
 * painting starts.
 */
#include "layout/TabLeaders.h"

#include "rtf/RtfTabs.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tesmo::richedit {

namespace {

QTextCharFormat formatAt(const QTextBlock &block, int index)
{
  // Fragments are matched by document position, so the index within the paragraph is shifted by
  // the paragraph's start.
  const int position = block.position() + index;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.contains(position))
      return fragment.charFormat();
  }
  return block.charFormat();
}

} // namespace

void paintTabLeaders(QPainter *painter, const QTextDocument *document, const QTextBlock &block)
{
  using rtf::TabLeader;
  const QTextBlockFormat format = block.blockFormat();
  const auto leaders = rtf::shownTabLeaders(format);
  QTextLayout *layout = block.layout();
  // A paragraph without lines has no tab positions to measure, and the left-to-right arithmetic
  // below does not cover right-to-left text.
  if (leaders.isEmpty() || !layout || layout->lineCount() == 0 || block.textDirection() == Qt::RightToLeft)
    return;
  const QList<QTextOption::Tab> stops = format.tabPositions();
  const QPointF origin = document->documentLayout()->blockBoundingRect(block).topLeft();
  const QString text = block.text();
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i) != u'\t')
      continue;
    const QTextLine line = layout->lineForTextPosition(i);
    if (!line.isValid())
      continue;
    const qreal start = line.cursorToX(i);
    const qreal end = line.cursorToX(i + 1);
    // Qt's layout takes a tab to the first stop past where it starts, counted from the line's
    // start.
    const qreal from = start - line.x();
    // Strictly past: with stops at 100 and 200, a tab starting at exactly 100 goes to 200. The
    // first match wins, so this relies on the stops being in ascending order.
    const auto stop = std::find_if(stops.cbegin(), stops.cend(), [from](const QTextOption::Tab &t) { return t.position > from; });
    if (stop == stops.cend())
      continue;
    // Positions are floating-point numbers, hence the tolerance instead of an exact comparison.
    const auto leader = std::find_if(leaders.cbegin(), leaders.cend(),
                                     [stop](const auto &l) { return std::abs(l.first - stop->position) < 0.01; });
    if (leader == leaders.cend())
      continue;

    const QTextCharFormat charFormat = formatAt(block, i);
    const QFont font(charFormat.font(), painter->device());
    const QFontMetricsF metrics(font);
    const qreal left = origin.x() + start;
    const qreal right = origin.x() + end;
    const qreal baseline = origin.y() + line.y() + line.ascent();
    const QBrush foreground = charFormat.foreground();
    const QColor color = foreground.style() != Qt::NoBrush ? foreground.color() : QColor(Qt::black);
    painter->save();
    painter->setPen(color);
    if (leader->second == TabLeader::Underline || leader->second == TabLeader::ThickLine) {
      const qreal width = leader->second == TabLeader::ThickLine ? std::max<qreal>(2, metrics.lineWidth() * 2) : std::max<qreal>(1, metrics.lineWidth());
      const qreal y = baseline + metrics.underlinePos();
      painter->fillRect(QRectF(left, y, std::max<qreal>(0, right - left), width), color);
    } else {
      const QChar mark = leader->second == TabLeader::Hyphens ? QChar(u'-')
                       : leader->second == TabLeader::Equals ? QChar(u'=')
                       : leader->second == TabLeader::MiddleDots ? QChar(u'\u00B7') : QChar(u'.');
      const qreal step = metrics.horizontalAdvance(mark);
      // A zero step would divide by zero and keep the loop from advancing.
      if (step > 0) {
        // Marks on a grid of their width, so that the leaders of lines above one another line
        // up; none touches the text on either side.
        painter->setFont(font);
        const qreal textLeft = origin.x() + line.x();
        // With textLeft 10, left 33, right 52 and step 5, 23 / 5 rounds up to 5 steps, so marks
        // start at 35, 40 and 45; one at 50 would end at 55, past the gap.
        for (qreal x = textLeft + std::ceil((left - textLeft) / step) * step; x + step <= right; x += step)
          painter->drawText(QPointF(x, baseline), QString(mark));
      }
    }
    painter->restore();
  }
}

} // namespace tesmo::richedit
