#pragma once
// Reads RTF into a QTextDocument. Never throws; never recurses on the input's nesting.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QTextDocument;

namespace tesmo::rtf {

class MappedFile;

// Groups nested deeper than this are still read, their text kept, in the state of the deepest
// group kept.
inline constexpr int kMaxGroupDepth = 1000;

struct ReadResult {
  bool ok = false;          // false only when the input is not RTF at all
  QStringList warnings;     // unbalanced braces, truncated input, bad hex… (the document is still produced)
};

// True when the data starts (after an optional UTF-8 byte order mark and blanks) with "{\rtf".
bool looksLikeRtf(const QByteArray &data);

// Replaces the document's whole content with the RTF in data. Data that is not RTF is loaded as
// plain UTF-8 text and ok is false. A \par ends a paragraph: the one that ends the last
// paragraph opens no empty paragraph of its own. Undo history is not recorded during the load.
// A file from 64 KB on is read in a thread of its own while the calling thread builds the
// document from what is read so far; the document is the same either way (Threads::One and Two
// choose, whatever the size). The document belongs to the calling thread throughout.
enum class Threads { BySize, One, Two };
[[nodiscard]] ReadResult readRtf(const QByteArray &data, QTextDocument *document, Threads threads = Threads::BySize);
// The same of a mapped file, whose pages leave memory as the read passes them.
[[nodiscard]] ReadResult readRtf(const std::shared_ptr<MappedFile> &file, QTextDocument *document,
                                 Threads threads = Threads::BySize);

// The same read, built a slice at a time by the document's thread (from its event loop) while a
// thread of its own reads on: the document can be shown from its first paragraphs on. In the
// end the document is the one readRtf makes of the same data. No undo history is recorded.
// From this size on an editor shows an RTF file from its first paragraphs and reads on with a
// ProgressiveRead; a smaller one is read in one go and shown whole.
inline constexpr qsizetype kReadInSlicesFrom = qsizetype(1) << 20;

class ProgressiveRead {
public:
  // data must be RTF (looksLikeRtf); it is kept until the read ends.
  ProgressiveRead(const QByteArray &data, QTextDocument *document);
  // The same of a mapped file, kept until the read ends, whose pages leave memory as the read
  // passes them.
  ProgressiveRead(std::shared_ptr<MappedFile> file, QTextDocument *document);
  // Stops the reading thread where it is, if it still runs; the document keeps what was built.
  ~ProgressiveRead();
  ProgressiveRead(const ProgressiveRead &) = delete;
  ProgressiveRead &operator=(const ProgressiveRead &) = delete;

  // Builds what has been read for about budget, then lets the document show it; true once the
  // whole file is in the document and finish() has been done.
  bool buildFor(std::chrono::milliseconds budget);
  bool done() const;
  // How much of the file the document holds, from 0 to 1.
  double fraction() const;
  // Once done: what readRtf would have answered.
  const ReadResult &result() const;

private:
  ProgressiveRead(const QByteArray &data, std::shared_ptr<MappedFile> file, QTextDocument *document);
  struct Private;
  std::unique_ptr<Private> d;
};

} // namespace tesmo::rtf
