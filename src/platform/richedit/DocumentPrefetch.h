#pragma once
// Documents named on the command line, read while the program builds its windows.
//
// A worker thread reads each file, in order, into a QTextDocument of its own, exactly as
// TRichEditStrings::LoadFromFile would, and hands it over to the GUI thread. LoadFromFile, given
// the prefetch, takes such a document only when it is sure to be what it would have read itself: the same file
// (canonical path, device and inode), unchanged since (size, modification and change times),
// read with the same default font and text option. In every other case (a changed file, a
// failed read, a file that is not there or not a file) it reads the file itself, so that every
// message still comes from its own path.

#include "rtf/RtfReader.h"

#include <QByteArray>
#include <QFont>
#include <QStringList>
#include <QTextOption>

#include <memory>
#include <optional>

class QTextDocument;

namespace tesmo::richedit {

// What a document holds once the bytes of a file are read into it: RTF, or plain text when
// the data is not RTF (UTF-8 when valid, else Windows-1252). Gives the reader's warnings.
QStringList fillDocument(const QByteArray &data, QTextDocument *document);

// The default font and text option of a new editor's document (TRichEdit's), which the
// prefetched documents are given too.
QFont editorDefaultFont();
QTextOption editorDefaultTextOption();

class DocumentPrefetch {
public:
  // Starts reading the files; the GUI thread is the one that constructs the prefetch, and the
  // documents are moved to it.
  explicit DocumentPrefetch(const QStringList &files);
  // Stops after the file being read (the thread is joined); documents not taken are deleted.
  ~DocumentPrefetch();
  DocumentPrefetch(const DocumentPrefetch &) = delete;
  DocumentPrefetch &operator=(const DocumentPrefetch &) = delete;

  struct Document {
    std::unique_ptr<QTextDocument> document; // in the GUI thread, without parent
    QStringList warnings;
    // Instead of the document, for an RTF file the editor reads in slices
    // (rtf::kReadInSlicesFrom) that could not be mapped: the file's bytes.
    QByteArray bytes;
    // With the document of such a file mapped: its read, begun, for the editor to build on
    // (declared last: it goes before the document).
    std::unique_ptr<rtf::ProgressiveRead> read;
  };

  // The prefetched document of fileName, open as fd, for an editor whose document has this
  // font and text option; waits for it while it is being read. None when there is none that
  // can stand for reading the file now. Prefetches of the files named before it that were
  // not taken are dropped: the command-line files are opened in order.
  std::optional<Document> take(const QString &fileName, int fd, const QFont &font, const QTextOption &option);

  int readCount() const;  // files the worker is through with, read or not
  int takenCount() const; // documents taken so far

private:
  struct Private;
  std::unique_ptr<Private> d;
};

} // namespace tesmo::richedit
