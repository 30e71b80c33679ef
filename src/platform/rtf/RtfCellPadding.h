#pragma once
// Cell padding as a table row gives it: \trgaph (half the gap between cells, the left and right
// padding of every cell), the row's \trpadd* and each cell's \clpad*, each with its unit word
// (\trpaddf*, \clpadf*: 3 twips, 0 ignore the value). The cell's own value rules, then the row's,
// then \trgaph. Word writes \clpadt for the left padding and \clpadl for the top one, and
// LibreOffice reads and writes them the same way.

#include <QMarginsF>
#include <QTextFormat>

#include <array>
#include <string_view>

namespace tesmo::rtf {

class CellPaddingWords {
public:
  // What \trowd starts: no gap, no row or cell padding.
  void startRow();
  // Takes a padding word; false for a word that is not one.
  bool apply(std::string_view word, int value);
  // The padding of the cell being defined, pixels; then the next cell starts without its own.
  QMarginsF takeCell();
  // The row's own left padding (\trpaddl, else \trgaph), twips.
  int rowLeftPadding() const;

private:
  enum Side { Left, Top, Right, Bottom };
  struct Sides {
    std::array<int, 4> value{-1, -1, -1, -1}; // twips, -1 unset
    std::array<int, 4> unit{-1, -1, -1, -1};  // -1 none given
    int at(int side) const;                   // -1 unset or not in twips
  };
  int m_gap = 0;
  Sides m_row;
  Sides m_cell;
};

// The padding of a cell's text from the cell's edges as files count it, pixels: Qt's padding
// and, in a table of collapsed lines, the half of the left and right lines that lies inside the
// cell (a side without padding is taken as the file's none).
// The left margin of a table (Qt's, pixels from the text's left edge) that puts it where
// LibreOffice does: its left side at the first cells' left edge (\trleft) less the row's own
// left padding (so that the first cell's text stands at \trleft), or less half the widest left
// line where that is wider; the text of each cell at its padding from the cell's left side.
// Twips in.
double tableLeft(int rowLeft, int rowPadding, int leftLine);
// Where such a table is shown: as tableLeft, but never left of the text's left edge, where its
// line and the first letters of its first cells would be cut off (Word and Pages put the
// left line of their tables a padding before the margin: \trleft-108 with \trgaph108).
double shownTableLeft(int rowLeft, int rowPadding, int leftLine);

QMarginsF filePadding(const QTextTableFormat &table, const QTextTableCellFormat &cell);

} // namespace tesmo::rtf
