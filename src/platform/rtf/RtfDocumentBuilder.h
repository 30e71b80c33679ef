#pragma once
// The reader's last layer: puts text runs, inline objects, paragraphs, lists and tables into a
// QTextDocument through one QTextCursor, one insertion per run of identical format.
// It also keeps what Qt is asked to lay out within bounds: a paragraph too long for one laid-out
// block goes on in further blocks marked as its continuation (model::ContinuedParagraph), and
// pictures are shown no bigger than the layout can stand.

#include "rtf/RtfShading.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextList>
#include <QTextListFormat>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;
class QTextDocumentPrivate;
class QTextTable;

namespace tesmo::rtf {

// Which family the editor shows for a font of the file's font table. Families this system has,
// and the first few it lacks (Qt's font matching finds each a substitute, at a fraction of a
// millisecond, and keeps a font per name), are shown as named. Beyond those, every missing family
// is shown in one face resolved once: a table of thousands of fonts costs no more than a few.
// The name read stays on the text (model::FontNameRead) and is written back.
class FontFaces {
public:
  // The family to show text of font name in; name itself when it is shown as named. fonts:
  // how many fonts the file names so far (a file of few fonts needs no look at the system's).
  QString shownFamily(const QString &name, qsizetype fonts);

private:
  bool m_loaded = false;
  QSet<QString> m_installed; // folded to lower case
  QHash<QString, QString> m_shown;
  int m_missing = 0;
  QString m_substitute;
};

// Text that QTextCursor would split into blocks or frames (line feeds, carriage returns,
// paragraph separators, frame marks): the builder puts it in through the cursor.
bool hasBlockBreak(const QString &text);

// What the builder needs to know about the paragraph being read.
struct ParagraphContext {
  QTextBlockFormat format;
  int listKey = 0;              // 0: not in a list; paragraphs with the same key share a QTextList
  QTextListFormat listFormat;
  bool inTable = false;
  int nestLevel = 1;            // \itap: 2 and more in a table inside a cell
  QList<int> cellRightEdges;    // \cellx of the current row, twips
  int rowLeft = 0;              // \trleft, twips
  int rowPadding = 0;           // the row's own left padding (\trgaph, \trpaddl), twips
  QList<QColor> cellBackgrounds; // shading of the current row's cells, invalid for none
  QList<QMarginsF> cellPaddings; // padding of the current row's cells, pixels
  QList<ShownBorders> cellBorders; // each cell's own lines (\clbrdr…)
  QList<bool> cellMerged;          // the cell goes on with the one before it (\clmrg)
  // 1: the cell goes on in the rows below (\clvmgf), 2: it continues the cell above (\clvmrg)
  QList<std::uint8_t> cellMergedDown;
  // The row's lines (\trbrdrt, b, l, r, h, v): shown only in a row whose cells give none.
  std::array<ShownBorder, 6> rowLines{};
  bool cellLines = false; // some cell of the row gives its lines
  std::optional<int> rowHeight; // \trrh, twips, negative for an exact height
  Qt::Alignment rowAlignment = Qt::AlignLeft; // \trql, \trqc, \trqr
};

class RtfDocumentBuilder {
public:
  explicit RtfDocumentBuilder(QTextDocument *document);
  ~RtfDocumentBuilder();
  RtfDocumentBuilder(const RtfDocumentBuilder &) = delete;
  RtfDocumentBuilder &operator=(const RtfDocumentBuilder &) = delete;

  // Called before any content of a paragraph: enters, moves through or leaves a table.
  void prepare(const ParagraphContext &paragraph);

  // The text may point into a buffer of the caller's (QString::fromRawData): it is copied.
  // plain: the caller knows it holds no line feed, carriage return or paragraph separator.
  // formatKey: the caller's number for the format (the same number always for the same
  // format), or -1.
  void insertText(const QString &text, const QTextCharFormat &format, bool plain = false, int formatKey = -1);
  void insertObject(const QTextCharFormat &format); // one object replacement character
  // Where the next content goes, to come back to with insertObjectAt; -1 inside a table.
  int position() const { return m_table ? -1 : m_cursor.position(); }
  // Inserts an object at an earlier position of the current paragraph and comes back to the end.
  void insertObjectAt(int position, const QTextCharFormat &format);

  // next: the format the next paragraph is likely to end with (its format when its content
  // began), given to its block at once; its end then need not set it again.
  void endParagraph(const ParagraphContext &paragraph, const QTextCharFormat &markFormat, int formatKey = -1,
                    const QTextBlockFormat *next = nullptr);
  void pageBreak();
  void endCell(const ParagraphContext &paragraph);
  void endRow();
  // The end of a row of a table inside a cell: its cells' definitions come with it.
  void endNestedRow(const ParagraphContext &row);
  // The row being read is defined again after some of its cells (LibreOffice does so when its
  // first cell holds a table): the definition given last is the row's.
  void redefineRow(const ParagraphContext &row);
  void finish(const ParagraphContext &lastParagraph);
  // Lets the document tell its layout and views what was built so far (the edit block the
  // build runs in is closed and opened again); building goes on where it was.
  void showSoFar();

private:
  // A table is gathered whole and built at its end: growing a QTextTable row by row costs time
  // in proportion to its size for every row.
  struct Paragraph {
    QTextBlockFormat format;
    int listKey = 0;
    QTextListFormat listFormat;
  };
  struct Table;
  struct Op {
    enum Kind { Text, EndParagraph, NestedTable } kind;
    QString text;
    QTextCharFormat format; // of the text, or of the paragraph mark
    Paragraph paragraph;
    std::shared_ptr<const Table> table; // a table inside the cell
  };
  struct Cell {
    std::vector<Op> ops;
    Paragraph last;
    bool ended = false;
  };
  struct Table {
    std::vector<std::vector<Cell>> rows;
    QList<int> cellRightEdges;
    int rowLeft = 0;
    int rowPadding = 0;
    struct Row {
      QList<int> edges; // \cellx
      int left = 0;     // \trleft
      QList<bool> merged;
      QList<std::uint8_t> mergedDown;
      QList<QColor> backgrounds;
      QList<QMarginsF> paddings;
      QList<ShownBorders> borders;
      std::array<ShownBorder, 6> lines{};
      bool cellLines = false;
      std::optional<int> height;
    };
    std::vector<Row> rowFormats;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool cellPending = false;
    bool rowPending = false;
    bool pageBreakAfter = false; // a \page after its last row: before the paragraph that follows
  };

  static Paragraph paragraphOf(const ParagraphContext &context);
  void applyParagraph(const Paragraph &paragraph) { applyParagraph(paragraph.format, paragraph.listKey, paragraph.listFormat); }
  void applyParagraph(const QTextBlockFormat &format, int listKey, const QTextListFormat &listFormat);
  void insertHere(const QString &text, const QTextCharFormat &format, bool plain, int formatKey);
  void insertPiece(const QString &text, const QTextCharFormat &format, bool plain, int formatKey);
  // Ends the block at the cursor; the new one gets format, or none.
  void insertBlockHere(const QTextBlockFormat *format, const QTextCharFormat &markFormat, int formatKey);
  int charFormatIndex(const QTextCharFormat &format, int formatKey = -1);
  int blockFormatIndex(const QTextBlockFormat &format);
  void continueInNewBlock(const QTextCharFormat &format);
  void startedBlock();
  QTextCharFormat boundedObject(const QTextCharFormat &format);
  Cell &currentCell();
  void buildTable();
  void insertTable(const Table &table);
  void insertNestedTable(const Table &table, int cellStart);
  // Tables inside cells: the one being gathered is m_table, the cells it stands in are those
  // of m_outerTables.
  void enterNested(const ParagraphContext &paragraph);
  void leaveNested();
  static void advance(Table &table, const ParagraphContext &paragraph);
  static void addRow(Table &table, const ParagraphContext &paragraph);
  // The last row takes row's definition (and the table its place, for a first row).
  static void defineLastRow(Table &table, const ParagraphContext &row);
  // Where the cells of the file's rows stand in the table's grid of columns: the edges of all
  // rows, a cell spanning the columns between its own (and those of the cells merged with it).
  struct Slot {
    int cell = -1; // the file's cell that starts in this column, -1 for none
    int last = -1; // the last file cell merged with it
    int span = 1;  // columns
  };
  struct Grid {
    std::vector<int> bounds; // column edges, twips; empty: the first row's edges only
    std::vector<std::vector<Slot>> placed; // by row, by column
    std::size_t columns = 1;
  };
  static Grid gridOf(const Table &table);
  static std::vector<ShownBorders> cellLinesOf(const Table &table, const Grid &grid);
  static std::vector<ShownBorders> collapsed(std::vector<ShownBorders> lines, std::size_t columns);

  QTextDocument *m_document;
  // The document's text and formats, written to directly where the build has Qt's private
  // headers (TESMO_QT_PRIVATE); otherwise null, and everything goes through m_cursor.
  QTextDocumentPrivate *m_store = nullptr;
  QTextCursor m_cursor;
  std::vector<int> m_storedByKey; // the store's number of the format of each caller's key
  struct KnownBlockFormat {
    QTextBlockFormat format;
    int index = -1;
  };
  std::array<KnownBlockFormat, 8> m_blockFormats; // the store's numbers of the last few
  std::size_t m_nextBlockFormat = 0;
  int m_emptyBlockFormatIndex = -1;
  // The format the current block was given when it was made, if it was given the next
  // paragraph's format then.
  QTextBlockFormat m_presetFormat;
  bool m_preset = false;
  bool m_undoWasEnabled;
  bool m_blockHasContent = false;
  bool m_pageBreakPending = false;
  bool m_lastEndedByPar = false;
  // The paragraph being read: its first block when it already spans several, the characters of
  // its current block, and those since the last place a line may break.
  QTextBlock m_firstPiece;
  qsizetype m_blockLength = 0;
  qsizetype m_wordLength = 0;
  double m_pictureHeights = 0; // pixels of pictures shown at full size so far
  // Lists of the run of list paragraphs going on; Qt deletes a list that loses its last block.
  struct ListRun {
    QPointer<QTextList> list;
    int items = 0;
  };
  QHash<int, ListRun> m_lists;
  std::unique_ptr<Table> m_table; // the table being gathered
  std::vector<std::unique_ptr<Table>> m_outerTables;
};

} // namespace tesmo::rtf
