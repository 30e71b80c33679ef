#pragma once
// Before changing anything in this tree, read /work/main/DEVELOPERS.md (how we work together).
// Writes a QTextDocument as RTF 1.x that Word, WordPad, LibreOffice and AbiWord read alike.

#include <QByteArray>

class QTextDocument;

namespace tesmo::rtf {

QByteArray writeRtf(const QTextDocument *document);

} // namespace tesmo::rtf
