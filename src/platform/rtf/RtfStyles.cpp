#include "rtf/RtfStyles.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfTokenizer.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>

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

} // namespace tesmo::rtf
