#pragma once
// Windows code pages to Unicode through the system's converter (iconv), one cached handle
// per code page for the life of a decoder.

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace tesmo::rtf {

// The code page an RTF \fcharset stands for; 0 when the charset names none (use the document's).
int codepageForCharset(int charset);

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
