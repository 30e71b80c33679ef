#include "recovery/Snapshot.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfObjects.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <private/qtextdocument_p.h>
#include <private/qtextformat_p.h>

#include <memory>

namespace tesmo::recovery {

namespace {

// The pieces themselves: the copy's format collection is the document's (its formats are
// shared until either changes one), so every piece keeps its format number.
bool copyPieces(const QTextDocument *document, QTextDocument *copy)
{
  const QTextDocumentPrivate *from = QTextDocumentPrivate::get(document);
  QTextDocumentPrivate *to = QTextDocumentPrivate::get(copy);
  QTextFormatCollection *formats = to->formatCollection();
  const QTextFormatCollection *source = from->formatCollection();
  // The copy's objects (lists) are made from the shared numbers as its blocks name them; it
  // must have none of its own yet (its root frame, made when first asked for, comes after).
  if (!formats->objFormats.isEmpty())
    return false;
  formats->formats = source->formats;
  formats->objFormats = source->objFormats;
  formats->hashes = source->hashes;
  formats->setDefaultFont(source->defaultFont());

  QTextCursor edit(copy);
  edit.beginEditBlock();
  // The document's text buffer goes into the copy's once (shared, not copied, until either
  // changes), where each piece is then placed at its position with its format: no text is
  // copied piece by piece. What is not placed is dropped when the edit ends.
  const QString buffer = from->buffer();
  const int base = to->buffer().size();
  to->insert(0, buffer, 0);
  to->remove(0, int(buffer.size()));
  int position = 0;
  const int last = from->length() - 1; // the final paragraph mark: the copy has its own
  for (auto it = from->begin(); it != from->end(); ++it) {
    const int length = int(it->size_array[0]);
    const int at = it.position();
    if (at >= last)
      break;
    if (length == 1 && buffer.at(it->stringPosition) == QChar::ParagraphSeparator) {
      // A paragraph's end: the next paragraph's format goes with it.
      to->insertBlock(position, from->blocksFind(at + 1).blockFormatIndex(), it->format);
    } else {
      to->insert(position, base + int(it->stringPosition), length, it->format);
    }
    position += length;
  }
  const QTextBlock first = document->begin();
  to->setBlockFormat(copy->begin(), copy->begin(), first.blockFormat()); // its list too
  edit.setBlockCharFormat(first.charFormat());
  edit.endEditBlock();
  return true;
}

} // namespace

QTextDocument *snapshotDocument(const QTextDocument *document)
{
  std::unique_ptr<QTextDocument> copy;
  const bool framesOnlyRoot = document->rootFrame()->childFrames().isEmpty();
  if (framesOnlyRoot) {
    copy = std::make_unique<QTextDocument>();
    copy->setUndoRedoEnabled(false);
    if (!copyPieces(document, copy.get()))
      copy.reset();
  }
  if (!copy) {
    copy.reset(document->clone());
    copy->setUndoRedoEnabled(false);
  } else {
    copy->rootFrame()->setFrameFormat(document->rootFrame()->frameFormat());
  }
  copy->setDefaultTextOption(document->defaultTextOption());
  copy->setTextWidth(document->textWidth()); // tables without widths of their own take it
  copy->setMetaInformation(QTextDocument::DocumentTitle, document->metaInformation(QTextDocument::DocumentTitle));

  // Pictures and objects draw from the document's resources; an object in an editor is brought
  // up to date by it (the writer asks the same when it saves), here, on the owner's thread.
  const auto *objects = document->findChild<const tesmo::rtf::ObjectSource *>(QString(), Qt::FindDirectChildrenOnly);
  QTextCursor edit(copy.get());
  for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      QTextCharFormat format = fragment.charFormat();
      const bool object = format.objectType() == tesmo::model::OleObject;
      if (!format.isImageFormat() && !object)
        continue;
      const QUrl name(format.toImageFormat().name());
      if (framesOnlyRoot)
        copy->addResource(QTextDocument::ImageResource, name, document->resource(QTextDocument::ImageResource, name));
      if (object && objects) {
        QTextFormat refreshed = format;
        objects->refresh(&refreshed);
        if (refreshed != format) {
          edit.setPosition(fragment.position());
          edit.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
          edit.setCharFormat(refreshed.toCharFormat());
        }
      }
    }
  }
  // No thread of its own: the worker that writes it reads and deletes it.
  copy->moveToThread(nullptr);
  return copy.release();
}

} // namespace tesmo::recovery
