#include "rtf/RtfKeptGroups.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfTabs.h"
#include "rtf/RtfTokenizer.h"
#include "rtf/Units.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tesmo::rtf {

namespace {

// Words whose parameter is a font number or a colour number: renumbered with the piece.
constexpr std::array<std::string_view, 8> kFontWords = {"adeff", "af", "f", "pnf", "stshfbi", "stshfdbch", "stshfhich", "stshfloch"};
constexpr std::array<std::string_view, 18> kColorWords = {
    "brdrcf",  "cb",      "cbpat",      "cf",         "cfpat",   "chcbpat",     "chcfpat",     "clcbpat",
    "clcbpatraw", "clcfpat", "clcfpatraw", "highlight", "pncf", "tscellcbpat", "tscellcfpat", "trcbpat",
    "trcfpat", "ulc"};

// Groups in the text kept where they stand; any other group the reader skips there is a
// program's private note. Before the first paragraph and after a section break every group is
// kept.
constexpr std::array<std::string_view, 36> kAnchoredDestinations = {
    "aftncn", "aftnsep", "aftnsepc", "annotation", "atndate", "atnauthor", "atnicn", "atnid", "atnparent",
    "atnref", "atntime", "atrfend", "atrfstart", "bkmkend", "bkmkstart", "do", "footer", "footerf",
    "footerl", "footerr", "footnote", "ftncn", "ftnsep", "ftnsepc", "header", "headerf", "headerl",
    "headerr", "pnseclvl", "rxe", "shp", "shpgrp", "shpinst", "tc", "txe", "xe"};

// The paper and margins, in the order of the page properties (model::PageWidth on), for the
// document and for its first section.
constexpr std::array<std::string_view, 6> kDocumentPageWords = {"paperw", "paperh", "margl", "margr", "margt", "margb"};
constexpr std::array<std::string_view, 6> kSectionPageWords = {"pgwsxn", "pghsxn", "marglsxn", "margrsxn", "margtsxn", "margbsxn"};
constexpr int kMaxPageTwips = 31680 * 2; // within 44 inches, as any paper is

bool isOneOf(std::string_view word, const auto &words)
{
  return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr bool isDoubleByte(int codepage)
{
  return codepage == 932 || codepage == 936 || codepage == 949 || codepage == 950 || codepage == 1361;
}

void appendView(QByteArray &out, std::string_view s)
{
  out.append(s.data(), static_cast<qsizetype>(s.size()));
}

// A control word with a new parameter, keeping the delimiter blank the original had.
void appendRenumbered(QByteArray &out, std::string_view raw, std::string_view word, int value)
{
  out.append('\\');
  appendView(out, word);
  out.append(QByteArray::number(value));
  if (!raw.empty() && raw.back() == ' ')
    out.append(' ');
}

constexpr char kHex[] = "0123456789abcdef";

} // namespace

// ---------------------------------------------------------------------------------------------

void KeptRtf::store(QTextFormat &format, int base) const
{
  format.setProperty(base, QString::fromLatin1(rtf));
  format.setProperty(base + 1, fonts);
  format.setProperty(base + 2, colors);
  if (!binary.isEmpty())
    format.setProperty(base + 3, binary);
}

KeptRtf KeptRtf::load(const QTextFormat &format, int base)
{
  KeptRtf kept;
  kept.rtf = format.property(base).toString().toLatin1();
  kept.fonts = format.property(base + 1).toStringList();
  kept.colors = format.property(base + 2).toStringList();
  kept.binary = format.property(base + 3).toByteArray();
  return kept;
}

int KeptRtfBuilder::localFont(int number)
{
  const QString name = m_source.keptFontName(number);
  qsizetype index = m_kept.fonts.indexOf(name);
  if (index < 0) {
    index = m_kept.fonts.size();
    m_kept.fonts.append(name);
  }
  return static_cast<int>(index);
}

int KeptRtfBuilder::localColor(int index)
{
  if (index <= 0)
    return 0;
  const QColor color = m_source.keptColor(index);
  if (!color.isValid())
    return 0; // the automatic colour, or an entry the table does not have
  const QString name = color.name();
  qsizetype local = m_kept.colors.indexOf(name);
  if (local < 0) {
    local = m_kept.colors.size();
    m_kept.colors.append(name);
  }
  return static_cast<int>(local) + 1;
}

KeptRtf KeptRtfBuilder::take()
{
  KeptRtf kept = std::move(m_kept);
  m_kept = KeptRtf();
  return kept;
}

void KeptRtfBuilder::append(std::string_view rtf, const KeptContext &context)
{
  // The code page and \uc in force, per group: \uc counts what the file's readers skip after
  // \uN (inUc), and what readers of this piece will skip (outUc: the \uc1 every Tesmo file
  // states, changed only by the piece's own \uc words).
  struct Level {
    int codepage;
    int dbcsCodepage;
    int inUc;
    int outUc;
  };
  std::vector<Level> levels{{context.codepage, context.dbcsCodepage, std::clamp(context.uc, 0, 10), 1}};
  QByteArray &out = m_kept.rtf;
  if (!m_renumber) // \bin data stays in the text: room for all of it
    out.reserve(out.size() + static_cast<qsizetype>(rtf.size()));

  // Text bytes in a code page, decoded and written as \uN once the text ends.
  QByteArray bytes;
  int bytesCodepage = 0;
  const auto flushBytes = [&] {
    if (bytes.isEmpty())
      return;
    QString text;
    m_decoder.decode(bytes, bytesCodepage, text);
    bytes.clear();
    const int fallbacks = levels.back().outUc;
    for (const QChar c : std::as_const(text)) {
      const char16_t u = c.unicode();
      if (u < 0x80) {
        // As \'hh: a bare letter could lengthen the control word before it.
        out.append("\\'").append(kHex[u >> 4]).append(kHex[u & 15]);
        continue;
      }
      out.append("\\u").append(QByteArray::number(u > 32767 ? int(u) - 65536 : int(u))).append(' ');
      out.append(QByteArray(fallbacks, '?'));
    }
  };
  const auto effectiveCodepage = [&] {
    const Level &level = levels.back();
    return level.dbcsCodepage && !isDoubleByte(level.codepage) ? level.dbcsCodepage : level.codepage;
  };
  const auto addByte = [&](char byte) {
    const int codepage = effectiveCodepage();
    if (!bytes.isEmpty() && codepage != bytesCodepage)
      flushBytes();
    bytesCodepage = codepage;
    bytes.append(byte);
  };

  RtfTokenizer tokenizer(rtf);
  std::size_t last = 0;
  int skip = 0;              // fallback characters of the last \uN still to come
  bool copyFallback = false; // as they are, when readers of the piece skip as many
  bool trailExpected = false; // the last byte led a double-byte pair
  for (;;) {
    const RtfToken token = tokenizer.next();
    if (token.type == RtfToken::End)
      break;
    const std::string_view raw = rtf.substr(token.offset, tokenizer.position() - token.offset);
    const std::string_view gap = rtf.substr(last, token.offset - last); // line breaks
    last = tokenizer.position();
    const bool text = token.type == RtfToken::Text || token.type == RtfToken::HexByte;
    if (!text)
      flushBytes();
    if (bytes.isEmpty())
      appendView(out, gap);
    Level &level = levels.back();

    switch (token.type) {
    case RtfToken::GroupOpen:
      skip = 0;
      if (levels.size() < 100000)
        levels.push_back(level);
      out.append('{');
      break;
    case RtfToken::GroupClose:
      skip = 0;
      if (levels.size() > 1) { // a brace closing more than the piece opened is left out
        levels.pop_back();
        out.append('}');
      }
      break;
    case RtfToken::Text: {
      std::string_view s = token.text;
      if (skip > 0) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(skip), s.size());
        skip -= static_cast<int>(n);
        if (copyFallback)
          appendView(out, s.substr(0, n));
        s.remove_prefix(n);
      }
      // Plain ASCII stays as it is; in a double-byte code page so does ASCII that is not the
      // second byte of a pair.
      const bool doubleByte = isDoubleByte(effectiveCodepage());
      for (const char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80 && !(doubleByte && trailExpected)) {
          flushBytes();
          out.append(c);
        } else {
          trailExpected = doubleByte && !trailExpected && b > 0x80;
          addByte(c);
        }
      }
      break;
    }
    case RtfToken::HexByte:
      if (skip > 0) {
        --skip; // the file's fallback, in its code page: readers of the piece skip it
        if (copyFallback)
          appendView(out, raw);
        break;
      }
      trailExpected = isDoubleByte(effectiveCodepage()) && !trailExpected && token.byte > 0x80;
      addByte(static_cast<char>(token.byte));
      break;
    case RtfToken::ControlSymbol:
      if (token.symbol != '*' && skip > 0) {
        --skip;
        if (copyFallback)
          appendView(out, raw);
        break;
      }
      appendView(out, raw);
      break;
    case RtfToken::Binary:
      skip = 0;
      if (!m_renumber) {
        appendView(out, raw);
        break;
      }
      // The data apart, once (KeptRtf::binary).
      out.append("\\bin0 ");
      {
        const auto length = static_cast<quint64>(token.text.size());
        QByteArray &binary = m_kept.binary;
        binary.reserve(binary.size() + 8 + static_cast<qsizetype>(length));
        for (int i = 0; i < 8; ++i)
          binary.append(static_cast<char>((length >> (8 * i)) & 0xff));
        appendView(binary, token.text);
      }
      break;
    case RtfToken::ControlWord: {
      const std::string_view word = token.word;
      if (skip > 0 && word != "u") {
        --skip;
        // A word as a fallback (readers skip it) would be read as a word of the piece by the
        // writer's renumbering: a plain fallback character stands in its place.
        if (copyFallback)
          out.append('?');
        break;
      }
      skip = 0;
      if (word == "u" && token.hasParameter) {
        copyFallback = level.inUc == level.outUc;
        if (copyFallback) {
          appendView(out, raw);
        } else {
          out.append("\\u").append(QByteArray::number(token.parameter)).append(' ');
          out.append(QByteArray(level.outUc, '?'));
        }
        skip = level.inUc;
      } else if (word == "uc" && token.hasParameter) {
        level.inUc = level.outUc = std::clamp(token.parameter, 0, 10);
        appendView(out, raw);
      } else if (word == "plain") {
        level.codepage = m_source.keptFontCodepage(m_source.keptDefaultFont());
        level.dbcsCodepage = 0;
        appendView(out, raw);
      } else if (m_renumber && token.hasParameter && isOneOf(word, kFontWords)) {
        if (word == "f") {
          level.codepage = m_source.keptFontCodepage(token.parameter);
        } else if (word == "af") {
          const int codepage = m_source.keptFontCodepage(token.parameter);
          level.dbcsCodepage = isDoubleByte(codepage) ? codepage : 0;
        }
        appendRenumbered(out, raw, word, localFont(token.parameter));
      } else if (m_renumber && token.hasParameter && isOneOf(word, kColorWords)) {
        appendRenumbered(out, raw, word, localColor(token.parameter));
      } else {
        appendView(out, raw);
      }
      break;
    }
    case RtfToken::End:
      break;
    }
  }
  flushBytes();
  // A piece cut short by the end of a damaged file is closed, so that it cannot swallow what
  // a writer puts after it.
  out.append(QByteArray(static_cast<qsizetype>(levels.size() - 1), '}'));
}

QByteArray keptTextAsUnicode(std::string_view group, const KeptContext &context, const KeptSource &source,
                             CodepageDecoder &decoder)
{
  // Objects are rarely other than ASCII: those keep their very bytes. They are mostly
  // megabytes of hex, so the high bits are tested eight bytes at a time.
  const char *p = group.data();
  const std::size_t n = group.size();
  std::size_t i = 0;
  bool ascii = true;
  for (; ascii && i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    ascii = (word & 0x8080808080808080ULL) == 0;
  }
  for (; ascii && i < n; ++i)
    ascii = static_cast<unsigned char>(p[i]) < 0x80;
  if (ascii && group.find("\\'") == std::string_view::npos)
    return QByteArray(group.data(), static_cast<qsizetype>(group.size()));
  KeptRtfBuilder builder(source, decoder, /*renumber=*/false);
  KeptContext same = context;
  builder.append(group, same);
  return builder.take().rtf;
}

std::string_view keptDestination(std::string_view group)
{
  RtfTokenizer tokenizer(group);
  for (int i = 0; i < 4; ++i) {
    const RtfToken token = tokenizer.next();
    if (token.type == RtfToken::ControlWord)
      return token.word;
    if (token.type != RtfToken::GroupOpen && !(token.type == RtfToken::ControlSymbol && token.symbol == '*'))
      break;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

KeptGroupReader::KeptGroupReader(const KeptSource &source, CodepageDecoder &decoder)
    : m_stylesheet(source, decoder), m_prologue(source, decoder), m_anchored(source, decoder)
{
}

void KeptGroupReader::sectionBreak(std::string_view word)
{
  m_phase = Phase::Section;
  m_anchored.append(word, KeptContext());
}

void KeptGroupReader::settingWord(std::string_view raw, std::string_view word, bool hasParameter, int parameter)
{
  if (m_phase == Phase::Prologue) {
    // The document's paper and margins live in the page properties, which the writer writes
    // back and the page setup changes; only the other words are kept as they came.
    if (!isOneOf(word, kDocumentPageWords) && word != "landscape")
      m_prologue.append(raw, KeptContext());
    notePageWord(word, hasParameter ? parameter : 0);
  } else if (m_phase == Phase::Section) {
    m_anchored.append(raw, KeptContext());
  }
}

bool KeptGroupReader::group(std::string_view group, const KeptContext &context, bool documentLevel, bool stylesheet)
{
  const std::string_view destination = keptDestination(group);
  // Our own generator replaces the file's; the older copy Word writes beside a picture is not
  // kept, the picture itself is, nor the paragraph for readers without tables in cells, which a
  // writer writes again with each such row.
  if (destination == "generator" || destination == "nonshppict" || destination == "nonesttables")
    return false;
  if (m_phase == Phase::Prologue) {
    (stylesheet || destination == "stylesheet" ? m_stylesheet : m_prologue).append(group, context);
    return true;
  }
  if (m_phase == Phase::Body && !documentLevel && !isOneOf(destination, kAnchoredDestinations))
    return false; // a program's private mark (AbiWord's \*\listtag on every run), not content
  m_anchored.append(group, context);
  return true;
}

bool KeptGroupReader::keptInRuns(std::string_view group)
{
  return isOneOf(keptDestination(group), kAnchoredDestinations);
}

void KeptGroupReader::keptCharacter(std::string_view raw)
{
  m_anchored.append(raw, KeptContext());
}

void KeptGroupReader::notePageWord(std::string_view word, int parameter)
{
  const int value = std::clamp(parameter, 0, kMaxPageTwips);
  for (std::size_t i = 0; i < kDocumentPageWords.size(); ++i) {
    if (word == kDocumentPageWords[i])
      m_page[i] = value;
    else if (word == kSectionPageWords[i])
      m_sectionPage[i] = value;
  }
  if (word == "landscape" || word == "lndscpsxn")
    m_landscape = true;
  if (word == "deftab" && parameter > 0)
    m_defaultTab = std::min(parameter, 31680);
}

double KeptGroupReader::defaultTabPixels() const
{
  return units::twipsToPixels(m_defaultTab > 0 ? m_defaultTab : kDefaultTabTwips);
}

void KeptGroupReader::storeDocumentLevel(QTextDocument *document)
{
  // Default tab stops every \deftab from the text's left edge, 720 twips when the file says nothing.
  QTextOption option = document->defaultTextOption();
  option.setTabStopDistance(defaultTabPixels());
  document->setDefaultTextOption(option);
  QTextFrameFormat format = document->rootFrame()->frameFormat();
  bool changed = false;
  if (!m_stylesheet.isEmpty()) {
    m_stylesheet.take().store(format, model::DocumentStylesheetRtf);
    changed = true;
  }
  if (!m_prologue.isEmpty()) {
    m_prologue.take().store(format, model::DocumentPrologueRtf);
    changed = true;
  }
  if (!m_epilogue.isEmpty()) {
    m_epilogue.store(format, model::DocumentEpilogueRtf);
    changed = true;
  }
  for (int i = 0; i < 6; ++i) {
    const int value = m_sectionPage[i] > 0 ? m_sectionPage[i] : m_page[i];
    if (value > 0) {
      format.setProperty(model::PageWidth + i, value);
      changed = true;
    }
  }
  if (m_landscape) {
    format.setProperty(model::PageLandscape, true);
    changed = true;
  }
  if (changed)
    document->rootFrame()->setFrameFormat(format);
}

std::optional<QPageLayout> keptPageLayout(const QTextDocument &document)
{
  const QTextFrameFormat root = document.rootFrame()->frameFormat();
  bool any = false;
  // Letter paper, 1.25" side and 1" top and bottom margins: what RTF means when a word is absent.
  const int defaults[6] = {12240, 15840, 1800, 1800, 1440, 1440};
  double points[6];
  for (int i = 0; i < 6; ++i) {
    const int twips = root.intProperty(model::PageWidth + i);
    any = any || twips > 0;
    points[i] = units::twipsToPoints(twips > 0 ? twips : defaults[i]);
  }
  if (!any)
    return std::nullopt;
  // The file gives the paper as it lies; a page layout wants it upright and an orientation.
  const bool landscape = points[0] > points[1];
  const QSizeF upright = landscape ? QSizeF(points[1], points[0]) : QSizeF(points[0], points[1]);
  const QPageSize size(upright, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
  // Margins stay on the paper, with room for the text.
  const double width = points[0], height = points[1];
  const QMarginsF margins(std::clamp(points[2], 0.0, width / 3), std::clamp(points[4], 0.0, height / 3),
                          std::clamp(points[3], 0.0, width / 3), std::clamp(points[5], 0.0, height / 3));
  QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
  layout.setMode(QPageLayout::FullPageMode);
  layout.setMargins(margins);
  return layout;
}

void setPageLayout(QTextDocument &document, const QPageLayout &layout)
{
  QTextFrameFormat root = document.rootFrame()->frameFormat();
  // In millimetres, which Qt keeps unrounded for the standard sizes (points are whole there);
  // the paper as it lies, as RTF gives it.
  QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
  if (layout.orientation() == QPageLayout::Landscape)
    paper.transpose();
  const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
  const double mm[6] = {paper.width(), paper.height(), margins.left(), margins.right(), margins.top(), margins.bottom()};
  for (int i = 0; i < 6; ++i)
    root.setProperty(model::PageWidth + i,
                     std::clamp(int(std::lround(mm[i] / 25.4 * 1440)), i < 2 ? 1 : 0, kMaxPageTwips));
  if (layout.orientation() == QPageLayout::Landscape)
    root.setProperty(model::PageLandscape, true);
  else
    root.clearProperty(model::PageLandscape);
  // The first section's own paper words would override the new settings once read back.
  KeptRtf prologue = KeptRtf::load(root, model::DocumentPrologueRtf);
  if (!prologue.isEmpty()) {
    const std::string_view rtf(prologue.rtf.constData(), static_cast<std::size_t>(prologue.rtf.size()));
    QByteArray kept;
    RtfTokenizer tokenizer(rtf);
    std::size_t last = 0;
    for (;;) {
      const RtfToken token = tokenizer.next();
      if (token.type == RtfToken::End)
        break;
      const bool pageWord = token.type == RtfToken::ControlWord
          && (isOneOf(token.word, kSectionPageWords) || token.word == "lndscpsxn");
      appendView(kept, rtf.substr(last, (pageWord ? token.offset : tokenizer.position()) - last));
      last = tokenizer.position(); // a word's delimiting blank goes with it
    }
    appendView(kept, rtf.substr(last));
    prologue.rtf = kept;
    prologue.store(root, model::DocumentPrologueRtf);
  }
  document.rootFrame()->setFrameFormat(root);
}

// ---------------------------------------------------------------------------------------------

QByteArray renumberKept(const KeptRtf &kept, const std::function<int(const QString &)> &fontIndex,
                        const std::function<int(const QColor &)> &colorIndex)
{
  const std::string_view rtf(kept.rtf.constData(), static_cast<std::size_t>(kept.rtf.size()));
  QByteArray out;
  out.reserve(kept.rtf.size() + kept.binary.size() + 16);
  RtfTokenizer tokenizer(rtf);
  std::size_t last = 0;
  qsizetype binaryAt = 0; // the next \bin's data in kept.binary
  for (;;) {
    const RtfToken token = tokenizer.next();
    if (token.type == RtfToken::End)
      break;
    appendView(out, rtf.substr(last, tokenizer.position() - last)); // the gap and the token
    last = tokenizer.position();
    if (token.type == RtfToken::Binary && binaryAt + 8 <= kept.binary.size()) {
      quint64 length = 0;
      for (int i = 0; i < 8; ++i)
        length |= quint64(static_cast<unsigned char>(kept.binary.at(binaryAt + i))) << (8 * i);
      const qsizetype n = static_cast<qsizetype>(std::min<quint64>(length, quint64(kept.binary.size() - binaryAt - 8)));
      out.truncate(out.size() - static_cast<qsizetype>(tokenizer.position() - token.offset));
      out.append("\\bin").append(QByteArray::number(n)).append(' ');
      out.append(kept.binary.constData() + binaryAt + 8, n);
      binaryAt += 8 + n;
      continue;
    }
    if (token.type != RtfToken::ControlWord || !token.hasParameter)
      continue;
    const bool font = isOneOf(token.word, kFontWords);
    if (!font && !isOneOf(token.word, kColorWords))
      continue;
    out.truncate(out.size() - static_cast<qsizetype>(tokenizer.position() - token.offset));
    const std::string_view raw = rtf.substr(token.offset, tokenizer.position() - token.offset);
    int value = 0;
    if (font) {
      const QString name = token.parameter >= 0 && token.parameter < kept.fonts.size() ? kept.fonts.at(token.parameter) : QString();
      value = name.isEmpty() ? 0 : fontIndex(name);
    } else if (token.parameter > 0 && token.parameter <= kept.colors.size()) {
      const QString name = kept.colors.at(token.parameter - 1);
      value = name.isEmpty() ? 0 : colorIndex(QColor(name));
    }
    appendRenumbered(out, raw, token.word, value);
  }
  return out;
}

} // namespace tesmo::rtf
