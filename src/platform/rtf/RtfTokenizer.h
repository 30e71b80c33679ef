#pragma once
// The lowest layer of the RTF reader: a flat scanner over the input bytes. It knows braces,
// control words and symbols, \'hh, \bin and text, and nothing of documents.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesmo::rtf {

struct RtfToken {
  enum Type : std::uint8_t {
    End,           // no more input
    GroupOpen,     // {
    GroupClose,    // }
    ControlWord,   // \letters[-digits] ; word holds the letters
    ControlSymbol, // \ followed by one non-letter; symbol holds it (a line break reads as '\n')
    HexByte,       // \'hh ; byte holds the value
    Text,          // a run of plain bytes, without line breaks; text holds them
    Binary,        // the data of \binN, capped at the bytes left; text holds it
  };

  Type type = End;
  bool hasParameter = false;
  bool overlong = false;    // control word longer than kMaxControlWordLength letters
  bool badHex = false;      // \' not followed by two hex digits
  char symbol = 0;
  std::uint8_t byte = 0;
  std::int32_t parameter = 0;
  std::string_view word;
  std::string_view text;
  std::size_t offset = 0;   // where the token starts in the input
};

class RtfTokenizer {
public:
  static constexpr int kMaxControlWordLength = 32;

  explicit RtfTokenizer(std::string_view input) : m_input(input) {}

  RtfToken next();

  std::size_t position() const { return m_pos; }
  // Passes over plain data (hex digits, blanks, line breaks) up to the next brace at once,
  // when nothing else comes before it; the brace is the next token.
  void skipPlainData();
  bool atEnd() const { return m_pos >= m_input.size(); }
  std::string_view input() const { return m_input; }

private:
  void readControl(RtfToken &token);

  std::string_view m_input;
  std::size_t m_pos = 0;
};

} // namespace tesmo::rtf
