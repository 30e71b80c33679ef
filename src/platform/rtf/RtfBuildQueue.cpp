/*
 * Records document-building calls as numbered operations in batches and replays them, in the same
 * order, into an RtfDocumentBuilder. The recording calls go through push, which fills m_recording
 * until handOver moves it to m_ready; buildInto or buildUntil takes batches from the front and
 * gives them to play. Formats and marks are numbered across the whole queue, while texts,
 * paragraphs and resources are indexed within their own batch. The mutex guards the two batch
 * lists and the state flags; recording must end with close or closeWithoutRest, or buildInto keeps
 * waiting for more.
 */
#include "rtf/RtfBuildQueue.h"

#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace tesmo::rtf {

namespace {

constexpr std::size_t kBatchOps = 1024;
// Batches waiting to be built: enough to ride over an uneven paragraph, little memory (each
// holds its paragraphs' contexts and its text).
constexpr std::size_t kMaxReadyBatches = 8;

} // namespace

BuildQueue::BuildQueue(bool bounded) : m_bounded(bounded)
{
  m_charProbe.setProperty(QTextFormat::UserProperty, 1);
  m_blockProbe.setProperty(QTextFormat::UserProperty, 1);
  m_listProbe.setProperty(QTextFormat::UserProperty, 1);
  m_recording.ops.reserve(kBatchOps);
}

void BuildQueue::seal(const QTextFormat &format) const
{
  // Unequal formats of one type are told apart by their hashes, which this computes.
  if (format.isBlockFormat())
    (void)(format == m_blockProbe);
  else if (format.isListFormat())
    (void)(format == m_listProbe);
  else if (format.isCharFormat())
    (void)(format == m_charProbe);
}

int BuildQueue::formatNumber(const QTextCharFormat &format)
{
  // Unused slots have number -1 and are skipped, so a default format cannot match one of them.
  for (const Recent &recent : m_recent)
    if (recent.number >= 0 && recent.format == format)
      return recent.number;
  seal(format);
  m_recording.formats.push_back(format);
  // The slots are reused in a ring: the 17th new format replaces the first. A replaced format that
  // comes back just gets a second number.
  m_recent[m_nextRecent] = Recent{format, m_formatCount};
  m_nextRecent = (m_nextRecent + 1) % kRecentFormats;
  // The number is the format's index in m_formats, which holds as long as each new format is
  // pushed once and batches are played in order.
  return m_formatCount++;
}

void BuildQueue::push(Op::Kind kind, int number, int format, const QString &text, bool plain)
{
  // The start is taken before the text is appended: "abc" then "de" in a fresh batch give start 0,
  // length 3 and start 3, length 2.
  m_recording.ops.push_back(Op{kind, number, m_recording.characters.size(), text.size(), format, plain});
  m_recording.characters.append(text);
  // Checked only after the operation is in, so that it travels with the paragraph, format or
  // resource it refers to. From here any recording call may wait, or throw Cancelled.
  if (m_recording.ops.size() >= kBatchOps)
    handOver();
}

int BuildQueue::addParagraph(const ParagraphContext &paragraph)
{
  seal(paragraph.format);
  seal(paragraph.listFormat);
  m_recording.paragraphs.push_back(paragraph);
  return static_cast<int>(m_recording.paragraphs.size()) - 1;
}

void BuildQueue::handOver()
{
  Batch next;
  std::vector<Batch> spent;
  if (m_readPosition)
    m_recording.readTo = m_readPosition();
  std::unique_lock lock(m_mutex);
  // Abandoning has to end the wait too, since no builder will make room after that.
  m_emptied.wait(lock, [this] { return !m_bounded || m_ready.size() < kMaxReadyBatches || m_abandoned; });
  // Tested before m_abandoned because cancel sets both flags: the other way round, the reader
  // would never get the exception.
  if (m_cancelled) {
    lock.unlock();
    m_recording = Batch();
    throw Cancelled();
  }
  if (m_abandoned) {
    // The builder is gone: what is read from now on is dropped.
    lock.unlock();
    m_recording = Batch();
    return;
  }
  m_ready.push_back(std::move(m_recording));
  // Takes all the spent batches but refills one; the others are destroyed on return, in this
  // thread and outside the lock.
  spent.swap(m_spent);
  lock.unlock();
  m_filled.notify_one();

  if (!spent.empty()) {
    next = std::move(spent.back());
    next.ops.clear();
    next.formats.clear();
    next.paragraphs.clear();
    // Unlike clear, this keeps the string's memory for the next texts.
    next.characters.resize(0);
    next.resources.clear();
    next.readTo = 0;
  } else {
    next.ops.reserve(kBatchOps);
  }
  m_recording = std::move(next);
}

void BuildQueue::prepare(const ParagraphContext &paragraph) { push(Op::Prepare, addParagraph(paragraph)); }

void BuildQueue::insertText(const QString &text, const QTextCharFormat &format)
{
  // Looked at here, in the reader's thread, rather than by the builder.
  if (!text.isEmpty())
    push(Op::Text, -1, formatNumber(format), text, !hasBlockBreak(text));
}

void BuildQueue::insertObject(const QTextCharFormat &format) { push(Op::Object, -1, formatNumber(format)); }

int BuildQueue::position()
{
  // The reader gets a number, not a document position: the position is known only when the Mark
  // operation is played.
  const int mark = m_marks++;
  push(Op::Mark, mark);
  return mark;
}

void BuildQueue::insertObjectAt(int mark, const QTextCharFormat &format) { push(Op::ObjectAt, mark, formatNumber(format)); }

void BuildQueue::endParagraph(const ParagraphContext &paragraph, const QTextCharFormat &markFormat)
{
  push(Op::EndParagraph, addParagraph(paragraph), formatNumber(markFormat));
}

void BuildQueue::pageBreak() { push(Op::PageBreak); }

void BuildQueue::endCell(const ParagraphContext &paragraph) { push(Op::EndCell, addParagraph(paragraph)); }

void BuildQueue::endRow() { push(Op::EndRow); }

void BuildQueue::endNestedRow(const ParagraphContext &row) { push(Op::EndNestedRow, addParagraph(row)); }

void BuildQueue::redefineRow(const ParagraphContext &row) { push(Op::RedefineRow, addParagraph(row)); }

void BuildQueue::finish(const ParagraphContext &lastParagraph) { push(Op::Finish, addParagraph(lastParagraph)); }

void BuildQueue::addResource(const QUrl &name, const QImage &image)
{
  // Queued like content, so that the image is added in the builder's thread and before anything
  // recorded after it.
  m_recording.resources.emplace_back(name, image);
  push(Op::Resource, static_cast<int>(m_recording.resources.size()) - 1);
}

void BuildQueue::close()
{
  if (!m_recording.ops.empty())
    handOver();
  closeWithoutRest();
}

void BuildQueue::closeWithoutRest() noexcept
{
  {
    // Set under the lock, so that a builder about to sleep cannot miss the change.
    const std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_filled.notify_one();
}

const QTextBlockFormat *BuildQueue::nextParagraphFormat(const Batch &batch, std::size_t from)
{
  // The format of the next paragraph when its content began, if this batch holds it.
  for (std::size_t i = from; i < batch.ops.size(); ++i) {
    const Op &op = batch.ops[i];
    if (op.kind == Op::Prepare) {
      const ParagraphContext &next = batch.paragraphs[static_cast<std::size_t>(op.number)];
      return next.inTable ? nullptr : &next.format;
    }
    // What follows has no Prepare of its own, and searching on would return the format of some
    // later paragraph.
    if (op.kind == Op::EndParagraph || op.kind == Op::EndCell || op.kind == Op::EndRow || op.kind == Op::Finish)
      return nullptr;
  }
  return nullptr;
}

void BuildQueue::play(Batch &batch, RtfDocumentBuilder &builder, QTextDocument *document)
{
  // Must come before the operations are played. If the first batch brought 5 formats, numbers 0 to
  // 4, the second batch's first one is number 5, and its operations may still use the earlier
  // ones.
  m_formats.insert(m_formats.end(), batch.formats.cbegin(), batch.formats.cend());
  const QTextCharFormat none;
  for (std::size_t i = 0; i < batch.ops.size(); ++i) {
    const Op &op = batch.ops[i];
    const QTextCharFormat &format = op.format < 0 ? none : m_formats[static_cast<std::size_t>(op.format)];
    // Call it only for kinds whose number is a paragraph index; for others it is a mark, a
    // resource or -1.
    const auto paragraph = [&]() -> const ParagraphContext & { return batch.paragraphs[static_cast<std::size_t>(op.number)]; };
    switch (op.kind) {
    case Op::Prepare:
      builder.prepare(paragraph());
      break;
    case Op::Text:
      // The string borrows the batch's characters without copying them. It is valid only while the
      // batch is, and a spent batch is overwritten by the recording side.
      builder.insertText(QString::fromRawData(batch.characters.constData() + op.start, op.length), format, op.plain, op.format);
      break;
    case Op::Object:
      builder.insertObject(format);
      break;
    case Op::Mark:
      if (m_markPositions.size() <= static_cast<std::size_t>(op.number))
        m_markPositions.resize(static_cast<std::size_t>(op.number) + 1, -1);
      m_markPositions[static_cast<std::size_t>(op.number)] = builder.position();
      break;
    case Op::ObjectAt: {
      const auto mark = static_cast<std::size_t>(op.number);
      const int at = mark < m_markPositions.size() ? m_markPositions[mark] : -1;
      if (at >= 0)
        builder.insertObjectAt(at, format);
      else
        builder.insertObject(format);
      break;
    }
    case Op::EndParagraph:
      builder.endParagraph(paragraph(), format, op.format, nextParagraphFormat(batch, i + 1));
      break;
    case Op::PageBreak:
      builder.pageBreak();
      break;
    case Op::EndCell:
      builder.endCell(paragraph());
      break;
    case Op::EndRow:
      builder.endRow();
      break;
    case Op::EndNestedRow:
      builder.endNestedRow(paragraph());
      break;
    case Op::RedefineRow:
      builder.redefineRow(paragraph());
      break;
    case Op::Finish:
      builder.finish(paragraph());
      break;
    case Op::Resource: {
      const auto &[name, image] = batch.resources[static_cast<std::size_t>(op.number)];
      document->addResource(QTextDocument::ImageResource, name, image);
      break;
    }
    }
  }
}

void BuildQueue::buildInto(RtfDocumentBuilder &builder, QTextDocument *document)
{
  try {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(m_mutex);
        m_filled.wait(lock, [this] { return !m_ready.empty() || m_closed; });
        // Empty here means closed, so batches still waiting at the close are built first.
        if (m_ready.empty())
          return;
        batch = std::move(m_ready.front());
        m_ready.pop_front();
      }
      m_emptied.notify_one();
      // Played outside the lock, so that the reader can hand over more meanwhile.
      play(batch, builder, document);
      if (m_bounded) {
        const std::lock_guard lock(m_mutex);
        m_spent.push_back(std::move(batch));
      }
    }
  } catch (...) {
    {
      const std::lock_guard lock(m_mutex);
      // Only m_abandoned is set: the reader goes on and its batches are dropped, whereas a failure
      // in buildUntil cancels and makes it throw.
      m_abandoned = true;
      m_ready.clear();
    }
    m_emptied.notify_all();
    throw;
  }
}

bool BuildQueue::buildUntil(RtfDocumentBuilder &builder, QTextDocument *document,
                            std::chrono::steady_clock::time_point deadline)
{
  try {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(m_mutex);
        // Even with the deadline already past, a batch that is ready is taken, so each call makes
        // progress.
        if (!m_filled.wait_until(lock, deadline, [this] { return !m_ready.empty() || m_closed; }))
          return false;
        if (m_ready.empty())
          return true;
        batch = std::move(m_ready.front());
        m_ready.pop_front();
      }
      m_emptied.notify_one();
      play(batch, builder, document);
      m_builtTo = std::max(m_builtTo, batch.readTo);
      if (m_bounded) {
        const std::lock_guard lock(m_mutex);
        m_spent.push_back(std::move(batch));
      }
      // Looked at between batches only, so a call can overrun by one batch. After the last batch
      // it may still return false, and the next call then returns true.
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
    }
  } catch (...) {
    cancel();
    throw;
  }
}

// Batches not yet taken are dropped. The reader notices at its next hand-over, so it may first
// record up to a batch more.
void BuildQueue::cancel() noexcept
{
  {
    const std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_cancelled = true;
    m_ready.clear();
  }
  m_emptied.notify_all();
}

} // namespace tesmo::rtf
