#include "richedit/DocumentSearch.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tesmo::richedit {

namespace {

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

bool isWordChar(QChar c)
{
  return c.isLetterOrNumber() || c == u'_';
}

// Calls f(start, end) for each stretch of the paragraph's text between objects.
template <typename F>
void forEachStretch(const QString &text, F f)
{
  int start = 0;
  const int n = int(text.size());
  while (start <= n) {
    int end = int(text.indexOf(kObject, start));
    if (end < 0)
      end = n;
    if (end > start)
      f(start, end);
    start = end + 1;
  }
}

} // namespace

DocumentSearch::DocumentSearch(const QString &text, const SearchOptions &options)
    : m_text(text), m_options(options)
{
  if (text.isEmpty()) {
    m_error = QStringLiteral("Le texte à rechercher est vide.");
    return;
  }
  if (options.regularExpression) {
    QString pattern = text;
    if (options.wholeWord)
      pattern = QStringLiteral("(?<![\\p{L}\\p{N}_])(?:%1)(?![\\p{L}\\p{N}_])").arg(text);
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.matchCase)
      flags |= QRegularExpression::CaseInsensitiveOption;
    m_regex = QRegularExpression(pattern, flags);
    if (!m_regex.isValid()) {
      m_error = QStringLiteral("L'expression régulière « %1 » n'est pas valide : %2.")
                    .arg(text, m_regex.errorString());
      return;
    }
  }
  m_valid = true;
}

bool DocumentSearch::wordBoundaryAt(const QString &text, int start, int end, int segmentStart,
                                    int segmentEnd) const
{
  if (start > segmentStart && isWordChar(text.at(start - 1)))
    return false;
  if (end < segmentEnd && isWordChar(text.at(end)))
    return false;
  return true;
}

void DocumentSearch::matchesIn(const QString &text, int segmentStart, int segmentEnd, int from, int to, int base,
                               QList<SearchMatch> &out, bool firstOnly) const
{
  from = std::max(from, segmentStart);
  to = std::min(to, segmentEnd);
  if (from >= to)
    return;
  if (!m_options.regularExpression) {
    const Qt::CaseSensitivity cs = m_options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int length = int(m_text.size());
    int i = from;
    while (i + length <= to) {
      const int at = int(text.indexOf(m_text, i, cs));
      if (at < 0 || at + length > to)
        return;
      if (!m_options.wholeWord || wordBoundaryAt(text, at, at + length, segmentStart, segmentEnd)) {
        out.append({base + at, length, {}});
        if (firstOnly)
          return;
        i = at + length;
      } else {
        i = at + 1;
      }
    }
    return;
  }
  // The stretch alone is the subject: anchors and look-arounds stop at an object or the
  // paragraph's ends.
  const QString subject = (segmentStart == 0 && segmentEnd == text.size())
                              ? text
                              : text.mid(segmentStart, segmentEnd - segmentStart);
  QRegularExpressionMatchIterator it = m_regex.globalMatch(subject, from - segmentStart);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const int start = int(m.capturedStart()) + segmentStart;
    const int length = int(m.capturedLength());
    if (start + length > to)
      return;
    if (length == 0)
      continue; // an empty match selects nothing and replaces nothing
    out.append({base + start, length, m.capturedTexts()});
    if (firstOnly)
      return;
  }
}

std::optional<SearchMatch> DocumentSearch::find(const QTextDocument *document, int from, int limit) const
{
  if (!m_valid || !document)
    return std::nullopt;
  const int size = document->characterCount() - 1;
  from = std::clamp(from, 0, size);
  QList<SearchMatch> found;
  if (!m_options.backward) {
    const int to = limit < 0 ? size : std::min(limit, size);
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
      const QString text = block.text();
      const int base = block.position();
      forEachStretch(text, [&](int s, int e) {
        if (found.isEmpty())
          matchesIn(text, s, e, from - base, to - base, base, found, true);
      });
      if (!found.isEmpty())
        return found.first();
    }
    return std::nullopt;
  }
  const int to = std::max(limit, 0);
  for (QTextBlock block = document->findBlock(std::max(from - 1, 0)); block.isValid(); block = block.previous()) {
    const int base = block.position();
    if (base + block.length() <= to)
      break;
    const QString text = block.text();
    forEachStretch(text, [&](int s, int e) { matchesIn(text, s, e, to - base, from - base, base, found, false); });
    // The search goes on from each match's start, as forward: overlapping matches count too.
    if (!found.isEmpty())
      return found.last();
  }
  return std::nullopt;
}

QString DocumentSearch::replacementFor(const SearchMatch &match, const QString &with) const
{
  if (!m_options.regularExpression)
    return with;
  QString result;
  result.reserve(with.size());
  for (int i = 0; i < with.size(); ++i) {
    const QChar c = with.at(i);
    if (c == u'$' && i + 1 < with.size()) {
      const QChar next = with.at(i + 1);
      if (next == u'$') {
        result += u'$';
        ++i;
        continue;
      }
      if (next.isDigit()) {
        result += match.captures.value(next.digitValue());
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

namespace {

// Replaces [start, end) with text in the format of the character at start.
void replaceRange(QTextCursor &cursor, int start, int end, const QString &text)
{
  cursor.setPosition(start + 1);
  const QTextCharFormat format = cursor.charFormat();
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  if (text.isEmpty())
    cursor.removeSelectedText();
  else
    cursor.insertText(text, format);
}

} // namespace

int DocumentSearch::replace(QTextDocument *document, const SearchMatch &match, const QString &with) const
{
  QTextCursor cursor(document);
  const QString text = replacementFor(match, with);
  replaceRange(cursor, match.start, match.end(), text);
  return match.start + int(text.size());
}

int DocumentSearch::replaceAll(QTextDocument *document, const QString &with, int from, int to) const
{
  if (!m_valid || !document)
    return 0;
  // Replacements before the limit move it: it is kept as a distance from the end.
  const int tail = document->characterCount() - 1 - (to < 0 ? document->characterCount() - 1 : to);
  QTextCursor cursor(document);
  QList<SearchMatch> found;
  int count = 0;
  for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
    const int base = block.position();
    const int limit = document->characterCount() - 1 - tail;
    if (base >= limit)
      break;
    const QString text = block.text();
    found.clear();
    forEachStretch(text, [&](int s, int e) { matchesIn(text, s, e, from - base, limit - base, base, found, false); });
    // Last first: the positions of the earlier matches stay as they were found.
    for (auto it = found.crbegin(); it != found.crend(); ++it)
      replaceRange(cursor, it->start, it->end(), replacementFor(*it, with));
    count += int(found.size());
  }
  return count;
}

} // namespace tesmo::richedit
