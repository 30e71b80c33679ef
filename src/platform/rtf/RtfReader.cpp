// The reader proper: tokens from RtfTokenizer, control words looked up in the sorted table and
// routed by kind, then by family (RtfReadCharacters, RtfReadParagraphs, RtfReadTables,
// RtfReadSections, RtfReadDestinations), against a stack of group states (character and
// paragraph formatting, destination, \uc count, code page), text gathered in runs of one format
// (RtfReadText, RtfReadFormats; pictures and objects in RtfReadPictures) and handed to
// RtfDocumentBuilder. The stack is an explicit vector: nothing here recurses on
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
  case Dest::PnTextAfter:
    if (parent.dest == Dest::Pn) {
      QString &text = closing.dest == Dest::PnTextBefore ? m_pn.before : m_pn.after;
      text = m_pnText.take(m_decoder);
      // Controls are no text a writer could give back.
      text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
      // A list level holds 255 characters at most, the number and the texts on both sides of it
      // included: more would be shown, then cut short by a save.
      if (text.size() > 127)
        text.truncate(QChar::isHighSurrogate(text.at(126).unicode()) ? 126 : 127);
    }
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
    // Only the document's style sheet, before the text, is read: the writer finds no other.
    if (closing.stylesheet && parent.dest != Dest::Skip && m_kept.inPrologue())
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
      const bool keptGroup = m_kept.group(bytes, context, documentLevel, closing.stylesheet);
      if (keptGroup)
        ++m_shown; // a group around it that turns out skipped is not kept whole: it would hold it twice
      if (keptGroup && anchored) {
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
  // A destination word directly in the document's own group (a damaged file) would make the
  // whole document that destination, shown as nothing yet kept whole: it is not one.
  const bool documentGroup = m_stack.size() <= 2;
  if (!info) {
    if (ignorable && !documentGroup)
      skipGroup(state); // an optional destination we do not know
    return;
  }
  if (documentGroup && (ignorable || info->kind == WordKind::Skip || info->kind == WordKind::Destination))
    return;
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
// Another program cut the mapped file short while it was read: what follows its new end read as
// zeros, and the user is told that the file was not read whole.
void noteCutShort(const MappedFile *file, ReadResult &result)
{
  if (file && file->cutShort())
    result.warnings.append(QStringLiteral("Le fichier a été raccourci par un autre programme pendant sa lecture"));
}

// What a read does once everything read is built: the same in one go and in slices.
void finishRead(Reader &reader, QTextDocument *document)
{
  reader.finishDocument(document);
  makeRoomForLabels(document);
  applyContextualSpacing(document);
  matchLineHeights(document);
}

// Called in a catch block: the read failed (memory, mostly), the document keeps what was built.
void noteFailure(ReadResult &result)
{
  result.ok = false;
  try {
    throw;
  } catch (const std::exception &e) {
    result.warnings.append(QStringLiteral("Erreur de lecture : %1").arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    result.warnings.append(QStringLiteral("Erreur de lecture"));
  }
}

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
    finishRead(reader, document);
  } catch (...) {
    noteFailure(result);
  }
  noteCutShort(file, result);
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
      finishRead(reader, document);
    } catch (...) {
      noteFailure(result);
    }
    noteCutShort(file.get(), result);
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
