#include "rtf/RtfTokenizer.h"

#include <array>
#include <cstring>
#include <limits>

namespace tesmo::rtf {

namespace {

// Bytes that end a text run.
constexpr std::array<bool, 256> makeTextStops()
{
  std::array<bool, 256> stops{};
  stops[static_cast<unsigned char>('\\')] = true;
  stops[static_cast<unsigned char>('{')] = true;
  stops[static_cast<unsigned char>('}')] = true;
  stops[static_cast<unsigned char>('\r')] = true;
  stops[static_cast<unsigned char>('\n')] = true;
  return stops;
}
constexpr std::array<bool, 256> kTextStops = makeTextStops();

constexpr bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr int hexValue(unsigned char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

void RtfTokenizer::skipPlainData()
{
  const char *from = m_input.data() + m_pos;
  const std::size_t left = m_input.size() - m_pos;
  const void *brace = std::memchr(from, '}', left);
  const std::size_t span = brace ? static_cast<std::size_t>(static_cast<const char *>(brace) - from) : left;
  if (!std::memchr(from, '\\', span) && !std::memchr(from, '{', span))
    m_pos += span;
}

RtfToken RtfTokenizer::next()
{
  RtfToken token;
  const std::size_t size = m_input.size();
  const char *data = m_input.data();
  for (;;) {
    if (m_pos >= size) {
      token.type = RtfToken::End;
      token.offset = size;
      return token;
    }
    const unsigned char c = static_cast<unsigned char>(data[m_pos]);
    token.offset = m_pos;
    switch (c) {
    case '{':
      ++m_pos;
      token.type = RtfToken::GroupOpen;
      return token;
    case '}':
      ++m_pos;
      token.type = RtfToken::GroupClose;
      return token;
    case '\r':
    case '\n':
      ++m_pos; // line breaks in the file carry no meaning
      continue;
    case '\\':
      readControl(token);
      return token;
    default: {
      std::size_t end = m_pos + 1;
      while (end < size && !kTextStops[static_cast<unsigned char>(data[end])])
        ++end;
      token.type = RtfToken::Text;
      token.text = m_input.substr(m_pos, end - m_pos);
      m_pos = end;
      return token;
    }
    }
  }
}

void RtfTokenizer::readControl(RtfToken &token)
{
  const std::size_t size = m_input.size();
  const char *data = m_input.data();
  ++m_pos; // the backslash
  if (m_pos >= size) {
    token.type = RtfToken::End; // a lone backslash at the very end
    return;
  }
  const unsigned char first = static_cast<unsigned char>(data[m_pos]);
  if (!isLetter(first)) {
    ++m_pos;
    if (first == '\'') {
      token.type = RtfToken::HexByte;
      const int high = m_pos < size ? hexValue(static_cast<unsigned char>(data[m_pos])) : -1;
      if (high < 0) {
        token.badHex = true;
        token.byte = 0;
        return;
      }
      ++m_pos;
      const int low = m_pos < size ? hexValue(static_cast<unsigned char>(data[m_pos])) : -1;
      if (low < 0) {
        token.badHex = true; // keep the one digit we have
        token.byte = static_cast<std::uint8_t>(high);
        return;
      }
      ++m_pos;
      token.byte = static_cast<std::uint8_t>(high * 16 + low);
      return;
    }
    token.type = RtfToken::ControlSymbol;
    token.symbol = (first == '\r' || first == '\n') ? '\n' : static_cast<char>(first);
    return;
  }

  const std::size_t wordStart = m_pos;
  while (m_pos < size && isLetter(static_cast<unsigned char>(data[m_pos])))
    ++m_pos;
  std::size_t wordLength = m_pos - wordStart;
  token.type = RtfToken::ControlWord;
  if (wordLength > static_cast<std::size_t>(kMaxControlWordLength)) {
    token.overlong = true;
    wordLength = kMaxControlWordLength;
  }
  token.word = m_input.substr(wordStart, wordLength);

  // Parameter: optional minus and digits, saturated to 32 bits however many digits follow.
  bool negative = false;
  if (m_pos + 1 < size && data[m_pos] == '-' && isDigit(static_cast<unsigned char>(data[m_pos + 1]))) {
    negative = true;
    ++m_pos;
  }
  if (m_pos < size && isDigit(static_cast<unsigned char>(data[m_pos]))) {
    constexpr std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t value = 0;
    while (m_pos < size && isDigit(static_cast<unsigned char>(data[m_pos]))) {
      if (value < limit)
        value = value * 10 + (data[m_pos] - '0');
      ++m_pos;
    }
    if (negative)
      value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
      value = std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
      value = std::numeric_limits<std::int32_t>::min();
    token.hasParameter = true;
    token.parameter = static_cast<std::int32_t>(value);
  }
  if (m_pos < size && data[m_pos] == ' ')
    ++m_pos; // the delimiter belongs to the word

  if (token.word == "bin" && !token.overlong) {
    // Binary data follows: opaque, whatever braces or backslashes it holds.
    const std::size_t left = size - m_pos;
    std::size_t length = 0;
    if (token.hasParameter && token.parameter > 0)
      length = static_cast<std::size_t>(token.parameter) < left ? static_cast<std::size_t>(token.parameter) : left;
    token.type = RtfToken::Binary;
    token.text = m_input.substr(m_pos, length);
    m_pos += length;
  }
}

} // namespace tesmo::rtf
