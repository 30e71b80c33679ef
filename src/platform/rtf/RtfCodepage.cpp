#include "rtf/RtfCodepage.h"

#include <cerrno>
#include <iconv.h>

#include <QtGlobal>

namespace tesmo::rtf {

int codepageForCharset(int charset)
{
  switch (charset) {
  case 0: return 1252;   // ANSI
  case 2: return 1252;   // symbol fonts: bytes are glyph indices, kept as they are
  case 77: return 10000; // Mac Roman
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
  return codepage == 932 || codepage == 936 || codepage == 949 || codepage == 950 || codepage == 1361 ||
         codepage == 65001;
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

} // namespace tesmo::rtf
