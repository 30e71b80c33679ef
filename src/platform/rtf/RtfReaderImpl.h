#pragma once
// The reader's state and its parts, shared by RtfReader.cpp (tokens, groups, text, runs, formats)
// and the control-word families: RtfReadCharacters, RtfReadParagraphs, RtfReadTables,
// RtfReadSections and RtfReadDestinations. Only the reader includes it.

#include "rtf/RtfReader.h"

#include "rtf/RtfBuildQueue.h"
#include "rtf/RtfCellPadding.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfControlWords.h"
#include "rtf/RtfDocumentBuilder.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfPicture.h"
#include "rtf/RtfStyles.h"
#include "rtf/RtfTabs.h"
#include "rtf/RtfTokenizer.h"

#include <QColor>
#include <QHash>
#include <QTextImageFormat>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tesmo::rtf::detail {

inline constexpr int kMaxWarnings = 50;
inline constexpr int kMaxLength = 22 * 1440; // twips

enum class Dest : std::uint8_t {
  Body,
  Skip,
  FontTable,
  ColorTable,
  DefaultCharFormat,
  ListTable,
  List,
  ListLevel,
  LevelText,
  ListOverrideTable,
  ListOverride,
  ListOverrideLevel, // \lfolevel: one level of an override
  MarkerText, // \pntext, \listtext: the list marker as text, for readers without lists
  Pn,
  PnTextBefore,
  PnTextAfter,
  Upr,
  Field,
  FieldInstruction,
  Pict,
  Object,
  ObjClass,
  NestTableProps,
  Shape,       // a drawing shape, kept whole (RtfKeptGroups)
  ShapeResult, // its picture for readers without shapes: pictures shown, text left out
};

// Character formatting of a group, compared as a whole to cut the text into runs.
struct CharState {
  int font = -1;         // font number, -1 for none
  int halfPoints = 24;
  int foreground = 0;    // colour table index, 0 for automatic
  int background = 0;    // colour table index, 0 for none
  int field = -1;        // the field whose result this text is
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
  std::uint8_t strike = 0;
  std::uint8_t doubleStrike = 0;
  std::uint8_t caps = 0;       // 1 capitals (\caps), 2 small capitals (\scaps)
  std::uint8_t hidden = 0;
  std::uint8_t noProof = 0;
  int language = 0;            // Windows language id (\lang), 0 for the document's
  int expand = 0;              // letter spacing, twips (\expndtw, \expnd in quarter points)
  int offset = 0;              // raised (\up) or lowered (\dn), half points
  // Associated properties, for right-to-left text (\af, \afs, \ab, \ai); unset: the others
  int assocFont = -1;
  int assocHalfPoints = 0;
  std::int8_t assocBold = -1;
  std::int8_t assocItalic = -1;
  std::uint8_t direction = 0;       // 1 \ltrch, 2 \rtlch
  std::uint8_t kind = 0;            // 1 \loch, 2 \hich, 3 \dbch
  std::uint8_t showsAssociated = 0; // the associated properties above are shown; those fields hold the regular ones
  std::uint8_t underline = QTextCharFormat::NoUnderline;
  std::uint8_t vertical = QTextCharFormat::AlignNormal;
  std::uint8_t objectResult = 0; // text of an object's \result
  bool operator==(const CharState &) const = default;
};

struct ParaState {
  int leftIndent = 0;   // twips
  int firstIndent = 0;
  int rightIndent = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;
  int lineSpacing = 0;
  int lineMultiple = 0;
  int listOverride = 0; // \ls
  int listLevel = 0;    // \ilvl
  int pn = -1;          // index of an old-style numbering description
  int nestLevel = 1;    // \itap
  int kept = -1;        // index of the paragraph words kept verbatim
  int style = -1;       // \s, -1 for none named
  int shadingBack = -1; // \cbpat, colour table index
  int shadingFore = -1; // \cfpat
  int shading = -1;     // \shading, hundredths of a percent
  BorderLines borders{};
  std::int8_t borderSide = -1; // the side the border words describe, 4 for all (\box)
  std::uint8_t alignment = 0; // 0 left, 1 right, 2 centre, 3 justified
  std::uint8_t direction = 0; // 0 the document's, 1 left to right (\ltrpar), 2 right to left (\rtlpar)
  bool inTable = false;
  bool pageBreakBefore = false;
  bool contextualSpace = false; // \contextualspace
  // The indents came from the paragraph's style: Word states all of a paragraph's indents
  // that are not zero, so the first one the paragraph states drops the style's others.
  bool indentsFromStyle = false;
  bool operator==(const ParaState &) const = default;
};

struct GroupState {
  CharState chr;
  ParaState para;
  Dest dest = Dest::Body;
  Dest uprOuter = Dest::Body; // where the \ud part of an \upr goes
  std::int16_t uc = 1;
  int codepage = 1252;
  int dbcsCodepage = 0;       // of an East Asian associated font (\af), for \'hh pairs under a Latin \f
  int currentField = -1;      // field being defined in this group (\field)
  bool stylesheet = false;    // this group is the \stylesheet
  bool read = false;          // a skipped group whose meaning was taken: not kept
  bool pictureGroup = false;  // an optional group of a picture, kept with it
  bool ownDestination = false; // a destination word of this group was met
  std::size_t groupStart = 0; // offset of this group's brace
  std::uint64_t shownAtOpen = 0; // what the body had shown when the group opened (Reader::m_shown)
};

// Text gathered for a destination other than the body: bytes in a code page and \u units.
struct TextCollector {
  QString text;
  QByteArray bytes;
  int codepage = 1252;

  void clear() { text.clear(); bytes.clear(); }
  void addBytes(const char *data, qsizetype size, int cp, CodepageDecoder &decoder)
  {
    if (cp != codepage) {
      flush(decoder);
      codepage = cp;
    }
    bytes.append(data, size);
  }
  void addUnit(char16_t unit, CodepageDecoder &decoder)
  {
    flush(decoder);
    text.append(QChar(unit));
  }
  void flush(CodepageDecoder &decoder)
  {
    if (!bytes.isEmpty()) {
      decoder.decode(bytes, codepage, text);
      bytes.clear();
    }
  }
  QString take(CodepageDecoder &decoder)
  {
    flush(decoder);
    QString result = std::move(text);
    text.clear();
    return result;
  }
};

struct FontEntry {
  QString name;
  int codepage = 0; // 0: the document's
  SymbolFont symbol = SymbolFont::None;
};

struct FieldDef {
  QByteArray instruction;
  QString href;
};

struct ObjectState {
  bool active = false;
  std::size_t depth = 0;
  TextCollector className;
  QString classText;
  int width = 0;  // twips
  int height = 0;
  int resultPosition = -1;
  bool inResult = false;
  bool hasPicture = false;
  QTextImageFormat picture;
};

// A font's name: at most so many characters, read from at most so many bytes (a character of a
// code page takes up to four).
constexpr qsizetype kMaxFontName = 200;
constexpr qsizetype kMaxFontNameBytes = 4 * kMaxFontName + 4;

inline bool isDoubleByte(int codepage)
{
  return isDoubleByteCodepage(codepage);
}

inline QString warning(const char *text, qsizetype offset)
{
  return QStringLiteral("%1 (octet %2)").arg(QString::fromUtf8(text)).arg(offset);
}

class Reader : private KeptSource {
public:
  Reader(const QByteArray &data, BuildQueue &builder)
      : m_input(data.constData(), static_cast<std::size_t>(data.size())), m_tokenizer(m_input),
        m_builder(builder), m_kept(*this, m_decoder)
  {
    m_stack.reserve(64);
    m_stack.emplace_back();
    // Pictures grow when decoded; a small file must not make a huge document.
    m_imageBudget = std::clamp<qint64>(100 * static_cast<qint64>(data.size()), 64ll << 20, 1ll << 30);
  }

  ReadResult run();
  std::size_t readPosition() const { return m_tokenizer.position(); }
  // What the whole file says of the document, once its content is built.
  void finishDocument(QTextDocument *document);

private:
  // What kept groups need of the file (RtfKeptGroups).
  QString keptFontName(int number) const override { return m_fonts.value(number).name; }
  int keptFontCodepage(int number) const override { return codepageOfFont(number); }
  int keptDefaultFont() const override { return m_defaultFont; }
  QColor keptColor(int index) const override
  {
    return index >= 0 && static_cast<std::size_t>(index) < m_colors.size() ? m_colors[static_cast<std::size_t>(index)] : QColor();
  }
  // A control word as it came, without the blank that ends it: whether one is written after it
  // depends on what follows it in the file written.
  std::string_view rawToken(const RtfToken &token) const
  {
    std::string_view raw = m_input.substr(token.offset, m_tokenizer.position() - token.offset);
    if (raw.size() > 1 && raw.back() == ' ')
      raw.remove_suffix(1);
    return raw;
  }
  void flushKept();

  GroupState &top() { return m_stack.back(); }
  void warn(QString text)
  {
    if (m_result.warnings.size() < kMaxWarnings)
      m_result.warnings.append(std::move(text));
    else if (m_result.warnings.size() == kMaxWarnings)
      m_result.warnings.append(QStringLiteral("Autres avertissements omis"));
  }

  void groupOpen(const RtfToken &token);
  void groupClose(const RtfToken &token);
  void endGroup(const GroupState &closing, const RtfToken &token);
  void controlWord(const RtfToken &token);
  void controlSymbol(const RtfToken &token);
  void text(const char *data, std::size_t size);
  void addText(const char *data, std::size_t size);
  void hexByte(std::uint8_t byte);
  void binary(const RtfToken &token);
  void unicode(std::int32_t value);
  void specialCharacter(char16_t unit);
  bool consumeSkip();

  // Body text
  void bodyBytes(const char *data, std::size_t size);
  void bodyUnit(char16_t unit);
  void prepareRun();
  void flushBytes();
  SymbolFont runSymbolFont() const; // of the run being gathered
  void flushRun();
  void insertRun(const QString &text, const CharState &chr);
  void beginContent();
  void endParagraph();
  void endCell();
  void endRow();
  void endNestedRow();
  void insertObject(const QTextCharFormat &format);

  // Formats
  void setFont(GroupState &state, int number);
  int codepageOfFont(int number) const;
  const QTextCharFormat &charFormat(const CharState &state);
  const ParagraphContext &paragraphContext(const ParaState &state);
  QString markerFor(const ParaState &state);

  // Control words: the router (controlWord) hands each word to its family, each of which
  // answers whether the word was its own.
  struct WordCall {
    const RtfToken &token;
    const ControlWordInfo &info;
    std::int32_t value; // the parameter, or the word's default
    bool on;            // for toggles
  };
  bool destinationWord(GroupState &state, const WordCall &call);
  bool characterWord(GroupState &state, const WordCall &call);
  bool paragraphWord(GroupState &state, const WordCall &call);
  bool tableWord(GroupState &state, const WordCall &call);
  bool sectionWord(GroupState &state, const WordCall &call);
  bool anchoredWord(GroupState &state, const WordCall &call);

  // Destinations
  void beginDestination(const ControlWordInfo &info);
  void fontTableText(const char *data, std::size_t size);
  void commitFont();
  void finishPicture();
  // A shape or drawing object just kept, shown as a picture where it stands (RtfShapes).
  void showShape(std::string_view group, const KeptContext &context);
  void keepPictureGroups(std::size_t start, bool withFallback);
  bool pictureGroupsHoldOnlyThePicture() const;
  void finishObject(std::string_view group);
  // The bytes of the group that a token closes, from its brace to the closing one. A group the
  // file left open ends where its last whole token does, with the braces it lacks.
  std::string_view groupBytes(const GroupState &closing, const RtfToken &token);
  // Whether the word after "\*" is the first thing of its group ("{\*\word").
  bool startsGroup(const GroupState &state, const RtfToken &token) const;
  void skipGroup(GroupState &state);
  void keepParagraphWord(ParaState &para, const RtfToken &token);
  void applyCharacterStyle(GroupState &state, const StyleFormat &style);
  static void applyParagraphStyle(ParaState &para, const StyleFormat &style);
  QColor colorAt(int index) const;
  ShownBorder shownLine(const BorderLine &line) const;
  ShownBorders shownLines(const BorderLines &lines) const;
  std::array<ShownBorder, 6> shownRowLines() const;
  struct CachedParagraph;
  bool sameParagraph(const CachedParagraph &cached, const ParaState &state) const;
  void forgetParagraphs() { m_paragraphsKept = m_nextParagraph = 0; }
  void forgetFormats()
  {
    m_charCacheSize = m_charCacheNext = 0;
    forgetParagraphs();
  }
  QColor shownShading(int back, int fore, int shading) const;
  TextCollector *collectorFor(Dest dest);

  std::string_view m_input;
  RtfTokenizer m_tokenizer;
  BuildQueue &m_builder;
  TabStopsShown m_tabStops;
  CodepageDecoder m_decoder;
  ReadResult m_result;
  KeptGroupReader m_kept;
  CharState m_keptChr; // the formatting of the run the anchored piece stands in
  bool m_keptBare = false; // or none: the piece holds a group kept only directly in the document
  int m_footnotes = 0;

  std::vector<GroupState> m_stack;
  int m_overflowDepth = 0;
  int m_skipNesting = 0;
  bool m_ignorable = false;
  bool m_upDownProportional = false; // an \updnprop stands before the next \up or \dn
  bool m_rootClosed = false;
  bool m_depthWarned = false;
  int m_skip = 0;
  char16_t m_highSurrogate = 0;
  // Where the last whole token ends (a \bin cut short is not whole), and while the groups a
  // damaged file left open are closed, how many braces the one being closed lacks.
  std::size_t m_soundEnd = 0;
  int m_bracesMissing = 0;
  std::string m_closedGroup;

  // Header
  int m_documentCodepage = 1252;
  int m_defaultFont = -1;
  int m_defaultHalfPoints = 24;
  int m_defaultLanguage = 0; // \deflang
  QHash<int, FontEntry> m_fonts;
  FontFaces m_fontFaces;
  int m_fontNumber = -1;
  int m_fontCharset = -1;
  int m_fontCodepage = 0;
  TextCollector m_fontName;
  std::vector<QColor> m_colors;
  int m_red = 0, m_green = 0, m_blue = 0;
  bool m_colorGiven = false;

  // Lists
  ListTables m_lists{[this](int number) {
    const auto it = m_fonts.constFind(number);
    return it != m_fonts.constEnd() ? it->name : QString();
  }};
  TextCollector m_levelText;
  PnDef m_pn;

  StyleSheet m_styles;
  TextCollector m_pnText;
  TextCollector m_markerText;

  // Paragraph words kept verbatim, each distinct sequence stored once
  std::vector<QByteArray> m_keptWords;
  QHash<QByteArray, int> m_keptIndex;
  bool m_borderOfParagraph = true;

  // Tables
  QList<int> m_cellRightEdges;
  QList<QColor> m_cellBackgrounds; // of each cell defined, invalid for none
  QList<QMarginsF> m_cellPaddings;  // of each cell defined, pixels
  CellPaddingWords m_padding;
  int m_cellBack = -1, m_cellFore = -1, m_cellShading = -1; // of the cell being defined
  // The line the border words that follow describe: a cell's side (0..3: top, bottom, left,
  // right), the row's (4..9: \trbrdrt, b, l, r, h, v), or -1 for one not shown (page, characters).
  int m_tableLine = -1;
  BorderLines m_cellLines{};              // of the cell being defined
  std::array<BorderLine, 6> m_rowLines{}; // colours as indices of the file's table
  QList<ShownBorders> m_cellBorders;      // of each cell defined
  QList<bool> m_cellMerged;               // of each cell defined
  bool m_cellMerge = false;               // the cell being defined goes on with the one before
  QList<std::uint8_t> m_cellMergedDown;   // of each cell defined
  std::uint8_t m_cellMergeDown = 0;       // of the cell being defined: \clvmgf 1, \clvmrg 2
  bool m_cellLinesGiven = false;          // some cell of the row has \clbrdr words
  // The row being read: a \trowd before its first \cell defines it (Word gives it again, often
  // shortened, before \row); without one, the \trowd that comes after a cell does (LibreOffice).
  bool m_rowDefinedEarly = false;
  bool m_rowCellEnded = false;
  bool m_rowDefinedLate = false;
  int m_rowLeft = 0;
  std::optional<int> m_rowHeight;
  Qt::Alignment m_rowAlignment = Qt::AlignLeft;

  // Fields, pictures, objects
  std::vector<FieldDef> m_fields;
  TextCollector m_fieldText;
  PictureReader m_pict;
  bool m_afterShapePicture = false;
  // A picture's groups in Word's two forms, kept for the picture read inside the first of them.
  std::string_view m_pictureGroups;
  std::uint64_t m_shownAtPictureGroups = 0; // m_shown when they were found
  int m_pictureCount = 0;
  int m_shapePictures = -1; // m_pictureCount when the shape being read started
  qint64 m_imageBudget = 0; // bytes of decoded pictures and placeholders the document may still hold
  ObjectState m_object;

  // The run being gathered
  QString m_run;
  QByteArray m_bytes;
  int m_bytesCodepage = 1252;
  CharState m_runState;
  bool m_paragraphStarted = false;
  bool m_cellBeforeRow = false;   // a \cell ended a cell of a row whose \row has not come
  bool m_paragraphInTable = false; // the paragraph begun last is in a cell (the builder's view)
  std::uint64_t m_shown = 0; // counts what the body shows: pieces of text, objects, paragraph ends
  // What came since the last paragraph ended, while no other has content: its \par, then a
  // \pard that starts the next one.
  enum class AfterParagraphEnd : std::uint8_t { None, Par, ParThenPard };
  AfterParagraphEnd m_afterParagraphEnd = AfterParagraphEnd::None;

  // Caches
  struct CachedChar {
    CharState state;
    QTextCharFormat format;
  };
  std::array<CachedChar, 8> m_charCache;
  int m_charCacheSize = 0;
  int m_charCacheNext = 0;
  // The contexts of the last few kinds of paragraph, with what each was made from: files
  // mostly go back and forth between a few.
  struct CachedParagraph {
    ParaState state;
    QList<int> edges;
    int rowLeft = 0;
    std::array<BorderLine, 6> rowLines{};
    double defaultTab = 0;
    ParagraphContext context;
  };
  std::array<CachedParagraph, 4> m_paragraphs;
  std::size_t m_paragraphsKept = 0;
  std::size_t m_nextParagraph = 0;
  bool m_rightToLeftDocument = false; // \rtldoc
};

} // namespace tesmo::rtf::detail
