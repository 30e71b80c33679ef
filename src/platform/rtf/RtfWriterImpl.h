#pragma once
// The RTF writer's state and the helpers its parts share: RtfWriter (primitives, the header
// tables, the whole), RtfWriteRuns (character runs, fields, kept pieces), RtfWriteParagraphs,
// RtfWriteTables (tables and frames) and RtfWritePictures.

#include "RtfLists.h"
#include "RtfShading.h"
#include "RtfStyles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextFormat>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

class QColor;
class QTextBlock;
class QTextDocument;
class QTextFragment;
class QTextFrame;
class QTextTable;
class QTextTableCellFormat;

namespace tesmo::rtf::writer {

// The table a position is in, at any depth. The writer may run beside the thread that shows
// the document, so it finds frames and blocks by position: a QTextCursor would register with
// the document and lay its line out.
const QTextTable *tableAt(const QTextDocument *doc, int position);

// Windows-1252 from Unicode, built once from the system's converter. Index: code point below
// kCp1252Limit; value: the byte, 0 when the character has none.
constexpr char32_t kCp1252Limit = 0x2200; // past U+2122, the highest character of the code page
const std::array<unsigned char, kCp1252Limit> &cp1252FromUnicode();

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

inline constexpr char kHexDigits[] = "0123456789abcdef";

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

void appendUnicode(Output &out, char16_t unit, unsigned char fallback);

// Escapes text onto out. Every control word written here ends with its own delimiter.
void appendEscaped(Output &out, QStringView text);

constexpr int kLineLength = 200;
constexpr int kMaxEscapeLength = 9; // \u-12345? for one UTF-16 unit

// Characters the escaping drops.
inline bool dropped(char16_t c)
{
  return (c < 0x20 && c != u'\t') || c == 0xFFFC;
}

bool writesNothing(QStringView s);

// Where to break a run of text that does not fit in the room left on the line: the first blank
// or escaped character once the written length would pass the room, or -1 when there is none.
qsizetype textBreak(QStringView s, qsizetype room);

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

// The line Qt draws on one side (top, bottom, left, right) of a cell, as a file line; style 0
// for none of the cell's own.
ShownBorder qtLine(const QTextTableCellFormat &cell, std::size_t side);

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
  int m_documentLanguage = 0; // \deflang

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

} // namespace tesmo::rtf::writer
