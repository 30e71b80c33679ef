// The reader's text: what each destination gathers, bytes in the code page of the run's font,
// runs of one format handed to the builder, and the ends of paragraphs, cells and rows
// (RtfReaderImpl.h).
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

// Controls other than the tab, and the object mark without its object, carry nothing a writer
// could give back: they are not text (from the given position on).
static void dropNonText(QString &text, qsizetype from)
{
  const auto nonText = [](QChar c) { return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0xFFFC; };
  if (std::any_of(text.cbegin() + from, text.cend(), nonText)) {
    QString kept = text.left(from);
    for (qsizetype i = from; i < text.size(); ++i)
      if (!nonText(text.at(i)))
        kept.append(text.at(i));
    text = std::move(kept);
  }
}

// ---------------------------------------------------------------------------------------------
// Text

TextCollector *Reader::collectorFor(Dest dest)
{
  switch (dest) {
  case Dest::LevelText: return &m_levelText;
  case Dest::MarkerText: return &m_markerText;
  case Dest::PnTextBefore:
  case Dest::PnTextAfter: return &m_pnText;
  case Dest::FieldInstruction: return &m_fieldText;
  case Dest::ObjClass: return &m_object.className;
  default: return nullptr;
  }
}

void Reader::text(const char *data, std::size_t size)
{
  if (m_skip > 0) {
    const std::size_t skipped = std::min<std::size_t>(static_cast<std::size_t>(m_skip), size);
    m_skip -= static_cast<int>(skipped);
    data += skipped;
    size -= skipped;
    if (size == 0)
      return;
  }
  addText(data, size);
}

void Reader::addText(const char *data, std::size_t size)
{
  GroupState &state = top();
  switch (state.dest) {
  case Dest::Body:
    bodyBytes(data, size);
    return;
  case Dest::FontTable:
    fontTableText(data, size);
    return;
  case Dest::ColorTable:
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == ';') {
        if (m_colors.size() < 100000)
          m_colors.push_back(m_colorGiven ? QColor(m_red, m_green, m_blue) : QColor());
        m_colorGiven = false;
        m_red = m_green = m_blue = 0;
      }
    }
    return;
  case Dest::Pict:
    m_pict.addHex(data, size);
    return;
  default:
    if (TextCollector *collector = collectorFor(state.dest)) {
      if (collector->text.size() + collector->bytes.size() < 100000)
        collector->addBytes(data, static_cast<qsizetype>(size), state.codepage, m_decoder);
    }
    return;
  }
}

void Reader::hexByte(std::uint8_t byte)
{
  GroupState &state = top();
  if (state.dest == Dest::LevelText && byte < 0x20) {
    // Level numbers and the length byte are kept as they are.
    m_levelText.addUnit(byte, m_decoder);
    return;
  }
  if (state.dest == Dest::Pict) {
    m_pict.addBytes(reinterpret_cast<const char *>(&byte), 1);
    return;
  }
  if (state.dest == Dest::ColorTable)
    return;
  const char c = static_cast<char>(byte);
  addText(&c, 1);
}

void Reader::binary(const RtfToken &token)
{
  if (token.hasParameter && token.parameter > 0 && static_cast<std::size_t>(token.parameter) > token.text.size())
    warn(warning("Données binaires tronquées", static_cast<qsizetype>(token.offset)));
  if (consumeSkip())
    return;
  if (top().dest == Dest::Pict)
    m_pict.addBytes(token.text.data(), static_cast<qsizetype>(token.text.size()));
}

void Reader::unicode(std::int32_t value)
{
  std::int64_t code = value;
  if (code < 0)
    code += 65536;
  const char16_t unit = code >= 0 && code <= 0xFFFF ? static_cast<char16_t>(code) : char16_t(0xFFFD);
  GroupState &state = top();
  m_skip = state.uc;
  // \u0 and other control characters carry nothing a writer could give back (tabs, line and
  // paragraph ends have words of their own); an object mark without its object neither.
  if ((unit < 0x20 && unit != u'\t') || unit == 0xFFFC)
    return;
  if (state.dest == Dest::Body) {
    bodyUnit(unit);
    return;
  }
  if (state.dest == Dest::FontTable) {
    if (m_fontNumber >= 0 && m_fontName.text.size() + m_fontName.bytes.size() < kMaxFontNameBytes)
      m_fontName.addUnit(unit, m_decoder);
    return;
  }
  if (TextCollector *collector = collectorFor(state.dest))
    collector->addUnit(unit, m_decoder);
}

void Reader::specialCharacter(char16_t unit)
{
  GroupState &state = top();
  if (state.dest == Dest::Body)
    bodyUnit(unit);
  else if (TextCollector *collector = collectorFor(state.dest))
    collector->addUnit(unit, m_decoder);
}

void Reader::fontTableText(const char *data, std::size_t size)
{
  for (std::size_t i = 0; i < size; ++i) {
    const char *semicolon = static_cast<const char *>(std::memchr(data + i, ';', size - i));
    const std::size_t end = semicolon ? static_cast<std::size_t>(semicolon - data) : size;
    const qsizetype held = m_fontName.text.size() + m_fontName.bytes.size();
    if (m_fontNumber >= 0 && end > i && held < kMaxFontNameBytes) {
      int codepage = m_fontCodepage > 0 ? m_fontCodepage : codepageForCharset(m_fontCharset);
      if (m_fontCharset < 0 || codepage <= 0)
        codepage = m_documentCodepage;
      const std::size_t room = static_cast<std::size_t>(kMaxFontNameBytes - held);
      m_fontName.addBytes(data + i, static_cast<qsizetype>(std::min(end - i, room)), codepage, m_decoder);
    }
    if (!semicolon)
      break;
    if (m_fontNumber >= 0)
      commitFont();
    i = end;
  }
}

void Reader::commitFont()
{
  FontEntry entry;
  // A name longer than any font's is cut where it reads back the same, however it is written.
  entry.name = fontTableName(QStringView(m_fontName.take(m_decoder)).left(kMaxFontName));
  if (m_fontCodepage > 0)
    entry.codepage = m_fontCodepage;
  else if (m_fontCharset >= 0)
    entry.codepage = codepageForCharset(m_fontCharset);
  // Symbol, Wingdings, Webdings: bytes are glyph numbers, shown as the characters they draw.
  entry.symbol = symbolFontOf(entry.name);
  if (entry.symbol != SymbolFont::None)
    entry.codepage = 28591;
  if (m_fonts.size() < 100000)
    m_fonts.insert(m_fontNumber, entry);
  forgetFormats(); // a font given again (a second font table) is another family
  m_fontName.clear();
  m_fontNumber = -1;
}

int Reader::codepageOfFont(int number) const
{
  if (number >= 0) {
    const auto it = m_fonts.constFind(number);
    if (it != m_fonts.constEnd() && it->codepage > 0)
      return it->codepage;
  }
  return m_documentCodepage;
}

void Reader::setFont(GroupState &state, int number)
{
  state.chr.font = number;
  state.codepage = codepageOfFont(number);
}

// ---------------------------------------------------------------------------------------------
// Body text in runs

void Reader::prepareRun()
{
  ++m_shown;
  flushKept();
  const GroupState &state = top();
  if (!m_paragraphStarted)
    beginContent();
  if (!(state.chr == m_runState)) {
    flushRun();
    m_runState = state.chr;
  }
  // Word writes East Asian text as \'hh pairs under a Latin font, with the Asian font as the
  // associated one; plain ASCII reads the same either way. Text it marks as high ANSI (\hich)
  // is single bytes.
  int codepage = state.dbcsCodepage && !isDoubleByte(state.codepage) && state.chr.kind != 2 ? state.dbcsCodepage : state.codepage;
  // A right-to-left run's bytes are in its associated font's code page (Hebrew under a Latin \f).
  if (state.chr.direction == 2 && state.chr.assocFont >= 0) {
    const auto font = m_fonts.constFind(state.chr.assocFont);
    if (font != m_fonts.constEnd() && font->codepage > 0)
      codepage = font->codepage;
  }
  if (codepage != m_bytesCodepage) {
    flushBytes();
    m_bytesCodepage = codepage;
  }
  m_afterShapePicture = false;
}

void Reader::bodyBytes(const char *data, std::size_t size)
{
  // Control characters other than the tab carry nothing (NULs in broken files, form feeds):
  // bytes of them alone are no text, and start none.
  const auto carries = [](char c) { return static_cast<unsigned char>(c) >= 0x20 || c == '\t'; };
  if (std::none_of(data, data + size, carries))
    return;
  prepareRun();
  if (m_highSurrogate) {
    m_run.append(QChar(0xFFFD));
    m_highSurrogate = 0;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 && c != '\t') {
      if (i > start)
        m_bytes.append(data + start, static_cast<qsizetype>(i - start));
      start = i + 1;
    }
  }
  if (size > start)
    m_bytes.append(data + start, static_cast<qsizetype>(size - start));
}

void Reader::bodyUnit(char16_t unit)
{
  prepareRun();
  flushBytes();
  if (QChar::isHighSurrogate(unit)) {
    if (m_highSurrogate)
      m_run.append(QChar(0xFFFD));
    m_highSurrogate = unit;
    return;
  }
  if (QChar::isLowSurrogate(unit)) {
    if (m_highSurrogate) {
      m_run.append(QChar(m_highSurrogate));
      m_run.append(QChar(unit));
      m_highSurrogate = 0;
    } else {
      m_run.append(QChar(0xFFFD));
    }
    return;
  }
  if (m_highSurrogate) {
    m_run.append(QChar(0xFFFD));
    m_highSurrogate = 0;
  }
  m_run.append(QChar(unit));
}

void Reader::flushBytes()
{
  if (m_bytes.isEmpty())
    return;
  if (m_highSurrogate) {
    m_run.append(QChar(0xFFFD));
    m_highSurrogate = 0;
  }
  const qsizetype from = m_run.size();
  m_decoder.decode(m_bytes, m_bytesCodepage, m_run);
  m_bytes.resize(0);
  if (m_bytesCodepage != 1252 && m_bytesCodepage != 28591)
    dropNonText(m_run, from); // what other code pages (UTF-8…) can make of bytes the text has not
  // In a symbol font the bytes are glyph numbers: shown as the characters they draw. (A
  // character given as \uN is that character.)
  if (const SymbolFont symbol = runSymbolFont(); symbol != SymbolFont::None) {
    for (qsizetype i = from; i < m_run.size(); ++i) {
      const char16_t u = m_run.at(i).unicode();
      if (u >= 0x20 && u < 0x100)
        m_run[i] = QChar(symbolFontCharacter(symbol, static_cast<unsigned char>(u)));
    }
  }
}

SymbolFont Reader::runSymbolFont() const
{
  if (m_runState.font < 0)
    return SymbolFont::None;
  const auto font = m_fonts.constFind(m_runState.font);
  return font != m_fonts.constEnd() ? font->symbol : SymbolFont::None;
}

// A run of text into the document in the format of chr: hidden text on its object, a
// right-to-left run in its associated properties.
void Reader::insertRun(const QString &text, const CharState &chr)
{
  if (chr.hidden) {
    // Hidden text is kept, out of sight, on a zero-width object.
    QTextCharFormat format = charFormat(chr);
    format.setObjectType(model::HiddenTextObject);
    format.setProperty(model::HiddenText, text);
    m_builder.insertObject(format);
  } else if ((chr.direction == 2 || hasRightToLeftText(text)) &&
             (chr.assocFont >= 0 || chr.assocHalfPoints > 0 || chr.assocBold >= 0 ||
              chr.assocItalic >= 0)) {
    // A right-to-left run (its neutral characters too) shows in its associated font, size and
    // style; the regular ones take their place in the state, to be kept.
    CharState state = chr;
    state.showsAssociated = 1;
    if (state.assocFont >= 0 && m_fonts.contains(state.assocFont))
      std::swap(state.font, state.assocFont);
    else
      state.assocFont = -1;
    if (state.assocHalfPoints > 0)
      std::swap(state.halfPoints, state.assocHalfPoints);
    if (state.assocBold >= 0) {
      const auto regular = static_cast<std::int8_t>(state.bold);
      state.bold = static_cast<std::uint8_t>(state.assocBold);
      state.assocBold = regular;
    }
    if (state.assocItalic >= 0) {
      const auto regular = static_cast<std::int8_t>(state.italic);
      state.italic = static_cast<std::uint8_t>(state.assocItalic);
      state.assocItalic = regular;
    }
    m_builder.insertText(text, charFormat(state));
  } else {
    m_builder.insertText(text, charFormat(chr));
  }
}

void Reader::flushRun()
{
  flushBytes();
  if (m_highSurrogate) {
    m_run.append(QChar(0xFFFD));
    m_highSurrogate = 0;
  }
  if (m_run.isEmpty())
    return;
  if (const SymbolFont symbol = runSymbolFont(); symbol != SymbolFont::None) {
    // The private-use characters some writers make of a symbol font's bytes (U+F020..U+F0FF).
    for (QChar &c : m_run) {
      const char16_t u = c.unicode();
      if (u >= 0xF020 && u < 0xF100)
        c = QChar(symbolFontCharacter(symbol, static_cast<unsigned char>(u - 0xF000)));
    }
  }
  insertRun(m_run, m_runState);
  m_run.resize(0); // keeps its buffer for the next run
}

void Reader::beginContent()
{
  if (m_paragraphStarted)
    return;
  m_paragraphStarted = true;
  m_afterParagraphEnd = AfterParagraphEnd::None;
  m_kept.endCollecting();
  const ParaState &para = top().para;
  m_builder.prepare(paragraphContext(para));
  m_paragraphInTable = para.inTable || m_cellBeforeRow;
  if (!m_markerText.text.isEmpty() || !m_markerText.bytes.isEmpty()) {
    // The marker text stands for a list we could not read: show it as text.
    QString marker = m_markerText.take(m_decoder);
    dropNonText(marker, 0);
    if (paragraphContext(para).listKey == 0 && !marker.isEmpty())
      insertRun(marker, top().chr);
  }
}

void Reader::insertObject(const QTextCharFormat &format)
{
  ++m_shown;
  flushKept();
  flushRun();
  beginContent();
  m_afterShapePicture = false;
  m_builder.insertObject(format);
}

void Reader::flushKept()
{
  if (!m_kept.hasAnchored())
    return;
  // A section break is written back as the end of the paragraph before it, without the
  // formatting of any run: it has none of its own either.
  KeptRtf kept = m_kept.takeAnchored();
  const bool section = kept.isSectionBreak();
  QTextCharFormat format = section || m_keptBare ? QTextCharFormat() : charFormat(m_keptChr);
  m_keptBare = false;
  // A paragraph that opens tables inside tables has no place before it for a break: it is
  // read as the paragraph of a cell, where the break only ends the paragraph before and the
  // section's settings after it are not kept either.
  if (const ParaState &para = top().para; section && para.inTable && para.nestLevel > 1)
    return;
  format.setObjectType(model::KeptGroupObject);
  kept.store(format, model::KeptRtf);
  flushRun();
  beginContent();
  m_builder.insertObject(format);
}

void Reader::endParagraph()
{
  if (m_object.active && m_object.inResult)
    return; // an object's result is shown inline: its paragraphs and cells would come back with the object
  ++m_shown;
  flushKept();
  flushRun();
  beginContent();
  m_builder.endParagraph(paragraphContext(top().para), charFormat(top().chr));
  m_paragraphStarted = false;
  m_afterParagraphEnd = AfterParagraphEnd::Par;
  m_markerText.clear();
}

void Reader::endCell()
{
  if (m_object.active && m_object.inResult)
    return; // an object's result is shown inline: its paragraphs and cells would come back with the object
  ++m_shown;
  flushKept();
  flushRun();
  m_kept.endCollecting();
  ParaState para = top().para;
  para.inTable = true;
  if (para.nestLevel < 1)
    para.nestLevel = 1;
  if (!m_paragraphStarted) {
    m_paragraphStarted = true;
    m_builder.prepare(paragraphContext(para));
    // "text\par\pard…\cell": the cell ends with an empty paragraph of its own, as a writer
    // writes one (a bare "text\par\cell" ends the cell's last paragraph with \par).
    if (m_afterParagraphEnd == AfterParagraphEnd::ParThenPard)
      m_builder.endParagraph(paragraphContext(para), charFormat(top().chr));
  }
  m_builder.endCell(paragraphContext(para));
  m_cellBeforeRow = true;
  m_paragraphStarted = false;
  m_afterParagraphEnd = AfterParagraphEnd::None;
  m_markerText.clear();
}

void Reader::endRow()
{
  if (m_object.active && m_object.inResult)
    return; // an object's result is shown inline: its paragraphs and cells would come back with the object
  ++m_shown;
  flushRun();
  if (m_paragraphStarted)
    endCell();
  if (m_rowDefinedLate)
    m_builder.redefineRow(paragraphContext(top().para));
  m_rowDefinedEarly = m_rowCellEnded = m_rowDefinedLate = false;
  m_builder.endRow();
  m_cellBeforeRow = false;
  m_paragraphStarted = false;
  m_afterParagraphEnd = AfterParagraphEnd::None;
}

void Reader::endNestedRow()
{
  flushRun();
  if (m_paragraphStarted)
    endCell();
  ParaState para = top().para;
  para.inTable = true;
  para.nestLevel = std::max(para.nestLevel, 2);
  m_builder.endNestedRow(paragraphContext(para));
  m_paragraphStarted = false;
}

} // namespace tesmo::rtf::detail
