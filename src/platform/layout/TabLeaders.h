#pragma once
// The leaders of tab stops (dots, hyphens, lines before a stop), which Qt's layout does not
// draw: painted over a laid-out paragraph, in the room each tab to such a stop takes.

class QPainter;
class QTextBlock;
class QTextDocument;

namespace tesmo::richedit {

// painter in document coordinates.
void paintTabLeaders(QPainter *painter, const QTextDocument *document, const QTextBlock &block);

} // namespace tesmo::richedit
