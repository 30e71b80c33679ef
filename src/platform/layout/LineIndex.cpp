#include "layout/LineIndex.h"
#include "layout/DocumentLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace tesmo::richedit {

namespace {
// Past this many touched paragraphs a change is cheaper to recount as a run.
constexpr std::size_t kMaxDirty = 256;
} // namespace

void LineIndex::setDocument(QTextDocument *document)
{
  m_document = document;
  invalidateAll();
}

void LineIndex::invalidateAll()
{
  m_counts.assign(m_document ? static_cast<std::size_t>(m_document->blockCount()) : 0, 1);
  m_dirty.clear();
  m_countedUpTo = 0;
  m_key = currentKey();
  if (DocumentLayout *own = ownLayout())
    recountFromLayout(own);
  rebuildTree();
}

DocumentLayout *LineIndex::ownLayout() const
{
  return m_document ? qobject_cast<DocumentLayout *>(m_document->documentLayout()) : nullptr;
}

void LineIndex::recountFromLayout(DocumentLayout *layout)
{
  // Laid out or estimated, every paragraph's count is known; the layout reports what changes.
  std::size_t index = 0;
  for (QTextBlock block = m_document->begin(); block.isValid() && index < m_counts.size(); block = block.next(), ++index)
    m_counts[index] = layout->linesOf(block);
  m_countedUpTo = static_cast<int>(m_counts.size());
}

void LineIndex::blockCounted(int blockNumber, int lines)
{
  if (blockNumber < 0 || static_cast<std::size_t>(blockNumber) >= m_counts.size())
    return;
  const int delta = lines - m_counts[static_cast<std::size_t>(blockNumber)];
  if (delta != 0) {
    m_counts[static_cast<std::size_t>(blockNumber)] = lines;
    add(blockNumber, delta);
  }
}

bool LineIndex::takeEstimated()
{
  return std::exchange(m_estimated, false);
}

LineIndex::LayoutKey LineIndex::currentKey() const
{
  LayoutKey key;
  if (!m_document)
    return key;
  key.width = m_document->pageSize().width();
  const QTextFrameFormat root = m_document->rootFrame()->frameFormat();
  key.leftMargin = root.leftMargin();
  key.rightMargin = root.rightMargin();
  key.font = m_document->defaultFont();
  const QTextOption option = m_document->defaultTextOption();
  key.wrapMode = option.wrapMode();
  key.tabStop = option.tabStopDistance();
  return key;
}

void LineIndex::checkKey()
{
  if (!m_document)
    return;
  // Our own layout reports the counts it changes, a new width's included.
  const bool own = ownLayout() != nullptr;
  if (static_cast<int>(m_counts.size()) != m_document->blockCount() || (!own && !(currentKey() == m_key)))
    invalidateAll();
}

void LineIndex::contentsChanged(int from, int charsRemoved, int charsAdded)
{
  Q_UNUSED(charsRemoved);
  if (!m_document)
    return;
  const int oldCount = static_cast<int>(m_counts.size());
  const int newCount = m_document->blockCount();
  QTextBlock firstBlock = m_document->findBlock(from);
  if (!firstBlock.isValid())
    firstBlock = m_document->lastBlock();
  QTextBlock lastBlock = m_document->findBlock(from + charsAdded);
  if (!lastBlock.isValid())
    lastBlock = m_document->lastBlock();
  const int first = firstBlock.blockNumber();
  const int last = lastBlock.blockNumber();
  const int delta = newCount - oldCount;
  const int oldLast = last - delta;
  if (first < 0 || last < first || oldLast < first || oldLast >= oldCount) {
    invalidateAll();
    return;
  }

  if (delta != 0) {
    // Paragraphs [first, oldLast] became [first, last]; those after them moved by delta.
    m_counts.erase(m_counts.begin() + first, m_counts.begin() + oldLast + 1);
    m_counts.insert(m_counts.begin() + first, static_cast<std::size_t>(last - first + 1), 1);
    std::vector<int> dirty;
    dirty.reserve(m_dirty.size());
    for (int index : m_dirty) {
      if (index < first)
        dirty.push_back(index);
      else if (index > oldLast)
        dirty.push_back(index + delta);
    }
    m_dirty = std::move(dirty);
    if (m_countedUpTo > oldLast)
      m_countedUpTo += delta;
    else if (m_countedUpTo > first)
      m_countedUpTo = first;
    rebuildTree();
  }

  // Our own layout lays the changed paragraphs out next and reports them.
  if (ownLayout())
    return;
  if (first >= m_countedUpTo)
    return;
  const int end = std::min(last, m_countedUpTo - 1);
  if (m_dirty.size() + static_cast<std::size_t>(end - first + 1) > kMaxDirty) {
    // Recount from the first touched paragraph on; the entries keep their old values until then.
    int lowest = first;
    for (int index : m_dirty)
      lowest = std::min(lowest, index);
    m_countedUpTo = lowest;
    m_dirty.clear();
    return;
  }
  for (int index = first; index <= end; ++index)
    m_dirty.push_back(index);
}

int LineIndex::lineCount(const QTextBlock &block)
{
  if (!block.isVisible())
    return 0;
  const QTextLayout *layout = block.layout();
  // A document layout that works paragraph by paragraph lays this one out when asked for it.
  if (layout && layout->lineCount() == 0 && block.document())
    block.document()->documentLayout()->blockBoundingRect(block);
  const int lines = layout ? layout->lineCount() : 0;
  return lines > 0 ? lines : 1;
}

void LineIndex::recount(int index, const QTextBlock &block)
{
  const int lines = lineCount(block);
  const int delta = lines - m_counts[static_cast<std::size_t>(index)];
  if (delta != 0) {
    m_counts[static_cast<std::size_t>(index)] = lines;
    add(index, delta);
  }
}

void LineIndex::ensureCounted(int blockNumber)
{
  if (blockNumber < m_countedUpTo && m_dirty.empty())
    return;
  QTextBlock target = m_document->findBlockByNumber(blockNumber);
  if (!target.isValid())
    return;
  // The document layout works lazily; asking for a paragraph's rectangle lays out
  // everything up to it.
  m_document->documentLayout()->blockBoundingRect(target);

  if (!m_dirty.empty()) {
    std::vector<int> later;
    for (int index : m_dirty) {
      if (index <= blockNumber)
        recount(index, m_document->findBlockByNumber(index));
      else if (index < m_countedUpTo)
        later.push_back(index);
    }
    m_dirty = std::move(later);
  }
  if (m_countedUpTo <= blockNumber) {
    QTextBlock block = m_document->findBlockByNumber(m_countedUpTo);
    for (int index = m_countedUpTo; index <= blockNumber && block.isValid(); ++index, block = block.next())
      recount(index, block);
    m_countedUpTo = blockNumber + 1;
  }
}

int LineIndex::lineFromPosition(int position)
{
  if (!m_document)
    return 0;
  checkKey();
  position = std::clamp(position, 0, std::max(0, m_document->characterCount() - 1));
  const QTextBlock block = m_document->findBlock(position);
  if (!block.isValid())
    return 0;
  const int number = block.blockNumber();
  if (DocumentLayout *own = ownLayout()) {
    own->blockBoundingRect(block); // laid out, with the screenfuls above it
    if (!own->layOutUpTo(block.previous().isValid() ? block.previous() : block, kExactBudget))
      m_estimated = true;
  } else {
    ensureCounted(number);
  }
  const int base = prefix(number);
  if (!block.isVisible())
    return base;
  const QTextLayout *layout = block.layout();
  if (!layout || layout->lineCount() == 0)
    return base;
  const int inBlock = position - block.position();
  const QTextLine line = layout->lineForTextPosition(inBlock);
  if (line.isValid())
    return base + line.lineNumber();
  return base + (inBlock > 0 ? layout->lineCount() - 1 : 0);
}

int LineIndex::positionOfLine(int line)
{
  if (!m_document || line < 0)
    return -1;
  checkKey();
  const int blocks = static_cast<int>(m_counts.size());
  if (DocumentLayout *own = ownLayout()) {
    // The paragraph holding the line moves while those before it are laid out: lay out up to
    // where it is found until it stays there.
    int k = lowerBound(line);
    // After an estimated answer the line is one of those counts: laying out more now would
    // move it (the caret's column, its position less its line's, would be another line's).
    for (int round = 0; round < 16 && !m_estimated; ++round) {
      const QTextBlock target = m_document->findBlockByNumber(std::min(k, blocks - 1));
      if (!target.isValid())
        return -1;
      if (!own->layOutUpTo(target, kExactBudget)) {
        m_estimated = true;
        k = lowerBound(line);
        break;
      }
      const int again = lowerBound(line);
      if (again == k)
        break;
      k = again;
    }
    if (k >= blocks)
      return -1;
    const QTextBlock block = m_document->findBlockByNumber(k);
    own->blockBoundingRect(block);
    const int within = line - prefix(k);
    const QTextLayout *layout = block.layout();
    if (layout && within < layout->lineCount())
      return block.position() + layout->lineAt(within).textStart();
    return block.position();
  }
  for (;;) {
    const int k = lowerBound(line);
    if (k >= blocks) {
      // Past the counted lines: count the rest before saying there is no such line.
      if (m_countedUpTo < blocks || !m_dirty.empty()) {
        ensureCounted(blocks - 1);
        continue;
      }
      return -1;
    }
    if (k >= m_countedUpTo || std::find(m_dirty.begin(), m_dirty.end(), k) != m_dirty.end()) {
      ensureCounted(k);
      continue;
    }
    const QTextBlock block = m_document->findBlockByNumber(k);
    const int within = line - prefix(k);
    const QTextLayout *layout = block.layout();
    if (layout && within < layout->lineCount())
      return block.position() + layout->lineAt(within).textStart();
    return block.position();
  }
}

void LineIndex::rebuildTree()
{
  const std::size_t n = m_counts.size();
  m_tree.assign(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    m_tree[i] += m_counts[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n)
      m_tree[parent] += m_tree[i];
  }
}

void LineIndex::add(int index, int delta)
{
  const std::size_t n = m_counts.size();
  for (std::size_t i = static_cast<std::size_t>(index) + 1; i <= n; i += i & (~i + 1))
    m_tree[i] += delta;
}

int LineIndex::prefix(int count) const
{
  int sum = 0;
  for (std::size_t i = static_cast<std::size_t>(count); i > 0; i -= i & (~i + 1))
    sum += m_tree[i];
  return sum;
}

int LineIndex::lowerBound(int line) const
{
  const std::size_t n = m_counts.size();
  std::size_t step = 1;
  while (step * 2 <= n)
    step *= 2;
  std::size_t position = 0;
  int remaining = line;
  for (; step > 0; step /= 2) {
    if (position + step <= n && m_tree[position + step] <= remaining) {
      position += step;
      remaining -= m_tree[position];
    }
  }
  return static_cast<int>(position);
}

} // namespace tesmo::richedit
