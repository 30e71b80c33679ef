#pragma once
// A copy of a document as it is now, made on the thread that owns it and handed to another
// thread to be written: that thread may read it and delete it (it belongs to no thread).

class QTextDocument;

namespace tesmo::recovery {

// The document's text, paragraphs, formats, lists, pictures and objects as they are now. A
// document without tables or other frames is copied piece by piece into Qt's document store
// with its format collection shared, about ten times as fast as QTextDocument::clone, which
// serves the others.
QTextDocument *snapshotDocument(const QTextDocument *document);

} // namespace tesmo::recovery
