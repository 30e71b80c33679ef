#pragma once
// Laid-out line numbers of a QTextDocument, kept per paragraph so that the line of the caret
// costs O(log paragraphs) however long the document is. Counts are refreshed lazily: a change
// marks the paragraphs it touched, a change of the layout width marks them all, and a query
// lays out and recounts only what lies between the start and the paragraph it asks about.

#include <QFont>
#include <vector>

class QTextBlock;
class QTextDocument;

namespace tesmo::richedit {

class LineIndex {
public:
  void setDocument(QTextDocument *document);
  void invalidateAll();
  // From QTextDocument::contentsChange.
  void contentsChanged(int from, int charsRemoved, int charsAdded);

  int lineFromPosition(int position);
  int positionOfLine(int line);   // -1 past the last line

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
};

} // namespace tesmo::richedit
