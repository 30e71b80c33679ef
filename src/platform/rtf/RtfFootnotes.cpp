/*
 * Turns the RTF pieces kept in a document's character formats back into readable footnotes. A run
 * of characters carrying the mark property is the reference mark; the kept group objects right
 * behind it are searched for a footnote group, whose body is wrapped in a small RTF file and
 * passed to the regular reader. Both lookups, by position and over the whole document, find where
 * a mark starts and leave the rest to noteAfterMark. Only appendFootnotes changes the document it
 * is given.
 */
#include "RtfFootnotes.h"

#include "DocumentModel.h"
#include "RtfKeptGroups.h"
#include "RtfReader.h"
#include "RtfTokenizer.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace tesmo::rtf {

namespace {

bool isMark(const QTextCharFormat &format)
{
  return format.boolProperty(model::FootnoteMark);
}

// The first {\footnote …} group of a kept piece, at any depth, without its braces and
// destination word; empty when the piece holds none.
QByteArray footnoteBody(const QByteArray &rtf)
{
  const std::string_view input(rtf.constData(), static_cast<std::size_t>(rtf.size()));
  RtfTokenizer tokenizer(input);
  int depth = 0;
  int noteDepth = -1;
  std::size_t start = 0;
  for (RtfToken token = tokenizer.next(); token.type != RtfToken::End; token = tokenizer.next()) {
    if (token.type == RtfToken::GroupOpen) {
      ++depth;
      // Once a note is found, groups nested in it are only counted, so its end is the close brace
      // at the same depth.
      if (noteDepth < 0 && keptDestination(input.substr(token.offset)) == "footnote") {
        noteDepth = depth;
        start = token.offset;
      }
    } else if (token.type == RtfToken::GroupClose) {
      if (depth == noteDepth) {
        // The slice stops before the closing brace: "{\footnote Text}" gives "{\footnote Text".
        QByteArray group = rtf.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(token.offset - start));
        // Drop "{", an optional "\*" and the destination word with its delimiter.
        const qsizetype word = group.indexOf("\\footnote");
        if (word < 0)
          return {};
        // The word is 9 characters long: found at 1 in "{\footnote Text", it puts body at 10, a
        // blank, so the text is taken from 11. Only one blank belongs to the word; a second is
        // text.
        const qsizetype body = word + 9;
        return group.mid(body < group.size() && group.at(body) == ' ' ? body + 1 : body);
      }
      --depth;
    }
  }
  return {};
}

// The note's own \chftn shows the number of its mark, not the "1" a reader of the piece alone
// would give it.
QByteArray withMark(QByteArray body, const QString &mark)
{
  QByteArray escaped;
  for (const QChar c : mark)
    escaped += c.unicode() < 128 && c != u'\\' && c != u'{' && c != u'}' ? QByteArray(1, char(c.unicode()))
                                                                        : "\\u" + QByteArray::number(c.unicode()) + "?";
  qsizetype at = 0;
  while ((at = body.indexOf("\\chftn", at)) >= 0) {
    const qsizetype end = at + 6;
    // A letter here means a longer word, such as \chftnsep, which must stay whole.
    if (end < body.size() && std::isalpha(static_cast<unsigned char>(body.at(end)))) {
      at = end;
      continue;
    }
    const qsizetype delimiter = end < body.size() && body.at(end) == ' ' ? 1 : 0;
    // The braces keep the mark from being read as a parameter of the word before it: "\super\chftn
    // Text" becomes "\super{3}Text", not "\super3Text".
    body.replace(at, 6 + delimiter, escaped.isEmpty() ? QByteArray() : "{" + escaped + "}");
    at += escaped.size() + 2;
  }
  return body;
}

std::shared_ptr<QTextDocument> readNote(const KeptRtf &kept, const QByteArray &body, const QString &mark,
                                        const QTextDocument &within)
{
  // The piece's \fN is an index into kept.fonts, so the fonts must be written in list order,
  // numbered from 0.
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (qsizetype i = 0; i < kept.fonts.size(); ++i) {
    rtf += "{\\f" + QByteArray::number(i) + ' ';
    for (const QChar c : kept.fonts.at(i))
      rtf += c.unicode() < 128 ? QByteArray(1, char(c.unicode())) : "\\u" + QByteArray::number(c.unicode()) + "?";
    rtf += ";}";
  }
  // The empty first entry is the automatic colour, number 0; kept.colors.at(0) is therefore \cf1.
  rtf += "}{\\colortbl;";
  for (const QString &name : kept.colors) {
    const QColor color(name);
    if (color.isValid())
      rtf += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) + "\\blue" +
             QByteArray::number(color.blue());
    // Written for an unreadable name as well, or the colours after it would move down by one.
    rtf += ';';
  }
  rtf += "}" + withMark(body, mark) + "}";
  auto note = std::make_shared<QTextDocument>();
  note->setDefaultFont(within.defaultFont());
  (void)readRtf(rtf, note.get(), Threads::One);
  // A note written with a paragraph mark at its end would leave an empty line after it.
  QTextBlock last = note->lastBlock();
  if (note->blockCount() > 1 && last.text().isEmpty()) {
    QTextCursor cursor(last);
    // Selects the paragraph separator before the empty last block; removing it joins that block to
    // the one above.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  return note;
}

// The mark that starts at the fragment it, and the note kept just after it in its paragraph.
Footnote noteAfterMark(const QTextDocument &document, QTextBlock::iterator it)
{
  Footnote note;
  note.markPosition = it.fragment().position();
  // A mark may be split over several fragments of differing format; their texts are joined.
  for (; !it.atEnd() && isMark(it.fragment().charFormat()); ++it)
    note.mark += it.fragment().text();
  for (; !it.atEnd(); ++it) {
    const QTextCharFormat format = it.fragment().charFormat();
    // Other kept groups, a bookmark for one, may stand between mark and note and are stepped over;
    // ordinary text ends the search.
    if (format.objectType() != model::KeptGroupObject)
      break;
    const KeptRtf kept = KeptRtf::load(format, model::KeptRtf);
    const QByteArray body = footnoteBody(kept.rtf);
    if (!body.isEmpty()) {
      note.text = readNote(kept, body, note.mark, document);
      break;
    }
  }
  return note;
}

} // namespace

Footnote footnoteAt(const QTextDocument &document, int position)
{
  const QTextBlock block = document.findBlock(position);
  QTextBlock::iterator start = block.begin();
  bool inMark = false;
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.position() > position)
      break;
    const bool mark = isMark(fragment.charFormat());
    // Remembers the first fragment of the run, so that a position in a later fragment still yields
    // the whole mark.
    if (mark && !inMark)
      start = it;
    inMark = mark;
    if (mark && position < fragment.position() + fragment.length())
      return noteAfterMark(document, start);
  }
  return {};
}

QList<Footnote> footnotes(const QTextDocument &document)
{
  QList<Footnote> notes;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    bool inMark = false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const bool mark = isMark(it.fragment().charFormat());
      if (mark && !inMark) {
        Footnote note = noteAfterMark(document, it);
        // A mark with no note found behind it is left out.
        if (note.text)
          notes.append(std::move(note));
      }
      inMark = mark;
    }
  }
  return notes;
}

void appendFootnotes(QTextDocument &document)
{
  // Collected before the first insertion; the notes are documents of their own, so editing this
  // one does not disturb them.
  const QList<Footnote> notes = footnotes(document);
  if (notes.isEmpty())
    return;
  QTextCursor cursor(&document);
  cursor.movePosition(QTextCursor::End);
  // Empty formats keep the last paragraph's list, alignment and font from carrying over to the
  // rule.
  cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  cursor.insertText(QStringLiteral("\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014"));
  for (const Footnote &note : notes) {
    // A fragment goes on in the block at the cursor, so each note needs a new one first.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertFragment(QTextDocumentFragment(note.text.get()));
  }
}

} // namespace tesmo::rtf
