#include "rtf/RtfCellPadding.h"

#include "rtf/Units.h"

#include <algorithm>

namespace tesmo::rtf {

namespace {

constexpr int kMaxPadding = 31680; // 22 inches: no page is wider

// The side a padding word names after its prefix: "l", "t", "r", "b".
int sideOf(std::string_view letter, bool cellWord)
{
  if (letter == "l")
    return cellWord ? 1 : 0; // \clpadl is the top padding, \trpaddl the left one
  if (letter == "t")
    return cellWord ? 0 : 1;
  if (letter == "r")
    return 2;
  if (letter == "b")
    return 3;
  return -1;
}

} // namespace

int CellPaddingWords::Sides::at(int side) const
{
  const auto i = static_cast<std::size_t>(side);
  if (value[i] < 0 || (unit[i] >= 0 && unit[i] != 3))
    return -1;
  return value[i];
}

void CellPaddingWords::startRow()
{
  m_gap = 0;
  m_row = Sides{};
  m_cell = Sides{};
}

bool CellPaddingWords::apply(std::string_view word, int value)
{
  if (word == "trgaph") {
    m_gap = std::clamp(value, 0, kMaxPadding);
    return true;
  }
  const bool cellWord = word.starts_with("clpad");
  if (!cellWord && !word.starts_with("trpadd"))
    return false;
  std::string_view rest = word.substr(cellWord ? 5 : 6);
  const bool unit = rest.starts_with('f');
  if (unit)
    rest.remove_prefix(1);
  const int side = sideOf(rest, cellWord);
  if (side < 0)
    return false;
  Sides &sides = cellWord ? m_cell : m_row;
  const auto i = static_cast<std::size_t>(side);
  if (unit)
    sides.unit[i] = value;
  else
    sides.value[i] = std::clamp(value, 0, kMaxPadding);
  return true;
}

QMarginsF CellPaddingWords::takeCell()
{
  std::array<double, 4> px{};
  for (int side = 0; side < 4; ++side) {
    int twips = m_cell.at(side);
    if (twips < 0)
      twips = m_row.at(side);
    if (twips < 0)
      twips = side == Left || side == Right ? m_gap : 0;
    px[static_cast<std::size_t>(side)] = units::twipsToPixels(twips);
  }
  m_cell = Sides{};
  return QMarginsF(px[Left], px[Top], px[Right], px[Bottom]);
}

int CellPaddingWords::rowLeftPadding() const
{
  const int twips = m_row.at(Left);
  return twips >= 0 ? twips : m_gap;
}

double tableLeft(int rowLeft, int rowPadding, int leftLine)
{
  // Qt centres the line on the first cells' left edge: half of it stands before the edge.
  return units::twipsToPixels(rowLeft - std::max(static_cast<double>(rowPadding), leftLine / 2.0) - leftLine / 2.0);
}

double shownTableLeft(int rowLeft, int rowPadding, int leftLine)
{
  return std::max(0.0, tableLeft(rowLeft, rowPadding, leftLine));
}

QMarginsF filePadding(const QTextTableFormat &table, const QTextTableCellFormat &cell)
{
  auto side = [&](QTextFormat::Property padding, QTextFormat::Property border) {
    double px = cell.hasProperty(padding) ? cell.doubleProperty(padding) : table.cellPadding();
    // No padding left: the file's was no wider than the half line, most often none. Above and
    // below the text, the padding is the file's.
    if (table.borderCollapse() && px > 0 && border != QTextFormat::TableCellTopBorder &&
        border != QTextFormat::TableCellBottomBorder)
      px += (cell.hasProperty(border) ? cell.doubleProperty(border) : table.border()) / 2;
    return px;
  };
  return QMarginsF(side(QTextFormat::TableCellLeftPadding, QTextFormat::TableCellLeftBorder),
                   side(QTextFormat::TableCellTopPadding, QTextFormat::TableCellTopBorder),
                   side(QTextFormat::TableCellRightPadding, QTextFormat::TableCellRightBorder),
                   side(QTextFormat::TableCellBottomPadding, QTextFormat::TableCellBottomBorder));
}

} // namespace tesmo::rtf
