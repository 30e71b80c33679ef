#include "rtf/RtfControlWords.h"

#include <algorithm>
#include <array>

namespace tesmo::rtf {

namespace {

using K = WordKind;
using W = Word;

// Listed by topic; sorted by name at compile time.
constexpr ControlWordInfo kUnsortedWords[] = {
  // Header
  {"rtf", K::Value, W::Rtf, 1},
  {"ansi", K::Flag, W::Ansi, 0},
  {"mac", K::Flag, W::Mac, 0},
  {"pc", K::Flag, W::Pc, 0},
  {"pca", K::Flag, W::Pca, 0},
  {"ansicpg", K::Value, W::AnsiCodepage, 1252},
  {"deff", K::Value, W::DefaultFont, 0},
  {"fonttbl", K::Destination, W::FontTable, 0},
  {"fcharset", K::Value, W::FontCharset, 0},
  {"cpg", K::Value, W::FontCodepage, 1252},
  {"colortbl", K::Destination, W::ColorTable, 0},
  {"red", K::Value, W::Red, 0},
  {"green", K::Value, W::Green, 0},
  {"blue", K::Value, W::Blue, 0},
  {"stylesheet", K::Skip, W::Stylesheet, 0},
  {"defchp", K::Destination, W::DefaultCharFormat, 0},

  // Character formatting
  {"f", K::Value, W::Font, 0},
  {"af", K::Value, W::AssociatedFont, 0},
  {"fs", K::Value, W::FontSize, 24},
  {"plain", K::Flag, W::Plain, 0},
  {"b", K::Toggle, W::Bold, 1},
  {"i", K::Toggle, W::Italic, 1},
  {"ul", K::Toggle, W::Underline, 1},
  {"uldb", K::Toggle, W::Underline, 1},
  {"ulth", K::Toggle, W::Underline, 1},
  {"ulw", K::Toggle, W::Underline, 1},
  {"uld", K::Toggle, W::UnderlineDotted, 1},
  {"ulthd", K::Toggle, W::UnderlineDotted, 1},
  {"uldash", K::Toggle, W::UnderlineDash, 1},
  {"ulthdash", K::Toggle, W::UnderlineDash, 1},
  {"ulldash", K::Toggle, W::UnderlineDash, 1},
  {"ulthldash", K::Toggle, W::UnderlineDash, 1},
  {"uldashd", K::Toggle, W::UnderlineDashDot, 1},
  {"ulthdashd", K::Toggle, W::UnderlineDashDot, 1},
  {"uldashdd", K::Toggle, W::UnderlineDashDotDot, 1},
  {"ulthdashdd", K::Toggle, W::UnderlineDashDotDot, 1},
  {"ulwave", K::Toggle, W::UnderlineWave, 1},
  {"ulhwave", K::Toggle, W::UnderlineWave, 1},
  {"ululdbwave", K::Toggle, W::UnderlineWave, 1},
  {"ulnone", K::Flag, W::UnderlineNone, 0},
  {"strike", K::Toggle, W::Strike, 1},
  {"striked", K::Toggle, W::DoubleStrike, 1},
  {"updnprop", K::Value, W::UpDownProportion, 0},
  {"s", K::Value, W::ParagraphStyle, 0},
  {"cs", K::Value, W::CharacterStyle, 0},
  {"caps", K::Toggle, W::Caps, 1},
  {"lang", K::Value, W::Language, 0},
  {"deflang", K::Value, W::DefaultLanguage, 0},
  {"noproof", K::Toggle, W::NoProof, 1},
  {"scaps", K::Toggle, W::SmallCaps, 1},
  {"expnd", K::Value, W::Expand, 0},
  {"expndtw", K::Value, W::ExpandTwips, 0},
  {"afs", K::Value, W::AssociatedSize, 24},
  {"ab", K::Toggle, W::AssociatedBold, 1},
  {"ai", K::Toggle, W::AssociatedItalic, 1},
  {"rtlch", K::Flag, W::CharacterRtl, 0},
  {"ltrch", K::Flag, W::CharacterLtr, 0},
  {"loch", K::Flag, W::LowAnsi, 0},
  {"hich", K::Flag, W::HighAnsi, 0},
  {"dbch", K::Flag, W::DoubleByte, 0},
  {"cf", K::Value, W::ForegroundColor, 0},
  {"cb", K::Value, W::BackgroundColor, 0},
  {"chcbpat", K::Value, W::BackgroundColor, 0},
  {"highlight", K::Value, W::Highlight, 0},
  {"super", K::Flag, W::Super, 0},
  {"sub", K::Flag, W::Sub, 0},
  {"nosupersub", K::Flag, W::NoSuperSub, 0},
  {"up", K::Value, W::Up, 6},
  {"dn", K::Value, W::Down, 6},
  {"v", K::Toggle, W::Hidden, 1},
  {"uc", K::Value, W::UnicodeSkip, 1},
  {"u", K::Value, W::Unicode, 0},
  {"upr", K::Destination, W::Upr, 0},
  {"ud", K::Destination, W::Ud, 0},

  // Breaks and special characters
  {"par", K::Flag, W::Par, 0},
  {"line", K::Flag, W::Line, 0},
  {"lbr", K::Flag, W::Line, 0},
  {"tab", K::Flag, W::Tab, 0},
  {"page", K::Flag, W::Page, 0},
  {"sect", K::Flag, W::Sect, 0},
  {"emdash", K::Symbol, W::Character, 0x2014},
  {"endash", K::Symbol, W::Character, 0x2013},
  {"emspace", K::Symbol, W::Character, 0x2003},
  {"enspace", K::Symbol, W::Character, 0x2002},
  {"qmspace", K::Symbol, W::Character, 0x2005},
  {"bullet", K::Symbol, W::Character, 0x2022},
  {"lquote", K::Symbol, W::Character, 0x2018},
  {"rquote", K::Symbol, W::Character, 0x2019},
  {"ldblquote", K::Symbol, W::Character, 0x201C},
  {"rdblquote", K::Symbol, W::Character, 0x201D},
  {"zwj", K::Symbol, W::Character, 0x200D},
  {"zwnj", K::Symbol, W::Character, 0x200C},
  {"zwbo", K::Symbol, W::Character, 0x200B},
  {"zwnbo", K::Symbol, W::Character, 0xFEFF},
  {"ltrmark", K::Symbol, W::Character, 0x200E},
  {"rtlmark", K::Symbol, W::Character, 0x200F},

  // Paragraph formatting
  {"pard", K::Flag, W::Pard, 0},
  {"ql", K::Flag, W::AlignLeft, 0},
  {"qr", K::Flag, W::AlignRight, 0},
  {"qc", K::Flag, W::AlignCenter, 0},
  {"qj", K::Flag, W::AlignJustify, 0},
  {"qd", K::Flag, W::AlignJustify, 0},
  {"fi", K::Value, W::FirstIndent, 0},
  {"li", K::Value, W::LeftIndent, 0},
  {"ri", K::Value, W::RightIndent, 0},
  {"sb", K::Value, W::SpaceBefore, 0},
  {"sa", K::Value, W::SpaceAfter, 0},
  {"sl", K::Value, W::LineSpacing, 0},
  {"slmult", K::Value, W::LineMultiple, 0},
  {"pagebb", K::Toggle, W::PageBreakBefore, 1},
  {"contextualspace", K::Toggle, W::ContextualSpace, 1},
  {"ltrpar", K::Flag, W::ParagraphLtr, 0},
  {"rtlpar", K::Flag, W::ParagraphRtl, 0},
  {"ltrdoc", K::Flag, W::DocumentLtr, 0},
  {"rtldoc", K::Flag, W::DocumentRtl, 0},
  // Paragraph words not shown but kept: tab stops, keep together, shading, borders
  {"tx", K::Value, W::KeptParagraph, 0},
  {"tb", K::Value, W::KeptParagraph, 0},
  {"tqr", K::Value, W::KeptParagraph, 0},
  {"tqc", K::Value, W::KeptParagraph, 0},
  {"tqdec", K::Value, W::KeptParagraph, 0},
  {"tldot", K::Value, W::KeptParagraph, 0},
  {"tlhyph", K::Value, W::KeptParagraph, 0},
  {"tlul", K::Value, W::KeptParagraph, 0},
  {"tlth", K::Value, W::KeptParagraph, 0},
  {"tleq", K::Value, W::KeptParagraph, 0},
  {"tlmdot", K::Value, W::KeptParagraph, 0},
  {"keep", K::Value, W::KeptParagraph, 0},
  {"keepn", K::Value, W::KeptParagraph, 0},
  {"shading", K::Value, W::Shading, 0},
  {"cbpat", K::Value, W::ShadingBack, 0},
  {"cfpat", K::Value, W::ShadingFore, 0},
  {"clshdng", K::Value, W::CellShading, 0},
  {"clcbpat", K::Value, W::CellBack, 0},
  {"clcfpat", K::Value, W::CellFore, 0},
  {"brdrt", K::Flag, W::ParagraphBorder, 0},
  {"brdrb", K::Flag, W::ParagraphBorder, 0},
  {"brdrl", K::Flag, W::ParagraphBorder, 0},
  {"brdrr", K::Flag, W::ParagraphBorder, 0},
  {"brdrbtw", K::Flag, W::ParagraphBorder, 0},
  {"brdrbar", K::Flag, W::ParagraphBorder, 0},
  {"box", K::Flag, W::ParagraphBorder, 0},
  {"clbrdrt", K::Flag, W::OtherBorder, 0},
  {"clbrdrb", K::Flag, W::OtherBorder, 0},
  {"clbrdrl", K::Flag, W::OtherBorder, 0},
  {"clbrdrr", K::Flag, W::OtherBorder, 0},
  {"trbrdrt", K::Flag, W::OtherBorder, 0},
  {"trbrdrb", K::Flag, W::OtherBorder, 0},
  {"trbrdrl", K::Flag, W::OtherBorder, 0},
  {"trbrdrr", K::Flag, W::OtherBorder, 0},
  {"trbrdrh", K::Flag, W::OtherBorder, 0},
  {"trbrdrv", K::Flag, W::OtherBorder, 0},
  {"pgbrdrt", K::Flag, W::OtherBorder, 0},
  {"pgbrdrb", K::Flag, W::OtherBorder, 0},
  {"pgbrdrl", K::Flag, W::OtherBorder, 0},
  {"pgbrdrr", K::Flag, W::OtherBorder, 0},
  {"chbrdr", K::Flag, W::OtherBorder, 0},
  {"brdrs", K::Value, W::BorderStyle, 0},
  {"brdrth", K::Value, W::BorderStyle, 0},
  {"brdrsh", K::Value, W::BorderStyle, 0},
  {"brdrdb", K::Value, W::BorderStyle, 0},
  {"brdrdot", K::Value, W::BorderStyle, 0},
  {"brdrdash", K::Value, W::BorderStyle, 0},
  {"brdrhair", K::Value, W::BorderStyle, 0},
  {"brdrnone", K::Value, W::BorderStyle, 0},
  {"brdrw", K::Value, W::BorderStyle, 0},
  {"brdrcf", K::Value, W::BorderStyle, 0},
  {"brsp", K::Value, W::BorderStyle, 0},
  {"brdrtriple", K::Value, W::BorderStyle, 0},
  {"brdrinset", K::Value, W::BorderStyle, 0},
  {"brdroutset", K::Value, W::BorderStyle, 0},
  {"brdrengrave", K::Value, W::BorderStyle, 0},
  {"brdremboss", K::Value, W::BorderStyle, 0},
  {"brdrdashsm", K::Value, W::BorderStyle, 0},
  {"brdrdashd", K::Value, W::BorderStyle, 0},
  {"brdrdashdd", K::Value, W::BorderStyle, 0},
  {"brdrwavy", K::Value, W::BorderStyle, 0},
  {"brdrwavydb", K::Value, W::BorderStyle, 0},
  {"brdrframe", K::Value, W::BorderStyle, 0},

  // Lists, new style
  {"listtable", K::Destination, W::ListTable, 0},
  {"list", K::Destination, W::List, 0},
  {"listid", K::Value, W::ListId, 0},
  {"listlevel", K::Destination, W::ListLevel, 0},
  {"levelnfc", K::Value, W::LevelNumberFormat, 0},
  {"levelnfcn", K::Value, W::LevelNumberFormat, 0},
  {"leveltext", K::Destination, W::LevelText, 0},
  {"levelnumbers", K::Skip, W::LevelNumbers, 0},
  {"listoverridetable", K::Destination, W::ListOverrideTable, 0},
  {"listoverride", K::Destination, W::ListOverride, 0},
  {"ls", K::Value, W::ListOverrideIndex, 0},
  {"ilvl", K::Value, W::ListLevelIndex, 0},
  {"listtext", K::Destination, W::ListText, 0},
  // Lists, old style
  {"pntext", K::Destination, W::PnText, 0},
  {"pn", K::Destination, W::Pn, 0},
  {"pnlvl", K::Value, W::PnLevel, 0},
  {"pnlvlblt", K::Flag, W::PnLevelBullet, 0},
  {"pnlvlbody", K::Flag, W::PnLevelBody, 0},
  {"pnlvlcont", K::Flag, W::PnLevelCont, 0},
  {"pndec", K::Flag, W::PnDecimal, 0},
  {"pnucltr", K::Flag, W::PnUpperLetter, 0},
  {"pnlcltr", K::Flag, W::PnLowerLetter, 0},
  {"pnucrm", K::Flag, W::PnUpperRoman, 0},
  {"pnlcrm", K::Flag, W::PnLowerRoman, 0},
  {"pntxta", K::Destination, W::PnTextAfter, 0},
  {"pntxtb", K::Destination, W::PnTextBefore, 0},
  {"pnstart", K::Value, W::PnStart, 1},
  {"pnf", K::Value, W::PnFont, 0},
  {"levelstartat", K::Value, W::LevelStartAt, 1},
  {"levelfollow", K::Value, W::LevelFollow, 0},
  {"levellegal", K::Value, W::LevelLegal, 1},
  {"levelnorestart", K::Value, W::LevelNoRestart, 1},
  {"lfolevel", K::Destination, W::ListOverrideLevel, 0},
  {"listoverridestartat", K::Flag, W::ListOverrideStartAt, 0},
  {"listoverrideformat", K::Value, W::ListOverrideFormat, 1},

  // Tables
  {"trowd", K::Flag, W::RowDefaults, 0},
  {"cellx", K::Value, W::CellX, 0},
  {"intbl", K::Flag, W::InTable, 0},
  {"cell", K::Flag, W::Cell, 0},
  {"row", K::Flag, W::Row, 0},
  {"itap", K::Value, W::NestLevel, 1},
  {"nestcell", K::Flag, W::NestCell, 0},
  {"nestrow", K::Flag, W::NestRow, 0},
  {"trleft", K::Value, W::RowLeft, 0},
  {"trql", K::Flag, W::RowAlignLeft, 0},
  {"trqc", K::Flag, W::RowAlignCenter, 0},
  {"trqr", K::Flag, W::RowAlignRight, 0},
  {"trrh", K::Value, W::RowHeight, 0},
  {"clmrg", K::Flag, W::CellMerged, 0},
  {"clvmgf", K::Flag, W::CellMergeDownFirst, 0},
  {"clvmrg", K::Flag, W::CellMergedDown, 0},
  {"nonesttables", K::Skip, W::NoNestTables, 0},
  {"nesttableprops", K::Destination, W::NestTableProps, 0},
  {"trgaph", K::Value, W::CellPadding, 0},
  {"trpaddl", K::Value, W::CellPadding, 0},
  {"trpaddt", K::Value, W::CellPadding, 0},
  {"trpaddr", K::Value, W::CellPadding, 0},
  {"trpaddb", K::Value, W::CellPadding, 0},
  {"trpaddfl", K::Value, W::CellPadding, 0},
  {"trpaddft", K::Value, W::CellPadding, 0},
  {"trpaddfr", K::Value, W::CellPadding, 0},
  {"trpaddfb", K::Value, W::CellPadding, 0},
  {"clpadl", K::Value, W::CellPadding, 0},
  {"clpadt", K::Value, W::CellPadding, 0},
  {"clpadr", K::Value, W::CellPadding, 0},
  {"clpadb", K::Value, W::CellPadding, 0},
  {"clpadfl", K::Value, W::CellPadding, 0},
  {"clpadft", K::Value, W::CellPadding, 0},
  {"clpadfr", K::Value, W::CellPadding, 0},
  {"clpadfb", K::Value, W::CellPadding, 0},

  // Fields
  {"field", K::Destination, W::Field, 0},
  {"fldinst", K::Destination, W::FieldInstruction, 0},
  {"fldrslt", K::Destination, W::FieldResult, 0},

  // Pictures and objects
  {"pict", K::Destination, W::Pict, 0},
  {"pngblip", K::Flag, W::PngBlip, 0},
  {"jpegblip", K::Flag, W::JpegBlip, 0},
  {"dibitmap", K::Value, W::DibBitmap, 0},
  {"wbitmap", K::Value, W::WBitmap, 0},
  {"wmetafile", K::Value, W::WMetafile, 1},
  {"emfblip", K::Flag, W::EmfBlip, 0},
  {"macpict", K::Flag, W::MacPict, 0},
  {"pmmetafile", K::Value, W::PmMetafile, 0},
  {"picbpp", K::Value, W::PicBitsPerPixel, 1},
  {"picwbmwidthbytes", K::Value, W::PicWidthBytes, 0},
  {"picw", K::Value, W::PicW, 0},
  {"pich", K::Value, W::PicH, 0},
  {"picwgoal", K::Value, W::PicWGoal, 0},
  {"pichgoal", K::Value, W::PicHGoal, 0},
  {"picscalex", K::Value, W::PicScaleX, 100},
  {"picscaley", K::Value, W::PicScaleY, 100},
  {"shppict", K::Destination, W::ShpPict, 0},
  {"nonshppict", K::Destination, W::NonShpPict, 0},
  {"object", K::Destination, W::Object, 0},
  {"objclass", K::Destination, W::ObjClass, 0},
  {"objw", K::Value, W::ObjW, 0},
  {"objh", K::Value, W::ObjH, 0},
  {"result", K::Destination, W::ObjResult, 0},

  // Characters the editor does not show, kept where they stand; the footnote mark shows its
  // number. Shapes and drawing objects are kept whole.
  {"chatn", K::Flag, W::KeptCharacter, 0},
  {"chpgn", K::Flag, W::KeptCharacter, 0},
  {"chdate", K::Flag, W::KeptCharacter, 0},
  {"chdpl", K::Flag, W::KeptCharacter, 0},
  {"chdpa", K::Flag, W::KeptCharacter, 0},
  {"chtime", K::Flag, W::KeptCharacter, 0},
  {"sectnum", K::Flag, W::KeptCharacter, 0},
  {"chftn", K::Flag, W::FootnoteMark, 0},
  {"shp", K::Destination, W::Shape, 0},
  {"shprslt", K::Destination, W::ShapeResult, 0},
  {"shpgrp", K::Skip, W::Stylesheet, 0},
  {"do", K::Skip, W::Stylesheet, 0},

  // Destinations whose content is not part of the text
  {"info", K::Skip, W::Stylesheet, 0},
  {"header", K::Skip, W::Stylesheet, 0},
  {"headerl", K::Skip, W::Stylesheet, 0},
  {"headerr", K::Skip, W::Stylesheet, 0},
  {"headerf", K::Skip, W::Stylesheet, 0},
  {"footer", K::Skip, W::Stylesheet, 0},
  {"footerl", K::Skip, W::Stylesheet, 0},
  {"footerr", K::Skip, W::Stylesheet, 0},
  {"footerf", K::Skip, W::Stylesheet, 0},
  {"footnote", K::Skip, W::Stylesheet, 0},
  {"ftnsep", K::Skip, W::Stylesheet, 0},
  {"ftnsepc", K::Skip, W::Stylesheet, 0},
  {"ftncn", K::Skip, W::Stylesheet, 0},
  {"aftnsep", K::Skip, W::Stylesheet, 0},
  {"aftnsepc", K::Skip, W::Stylesheet, 0},
  {"aftncn", K::Skip, W::Stylesheet, 0},
  {"annotation", K::Skip, W::Stylesheet, 0},
  {"atnauthor", K::Skip, W::Stylesheet, 0},
  {"atndate", K::Skip, W::Stylesheet, 0},
  {"atnicn", K::Skip, W::Stylesheet, 0},
  {"atnid", K::Skip, W::Stylesheet, 0},
  {"atnparent", K::Skip, W::Stylesheet, 0},
  {"atnref", K::Skip, W::Stylesheet, 0},
  {"atntime", K::Skip, W::Stylesheet, 0},
  {"atrfend", K::Skip, W::Stylesheet, 0},
  {"atrfstart", K::Skip, W::Stylesheet, 0},
  {"author", K::Skip, W::Stylesheet, 0},
  {"buptim", K::Skip, W::Stylesheet, 0},
  {"comment", K::Skip, W::Stylesheet, 0},
  {"creatim", K::Skip, W::Stylesheet, 0},
  {"doccomm", K::Skip, W::Stylesheet, 0},
  {"keywords", K::Skip, W::Stylesheet, 0},
  {"operator", K::Skip, W::Stylesheet, 0},
  {"printim", K::Skip, W::Stylesheet, 0},
  {"revtim", K::Skip, W::Stylesheet, 0},
  {"subject", K::Skip, W::Stylesheet, 0},
  {"title", K::Skip, W::Stylesheet, 0},
  {"bkmkstart", K::Skip, W::Stylesheet, 0},
  {"bkmkend", K::Skip, W::Stylesheet, 0},
  {"xe", K::Skip, W::Stylesheet, 0},
  {"tc", K::Skip, W::Stylesheet, 0},
  {"tcn", K::Skip, W::Stylesheet, 0},
  {"txe", K::Skip, W::Stylesheet, 0},
  {"rxe", K::Skip, W::Stylesheet, 0},
  {"revtbl", K::Skip, W::Stylesheet, 0},
  {"listpicture", K::Skip, W::Stylesheet, 0},
  {"pgdsctbl", K::Skip, W::Stylesheet, 0},
  {"objdata", K::Skip, W::Stylesheet, 0},
  {"objalias", K::Skip, W::Stylesheet, 0},
  {"objname", K::Skip, W::Stylesheet, 0},
  {"objsect", K::Skip, W::Stylesheet, 0},
  {"objtime", K::Skip, W::Stylesheet, 0},
  {"pnseclvl", K::Skip, W::Stylesheet, 0},
  {"fontemb", K::Skip, W::Stylesheet, 0},
  {"fontfile", K::Skip, W::Stylesheet, 0},
  {"filetbl", K::Skip, W::Stylesheet, 0},
  {"file", K::Skip, W::Stylesheet, 0},
  {"template", K::Skip, W::Stylesheet, 0},
  {"private", K::Skip, W::Stylesheet, 0},
  {"rsidtbl", K::Skip, W::Stylesheet, 0},
  {"generator", K::Skip, W::Stylesheet, 0},
  {"themedata", K::Skip, W::Stylesheet, 0},
  {"colorschememapping", K::Skip, W::Stylesheet, 0},
  {"datastore", K::Skip, W::Stylesheet, 0},
  {"latentstyles", K::Skip, W::Stylesheet, 0},
  {"xmlnstbl", K::Skip, W::Stylesheet, 0},
  {"mmathPr", K::Skip, W::Stylesheet, 0},
  {"docvar", K::Skip, W::Stylesheet, 0},
  {"userprops", K::Skip, W::Stylesheet, 0},
  {"shpinst", K::Skip, W::Stylesheet, 0},
  {"falt", K::Skip, W::Stylesheet, 0},
  {"panose", K::Skip, W::Stylesheet, 0},
  {"blipuid", K::Skip, W::Stylesheet, 0},
  {"picprop", K::Skip, W::Stylesheet, 0},
};

constexpr std::size_t kWordCount = std::size(kUnsortedWords);

constexpr std::array<ControlWordInfo, kWordCount> sortedWords()
{
  std::array<ControlWordInfo, kWordCount> words{};
  for (std::size_t i = 0; i < kWordCount; ++i)
    words[i] = kUnsortedWords[i];
  std::sort(words.begin(), words.end(),
            [](const ControlWordInfo &a, const ControlWordInfo &b) { return a.name < b.name; });
  return words;
}

constexpr std::array<ControlWordInfo, kWordCount> kWords = sortedWords();

constexpr bool namesAreUnique()
{
  for (std::size_t i = 1; i < kWordCount; ++i)
    if (!(kWords[i - 1].name < kWords[i].name))
      return false;
  return true;
}
static_assert(namesAreUnique(), "each control word is listed once");

// Where the words of each first letter begin in the sorted table: the binary search then runs
// over a handful of entries.
constexpr std::array<std::uint16_t, 257> makeFirstLetterIndex()
{
  std::array<std::uint16_t, 257> index{};
  std::size_t word = 0;
  for (std::size_t c = 0; c < 256; ++c) {
    while (word < kWordCount && static_cast<unsigned char>(kWords[word].name[0]) < c)
      ++word;
    index[c] = static_cast<std::uint16_t>(word);
  }
  index[256] = static_cast<std::uint16_t>(kWordCount);
  return index;
}
constexpr std::array<std::uint16_t, 257> kFirstLetter = makeFirstLetterIndex();

// The same for the first two letters, when both are lower case (nearly every word).
struct Range {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};
constexpr std::array<std::array<Range, 26>, 26> makeTwoLetterIndex()
{
  std::array<std::array<Range, 26>, 26> index{};
  for (std::size_t i = 0; i < kWordCount; ++i) {
    const std::string_view name = kWords[i].name;
    if (name.size() < 2 || name[0] < 'a' || name[0] > 'z' || name[1] < 'a' || name[1] > 'z')
      continue;
    Range &range = index[static_cast<std::size_t>(name[0] - 'a')][static_cast<std::size_t>(name[1] - 'a')];
    if (range.begin == range.end)
      range.begin = static_cast<std::uint16_t>(i);
    range.end = static_cast<std::uint16_t>(i + 1);
  }
  return index;
}
constexpr std::array<std::array<Range, 26>, 26> kTwoLetters = makeTwoLetterIndex();

} // namespace

const ControlWordInfo *lookupControlWord(std::string_view name)
{
  if (name.empty())
    return nullptr;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  auto begin = kWords.begin() + kFirstLetter[first];
  auto end = kWords.begin() + kFirstLetter[first + 1u];
  if (name.size() >= 2 && first >= 'a' && first <= 'z' && name[1] >= 'a' && name[1] <= 'z') {
    const Range range = kTwoLetters[first - 'a'][static_cast<std::size_t>(name[1] - 'a')];
    begin = kWords.begin() + range.begin;
    end = kWords.begin() + range.end;
  }
  // Words are short: a plain byte loop beats a call to memcmp for each probe.
  const auto less = [](const ControlWordInfo &info, std::string_view n) {
    const std::size_t common = std::min(info.name.size(), n.size());
    for (std::size_t i = 1; i < common; ++i) // the first letters are equal in this range
      if (info.name[i] != n[i])
        return static_cast<unsigned char>(info.name[i]) < static_cast<unsigned char>(n[i]);
    return info.name.size() < n.size();
  };
  const auto it = std::lower_bound(begin, end, name, less);
  if (it == end || it->name != name)
    return nullptr;
  return &*it;
}

} // namespace tesmo::rtf
