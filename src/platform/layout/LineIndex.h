#pragma once
// Laid-out line numbers of a QTextDocument, kept per paragraph so that the line of the caret
// costs O(log paragraphs) however long the document is.
//
// Under Qt's document layout counts are refreshed lazily: a change marks the paragraphs it
// touched, a change of the layout width marks them all, and a query lays out and recounts only
// what lies between the start and the paragraph it asks about (Qt's layout has laid all that out
// anyway).
//
// Under our own layout (DocumentLayout) the layout reports every paragraph it lays out or
// estimates, and the counts follow. A query lays out the paragraph asked about and, to answer
// exactly, the paragraphs before it that are not laid out yet when they hold no more than
// kExactBudget characters; past that the answer counts estimated lines for them (and a line's
// start agrees with it), the layout goes on laying them out in idle time, and takeEstimated()
// tells that an answer was estimated.

#include <QFont>
#include <vector>

class QTextBlock;
class QTextDocument;

namespace tesmo::richedit {

class DocumentLayout;

class LineIndex {
public:
  void setDocument(QTextDocument *document);
  void invalidateAll();
  // From QTextDocument::contentsChange.
  void contentsChanged(int from, int charsRemoved, int charsAdded);

  int lineFromPosition(int position);
  int positionOfLine(int line);   // -1 past the last line

  // From our own layout: a paragraph's lines were counted anew.
  void blockCounted(int blockNumber, int lines);
  // Whether an answer since the last call counted estimated lines.
  bool takeEstimated();

  // Characters of paragraphs not laid out yet that a query lays out to answer exactly.
  static constexpr int kExactBudget = 200000;

private:
  struct LayoutKey {
    double width = -1;
    double leftMargin = 0;
    double rightMargin = 0;
    QFont font;
    int wrapMode = 0;
    double tabStop = 0;
    bool operator==(const LayoutKey &) const = default;
  };
  DocumentLayout *ownLayout() const;
  void recountFromLayout(DocumentLayout *layout);
  LayoutKey currentKey() const;
  void checkKey();
  void ensureCounted(int blockNumber);
  void recount(int index, const QTextBlock &block);
  static int lineCount(const QTextBlock &block);

  // Fenwick tree over m_counts.
  void rebuildTree();
  void add(int index, int delta);
  int prefix(int count) const;    // sum of the first count entries
  int lowerBound(int line) const; // largest k with prefix(k) <= line

  QTextDocument *m_document = nullptr;
  std::vector<int> m_counts;
  std::vector<int> m_tree;
  std::vector<int> m_dirty;       // counted entries below m_countedUpTo that changed since
  int m_countedUpTo = 0;          // entries from here on are provisional (one line each)
  LayoutKey m_key;
  bool m_estimated = false;
};

} // namespace tesmo::richedit
