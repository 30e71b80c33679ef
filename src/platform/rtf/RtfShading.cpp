#include "rtf/RtfShading.h"
#include "rtf/Units.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tesmo::rtf {

int paragraphBorderSide(std::string_view word)
{
  if (word == "brdrt")
    return 0;
  if (word == "brdrb")
    return 1;
  if (word == "brdrl")
    return 2;
  if (word == "brdrr")
    return 3;
  if (word == "box")
    return 4;
  return -1;
}

void applyBorderWord(BorderLine &line, std::string_view word, int value)
{
  if (word == "brdrw")
    line.width = std::clamp(value, 0, 255);
  else if (word == "brsp")
    line.space = std::clamp(value, 0, 1440);
  else if (word == "brdrcf")
    line.color = std::max(value, 0);
  else if (word == "brdrnone")
    line.style = 0;
  else if (word == "brdrth")
    line.style = 2;
  else if (word == "brdrdb" || word == "brdrtriple")
    line.style = 3;
  else if (word == "brdrdot")
    line.style = 4;
  else if (word == "brdrdash" || word == "brdrdashsm" || word == "brdrdashd" || word == "brdrdashdd")
    line.style = 5;
  else if (word == "brdrhair")
    line.style = 6;
  else if (word.substr(0, 4) == "brdr")
    line.style = 1; // single, shadowed, wavy, embossed…: a plain line
}

QColor shadedColor(const QColor &background, const QColor &pattern, int shading)
{
  const QColor back = background.isValid() ? background : QColor(Qt::white);
  const QColor fore = pattern.isValid() ? pattern : QColor(Qt::black);
  const double s = std::clamp(shading, 0, 10000) / 10000.0;
  const auto mix = [s](int b, int f) { return int(b * (1 - s) + f * s + 0.5); };
  return QColor(mix(back.red(), fore.red()), mix(back.green(), fore.green()), mix(back.blue(), fore.blue()));
}

QString encodeBorders(const ShownBorders &borders)
{
  // "top;bottom;left;right", each "style width space colour" or empty.
  QStringList sides;
  for (const ShownBorder &b : borders) {
    if (b.style == 0)
      sides << QString();
    else
      sides << QStringLiteral("%1 %2 %3 %4").arg(b.style).arg(b.width).arg(b.space)
                   .arg(b.color.isValid() ? b.color.name() : QStringLiteral("auto"));
  }
  return sides.join(u';');
}

ShownBorders decodeBorders(const QString &text)
{
  ShownBorders borders;
  const QStringList sides = text.split(u';');
  for (qsizetype i = 0; i < sides.size() && i < 4; ++i) {
    const QStringList parts = sides.at(i).split(u' ');
    if (parts.size() != 4)
      continue;
    ShownBorder &b = borders[static_cast<std::size_t>(i)];
    b.style = std::clamp(parts.at(0).toInt(), 0, 6);
    b.width = std::clamp(parts.at(1).toInt(), 0, 255);
    b.space = std::clamp(parts.at(2).toInt(), 0, 1440);
    if (parts.at(3) != u"auto")
      b.color = QColor(parts.at(3));
  }
  return borders;
}

bool hasBorders(const ShownBorders &borders)
{
  return std::any_of(borders.begin(), borders.end(), [](const ShownBorder &b) { return b.style != 0; });
}

const char *borderStyleWord(int style)
{
  switch (style) {
  case 2: return "brdrth";
  case 3: return "brdrdb";
  case 4: return "brdrdot";
  case 5: return "brdrdash";
  case 6: return "brdrhair";
  default: return "brdrs";
  }
}

int lineTwips(const ShownBorder &line)
{
  if (line.style == 0)
    return 0;
  const int twips = line.width > 0 ? line.width : 15;
  switch (line.style) {
  case 2: return 2 * twips;
  case 3: return 3 * twips;
  default: return twips;
  }
}

double shownLineWidth(const ShownBorder &line)
{
  if (line.style == 0)
    return 0;
  return std::max(line.style == 3 ? 3.0 : 1.0, std::round(units::twipsToPixels(lineTwips(line))));
}

const ShownBorder &collapsedLine(const ShownBorder &first, const ShownBorder &second)
{
  return shownLineWidth(first) > shownLineWidth(second) ? first : second;
}

QTextFrameFormat::BorderStyle qtBorderStyle(int style)
{
  switch (style) {
  case 0: return QTextFrameFormat::BorderStyle_None;
  case 3: return QTextFrameFormat::BorderStyle_Double;
  case 4: return QTextFrameFormat::BorderStyle_Dotted;
  case 5: return QTextFrameFormat::BorderStyle_Dashed;
  default: return QTextFrameFormat::BorderStyle_Solid;
  }
}

ShownBorder lineFromQt(QTextFrameFormat::BorderStyle style, double width, const QBrush &brush)
{
  ShownBorder line;
  if (style == QTextFrameFormat::BorderStyle_None || !(width > 0))
    return line;
  switch (style) {
  case QTextFrameFormat::BorderStyle_Double: line.style = 3; break;
  case QTextFrameFormat::BorderStyle_Dotted: line.style = 4; break;
  case QTextFrameFormat::BorderStyle_Dashed:
  case QTextFrameFormat::BorderStyle_DotDash:
  case QTextFrameFormat::BorderStyle_DotDotDash: line.style = 5; break;
  default: line.style = 1; break;
  }
  const double twips = units::pixelsToTwips(width) / (line.style == 3 ? 3 : 1);
  line.width = std::clamp(static_cast<int>(std::lround(twips)), 1, 255);
  if (brush.style() != Qt::NoBrush && brush.color() != QColor(Qt::black))
    line.color = brush.color();
  return line;
}

} // namespace tesmo::rtf
