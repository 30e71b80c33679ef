#pragma once
// Paragraph and cell shading (\cbpat, \cfpat, \shading and their cell forms) and paragraph
// borders (\brdrt … \box with \brdrs, \brdrw, \brsp, \brdrcf): read into the document model's
// properties, painted by the editor, written back with the writer's own colour table.

#include <QColor>
#include <QString>
#include <QTextFrameFormat>

#include <array>
#include <cstdint>
#include <string_view>

namespace tesmo::rtf {

// One side's border line as the file gives it; colour as an index of the file's table.
struct BorderLine {
  std::int8_t style = 0; // 0 none, 1 single, 2 thick, 3 double, 4 dotted, 5 dashed, 6 hairline
  int width = 0;         // twips (\brdrw)
  int space = 0;         // twips between the line and the text (\brsp)
  int color = 0;         // \brdrcf, 0 automatic
  bool operator==(const BorderLine &) const = default;
};
using BorderLines = std::array<BorderLine, 4>; // top, bottom, left, right

// The side a paragraph border word starts: 0..3, 4 for \box (all four), -1 for none we show.
int paragraphBorderSide(std::string_view word);
// Applies \brdrs, \brdrw, \brsp, \brdrcf… to the line being described.
void applyBorderWord(BorderLine &line, std::string_view word, int value);

// The colour a shading shows: the pattern colour over the background, \shading in hundredths
// of a percent. An invalid background is white, an invalid pattern colour black.
QColor shadedColor(const QColor &background, const QColor &pattern, int shading);

// Border lines with their colours resolved, as the model keeps them (ParagraphBorders).
struct ShownBorder {
  int style = 0;
  int width = 0; // twips
  int space = 0; // twips
  QColor color;  // invalid: automatic
  bool operator==(const ShownBorder &) const = default;
};
using ShownBorders = std::array<ShownBorder, 4>;
QString encodeBorders(const ShownBorders &borders);
ShownBorders decodeBorders(const QString &text);
bool hasBorders(const ShownBorders &borders);
// The RTF style word of a style code ("brdrs"…).
const char *borderStyleWord(int style);

// Table cell lines, shown by Qt's standard cell border properties, side by side in the order of
// BorderLines (top, bottom, left, right).
inline constexpr QTextFormat::Property kCellLineWidth[] = {
    QTextFormat::TableCellTopBorder, QTextFormat::TableCellBottomBorder, QTextFormat::TableCellLeftBorder,
    QTextFormat::TableCellRightBorder};
inline constexpr QTextFormat::Property kCellLineStyle[] = {
    QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellBottomBorderStyle,
    QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellRightBorderStyle};
inline constexpr QTextFormat::Property kCellLineBrush[] = {
    QTextFormat::TableCellTopBorderBrush, QTextFormat::TableCellBottomBorderBrush,
    QTextFormat::TableCellLeftBorderBrush, QTextFormat::TableCellRightBorderBrush};
// The width a line is shown at, whole pixels (0 for none): a line without \brdrw is 15 twips
// wide, as LibreOffice reads it; a thick line twice its width; a double line three times (two
// lines and the space between them), at least 3 pixels so that both show.
double shownLineWidth(const ShownBorder &line);
// The whole width of a line as the file counts it, twips (both lines and the space of a double).
int lineTwips(const ShownBorder &line);
// Which of two lines on the edge two cells share is drawn: the wider, the second (the cell to
// the right or below) when they are as wide, as LibreOffice shows them.
const ShownBorder &collapsedLine(const ShownBorder &first, const ShownBorder &second);
QTextFrameFormat::BorderStyle qtBorderStyle(int style);
// A line made from Qt's properties, for a cell that has none of the file's.
ShownBorder lineFromQt(QTextFrameFormat::BorderStyle style, double width, const QBrush &brush);

} // namespace tesmo::rtf
