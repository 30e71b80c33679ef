#pragma once
// Writes a QTextDocument as RTF 1.x that Word, WordPad, LibreOffice and AbiWord read alike.

#include <QByteArray>
#include <QStringView>

#include <atomic>

class QTextDocument;

namespace tesmo::rtf {

QByteArray writeRtf(const QTextDocument *document);
// The same, storing in progress how far the writing is, in thousandths of the document's
// characters; it may be read from another thread while the document is written.
QByteArray writeRtf(const QTextDocument *document, std::atomic<int> *progress);

// The text escaping every written run goes through: \\ \{ \} for the three specials, \tab,
// \line, \~, \- and \_ for the characters RTF names, \'hh for Windows-1252 bytes 0x80-0xFF and
// \uN followed by a one-character fallback (the nearest Windows-1252 character, or '?') for
// the rest; N is negative above 32767, one \u per UTF-16 unit. Controls and U+FFFC are dropped.
QByteArray escapeRtfText(QStringView text);

} // namespace tesmo::rtf
