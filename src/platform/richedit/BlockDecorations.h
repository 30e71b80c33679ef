#pragma once
// What Qt's document layout does not draw, painted over it: the labels of list paragraphs at
// their first line's indent (Qt would put its own marker just left of the text, and can
// neither start a list at a given number nor number across other paragraphs), and paragraph
// borders.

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

  // The document changed: labels are counted again at the next paint.
  void invalidate() { m_document = nullptr; }

private:
  void update(const QTextDocument *document);

  const QTextDocument *m_document = nullptr;
  int m_revision = -1;
  int m_blockCount = -1;
  std::vector<QString> m_labels; // by block number
};

} // namespace tesmo::richedit
