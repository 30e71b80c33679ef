/*
 * Keeps a height for each paragraph in a row of chunks, with 1-based Fenwick trees that give the
 * paragraphs and heights before a chunk. A query descends a tree to find its chunk, then indexes
 * or scans only that chunk. An edit changes a chunk's heights and its sum together, then either
 * adds the difference to both trees or, when chunk indexes or several chunks changed, rebuilds
 * them. Between public calls no chunk is empty, and m_count equals the chunk sizes added up.
 */
#include "layout/BlockHeights.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>

namespace tesmo::richedit {

namespace {

// Chunks are built and split this long, so that a few paragraphs put in do not split them again.
constexpr int kChunkBuilt = BlockHeights::kChunkMax / 2;
// A chunk left shorter than this by a removal joins a neighbour.
constexpr int kChunkMin = BlockHeights::kChunkMax / 8;

qint64 sumOf(std::vector<int>::const_iterator begin, std::vector<int>::const_iterator end)
{
  // The start value sets the type accumulate adds in: a plain 0 would sum in int.
  return std::accumulate(begin, end, qint64(0));
}

} // namespace

qint64 BlockHeights::total() const
{
  return heightBefore(int(m_chunks.size()));
}

void BlockHeights::reset(int count, int height)
{
  m_count = std::max(0, count);
  m_chunks = chunksOf(m_count, std::max(0, height));
  rebuildTrees();
}

std::vector<BlockHeights::Chunk> BlockHeights::chunksOf(int count, int height)
{
  std::vector<Chunk> chunks;
  // Rounded up: 300 paragraphs in chunks of 128 need (300 + 127) / 128 = 3, holding 128, 128 and
  // 44.
  chunks.reserve(std::size_t((count + kChunkBuilt - 1) / kChunkBuilt));
  for (int done = 0; done < count; done += kChunkBuilt) {
    const int size = std::min(kChunkBuilt, count - done);
    chunks.push_back(Chunk{std::vector<int>(std::size_t(size), height), qint64(size) * height});
  }
  return chunks;
}

void BlockHeights::rebuildTrees()
{
  const std::size_t n = m_chunks.size();
  m_blockTree.assign(n + 1, 0);
  m_heightTree.assign(n + 1, 0);
  // Going upwards, an entry is complete when reached, so it is passed on once to its parent, i
  // plus its lowest set bit (6 goes to 8). This takes linear time.
  for (std::size_t i = 1; i <= n; ++i) {
    m_blockTree[i] += int(m_chunks[i - 1].heights.size());
    m_heightTree[i] += m_chunks[i - 1].sum;
    if (const std::size_t parent = i + (i & (~i + 1)); parent <= n) {
      m_blockTree[parent] += m_blockTree[i];
      m_heightTree[parent] += m_heightTree[i];
    }
  }
}

void BlockHeights::addToTrees(int chunk, int blocks, qint64 height)
{
  const std::size_t n = m_chunks.size();
  // Visits the entries whose range covers the chunk: with 8 chunks, chunk 4 updates entries 5, 6
  // and 8.
  for (std::size_t i = std::size_t(chunk) + 1; i <= n; i += i & (~i + 1)) {
    m_blockTree[i] += blocks;
    m_heightTree[i] += height;
  }
}

int BlockHeights::blocksBefore(int chunk) const
{
  int sum = 0;
  // Clearing the lowest set bit leads to the range before: 7 chunks are entries 7, 6 and 4.
  // Passing the number of chunks gives the total.
  for (std::size_t i = std::size_t(chunk); i > 0; i &= i - 1)
    sum += m_blockTree[i];
  return sum;
}

qint64 BlockHeights::heightBefore(int chunk) const
{
  qint64 sum = 0;
  for (std::size_t i = std::size_t(chunk); i > 0; i &= i - 1)
    sum += m_heightTree[i];
  return sum;
}

BlockHeights::Place BlockHeights::locate(int block) const
{
  // The last chunk whose paragraphs before it are no more than block.
  const std::size_t n = m_chunks.size();
  std::size_t pos = 0;
  int rest = block;
  // Steps halve from the largest power of two within n. With chunks of 128, 128 and 44, block 200
  // rejects entry 2 (256), takes entry 1 (128) and ends at chunk 1, offset 72. A block equal to
  // the count would end past the last chunk.
  for (std::size_t step = std::bit_floor(n); step > 0; step /= 2) {
    if (pos + step <= n && m_blockTree[pos + step] <= rest) {
      pos += step;
      rest -= m_blockTree[pos];
    }
  }
  return Place{int(pos), rest};
}

int BlockHeights::height(int block) const
{
  if (block < 0 || block >= m_count)
    return 0;
  const Place place = locate(block);
  return m_chunks[std::size_t(place.chunk)].heights[std::size_t(place.offset)];
}

void BlockHeights::setHeight(int block, int height)
{
  if (block < 0 || block >= m_count)
    return;
  const Place place = locate(block);
  Chunk &chunk = m_chunks[std::size_t(place.chunk)];
  int &stored = chunk.heights[std::size_t(place.offset)];
  const int delta = std::max(0, height) - stored;
  if (delta == 0)
    return;
  stored += delta;
  chunk.sum += delta;
  addToTrees(place.chunk, 0, delta);
}

qint64 BlockHeights::top(int block) const
{
  if (block >= m_count)
    return total();
  if (block <= 0)
    return 0;
  const Place place = locate(block);
  const Chunk &chunk = m_chunks[std::size_t(place.chunk)];
  const auto at = chunk.heights.begin() + place.offset;
  // From whichever end of the chunk is nearer.
  if (std::size_t(place.offset) * 2 <= chunk.heights.size())
    return heightBefore(place.chunk) + sumOf(chunk.heights.begin(), at);
  // The tail is taken off the chunk's sum: offset 200 of 256 adds up 56 heights instead of 200.
  return heightBefore(place.chunk) + chunk.sum - sumOf(at, chunk.heights.end());
}

int BlockHeights::blockAt(qint64 y) const
{
  // The first chunk whose heights and those before it sum to more than y.
  const std::size_t n = m_chunks.size();
  std::size_t pos = 0;
  qint64 rest = std::max<qint64>(0, y);
  for (std::size_t step = std::bit_floor(n); step > 0; step /= 2) {
    // With <=, a y exactly on a boundary belongs to the chunk after it, and chunks of no height
    // are passed over.
    if (pos + step <= n && m_heightTree[pos + step] <= rest) {
      pos += step;
      rest -= m_heightTree[pos];
    }
  }
  if (pos == n)
    return -1;
  const std::vector<int> &heights = m_chunks[pos].heights;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // Strictly less, so heights 10, 0, 20 with y = 10 give the third paragraph, not the empty one.
    if (rest < heights[i])
      return blocksBefore(int(pos)) + int(i);
    rest -= heights[i];
  }
  return -1; // (not reached: the chunk's sum is more than rest)
}

void BlockHeights::insert(int block, int count, int height)
{
  if (count <= 0)
    return;
  height = std::max(0, height);
  block = std::clamp(block, 0, m_count);
  // From here on the old count is m_count - count, which the test for the end below relies on.
  m_count += count;
  if (m_chunks.empty()) {
    m_chunks = chunksOf(count, height);
    rebuildTrees();
    return;
  }
  // At the end, the last chunk grows.
  const Place place = block == m_count - count ? Place{int(m_chunks.size()) - 1, int(m_chunks.back().heights.size())}
                                               : locate(block);
  Chunk &chunk = m_chunks[std::size_t(place.chunk)];
  chunk.heights.insert(chunk.heights.begin() + place.offset, std::size_t(count), height);
  chunk.sum += qint64(count) * height;
  // balance may erase or move chunks, so the chunk reference must not be used after it. The trees
  // still lack the new paragraphs here, and exactly one branch brings them in.
  if (balance(place.chunk))
    rebuildTrees();
  else
    addToTrees(place.chunk, count, qint64(count) * height);
}

void BlockHeights::remove(int block, int count)
{
  block = std::clamp(block, 0, m_count);
  count = std::min(count, m_count - block);
  if (count <= 0)
    return;
  m_count -= count;
  // m_count is already lowered, but locate reads only the trees, which still describe the chunks
  // before the removal.
  const Place place = locate(block);
  int first = place.chunk;
  int offset = place.offset;
  int left = count;
  qint64 removedHeight = 0;
  int chunkIndex = first;
  // Only the first chunk is entered part way. Afterwards chunkIndex is one past the last chunk
  // touched: 200 paragraphs from 100 on, in chunks of 128, 128 and 44, take 28, 128 and 44 and
  // leave it at 3.
  for (; left > 0; ++chunkIndex, offset = 0) {
    std::vector<int> &heights = m_chunks[std::size_t(chunkIndex)].heights;
    const int take = std::min(left, int(heights.size()) - offset);
    const auto from = heights.begin() + offset;
    const qint64 sum = sumOf(from, from + take);
    m_chunks[std::size_t(chunkIndex)].sum -= sum;
    removedHeight += sum;
    heights.erase(from, from + take);
    left -= take;
  }
  const bool oneChunk = chunkIndex == first + 1;
  if (oneChunk && !m_chunks[std::size_t(first)].heights.empty() && m_chunks[std::size_t(first)].heights.size() >= kChunkMin) {
    addToTrees(first, -count, -removedHeight);
    return;
  }
  // Chunks emptied go; one left short joins a neighbour.
  const auto empty = [](const Chunk &c) { return c.heights.empty(); };
  const auto begin = m_chunks.begin() + first;
  m_chunks.erase(std::remove_if(begin, m_chunks.begin() + chunkIndex, empty), m_chunks.begin() + chunkIndex);
  // Index first now holds the first chunk touched or, if that was emptied, the one that moved into
  // its place.
  if (first < int(m_chunks.size()))
    balance(first);
  else if (first > 0)
    balance(first - 1);
  // Needed whatever balance returned, since the trees have not been told of the heights removed.
  rebuildTrees();
}

// Leaves the trees alone; a caller that gets true must rebuild them, as chunk indexes have
// shifted.
bool BlockHeights::balance(int index)
{
  const int size = int(m_chunks[std::size_t(index)].heights.size());
  if (size > kChunkMax) {
    std::vector<Chunk> pieces;
    const std::vector<int> &heights = m_chunks[std::size_t(index)].heights;
    for (int done = 0; done < size; done += kChunkBuilt) {
      const auto from = heights.begin() + done;
      const auto to = heights.begin() + std::min(size, done + kChunkBuilt);
      pieces.push_back(Chunk{std::vector<int>(from, to), sumOf(from, to)});
    }
    m_chunks.erase(m_chunks.begin() + index);
    m_chunks.insert(m_chunks.begin() + index, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    return true;
  }
  if (size >= kChunkMin)
    return false;
  // Into the shorter neighbour, unless that makes a chunk to split again soon.
  const int previous = index - 1;
  const int next = index + 1;
  const auto sizeOf = [this](int i) { return int(m_chunks[std::size_t(i)].heights.size()); };
  // A join may reach 256 - 32 = 224 paragraphs: 20 fit beside 200 but not beside 210. On equal
  // sizes the previous chunk wins; if neither fits, the short chunk stays.
  int into = -1;
  if (previous >= 0 && sizeOf(previous) + size <= kChunkMax - kChunkMin)
    into = previous;
  if (next < int(m_chunks.size()) && sizeOf(next) + size <= kChunkMax - kChunkMin && (into < 0 || sizeOf(next) < sizeOf(into)))
    into = next;
  if (into < 0)
    return false;
  Chunk &small = m_chunks[std::size_t(index)];
  Chunk &target = m_chunks[std::size_t(into)];
  // Appended to a previous neighbour but put in front of a next one, which keeps the paragraphs in
  // order.
  target.heights.insert(into < index ? target.heights.end() : target.heights.begin(), small.heights.begin(), small.heights.end());
  target.sum += small.sum;
  // Last, because erasing invalidates both small and target.
  m_chunks.erase(m_chunks.begin() + index);
  return true;
}

} // namespace tesmo::richedit
