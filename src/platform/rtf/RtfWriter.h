#pragma once
// Writes a QTextDocument as RTF 1.x that Word, WordPad, LibreOffice and AbiWord read alike.

#include <QByteArray>

class QTextDocument;

namespace tesmo::rtf {

QByteArray writeRtf(const QTextDocument *document);

} // namespace tesmo::rtf
