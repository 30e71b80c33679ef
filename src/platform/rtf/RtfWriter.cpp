// The RTF writer: one pass collects the fonts and colours for the header tables, a second
// writes the body. Everything goes out through openGroup/closeGroup/keyword/text so that
// delimiters and line lengths are handled in one place.

#include "RtfWriter.h"

#include "DocumentModel.h"
#include "RtfCellPadding.h"
#include "RtfKeptGroups.h"
#include "RtfLists.h"
#include "RtfShading.h"
#include "RtfStyles.h"
#include "RtfCodepage.h"
#include "RtfObjects.h"
#include "RtfPicture.h"
#include "Units.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tesmo::rtf {
namespace {

// The table a position is in, at any depth. The writer may run beside the thread that shows
// the document, so it finds frames and blocks by position: a QTextCursor would register with
// the document and lay its line out.
const QTextTable *tableAt(const QTextDocument *doc, int position)
{
  for (const QTextFrame *frame = doc->frameAt(position); frame; frame = frame->parentFrame())
    if (const auto *table = qobject_cast<const QTextTable *>(frame))
      return table;
  return nullptr;
}

constexpr int kMaxTableLevel = 8; // deeper tables in cells are written as their cells' paragraphs


// Windows-1252 from Unicode, built once from the system's converter. Index: code point below
// kCp1252Limit; value: the byte, 0 when the character has none.
constexpr char32_t kCp1252Limit = 0x2200; // past U+2122, the highest character of the code page

const std::array<unsigned char, kCp1252Limit> &cp1252FromUnicode()
{
  static const auto table = [] {
    std::array<unsigned char, kCp1252Limit> t{};
    for (int b = 0; b < 0x80; ++b)
      t[b] = static_cast<unsigned char>(b);
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      for (int b = 0xA0; b < 0x100; ++b) // Latin-1 agrees with the code page there
        t[b] = static_cast<unsigned char>(b);
      return t;
    }
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      unsigned char outBuf[4] = {};
      char *inPtr = &in;
      char *outPtr = reinterpret_cast<char *>(outBuf);
      size_t inLeft = 1, outLeft = 4;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outLeft != 0)
        continue; // a hole in the code page (0x81, 0x8D…)
      const char32_t u = outBuf[0] | (outBuf[1] << 8) | (outBuf[2] << 16) | (char32_t(outBuf[3]) << 24);
      if (u >= 0x80 && u < kCp1252Limit)
        t[u] = static_cast<unsigned char>(b);
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

// The byte for a BMP character in Windows-1252, or 0.
inline unsigned char cp1252Byte(char16_t c)
{
  return c < kCp1252Limit ? cp1252FromUnicode()[c] : 0;
}

// The file being written: one byte buffer grown by doubling and written through a raw pointer,
// so that each of the many short pieces costs one copy and no bookkeeping of QByteArray's.
class Output {
public:
  explicit Output(qsizetype reserve = 256)
  {
    m_bytes.resize(std::max<qsizetype>(reserve, 256));
    m_data = m_bytes.data();
    m_pos = m_data;
    m_end = m_data + m_bytes.size();
  }
  // Room for n more bytes; write them from the pointer returned and hand the end to commit().
  char *room(qsizetype n)
  {
    if (m_end - m_pos < n)
      grow(n);
    return m_pos;
  }
  void commit(char *end) { m_pos = end; }
  void append(const char *bytes, qsizetype n)
  {
    std::memcpy(room(n), bytes, size_t(n));
    m_pos += n;
  }
  void appendCString(const char *s) { append(s, qsizetype(std::strlen(s))); }
  template <size_t N>
  Output &operator+=(const char (&literal)[N])
  {
    append(literal, N - 1);
    return *this;
  }
  Output &operator+=(char c)
  {
    *room(1) = c;
    ++m_pos;
    return *this;
  }
  Output &operator+=(const QByteArray &bytes)
  {
    append(bytes.constData(), bytes.size());
    return *this;
  }
  qsizetype size() const { return m_pos - m_data; }
  bool endsWith(QByteArrayView tail) const
  {
    return size() >= tail.size() && std::memcmp(m_pos - tail.size(), tail.data(), size_t(tail.size())) == 0;
  }
  void truncate(qsizetype n) { m_pos = m_data + std::min(n, size()); }
  QByteArray take()
  {
    m_bytes.resize(size());
    return std::move(m_bytes);
  }

private:
  void grow(qsizetype n)
  {
    const qsizetype used = size();
    m_bytes.resize(std::max(m_bytes.size() * 2, used + n));
    m_data = m_bytes.data();
    m_pos = m_data + used;
    m_end = m_data + m_bytes.size();
  }

  QByteArray m_bytes;
  char *m_data = nullptr;
  char *m_pos = nullptr;
  char *m_end = nullptr;
};

constexpr char kHexDigits[] = "0123456789abcdef";

inline void appendHexByte(Output &out, unsigned char b)
{
  out += "\\'";
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
}

inline void appendNumber(Output &out, long long value)
{
  char *p = out.room(24);
  out.commit(std::to_chars(p, p + 24, value).ptr);
}

// The fallback readers without Unicode show: the base letter of a decomposable character when
// the code page has it, a plain blank or hyphen for their typographic variants, else '?'.
unsigned char fallbackByte(char32_t c)
{
  if (c >= 0x2000 && c <= 0x200A)
    return ' ';
  if (c == 0x2010 || c == 0x2011 || c == 0x2212)
    return '-';
  if (c <= 0xFFFF) {
    QChar ch(static_cast<char16_t>(c));
    for (int depth = 0; depth < 3; ++depth) {
      const QString d = ch.decomposition();
      if (d.isEmpty())
        break;
      ch = d.at(0);
      if (const unsigned char b = cp1252Byte(ch.unicode()); b >= 0x20)
        return b;
    }
  }
  return '?';
}

void appendUnicode(Output &out, char16_t unit, unsigned char fallback)
{
  out += "\\u";
  appendNumber(out, unit > 32767 ? int(unit) - 65536 : int(unit));
  if (fallback >= 0x80) {
    appendHexByte(out, fallback);
  } else {
    const bool alnum = (fallback >= '0' && fallback <= '9') || (fallback >= 'a' && fallback <= 'z')
        || (fallback >= 'A' && fallback <= 'Z');
    if (alnum || fallback == ' ')
      out += ' ';
    if (fallback == '\\' || fallback == '{' || fallback == '}')
      out += '\\';
    out += char(fallback);
  }
}

// Escapes text onto out. Every control word written here ends with its own delimiter.
void appendEscaped(Output &out, QStringView text)
{
  const qsizetype n = text.size();
  const char16_t *units = reinterpret_cast<const char16_t *>(text.data());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = units[i];
    if (c >= 0x20 && c < 0x80) {
      // The common case: a stretch of plain ASCII, copied in one go.
      char *p = out.room(2 * (n - i));
      do {
        if (c == '\\' || c == '{' || c == '}')
          *p++ = '\\';
        *p++ = char(c);
        if (++i == n)
          break;
        c = units[i];
      } while (c >= 0x20 && c < 0x80);
      out.commit(p);
      if (i == n)
        break;
    }
    switch (c) {
    case u'\t': out += "\\tab "; continue;
    case 0x2028: out += "\\line "; continue;
    case 0x00A0: out += "\\~"; continue;
    case 0x00AD: out += "\\-"; continue;
    case 0x2011: out += "\\_"; continue;
    case 0xFFFC: continue; // object replacement: objects are written from their formats
    default: break;
    }
    if (c < 0x20)
      continue; // controls have no meaning in RTF text
    if (const unsigned char b = cp1252Byte(c)) {
      appendHexByte(out, b);
      continue;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
      // One \u per UTF-16 unit, as Word writes them; one '?' each, as \uc1 skips one each.
      appendUnicode(out, c, '?');
      appendUnicode(out, units[i + 1], '?');
      ++i;
      continue;
    }
    appendUnicode(out, c, QChar::isSurrogate(c) ? '?' : fallbackByte(c));
  }
}

// ---------------------------------------------------------------------------------------------

constexpr int kLineLength = 200;
constexpr int kMaxEscapeLength = 9; // \u-12345? for one UTF-16 unit

// Characters the escaping drops.
inline bool dropped(char16_t c)
{
  return (c < 0x20 && c != u'\t') || c == 0xFFFC;
}

bool writesNothing(QStringView s)
{
  return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return dropped(c.unicode()); });
}

// Where to break a run of text that does not fit in the room left on the line: the first blank
// or escaped character once the written length would pass the room, or -1 when there is none.
qsizetype textBreak(QStringView s, qsizetype room)
{
  qsizetype written = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (dropped(c))
      continue; // not written: no break before it, or the file read back would break elsewhere
    const bool escaped = c >= 0x80 || c == '\\' || c == '{' || c == '}' || c == '\t';
    if (written >= room && i > 0 && (c == ' ' || (escaped && !QChar::isLowSurrogate(c))))
      return i;
    written += c < 0x80 ? (escaped ? 5 : 1) : cp1252Byte(c) ? 4 : kMaxEscapeLength;
  }
  return -1;
}

struct ParagraphProperties {
  bool computed = false;
  bool pageBefore = false;
  bool pageAfter = false;
  QByteArray words; // alignment, indents, spacing and kept words, as written after \pard
};

struct RunProperties {
  enum Kind { Text, Picture, Hidden, Kept };
  bool computed = false;
  mutable QByteArray signature[2]; // Writer::textSignature, left to right and right to left
  Kind kind = Text;
  bool plain = true;       // nothing to write: the document's default character format
  QByteArray instruction;  // the field the run belongs to, if any
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool doubleStrike = false;
  int caps = 0;    // 1 capitals, 2 small capitals
  int expand = 0;  // letter spacing, twips
  int offset = 0;  // raised (negative: lowered), half points
  QTextCharFormat::UnderlineStyle underline = QTextCharFormat::NoUnderline;
  QTextCharFormat::VerticalAlignment valign = QTextCharFormat::AlignNormal;
  int font = 0;
  int halfPoints = 0;
  int color = 0;      // colour table index, 0 = auto
  int background = 0; // colour table index, 0 = none
  bool highlight = false;
  bool footnoteMark = false; // written as \chftn
  int language = 0;          // \lang, 0 for the document's
  bool noProof = false;
  // Right-to-left text: \rtlch or \ltrch (2, 1; 0 neither), \loch, \hich or \dbch (1 to 3),
  // and the associated properties as read (-1 or 0 where not given).
  int direction = 0;
  int charKind = 0;
  int assocFont = -1;
  int assocHalfPoints = 0;
  int assocBold = -1;
  int assocItalic = -1;
  bool associated() const { return assocFont >= 0 || assocHalfPoints > 0 || assocBold >= 0 || assocItalic >= 0; }
};

// The 16 colours Word can highlight with; \highlight is written only for these.
bool isStandardHighlight(QRgb rgb)
{
  static constexpr QRgb kColors[] = {
      0xff000000, 0xff0000ff, 0xff00ffff, 0xff00ff00, 0xffff00ff, 0xffff0000, 0xffffff00, 0xffffffff,
      0xff000080, 0xff008080, 0xff008000, 0xff800080, 0xff800000, 0xff808000, 0xff808080, 0xffc0c0c0,
  };
  rgb |= 0xff000000;
  for (QRgb c : kColors)
    if (c == rgb)
      return true;
  return false;
}

class Writer {
public:
  explicit Writer(const QTextDocument *document, bool scratch = false);
  QByteArray write();
  void setProgress(std::atomic<int> *progress) { m_progress = progress; }

private:
  // Output primitives.
  void openGroup();
  void closeGroup();
  void keyword(const char *name);
  void keyword(const char *name, long long value);
  void destination(const char *name); // {\*\name  (the caller closes the group)
  void hexChar(unsigned char b);
  void text(QStringView s);
  void rawRtf(const QByteArray &bytes); // a verbatim group or control words kept from a file
  void hexData(const QByteArray &bytes);
  void breakLongLine();

  // Pass one.
  void collect();
  const RunProperties &runProperties(const QTextFragment &fragment);
  int fontIndex(const QString &family);
  int colorIndex(const QColor &color);

  // Pass two.
  void writeHeader();
  void writeFrame(const QTextFrame *frame);
  void writeTable(const QTextTable *table);
  void writeBlock(const QTextBlock &block, bool inTable, const char *terminator);
  void writeParagraphProperties(const QTextBlockFormat &format, bool inList);
  void writeShadingAndBorders(const QTextFormat &format, const char *background, bool cell);
  void writeFragments(const QTextBlock &block);
  void writeRun(const QTextFragment &fragment, const RunProperties &p);
  void writeText(const QString &s, const RunProperties &p);
  void writeTextWords(const RunProperties &p, bool rightToLeft);
  const QByteArray &textSignature(const RunProperties &p, bool rightToLeft);
  void writeKeptRun(const std::vector<QTextFragment> &fragments);
  void undoStyleFormatting(const QTextBlockFormat &bf);
  void writeHidden(const std::vector<QTextFragment> &fragments, const RunProperties &p);
  void writeRunKeywords(const RunProperties &p);
  bool isDefault(const RunProperties &p) const;
  void writeImage(const QTextImageFormat &format);
  void writePicture(const QTextImageFormat &format);
  void openField(const QByteArray &instruction);
  void closeField();
  // Kept RTF (RtfKeptGroups): fonts and colours into the tables, the piece with their numbers.
  void collectKept(const QTextFormat &format, int base);
  void writeKept(const QTextFormat &format, int base, bool inParagraph = false);
  bool startsSection(const QTextBlock &block) const;

  const QTextDocument *m_doc;
  std::atomic<int> *m_progress = nullptr;
  Output m_out;
  qsizetype m_lineStart = 0;
  bool m_needDelimiter = false;

  QString m_defaultFamily;
  int m_defaultHalfPoints = 24;
  bool m_defaultBold = false;
  // Some paragraph, or the kept section or document settings, are right-to-left: the others say
  // they are not.
  bool m_rightToLeftAround = false;
  bool m_defaultItalic = false;

  QStringList m_fonts;
  QHash<QString, int> m_fontIndex;  // by the family asked for
  QHash<QString, int> m_fontByName; // by the name written
  std::unique_ptr<ListWriter> m_lists; // the list table and each list paragraph's words
  QList<QRgb> m_colors;
  QHash<QRgb, int> m_colorIndex;
  std::vector<RunProperties> m_runs; // by character format index
  std::vector<ParagraphProperties> m_paragraphs; // by block format index
  int m_tableLevel = 0; // of the table being written: 2 and more inside a cell
  bool m_skipSection = false; // the section break that starts this block is written already
  StyleSheet m_stylesheet; // the document's, read back when a paragraph names a style
  bool m_stylesheetRead = false;
};

Writer::Writer(const QTextDocument *document, bool scratch) : m_doc(document)
{
  if (scratch)
    return; // only writes pieces through the primitives
  const QFont font = document->defaultFont();
  m_defaultFamily = font.family();
  const double pt = font.pointSizeF() > 0 ? font.pointSizeF()
      : font.pixelSize() > 0 ? units::pixelsToPoints(font.pixelSize()) : 12.0;
  m_defaultHalfPoints = int(std::lround(pt * 2));
  m_defaultBold = font.weight() >= QFont::DemiBold;
  m_defaultItalic = font.italic();
  fontIndex(m_defaultFamily);
  m_runs.resize(document->allFormats().size());
}

// --- primitives -------------------------------------------------------------------------------

void Writer::breakLongLine()
{
  if (m_out.size() - m_lineStart > kLineLength) {
    m_out += "\r\n";
    m_lineStart = m_out.size();
  }
}

void Writer::openGroup()
{
  breakLongLine();
  m_out += '{';
  m_needDelimiter = false;
}

void Writer::closeGroup()
{
  m_out += '}';
  m_needDelimiter = false;
}

void Writer::keyword(const char *name)
{
  breakLongLine();
  m_out += '\\';
  m_out.appendCString(name);
  m_needDelimiter = true;
}

void Writer::keyword(const char *name, long long value)
{
  keyword(name);
  appendNumber(m_out, value);
}

void Writer::destination(const char *name)
{
  openGroup();
  // No line break between \* and its word: some readers look for the word right after it.
  m_out += "\\*\\";
  m_out.appendCString(name);
  m_needDelimiter = true;
}

void Writer::hexChar(unsigned char b)
{
  appendHexByte(m_out, b);
  m_needDelimiter = false;
}

void Writer::text(QStringView s)
{
  if (s.isEmpty())
    return;
  if (m_needDelimiter) {
    m_out += ' ';
    m_needDelimiter = false;
  }
  // Long runs are broken before a blank or an escape: readers drop CR and LF, and neither
  // a blank nor a backslash joins with what came before.
  while (!s.isEmpty()) {
    const qsizetype room = kLineLength - (m_out.size() - m_lineStart);
    const qsizetype cut = s.size() * kMaxEscapeLength <= room ? -1 : textBreak(s, room);
    if (cut < 0) {
      appendEscaped(m_out, s);
      return;
    }
    appendEscaped(m_out, s.first(cut));
    m_out += "\r\n";
    m_lineStart = m_out.size();
    s = s.sliced(cut);
  }
}

void Writer::rawRtf(const QByteArray &bytes)
{
  if (bytes.isEmpty())
    return;
  breakLongLine();
  m_out += bytes;
  const char last = bytes.back();
  // Kept control words may end in a word or number that the next text would lengthen.
  m_needDelimiter = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9');
  const qsizetype nl = bytes.lastIndexOf('\n');
  if (nl >= 0)
    m_lineStart = m_out.size() - (bytes.size() - nl - 1);
}

void Writer::hexData(const QByteArray &bytes)
{
  constexpr qsizetype kBytesPerLine = 64;
  const qsizetype n = bytes.size();
  m_out.room(n * 2 + n / kBytesPerLine * 2 + 4);
  m_out += "\r\n";
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
  char line[kBytesPerLine * 2 + 2];
  for (qsizetype i = 0; i < n; i += kBytesPerLine) {
    const qsizetype count = std::min(kBytesPerLine, n - i);
    char *o = line;
    for (qsizetype k = 0; k < count; ++k) {
      *o++ = kHexDigits[p[i + k] >> 4];
      *o++ = kHexDigits[p[i + k] & 15];
    }
    *o++ = '\r';
    *o++ = '\n';
    m_out.append(line, o - line);
  }
  m_lineStart = m_out.size();
  m_needDelimiter = false;
}

// --- pass one: fonts and colours --------------------------------------------------------------

int Writer::fontIndex(const QString &family)
{
  const auto it = m_fontIndex.constFind(family);
  if (it != m_fontIndex.constEnd())
    return it.value();
  // Families that read back alike are one font of the table, as they will be once read.
  const QString name = fontTableName(family);
  int index = 0;
  if (const auto same = m_fontByName.constFind(name); same != m_fontByName.constEnd()) {
    index = same.value();
  } else if (!name.isEmpty() || m_fonts.isEmpty()) {
    index = int(m_fonts.size());
    m_fonts.append(name);
    m_fontByName.insert(name, index);
  } // else a name that reads back as none: the document's font, as it will read
  m_fontIndex.insert(family, index);
  return index;
}

int Writer::colorIndex(const QColor &color)
{
  const QRgb rgb = color.rgb() | 0xff000000;
  const auto it = m_colorIndex.constFind(rgb);
  if (it != m_colorIndex.constEnd())
    return it.value();
  m_colors.append(rgb);
  const int index = int(m_colors.size()); // entry 0 is the automatic colour
  m_colorIndex.insert(rgb, index);
  return index;
}

const RunProperties &Writer::runProperties(const QTextFragment &fragment)
{
  const int index = fragment.charFormatIndex();
  if (index >= int(m_runs.size()))
    m_runs.resize(index + 1);
  RunProperties &p = m_runs[index];
  if (p.computed)
    return p;
  p.computed = true;
  const QTextCharFormat f = fragment.charFormat();
  p.kind = f.isImageFormat() || f.objectType() == model::OleObject ? RunProperties::Picture
      : f.objectType() == model::HiddenTextObject ? RunProperties::Hidden
      : f.objectType() == model::KeptGroupObject ? RunProperties::Kept : RunProperties::Text;
  p.footnoteMark = f.boolProperty(model::FootnoteMark);
  if (p.kind == RunProperties::Kept)
    collectKept(f, model::KeptRtf);
  p.instruction = f.property(model::FieldInstruction).toByteArray();
  if (p.instruction.isEmpty() && f.isAnchor() && !f.anchorHref().isEmpty())
    p.instruction = "HYPERLINK \"" + f.anchorHref().toUtf8() + '"';

  p.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : m_defaultBold;
  p.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : m_defaultItalic;
  p.strike = f.fontStrikeOut();
  p.doubleStrike = p.strike && f.boolProperty(model::DoubleStrike);
  p.language = f.intProperty(model::Language);
  p.noProof = f.boolProperty(model::NoProof);
  if (f.hasProperty(QTextFormat::FontCapitalization))
    p.caps = f.fontCapitalization() == QFont::AllUppercase ? 1 : f.fontCapitalization() == QFont::SmallCaps ? 2 : 0;
  if (f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing)
    p.expand = units::pixelsToWholeTwips(f.fontLetterSpacing());
  p.underline = f.underlineStyle();
  if (p.underline == QTextCharFormat::SpellCheckUnderline)
    p.underline = QTextCharFormat::NoUnderline; // a squiggle of the editor, not of the text
  p.valign = f.verticalAlignment();

  QString family;
  const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
  if (!families.isEmpty())
    family = families.first();
  if (family.isEmpty())
    family = f.property(QTextFormat::FontFamily).toString();
  if (f.hasProperty(model::FontNameRead) && f.stringProperty(model::FontNameShown) == family)
    family = f.stringProperty(model::FontNameRead); // shown in another face, but still the file's font
  p.font = family.isEmpty() ? 0 : fontIndex(family);

  if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
    p.halfPoints = int(std::lround(f.fontPointSize() * 2));
  else if (f.hasProperty(QTextFormat::FontPixelSize) && f.intProperty(QTextFormat::FontPixelSize) > 0)
    p.halfPoints = int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 1.5));
  else
    p.halfPoints = m_defaultHalfPoints;
  if (f.hasProperty(QTextFormat::TextBaselineOffset) && p.valign == QTextCharFormat::AlignNormal)
    p.offset = int(std::lround(f.baselineOffset() * p.halfPoints / 100.0));

  const QBrush fg = f.foreground();
  p.color = fg.style() == Qt::NoBrush ? 0 : colorIndex(fg.color());
  const QBrush bg = f.background();
  if (bg.style() != Qt::NoBrush && bg.color().alpha() > 0) {
    p.background = colorIndex(bg.color());
    p.highlight = isStandardHighlight(bg.color().rgb());
  }
  p.direction = f.intProperty(model::CharacterDirection);
  p.charKind = f.intProperty(model::CharacterKind);
  // The set shown is written as the one it came as; the other one as it was kept.
  const auto keptSet = [&](int base, int &font, int &halfPoints, int &bold, int &italic) {
    if (const QString family = f.stringProperty(base); !family.isEmpty())
      font = fontIndex(family);
    if (f.hasProperty(base + 1))
      halfPoints = int(std::lround(f.doubleProperty(base + 1) * 2));
    if (f.hasProperty(base + 2))
      bold = f.boolProperty(base + 2);
    if (f.hasProperty(base + 3))
      italic = f.boolProperty(base + 3);
  };
  if (f.boolProperty(model::ShowsAssociated)) {
    p.assocFont = p.font;
    p.assocHalfPoints = p.halfPoints;
    const bool shownBold = p.bold, shownItalic = p.italic;
    int bold = p.bold, italic = p.italic;
    keptSet(model::RegularFamily, p.font, p.halfPoints, bold, italic);
    p.bold = bold;
    p.italic = italic;
    // Without \ab or \ai the regular weight and slant are the associated ones too.
    p.assocBold = shownBold != p.bold || shownBold ? int(shownBold) : -1;
    p.assocItalic = shownItalic != p.italic || shownItalic ? int(shownItalic) : -1;
  } else {
    keptSet(model::AssociatedFamily, p.assocFont, p.assocHalfPoints, p.assocBold, p.assocItalic);
  }
  // Only text is written with its direction and associated properties.
  p.plain = isDefault(p) && (p.kind != RunProperties::Text || (p.direction == 0 && p.charKind == 0 && !p.associated()));
  return p;
}

void Writer::collectKept(const QTextFormat &format, int base)
{
  for (const QString &family : format.property(base + 1).toStringList())
    if (!family.isEmpty())
      fontIndex(family);
  for (const QString &color : format.property(base + 2).toStringList())
    if (!color.isEmpty())
      colorIndex(QColor(color));
}

void Writer::writeKept(const QTextFormat &format, int base, bool inParagraph)
{
  KeptRtf kept = KeptRtf::load(format, base);
  if (inParagraph && kept.isSectionBreak()) {
    // The paragraphs around a section break were joined: the break is gone, and the text
    // takes the settings of the section that followed it, as word processors do.
    kept.rtf.remove(0, 5);
    if (kept.rtf.startsWith(' '))
      kept.rtf.remove(0, 1);
  }
  if (kept.isEmpty())
    return;
  rawRtf(renumberKept(kept, [this](const QString &family) { return fontIndex(family); },
                      [this](const QColor &color) { return colorIndex(color); }));
}

// True when the block begins with a kept section break that the block before it ends with.
bool Writer::startsSection(const QTextBlock &block) const
{
  const auto it = block.begin();
  if (it.atEnd())
    return false;
  const QTextCharFormat f = it.fragment().charFormat();
  if (f.objectType() != model::KeptGroupObject || !it.fragment().text().startsWith(QChar::ObjectReplacementCharacter)
      || !KeptRtf::startsWithSectionBreak(f.property(model::KeptRtf).toString().toLatin1()))
    return false;
  // The paragraph before ends with it: outside tables, in the same cell, or just before the table
  // whose first paragraph this is (where a file had it).
  const QTextBlock before = block.previous();
  if (!before.isValid())
    return false;
  const QTextTable *table = tableAt(m_doc, block.position());
  const QTextTable *tableBefore = tableAt(m_doc, before.position());
  if (table && !tableBefore)
    return block.position() == table->firstPosition();
  return table == tableBefore && (!table || table->cellAt(block.position()) == table->cellAt(before.position()));
}

namespace {

// The line Qt draws on one side (top, bottom, left, right) of a cell, as a file line; style 0
// for none of the cell's own.
ShownBorder qtLine(const QTextTableCellFormat &cell, std::size_t side)
{
  if (!cell.hasProperty(kCellLineStyle[side]))
    return ShownBorder{};
  // Qt's default width of a line with a style is 3 pixels.
  const double width = cell.hasProperty(kCellLineWidth[side]) ? cell.doubleProperty(kCellLineWidth[side]) : 3;
  return lineFromQt(static_cast<QTextFrameFormat::BorderStyle>(cell.intProperty(kCellLineStyle[side])), width,
                    cell.brushProperty(kCellLineBrush[side]));
}

// Whether a file's line is shown as Qt's line on a side.
bool showsAs(const ShownBorder &file, const QTextTableCellFormat &cell, std::size_t side)
{
  if (file.style == 0 || !cell.hasProperty(kCellLineStyle[side]))
    return file.style == 0 && !cell.hasProperty(kCellLineStyle[side]);
  const double width = cell.hasProperty(kCellLineWidth[side]) ? cell.doubleProperty(kCellLineWidth[side]) : 3;
  const QBrush brush = cell.brushProperty(kCellLineBrush[side]);
  const QColor color = brush.style() == Qt::NoBrush ? QColor(Qt::black) : brush.color();
  return cell.intProperty(kCellLineStyle[side]) == qtBorderStyle(file.style) && width == shownLineWidth(file) &&
         color == (file.color.isValid() ? file.color : QColor(Qt::black));
}

// A cell's own lines (model::CellBorders), decoded once for the cells that share them.
ShownBorders ownCellLines(const QTextFormat &format)
{
  constexpr qsizetype kKept = 256;
  thread_local QHash<QString, ShownBorders> decoded;
  const QString text = format.stringProperty(model::CellBorders);
  if (text.isEmpty())
    return ShownBorders{};
  if (const auto found = decoded.constFind(text); found != decoded.constEnd())
    return *found;
  if (decoded.size() >= kKept)
    decoded.clear();
  return *decoded.insert(text, decodeBorders(text));
}

// A cell's lines (top, bottom, left, right) as they are written: the file's own lines
// (model::CellBorders) while, with those of the cells beside, they still give what Qt shows;
// else Qt's lines. In a table that draws a grid (Qt's table border), a side without a line of
// its own has a thin one.
ShownBorders writtenCellLines(const QTextTable *table, int row, int column, bool grid)
{
  const QTextTableCell cell = table->cellAt(row, column);
  const QTextTableCellFormat format = cell.format().toTableCellFormat();
  const ShownBorders own = ownCellLines(format);
  const auto ownOf = [&](int r, int c, std::size_t side) {
    const QTextTableCell other = table->cellAt(r, c);
    if (!other.isValid() || other == cell)
      return ShownBorder{};
    return ownCellLines(other.format())[side];
  };
  ShownBorders lines;
  for (std::size_t side = 0; side < 4; ++side) {
    if (!format.hasProperty(kCellLineStyle[side])) {
      if (grid)
        lines[side] = ShownBorder{1, 10, 0, QColor()};
      continue;
    }
    if (showsAs(own[side], format, side)) {
      lines[side] = own[side];
      continue;
    }
    // The cell beside may give the line shown here.
    ShownBorder winner;
    switch (side) {
    case 0: winner = collapsedLine(ownOf(cell.row() - 1, cell.column(), 1), own[0]); break;
    case 1: winner = collapsedLine(own[1], ownOf(cell.row() + cell.rowSpan(), cell.column(), 0)); break;
    case 2: winner = collapsedLine(ownOf(cell.row(), cell.column() - 1, 3), own[2]); break;
    default: winner = collapsedLine(own[3], ownOf(cell.row(), cell.column() + cell.columnSpan(), 2)); break;
    }
    lines[side] = showsAs(winner, format, side) ? own[side] : qtLine(format, side);
  }
  return lines;
}

} // namespace

void Writer::collect()
{
  m_lists = std::make_unique<ListWriter>(m_doc, [this](const QString &family) { return fontIndex(family); });
  const QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
  for (const int base : {model::DocumentStylesheetRtf, model::DocumentPrologueRtf, model::DocumentEpilogueRtf})
    collectKept(root, base);
  const QByteArray prologue = KeptRtf::load(root, model::DocumentPrologueRtf).rtf;
  m_rightToLeftAround = prologue.contains("\\rtlsect") || prologue.contains("\\rtldoc");
  for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
    m_rightToLeftAround = m_rightToLeftAround || block.blockFormat().layoutDirection() == Qt::RightToLeft;
    for (auto it = block.begin(); !it.atEnd(); ++it)
      runProperties(it.fragment());
  }
  // Shading of paragraphs and cells, colours of paragraph borders.
  for (const QTextFormat &format : m_doc->allFormats()) {
    if (!format.isBlockFormat() && !format.isTableCellFormat())
      continue;
    if (const QBrush bg = format.background(); bg.style() != Qt::NoBrush)
      colorIndex(bg.color());
    const bool cell = format.isTableCellFormat();
    for (const ShownBorder &border : decodeBorders(format.stringProperty(cell ? model::CellBorders : model::ParagraphBorders)))
      if (border.style && border.color.isValid())
        colorIndex(border.color);
    for (std::size_t side = 0; cell && side < 4; ++side)
      if (const ShownBorder line = qtLine(format.toTableCellFormat(), side); line.style && line.color.isValid())
        colorIndex(line.color);
  }
}

void Writer::writeShadingAndBorders(const QTextFormat &format, const char *background, bool cell)
{
  if (const QBrush bg = format.background(); bg.style() != Qt::NoBrush)
    keyword(background, colorIndex(bg.color()));
  if (cell)
    return;
  static const char *const kSides[] = {"brdrt", "brdrb", "brdrl", "brdrr"};
  const ShownBorders borders = decodeBorders(format.stringProperty(model::ParagraphBorders));
  for (std::size_t side = 0; side < 4; ++side) {
    const ShownBorder &b = borders[side];
    if (!b.style)
      continue;
    keyword(kSides[side]);
    keyword(borderStyleWord(b.style));
    if (b.width)
      keyword("brdrw", b.width);
    if (b.space)
      keyword("brsp", b.space);
    if (b.color.isValid())
      keyword("brdrcf", colorIndex(b.color));
  }
}

// --- pass two: the body -----------------------------------------------------------------------

// The family class readers use to substitute a font they lack.
const char *fontFamilyKeyword(const QString &name)
{
  const QString n = name.toLower();
  if (n == u"symbol" || n.startsWith(u"wingdings") || n.startsWith(u"webdings"))
    return "ftech";
  if (n.contains(u"mono") || n.contains(u"courier") || n.contains(u"consol"))
    return "fmodern";
  if (n.contains(u"sans") || n.contains(u"arial") || n.contains(u"helvetica") || n.contains(u"verdana")
      || n.contains(u"tahoma") || n.contains(u"calibri"))
    return "fswiss";
  if (n.contains(u"serif") || n.contains(u"times") || n.contains(u"roman") || n.contains(u"georgia")
      || n.contains(u"cambria") || n.contains(u"garamond"))
    return "froman";
  return "fnil";
}

void Writer::writeHeader()
{
  openGroup();
  keyword("rtf", 1);
  keyword("ansi");
  keyword("ansicpg", 1252);
  keyword("deff", 0);
  if (const int language = m_doc->rootFrame()->frameFormat().intProperty(model::DocumentLanguage); language > 0)
    keyword("deflang", language);

  openGroup();
  keyword("fonttbl");
  for (int i = 0; i < m_fonts.size(); ++i) {
    openGroup();
    keyword("f", i);
    const char *family = fontFamilyKeyword(m_fonts.at(i));
    keyword(family);
    keyword("fcharset", qstrcmp(family, "ftech") == 0 ? 2 : 0);
    QString name = m_fonts.at(i);
    name.remove(u';');
    text(name);
    m_out += ';';
    closeGroup();
  }
  closeGroup();

  openGroup();
  keyword("colortbl");
  m_out += ';';
  m_needDelimiter = false;
  for (QRgb rgb : std::as_const(m_colors)) {
    keyword("red", qRed(rgb));
    keyword("green", qGreen(rgb));
    keyword("blue", qBlue(rgb));
    m_out += ';';
    m_needDelimiter = false;
  }
  closeGroup();

  const QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
  writeKept(root, model::DocumentStylesheetRtf);

  // The default size again where readers take a document default from, so that a file read
  // back does not carry the size on every run.
  destination("defchp");
  keyword("fs", m_defaultHalfPoints);
  closeGroup();

  if (!m_lists->isEmpty()) {
    rawRtf(m_lists->listTable());
    m_lineStart = m_out.size();
    m_needDelimiter = false;
  }

  destination("generator");
  text(u"Tesmo");
  m_out += ';';
  closeGroup();

  // The paper and margins, from the page properties (the reader keeps them there alone).
  static constexpr const char *kPageWords[] = {"paperw", "paperh", "margl", "margr", "margt", "margb"};
  for (int i = 0; i < 6; ++i)
    if (const int twips = root.intProperty(model::PageWidth + i); twips > 0)
      keyword(kPageWords[i], twips);
  if (root.boolProperty(model::PageLandscape))
    keyword("landscape");

  // The file's information, document and first section settings, headers and footers.
  writeKept(root, model::DocumentPrologueRtf);

  keyword("uc", 1);
  // The document's default character format, which every run inherits.
  keyword("f", 0);
  keyword("fs", m_defaultHalfPoints);
  if (m_defaultBold)
    keyword("b");
  if (m_defaultItalic)
    keyword("i");
  m_out += "\r\n";
  m_lineStart = m_out.size();
}

// Whether two runs are written with the same words (writeRunKeywords), in the same field.
bool keywordsAlike(const RunProperties &a, const RunProperties &b)
{
  return a.instruction == b.instruction && a.bold == b.bold && a.italic == b.italic && a.strike == b.strike &&
         a.doubleStrike == b.doubleStrike && a.caps == b.caps && a.expand == b.expand && a.offset == b.offset &&
         a.underline == b.underline && a.valign == b.valign && a.font == b.font && a.halfPoints == b.halfPoints &&
         a.color == b.color && a.background == b.background && a.highlight == b.highlight;
}


bool Writer::isDefault(const RunProperties &p) const
{
  return p.font == 0 && p.halfPoints == m_defaultHalfPoints && p.bold == m_defaultBold
      && p.italic == m_defaultItalic && !p.strike && !p.caps && !p.expand && !p.offset
      && p.underline == QTextCharFormat::NoUnderline
      && p.valign == QTextCharFormat::AlignNormal && p.color == 0 && p.background == 0 && !p.language
      && !p.noProof;
}

void Writer::writeRunKeywords(const RunProperties &p)
{
  if (p.font != 0)
    keyword("f", p.font);
  if (p.halfPoints != m_defaultHalfPoints)
    keyword("fs", p.halfPoints);
  if (p.bold != m_defaultBold)
    p.bold ? keyword("b") : keyword("b", 0);
  if (p.italic != m_defaultItalic)
    p.italic ? keyword("i") : keyword("i", 0);
  switch (p.underline) {
  case QTextCharFormat::NoUnderline:
  case QTextCharFormat::SpellCheckUnderline: break;
  case QTextCharFormat::SingleUnderline: keyword("ul"); break;
  case QTextCharFormat::DashUnderline: keyword("uldash"); break;
  case QTextCharFormat::DotLine: keyword("uld"); break;
  case QTextCharFormat::DashDotLine: keyword("uldashd"); break;
  case QTextCharFormat::DashDotDotLine: keyword("uldashdd"); break;
  case QTextCharFormat::WaveUnderline: keyword("ulwave"); break;
  }
  if (p.doubleStrike)
    keyword("striked", 1);
  else if (p.strike)
    keyword("strike");
  if (p.caps == 1)
    keyword("caps");
  else if (p.caps == 2)
    keyword("scaps");
  if (p.expand) {
    keyword("expnd", p.expand / 5);
    keyword("expndtw", p.expand);
  }
  if (p.offset > 0)
    keyword("up", p.offset);
  else if (p.offset < 0)
    keyword("dn", -p.offset);
  if (p.valign == QTextCharFormat::AlignSuperScript)
    keyword("super");
  else if (p.valign == QTextCharFormat::AlignSubScript)
    keyword("sub");
  if (p.color != 0)
    keyword("cf", p.color);
  if (p.language > 0)
    keyword("lang", p.language);
  if (p.noProof)
    keyword("noproof");
  if (p.background != 0) {
    keyword("chcbpat", p.background);
    keyword("cb", p.background);
    if (p.highlight)
      keyword("highlight", p.background);
  }
}

void Writer::writeRun(const QTextFragment &fragment, const RunProperties &p)
{
  if (p.kind == RunProperties::Picture) {
    // Adjacent identical pictures share one fragment: one picture per character.
    const QTextImageFormat image = fragment.charFormat().toImageFormat();
    for (int i = 0; i < fragment.length(); ++i)
      writeImage(image);
    return;
  }
  if (p.kind == RunProperties::Kept) {
    writeKeptRun({fragment});
    return;
  }
  if (p.footnoteMark) {
    openGroup();
    writeRunKeywords(p);
    keyword("chftn");
    closeGroup();
    return;
  }
  if (p.kind == RunProperties::Hidden) {
    writeHidden({fragment}, p);
    return;
  }
  writeText(fragment.text(), p);
}

// Hidden text side by side, written alike, is read back as one: one group.
void Writer::writeHidden(const std::vector<QTextFragment> &fragments, const RunProperties &p)
{
  QString hidden;
  for (const QTextFragment &fragment : fragments) {
    const QString own = fragment.charFormat().property(model::HiddenText).toString();
    for (int i = 0; i < fragment.length(); ++i)
      hidden += own;
  }
  if (writesNothing(hidden))
    return; // nor would anything be read back
  openGroup();
  keyword("v");
  writeRunKeywords(p);
  text(hidden);
  closeGroup();
}

// Kept pieces side by side are read back as one piece, in the format of the first, or, when one
// of them stands only directly in the document, outside any run's group: they are written so,
// in one group. Text typed with a piece's format is text, and ends the pieces before it.
void Writer::writeKeptRun(const std::vector<QTextFragment> &fragments)
{
  struct Piece {
    const QTextFragment *fragment;
    qsizetype at; // in the fragment's text
  };
  std::vector<Piece> pieces;
  const auto writePieces = [&] {
    if (pieces.empty())
      return;
    bool plain = false;
    for (const Piece &piece : pieces)
      plain = plain || runProperties(*piece.fragment).plain;
    if (!plain) {
      openGroup();
      writeRunKeywords(runProperties(*pieces.front().fragment));
    }
    for (const Piece &piece : pieces)
      writeKept(piece.fragment->charFormat(), model::KeptRtf, /*inParagraph=*/true);
    if (!plain)
      closeGroup();
    pieces.clear();
  };
  for (const QTextFragment &fragment : fragments) {
    const QString s = fragment.text();
    const RunProperties &p = runProperties(fragment);
    qsizetype textStart = -1;
    for (qsizetype i = 0; i <= s.size(); ++i) {
      const bool object = i < s.size() && s.at(i) == QChar::ObjectReplacementCharacter;
      if ((object || i == s.size()) && textStart >= 0) {
        writePieces();
        openGroup();
        writeRunKeywords(p);
        text(QStringView(s).sliced(textStart, i - textStart));
        closeGroup();
        textStart = -1;
      }
      if (object && !m_skipSection)
        pieces.push_back(Piece{&fragment, i});
      else if (!object && i < s.size() && textStart < 0)
        textStart = i;
      m_skipSection = false; // only the block's first character is the break
    }
  }
  writePieces();
  m_skipSection = false;
}

void Writer::writeText(const QString &s, const RunProperties &p)
{
  if (writesNothing(s))
    return; // not even the group it would stand in
  if (const SymbolFont symbol = symbolFontOf(m_fonts.value(p.font)); symbol != SymbolFont::None) {
    // In a symbol font the characters go back as the font's own bytes.
    openGroup();
    writeRunKeywords(p);
    for (QChar c : s) {
      const char16_t u = c.unicode();
      const unsigned char byte = symbolFontByte(symbol, u);
      if (byte >= 0x80) {
        hexChar(byte);
      } else if (byte) {
        text(QString(QChar(byte)));
      } else if ((u >= 0x20 && u < 0x100 && u != 0xA0 && u != 0xAD) || cp1252Byte(u)) {
        // Not in the font: as \uN, which readers take for the character, where a byte would be
        // read as one of the font's.
        breakLongLine();
        appendUnicode(m_out, u, '?');
        m_needDelimiter = false;
      } else {
        text(QString(c));
      }
    }
    closeGroup();
    return;
  }
  const bool rightToLeft = p.direction == 2 || (p.direction == 0 && hasRightToLeftText(s));
  if (p.plain && !rightToLeft) {
    text(s);
    return;
  }
  openGroup();
  writeTextWords(p, rightToLeft);
  text(s);
  closeGroup();
}

// The words a run of text is written with, in the group writeText opens.
void Writer::writeTextWords(const RunProperties &p, bool rightToLeft)
{
  writeRunKeywords(p);
  // Readers take right-to-left text's font, size and style from the associated words after
  // \rtlch (LibreOffice reads them before it as the regular ones); \ltrch then marks a
  // left-to-right run, as Word writes it.
  if (p.associated() || rightToLeft) {
    keyword("rtlch");
    if (p.associated()) {
      if (p.assocFont >= 0)
        keyword("af", p.assocFont);
      if (p.assocHalfPoints > 0)
        keyword("afs", p.assocHalfPoints);
      if (p.assocBold >= 0)
        p.assocBold ? keyword("ab") : keyword("ab", 0);
      if (p.assocItalic >= 0)
        p.assocItalic ? keyword("ai") : keyword("ai", 0);
    } else {
      keyword("af", p.font);
      keyword("afs", p.halfPoints);
      if (p.bold)
        keyword("ab");
      if (p.italic)
        keyword("ai");
    }
    if (!rightToLeft)
      keyword("ltrch");
  } else if (p.direction == 1) {
    keyword("ltrch");
  }
  static constexpr const char *kKinds[] = {nullptr, "loch", "hich", "dbch"};
  if (p.charKind >= 1 && p.charKind <= 3)
    keyword(kKinds[p.charKind]);
}

// What a run of text is written as before its characters (writeText), for telling runs that
// read back as one: nothing for a plain run, the words of its group else.
const QByteArray &Writer::textSignature(const RunProperties &p, bool rightToLeft)
{
  QByteArray &signature = p.signature[rightToLeft];
  if (!signature.isNull())
    return signature;
  Writer scratch(m_doc, /*scratch=*/true);
  scratch.m_defaultHalfPoints = m_defaultHalfPoints;
  scratch.m_defaultBold = m_defaultBold;
  scratch.m_defaultItalic = m_defaultItalic;
  if (symbolFontOf(m_fonts.value(p.font)) != SymbolFont::None) {
    scratch.m_out += "symbol";
    scratch.writeRunKeywords(p);
  } else if (!p.plain || rightToLeft) {
    scratch.m_out += "group";
    scratch.writeTextWords(p, rightToLeft);
  }
  signature = scratch.m_out.take();
  if (signature.isNull())
    signature = QByteArray("", 0);
  return signature;
}

void Writer::openField(const QByteArray &instruction)
{
  openGroup();
  keyword("field");
  destination("fldinst");
  text(QString::fromUtf8(instruction));
  closeGroup();
  openGroup();
  keyword("fldrslt");
}

void Writer::closeField()
{
  closeGroup(); // fldrslt
  closeGroup(); // field
}

// True when the block holds a kept object or group: text and pictures shown from an object's
// or a shape's result are inside its own group and are not written again.
static bool holdsKeptObject(const QTextBlock &block)
{
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().charFormat().hasProperty(model::ObjectRtf) || it.fragment().charFormat().hasProperty(model::KeptRtf))
      return true;
  return false;
}

void Writer::writeFragments(const QTextBlock &block)
{
  QByteArray openInstruction;
  const bool keptObject = holdsKeptObject(block);
  // Runs of formats that are written alike are one run of the file, as they will be once read.
  QString text;
  RunProperties textProperties;
  bool textRightToLeft = false;
  const auto writePendingText = [&] {
    if (!text.isEmpty())
      writeText(text, textProperties);
    text.clear();
  };
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (keptObject && fragment.charFormat().boolProperty(model::ObjectResultText))
      continue;
    const RunProperties &p = runProperties(fragment);
    const bool plainText = p.kind == RunProperties::Text && !p.footnoteMark;
    // Runs of text that are written alike, their direction's words too (writeText).
    const bool rightToLeft = plainText && (p.direction == 2 || (p.direction == 0 && hasRightToLeftText(fragment.text())));
    if (!text.isEmpty() &&
        !(plainText && p.instruction == textProperties.instruction &&
          textSignature(p, rightToLeft) == textSignature(textProperties, textRightToLeft)))
      writePendingText();
    const QByteArray &instruction = p.instruction;
    if (instruction != openInstruction) {
      if (!openInstruction.isEmpty())
        closeField();
      if (!instruction.isEmpty())
        openField(instruction);
      openInstruction = instruction;
    }
    if (plainText) {
      if (text.isEmpty()) {
        textProperties = p;
        textRightToLeft = rightToLeft;
      }
      text += fragment.text();
      continue;
    }
    if (p.kind == RunProperties::Kept || p.kind == RunProperties::Hidden) {
      // Side by side, they are read back as one: written together (writeKeptRun, writeHidden).
      std::vector<QTextFragment> together{fragment};
      for (auto next = ++QTextBlock::iterator(it); !next.atEnd(); ++next) {
        const QTextFragment following = next.fragment();
        if (keptObject && following.charFormat().boolProperty(model::ObjectResultText))
          break;
        const RunProperties &q = runProperties(following);
        if (q.kind != p.kind || q.instruction != instruction || (p.kind == RunProperties::Hidden && !keywordsAlike(p, q)))
          break;
        together.push_back(following);
        it = next;
      }
      if (p.kind == RunProperties::Kept)
        writeKeptRun(together);
      else
        writeHidden(together, p);
      continue;
    }
    writeRun(fragment, p);
  }
  writePendingText();
  if (!openInstruction.isEmpty())
    closeField();
}

void Writer::writeParagraphProperties(const QTextBlockFormat &bf, bool inList)
{
  if (bf.layoutDirection() == Qt::RightToLeft)
    keyword("rtlpar");
  else if (m_rightToLeftAround)
    keyword("ltrpar"); // not the direction of a right-to-left section or document
  // A paragraph without space between it and its neighbours of the same style names its style
  // (which readers compare) and gives every length itself, over what the style would give.
  const bool contextual = bf.boolProperty(model::ContextualSpace);
  if (contextual)
    keyword("s", bf.intProperty(model::ParagraphStyleNumber));
  const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
  if (h & Qt::AlignHCenter)
    keyword("qc");
  else if (h & Qt::AlignJustify)
    keyword("qj");
  else if (h & Qt::AlignAbsolute && bf.layoutDirection() == Qt::RightToLeft ? h & Qt::AlignLeft : h & Qt::AlignRight)
    keyword("qr"); // \ql and \qr are the start and end of the paragraph's direction, Qt's absolute sides are not


  const double firstLine = inList && bf.hasProperty(model::ListFirstLineOffset)
      ? bf.doubleProperty(model::ListFirstLineOffset) : bf.textIndent();
  const double spaceBefore = bf.hasProperty(model::ContextualSpaceBefore) ? bf.doubleProperty(model::ContextualSpaceBefore)
                                                                          : bf.topMargin();
  const double spaceAfter = bf.hasProperty(model::ContextualSpaceAfter) ? bf.doubleProperty(model::ContextualSpaceAfter)
                                                                        : bf.bottomMargin();
  if (const int fi = units::pixelsToWholeTwips(firstLine); fi || contextual)
    keyword("fi", fi);
  if (const int li = units::pixelsToWholeTwips(bf.leftMargin()); li || contextual)
    keyword("li", li);
  if (const int ri = units::pixelsToWholeTwips(bf.rightMargin()); ri || contextual)
    keyword("ri", ri);
  if (const int sb = units::pixelsToWholeTwips(spaceBefore); sb || contextual)
    keyword("sb", sb);
  if (const int sa = units::pixelsToWholeTwips(spaceAfter); sa || contextual)
    keyword("sa", sa);
  if (contextual)
    keyword("contextualspace");

  switch (bf.lineHeightType()) {
  case QTextBlockFormat::ProportionalHeight:
    if (const int percent = int(std::lround(bf.lineHeight())); percent > 0 && percent != 100) {
      keyword("sl", std::lround(percent * 240 / 100.0));
      keyword("slmult", 1);
    }
    break;
  case QTextBlockFormat::FixedHeight:
    keyword("sl", -units::pixelsToWholeTwips(bf.lineHeight()));
    keyword("slmult", 0);
    break;
  case QTextBlockFormat::MinimumHeight:
    keyword("sl", units::pixelsToWholeTwips(bf.lineHeight()));
    keyword("slmult", 0);
    break;
  default: break;
  }

  rawRtf(bf.property(model::KeptParagraphRtf).toByteArray());
}

// A block that goes on with the paragraph of the block before it (one paragraph read as
// several blocks): the two are written as one paragraph.
static bool continuesParagraph(const QTextBlock &block)
{
  if (!block.isValid() || !block.charFormat().boolProperty(model::ContinuedParagraph) || !block.previous().isValid())
    return false;
  const QTextDocument *doc = block.document();
  if (doc->frameAt(block.position()) != doc->frameAt(block.previous().position()))
    return false;
  const QTextTable *table = tableAt(doc, block.position());
  return !table || table->cellAt(block.position()) == table->cellAt(block.previous().position());
}

// A paragraph that names its style (\s) takes the style's formatting in readers, its character
// formatting in the document's own state: what the style sets is set back to the document's
// defaults, from which every run is written, and a left alignment is stated (the paragraph's
// words give the rest).
void Writer::undoStyleFormatting(const QTextBlockFormat &bf)
{
  const int style = bf.intProperty(model::ParagraphStyleNumber);
  if (!m_stylesheetRead) {
    m_stylesheetRead = true;
    m_stylesheet.read(KeptRtf::load(m_doc->rootFrame()->frameFormat(), model::DocumentStylesheetRtf).rtf.toStdString());
  }
  const StyleFormat *f = m_stylesheet.paragraphStyle(style);
  if (!f)
    return;
  const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
  if (f->alignment && !(h & (Qt::AlignHCenter | Qt::AlignJustify | Qt::AlignRight)) &&
      !((h & Qt::AlignTrailing) && !(h & Qt::AlignAbsolute)))
    keyword("ql");
  if (f->font)
    keyword("f", 0);
  if (f->halfPoints)
    keyword("fs", m_defaultHalfPoints);
  if (f->bold)
    m_defaultBold ? keyword("b") : keyword("b", 0);
  if (f->italic)
    m_defaultItalic ? keyword("i") : keyword("i", 0);
  if (f->strike)
    keyword("strike", 0);
  if (f->hidden)
    keyword("v", 0);
  if (f->underline)
    keyword("ulnone");
  if (f->foreground)
    keyword("cf", 0);
  if (f->background)
    keyword("cb", 0);
  if (f->caps)
    keyword("caps", 0);
  if (f->smallCaps)
    keyword("scaps", 0);
}

void Writer::writeBlock(const QTextBlock &block, bool inTable, const char *terminator)
{
  if (m_progress)
    m_progress->store(int(qint64(block.position()) * 1000 / std::max(1, m_doc->characterCount())),
                      std::memory_order_relaxed);
  if (terminator && qstrcmp(terminator, "par") == 0 && continuesParagraph(block.next()))
    terminator = nullptr;
  if (continuesParagraph(block)) {
    writeFragments(block);
    if (terminator)
      keyword(terminator);
    m_out += "\r\n";
    m_lineStart = m_out.size();
    m_needDelimiter = false;
    return;
  }

  // Paragraphs share a few formats: each one's words are made once and then copied.
  const int index = block.blockFormatIndex();
  if (index >= int(m_paragraphs.size()))
    m_paragraphs.resize(index + 1);
  ParagraphProperties &p = m_paragraphs[index];
  if (!p.computed) {
    const QTextBlockFormat bf = block.blockFormat();
    p.computed = true;
    p.pageBefore = bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
    p.pageAfter = bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter;
    // Written once into a scratch writer, so that the words come out as keyword() makes them.
    Writer scratch(m_doc, /*scratch=*/true);
    scratch.m_rightToLeftAround = m_rightToLeftAround;
    scratch.writeParagraphProperties(bf, block.textList() != nullptr);
    p.words = scratch.m_out.take();
  }

  // A page break in a cell is the paragraph's own word: a \page there would end the cell's
  // paragraph, or stand before the table.
  if (p.pageBefore && !inTable)
    keyword("page");
  const QTextBlockFormat bf = block.blockFormat();
  keyword("pard");
  if (inTable)
    keyword("intbl");
  if (inTable && m_tableLevel > 1)
    keyword("itap", m_tableLevel);
  if (p.pageBefore && inTable)
    keyword("pagebb");
  if (block.textList())
    rawRtf(m_lists->paragraphWords(block));
  rawRtf(p.words);
  if (bf.boolProperty(model::ContextualSpace))
    undoStyleFormatting(bf);
  if (bf.hasProperty(QTextFormat::BackgroundBrush) || bf.hasProperty(model::ParagraphBorders))
    writeShadingAndBorders(bf, "cbpat", false);

  m_skipSection = startsSection(block);
  writeFragments(block);
  m_skipSection = false;
  if (p.pageAfter && !inTable)
    keyword("page");
  if (const QTextBlock next = block.next(); terminator && qstrcmp(terminator, "par") == 0 && next.isValid() && startsSection(next)) {
    // A section break ends this paragraph in place of \par and carries the next section's settings.
    writeKept(next.begin().fragment().charFormat(), model::KeptRtf);
    terminator = nullptr;
  }
  if (terminator)
    keyword(terminator);
  m_out += "\r\n";
  m_lineStart = m_out.size();
  m_needDelimiter = false;
}

void Writer::writeTable(const QTextTable *table)
{
  const int rows = table->rows();
  const int columns = table->columns();
  if (rows == 0 || columns == 0)
    return;

  // Column right edges in twips; relative widths share the text width.
  const QTextTableFormat tf = table->format();
  const QList<QTextLength> constraints = tf.columnWidthConstraints();
  double available = m_doc->textWidth() > 0 ? m_doc->textWidth() : units::twipsToPixels(9360);
  std::vector<double> widths(columns, -1);
  double fixed = 0;
  int variable = 0;
  for (int c = 0; c < columns; ++c) {
    const QTextLength l = c < constraints.size() ? constraints.at(c) : QTextLength();
    if (l.type() == QTextLength::FixedLength)
      widths[c] = l.rawValue();
    else if (l.type() == QTextLength::PercentageLength)
      widths[c] = available * l.rawValue() / 100.0;
    if (widths[c] >= 0)
      fixed += widths[c];
    else
      ++variable;
  }
  for (double &w : widths)
    if (w < 0)
      w = std::max(available - fixed, available / 4) / variable;
  // The rows' left edge and own padding, which place the table (shownTableLeft): the file's
  // while the table still stands there, else a left edge without padding. A centred or right-aligned
  // table is written with its alignment.
  const bool grid = tf.border() > 0;
  int rowLeft = 0;
  int rowPadding = 0;
  const char *alignment = nullptr;
  if (tf.alignment() & Qt::AlignHCenter) {
    alignment = "trqc";
  } else if (tf.alignment() & Qt::AlignRight) {
    alignment = "trqr";
  } else {
    int widestLeft = 0;
    for (int r = 0; r < rows; ++r)
      widestLeft = std::max(widestLeft, lineTwips(writtenCellLines(table, r, 0, grid)[2]));
    const int fileLeft = tf.intProperty(model::TableRowLeft);
    const int filePadding = tf.intProperty(model::TableRowPadding);
    if (std::abs(shownTableLeft(fileLeft, filePadding, widestLeft) - tf.leftMargin()) < 0.01) {
      rowLeft = fileLeft;
      rowPadding = filePadding;
    } else {
      rowLeft = units::pixelsToWholeTwips(tf.leftMargin() + units::twipsToPixels(widestLeft));
    }
  }
  std::vector<int> edges(columns);
  double x = units::twipsToPixels(rowLeft);
  for (int c = 0; c < columns; ++c) {
    x += widths[c];
    edges[c] = units::pixelsToWholeTwips(x);
  }

  // A table inside a cell is written as one: its rows end with \nestrow after their cells,
  // their definitions with them.
  const int level = m_tableLevel + 1;
  const char *cellEnd = level == 1 ? "cell" : "nestcell";
  m_tableLevel = level;
  for (int r = 0; r < rows; ++r) {
    // A row that ends before others do ends there again.
    int rowEnd = columns;
    while (rowEnd > 1) {
      const QTextTableCell cell = table->cellAt(r, rowEnd - 1);
      if (!cell.format().boolProperty(model::TableGapCell) || cell.column() != rowEnd - 1 || cell.row() != r ||
          cell.rowSpan() > 1 || cell.firstPosition() != cell.lastPosition())
        break;
      --rowEnd;
    }
    // The row's definition: before its cells, or, in a table inside a cell, after them.
    const auto definition = [&] {
      keyword("trowd");
      const QTextTableCellFormat first = table->cellAt(r, 0).format().toTableCellFormat();
      // Each cell's padding is written as its own; the row's is for the table's place.
      const int gap = rowPadding;
      keyword("trgaph", gap);
      if (rowLeft)
        keyword("trleft", rowLeft);
      if (alignment)
        keyword(alignment);
      if (first.hasProperty(model::RowHeight))
        keyword("trrh", first.intProperty(model::RowHeight));
      for (int c = 0; c < rowEnd; ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        if (cell.row() != r)
          keyword("clvmrg");
        else if (cell.rowSpan() > 1)
          keyword("clvmgf");
        if (cell.column() != c)
          keyword("clmrg");
        else if (cell.columnSpan() > 1)
          keyword("clmgf");
        const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        writeShadingAndBorders(cellFormat, "clcbpat", true);
        const ShownBorders lines = writtenCellLines(table, r, c, grid);
        static constexpr std::pair<std::size_t, const char *> kSides[] = {
            {0, "clbrdrt"}, {2, "clbrdrl"}, {1, "clbrdrb"}, {3, "clbrdrr"}};
        for (const auto &[side, word] : kSides) {
          const ShownBorder &line = lines[side];
          if (!line.style)
            continue;
          keyword(word);
          keyword(borderStyleWord(line.style));
          if (line.width)
            keyword("brdrw", line.width);
          if (line.color.isValid())
            keyword("brdrcf", colorIndex(line.color));
        }
        const QMarginsF padding = filePadding(tf, cellFormat);
        // Left and top swapped, as Word writes them (\clpadt is the left padding).
        const std::array<std::pair<double, std::array<const char *, 2>>, 4> sides{{
            {padding.left(), {"clpadft", "clpadt"}},
            {padding.top(), {"clpadfl", "clpadl"}},
            {padding.right(), {"clpadfr", "clpadr"}},
            {padding.bottom(), {"clpadfb", "clpadb"}},
        }};
        for (std::size_t side = 0; side < sides.size(); ++side) {
          const int twips = units::pixelsToWholeTwips(sides[side].first);
          if (twips == (side % 2 == 0 ? gap : 0))
            continue;
          keyword(sides[side].second[0], 3);
          keyword(sides[side].second[1], twips);
        }
        keyword("cellx", edges[c]);
      }
      m_out += "\r\n";
      m_lineStart = m_out.size();
      m_needDelimiter = false;
    };
    if (level == 1)
      definition();
    for (int c = 0; c < rowEnd; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) {
        keyword("pard");
        keyword("intbl");
        if (level > 1)
          keyword("itap", level);
        keyword(cellEnd);
        m_out += "\r\n";
        m_lineStart = m_out.size();
        m_needDelimiter = false;
        continue;
      }
      const QTextBlock last = m_doc->findBlock(cell.lastPosition());
      for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *inner = it.currentFrame()) {
          if (const auto *nested = qobject_cast<const QTextTable *>(inner); nested && level < kMaxTableLevel) {
            writeTable(nested);
            continue;
          }
          // A table in a cell: its paragraphs are kept, in order, as paragraphs of this cell.
          for (QTextBlock b = m_doc->findBlock(inner->firstPosition());
               b.isValid() && b.position() <= inner->lastPosition(); b = b.next())
            writeBlock(b, true, "par");
          continue;
        }
        const QTextBlock block = it.currentBlock();
        writeBlock(block, true, block == last ? cellEnd : "par");
      }
    }
    if (level == 1) {
      keyword("row");
    } else {
      rawRtf("{\\*\\nesttableprops");
      definition();
      keyword("nestrow");
      rawRtf("}{\\nonesttables\\par}");
    }
    m_out += "\r\n";
    m_lineStart = m_out.size();
    m_needDelimiter = false;
  }
  m_tableLevel = level - 1;
}

void Writer::writeFrame(const QTextFrame *frame)
{
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (const QTextFrame *child = it.currentFrame()) {
      if (const auto *table = qobject_cast<const QTextTable *>(child))
        writeTable(table);
      else
        writeFrame(child);
      continue;
    }
    // Every paragraph ends with its mark, the last one too: readers take a final \par as the
    // end of the last paragraph (as Word writes it), and an empty last paragraph needs one.
    writeBlock(it.currentBlock(), false, "par");
  }
}

void Writer::writeImage(const QTextImageFormat &given)
{
  QTextImageFormat format = given;
  if (const auto *source = m_doc->findChild<ObjectSource *>(QString(), Qt::FindDirectChildrenOnly))
    source->refresh(&format);
  if (const QByteArray object = format.property(model::ObjectRtf).toByteArray(); !object.isEmpty()) {
    rawRtf(object);
    return;
  }
  // An object the editor made: its group around the presentation picture.
  const QByteArray objectStart = objectGroupStart(format);
  if (!objectStart.isEmpty()) {
    rawRtf(objectStart);
    writePicture(format);
    closeGroup();
    closeGroup();
    return;
  }
  writePicture(format);
}

void Writer::writePicture(const QTextImageFormat &format)
{
  // A picture in Word's two forms goes back as it came while it is shown at the size read.
  if (const QByteArray kept = format.property(model::PictureRtf).toByteArray(); !kept.isEmpty()) {
    const QSizeF read = format.property(model::PictureReadSize).toSizeF();
    if (format.boolProperty(model::PictureShownReduced) ||
        (std::abs(read.width() - format.width()) < 0.5 && std::abs(read.height() - format.height()) < 0.5)) {
      rawRtf(kept);
      return;
    }
  }

  QByteArray data = format.property(model::PictureData).toByteArray();
  QString kind = format.property(model::PictureKind).toString();
  QImage image;
  if (data.isEmpty() || kind.isEmpty()) {
    data.clear();
    kind.clear();
    const QVariant resource = m_doc->resource(QTextDocument::ImageResource, QUrl(format.name()));
    if (resource.typeId() == QMetaType::QImage)
      image = resource.value<QImage>();
    else if (resource.typeId() == QMetaType::QPixmap)
      image = resource.value<QPixmap>().toImage();
    else if (resource.typeId() == QMetaType::QByteArray)
      data = resource.toByteArray();
    if (image.isNull() && data.isEmpty()) {
      QFile file(QUrl(format.name()).isLocalFile() ? QUrl(format.name()).toLocalFile() : format.name());
      if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    }
    if (!data.isEmpty()) {
      if (data.startsWith("\x89PNG"))
        kind = QStringLiteral("png");
      else if (data.startsWith("\xff\xd8\xff"))
        kind = QStringLiteral("jpeg");
      else {
        image = QImage::fromData(data);
        data.clear();
      }
    }
    if (data.isEmpty()) {
      if (image.isNull())
        return; // nothing to show: the picture is dropped rather than written broken
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      kind = QStringLiteral("png");
    }
  }

  // The picture's own size: kept from the file, else its pixels.
  int picw = format.intProperty(model::PictureWidth);
  int pich = format.intProperty(model::PictureHeight);
  if (picw <= 0 || pich <= 0) {
    QSize size = image.size();
    if (size.isEmpty() && (kind == u"png" || kind == u"jpeg")) {
      QBuffer buffer(&data);
      buffer.open(QIODevice::ReadOnly);
      size = QImageReader(&buffer).size();
    }
    // The file's own where it gave one: read back, the picture is shown as before.
    if (picw <= 0)
      picw = size.width();
    if (pich <= 0)
      pich = size.height();
  }
  picw = std::min(picw, kMaxPictureSize);
  pich = std::min(pich, kMaxPictureSize);

  // The size shown: the format's, unless the kept goal and scale already give it.
  auto goalAndScale = [&](double shownPx, int keptGoal, int keptScale, int ownPixels, int &goal, int &scale) {
    if (keptScale <= 0)
      keptScale = 100;
    const int shown = shownPx > 0 ? units::pixelsToWholeTwips(shownPx) : 0;
    if (keptGoal > 0 && (shown == 0 || std::abs(double(keptGoal) * keptScale / 100.0 - shown) <= units::kTwipsPerPixel)) {
      goal = keptGoal;
      scale = keptScale;
    } else {
      goal = shown > 0 ? shown : units::pixelsToWholeTwips(ownPixels);
      scale = 100;
    }
  };
  int goalW = 0, goalH = 0, scaleX = 100, scaleY = 100; // within what readers take
  const bool reduced = format.boolProperty(model::PictureShownReduced); // shown smaller than read
  goalAndScale(reduced ? 0 : format.width(), format.intProperty(model::PictureGoalWidth),
               format.intProperty(model::PictureScaleX), picw, goalW, scaleX);
  goalAndScale(reduced ? 0 : format.height(), format.intProperty(model::PictureGoalHeight),
               format.intProperty(model::PictureScaleY), pich, goalH, scaleY);

  goalW = std::min(goalW, kMaxPictureSize);
  goalH = std::min(goalH, kMaxPictureSize);
  const QByteArray extra = format.property(model::PictureExtraRtf).toByteArray();
  openGroup();
  keyword("pict");
  // The kind word after the kept ones: readers take the last kind named.
  rawRtf(extra);
  if (kind == u"jpeg")
    keyword("jpegblip");
  else if (kind == u"emf")
    keyword("emfblip");
  else if (kind == u"wmf") {
    if (!extra.contains("\\wmetafile"))
      keyword("wmetafile", 8);
  } else if (kind == u"dib") {
    if (!extra.contains("\\dibitmap"))
      keyword("dibitmap", 0);
  } else if (kind == u"wbitmap") {
    if (!extra.contains("\\wbitmap"))
      keyword("wbitmap", 0);
  } else
    keyword("pngblip");
  if (picw > 0)
    keyword("picw", picw);
  if (pich > 0)
    keyword("pich", pich);
  if (goalW > 0)
    keyword("picwgoal", goalW);
  if (goalH > 0)
    keyword("pichgoal", goalH);
  if (scaleX != 100)
    keyword("picscalex", scaleX);
  if (scaleY != 100)
    keyword("picscaley", scaleY);
  hexData(data);
  closeGroup();
}

QByteArray Writer::write()
{
  collect();
  m_out.room(qsizetype(m_doc->characterCount() * 1.2) + 4096);
  writeHeader();
  writeFrame(m_doc->rootFrame());
  // A section break after the last paragraph ends it in place of its \par, as within the text:
  // after a \par it would open an empty paragraph of its own.
  const QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
  if (KeptRtf::startsWithSectionBreak(root.stringProperty(model::DocumentEpilogueRtf).toLatin1()) &&
      m_out.endsWith("\\par\r\n")) {
    m_out.truncate(m_out.size() - 6);
    m_out += "\r\n";
    m_lineStart = m_out.size();
  }
  writeKept(root, model::DocumentEpilogueRtf);
  m_out += "}\r\n";
  return m_out.take();
}

} // namespace

QByteArray escapeRtfText(QStringView text)
{
  Output out(text.size() + 16);
  appendEscaped(out, text);
  return out.take();
}

QByteArray writeRtf(const QTextDocument *document)
{
  if (!document)
    return {};
  return Writer(document).write();
}

QByteArray writeRtf(const QTextDocument *document, std::atomic<int> *progress)
{
  if (!document)
    return {};
  Writer writer(document);
  writer.setProgress(progress);
  QByteArray bytes = writer.write();
  if (progress)
    progress->store(1000, std::memory_order_relaxed);
  return bytes;
}

} // namespace tesmo::rtf
