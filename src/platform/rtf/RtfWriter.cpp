// The RTF writer: one pass collects the fonts and colours for the header tables, a second
// writes the body. Everything goes out through openGroup/closeGroup/keyword/text so that
// delimiters and line lengths are handled in one place.

#include "RtfWriterImpl.h"

#include "RtfWriter.h"

#include "DocumentModel.h"
#include "RtfCellPadding.h"
#include "RtfKeptGroups.h"
#include "RtfLists.h"
#include "RtfShading.h"
#include "RtfStyles.h"
#include "RtfCodepage.h"
#include "RtfObjects.h"
#include "RtfPicture.h"
#include "Units.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tesmo::rtf::writer {

// The table a position is in, at any depth. The writer may run beside the thread that shows
// the document, so it finds frames and blocks by position: a QTextCursor would register with
// the document and lay its line out.
const QTextTable *tableAt(const QTextDocument *doc, int position)
{
  for (const QTextFrame *frame = doc->frameAt(position); frame; frame = frame->parentFrame())
    if (const auto *table = qobject_cast<const QTextTable *>(frame))
      return table;
  return nullptr;
}

const std::array<unsigned char, kCp1252Limit> &cp1252FromUnicode()
{
  static const auto table = [] {
    std::array<unsigned char, kCp1252Limit> t{};
    for (int b = 0; b < 0x80; ++b)
      t[b] = static_cast<unsigned char>(b);
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      for (int b = 0xA0; b < 0x100; ++b) // Latin-1 agrees with the code page there
        t[b] = static_cast<unsigned char>(b);
      return t;
    }
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      unsigned char outBuf[4] = {};
      char *inPtr = &in;
      char *outPtr = reinterpret_cast<char *>(outBuf);
      size_t inLeft = 1, outLeft = 4;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outLeft != 0)
        continue; // a hole in the code page (0x81, 0x8D…)
      const char32_t u = outBuf[0] | (outBuf[1] << 8) | (outBuf[2] << 16) | (char32_t(outBuf[3]) << 24);
      if (u >= 0x80 && u < kCp1252Limit)
        t[u] = static_cast<unsigned char>(b);
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

namespace {

// The fallback readers without Unicode show: the base letter of a decomposable character when
// the code page has it, a plain blank or hyphen for their typographic variants, else '?'.
unsigned char fallbackByte(char32_t c)
{
  if (c >= 0x2000 && c <= 0x200A)
    return ' ';
  if (c == 0x2010 || c == 0x2011 || c == 0x2212)
    return '-';
  if (c <= 0xFFFF) {
    QChar ch(static_cast<char16_t>(c));
    for (int depth = 0; depth < 3; ++depth) {
      const QString d = ch.decomposition();
      if (d.isEmpty())
        break;
      ch = d.at(0);
      if (const unsigned char b = cp1252Byte(ch.unicode()); b >= 0x20)
        return b;
    }
  }
  return '?';
}

// The 16 colours Word can highlight with; \highlight is written only for these.
bool isStandardHighlight(QRgb rgb)
{
  static constexpr QRgb kColors[] = {
      0xff000000, 0xff0000ff, 0xff00ffff, 0xff00ff00, 0xffff00ff, 0xffff0000, 0xffffff00, 0xffffffff,
      0xff000080, 0xff008080, 0xff008000, 0xff800080, 0xff800000, 0xff808000, 0xff808080, 0xffc0c0c0,
  };
  rgb |= 0xff000000;
  for (QRgb c : kColors)
    if (c == rgb)
      return true;
  return false;
}

// The family class readers use to substitute a font they lack.
const char *fontFamilyKeyword(const QString &name)
{
  const QString n = name.toLower();
  if (n == u"symbol" || n.startsWith(u"wingdings") || n.startsWith(u"webdings"))
    return "ftech";
  if (n.contains(u"mono") || n.contains(u"courier") || n.contains(u"consol"))
    return "fmodern";
  if (n.contains(u"sans") || n.contains(u"arial") || n.contains(u"helvetica") || n.contains(u"verdana")
      || n.contains(u"tahoma") || n.contains(u"calibri"))
    return "fswiss";
  if (n.contains(u"serif") || n.contains(u"times") || n.contains(u"roman") || n.contains(u"georgia")
      || n.contains(u"cambria") || n.contains(u"garamond"))
    return "froman";
  return "fnil";
}

} // namespace

void appendUnicode(Output &out, char16_t unit, unsigned char fallback)
{
  out += "\\u";
  appendNumber(out, unit > 32767 ? int(unit) - 65536 : int(unit));
  if (fallback >= 0x80) {
    appendHexByte(out, fallback);
  } else {
    const bool alnum = (fallback >= '0' && fallback <= '9') || (fallback >= 'a' && fallback <= 'z')
        || (fallback >= 'A' && fallback <= 'Z');
    if (alnum || fallback == ' ')
      out += ' ';
    if (fallback == '\\' || fallback == '{' || fallback == '}')
      out += '\\';
    out += char(fallback);
  }
}

// Escapes text onto out. Every control word written here ends with its own delimiter.
void appendEscaped(Output &out, QStringView text)
{
  const qsizetype n = text.size();
  const char16_t *units = reinterpret_cast<const char16_t *>(text.data());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = units[i];
    if (c >= 0x20 && c < 0x80) {
      // The common case: a stretch of plain ASCII, copied in one go.
      char *p = out.room(2 * (n - i));
      do {
        if (c == '\\' || c == '{' || c == '}')
          *p++ = '\\';
        *p++ = char(c);
        if (++i == n)
          break;
        c = units[i];
      } while (c >= 0x20 && c < 0x80);
      out.commit(p);
      if (i == n)
        break;
    }
    switch (c) {
    case u'\t': out += "\\tab "; continue;
    case 0x2028: out += "\\line "; continue;
    case 0x00A0: out += "\\~"; continue;
    case 0x00AD: out += "\\-"; continue;
    case 0x2011: out += "\\_"; continue;
    case 0xFFFC: continue; // object replacement: objects are written from their formats
    default: break;
    }
    if (c < 0x20)
      continue; // controls have no meaning in RTF text
    if (const unsigned char b = cp1252Byte(c)) {
      appendHexByte(out, b);
      continue;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
      // One \u per UTF-16 unit, as Word writes them; one '?' each, as \uc1 skips one each.
      appendUnicode(out, c, '?');
      appendUnicode(out, units[i + 1], '?');
      ++i;
      continue;
    }
    appendUnicode(out, c, QChar::isSurrogate(c) ? '?' : fallbackByte(c));
  }
}

bool writesNothing(QStringView s)
{
  return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return dropped(c.unicode()); });
}

// Where to break a run of text that does not fit in the room left on the line: the first blank
// or escaped character once the written length would pass the room, or -1 when there is none.
qsizetype textBreak(QStringView s, qsizetype room)
{
  qsizetype written = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (dropped(c))
      continue; // not written: no break before it, or the file read back would break elsewhere
    const bool escaped = c >= 0x80 || c == '\\' || c == '{' || c == '}' || c == '\t';
    if (written >= room && i > 0 && (c == ' ' || (escaped && !QChar::isLowSurrogate(c))))
      return i;
    written += c < 0x80 ? (escaped ? 5 : 1) : cp1252Byte(c) ? 4 : kMaxEscapeLength;
  }
  return -1;
}

Writer::Writer(const QTextDocument *document, bool scratch) : m_doc(document)
{
  if (scratch)
    return; // only writes pieces through the primitives
  const QFont font = document->defaultFont();
  m_defaultFamily = font.family();
  const double pt = font.pointSizeF() > 0 ? font.pointSizeF()
      : font.pixelSize() > 0 ? units::pixelsToPoints(font.pixelSize()) : 12.0;
  m_defaultHalfPoints = int(std::lround(pt * 2));
  m_defaultBold = font.weight() >= QFont::DemiBold;
  m_defaultItalic = font.italic();
  m_documentLanguage = document->rootFrame()->frameFormat().intProperty(model::DocumentLanguage);
  fontIndex(m_defaultFamily);
  m_runs.resize(document->allFormats().size());
}

// --- primitives -------------------------------------------------------------------------------

void Writer::breakLongLine()
{
  if (m_out.size() - m_lineStart > kLineLength) {
    m_out += "\r\n";
    m_lineStart = m_out.size();
  }
}

void Writer::openGroup()
{
  breakLongLine();
  m_out += '{';
  m_needDelimiter = false;
}

void Writer::closeGroup()
{
  m_out += '}';
  m_needDelimiter = false;
}

void Writer::keyword(const char *name)
{
  breakLongLine();
  m_out += '\\';
  m_out.appendCString(name);
  m_needDelimiter = true;
}

void Writer::keyword(const char *name, long long value)
{
  keyword(name);
  appendNumber(m_out, value);
}

void Writer::destination(const char *name)
{
  openGroup();
  // No line break between \* and its word: some readers look for the word right after it.
  m_out += "\\*\\";
  m_out.appendCString(name);
  m_needDelimiter = true;
}

void Writer::hexChar(unsigned char b)
{
  appendHexByte(m_out, b);
  m_needDelimiter = false;
}

void Writer::text(QStringView s)
{
  if (s.isEmpty())
    return;
  if (m_needDelimiter) {
    m_out += ' ';
    m_needDelimiter = false;
  }
  // Long runs are broken before a blank or an escape: readers drop CR and LF, and neither
  // a blank nor a backslash joins with what came before.
  while (!s.isEmpty()) {
    const qsizetype room = kLineLength - (m_out.size() - m_lineStart);
    const qsizetype cut = s.size() * kMaxEscapeLength <= room ? -1 : textBreak(s, room);
    if (cut < 0) {
      appendEscaped(m_out, s);
      return;
    }
    appendEscaped(m_out, s.first(cut));
    m_out += "\r\n";
    m_lineStart = m_out.size();
    s = s.sliced(cut);
  }
}

void Writer::rawRtf(const QByteArray &bytes)
{
  if (bytes.isEmpty())
    return;
  breakLongLine();
  m_out += bytes;
  const char last = bytes.back();
  // Kept control words may end in a word or number that the next text would lengthen.
  m_needDelimiter = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9');
  const qsizetype nl = bytes.lastIndexOf('\n');
  if (nl >= 0)
    m_lineStart = m_out.size() - (bytes.size() - nl - 1);
}

void Writer::hexData(const QByteArray &bytes)
{
  constexpr qsizetype kBytesPerLine = 64;
  const qsizetype n = bytes.size();
  m_out.room(n * 2 + n / kBytesPerLine * 2 + 4);
  m_out += "\r\n";
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
  char line[kBytesPerLine * 2 + 2];
  for (qsizetype i = 0; i < n; i += kBytesPerLine) {
    const qsizetype count = std::min(kBytesPerLine, n - i);
    char *o = line;
    for (qsizetype k = 0; k < count; ++k) {
      *o++ = kHexDigits[p[i + k] >> 4];
      *o++ = kHexDigits[p[i + k] & 15];
    }
    *o++ = '\r';
    *o++ = '\n';
    m_out.append(line, o - line);
  }
  m_lineStart = m_out.size();
  m_needDelimiter = false;
}

// --- pass one: fonts and colours --------------------------------------------------------------

int Writer::fontIndex(const QString &family)
{
  const auto it = m_fontIndex.constFind(family);
  if (it != m_fontIndex.constEnd())
    return it.value();
  // Families that read back alike are one font of the table, as they will be once read.
  const QString name = fontTableName(family);
  int index = 0;
  if (const auto same = m_fontByName.constFind(name); same != m_fontByName.constEnd()) {
    index = same.value();
  } else if (!name.isEmpty() || m_fonts.isEmpty()) {
    index = int(m_fonts.size());
    m_fonts.append(name);
    m_fontByName.insert(name, index);
  } // else a name that reads back as none: the document's font, as it will read
  m_fontIndex.insert(family, index);
  return index;
}

int Writer::colorIndex(const QColor &color)
{
  const QRgb rgb = color.rgb() | 0xff000000;
  const auto it = m_colorIndex.constFind(rgb);
  if (it != m_colorIndex.constEnd())
    return it.value();
  m_colors.append(rgb);
  const int index = int(m_colors.size()); // entry 0 is the automatic colour
  m_colorIndex.insert(rgb, index);
  return index;
}

const RunProperties &Writer::runProperties(const QTextFragment &fragment)
{
  const int index = fragment.charFormatIndex();
  if (index >= int(m_runs.size()))
    m_runs.resize(index + 1);
  RunProperties &p = m_runs[index];
  if (p.computed)
    return p;
  p.computed = true;
  const QTextCharFormat f = fragment.charFormat();
  p.kind = f.isImageFormat() || f.objectType() == model::OleObject ? RunProperties::Picture
      : f.objectType() == model::HiddenTextObject ? RunProperties::Hidden
      : f.objectType() == model::KeptGroupObject ? RunProperties::Kept : RunProperties::Text;
  p.footnoteMark = f.boolProperty(model::FootnoteMark);
  if (p.kind == RunProperties::Kept)
    collectKept(f, model::KeptRtf);
  p.instruction = f.property(model::FieldInstruction).toByteArray();
  if (p.instruction.isEmpty() && f.isAnchor() && !f.anchorHref().isEmpty())
    p.instruction = "HYPERLINK \"" + f.anchorHref().toUtf8() + '"';

  p.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : m_defaultBold;
  p.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : m_defaultItalic;
  p.strike = f.fontStrikeOut();
  p.doubleStrike = p.strike && f.boolProperty(model::DoubleStrike);
  // A run's own language that turns out to be the document's (a \deflang given after it) is
  // the document's: written, it would read back as no language of its own.
  p.language = f.intProperty(model::Language);
  if (p.language == m_documentLanguage)
    p.language = 0;
  p.noProof = f.boolProperty(model::NoProof);
  if (f.hasProperty(QTextFormat::FontCapitalization))
    p.caps = f.fontCapitalization() == QFont::AllUppercase ? 1 : f.fontCapitalization() == QFont::SmallCaps ? 2 : 0;
  if (f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing)
    p.expand = units::pixelsToWholeTwips(f.fontLetterSpacing());
  p.underline = f.underlineStyle();
  if (p.underline == QTextCharFormat::SpellCheckUnderline)
    p.underline = QTextCharFormat::NoUnderline; // a squiggle of the editor, not of the text
  p.valign = f.verticalAlignment();

  QString family;
  const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
  if (!families.isEmpty())
    family = families.first();
  if (family.isEmpty())
    family = f.property(QTextFormat::FontFamily).toString();
  if (f.hasProperty(model::FontNameRead) && f.stringProperty(model::FontNameShown) == family)
    family = f.stringProperty(model::FontNameRead); // shown in another face, but still the file's font
  p.font = family.isEmpty() ? 0 : fontIndex(family);

  if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
    p.halfPoints = int(std::lround(f.fontPointSize() * 2));
  else if (f.hasProperty(QTextFormat::FontPixelSize) && f.intProperty(QTextFormat::FontPixelSize) > 0)
    p.halfPoints = int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 1.5));
  else
    p.halfPoints = m_defaultHalfPoints;
  if (f.hasProperty(QTextFormat::TextBaselineOffset) && p.valign == QTextCharFormat::AlignNormal)
    p.offset = int(std::lround(f.baselineOffset() * p.halfPoints / 100.0));

  const QBrush fg = f.foreground();
  p.color = fg.style() == Qt::NoBrush ? 0 : colorIndex(fg.color());
  const QBrush bg = f.background();
  if (bg.style() != Qt::NoBrush && bg.color().alpha() > 0) {
    p.background = colorIndex(bg.color());
    p.highlight = isStandardHighlight(bg.color().rgb());
  }
  p.direction = f.intProperty(model::CharacterDirection);
  p.charKind = f.intProperty(model::CharacterKind);
  // The set shown is written as the one it came as; the other one as it was kept.
  const auto keptSet = [&](int base, int &font, int &halfPoints, int &bold, int &italic) {
    if (const QString family = f.stringProperty(base); !family.isEmpty())
      font = fontIndex(family);
    if (f.hasProperty(base + 1))
      halfPoints = int(std::lround(f.doubleProperty(base + 1) * 2));
    if (f.hasProperty(base + 2))
      bold = f.boolProperty(base + 2);
    if (f.hasProperty(base + 3))
      italic = f.boolProperty(base + 3);
  };
  if (f.boolProperty(model::ShowsAssociated)) {
    p.assocFont = p.font;
    p.assocHalfPoints = p.halfPoints;
    const bool shownBold = p.bold, shownItalic = p.italic;
    int bold = p.bold, italic = p.italic;
    keptSet(model::RegularFamily, p.font, p.halfPoints, bold, italic);
    p.bold = bold;
    p.italic = italic;
    // Without \ab or \ai the regular weight and slant are the associated ones too.
    p.assocBold = shownBold != p.bold || shownBold ? int(shownBold) : -1;
    p.assocItalic = shownItalic != p.italic || shownItalic ? int(shownItalic) : -1;
  } else if (symbolFontOf(m_fonts.value(p.font)) == SymbolFont::None) {
    // (Text in a symbol font is written as the font's bytes, without associated words.)
    keptSet(model::AssociatedFamily, p.assocFont, p.assocHalfPoints, p.assocBold, p.assocItalic);
  }
  // Only text is written with its direction and associated properties.
  p.plain = isDefault(p) && (p.kind != RunProperties::Text || (p.direction == 0 && p.charKind == 0 && !p.associated()));
  return p;
}

void Writer::collectKept(const QTextFormat &format, int base)
{
  for (const QString &family : format.property(base + 1).toStringList())
    if (!family.isEmpty())
      fontIndex(family);
  for (const QString &color : format.property(base + 2).toStringList())
    if (!color.isEmpty())
      colorIndex(QColor(color));
}

void Writer::writeKept(const QTextFormat &format, int base, bool inParagraph)
{
  KeptRtf kept = KeptRtf::load(format, base);
  if (inParagraph) {
    // The paragraphs around a section break were joined: the break is gone, and the text
    // takes the settings of the section that followed it, as word processors do.
    kept.dropSectionBreak();
  }
  if (kept.isEmpty())
    return;
  rawRtf(renumberKept(kept, [this](const QString &family) { return fontIndex(family); },
                      [this](const QColor &color) { return colorIndex(color); }));
}

// True when the block begins with a kept section break that the block before it ends with.
bool Writer::startsSection(const QTextBlock &block) const
{
  const auto it = block.begin();
  if (it.atEnd())
    return false;
  const QTextCharFormat f = it.fragment().charFormat();
  if (f.objectType() != model::KeptGroupObject || !it.fragment().text().startsWith(QChar::ObjectReplacementCharacter)
      || !KeptRtf::startsWithSectionBreak(f.property(model::KeptRtf).toString().toLatin1()))
    return false;
  // The paragraph before ends with it: outside tables, in the same cell, or just before the table
  // whose first paragraph this is (where a file had it).
  const QTextBlock before = block.previous();
  if (!before.isValid())
    return false;
  const QTextTable *table = tableAt(m_doc, block.position());
  const QTextTable *tableBefore = tableAt(m_doc, before.position());
  if (table && !tableBefore)
    return block.position() == table->firstPosition();
  return table == tableBefore && (!table || table->cellAt(block.position()) == table->cellAt(before.position()));
}

void Writer::collect()
{
  m_lists = std::make_unique<ListWriter>(m_doc, [this](const QString &family) { return fontIndex(family); });
  const QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
  for (const int base : {model::DocumentStylesheetRtf, model::DocumentPrologueRtf, model::DocumentEpilogueRtf})
    collectKept(root, base);
  const QByteArray prologue = KeptRtf::load(root, model::DocumentPrologueRtf).rtf;
  m_rightToLeftAround = prologue.contains("\\rtlsect") || prologue.contains("\\rtldoc");
  for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
    m_rightToLeftAround = m_rightToLeftAround || block.blockFormat().layoutDirection() == Qt::RightToLeft;
    for (auto it = block.begin(); !it.atEnd(); ++it)
      runProperties(it.fragment());
  }
  // Shading of paragraphs and cells, colours of paragraph borders.
  for (const QTextFormat &format : m_doc->allFormats()) {
    if (!format.isBlockFormat() && !format.isTableCellFormat())
      continue;
    if (const QBrush bg = format.background(); bg.style() != Qt::NoBrush)
      colorIndex(bg.color());
    const bool cell = format.isTableCellFormat();
    for (const ShownBorder &border : decodeBorders(format.stringProperty(cell ? model::CellBorders : model::ParagraphBorders)))
      if (border.style && border.color.isValid())
        colorIndex(border.color);
    for (std::size_t side = 0; cell && side < 4; ++side)
      if (const ShownBorder line = qtLine(format.toTableCellFormat(), side); line.style && line.color.isValid())
        colorIndex(line.color);
  }
}

void Writer::writeShadingAndBorders(const QTextFormat &format, const char *background, bool cell)
{
  if (const QBrush bg = format.background(); bg.style() != Qt::NoBrush)
    keyword(background, colorIndex(bg.color()));
  if (cell)
    return;
  static const char *const kSides[] = {"brdrt", "brdrb", "brdrl", "brdrr"};
  const ShownBorders borders = decodeBorders(format.stringProperty(model::ParagraphBorders));
  for (std::size_t side = 0; side < 4; ++side) {
    const ShownBorder &b = borders[side];
    if (!b.style)
      continue;
    keyword(kSides[side]);
    keyword(borderStyleWord(b.style));
    if (b.width)
      keyword("brdrw", b.width);
    if (b.space)
      keyword("brsp", b.space);
    if (b.color.isValid())
      keyword("brdrcf", colorIndex(b.color));
  }
}

// --- pass two: the body -----------------------------------------------------------------------

void Writer::writeHeader()
{
  openGroup();
  keyword("rtf", 1);
  keyword("ansi");
  keyword("ansicpg", 1252);
  keyword("deff", 0);
  if (const int language = m_doc->rootFrame()->frameFormat().intProperty(model::DocumentLanguage); language > 0)
    keyword("deflang", language);

  openGroup();
  keyword("fonttbl");
  for (int i = 0; i < m_fonts.size(); ++i) {
    openGroup();
    keyword("f", i);
    const char *family = fontFamilyKeyword(m_fonts.at(i));
    keyword(family);
    keyword("fcharset", qstrcmp(family, "ftech") == 0 ? 2 : 0);
    QString name = m_fonts.at(i);
    name.remove(u';');
    text(name);
    m_out += ';';
    closeGroup();
  }
  closeGroup();

  openGroup();
  keyword("colortbl");
  m_out += ';';
  m_needDelimiter = false;
  for (QRgb rgb : std::as_const(m_colors)) {
    keyword("red", qRed(rgb));
    keyword("green", qGreen(rgb));
    keyword("blue", qBlue(rgb));
    m_out += ';';
    m_needDelimiter = false;
  }
  closeGroup();

  const QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
  writeKept(root, model::DocumentStylesheetRtf);

  // The default size again where readers take a document default from, so that a file read
  // back does not carry the size on every run.
  destination("defchp");
  keyword("fs", m_defaultHalfPoints);
  closeGroup();

  if (!m_lists->isEmpty()) {
    rawRtf(m_lists->listTable());
    m_lineStart = m_out.size();
    m_needDelimiter = false;
  }

  destination("generator");
  text(u"Tesmo");
  m_out += ';';
  closeGroup();

  // The paper and margins, from the page properties (the reader keeps them there alone).
  static constexpr const char *kPageWords[] = {"paperw", "paperh", "margl", "margr", "margt", "margb"};
  for (int i = 0; i < 6; ++i)
    if (const int twips = root.intProperty(model::PageWidth + i); twips > 0)
      keyword(kPageWords[i], twips);
  if (root.boolProperty(model::PageLandscape))
    keyword("landscape");

  // The file's information, document and first section settings, headers and footers.
  writeKept(root, model::DocumentPrologueRtf);

  keyword("uc", 1);
  // The document's default character format, which every run inherits.
  keyword("f", 0);
  keyword("fs", m_defaultHalfPoints);
  if (m_defaultBold)
    keyword("b");
  if (m_defaultItalic)
    keyword("i");
  m_out += "\r\n";
  m_lineStart = m_out.size();
}

QByteArray Writer::write()
{
  collect();
  m_out.room(qsizetype(m_doc->characterCount() * 1.2) + 4096);
  writeHeader();
  writeFrame(m_doc->rootFrame());
  // A section break after the last paragraph ends it in place of its \par, as within the text:
  // after a \par it would open an empty paragraph of its own.
  const QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
  if (KeptRtf::startsWithSectionBreak(root.stringProperty(model::DocumentEpilogueRtf).toLatin1()) &&
      m_out.endsWith("\\par\r\n")) {
    m_out.truncate(m_out.size() - 6);
    m_out += "\r\n";
    m_lineStart = m_out.size();
  }
  writeKept(root, model::DocumentEpilogueRtf);
  m_out += "}\r\n";
  return m_out.take();
}

} // namespace tesmo::rtf::writer

namespace tesmo::rtf {

using writer::Output;
using writer::Writer;

QByteArray escapeRtfText(QStringView text)
{
  Output out(text.size() + 16);
  appendEscaped(out, text);
  return out.take();
}

QByteArray writeRtf(const QTextDocument *document)
{
  if (!document)
    return {};
  return Writer(document).write();
}

QByteArray writeRtf(const QTextDocument *document, std::atomic<int> *progress)
{
  if (!document)
    return {};
  Writer writer(document);
  writer.setProgress(progress);
  QByteArray bytes = writer.write();
  if (progress)
    progress->store(1000, std::memory_order_relaxed);
  return bytes;
}

} // namespace tesmo::rtf
