#pragma once
// Before changing anything in this tree, read /work/main/DEVELOPERS.md (how we work together).
// Reads RTF into a QTextDocument. Never throws; never recurses on the input's nesting.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace tesmo::rtf {

struct ReadResult {
  bool ok = false;          // false only when the input is not RTF at all
  QStringList warnings;     // unbalanced braces, truncated input, bad hex… (the document is still produced)
};

// True when the data starts (after optional blanks) with "{\rtf".
bool looksLikeRtf(const QByteArray &data);

// Replaces the document's whole content with the RTF in data.
ReadResult readRtf(const QByteArray &data, QTextDocument *document);

} // namespace tesmo::rtf
