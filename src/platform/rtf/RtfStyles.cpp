#include "rtf/RtfStyles.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfTokenizer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace tesmo::rtf {

namespace {

// Character styles' numbers kept apart from paragraph ones, whatever numbers a file gives.
qint64 styleKey(bool character, int number)
{
  return (character ? qint64(1) << 32 : 0) + number;
}

constexpr int kMaxStyles = 4096;
constexpr int kMaxBaseDepth = 16;

template <typename T>
void take(std::optional<T> &mine, const std::optional<T> &base)
{
  if (!mine && base)
    mine = base;
}

} // namespace

void StyleFormat::inherit(const StyleFormat &base)
{
  take(font, base.font);
  take(halfPoints, base.halfPoints);
  take(foreground, base.foreground);
  take(background, base.background);
  take(bold, base.bold);
  take(italic, base.italic);
  take(strike, base.strike);
  take(caps, base.caps);
  take(smallCaps, base.smallCaps);
  take(hidden, base.hidden);
  take(underline, base.underline);
  take(alignment, base.alignment);
  take(leftIndent, base.leftIndent);
  take(firstIndent, base.firstIndent);
  take(rightIndent, base.rightIndent);
  take(spaceBefore, base.spaceBefore);
  take(spaceAfter, base.spaceAfter);
  take(contextualSpace, base.contextualSpace);
}

void StyleSheet::read(std::string_view group)
{
  RtfTokenizer tokenizer(group);
  int depth = 0;
  int styleDepth = -1;  // depth of the style group being read
  int skipDepth = -1;   // a nested destination inside a style: not the style's own words
  Style style;
  int number = 0;
  bool any = false;
  const auto finish = [&] {
    if (any && m_styles.size() < kMaxStyles)
      m_styles.insert(styleKey(style.character, number), style);
    style = Style();
    number = 0;
    any = false;
  };
  for (RtfToken token = tokenizer.next(); token.type != RtfToken::End; token = tokenizer.next()) {
    switch (token.type) {
    case RtfToken::GroupOpen:
      ++depth;
      if (depth == 2) {
        styleDepth = 2;
        any = true;
      }
      break;
    case RtfToken::GroupClose:
      if (depth == skipDepth)
        skipDepth = -1;
      if (depth == 2 && styleDepth == 2)
        finish();
      --depth;
      if (depth <= 0)
        return;
      break;
    case RtfToken::ControlWord: {
      if (skipDepth >= 0 || depth < 2)
        break;
      const std::string_view w = token.word;
      const int value = token.hasParameter ? token.parameter : 1;
      const bool on = !token.hasParameter || token.parameter != 0;
      StyleFormat &f = style.own;
      if (depth > 2) {
        skipDepth = depth; // {\*\keycode …} and the like
        break;
      }
      if (w == "s") { number = value; style.character = false; }
      else if (w == "cs") { number = value; style.character = true; }
      else if (w == "ds" || w == "ts") { any = false; } // section and table styles: not shown
      else if (w == "sbasedon") style.basedOn = value;
      else if (w == "b") f.bold = on;
      else if (w == "i") f.italic = on;
      else if (w == "strike") f.strike = on;
      else if (w == "caps") f.caps = on;
      else if (w == "scaps") f.smallCaps = on;
      else if (w == "v") f.hidden = on;
      else if (w == "ul") f.underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
      else if (w == "ulnone") f.underline = QTextCharFormat::NoUnderline;
      else if (w == "uld") f.underline = QTextCharFormat::DotLine;
      else if (w == "uldash") f.underline = QTextCharFormat::DashUnderline;
      else if (w == "ulwave") f.underline = QTextCharFormat::WaveUnderline;
      else if (w == "f") f.font = value;
      else if (w == "fs") f.halfPoints = std::clamp(value, 1, 3276);
      else if (w == "cf") f.foreground = value;
      else if (w == "cb" || w == "chcbpat" || w == "highlight") f.background = value;
      else if (w == "ql") f.alignment = 0;
      else if (w == "qr") f.alignment = 1;
      else if (w == "qc") f.alignment = 2;
      else if (w == "qj") f.alignment = 3;
      else if (w == "li") f.leftIndent = std::clamp(value, -31680, 31680);
      else if (w == "fi") f.firstIndent = std::clamp(value, -31680, 31680);
      else if (w == "ri") f.rightIndent = std::clamp(value, -31680, 31680);
      else if (w == "sb") f.spaceBefore = std::clamp(value, 0, 31680);
      else if (w == "sa") f.spaceAfter = std::clamp(value, 0, 31680);
      else if (w == "contextualspace") f.contextualSpace = on;
      break;
    }
    default:
      break;
    }
  }
}

StyleFormat StyleSheet::resolve(const Style &style, bool character, int depth) const
{
  StyleFormat format = style.own;
  if (depth < kMaxBaseDepth && style.basedOn >= 0) {
    const auto base = m_styles.constFind(styleKey(character, style.basedOn));
    if (base != m_styles.constEnd() && &*base != &style)
      format.inherit(resolve(*base, character, depth + 1));
  }
  return format;
}

const StyleFormat *StyleSheet::paragraphStyle(int number) const
{
  return resolvedStyle(false, number);
}

const StyleFormat *StyleSheet::characterStyle(int number) const
{
  return resolvedStyle(true, number);
}

const StyleFormat *StyleSheet::resolvedStyle(bool character, int number) const
{
  const qint64 key = styleKey(character, number);
  const auto it = m_styles.constFind(key);
  if (it == m_styles.constEnd())
    return nullptr;
  auto cached = m_resolved.find(key);
  if (cached == m_resolved.end())
    cached = m_resolved.insert(key, resolve(*it, character, 0));
  return &*cached;
}

namespace {

bool sideBySide(const QTextBlock &first, const QTextBlock &second)
{
  const QTextCursor a(first), b(second);
  if (a.currentFrame() != b.currentFrame())
    return false;
  const QTextTable *table = a.currentTable();
  return !table || table->cellAt(first.position()) == table->cellAt(second.position());
}

} // namespace

void applyContextualSpacing(QTextDocument *document)
{
  QTextBlock previous;
  for (QTextBlock block = document->begin(); block.isValid(); previous = block, block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    if (!previous.isValid() || !format.boolProperty(model::ContextualSpace))
      continue;
    QTextBlockFormat before = previous.blockFormat();
    if (!before.boolProperty(model::ContextualSpace) ||
        before.intProperty(model::ParagraphStyleNumber) != format.intProperty(model::ParagraphStyleNumber) ||
        !sideBySide(previous, block))
      continue;
    if (before.bottomMargin() > 0) {
      before.setProperty(model::ContextualSpaceAfter, before.bottomMargin());
      before.setBottomMargin(0);
      QTextCursor(previous).setBlockFormat(before);
    }
    if (format.topMargin() > 0) {
      format.setProperty(model::ContextualSpaceBefore, format.topMargin());
      format.setTopMargin(0);
      QTextCursor(block).setBlockFormat(format);
    }
  }
}

std::pair<double, bool> libreOfficeLineHeight(const QFont &font)
{
  const QRawFont raw = QRawFont::fromFont(font);
  const QByteArray hhea = raw.fontTable("hhea"), os2 = raw.fontTable("OS/2"), head = raw.fontTable("head");
  if (!raw.isValid() || hhea.size() < 10 || os2.size() < 78 || head.size() < 20)
    return {0, false};
  const auto u16 = [](const QByteArray &table, int at) {
    return static_cast<int>((static_cast<unsigned char>(table.at(at)) << 8) | static_cast<unsigned char>(table.at(at + 1)));
  };
  const auto s16 = [&u16](const QByteArray &table, int at) { return static_cast<int>(static_cast<std::int16_t>(u16(table, at))); };
  const int unitsPerEm = u16(head, 18);
  if (unitsPerEm <= 0)
    return {0, false};
  // LibreOffice's single line: the larger of the Windows ascent and descent and the
  // Macintosh ascent, descent and line gap. Qt's adds the line gap to the Windows ones.
  const int windows = u16(os2, 74) + u16(os2, 76);
  const int macintosh = s16(hhea, 4) - s16(hhea, 6) + s16(hhea, 8);
  const double libreOffice = static_cast<double>(std::max(windows, macintosh)) / unitsPerEm * raw.pixelSize();
  const QFontMetricsF metrics(font);
  const double qt = metrics.ascent() + metrics.descent() + std::max<qreal>(metrics.leading(), 0);
  return {libreOffice, libreOffice > 0 && qt > libreOffice * 1.02};
}

void matchLineHeights(QTextDocument *document)
{
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return;
  QHash<QString, std::pair<double, bool>> heights;
  const auto heightOf = [&heights](const QFont &font) {
    const QString key = font.key();
    auto it = heights.constFind(key);
    if (it == heights.constEnd())
      it = heights.insert(key, libreOfficeLineHeight(font));
    return *it;
  };
  // By the document's number of each character format: a font is made once per format, not
  // once per run. An image format has no height of its own.
  struct Known {
    bool known = false;
    bool image = false;
    std::pair<double, bool> height;
  };
  std::vector<Known> byFormat;
  const auto heightOfFormat = [&](const QTextFragment &fragment) -> const Known & {
    const auto index = static_cast<std::size_t>(std::max(0, fragment.charFormatIndex()));
    if (index >= byFormat.size())
      byFormat.resize(index + 1);
    Known &known = byFormat[index];
    if (!known.known) {
      const QTextCharFormat format = fragment.charFormat();
      known.known = true;
      known.image = format.isImageFormat();
      if (!known.image)
        known.height = heightOf(format.font());
    }
    return known;
  };
  // Only a paragraph all of whose fonts Qt sets taller changes: where no character format of
  // the document has such a font, none does.
  const QList<QTextFormat> formats = document->allFormats();
  if (std::none_of(formats.cbegin(), formats.cend(), [&heightOf](const QTextFormat &format) {
        return format.isCharFormat() && !format.isImageFormat() && heightOf(format.toCharFormat().font()).second;
      }))
    return;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    const int type = format.lineHeightType();
    if ((type != QTextBlockFormat::SingleHeight && type != QTextBlockFormat::ProportionalHeight) ||
        format.hasProperty(model::LineMultipleRead))
      continue;
    // The paragraph's tallest font decides, as in LibreOffice; a paragraph of which a font is
    // not one Qt sets taller, or that holds an object, keeps Qt's lines.
    double single = 0;
    bool taller = true;
    QTextBlock::iterator it = block.begin();
    if (it.atEnd())
      std::tie(single, taller) = heightOf(block.charFormat().font());
    for (; !it.atEnd() && taller; ++it) {
      const QTextFragment fragment = it.fragment();
      const Known &known = heightOfFormat(fragment);
      if (known.image || fragment.text().contains(QChar::ObjectReplacementCharacter)) {
        taller = false;
        break;
      }
      const auto [height, qtTaller] = known.height;
      single = std::max(single, height);
      taller = qtTaller;
    }
    if (!taller || !(single > 0))
      continue;
    const double percent = type == QTextBlockFormat::ProportionalHeight ? format.lineHeight() : 100.0;
    format.setProperty(model::LineMultipleRead, percent);
    // A whole number of Qt's 1/64 pixel, which every layout rounds alike.
    format.setLineHeight(std::round(single * percent / 100 * 64) / 64, QTextBlockFormat::FixedHeight);
    QTextCursor(block).setBlockFormat(format);
  }
}

} // namespace tesmo::rtf
