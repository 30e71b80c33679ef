#pragma once
// RTF kept as it came because the editor does not show it: footnotes, comments, bookmarks,
// shapes and section breaks on the character where they stood, and the document's stylesheet,
// information, page and section settings, headers and footers. The reader hands each piece
// over with the state it was read in; the piece is made independent of its file (text as \uN,
// its own small font and colour lists), so that it can be copied into another document and
// written back by a writer whose tables number differently. DocumentModel.h describes the
// properties that carry the pieces.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <QPageLayout>

#include <cctype>
#include <functional>
#include <optional>
#include <string_view>

class QTextDocument;
class QTextFormat;

namespace tesmo::rtf {

class CodepageDecoder;

// What a piece needs of the file it came from.
class KeptSource {
public:
  virtual ~KeptSource() = default;
  virtual QString keptFontName(int number) const = 0;  // "" for a font the file does not name
  virtual int keptFontCodepage(int number) const = 0;  // the code page its text is in
  virtual int keptDefaultFont() const = 0;             // \deff, what \plain goes back to
  virtual QColor keptColor(int index) const = 0;       // invalid for auto and unknown entries
};

// The reading state where a piece starts.
struct KeptContext {
  int codepage = 1252;
  int dbcsCodepage = 0; // of an East Asian associated font, for \'hh pairs under a Latin \f
  int uc = 1;
};

// One kept piece, independent of its file.
struct KeptRtf {
  QByteArray rtf;     // ASCII; each \bin stands there as \bin0, its data in binary
  QStringList fonts;  // \fN names fonts[N]
  QStringList colors; // \cfN names colors[N - 1]; "" the automatic colour
  // The data of each \bin of rtf in turn, each after its length (8 bytes, little-endian): held
  // once as bytes, not as characters of the text.
  QByteArray binary;

  bool isEmpty() const { return rtf.isEmpty(); }
  // A section break with the next section's settings (it starts with \sect).
  bool isSectionBreak() const { return startsWithSectionBreak(rtf); }
  static bool startsWithSectionBreak(QByteArrayView rtf)
  {
    return rtf.startsWith("\\sect") && (rtf.size() == 5 || !std::isalpha(static_cast<unsigned char>(rtf.at(5))));
  }
  // Leaves the next section's settings without the break before them (its word, any parameter
  // and the blank that ends it).
  void dropSectionBreak()
  {
    if (!isSectionBreak())
      return;
    qsizetype end = 5;
    if (end < rtf.size() && rtf.at(end) == '-')
      ++end;
    while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(end))))
      ++end;
    if (end < rtf.size() && rtf.at(end) == ' ')
      ++end;
    rtf.remove(0, end);
  }
  // Into or out of a format, from base (model::KeptRtf, DocumentStylesheetRtf…) on.
  void store(QTextFormat &format, int base) const;
  static KeptRtf load(const QTextFormat &format, int base);
};

// Gathers pieces into one KeptRtf, their font and colour lists merged.
class KeptRtfBuilder {
public:
  // Without renumbering, font and colour numbers stay the file's (for objects, which keep
  // their bytes); only text beyond ASCII changes.
  KeptRtfBuilder(const KeptSource &source, CodepageDecoder &decoder, bool renumber = true)
      : m_source(source), m_decoder(decoder), m_renumber(renumber)
  {
  }
  void append(std::string_view rtf, const KeptContext &context);
  bool isEmpty() const { return m_kept.rtf.isEmpty(); }
  bool startsSection() const { return m_kept.isSectionBreak(); }
  KeptRtf take();

private:
  int localFont(int number);
  int localColor(int index);

  const KeptSource &m_source;
  CodepageDecoder &m_decoder;
  bool m_renumber;
  KeptRtf m_kept;
};

// A group kept byte for byte (an object) with its text beyond ASCII as \uN, so that it reads
// the same in any file; a group of plain ASCII comes back unchanged.
QByteArray keptTextAsUnicode(std::string_view group, const KeptContext &context, const KeptSource &source,
                             CodepageDecoder &decoder);

// The destination word a group starts with ("footnote" for "{\*\footnote …"), or "".
std::string_view keptDestination(std::string_view group);

// The reader's side: routes what it does not read to the right place and keeps the page
// settings it meets on the way.
class KeptGroupReader {
public:
  KeptGroupReader(const KeptSource &source, CodepageDecoder &decoder);

  // Between the header tables and the first paragraph, and after a \sect until the next
  // paragraph starts, unknown words are document or section settings, kept in order.
  bool collecting() const { return m_phase != Phase::Body; }
  // Before the first paragraph: where a style sheet is the document's (kept as such).
  bool inPrologue() const { return m_phase == Phase::Prologue; }
  void endCollecting() { m_phase = Phase::Body; }
  void sectionBreak(std::string_view word);
  // An unknown control word while collecting (raw: the word with its delimiter).
  void settingWord(std::string_view raw, std::string_view word, bool hasParameter, int parameter);
  // A group the reader skipped, in the body or directly in the document (documentLevel);
  // false when it is not kept (the file's \*\generator, the older copy of a picture, a
  // program's private mark inside a run).
  // stylesheet: the reader read the group as the style sheet (its \stylesheet word need not come
  // first), so that the writer finds the styles where the reader did.
  bool group(std::string_view group, const KeptContext &context, bool documentLevel, bool stylesheet = false);
  // Whether a group in the text is kept wherever it stands, in a run's group too (a footnote,
  // a bookmark…); other groups there are kept only directly in the document.
  static bool keptInRuns(std::string_view group);
  // A character the editor does not show (\chatn, \chpgn…), kept where it stands.
  void keptCharacter(std::string_view raw);

  // What is anchored at the current point of the text, to put on an object there.
  bool hasAnchored() const { return !m_anchored.isEmpty(); }
  KeptRtf takeAnchored() { return m_anchored.take(); }
  bool anchoredStartsSection() const { return m_anchored.startsSection(); }
  // What is anchored after the last paragraph belongs to the document's end.
  void anchoredAtEnd() { m_epilogue = m_anchored.take(); }

  // Puts the stylesheet, the prologue and the page settings on the document's root frame, and
  // the default tab width in its default text option.
  void storeDocumentLevel(QTextDocument *document);
  // The distance of default tab stops, pixels (\deftab, or Word's default).
  double defaultTabPixels() const;

private:
  enum class Phase { Prologue, Section, Body };
  void notePageWord(std::string_view word, int parameter);

  Phase m_phase = Phase::Prologue;
  KeptRtfBuilder m_stylesheet;
  KeptRtfBuilder m_prologue;
  KeptRtfBuilder m_anchored;
  KeptRtf m_epilogue;
  int m_page[6] = {};        // paper width, height, margins left, right, top, bottom (twips)
  int m_sectionPage[6] = {}; // the same from the first section's words
  bool m_landscape = false;
  int m_defaultTab = 0;      // \deftab, twips
};

// The paper and margins the document's file asked for (RTF's defaults where it named only
// some), or nothing when it named none: printing follows them.
std::optional<QPageLayout> keptPageLayout(const QTextDocument &document);
// Makes layout the document's paper and margins (the page setup): the page properties, and no
// paper words of the first section left to override them. Written back as \paperw… \landscape.
void setPageLayout(QTextDocument &document, const QPageLayout &layout);

// The writer's side: the piece with its font and colour numbers turned into the file's own.
QByteArray renumberKept(const KeptRtf &kept, const std::function<int(const QString &)> &fontIndex,
                        const std::function<int(const QColor &)> &colorIndex);

} // namespace tesmo::rtf
