#pragma once
// Windows code pages to Unicode through the system's converter (iconv), one cached handle
// per code page for the life of a decoder.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <vector>

namespace tesmo::rtf {

// The code page an RTF \fcharset stands for; 0 when the charset names none (use the document's).
int codepageForCharset(int charset);

// Shift JIS, GBK, Hangul, Big5, Johab and their Macintosh counterparts: bytes 0x80 and up
// start a pair.
bool isDoubleByteCodepage(int codepage);

// True when the text holds Hebrew, Arabic or another right-to-left script (or their
// presentation forms): such runs take the associated font properties.
bool hasRightToLeftText(QStringView text);

// A font's name as a font table holds it: without the ';' that would end it, controls, what
// RTF writes as control words (tabs, line breaks, special blanks and hyphens) and the blanks
// around it. Reader and writer both name fonts so, so that a name reads back as written.
QString fontTableName(QStringView name);

// Fonts whose bytes are glyph numbers rather than characters of a code page.
enum class SymbolFont { None, Symbol, Wingdings, Webdings };
SymbolFont symbolFontOf(QStringView name);
// The character a byte of such a font stands for (Symbol "a" is U+03B1); the byte's own value
// when Unicode has no plain equivalent.
char16_t symbolFontCharacter(SymbolFont font, unsigned char byte);
// The byte that stands for the character in that font, or 0.
unsigned char symbolFontByte(SymbolFont font, char16_t character);

class CodepageDecoder {
public:
  CodepageDecoder();
  ~CodepageDecoder();
  CodepageDecoder(const CodepageDecoder &) = delete;
  CodepageDecoder &operator=(const CodepageDecoder &) = delete;

  // Appends the bytes decoded in that code page to out. Bytes that do not convert become
  // the character of the same value below 256 and U+FFFD above; an incomplete double-byte
  // sequence at the end is dropped the same way.
  void decode(const char *data, qsizetype size, int codepage, QString &out);
  void decode(const QByteArray &bytes, int codepage, QString &out) { decode(bytes.constData(), bytes.size(), codepage, out); }

private:
  struct Handle {
    int codepage;
    void *cd; // iconv_t, or (void*)-1 when the system has no converter for it
    // For a single-byte code page: what the converter makes of each byte, asked once.
    std::unique_ptr<std::array<char16_t, 256>> bytes;
  };
  Handle &handleFor(int codepage);
  void decodeWithConverter(void *cd, const char *data, qsizetype size, int codepage, QString &out);

  std::vector<Handle> m_handles;
};

} // namespace tesmo::rtf
