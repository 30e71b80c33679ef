#include "rtf/RtfCodepage.h"

#include <cerrno>
#include <iconv.h>

#include <QtGlobal>

namespace tesmo::rtf {

int codepageForCharset(int charset)
{
  switch (charset) {
  case 0: return 1252;   // ANSI
  case 2: return 28591;  // symbol fonts: bytes are glyph numbers, kept as they are
  case 77: return 10000; // Mac Roman
  case 78: return 10001; // Mac Japanese
  case 79: return 10003; // Mac Korean
  case 80: return 10008; // Mac Simplified Chinese
  case 81: return 10002; // Mac Traditional Chinese
  case 83: return 10005; // Mac Hebrew
  case 84: return 10004; // Mac Arabic
  case 85: return 10006; // Mac Greek
  case 86: return 10081; // Mac Turkish
  case 87: return 10021; // Mac Thai
  case 88: return 10029; // Mac Central European
  case 89: return 10007; // Mac Cyrillic
  case 128: return 932;  // Shift JIS
  case 129: return 949;  // Hangul
  case 130: return 1361; // Johab
  case 134: return 936;  // GB2312
  case 136: return 950;  // Big5
  case 161: return 1253; // Greek
  case 162: return 1254; // Turkish
  case 163: return 1258; // Vietnamese
  case 177: return 1255; // Hebrew
  case 178: return 1256; // Arabic
  case 186: return 1257; // Baltic
  case 204: return 1251; // Cyrillic
  case 222: return 874;  // Thai
  case 238: return 1250; // Eastern European
  case 254: return 437;  // PC 437
  case 255: return 850;  // OEM
  default: return 0;     // default charset (1) and the rest: the document's code page
  }
}

namespace {

iconv_t const kNoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t openConverter(int codepage)
{
  // Names differ between iconv implementations; try the usual spellings.
  QByteArray names[3];
  switch (codepage) {
  case 10000: names[0] = "MACINTOSH"; names[1] = "MAC"; break;
  case 28591: names[0] = "ISO-8859-1"; names[1] = "LATIN1"; break; // bytes as themselves: symbol fonts
  // The Macintosh East Asian encodings are their Windows counterparts with a few extra
  // characters in unused cells; iconv has them under the common names.
  case 10001: names[0] = "SHIFT_JIS"; names[1] = "CP932"; break;
  case 10002: names[0] = "BIG5"; names[1] = "CP950"; break;
  case 10003: names[0] = "EUC-KR"; names[1] = "CP949"; break;
  case 10008: names[0] = "GB2312"; names[1] = "EUC-CN"; break;
  case 10006: names[0] = "MAC-GREEK"; names[1] = "MACGREEK"; break;
  case 10007: names[0] = "MAC-CYRILLIC"; names[1] = "MACCYRILLIC"; break;
  case 10029: names[0] = "MAC-CENTRALEUROPE"; names[1] = "MACCENTRALEUROPE"; break;
  case 10079: names[0] = "MAC-IS"; names[1] = "MACIS"; break;
  case 10081: names[0] = "MAC-TURKISH"; names[1] = "MACTURKISH"; break;
  case 936: names[0] = "CP936"; names[1] = "GBK"; break;
  case 949: names[0] = "CP949"; names[1] = "UHC"; break;
  case 950: names[0] = "CP950"; names[1] = "BIG5"; break;
  case 1361: names[0] = "JOHAB"; names[1] = "CP1361"; break;
  case 20127: names[0] = "ASCII"; break;
  case 65001: names[0] = "UTF-8"; break;
  default: names[0] = "CP" + QByteArray::number(codepage); names[1] = "WINDOWS-" + QByteArray::number(codepage); break;
  }
  for (const QByteArray &name : names) {
    if (name.isEmpty())
      continue;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
#else
    iconv_t cd = iconv_open("UTF-16BE", name.constData());
#endif
    if (cd != kNoConverter)
      return cd;
  }
  return kNoConverter;
}

void appendLatin1(const char *data, qsizetype size, QString &out)
{
  const qsizetype start = out.size();
  out.resize(start + size);
  QChar *dst = out.data() + start;
  for (qsizetype i = 0; i < size; ++i)
    dst[i] = QChar(static_cast<unsigned char>(data[i]));
}

} // namespace

CodepageDecoder::CodepageDecoder() = default;

CodepageDecoder::~CodepageDecoder()
{
  for (const Handle &h : m_handles)
    if (h.cd != kNoConverter)
      iconv_close(static_cast<iconv_t>(h.cd));
}

namespace {

bool isMultiByte(int codepage)
{
  return isDoubleByteCodepage(codepage) || codepage == 65001;
}

// True when the converter keeps output back at the end of its input until it is flushed.
bool holdsCharactersBack(void *handle)
{
  iconv_t cd = static_cast<iconv_t>(handle);
  for (int b = 0x41; b <= 0x5A; ++b) { // ASCII letters take combining marks in such code pages
    char byte = static_cast<char>(b);
    char *in = &byte;
    size_t inLeft = 1;
    char16_t unit[4];
    char *out = reinterpret_cast<char *>(unit);
    size_t outLeft = sizeof unit;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &out, &outLeft);
    const bool heldBack = outLeft == sizeof unit;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (heldBack)
      return true;
  }
  return false;
}

} // namespace

CodepageDecoder::Handle &CodepageDecoder::handleFor(int codepage)
{
  for (Handle &h : m_handles)
    if (h.codepage == codepage)
      return h;
  Handle handle{codepage, openConverter(codepage), nullptr};
  if (handle.cd != kNoConverter && !isMultiByte(codepage)) {
    // Each byte on its own through the converter, once: later runs are a table look-up.
    // A converter that holds a letter back until it knows whether a combining mark follows
    // (Hebrew, Vietnamese) composes across bytes: it keeps converting whole runs.
    auto table = std::make_unique<std::array<char16_t, 256>>();
    bool single = !holdsCharactersBack(handle.cd);
    for (int b = 0; b < 256 && single; ++b) {
      const char byte = static_cast<char>(b);
      QString unit;
      decodeWithConverter(handle.cd, &byte, 1, codepage, unit);
      if (unit.size() == 1)
        (*table)[static_cast<std::size_t>(b)] = unit.at(0).unicode();
      else
        single = false; // a byte that makes two characters: keep converting whole runs
    }
    if (single)
      handle.bytes = std::move(table);
  }
  m_handles.push_back(std::move(handle));
  return m_handles.back();
}

void CodepageDecoder::decode(const char *data, qsizetype size, int codepage, QString &out)
{
  if (size <= 0)
    return;
  // Plain ASCII reads the same in every code page we meet (Mac Roman and the DOS pages included).
  qsizetype ascii = 0;
  while (ascii < size && static_cast<unsigned char>(data[ascii]) < 0x80)
    ++ascii;
  if (ascii == size) {
    appendLatin1(data, size, out);
    return;
  }

  Handle *handle = &handleFor(codepage);
  if (handle->cd == kNoConverter)
    handle = &handleFor(1252);
  if (handle->bytes) {
    const std::array<char16_t, 256> &table = *handle->bytes;
    const qsizetype start = out.size();
    out.resize(start + size);
    QChar *dst = out.data() + start;
    for (qsizetype i = 0; i < size; ++i)
      dst[i] = QChar(table[static_cast<unsigned char>(data[i])]);
    return;
  }
  if (handle->cd == kNoConverter) {
    appendLatin1(data, size, out);
    return;
  }
  decodeWithConverter(handle->cd, data, size, handle->codepage, out);
}

void CodepageDecoder::decodeWithConverter(void *handle, const char *data, qsizetype size, int codepage, QString &out)
{
  iconv_t cd = static_cast<iconv_t>(handle);
  iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
  const qsizetype start = out.size();
  out.resize(start + 2 * size); // room for a byte that decomposes into two units
  char *in = const_cast<char *>(data);
  size_t inLeft = static_cast<size_t>(size);
  char *outPtr = reinterpret_cast<char *>(out.data() + start);
  size_t outLeft = static_cast<size_t>(size) * 4;
  while (inLeft > 0) {
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG)
      break; // cannot happen given the sizing above; stop rather than loop
    // EILSEQ or EINVAL: an undefined or truncated byte; keep its value and go on, after
    // whatever the converter still holds of the text before it.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    if (outLeft < 2)
      break;
    const unsigned char bad = static_cast<unsigned char>(*in);
    const char16_t unit = isMultiByte(codepage) && bad >= 0x80 ? char16_t(0xFFFD) : char16_t(bad);
    *reinterpret_cast<char16_t *>(outPtr) = unit;
    outPtr += 2;
    outLeft -= 2;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // A stateful converter (Hebrew, Vietnamese) still holds the run's last letter, waiting for a
  // combining mark that will not come: the run ends here.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  const qsizetype written = static_cast<qsizetype>((outPtr - reinterpret_cast<char *>(out.data() + start)) / 2);
  out.resize(start + written);
}

bool isDoubleByteCodepage(int codepage)
{
  switch (codepage) {
  case 932: case 936: case 949: case 950: case 1361:
  case 10001: case 10002: case 10003: case 10008:
    return true;
  default:
    return false;
  }
}

// --- Symbol fonts ------------------------------------------------------------------------------

namespace {

// Symbol: bytes 0x20..0xFF to Unicode (0: the byte shows as itself).
constexpr char16_t kSymbol[224] = {
  // 0x20
  0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
  // 0x30
  0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
  // 0x40
  0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
  // 0x50
  0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
  // 0x60
  0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
  // 0x70
  0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
  // 0x80
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  // 0x90
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  // 0xA0
  0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
  // 0xB0
  0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
  // 0xC0
  0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
  // 0xD0
  0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
  // 0xE0
  0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
  // 0xF0
  0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

struct SymbolPair {
  unsigned char byte;
  char16_t unicode;
};

// Wingdings: the characters lists and forms use, which have plain Unicode equivalents.
constexpr SymbolPair kWingdings[] = {
  {0x21, 0x270F}, {0x22, 0x2702}, {0x23, 0x2701}, {0x28, 0x260E}, {0x2A, 0x2709}, {0x36, 0x231B},
  {0x37, 0x2328}, {0x3E, 0x2707}, {0x3F, 0x270D}, {0x41, 0x270C}, {0x43, 0x261C}, {0x45, 0x261C},
  {0x46, 0x261E}, {0x4A, 0x263A}, {0x4C, 0x2639}, {0x4E, 0x2620}, {0x52, 0x263C}, {0x54, 0x2744},
  {0x56, 0x271E}, {0x58, 0x2720}, {0x59, 0x2721}, {0x5A, 0x262A}, {0x5B, 0x262F}, {0x5E, 0x2648},
  {0x6C, 0x25CF}, {0x6D, 0x274D}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x70, 0x25FB}, {0x71, 0x2751},
  {0x72, 0x2752}, {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756}, {0x77, 0x2B25},
  {0x78, 0x2327}, {0x79, 0x2353}, {0x7A, 0x2318}, {0x7B, 0x2740}, {0x7C, 0x273F}, {0x7D, 0x275D},
  {0x7E, 0x275E}, {0x9F, 0x2022}, {0xA1, 0x25CB}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xAB, 0x2605},
  {0xD8, 0x27A2}, {0xE0, 0x2192}, {0xE8, 0x2794}, {0xEF, 0x21E6}, {0xF0, 0x21E8}, {0xF1, 0x21E7},
  {0xF2, 0x21E9}, {0xFB, 0x2718}, {0xFC, 0x2714}, {0xFD, 0x2612}, {0xFE, 0x2611},
};

constexpr SymbolPair kWebdings[] = {
  {0x3D, 0x2261}, {0x61, 0x2714}, {0x63, 0x2610}, {0x67, 0x25A0}, {0x6E, 0x25CF}, {0x72, 0x2718},
};

template <std::size_t N>
char16_t lookUp(const SymbolPair (&pairs)[N], unsigned char byte)
{
  for (const SymbolPair &pair : pairs)
    if (pair.byte == byte)
      return pair.unicode;
  return 0;
}

} // namespace

QString fontTableName(QStringView name)
{
  QString kept;
  kept.reserve(name.size());
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u == u';' || u < 0x20 || u == 0x2028 || u == 0x00A0 || u == 0x00AD || u == 0x2011 || u == 0xFFFC)
      continue;
    kept.append(c);
  }
  return kept.trimmed();
}

SymbolFont symbolFontOf(QStringView name)
{
  if (name.compare(u"Symbol", Qt::CaseInsensitive) == 0)
    return SymbolFont::Symbol;
  if (name.startsWith(u"Wingdings", Qt::CaseInsensitive))
    return SymbolFont::Wingdings;
  if (name.startsWith(u"Webdings", Qt::CaseInsensitive))
    return SymbolFont::Webdings;
  return SymbolFont::None;
}

char16_t symbolFontCharacter(SymbolFont font, unsigned char byte)
{
  char16_t mapped = 0;
  switch (font) {
  case SymbolFont::None: break;
  case SymbolFont::Symbol: mapped = byte >= 0x20 ? kSymbol[byte - 0x20] : 0; break;
  case SymbolFont::Wingdings: mapped = lookUp(kWingdings, byte); break;
  case SymbolFont::Webdings: mapped = lookUp(kWebdings, byte); break;
  }
  return mapped ? mapped : char16_t(byte);
}

unsigned char symbolFontByte(SymbolFont font, char16_t character)
{
  if (font == SymbolFont::None)
    return 0;
  for (int b = 0x20; b < 0x100; ++b)
    if (symbolFontCharacter(font, static_cast<unsigned char>(b)) == character)
      return static_cast<unsigned char>(b);
  return 0;
}

bool hasRightToLeftText(QStringView text)
{
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF))
      return true;
  }
  return false;
}

} // namespace tesmo::rtf
