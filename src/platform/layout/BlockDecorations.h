#pragma once
// What Qt's document layout does not draw, painted over it: the labels of list paragraphs at
// their first line's indent (Qt would put its own marker just left of the text, and can
// neither start a list at a given number nor number across other paragraphs), paragraph
// borders, and the leaders of tab stops.

#include "rtf/RtfLists.h"

#include <QRectF>
#include <QString>

#include <vector>

class QPainter;
class QTextDocument;

namespace tesmo::richedit {

class BlockDecorations {
public:
  // Paints the decorations of the blocks that meet clip (document coordinates) with the
  // painter in document coordinates, on the screen or a printer page. scale: device pixels per
  // screen pixel, for the lengths of border lines (a printer's layout is in its own pixels).
  void paint(QPainter *painter, const QTextDocument *document, const QRectF &clip, qreal scale = 1.0);

  // The label of a block as painted (empty for a block in no list).
  QString labelOf(const QTextDocument *document, int blockNumber);

  // The document changed from position from on (its contentsChange): labels are counted again
  // from the first paragraph whose list, level or format may have changed, and only when one is
  // painted. Typing inside a paragraph changes none.
  void contentsChanged(const QTextDocument *document, int from, int removed, int added);

  // Everything is counted again, from the first paragraph.
  void invalidate();

private:
  // What a paragraph's label depends on: its place, its format (which names its list and
  // level) and its list's format. Labels are a function of these in document order alone.
  struct Entry {
    QString label;
    int blockFormat = -1;
    int listFormat = -1;
  };
  // Labels are kept for the paragraphs before m_counted, with the counter's state at every
  // kStride-th paragraph, so that counting again starts near the paragraph that changed.
  static constexpr int kStride = 128;

  void countThrough(const QTextDocument *document, int blockNumber);
  void forgetFrom(int blockNumber);

  const QTextDocument *m_document = nullptr;
  int m_blockCount = -1;
  int m_counted = 0;
  std::vector<Entry> m_entries;                   // by block number, below m_counted
  std::vector<rtf::ListCounter> m_checkpoints;    // [i]: before paragraph i * kStride
  rtf::ListCounter m_counter;                     // before paragraph m_counted
};

} // namespace tesmo::richedit
