// The reader's table words: row and cell definitions, cell and row ends (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"

#include "rtf/RtfShading.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tesmo::rtf::detail {

// Rows and cells: their edges, merging, shading, borders and padding, and their ends.
bool Reader::tableWord(GroupState &state, const WordCall &call)
{
  const ControlWordInfo &info = call.info;
  const RtfToken &token = call.token;
  const std::int32_t value = call.value;
  ParaState &para = state.para;
  switch (info.id) {
  case Word::OtherBorder: {
    // The border style words that follow now go to the table line chosen here and not to the
    // paragraph, until \pard or a paragraph border word switches back.
    m_borderOfParagraph = false;
    // The order gives the indexes: the first four are places in m_cellLines, the rest are places
    // in m_rowLines after subtracting 4. "trbrdrl" is 6 and so m_rowLines[2].
    static constexpr std::string_view kLines[] = {"clbrdrt", "clbrdrb", "clbrdrl", "clbrdrr", "trbrdrt",
                                                  "trbrdrb", "trbrdrl", "trbrdrr", "trbrdrh", "trbrdrv"};
    const auto found = std::find(std::begin(kLines), std::end(kLines), token.word);
    // With -1 for a word not in the list, the style words after it match no line and are ignored.
    m_tableLine = found == std::end(kLines) ? -1 : static_cast<int>(found - std::begin(kLines));
    if (m_tableLine >= 4)
      m_rowLines[static_cast<std::size_t>(m_tableLine - 4)] = BorderLine{};
    else if (m_tableLine >= 0) {
      m_cellLines[static_cast<std::size_t>(m_tableLine)] = BorderLine{};
      m_cellLinesGiven = true;
    }
    break;
  }
  case Word::CellShading: m_cellShading = std::clamp(value, 0, 10000); break;
  case Word::CellBack: m_cellBack = value; break;
  case Word::CellFore: m_cellFore = value; break;
  case Word::RowDefaults:
    if (state.dest == Dest::Body) {
      // Late means that a cell had ended before the row's first definition. This line must come
      // first, as it reads m_rowDefinedEarly before the next one updates it.
      m_rowDefinedLate = m_rowCellEnded && !m_rowDefinedEarly;
      m_rowDefinedEarly = m_rowDefinedEarly || !m_rowCellEnded;
    }
    m_cellRightEdges.clear();
    m_cellBackgrounds.clear();
    m_cellPaddings.clear();
    m_padding.startRow();
    // -1 means not given, which shownShading tells apart from colour 0.
    m_cellBack = m_cellFore = m_cellShading = -1;
    m_tableLine = -1;
    m_cellLines = BorderLines{};
    m_rowLines = {};
    m_cellBorders.clear();
    m_cellMerged.clear();
    m_cellMerge = false;
    m_cellMergedDown.clear();
    m_cellMergeDown = 0;
    m_cellLinesGiven = false;
    m_rowLeft = 0;
    m_rowHeight.reset();
    m_rowAlignment = Qt::AlignLeft;
    break;
  case Word::CellX:
    // The six lists run in parallel, one entry for each cell, so they must grow together.
    if (m_cellRightEdges.size() < 64) {
      m_cellRightEdges.append(value);
      m_cellBackgrounds.append(shownShading(m_cellBack, m_cellFore, m_cellShading));
      m_cellPaddings.append(m_padding.takeCell());
      m_cellBorders.append(shownLines(m_cellLines));
      m_cellMerged.append(m_cellMerge);
      m_cellMergedDown.append(m_cellMergeDown);
    } else {
      // Past 64 cells the result is dropped, but the call is still made so that m_padding moves on
      // with each \cellx.
      m_padding.takeCell();
    }
    // A cell's words come before its \cellx, so what was pending is reset here and does not reach
    // the next cell.
    m_cellMerge = false;
    m_cellMergeDown = 0;
    m_cellBack = m_cellFore = m_cellShading = -1;
    m_cellLines = BorderLines{};
    m_tableLine = -1;
    break;
  case Word::RowLeft: m_rowLeft = std::clamp(value, -kMaxLength, kMaxLength); break;
  case Word::RowAlignLeft: m_rowAlignment = Qt::AlignLeft; break;
  case Word::RowAlignCenter: m_rowAlignment = Qt::AlignHCenter; break;
  case Word::RowAlignRight: m_rowAlignment = Qt::AlignRight; break;
  case Word::CellMerged: m_cellMerge = true; break;
  // 1 starts a downward merge, 2 continues it, and 0 is a cell without one.
  case Word::CellMergeDownFirst: m_cellMergeDown = 1; break;
  case Word::CellMergedDown: m_cellMergeDown = 2; break;
  // The sign is kept. After \trowd the height is unset, which differs from a height of 0.
  case Word::RowHeight: m_rowHeight = std::clamp(value, -kMaxLength, kMaxLength); break;
  case Word::CellPadding: m_padding.apply(token.word, value); break;
  case Word::InTable: para.inTable = true; break;
  case Word::NestLevel:
    para.nestLevel = value;
    if (value >= 1)
      para.inTable = true;
    else
      para.inTable = false;
    break;
  case Word::Cell:
    if (state.dest == Dest::Body) {
      endCell();
      m_rowCellEnded = true;
    }
    break;
  case Word::Row:
    if (state.dest == Dest::Body)
      endRow();
    break;
  case Word::NestCell:
    // A nested cell does not set m_rowCellEnded, so the early or late test at \trowd looks at
    // outer cells only.
    if (state.dest == Dest::Body)
      endCell();
    break;
  case Word::NestRow:
    if (state.dest == Dest::Body)
      endNestedRow();
    break;
  default:
    return false;
  }
  return true;
}

} // namespace tesmo::rtf::detail
