#pragma once
// A copy of a document as it is at one moment, made on the thread that owns the document and
// handed to another thread to be written: that thread may read it and delete it (it belongs to
// no thread).

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTextDocument;

namespace tesmo::recovery {

// The document's text, paragraphs, formats, lists, pictures and objects as they are now, in one
// go. A document without tables or other frames is copied piece by piece into Qt's document
// store, its format collection shared; QTextDocument::clone serves the others.
QTextDocument *snapshotDocument(const QTextDocument *document);

// Whether SnapshotBuilder copies a slice at a time (with Qt's document store) or in one go.
bool snapshotsInSlices();

// The same copy made a slice at a time from the event loop, so that typing never waits for
// more than one slice: edits made meanwhile in the part already copied are made in the copy
// too, those in the rest are copied with it. done(copy) runs once the copy is whole, as the
// document is then; done(nullptr) when the document went away.
class SnapshotBuilder : public QObject {
  Q_OBJECT
public:
  SnapshotBuilder(QTextDocument *document, std::function<void(QTextDocument *)> done, QObject *parent);
  ~SnapshotBuilder() override;

private:
  void restart();
  void slice();
  void follow(int from, int removed, int added);
  // Copies the document's [from, to) into the copy at the same place; false when a format
  // made since the start names an object the copy does not know.
  bool copyRange(int from, int to);
  int copyFormat(int index);
  void finish(QTextDocument *copy);

  QPointer<QTextDocument> m_document;
  std::function<void(QTextDocument *)> m_finished;
  std::unique_ptr<QTextDocument> m_copy;
  QString m_staged;           // the document's text buffer when the copy began, in the copy's
  int m_stagedAt = 0;         // where it starts in the copy's buffer
  int m_done = 0;             // the document's [0, m_done) is in the copy, at the same places
  int m_sharedFormats = 0;    // formats numbered alike in both
  QList<qint32> m_objects;    // the objects' formats when the copy began
  QHash<int, int> m_formats;  // the document's later formats, by their number in the copy
  int m_restarts = 0;
  bool m_scheduled = false;
};

} // namespace tesmo::recovery
