// The reader's character words: fonts, sizes, styles, colours, positions (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"

#include <algorithm>

namespace tesmo::rtf::detail {

// Character formatting, and the characters some words stand for.
bool Reader::characterWord(GroupState &state, const WordCall &call)
{
  const ControlWordInfo &info = call.info;
  const std::int32_t value = call.value;
  const bool on = call.on;
  CharState &chr = state.chr;
  ParaState &para = state.para;
  switch (info.id) {
  case Word::UnicodeSkip: state.uc = static_cast<std::int16_t>(std::clamp(value, 0, 10)); break;
  case Word::Unicode: unicode(value); break;
  // The field and object result survive the reset because they say where the text belongs, not how
  // it looks. Without them the rest of a link's text would drop out of the link.
  case Word::Plain: {
    const int field = chr.field;
    const std::uint8_t objectResult = chr.objectResult;
    chr = CharState();
    chr.field = field;
    chr.objectResult = objectResult;
    chr.font = m_defaultFont;
    chr.halfPoints = m_defaultHalfPoints;
    // The font decides how the bytes that follow are decoded, so the code page has to change along
    // with it.
    state.codepage = codepageOfFont(chr.font);
    state.dbcsCodepage = 0;
    // Back to the paragraph style's characters.
    if (const StyleFormat *style = m_styles.paragraphStyle(para.style))
      applyCharacterStyle(state, *style);
    break;
  }
  // The number is stored even when the style sheet lacks it, and Plain above looks it up again.
  // The style's formatting is applied at once, so words that come later override it.
  case Word::ParagraphStyle:
    para.style = value;
    if (const StyleFormat *style = m_styles.paragraphStyle(value)) {
      applyParagraphStyle(para, *style);
      applyCharacterStyle(state, *style);
    }
    break;
  case Word::CharacterStyle:
    if (const StyleFormat *style = m_styles.characterStyle(value))
      applyCharacterStyle(state, *style);
    break;
  case Word::Font: setFont(state, value); break;
  case Word::AssociatedFont: {
    // A double-byte code page is noted for reading text, and any other font clears it. This
    // happens whatever chr.kind is.
    const int codepage = codepageOfFont(value);
    state.dbcsCodepage = isDoubleByte(codepage) ? codepage : 0;
    // After \loch, \hich or \dbch it names that kind of characters' font, not the associated one.
    if (!chr.kind)
      chr.assocFont = value;
    break;
  }
  // Sizes are in half points. One out of range becomes 0 here, while FontSize below falls back to
  // the document's default.
  case Word::AssociatedSize: chr.assocHalfPoints = value > 0 && value <= 3276 ? value : 0; break;
  case Word::AssociatedBold: chr.assocBold = on; break;
  case Word::AssociatedItalic: chr.assocItalic = on; break;
  case Word::CharacterRtl: chr.direction = 2; break;
  case Word::CharacterLtr: chr.direction = 1; break;
  // A kind other than 0 makes AssociatedFont above leave assocFont alone.
  case Word::LowAnsi: chr.kind = 1; break;
  case Word::HighAnsi: chr.kind = 2; break;
  case Word::DoubleByte: chr.kind = 3; break;
  case Word::DoubleStrike: chr.doubleStrike = on; break;
  // Caps and small caps share one field, so switching one off must not undo the other: with caps
  // at 2, this word switched off leaves 2, and the next one gives 0.
  case Word::Caps: chr.caps = on ? 1 : chr.caps == 1 ? 0 : chr.caps; break;
  case Word::SmallCaps: chr.caps = on ? 2 : chr.caps == 2 ? 0 : chr.caps; break;
  // 4 quarter points make 20 twips. The limit of 4000 gives 20000, the same as for ExpandTwips.
  case Word::Expand: chr.expand = std::clamp(value, -4000, 4000) * 5; break; // quarter points to twips
  case Word::ExpandTwips: chr.expand = std::clamp(value, -20000, 20000); break;
  case Word::FontSize: chr.halfPoints = value > 0 && value <= 3276 ? value : m_defaultHalfPoints; break;
  case Word::Bold: chr.bold = on; break;
  case Word::Italic: chr.italic = on; break;
  case Word::Strike: chr.strike = on; break;
  case Word::Language: chr.language = std::clamp(value, 0, 0xffff); break;
  case Word::DefaultLanguage: m_defaultLanguage = std::clamp(value, 0, 0xffff); break;
  case Word::NoProof: chr.noProof = on; break;
  case Word::Hidden: chr.hidden = on; break;
  // All the underline words write one field: the last one wins, and switching any of them off
  // removes whichever was set.
  case Word::Underline: chr.underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline; break;
  case Word::UnderlineDotted: chr.underline = on ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline; break;
  case Word::UnderlineDash: chr.underline = on ? QTextCharFormat::DashUnderline : QTextCharFormat::NoUnderline; break;
  case Word::UnderlineDashDot: chr.underline = on ? QTextCharFormat::DashDotLine : QTextCharFormat::NoUnderline; break;
  case Word::UnderlineDashDotDot: chr.underline = on ? QTextCharFormat::DashDotDotLine : QTextCharFormat::NoUnderline; break;
  case Word::UnderlineWave: chr.underline = on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline; break;
  case Word::UnderlineNone: chr.underline = QTextCharFormat::NoUnderline; break;
  case Word::ForegroundColor: chr.foreground = value; break;
  case Word::BackgroundColor:
  case Word::Highlight: chr.background = value; break;
  // Clearing the offset keeps an earlier raise or lowering from adding to the superscript.
  case Word::Super: chr.vertical = QTextCharFormat::AlignSuperScript; chr.offset = 0; break;
  case Word::Sub: chr.vertical = QTextCharFormat::AlignSubScript; chr.offset = 0; break;
  case Word::NoSuperSub: chr.vertical = QTextCharFormat::AlignNormal; chr.offset = 0; break;
  // Raised or lowered at full size, by the amount given.
  case Word::Up:
  case Word::Down:
    // The flag holds for one word: the next Up or Down gives true super- or subscript in place of
    // an offset and uses the flag up.
    if (m_upDownProportional) {
      chr.vertical = info.id == Word::Up ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript;
      chr.offset = 0;
      m_upDownProportional = false;
    } else {
      chr.vertical = QTextCharFormat::AlignNormal;
      // Up with 6 gives 6 and Down with 6 gives -6. Limiting the value first keeps the change of
      // sign from overflowing.
      chr.offset = std::clamp(value, -3276, 3276) * (info.id == Word::Up ? 1 : -1);
    }
    // Comes after both branches, so that a zero also undoes the super- or subscript set just
    // above.
    if (value == 0)
      chr.vertical = QTextCharFormat::AlignNormal;
    break;
  // U+2028 breaks the line without ending the paragraph.
  case Word::Line: specialCharacter(0x2028); break;
  case Word::Tab: specialCharacter(u'\t'); break;
  // For these words the table's default parameter is the character's code, so call.value is not
  // used.
  case Word::Character: specialCharacter(static_cast<char16_t>(info.defaultParameter)); break;
  // No character word: nothing has been changed, and the caller can go on looking.
  default:
    return false;
  }
  return true;
}

} // namespace tesmo::rtf::detail
