#include "recovery/Snapshot.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfObjects.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QUrl>

#ifdef TESMO_QT_PRIVATE
#include <private/qtextdocument_p.h>
#include <private/qtextformat_p.h>
#endif

#include <algorithm>

namespace tesmo::recovery {

namespace {

// What a copy takes of one of the document's formats: a picture's image among the copy's
// resources, and an object's format as the editor has it now (an object in an editor is
// brought up to date by it, as the writer asks when it saves, here on the document's thread).
// Returns the format the copy is to have.
QTextFormat takeForCopy(const QTextDocument *document, QTextDocument *copy, const QTextFormat &format)
{
  const bool object = format.isCharFormat() && format.toCharFormat().objectType() == tesmo::model::OleObject;
  if (!format.isImageFormat() && !object)
    return format;
  const QUrl name(format.toImageFormat().name());
  if (!name.isEmpty() && !copy->resource(QTextDocument::ImageResource, name).isValid())
    copy->addResource(QTextDocument::ImageResource, name, document->resource(QTextDocument::ImageResource, name));
  QTextFormat refreshed = format;
  if (object)
    if (const auto *objects = document->findChild<const tesmo::rtf::ObjectSource *>(QString(), Qt::FindDirectChildrenOnly))
      objects->refresh(&refreshed);
  return refreshed;
}

} // namespace

#ifdef TESMO_QT_PRIVATE
namespace {

// Fragments copied per slice: a few milliseconds' worth.
constexpr int kSliceFragments = 6000;
// Edits that keep making the copy start again (a list's format changed, a table made): after
// this many starts it is made in one go.
constexpr int kMostRestarts = 3;

bool copiesPiecewise(const QTextDocument *document) { return document->rootFrame()->childFrames().isEmpty(); }

// A new document whose format collection is the document's (its formats shared until either
// changes one), so that every piece keeps its format number; null when that cannot be.
std::unique_ptr<QTextDocument> newCopy(const QTextDocument *document)
{
  auto copy = std::make_unique<QTextDocument>();
  copy->setUndoRedoEnabled(false);
  QTextFormatCollection *formats = QTextDocumentPrivate::get(copy.get())->formatCollection();
  const QTextFormatCollection *source = QTextDocumentPrivate::get(document)->formatCollection();
  // The copy's objects (lists) are made from the shared numbers as its blocks name them; it
  // must have none of its own yet (its root frame, made when first asked for, comes after).
  if (!formats->objFormats.isEmpty())
    return nullptr;
  formats->formats = source->formats;
  formats->objFormats = source->objFormats;
  formats->hashes = source->hashes;
  formats->setDefaultFont(source->defaultFont());
  return copy;
}

// What a copy takes besides its pieces, once they are all in; then it is no thread's.
QTextDocument *completeCopy(const QTextDocument *document, std::unique_ptr<QTextDocument> copy)
{
  if (copiesPiecewise(document))
    copy->rootFrame()->setFrameFormat(document->rootFrame()->frameFormat());
  copy->setDefaultTextOption(document->defaultTextOption());
  copy->setTextWidth(document->textWidth()); // tables without widths of their own take it
  copy->setMetaInformation(QTextDocument::DocumentTitle, document->metaInformation(QTextDocument::DocumentTitle));
  // Pictures and objects draw from the document's resources. Each object has a format of its
  // own: the copy's format is replaced where the object changed.
  QTextFormatCollection *formats = QTextDocumentPrivate::get(copy.get())->formatCollection();
  for (int i = 0; i < formats->numFormats(); ++i) {
    const QTextFormat format = formats->format(i);
    if (!format.isCharFormat())
      continue;
    const QTextFormat taken = takeForCopy(document, copy.get(), format);
    if (taken != format)
      formats->formats[i] = taken; // the copy looks no format up again
  }
  copy->moveToThread(nullptr); // the worker that writes it reads and deletes it
  return copy.release();
}

// Pieces of the document's [from, to) into the copy at the same place, the document's text
// buffer having been put into the copy's at stagedAt as it was (a piece whose text moved
// since is copied as text). format maps the document's format numbers to the copy's.
template <class FormatMap>
void copyPieces(const QTextDocument *document, QTextDocument *copy, int from, int to, const QString &staged,
                int stagedAt, FormatMap format)
{
  const QTextDocumentPrivate *source = QTextDocumentPrivate::get(document);
  QTextDocumentPrivate *target = QTextDocumentPrivate::get(copy);
  const QString buffer = source->buffer();
  const int last = source->length() - 1; // the final paragraph mark: the copy has its own
  to = std::min(to, last);
  int position = from;
  for (auto it = source->find(from); position < to && it != source->end(); ++it) {
    const int start = it.position();
    const int skip = position - start;
    const int length = std::min(int(it->size_array[0]) - skip, to - position);
    if (length <= 0)
      continue;
    const int at = int(it->stringPosition) + skip;
    if (buffer.at(at) == QChar::ParagraphSeparator) {
      // A paragraph's end: the next paragraph's format goes with it.
      target->insertBlock(position, format(source->blocksFind(position + 1).blockFormatIndex()), format(it->format));
    } else if (at + length <= staged.size() && QStringView(buffer).mid(at, length) == QStringView(staged).mid(at, length)) {
      target->insert(position, stagedAt + at, length, format(it->format));
    } else {
      target->insert(position, buffer.mid(at, length), format(it->format));
    }
    position += length;
  }
  if (from == 0) {
    const QTextBlock first = document->begin();
    target->setBlockFormat(copy->begin(), copy->begin(), first.blockFormat()); // its list too
    QTextCursor(copy).setBlockCharFormat(first.charFormat());
  }
}

// Puts the document's text buffer into the copy's, where pieces then point: no text is copied
// piece by piece. What no piece points at is dropped when the copy's edit ends.
int stage(QTextDocument *copy, const QString &buffer)
{
  QTextDocumentPrivate *target = QTextDocumentPrivate::get(copy);
  const int at = int(target->buffer().size());
  target->insert(0, buffer, 0);
  target->remove(0, int(buffer.size()));
  return at;
}

} // namespace

QTextDocument *snapshotDocument(const QTextDocument *document)
{
  std::unique_ptr<QTextDocument> copy = copiesPiecewise(document) ? newCopy(document) : nullptr;
  if (copy) {
    QTextCursor edit(copy.get());
    edit.beginEditBlock();
    const QString buffer = QTextDocumentPrivate::get(document)->buffer();
    const int stagedAt = stage(copy.get(), buffer);
    copyPieces(document, copy.get(), 0, document->characterCount(), buffer, stagedAt, [](int index) { return index; });
    edit.endEditBlock();
  } else {
    copy.reset(document->clone());
    copy->setUndoRedoEnabled(false);
  }
  return completeCopy(document, std::move(copy));
}

// --- SnapshotBuilder -------------------------------------------------------------------------

SnapshotBuilder::SnapshotBuilder(QTextDocument *document, std::function<void(QTextDocument *)> done, QObject *parent)
    : QObject(parent), m_document(document), m_finished(std::move(done))
{
  connect(document, &QTextDocument::contentsChange, this, &SnapshotBuilder::follow);
  connect(document, &QObject::destroyed, this, [this] { finish(nullptr); });
  restart();
}

SnapshotBuilder::~SnapshotBuilder()
{
  if (m_copy)
    QTextDocumentPrivate::get(m_copy.get())->endEditBlock();
  m_finished = nullptr;
}

void SnapshotBuilder::restart()
{
  if (m_copy)
    QTextDocumentPrivate::get(m_copy.get())->endEditBlock();
  m_copy.reset();
  m_formats.clear();
  m_done = 0;
  if (!m_document)
    return;
  if (++m_restarts > kMostRestarts || !copiesPiecewise(m_document) || !(m_copy = newCopy(m_document))) {
    m_copy.reset();
    // In one go, once this edit is over.
    QTimer::singleShot(0, this, [this] {
      if (m_document)
        finish(snapshotDocument(m_document));
    });
    return;
  }
  const QTextFormatCollection *source = QTextDocumentPrivate::get(m_document)->formatCollection();
  m_sharedFormats = source->numFormats();
  m_objects = source->objFormats;
  // One edit for the whole copy: the staged buffer stays until it ends.
  QTextDocumentPrivate::get(m_copy.get())->beginEditBlock();
  m_staged = QTextDocumentPrivate::get(m_document)->buffer();
  m_stagedAt = stage(m_copy.get(), m_staged);
  if (!m_scheduled) {
    m_scheduled = true;
    QTimer::singleShot(0, this, &SnapshotBuilder::slice);
  }
}

int SnapshotBuilder::copyFormat(int index)
{
  if (index < m_sharedFormats)
    return index;
  const auto known = m_formats.constFind(index);
  if (known != m_formats.constEnd())
    return *known;
  const int copied =
      QTextDocumentPrivate::get(m_copy.get())->formatCollection()->indexForFormat(
          QTextDocumentPrivate::get(m_document)->formatCollection()->format(index));
  m_formats.insert(index, copied);
  return copied;
}

bool SnapshotBuilder::copyRange(int from, int to)
{
  const QTextFormatCollection *source = QTextDocumentPrivate::get(m_document)->formatCollection();
  // The copy knows the objects (lists) there were when it began, with their formats then.
  if (source->objFormats != m_objects || !copiesPiecewise(m_document))
    return false;
  copyPieces(m_document, m_copy.get(), from, to, m_staged, m_stagedAt, [this](int index) { return copyFormat(index); });
  return true;
}

void SnapshotBuilder::slice()
{
  m_scheduled = false;
  if (!m_document || !m_copy)
    return;
  const QTextDocumentPrivate *source = QTextDocumentPrivate::get(m_document);
  // As far as kSliceFragments pieces reach.
  int to = m_done;
  int pieces = 0;
  for (auto it = source->find(m_done); it != source->end() && pieces < kSliceFragments; ++it, ++pieces)
    to = it.position() + int(it->size_array[0]);
  const int end = source->length() - 1;
  to = std::min(to, end);
  if (!copyRange(m_done, to)) {
    restart();
    return;
  }
  m_done = to;
  if (m_done < end) {
    m_scheduled = true;
    QTimer::singleShot(0, this, &SnapshotBuilder::slice);
    return;
  }
  QTextDocumentPrivate::get(m_copy.get())->endEditBlock();
  std::unique_ptr<QTextDocument> copy = std::move(m_copy);
  finish(completeCopy(m_document, std::move(copy)));
}

void SnapshotBuilder::follow(int from, int removed, int added)
{
  if (!m_copy || from >= m_done)
    return; // the part still to copy: copied as it is by then
  QTextDocumentPrivate *copy = QTextDocumentPrivate::get(m_copy.get());
  if (from + removed > m_done) {
    // Across the end of the part copied: copied again from where it starts.
    copy->remove(from, m_done - from);
    m_done = from;
    return;
  }
  if (removed > 0)
    copy->remove(from, removed);
  if (!copyRange(from, from + added)) {
    restart();
    return;
  }
  m_done += added - removed;
  // The paragraph the edit began in keeps its format in its start, before the edit.
  const QTextBlock changed = m_copy->findBlock(from);
  const QTextBlock original = m_document->findBlock(from);
  if (changed.isValid() && original.isValid() && changed.blockFormatIndex() != copyFormat(original.blockFormatIndex()))
    copy->setBlockFormat(changed, changed, original.blockFormat());
}

void SnapshotBuilder::finish(QTextDocument *copy)
{
  if (m_copy)
    QTextDocumentPrivate::get(m_copy.get())->endEditBlock();
  m_copy.reset();
  if (m_document)
    disconnect(m_document, nullptr, this, nullptr);
  if (auto finished = std::move(m_finished); finished)
    finished(copy);
  else
    delete copy;
  deleteLater();
}

bool snapshotsInSlices() { return true; }

#else // without Qt's document store: QTextDocument::clone, in one go

bool snapshotsInSlices() { return false; }

QTextDocument *snapshotDocument(const QTextDocument *document)
{
  std::unique_ptr<QTextDocument> copy(document->clone());
  copy->setUndoRedoEnabled(false);
  copy->setDefaultTextOption(document->defaultTextOption());
  copy->setTextWidth(document->textWidth()); // tables without widths of their own take it
  // Pictures and objects draw from the document's resources; objects as the editor has them.
  for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      const QTextFormat taken = takeForCopy(document, copy.get(), format);
      if (taken != format) {
        QTextCursor cursor(copy.get());
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(taken.toCharFormat());
      }
    }
  }
  copy->moveToThread(nullptr); // the worker that writes it reads and deletes it
  return copy.release();
}

SnapshotBuilder::SnapshotBuilder(QTextDocument *document, std::function<void(QTextDocument *)> done, QObject *parent)
    : QObject(parent), m_document(document), m_finished(std::move(done))
{
  connect(document, &QObject::destroyed, this, [this] { finish(nullptr); });
  // In one go, once the edit under way is over.
  QTimer::singleShot(0, this, [this] {
    if (m_document)
      finish(snapshotDocument(m_document));
  });
}

SnapshotBuilder::~SnapshotBuilder()
{
  m_finished = nullptr;
}

void SnapshotBuilder::finish(QTextDocument *copy)
{
  if (m_document)
    disconnect(m_document, nullptr, this, nullptr);
  if (auto finished = std::move(m_finished); finished)
    finished(copy);
  else
    delete copy;
  deleteLater();
}

#endif

} // namespace tesmo::recovery
