#pragma once
// Between the reader and the document builder. The reader's calls are recorded in batches and
// played into RtfDocumentBuilder by the thread that owns the document, so that on a large file
// the reading of the next paragraphs and the building of the last ones go on side by side.
//
// Formats are handed over with their hash already computed: the two threads then only read the
// format data they share (Qt computes a format's hash lazily, in place).

#include "rtf/RtfDocumentBuilder.h"

#include <QImage>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextListFormat>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class QTextDocument;

namespace tesmo::rtf {

class BuildQueue {
public:
  // A bounded queue holds a few batches at a time: the recording side waits for the builder.
  // An unbounded one is recorded whole before it is built, in one thread.
  explicit BuildQueue(bool bounded);
  BuildQueue(const BuildQueue &) = delete;
  BuildQueue &operator=(const BuildQueue &) = delete;

  // Recording, on the reader's side: the calls of RtfDocumentBuilder.
  void prepare(const ParagraphContext &paragraph);
  void insertText(const QString &text, const QTextCharFormat &format);
  void insertObject(const QTextCharFormat &format);
  // A mark for where the next content goes, to come back to with insertObjectAt.
  int position();
  void insertObjectAt(int mark, const QTextCharFormat &format);
  void endParagraph(const ParagraphContext &paragraph, const QTextCharFormat &markFormat);
  void pageBreak();
  void endCell(const ParagraphContext &paragraph);
  void endRow();
  void endNestedRow(const ParagraphContext &row);
  void redefineRow(const ParagraphContext &row);
  void finish(const ParagraphContext &lastParagraph);
  void addResource(const QUrl &name, const QImage &image);
  // No more calls will come: the builder side plays what is left and returns.
  void close();
  // The same without handing over what was recorded since the last batch (the reader failed).
  void closeWithoutRest() noexcept;

  // Building, in the document's thread: plays every call into the document as it comes, and
  // returns once the recording side has closed and all of it is built. When building fails,
  // the recording side's calls return at once from then on.
  void buildInto(RtfDocumentBuilder &builder, QTextDocument *document);
  // The same a slice at a time: plays the batches that come until the deadline; true once the
  // recording side has closed and all of it is built.
  bool buildUntil(RtfDocumentBuilder &builder, QTextDocument *document, std::chrono::steady_clock::time_point deadline);
  // Where the reader stood (bytes of its input) when it handed over the last batch built.
  qsizetype builtTo() const { return m_builtTo; }
  // Asked by the recording side at each batch it hands over, in its own thread.
  void setReadPosition(std::function<qsizetype()> position) { m_readPosition = std::move(position); }
  // The builder gives up: the recording side's next hand-over throws Cancelled, so that its
  // thread stops reading.
  struct Cancelled {};
  void cancel() noexcept;

private:
  struct Op {
    enum Kind : unsigned char {
      Prepare, Text, Object, Mark, ObjectAt, EndParagraph, PageBreak, EndCell, EndRow, EndNestedRow, RedefineRow, Finish, Resource
    } kind;
    int number = -1; // the mark, or the paragraph's index in its batch
    qsizetype start = 0; // the text, in the batch's characters
    qsizetype length = 0;
    int format = -1; // in the formats handed over so far; -1: the default format
    bool plain = false; // the text holds no character that would start a new block
  };
  struct Batch {
    std::vector<Op> ops;
    std::vector<QTextCharFormat> formats; // those first used in this batch, in order
    QString characters; // of all the batch's texts, one after the other
    std::vector<ParagraphContext> paragraphs;
    std::vector<std::pair<QUrl, QImage>> resources;
    qsizetype readTo = 0;
  };

  void push(Op::Kind kind, int number = -1, int format = -1, const QString &text = QString(), bool plain = false);
  int addParagraph(const ParagraphContext &paragraph);
  void handOver();
  int formatNumber(const QTextCharFormat &format);
  void seal(const QTextFormat &format) const;
  void play(Batch &batch, RtfDocumentBuilder &builder, QTextDocument *document);
  static const QTextBlockFormat *nextParagraphFormat(const Batch &batch, std::size_t from);

  Batch m_recording;
  // The formats handed over last, with their numbers: runs mostly go back to one of a few.
  struct Recent {
    QTextCharFormat format;
    int number = -1;
  };
  static constexpr std::size_t kRecentFormats = 16;
  std::array<Recent, kRecentFormats> m_recent;
  std::size_t m_nextRecent = 0;
  int m_formatCount = 0;
  std::vector<QTextCharFormat> m_formats; // builder's side, by number
  int m_marks = 0;
  std::vector<int> m_markPositions; // builder's side
  // A format of each kind with a property: comparing with it makes Qt compute the other's hash.
  QTextCharFormat m_charProbe;
  QTextBlockFormat m_blockProbe;
  QTextListFormat m_listProbe;

  std::mutex m_mutex;
  std::condition_variable m_filled;
  std::condition_variable m_emptied;
  std::deque<Batch> m_ready;
  // Built batches go back to the recording side, which empties them and fills them again: the
  // formats they share with the reader are let go in the reader's thread.
  std::vector<Batch> m_spent;
  const bool m_bounded;
  bool m_closed = false;
  bool m_abandoned = false;
  bool m_cancelled = false;
  std::function<qsizetype()> m_readPosition; // recording side
  qsizetype m_builtTo = 0;                   // builder's side
};

} // namespace tesmo::rtf
