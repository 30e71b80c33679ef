// The reader's paragraph words (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"

#include "rtf/RtfShading.h"

#include <algorithm>

namespace tesmo::rtf::detail {

// Paragraph formatting: alignment, indents, spacing, direction, borders, shading, lists.
bool Reader::paragraphWord(GroupState &state, const WordCall &call)
{
  const ControlWordInfo &info = call.info;
  const RtfToken &token = call.token;
  const std::int32_t value = call.value;
  const bool on = call.on;
  ParaState &para = state.para;
  switch (info.id) {
  case Word::Par:
    if (state.dest == Dest::Body)
      endParagraph();
    break;
  case Word::Pard: {
    // Back to the defaults, not to the Normal style: writers restate a paragraph's formatting
    // after \pard (ours too, which writes every paragraph's formatting directly and the
    // stylesheet it read back as it came), and name its style with \s when it has one.
    para = ParaState();
    m_borderOfParagraph = true;
    if (m_afterParagraphEnd == AfterParagraphEnd::Par)
      m_afterParagraphEnd = AfterParagraphEnd::ParThenPard;
    break;
  }
  case Word::AlignLeft: para.alignment = 0; break;
  case Word::AlignRight: para.alignment = 1; break;
  case Word::AlignCenter: para.alignment = 2; break;
  case Word::AlignJustify: para.alignment = 3; break;
  // Lengths stay within 22 inches either way, as the editor's own indents do: absurd values
  // would only make the layout absurd.
  case Word::FirstIndent: para.firstIndent = std::clamp(value, -kMaxLength, kMaxLength); break;
  case Word::LeftIndent: para.leftIndent = std::clamp(value, -kMaxLength, kMaxLength); break;
  case Word::RightIndent: para.rightIndent = std::clamp(value, -kMaxLength, kMaxLength); break;
  case Word::SpaceBefore: para.spaceBefore = std::clamp(value, 0, kMaxLength); break;
  case Word::SpaceAfter: para.spaceAfter = std::clamp(value, 0, kMaxLength); break;
  case Word::LineSpacing: para.lineSpacing = std::clamp(value, -kMaxLength, kMaxLength); break;
  case Word::LineMultiple: para.lineMultiple = value; break;
  case Word::PageBreakBefore: para.pageBreakBefore = on; break;
  case Word::ContextualSpace: para.contextualSpace = on; break;
  case Word::ParagraphLtr: para.direction = 1; break;
  case Word::ParagraphRtl: para.direction = 2; break;
  case Word::ParagraphBorder:
    m_borderOfParagraph = true;
    para.borderSide = static_cast<std::int8_t>(paragraphBorderSide(token.word));
    if (para.borderSide == 4)
      para.borders = BorderLines{};
    else if (para.borderSide >= 0)
      para.borders[static_cast<std::size_t>(para.borderSide)] = BorderLine{};
    break;
  case Word::BorderStyle:
    if (m_borderOfParagraph && para.borderSide >= 0) {
      for (int side = 0; side < 4; ++side)
        if (para.borderSide == side || para.borderSide == 4)
          applyBorderWord(para.borders[static_cast<std::size_t>(side)], token.word, value);
    } else if (!m_borderOfParagraph && m_tableLine >= 4) {
      applyBorderWord(m_rowLines[static_cast<std::size_t>(m_tableLine - 4)], token.word, value);
    } else if (!m_borderOfParagraph && m_tableLine >= 0) {
      applyBorderWord(m_cellLines[static_cast<std::size_t>(m_tableLine)], token.word, value);
    }
    break;
  case Word::Shading: para.shading = std::clamp(value, 0, 10000); break;
  case Word::ShadingBack: para.shadingBack = value; break;
  case Word::ShadingFore: para.shadingFore = value; break;
  case Word::KeptParagraph: keepParagraphWord(para, token); break;
  case Word::ListOverrideIndex: para.listOverride = value; break;
  case Word::ListLevelIndex: para.listLevel = std::clamp(value, 0, 8); break;
  default:
    return false;
  }
  return true;
}

} // namespace tesmo::rtf::detail
