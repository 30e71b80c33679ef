#pragma once
// The heights of a document's paragraphs by paragraph number, as DocumentLayout places them:
// the height above a paragraph, the paragraph at a height, one height changed, and runs of
// paragraphs taken out or put in, each in O(log n + kChunkMax) however long the document is.
//
// The heights are kept in chunks of consecutive paragraphs, each with its sum; two Fenwick trees
// over the chunks sum their paragraphs and their heights. A change within a chunk updates the
// trees in place; one that splits, empties or merges chunks builds them again (O(n / chunk)).
//
// Heights are whole units (DocumentLayout keeps 1/64 pixel); none is negative. A paragraph number
// out of range reads as a paragraph of no height at the end, and setting its height does nothing:
// the document can be a step ahead while its change is being reported.

#include <QtGlobal>

#include <vector>

namespace tesmo::richedit {

class BlockHeights {
public:
  int count() const { return m_count; }
  qint64 total() const;

  // count paragraphs, all of the given height.
  void reset(int count, int height = 0);

  int height(int block) const;
  void setHeight(int block, int height);
  // The sum of the heights of the paragraphs before block (total() from count() on).
  qint64 top(int block) const;
  // The paragraph whose height spans y: top(block) <= y < top(block) + height(block), so
  // paragraphs of no height are never found; -1 when y is below them all or the heights sum to
  // nothing there.
  int blockAt(qint64 y) const;

  // count paragraphs of the given height put in before block (at the end for block == count()).
  void insert(int block, int count, int height = 0);
  // count paragraphs taken out from block on.
  void remove(int block, int count);

  // Chunks are split above this many paragraphs, and made of about half as many when built.
  static constexpr int kChunkMax = 256;

private:
  struct Chunk {
    std::vector<int> heights;
    qint64 sum = 0;
  };
  struct Place {
    int chunk = 0;
    int offset = 0;
  };
  Place locate(int block) const; // block < count()
  void rebuildTrees();
  void addToTrees(int chunk, int blocks, qint64 height);
  // Fenwick trees over the chunks: paragraphs and heights.
  int blocksBefore(int chunk) const;
  qint64 heightBefore(int chunk) const;
  // Splits a chunk grown past kChunkMax; merges a small one into its neighbour. True when the
  // chunks changed.
  bool balance(int chunk);
  static std::vector<Chunk> chunksOf(int count, int height);

  std::vector<Chunk> m_chunks;
  std::vector<int> m_blockTree;
  std::vector<qint64> m_heightTree;
  int m_count = 0;
};

} // namespace tesmo::richedit
