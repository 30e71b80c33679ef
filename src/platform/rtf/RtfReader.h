#pragma once
// Reads RTF into a QTextDocument. Never throws; never recurses on the input's nesting.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace tesmo::rtf {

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

} // namespace tesmo::rtf
