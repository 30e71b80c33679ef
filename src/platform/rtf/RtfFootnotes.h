#pragma once
// Footnotes are kept as the RTF they came in (a {\footnote …} group beside the reference mark),
// so that they are written back untouched; these functions read them again for a reader's eyes:
// the tooltip over a mark, and the notes printed after the text.

#include <QList>
#include <QString>

#include <memory>

class QTextDocument;

namespace tesmo::rtf {

struct Footnote {
  int markPosition = -1; // the first character of the reference mark
  QString mark;          // the mark as shown ("3")
  std::shared_ptr<QTextDocument> text; // the note, formatted, its own mark as shown
};

// The footnote whose reference mark covers position, or one without text.
Footnote footnoteAt(const QTextDocument &document, int position);

// Every footnote of the document, in the order of their marks.
QList<Footnote> footnotes(const QTextDocument &document);

// Adds the notes after the document's text, each a paragraph or more that starts with its mark,
// under a short rule; a document without footnotes is left as it is.
void appendFootnotes(QTextDocument &document);

} // namespace tesmo::rtf
