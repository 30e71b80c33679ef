// The reader's formats: the character and paragraph formats of the group states, cached,
// styles applied, lines and shading as Qt shows them (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"


#include "rtf/DocumentModel.h"
#include "rtf/RtfBuildQueue.h"
#include "rtf/RtfCellPadding.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfControlWords.h"
#include "rtf/RtfDocumentBuilder.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfObjects.h"
#include "rtf/RtfPicture.h"
#include "rtf/RtfShading.h"
#include "rtf/RtfShapes.h"
#include "rtf/RtfStyles.h"
#include "rtf/RtfTabs.h"
#include "rtf/RtfTokenizer.h"
#include "rtf/Units.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

namespace tesmo::rtf::detail {

// ---------------------------------------------------------------------------------------------
// Formats

const QTextCharFormat &Reader::charFormat(const CharState &state)
{
  // The match is on the CharState alone, and a hit returns a reference into the cache slot. The
  // slot is later reused for another state, so a caller that needs the format for longer must copy
  // it.
  for (int i = 0; i < m_charCacheSize; ++i)
    if (m_charCache[static_cast<std::size_t>(i)].state == state)
      return m_charCache[static_cast<std::size_t>(i)].format;

  QTextCharFormat format;
  if (state.bold)
    format.setFontWeight(QFont::Bold);
  if (state.italic)
    format.setFontItalic(true);
  // state.underline holds the number of a QTextCharFormat underline style. A single underline goes
  // through setFontUnderline, and the other styles are cast back.
  if (state.underline == QTextCharFormat::SingleUnderline)
    format.setFontUnderline(true);
  else if (state.underline != QTextCharFormat::NoUnderline)
    format.setUnderlineStyle(static_cast<QTextCharFormat::UnderlineStyle>(state.underline));
  // Qt has one strike-out only, so a double strike is shown as a single one and the property
  // beside it keeps the difference.
  if (state.strike || state.doubleStrike)
    format.setFontStrikeOut(true);
  if (state.doubleStrike)
    format.setProperty(model::DoubleStrike, true);
  // Only a language other than the document's default is noted, so a format without the property
  // means the default language.
  if (state.language > 0 && state.language != m_defaultLanguage)
    format.setProperty(model::Language, state.language);
  if (state.noProof)
    format.setProperty(model::NoProof, true);
  if (state.caps)
    format.setFontCapitalization(state.caps == 1 ? QFont::AllUppercase : QFont::SmallCaps);
  if (state.expand) {
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(units::twipsToPixels(state.expand));
  }
  // Qt wants the baseline offset as a percentage of the font's height. Offset and size are both in
  // half-points: an offset of 6 at 24 half-points gives 25. The max keeps a size of 0 from
  // dividing by zero.
  if (state.offset)
    format.setBaselineOffset(100.0 * state.offset / std::max(state.halfPoints, 1));
  // Dividing by 2.0 keeps half sizes: 21 half-points are 10.5 points.
  format.setFontPointSize(state.halfPoints / 2.0);
  if (state.font >= 0) {
    // A font number missing from the table, or one with an empty name, leaves the family unset
    // rather than failing.
    const auto it = m_fonts.constFind(state.font);
    if (it != m_fonts.constEnd() && !it->name.isEmpty()) {
      const QString shown = m_fontFaces.shownFamily(it->name, m_fonts.size());
      format.setFontFamilies(QStringList{shown});
      // Qt hashes a format's string list properties by type alone; the family as a plain string
      // too keeps documents of many fonts from comparing every format with every other.
      format.setProperty(QTextFormat::FontFamily, shown);
      // Both names are kept only when another family stands in for the one read, so the name read
      // is not lost to the substitute.
      if (shown != it->name) {
        format.setProperty(model::FontNameRead, it->name);
        format.setProperty(model::FontNameShown, shown);
      }
    }
  }
  // Index 0, negative indexes and those past the table leave the text without a colour of its own.
  // The sign is tested first because the cast would turn a negative index into a huge one.
  if (state.foreground > 0 && static_cast<std::size_t>(state.foreground) < m_colors.size()) {
    const QColor &color = m_colors[static_cast<std::size_t>(state.foreground)];
    if (color.isValid())
      format.setForeground(color);
  }
  if (state.background > 0 && static_cast<std::size_t>(state.background) < m_colors.size()) {
    const QColor &color = m_colors[static_cast<std::size_t>(state.background)];
    if (color.isValid())
      format.setBackground(color);
  }
  if (state.vertical != QTextCharFormat::AlignNormal)
    format.setVerticalAlignment(static_cast<QTextCharFormat::VerticalAlignment>(state.vertical));
  if (state.objectResult)
    format.setProperty(model::ObjectResultText, true);
  if (state.direction)
    format.setProperty(model::CharacterDirection, int(state.direction));
  if (state.kind)
    format.setProperty(model::CharacterKind, int(state.kind));
  // The set of properties not shown, kept for the writer: the associated ones, or the regular
  // ones of a run that shows the associated.
  const int other = state.showsAssociated ? model::RegularFamily : model::AssociatedFamily;
  if (state.showsAssociated)
    format.setProperty(model::ShowsAssociated, true);
  // The four properties of a set are reached by adding to its first: family, then +1 size, +2
  // bold, +3 italic. Both sets in the model must keep their numbers consecutive and in this order.
  if (state.assocFont >= 0) {
    const auto it = m_fonts.constFind(state.assocFont);
    if (it != m_fonts.constEnd() && !it->name.isEmpty())
      format.setProperty(other, it->name);
  }
  if (state.assocHalfPoints > 0)
    format.setProperty(other + 1, state.assocHalfPoints / 2.0);
  // A negative value means the file said nothing, while 0 is an explicit "not bold" and is stored
  // as false. Italic below works the same way.
  if (state.assocBold >= 0)
    format.setProperty(other + 2, state.assocBold != 0);
  if (state.assocItalic >= 0)
    format.setProperty(other + 3, state.assocItalic != 0);
  // The instruction is kept for any field the index reaches, but only one with an address becomes
  // an anchor.
  if (state.field >= 0 && static_cast<std::size_t>(state.field) < m_fields.size()) {
    const FieldDef &field = m_fields[static_cast<std::size_t>(state.field)];
    format.setProperty(model::FieldInstruction, field.instruction);
    if (!field.href.isEmpty()) {
      format.setAnchor(true);
      format.setAnchorHref(field.href);
    }
  }

  // The cache is a ring: once it is full, a new format overwrites the oldest one.
  CachedChar &slot = m_charCache[static_cast<std::size_t>(m_charCacheNext)];
  slot.state = state;
  slot.format = format;
  m_charCacheNext = (m_charCacheNext + 1) % static_cast<int>(m_charCache.size());
  if (m_charCacheSize < static_cast<int>(m_charCache.size()))
    ++m_charCacheSize;
  return slot.format;
}

bool Reader::sameParagraph(const CachedParagraph &cached, const ParaState &state) const
{
  // std::equal rather than QList's ==, which hands memcmp a null pointer for empty lists.
  const ParagraphContext &made = cached.context;
  // A context depends on the row definition in force as well as on the ParaState, so both are
  // compared. An input added to paragraphContext needs its test here, or a stale context would be
  // returned. The document's direction is not compared because sectionWord calls
  // forgetParagraphs() when it sets it. The four-iterator std::equal also tells lists of different
  // lengths apart.
  return state == cached.state && cached.rowLeft == m_rowLeft && cached.defaultTab == m_kept.defaultTabPixels() &&
         cached.rowLines == m_rowLines && made.cellLines == m_cellLinesGiven && made.rowHeight == m_rowHeight &&
         made.rowPadding == m_padding.rowLeftPadding() && made.rowAlignment == m_rowAlignment &&
         std::equal(cached.edges.cbegin(), cached.edges.cend(), m_cellRightEdges.cbegin(), m_cellRightEdges.cend()) &&
         std::equal(made.cellBackgrounds.cbegin(), made.cellBackgrounds.cend(), m_cellBackgrounds.cbegin(),
                    m_cellBackgrounds.cend()) &&
         std::equal(made.cellPaddings.cbegin(), made.cellPaddings.cend(), m_cellPaddings.cbegin(), m_cellPaddings.cend()) &&
         std::equal(made.cellBorders.cbegin(), made.cellBorders.cend(), m_cellBorders.cbegin(), m_cellBorders.cend()) &&
         std::equal(made.cellMerged.cbegin(), made.cellMerged.cend(), m_cellMerged.cbegin(), m_cellMerged.cend()) &&
         std::equal(made.cellMergedDown.cbegin(), made.cellMergedDown.cend(), m_cellMergedDown.cbegin(),
                    m_cellMergedDown.cend());
}

const ParagraphContext &Reader::paragraphContext(const ParaState &state)
{
  for (std::size_t i = 0; i < m_paragraphsKept; ++i)
    if (sameParagraph(m_paragraphs[i], state))
      return m_paragraphs[i].context;

  ParagraphContext context;
  QTextBlockFormat &format = context.format;
  // Every paragraph says its direction: faithful to the file, and Qt's layout need not scan the
  // text for it (a third of the cost of laying out a long document after each edit).
  const bool rightToLeft = state.direction == 2 || (state.direction == 0 && m_rightToLeftDocument);
  // Direction 1 is left to right and 2 right to left; 0 means the paragraph did not say and
  // follows the document.
  format.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  // \ql and \qr are the sides they name in either direction, as Word and LibreOffice show them;
  // Qt would mirror a right-to-left paragraph's left and right without AlignAbsolute.
  const Qt::Alignment absolute = rightToLeft ? Qt::AlignAbsolute : Qt::Alignment();
  switch (state.alignment) {
  case 1: format.setAlignment(Qt::AlignRight | absolute); break;
  case 2: format.setAlignment(Qt::AlignHCenter); break;
  case 3: format.setAlignment(Qt::AlignJustify); break;
  default: format.setAlignment(Qt::AlignLeft | absolute); break;
  }
  // \li and \ri are the paragraph's start and end: the right and left margins of a
  // right-to-left one, as LibreOffice shows them.
  const auto setStartMargin = [&format, rightToLeft](double pixels) {
    rightToLeft ? format.setRightMargin(pixels) : format.setLeftMargin(pixels);
  };
  if (state.rightIndent)
    rightToLeft ? format.setLeftMargin(units::twipsToPixels(state.rightIndent))
                : format.setRightMargin(units::twipsToPixels(state.rightIndent));
  if (state.spaceBefore)
    format.setTopMargin(units::twipsToPixels(state.spaceBefore));
  if (state.spaceAfter)
    format.setBottomMargin(units::twipsToPixels(state.spaceAfter));
  // Spacing with lineMultiple 1 is in 240ths of a line: 360 gives 150 percent. Otherwise a
  // positive value is a minimum height in twips, and a negative one an exact height whose sign is
  // dropped.
  if (state.lineSpacing > 0 && state.lineMultiple == 1)
    format.setLineHeight(state.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
  else if (state.lineSpacing > 0)
    format.setLineHeight(units::twipsToPixels(state.lineSpacing), QTextBlockFormat::MinimumHeight);
  else if (state.lineSpacing < 0)
    format.setLineHeight(units::twipsToPixels(-static_cast<double>(state.lineSpacing)), QTextBlockFormat::FixedHeight);
  if (state.pageBreakBefore)
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  // Contextual spacing depends on neighbours having the same style, so the style number travels
  // with the flag. A paragraph without a style counts as style 0.
  if (state.contextualSpace) {
    format.setProperty(model::ContextualSpace, true);
    format.setProperty(model::ParagraphStyleNumber, std::max(state.style, 0));
  }
  if (state.kept >= 0)
    format.setProperty(model::KeptParagraphRtf, m_keptWords[static_cast<std::size_t>(state.kept)]);

  // Lists: new style (\ls, \ilvl) first, then the old \pn.
  if (state.listOverride > 0) {
    // The key packs override and level into one int: paragraphWord holds the level to 0 to 8,
    // which fits the four low bits. Override 2 at level 3 gives 1 + 32 + 3 = 36. The clamp to 1 <<
    // 24 keeps the shift from overflowing, and the leading 1 keeps the key off 0, which stands for
    // no list.
    context.listKey = 1 + (std::clamp(state.listOverride, 0, 1 << 24) << 4) + state.listLevel;
    context.listFormat = m_lists.formatFor(state.listOverride, state.listLevel);
  } else if (const PnDef *pn = m_lists.pn(state.pn); pn && !pn->continued) {
    // Old-style lists take negative keys, so they cannot meet those of \ls: pn 0 gives -1, pn 1
    // gives -2.
    context.listKey = -1 - state.pn;
    context.listFormat = m_lists.formatForPn(state.pn);
  }

  if (context.listKey != 0) {
    if (state.leftIndent)
      setStartMargin(units::twipsToPixels(state.leftIndent));
    // In a list the first-line indent is stored as a property of ours instead of a Qt text indent,
    // which would shift the first line of text itself.
    format.setTextIndent(0);
    format.setProperty(model::ListFirstLineOffset, units::twipsToPixels(state.firstIndent));
    format.setProperty(QTextFormat::ListStyle, QTextListFormat::ListStyleUndefined); // we draw the label
  } else {
    if (state.leftIndent)
      setStartMargin(units::twipsToPixels(state.leftIndent));
    if (state.firstIndent)
      format.setTextIndent(units::twipsToPixels(state.firstIndent));
  }
  m_tabStops.show(format, m_kept.defaultTabPixels());

  // Both conditions are needed: a paragraph at nesting level 0 is outside tables even with the
  // table flag set.
  context.inTable = state.inTable && state.nestLevel >= 1;
  context.nestLevel = state.nestLevel;
  // The row definition is copied as it stands now, so a later \trowd that clears the reader's
  // lists leaves this context as it was.
  context.cellRightEdges = m_cellRightEdges;
  context.cellBackgrounds = m_cellBackgrounds;
  context.cellPaddings = m_cellPaddings;
  context.cellBorders = m_cellBorders;
  context.cellMerged = m_cellMerged;
  context.cellMergedDown = m_cellMergedDown;
  // The context gets the lines with their colours looked up; the cache entry keeps the raw
  // m_rowLines beside it for sameParagraph to compare.
  context.rowLines = shownRowLines();
  context.cellLines = m_cellLinesGiven;
  context.rowHeight = m_rowHeight;
  context.rowAlignment = m_rowAlignment;
  context.rowLeft = m_rowLeft;
  context.rowPadding = m_padding.rowLeftPadding();
  // An invalid colour means no shading, and the background then stays unset.
  if (const QColor shown = shownShading(state.shadingBack, state.shadingFore, state.shading); shown.isValid())
    format.setBackground(shown);
  const ShownBorders borders = shownLines(state.borders);
  if (hasBorders(borders))
    format.setProperty(model::ParagraphBorders, encodeBorders(borders));
  CachedParagraph &kept = m_paragraphs[m_nextParagraph];
  m_nextParagraph = (m_nextParagraph + 1) % m_paragraphs.size();
  // The count follows the next slot until the ring wraps, then stays at the full size. With four
  // slots, the third entry gives 3, the fourth wraps to 0 and gives 4, and the fifth leaves it at
  // 4.
  m_paragraphsKept = std::max(m_paragraphsKept, m_nextParagraph == 0 ? m_paragraphs.size() : m_nextParagraph);
  // The context is moved into the slot here, so the return below must read the slot and not the
  // local.
  kept = CachedParagraph{state, m_cellRightEdges, m_rowLeft, m_rowLines, m_kept.defaultTabPixels(), std::move(context)};
  return kept.context;
}

void Reader::applyCharacterStyle(GroupState &state, const StyleFormat &style)
{
  CharState &chr = state.chr;
  // Each field of a style is optional, and one not given leaves the group's value alone. The font
  // goes through setFont with the whole group state, not just chr, since a group's code page can
  // depend on its font.
  if (style.font)
    setFont(state, *style.font);
  if (style.halfPoints)
    chr.halfPoints = *style.halfPoints;
  if (style.foreground)
    chr.foreground = *style.foreground;
  if (style.background)
    chr.background = *style.background;
  // The test is for presence, not truth: a style that says "not bold" turns bold off.
  if (style.bold)
    chr.bold = *style.bold;
  if (style.italic)
    chr.italic = *style.italic;
  if (style.strike)
    chr.strike = *style.strike;
  if (style.hidden)
    chr.hidden = *style.hidden;
  if (style.underline)
    chr.underline = static_cast<std::uint8_t>(*style.underline);
  // Unlike bold, a capitals setting that is off changes nothing, because both kinds share
  // chr.caps. When a style has both, small caps win by coming last.
  if (style.caps && *style.caps)
    chr.caps = 1;
  if (style.smallCaps && *style.smallCaps)
    chr.caps = 2;
}

void Reader::applyParagraphStyle(ParaState &para, const StyleFormat &style)
{
  if (style.alignment)
    para.alignment = static_cast<std::uint8_t>(*style.alignment);
  if (style.leftIndent)
    para.leftIndent = *style.leftIndent;
  if (style.firstIndent)
    para.firstIndent = *style.firstIndent;
  if (style.rightIndent)
    para.rightIndent = *style.rightIndent;
  // This records that the style gave an indent, even one of 0. It is assigned each time, so a
  // style without indents clears the mark left by an earlier one.
  para.indentsFromStyle = style.leftIndent || style.firstIndent || style.rightIndent;
  if (style.spaceBefore)
    para.spaceBefore = *style.spaceBefore;
  if (style.spaceAfter)
    para.spaceAfter = *style.spaceAfter;
  if (style.contextualSpace)
    para.contextualSpace = *style.contextualSpace;
}

ShownBorder Reader::shownLine(const BorderLine &line) const
{
  return ShownBorder{line.style, line.width, line.space, colorAt(line.color)};
}

ShownBorders Reader::shownLines(const BorderLines &lines) const
{
  ShownBorders shown;
  for (std::size_t side = 0; side < 4; ++side)
    shown[side] = shownLine(lines[side]);
  return shown;
}

std::array<ShownBorder, 6> Reader::shownRowLines() const
{
  std::array<ShownBorder, 6> shown;
  // The order is that of the row words in tableWord: top, bottom, left, right, then the inner
  // horizontal and vertical lines.
  for (std::size_t side = 0; side < 6; ++side)
    shown[side] = shownLine(m_rowLines[side]);
  return shown;
}

QColor Reader::colorAt(int index) const
{
  // Index 0 is the automatic colour; a table without it starts at 1 all the same.
  return index > 0 && static_cast<std::size_t>(index) < m_colors.size() ? m_colors[static_cast<std::size_t>(index)]
                                                                          : QColor();
}

QColor Reader::shownShading(int back, int fore, int shading) const
{
  // No background given and no pattern: the invalid colour tells callers there is nothing to show.
  if (back < 0 && shading <= 0)
    return QColor();
  const QColor background = colorAt(back);
  if (shading <= 0)
    return background;
  // The shading is in hundredths of a percent, so 2500 is a quarter. Either colour may be invalid
  // here, when its index is automatic, not given or outside the table.
  return shadedColor(background, colorAt(fore), shading);
}

void Reader::keepParagraphWord(ParaState &para, const RtfToken &token)
{
  // This works on a copy, as other paragraphs may share the string behind the same number: a
  // stored string is not changed, a longer one is added.
  QByteArray words = para.kept >= 0 ? m_keptWords[static_cast<std::size_t>(para.kept)] : QByteArray();
  // Past either limit the new word is dropped and the paragraph keeps those it already had.
  if (words.size() > 2000 || m_keptWords.size() > 2000) // Qt compares such formats one by one
    return;
  words.append('\\').append(token.word.data(), static_cast<qsizetype>(token.word.size()));
  if (token.hasParameter)
    words.append(QByteArray::number(token.parameter));
  // Equal sequences of words share one number, so paragraphs with the same words have equal states
  // and can share a cached context. The same words in another order make a separate entry.
  const auto it = m_keptIndex.constFind(words);
  if (it != m_keptIndex.constEnd()) {
    para.kept = *it;
    return;
  }
  // The number is the string's place in m_keptWords, so it is taken before the push. The index
  // needs its copy before the string is moved away.
  para.kept = static_cast<int>(m_keptWords.size());
  m_keptIndex.insert(words, para.kept);
  m_keptWords.push_back(std::move(words));
}

} // namespace tesmo::rtf::detail
