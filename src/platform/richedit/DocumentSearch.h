#pragma once
// Finding and replacing text in a QTextDocument, paragraph by paragraph: a match never spans
// two paragraphs (table cells are paragraphs too), nor an inline object. An object (picture,
// OLE object, hidden text, kept RTF group) is one character that matches nothing and that a
// replacement never touches: the text on each side of it is searched on its own.
//
// The cost is one pass over the text of the paragraphs searched; nothing is laid out.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

class QTextDocument;

namespace tesmo::richedit {

struct SearchOptions {
  bool matchCase = false;
  bool wholeWord = false;
  bool regularExpression = false;
  bool backward = false;
};

struct SearchMatch {
  int start = 0;       // document position
  int length = 0;
  QStringList captures; // of a regular expression: the whole match, then each group
  int end() const { return start + length; }
};

class DocumentSearch {
public:
  DocumentSearch(const QString &text, const SearchOptions &options);

  // False for empty text or a regular expression that does not compile.
  bool isValid() const { return m_valid; }
  QString errorString() const { return m_error; } // French
  const SearchOptions &options() const { return m_options; }

  // The nearest match in the search's direction: forward, the first that starts at from or
  // after it and ends by limit; backward, the last that ends by from and starts at limit or
  // after it. limit -1: the document's end (forward) or start (backward).
  std::optional<SearchMatch> find(const QTextDocument *document, int from, int limit = -1) const;

  // What replaces a match: the text itself, or with a regular expression, $0..$9 replaced by
  // the match's groups ($$ is one $).
  QString replacementFor(const SearchMatch &match, const QString &with) const;

  // Replaces every match between from and to (-1: the end) in the document, each in the
  // character format of the first character it replaces. The caller makes it one undo step.
  // Returns the number of replacements.
  int replaceAll(QTextDocument *document, const QString &with, int from = 0, int to = -1) const;

  // Replaces one match (the format of its first character kept); returns the position after
  // the new text.
  int replace(QTextDocument *document, const SearchMatch &match, const QString &with) const;

private:
  // Matches inside one stretch of a paragraph's text (no object in it), offsets into text.
  // Appends every match that starts in [from, to) and ends by to.
  void matchesIn(const QString &text, int offset, int length, int from, int to, int base,
                 QList<SearchMatch> &out, bool firstOnly) const;
  bool wordBoundaryAt(const QString &text, int start, int end, int segmentStart, int segmentEnd) const;

  QString m_text;
  SearchOptions m_options;
  QRegularExpression m_regex;
  bool m_valid = false;
  QString m_error;
};

} // namespace tesmo::richedit
