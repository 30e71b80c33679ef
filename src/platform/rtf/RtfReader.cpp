// The reader proper: tokens from RtfTokenizer, control words looked up in the sorted table and
// routed by kind, then by family (RtfReadCharacters, RtfReadParagraphs, RtfReadTables,
// RtfReadSections, RtfReadDestinations), against a stack of group states (character and
// paragraph formatting, destination, \uc count, code page), text gathered in runs of one format
// and handed to RtfDocumentBuilder. The stack is an explicit vector: nothing here recurses on
// the input.
#include "rtf/RtfReaderImpl.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfBuildQueue.h"
#include "rtf/RtfCellPadding.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfControlWords.h"
#include "rtf/RtfDocumentBuilder.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfMappedFile.h"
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

ReadResult Reader::run()
{
  m_result.ok = true;
  bool cutShort = false; // the last token is \bin data cut short by the end of the file
  for (;;) {
    const RtfToken token = m_tokenizer.next();
    if (token.type == RtfToken::End) {
      if (!cutShort)
        m_soundEnd = token.offset; // before a lone backslash; data passed over whole
      break;
    }
    cutShort = token.type == RtfToken::Binary && token.hasParameter &&
               static_cast<std::size_t>(std::max(token.parameter, 0)) > token.text.size();
    m_soundEnd = cutShort ? token.offset : m_tokenizer.position();
    if (m_rootClosed) {
      // Whatever follows the document's last brace is read only if it is more than blanks.
      if (token.type == RtfToken::Text) {
        bool blank = true;
        for (char c : token.text)
          if (c != ' ' && c != '\t' && c != '\0' && c != '\x1a')
            blank = false;
        if (blank)
          continue;
      }
      warn(warning("Contenu après la fin du document", static_cast<qsizetype>(token.offset)));
      m_rootClosed = false;
    }
    // "\*" marks the control word that follows it, blanks between them aside.
    if (m_ignorable && token.type == RtfToken::Text && token.text.find_first_not_of(' ') == std::string_view::npos)
      continue;
    if (token.type != RtfToken::ControlWord && token.type != RtfToken::GroupOpen)
      m_ignorable = false;

    // A skipped destination only counts braces; \bin data is already opaque to the tokenizer.
    if (m_skipNesting > 0 || top().dest == Dest::Skip) {
      if (token.type == RtfToken::GroupOpen)
        ++m_skipNesting;
      else if (token.type == RtfToken::GroupClose) {
        if (m_skipNesting > 0)
          --m_skipNesting;
        else
          groupClose(token);
      }
      continue;
    }

    switch (token.type) {
    case RtfToken::GroupOpen:
      m_ignorable = false;
      groupOpen(token);
      break;
    case RtfToken::GroupClose:
      groupClose(token);
      break;
    case RtfToken::ControlWord:
      controlWord(token);
      break;
    case RtfToken::ControlSymbol:
      controlSymbol(token);
      break;
    case RtfToken::HexByte:
      if (token.badHex)
        warn(warning("Séquence hexadécimale invalide", static_cast<qsizetype>(token.offset)));
      if (!consumeSkip())
        hexByte(token.byte);
      break;
    case RtfToken::Text:
      text(token.text.data(), token.text.size());
      break;
    case RtfToken::Binary:
      binary(token);
      break;
    case RtfToken::End:
      break;
    }
  }

  if (m_skipNesting > 0 || m_overflowDepth > 0 || m_stack.size() > 1) {
    warn(QStringLiteral("Fichier tronqué ou accolades non équilibrées : %1 groupe(s) non fermé(s)")
             .arg(static_cast<qsizetype>(m_skipNesting) + m_overflowDepth + static_cast<qsizetype>(m_stack.size()) - 1));
    // Close what is open so that pictures and objects being read are not lost, and so that
    // what is kept of a group is whole: it is written back as it is shown.
    RtfToken end;
    end.type = RtfToken::GroupClose;
    end.offset = m_input.size();
    int inner = m_skipNesting + m_overflowDepth;
    m_skipNesting = 0;
    m_overflowDepth = 0;
    while (m_stack.size() > 1) {
      m_bracesMissing = ++inner;
      groupClose(end);
    }
    m_bracesMissing = 0;
  }
  if (m_paragraphStarted)
    flushKept();
  else
    m_kept.anchoredAtEnd();
  flushRun();
  m_builder.finish(paragraphContext(top().para));
  return m_result;
}

void Reader::finishDocument(QTextDocument *document)
{
  m_kept.storeDocumentLevel(document);
  QFont font = document->defaultFont();
  if (m_defaultFont >= 0) {
    const auto it = m_fonts.constFind(m_defaultFont);
    if (it != m_fonts.constEnd() && !it->name.isEmpty())
      font.setFamilies(QStringList{it->name});
  }
  font.setPointSizeF(m_defaultHalfPoints / 2.0);
  document->setDefaultFont(font);
  if (m_defaultLanguage > 0) {
    QTextFrameFormat root = document->rootFrame()->frameFormat();
    root.setProperty(model::DocumentLanguage, m_defaultLanguage);
    document->rootFrame()->setFrameFormat(root);
  }
}

// ---------------------------------------------------------------------------------------------
// Groups

void Reader::groupOpen(const RtfToken &token)
{
  m_skip = 0;
  if (static_cast<int>(m_stack.size()) >= kMaxGroupDepth) {
    // Deeper groups are still read, in the state of the deepest one kept.
    ++m_overflowDepth;
    if (!m_depthWarned) {
      m_depthWarned = true;
      warn(warning("Groupes imbriqués trop profondément", static_cast<qsizetype>(token.offset)));
    }
    return;
  }
  m_stack.push_back(m_stack.back());
  m_stack.back().groupStart = token.offset;
  m_stack.back().shownAtOpen = m_shown;
  m_stack.back().read = false;
  m_stack.back().pictureGroup = false;
  m_stack.back().ownDestination = false;
  m_stack.back().currentField = -1;
}

void Reader::groupClose(const RtfToken &token)
{
  m_skip = 0;
  if (m_overflowDepth > 0) {
    --m_overflowDepth;
    return;
  }
  if (m_stack.size() <= 1) {
    if (m_stack.size() == 1 && !m_rootClosed && token.offset < m_input.size()) {
      // A brace closing more than was opened.
      warn(warning("Accolade fermante en trop", static_cast<qsizetype>(token.offset)));
    }
    return;
  }
  if (m_stack.size() == 2) {
    m_rootClosed = true;
    m_stack.front().para = m_stack.back().para; // the last paragraph's properties, for its end
  }
  const GroupState closing = m_stack.back();
  m_stack.pop_back();
  endGroup(closing, token);
}

void Reader::endGroup(const GroupState &closing, const RtfToken &token)
{
  GroupState &parent = top();
  switch (closing.dest) {
  case Dest::FontTable:
    if (m_fontNumber >= 0 && (!m_fontName.text.isEmpty() || !m_fontName.bytes.isEmpty()))
      commitFont();
    if (parent.dest != Dest::FontTable) {
      m_fontNumber = -1;
      parent.codepage = codepageOfFont(parent.chr.font); // the default font's code page is known now
    }
    break;
  case Dest::DefaultCharFormat:
    if (closing.chr.halfPoints > 0 && closing.chr.halfPoints != parent.chr.halfPoints) {
      m_defaultHalfPoints = closing.chr.halfPoints;
      parent.chr.halfPoints = m_defaultHalfPoints;
    }
    break;
  case Dest::ListLevel:
    if (parent.dest != Dest::ListLevel)
      m_lists.finishLevel();
    break;
  case Dest::LevelText:
    if (parent.dest != Dest::LevelText) {
      m_lists.level.text = m_levelText.take(m_decoder);
      // The ';' that ends the text, where a length too large would take it in.
      if (m_lists.level.text.endsWith(u';'))
        m_lists.level.text.chop(1);
    }
    break;
  case Dest::List:
    if (parent.dest != Dest::List) {
      m_lists.finishList();
      forgetParagraphs();
    }
    break;
  case Dest::ListOverride:
    if (parent.dest != Dest::ListOverride) {
      m_lists.finishOverride();
      forgetParagraphs();
    }
    break;
  case Dest::ListOverrideLevel:
    if (parent.dest != Dest::ListOverrideLevel) {
      m_lists.finishOverrideLevel();
      forgetParagraphs();
    }
    break;
  case Dest::PnTextBefore:
    if (parent.dest == Dest::Pn)
      m_pn.before = m_pnText.take(m_decoder);
    break;
  case Dest::PnTextAfter:
    if (parent.dest == Dest::Pn)
      m_pn.after = m_pnText.take(m_decoder);
    break;
  case Dest::Pn:
    // The same description in paragraph after paragraph is the same list.
    if (parent.dest != Dest::Pn)
      parent.para.pn = m_lists.addPn(m_pn);
    break;
  case Dest::FieldInstruction:
    if (parent.dest != Dest::FieldInstruction && closing.currentField >= 0) {
      FieldDef &field = m_fields[static_cast<std::size_t>(closing.currentField)];
      const QString instruction = m_fieldText.take(m_decoder);
      if (field.instruction.size() < 65536)
        field.instruction += instruction.toUtf8();
    }
    break;
  case Dest::Pict:
    if (parent.dest != Dest::Pict)
      finishPicture();
    break;
  case Dest::ObjClass:
    if (parent.dest != Dest::ObjClass)
      m_object.classText = m_object.className.take(m_decoder).trimmed();
    break;
  case Dest::Object:
    if (parent.dest != Dest::Object && m_object.active && m_stack.size() + 1 == m_object.depth)
      finishObject(groupBytes(closing, token));
    break;
  case Dest::Shape:
    if (parent.dest == Dest::Shape)
      break;
    [[fallthrough]];
  case Dest::Skip:
    if (closing.stylesheet && parent.dest != Dest::Skip)
      m_styles.read(groupBytes(closing, token));
    if (closing.pictureGroup && parent.dest == Dest::Pict)
      m_pict.keepGroup(keptTextAsUnicode(groupBytes(closing, token), {closing.codepage, closing.dbcsCodepage, closing.uc},
                                         *this, m_decoder));
    // What the editor does not read is kept: in the document's settings, or on the text
    // where it stood. Inside an object it is part of the object's own bytes already.
    // A destination word after text of its group makes the rest of the group a destination
    // skipped: the group is not kept, or the text shown would be written twice.
    if (parent.dest == Dest::Body && !m_object.active && !closing.read &&
        (closing.dest != Dest::Skip || closing.shownAtOpen == m_shown)) {
      const std::string_view bytes = groupBytes(closing, token);
      const bool anchored = !m_kept.collecting();
      const bool documentLevel = m_stack.size() <= 2; // directly in the document, or after its end
      const bool hadAnchored = m_kept.hasAnchored();
      const KeptContext context{closing.codepage, closing.dbcsCodepage, closing.uc};
      if (m_kept.group(bytes, context, documentLevel) && anchored) {
        if (!hadAnchored) {
          m_keptChr = parent.chr; // the run the piece stands in
          m_keptBare = false;
        }
        // Kept only directly in the document: written back there, outside any run's group, so
        // that it is kept again when the file saved is read.
        if (documentLevel && !KeptGroupReader::keptInRuns(bytes))
          m_keptBare = true;
        flushRun();
      }
      // A shape whose result showed a picture is shown by it; any other is drawn here.
      if (anchored && (closing.dest == Dest::Shape ? m_pictureCount == m_shapePictures : keptDestination(bytes) == "do"))
        showShape(bytes, context);
    }
    break;
  case Dest::Body:
    if (m_object.active && m_object.inResult && m_stack.size() + 1 == m_object.depth + 1 && parent.dest == Dest::Object)
      m_object.inResult = false;
    break;
  default:
    break;
  }
}

void Reader::skipGroup(GroupState &state)
{
  // A group that was a destination read (a font table…) before a word made it one skipped is
  // not kept: what it held was read, and a writer writes that its own way.
  if (state.ownDestination)
    state.read = true;
  state.ownDestination = true;
  state.dest = Dest::Skip;
}

bool Reader::startsGroup(const GroupState &state, const RtfToken &token) const
{
  if (token.offset <= state.groupStart)
    return false;
  std::string_view before = m_input.substr(state.groupStart + 1, token.offset - state.groupStart - 1);
  std::size_t kept = 0;
  char marks[2] = {};
  for (const char c : before) {
    if (c == ' ' || c == '\r' || c == '\n')
      continue;
    if (kept == 2)
      return false;
    marks[kept++] = c;
  }
  return kept == 2 && marks[0] == '\\' && marks[1] == '*';
}

std::string_view Reader::groupBytes(const GroupState &closing, const RtfToken &token)
{
  if (m_bracesMissing == 0) {
    const std::size_t end = std::min(token.offset + 1, m_input.size());
    const std::size_t start = std::min(closing.groupStart, end);
    return m_input.substr(start, end - start);
  }
  const std::size_t end = std::min(m_soundEnd, m_input.size());
  const std::size_t start = std::min(closing.groupStart, end);
  m_closedGroup.assign(m_input.substr(start, end - start));
  m_closedGroup.append(static_cast<std::size_t>(m_bracesMissing), '}');
  return m_closedGroup;
}

// ---------------------------------------------------------------------------------------------
// Control words

void Reader::controlWord(const RtfToken &token)
{
  const bool ignorable = m_ignorable;
  m_ignorable = false;
  if (token.overlong) {
    warn(warning("Mot de contrôle trop long", static_cast<qsizetype>(token.offset)));
    if (consumeSkip())
      return;
    if (ignorable)
      top().dest = Dest::Skip;
    return;
  }
  if (consumeSkip())
    return;

  const ControlWordInfo *info = lookupControlWord(token.word);
  GroupState &state = top();

  if (state.dest == Dest::Pict) {
    if (ignorable || (info && info->kind == WordKind::Skip)) {
      state.dest = Dest::Skip;
      // {\*\picprop …}, {\*\blipuid …}: kept with the picture, when the group is that
      // destination from its brace on (else what was read of it would be written twice).
      state.pictureGroup = ignorable && startsGroup(state, token);
    } else
      m_pict.controlWord(info, token.word, token.hasParameter, token.parameter);
    return;
  }
  if (m_kept.collecting() && state.dest == Dest::Body && !ignorable) {
    // Document and section settings (and page borders) before the first paragraph or after a
    // section break are kept in order, until the first \pard, \trowd or the first content (the
    // border words of a table's first row are its cells').
    if (info && (info->id == Word::Pard || info->id == Word::RowDefaults))
      m_kept.endCollecting();
    else if (m_stack.size() == 2 && (!info || info->id == Word::OtherBorder || info->id == Word::BorderStyle)) {
      m_kept.settingWord(rawToken(token), token.word, token.hasParameter, token.parameter);
      return;
    }
  }
  if (!info) {
    if (ignorable)
      skipGroup(state); // an optional destination we do not know
    return;
  }
  if (info->kind == WordKind::Skip) {
    skipGroup(state);
    state.stylesheet = token.word == "stylesheet";
    if (m_object.active && token.word == "objdata")
      m_tokenizer.skipPlainData(); // the object's data is read from its kept group
    return;
  }
  if (info->kind == WordKind::Destination) {
    beginDestination(*info);
    return;
  }
  if (ignorable && info->id == Word::UpDownProportion) {
    // LibreOffice's mark that the \up or \dn next to it is a smaller super- or subscript: read,
    // so not kept (the writer writes such a script as \super or \sub).
    m_upDownProportional = true;
    state.dest = Dest::Skip;
    state.read = true;
    return;
  }
  if (ignorable && info->kind != WordKind::Destination) {
    // "\*\word" where word is not a destination we read: skip the group.
    skipGroup(state);
    return;
  }

  // Each family answers for its own words (RtfRead*.cpp), the destination's meaning first; a
  // word of none changes nothing.
  using Family = bool (Reader::*)(GroupState &, const WordCall &);
  static constexpr Family kFamilies[] = {&Reader::destinationWord, &Reader::characterWord, &Reader::paragraphWord,
                                         &Reader::tableWord,       &Reader::sectionWord,   &Reader::anchoredWord};
  const WordCall call{token, *info, token.hasParameter ? token.parameter : info->defaultParameter,
                      info->kind == WordKind::Toggle ? (!token.hasParameter || token.parameter != 0) : true};
  for (const Family family : kFamilies)
    if ((this->*family)(state, call))
      return;
}

void Reader::controlSymbol(const RtfToken &token)
{
  if (token.symbol == '*') {
    m_ignorable = true;
    return;
  }
  if (consumeSkip())
    return;
  switch (token.symbol) {
  case '\\':
  case '{':
  case '}': {
    const char c = token.symbol;
    addText(&c, 1);
    break;
  }
  case '~': specialCharacter(0x00A0); break;
  case '-': specialCharacter(0x00AD); break;
  case '_': specialCharacter(0x2011); break;
  case '\t': specialCharacter(u'\t'); break;
  case '\n':
    if (top().dest == Dest::Body)
      endParagraph();
    break;
  default:
    break; // \: \| and unknown symbols
  }
}

bool Reader::consumeSkip()
{
  if (m_skip <= 0)
    return false;
  --m_skip;
  return true;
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
  if (m_runState.hidden) {
    // Hidden text is kept, out of sight, on a zero-width object.
    QTextCharFormat format = charFormat(m_runState);
    format.setObjectType(model::HiddenTextObject);
    format.setProperty(model::HiddenText, m_run);
    m_builder.insertObject(format);
  } else if ((m_runState.direction == 2 || hasRightToLeftText(m_run)) &&
             (m_runState.assocFont >= 0 || m_runState.assocHalfPoints > 0 || m_runState.assocBold >= 0 ||
              m_runState.assocItalic >= 0)) {
    // A right-to-left run (its neutral characters too) shows in its associated font, size and
    // style; the regular ones take their place in the state, to be kept.
    CharState state = m_runState;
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
    m_builder.insertText(m_run, charFormat(state));
  } else {
    m_builder.insertText(m_run, charFormat(m_runState));
  }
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
  if (!m_markerText.text.isEmpty() || !m_markerText.bytes.isEmpty()) {
    // The marker text stands for a list we could not read: show it as text.
    QString marker = m_markerText.take(m_decoder);
    dropNonText(marker, 0);
    if (paragraphContext(para).listKey == 0)
      m_builder.insertText(marker, charFormat(top().chr));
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
  const bool section = m_kept.anchoredStartsSection();
  QTextCharFormat format = section || m_keptBare ? QTextCharFormat() : charFormat(m_keptChr);
  m_keptBare = false;
  format.setObjectType(model::KeptGroupObject);
  m_kept.takeAnchored().store(format, model::KeptRtf);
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
  m_builder.endRow();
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

// ---------------------------------------------------------------------------------------------
// Formats

const QTextCharFormat &Reader::charFormat(const CharState &state)
{
  for (int i = 0; i < m_charCacheSize; ++i)
    if (m_charCache[static_cast<std::size_t>(i)].state == state)
      return m_charCache[static_cast<std::size_t>(i)].format;

  QTextCharFormat format;
  if (state.bold)
    format.setFontWeight(QFont::Bold);
  if (state.italic)
    format.setFontItalic(true);
  if (state.underline == QTextCharFormat::SingleUnderline)
    format.setFontUnderline(true);
  else if (state.underline != QTextCharFormat::NoUnderline)
    format.setUnderlineStyle(static_cast<QTextCharFormat::UnderlineStyle>(state.underline));
  if (state.strike || state.doubleStrike)
    format.setFontStrikeOut(true);
  if (state.doubleStrike)
    format.setProperty(model::DoubleStrike, true);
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
  if (state.offset)
    format.setBaselineOffset(100.0 * state.offset / std::max(state.halfPoints, 1));
  format.setFontPointSize(state.halfPoints / 2.0);
  if (state.font >= 0) {
    const auto it = m_fonts.constFind(state.font);
    if (it != m_fonts.constEnd() && !it->name.isEmpty()) {
      const QString shown = m_fontFaces.shownFamily(it->name, m_fonts.size());
      format.setFontFamilies(QStringList{shown});
      // Qt hashes a format's string list properties by type alone; the family as a plain string
      // too keeps documents of many fonts from comparing every format with every other.
      format.setProperty(QTextFormat::FontFamily, shown);
      if (shown != it->name) {
        format.setProperty(model::FontNameRead, it->name);
        format.setProperty(model::FontNameShown, shown);
      }
    }
  }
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
  if (state.assocFont >= 0) {
    const auto it = m_fonts.constFind(state.assocFont);
    if (it != m_fonts.constEnd() && !it->name.isEmpty())
      format.setProperty(other, it->name);
  }
  if (state.assocHalfPoints > 0)
    format.setProperty(other + 1, state.assocHalfPoints / 2.0);
  if (state.assocBold >= 0)
    format.setProperty(other + 2, state.assocBold != 0);
  if (state.assocItalic >= 0)
    format.setProperty(other + 3, state.assocItalic != 0);
  if (state.field >= 0 && static_cast<std::size_t>(state.field) < m_fields.size()) {
    const FieldDef &field = m_fields[static_cast<std::size_t>(state.field)];
    format.setProperty(model::FieldInstruction, field.instruction);
    if (!field.href.isEmpty()) {
      format.setAnchor(true);
      format.setAnchorHref(field.href);
    }
  }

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
  if (state.lineSpacing > 0 && state.lineMultiple == 1)
    format.setLineHeight(state.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
  else if (state.lineSpacing > 0)
    format.setLineHeight(units::twipsToPixels(state.lineSpacing), QTextBlockFormat::MinimumHeight);
  else if (state.lineSpacing < 0)
    format.setLineHeight(units::twipsToPixels(-static_cast<double>(state.lineSpacing)), QTextBlockFormat::FixedHeight);
  if (state.pageBreakBefore)
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  if (state.contextualSpace) {
    format.setProperty(model::ContextualSpace, true);
    format.setProperty(model::ParagraphStyleNumber, std::max(state.style, 0));
  }
  if (state.kept >= 0)
    format.setProperty(model::KeptParagraphRtf, m_keptWords[static_cast<std::size_t>(state.kept)]);

  // Lists: new style (\ls, \ilvl) first, then the old \pn.
  if (state.listOverride > 0) {
    context.listKey = 1 + (std::clamp(state.listOverride, 0, 1 << 24) << 4) + state.listLevel;
    context.listFormat = m_lists.formatFor(state.listOverride, state.listLevel);
  } else if (const PnDef *pn = m_lists.pn(state.pn); pn && !pn->continued) {
    context.listKey = -1 - state.pn;
    context.listFormat = m_lists.formatForPn(state.pn);
  }

  if (context.listKey != 0) {
    if (state.leftIndent)
      setStartMargin(units::twipsToPixels(state.leftIndent));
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

  context.inTable = state.inTable && state.nestLevel >= 1;
  context.nestLevel = state.nestLevel;
  context.cellRightEdges = m_cellRightEdges;
  context.cellBackgrounds = m_cellBackgrounds;
  context.cellPaddings = m_cellPaddings;
  context.cellBorders = m_cellBorders;
  context.cellMerged = m_cellMerged;
  context.cellMergedDown = m_cellMergedDown;
  context.rowLines = shownRowLines();
  context.cellLines = m_cellLinesGiven;
  context.rowHeight = m_rowHeight;
  context.rowAlignment = m_rowAlignment;
  context.rowLeft = m_rowLeft;
  context.rowPadding = m_padding.rowLeftPadding();
  if (const QColor shown = shownShading(state.shadingBack, state.shadingFore, state.shading); shown.isValid())
    format.setBackground(shown);
  const ShownBorders borders = shownLines(state.borders);
  if (hasBorders(borders))
    format.setProperty(model::ParagraphBorders, encodeBorders(borders));
  CachedParagraph &kept = m_paragraphs[m_nextParagraph];
  m_nextParagraph = (m_nextParagraph + 1) % m_paragraphs.size();
  m_paragraphsKept = std::max(m_paragraphsKept, m_nextParagraph == 0 ? m_paragraphs.size() : m_nextParagraph);
  kept = CachedParagraph{state, m_cellRightEdges, m_rowLeft, m_rowLines, m_kept.defaultTabPixels(), std::move(context)};
  return kept.context;
}

void Reader::applyCharacterStyle(GroupState &state, const StyleFormat &style)
{
  CharState &chr = state.chr;
  if (style.font)
    setFont(state, *style.font);
  if (style.halfPoints)
    chr.halfPoints = *style.halfPoints;
  if (style.foreground)
    chr.foreground = *style.foreground;
  if (style.background)
    chr.background = *style.background;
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
  if (back < 0 && shading <= 0)
    return QColor();
  const QColor background = colorAt(back);
  if (shading <= 0)
    return background;
  return shadedColor(background, colorAt(fore), shading);
}

void Reader::keepParagraphWord(ParaState &para, const RtfToken &token)
{
  QByteArray words = para.kept >= 0 ? m_keptWords[static_cast<std::size_t>(para.kept)] : QByteArray();
  if (words.size() > 2000 || m_keptWords.size() > 2000) // Qt compares such formats one by one
    return;
  words.append('\\').append(token.word.data(), static_cast<qsizetype>(token.word.size()));
  if (token.hasParameter)
    words.append(QByteArray::number(token.parameter));
  const auto it = m_keptIndex.constFind(words);
  if (it != m_keptIndex.constEnd()) {
    para.kept = *it;
    return;
  }
  para.kept = static_cast<int>(m_keptWords.size());
  m_keptIndex.insert(words, para.kept);
  m_keptWords.push_back(std::move(words));
}

// ---------------------------------------------------------------------------------------------
// Pictures and objects

// The group that starts there, and with withFallback the {\nonshppict …} right after it; nothing
// kept when a group does not close.
void Reader::keepPictureGroups(std::size_t start, bool withFallback)
{
  const auto groupEnd = [this](std::size_t from) -> std::size_t {
    RtfTokenizer tokenizer(m_input.substr(from));
    int depth = 0;
    for (RtfToken token = tokenizer.next(); token.type != RtfToken::End; token = tokenizer.next()) {
      if (token.type == RtfToken::GroupOpen)
        ++depth;
      else if (token.type == RtfToken::GroupClose && --depth == 0)
        return from + token.offset + 1;
    }
    return std::string_view::npos;
  };
  m_pictureGroups = {};
  std::size_t end = groupEnd(start);
  if (end == std::string_view::npos)
    return;
  if (withFallback) {
    const std::size_t next = m_input.find_first_not_of(" \r\n\t", end);
    if (next != std::string_view::npos && m_input.substr(next).starts_with("{\\nonshppict")) {
      const std::size_t fallbackEnd = groupEnd(next);
      if (fallbackEnd == std::string_view::npos)
        return;
      end = fallbackEnd;
    }
  }
  m_pictureGroups = m_input.substr(start, end - start);
  m_shownAtPictureGroups = m_shown;
}

// Whether the groups kept whole for the picture just read hold nothing else the body shows:
// only the picture, the group's end and the older copy Word writes beside it (a damaged file's
// text in them would be shown and written twice).
bool Reader::pictureGroupsHoldOnlyThePicture() const
{
  if (m_shown != m_shownAtPictureGroups)
    return false;
  const std::size_t pictureEnd = m_tokenizer.position();
  const std::size_t groupsEnd = static_cast<std::size_t>(m_pictureGroups.data() - m_input.data()) + m_pictureGroups.size();
  if (pictureEnd > groupsEnd)
    return false;
  std::string_view rest = m_input.substr(pictureEnd, groupsEnd - pictureEnd);
  const auto skipBlanks = [&rest] {
    const std::size_t at = rest.find_first_not_of(" \r\n\t");
    rest.remove_prefix(at == std::string_view::npos ? rest.size() : at);
  };
  skipBlanks();
  if (!rest.starts_with('}'))
    return false;
  rest.remove_prefix(1);
  skipBlanks();
  return rest.empty() || rest.starts_with("{\\nonshppict");
}

void Reader::finishPicture()
{
  const int number = ++m_pictureCount;
  QImage image;
  QTextImageFormat format = m_pict.finish(number, &image, &m_imageBudget);
  // The picture of the group kept: both its forms go back as they came.
  if (!m_pictureGroups.empty() && top().dest == Dest::Body && !m_object.active &&
      m_pictureGroups.data() == m_input.data() + top().groupStart && pictureGroupsHoldOnlyThePicture()) {
    format.setProperty(model::PictureRtf, keptTextAsUnicode(m_pictureGroups, {top().codepage, top().dbcsCodepage, top().uc}, *this, m_decoder));
    format.setProperty(model::PictureReadSize, QSizeF(format.width(), format.height()));
  }
  m_pictureGroups = {};
  if (m_pict.unreadable())
    warn(QStringLiteral("Données d'image illisibles (image n° %1)").arg(number));
  m_builder.addResource(QUrl(format.name()), image);
  if (m_object.active && m_object.inResult) {
    if (!m_object.hasPicture) {
      m_object.hasPicture = true;
      m_object.picture = format;
    }
    return;
  }
  // A shape's picture is shown; the shape itself, kept whole, holds it for the writer.
  if (top().dest == Dest::ShapeResult)
    format.setProperty(model::ObjectResultText, true);
  insertObject(format);
  m_afterShapePicture = true;
}

void Reader::showShape(std::string_view group, const KeptContext &context)
{
  KeptRtfBuilder builder(*this, m_decoder);
  builder.append(group, context);
  const std::optional<ShapeLook> look = shapeLook(builder.take());
  if (!look)
    return;
  const qint64 bytes = look->image.sizeInBytes();
  if (bytes > m_imageBudget)
    return;
  m_imageBudget -= bytes;
  const QString name = QStringLiteral("%1:%2").arg(QLatin1String(model::kPictureScheme)).arg(++m_pictureCount);
  m_builder.addResource(QUrl(name), look->image);
  QTextImageFormat format;
  format.setName(name);
  format.setWidth(look->width);
  format.setHeight(look->height);
  // The kept group before it holds the shape for the writer.
  format.setProperty(model::ObjectResultText, true);
  insertObject(format);
}

void Reader::finishObject(std::string_view group)
{
  QTextImageFormat format;
  if (m_object.hasPicture) {
    format = m_object.picture;
  } else {
    const int number = ++m_pictureCount;
    QImage image;
    format = PictureReader::placeholder(number, m_object.width, m_object.height, &image, &m_imageBudget);
    m_builder.addResource(QUrl(format.name()), image);
  }
  // Its text beyond ASCII as \uN: the object is written back into files of another code page.
  format.setProperty(model::ObjectRtf, keptTextAsUnicode(group, {top().codepage, top().dbcsCodepage, top().uc}, *this,
                                                         m_decoder));
  format.setProperty(model::ObjectClass, m_object.classText);
  for (QString &problem : describeObject(format.property(model::ObjectRtf).toByteArray(), &format, m_documentCodepage))
    warn(std::move(problem));
  ++m_shown;
  flushKept();
  flushRun();
  beginContent();
  if (m_object.resultPosition >= 0)
    m_builder.insertObjectAt(m_object.resultPosition, format);
  else
    m_builder.insertObject(format);
  m_object = ObjectState();
}

} // namespace tesmo::rtf::detail

namespace tesmo::rtf {

using detail::Reader;

// From this size on a file is read and built side by side, in two threads.
constexpr qsizetype kReadSideBySideFrom = 64 * 1024;

bool looksLikeRtf(const QByteArray &data)
{
  qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a UTF-8 mark some programs put first
  while (i < data.size() && (data.at(i) == ' ' || data.at(i) == '\t' || data.at(i) == '\r' || data.at(i) == '\n'))
    ++i;
  return data.mid(i, 5) == "{\\rtf";
}

namespace {
ReadResult readRtfFrom(const QByteArray &data, MappedFile *file, QTextDocument *document, Threads threads)
{
  ReadResult result;
  if (!document)
    return result;
  try {
    if (!looksLikeRtf(data)) {
      document->setPlainText(QString::fromUtf8(data));
      result.warnings.append(QStringLiteral("Le contenu n'est pas au format RTF ; lu comme du texte brut"));
      return result;
    }
    // Whatever precedes the first brace (a byte order mark, blanks) is not part of the document.
    const qsizetype start = data.indexOf('{');
    const QByteArray rtf = start > 0 ? QByteArray::fromRawData(data.constData() + start, data.size() - start) : data;
    // A large file is read in a thread of its own while this one builds what it has read.
    const bool sideBySide = threads == Threads::Two || (threads == Threads::BySize && rtf.size() >= kReadSideBySideFrom);
    BuildQueue queue(sideBySide);
    Reader reader(rtf, queue);
    if (file && sideBySide) {
      queue.setReadPosition([&reader, file, start] {
        const std::size_t position = reader.readPosition();
        file->passed(position + static_cast<std::size_t>(std::max<qsizetype>(start, 0)));
        return static_cast<qsizetype>(position);
      });
    }
    // Lives to the end: the document takes the changes below as one, without undo history.
    RtfDocumentBuilder builder(document);
    if (sideBySide) {
      std::exception_ptr readFailure;
      std::thread readThread([&] {
        try {
          result = reader.run();
          queue.close();
        } catch (...) {
          readFailure = std::current_exception();
          queue.closeWithoutRest();
        }
      });
      try {
        queue.buildInto(builder, document);
      } catch (...) {
        readThread.join();
        throw;
      }
      readThread.join();
      if (readFailure)
        std::rethrow_exception(readFailure);
    } else {
      result = reader.run();
      queue.close();
      queue.buildInto(builder, document);
    }
    reader.finishDocument(document);
    makeRoomForLabels(document);
    applyContextualSpacing(document);
    matchLineHeights(document);
  } catch (const std::exception &e) {
    result.ok = false;
    result.warnings.append(QStringLiteral("Erreur de lecture : %1").arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    result.ok = false;
    result.warnings.append(QStringLiteral("Erreur de lecture"));
  }
  return result;
}
} // namespace

ReadResult readRtf(const QByteArray &data, QTextDocument *document, Threads threads)
{
  return readRtfFrom(data, nullptr, document, threads);
}

ReadResult readRtf(const std::shared_ptr<MappedFile> &file, QTextDocument *document, Threads threads)
{
  return file ? readRtfFrom(file->bytes(), file.get(), document, threads) : readRtfFrom(QByteArray(), nullptr, document, threads);
}

struct ProgressiveRead::Private {
  Private(const QByteArray &bytes, std::shared_ptr<MappedFile> mapped, QTextDocument *target)
      : file(std::move(mapped)), data(bytes), rtf(QByteArray::fromRawData(data.constData() + std::max<qsizetype>(0, data.indexOf('{')),
                                                 data.size() - std::max<qsizetype>(0, data.indexOf('{')))),
        document(target), queue(true), reader(rtf, queue), builder(std::make_unique<RtfDocumentBuilder>(target))
  {
  }

  void complete()
  {
    try {
      if (failure)
        std::rethrow_exception(failure);
      reader.finishDocument(document);
      makeRoomForLabels(document);
      applyContextualSpacing(document);
    } catch (const std::exception &e) {
      result.ok = false;
      result.warnings.append(QStringLiteral("Erreur de lecture : %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
      result.ok = false;
      result.warnings.append(QStringLiteral("Erreur de lecture"));
    }
    builder.reset(); // the document reports the last changes, and takes undo history again
    finished = true;
  }

  const std::shared_ptr<MappedFile> file; // holds data, when it is a mapped file's
  const QByteArray data;
  const QByteArray rtf;
  QTextDocument *document;
  BuildQueue queue;
  Reader reader;
  std::unique_ptr<RtfDocumentBuilder> builder;
  std::thread thread;
  ReadResult result;     // the reading thread's until it is joined
  std::exception_ptr failure;
  bool finished = false;
};

ProgressiveRead::ProgressiveRead(const QByteArray &data, QTextDocument *document)
    : ProgressiveRead(data, nullptr, document)
{
}

ProgressiveRead::ProgressiveRead(std::shared_ptr<MappedFile> file, QTextDocument *document)
    : ProgressiveRead(file ? file->bytes() : QByteArray(), file, document)
{
}

ProgressiveRead::ProgressiveRead(const QByteArray &data, std::shared_ptr<MappedFile> file, QTextDocument *document)
    : d(std::make_unique<Private>(data, std::move(file), document))
{
  Private &p = *d;
  p.queue.setReadPosition([&p] {
    const std::size_t position = p.reader.readPosition();
    if (p.file)
      p.file->passed(position + static_cast<std::size_t>(p.rtf.constData() - p.data.constData()));
    return static_cast<qsizetype>(position);
  });
  p.thread = std::thread([&p] {
    try {
      p.result = p.reader.run();
      p.queue.close();
    } catch (const BuildQueue::Cancelled &) {
      p.queue.closeWithoutRest();
    } catch (...) {
      p.failure = std::current_exception();
      p.queue.closeWithoutRest();
    }
  });
}

ProgressiveRead::~ProgressiveRead()
{
  if (d->thread.joinable()) {
    d->queue.cancel();
    d->thread.join();
  }
}

bool ProgressiveRead::buildFor(std::chrono::milliseconds budget)
{
  Private &p = *d;
  if (p.finished)
    return true;
  bool all = false;
  try {
    all = p.queue.buildUntil(*p.builder, p.document, std::chrono::steady_clock::now() + budget);
  } catch (...) {
    // Building failed (memory): the reader is stopped and the document kept as far as it went.
    p.thread.join();
    p.failure = std::current_exception();
    p.complete();
    return true;
  }
  if (!all) {
    p.builder->showSoFar();
    return false;
  }
  p.thread.join();
  p.complete();
  return true;
}

bool ProgressiveRead::done() const { return d->finished; }

double ProgressiveRead::fraction() const
{
  if (d->finished || d->rtf.isEmpty())
    return 1.0;
  return std::clamp(double(d->queue.builtTo()) / double(d->rtf.size()), 0.0, 1.0);
}

const ReadResult &ProgressiveRead::result() const { return d->result; }

} // namespace tesmo::rtf
