#pragma once
// Recovery copies: while a document has unsaved changes, a copy of it is kept in the user's
// state folder ($XDG_STATE_HOME/tesmo/recovery), so that a crash, a kill or a power cut loses
// at most the last few seconds of work. Each running instance owns a folder of its own there,
// locked (flock) for as long as it runs: a folder whose lock is free was left by an instance
// that no longer runs, and its copies are offered at the next start.
//
// A copy is one file: a line "TESMO-RECOVERY 1", a line of JSON saying what it keeps (the
// document's name, the time, the caret, the file it was read from), then the document as RTF.
// It is written into a temporary file, flushed, synced and renamed over the last one, so a
// copy is never half-written. The document is copied on the main thread a slice at a time
// (Snapshot.h) and written out as RTF by a worker thread, so that typing never waits for it.

#include "recovery/FileStamp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTextDocument;
class QTextEdit;
class QThreadPool;

namespace tesmo::recovery {

// What a copy keeps besides the document.
struct CopyInfo {
  QString name;         // the document window's caption: its file name or its untitled name
  QDateTime time;       // when the copy was made
  int anchor = 0;       // the caret: the selection's anchor and position
  int position = 0;
  FileStamp disk;       // the file as the document last read or saved it
  bool fromSave = false; // kept by a save that rewrote the file where it stands
};

// A copy left by an instance that no longer runs.
struct LeftCopy {
  QString path; // the copy's file
  CopyInfo info;
};

class RecoveryStore : public QObject {
  Q_OBJECT
public:
  // The store of this process, made on first use.
  static RecoveryStore *instance();
  // $XDG_STATE_HOME/tesmo/recovery, by default ~/.local/state/tesmo/recovery.
  static QString folder();

  // False when this instance could not make its folder (the state folder is read-only or full).
  bool isAvailable();

  // The copies left by instances that no longer run, oldest first. Their folders stay locked by
  // this instance until release(), so that no other instance offers them meanwhile.
  QList<LeftCopy> leftCopies();
  // Reads a copy: its document as RTF (empty when it cannot be read) and what it keeps.
  static QByteArray readCopy(const QString &path, CopyInfo *info);
  // Makes a left copy this instance's, under a new number: the document it keeps is then
  // saved or discarded by this instance. -1 when it cannot be moved.
  int adopt(const LeftCopy &copy);
  // Removes a left copy for good.
  void discard(const LeftCopy &copy);
  // Lets go of the left folders: what is still in them is offered again at the next start.
  void release();

  // A number for a new copy of this instance.
  int newCopy();
  // Writes the document as copy `id` in the worker thread, then deletes it; done(ok) runs on
  // the main thread with context, unless context is gone by then.
  void write(int id, QTextDocument *snapshot, const CopyInfo &info, QObject *context,
             std::function<void(bool)> done);
  // Writes copy id from RTF already made, at once; false when it could not be written whole.
  bool writeNow(int id, const QByteArray &rtf, const CopyInfo &info);
  // Removes copy id, after the writes of it already asked for (wait: before returning).
  void remove(int id, bool wait = false);
  // The end of a normal run: waits for the writes and removes this instance's folder.
  void finish();

  // Copies may fail (a full disk, a read-only folder): the first failure after copies worked
  // is told once, here.
  void reportFailure(int error);
  // Copies failed lately: another try waits a while.
  bool failingLately() const;
  // Copy intervals: after this pause in typing (2 s), and while typing goes on at the latest
  // this long after the last copy (8 s, so that a copy is on the disk within 10 s), in ms.
  static void setIntervals(int pauseMs, int longestMs);
  static int pauseInterval();
  static int longestInterval();

Q_SIGNALS:
  void failed(const QString &message);

private:
  explicit RecoveryStore(QObject *parent);
  ~RecoveryStore() override;
  bool start();
  QString copyPath(int id) const;

  QString m_folder;       // this instance's folder; empty before start
  int m_lock = -1;        // its lock
  bool m_started = false;
  bool m_available = false;
  bool m_failing = false;
  QDateTime m_failedAt;
  int m_nextCopy = 1;
  std::unique_ptr<QThreadPool> m_pool;
  struct Left {
    QString folder;
    int lock;
  };
  QList<Left> m_left;
};

// Keeps the recovery copy of one editor's document up to date while it is modified, removes it
// once the document is saved or no longer modified, and when the object goes (the window
// closed after its question).
class DocumentRecovery : public QObject {
  Q_OBJECT
public:
  // name gives the document's caption, disk the file as last read or saved.
  DocumentRecovery(QTextEdit *edit, std::function<QString()> name, std::function<FileStamp()> disk,
                   QObject *parent);
  ~DocumentRecovery() override;
  // Takes over a copy adopted from an earlier instance: it stays until the document is saved.
  void adopt(int id);
  // Writes the copy now if the document changed since the last one.
  void copyNow();

private:
  void changed();
  void watch(QTextDocument *document);
  void removeCopy();

  QTextEdit *m_edit;
  std::function<QString()> m_name;
  std::function<FileStamp()> m_disk;
  QPointer<QTextDocument> m_document;
  QTimer m_pause;
  QTimer m_longest;
  QElapsedTimer m_lastCopy;
  int m_id = -1;          // the copy's number; -1 before the first
  bool m_exists = false;  // a copy is on disk (or on its way)
  bool m_dirty = false;   // changed since the last copy
  bool m_writing = false; // a write is under way
};

} // namespace tesmo::recovery
