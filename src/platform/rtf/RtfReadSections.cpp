// The reader's document, section and page words (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"

namespace tesmo::rtf::detail {

// The document's settings (code page, default font, direction), section and page breaks.
bool Reader::sectionWord(GroupState &state, const WordCall &call)
{
  const ControlWordInfo &info = call.info;
  const RtfToken &token = call.token;
  const std::int32_t value = call.value;
  CharState &chr = state.chr;
  switch (info.id) {
  case Word::Ansi:
  case Word::Mac:
  case Word::Pc:
  case Word::Pca:
  case Word::AnsiCodepage:
    if (info.id == Word::AnsiCodepage && value > 0 && value < 100000)
      m_documentCodepage = value;
    else if (info.id != Word::AnsiCodepage)
      m_documentCodepage = info.id == Word::Mac ? 10000 : info.id == Word::Pc ? 437 : info.id == Word::Pca ? 850 : 1252;
    if (m_stack.size() <= 2)
      state.codepage = codepageOfFont(chr.font);
    break;
  case Word::DefaultFont:
    if (m_object.active)
      break; // inside an object's group, kept whole: not the document's
    m_defaultFont = value;
    if (m_stack.size() <= 2)
      chr.font = value;
    break;
  case Word::Sect:
    if (state.dest == Dest::Body) {
      endParagraph();
      // A section ends outside tables: in a cell (a damaged file) the word only ends the
      // paragraph, as a writer could not give the break back there.
      if (!m_object.active && !m_paragraphInTable)
        m_kept.sectionBreak(rawToken(token)); // the next section's settings follow
    }
    break;
  case Word::Page:
    if (state.dest == Dest::Body) {
      if (m_paragraphStarted)
        endParagraph();
      m_builder.pageBreak();
    }
    break;
  case Word::DocumentLtr:
  case Word::DocumentRtl:
    m_rightToLeftDocument = info.id == Word::DocumentRtl;
    forgetParagraphs();
    break;
  default:
    return false;
  }
  return true;
}

} // namespace tesmo::rtf::detail
