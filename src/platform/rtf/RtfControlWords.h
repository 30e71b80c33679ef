#pragma once
// The control words the reader understands, in one sorted table looked up by binary search.

#include <cstdint>
#include <string_view>

namespace tesmo::rtf {

enum class WordKind : std::uint8_t {
  Flag,        // no parameter meaning: \par, \pard, \ql
  Toggle,      // on unless the parameter is 0: \b, \i, \strike
  Value,       // a number, with a default when absent: \fs24, \li720
  Symbol,      // stands for one character: \emdash, \bullet
  Destination, // starts a destination that the reader handles
  Skip,        // a destination skipped whole: \info, \header, \themedata
};

enum class Word : std::uint16_t {
  // Header and tables
  Rtf, Ansi, Mac, Pc, Pca, AnsiCodepage, DefaultFont, FontTable, FontCharset, FontCodepage,
  ColorTable, Red, Green, Blue, Stylesheet, DefaultCharFormat,
  // Characters
  Font, AssociatedFont, FontSize, Plain, Bold, Italic, Underline, UnderlineDotted, UnderlineDash, UnderlineDashDot,
  UnderlineDashDotDot, UnderlineWave, UnderlineNone, Strike, ForegroundColor, BackgroundColor,
  Highlight, Super, Sub, NoSuperSub, Up, Down, Hidden, UnicodeSkip, Unicode, Upr, Ud,
  ParagraphStyle, CharacterStyle, UpDownProportion, DoubleStrike, Caps, SmallCaps, Expand, ExpandTwips, AssociatedSize, AssociatedBold, AssociatedItalic,
  Language, DefaultLanguage, NoProof,
  CharacterRtl, CharacterLtr, LowAnsi, HighAnsi, DoubleByte,
  // Special characters and breaks
  Par, Line, Tab, Page, Sect, Character,
  // Paragraphs
  Pard, AlignLeft, AlignRight, AlignCenter, AlignJustify, FirstIndent, LeftIndent, RightIndent,
  SpaceBefore, SpaceAfter, LineSpacing, LineMultiple, PageBreakBefore, ContextualSpace,
  ParagraphLtr, ParagraphRtl, DocumentLtr, DocumentRtl, // paragraph direction, and the default
  KeptParagraph, ParagraphBorder, OtherBorder, BorderStyle, // kept verbatim on the paragraph
  Shading, ShadingBack, ShadingFore, CellShading, CellBack, CellFore,
  // Lists
  ListTable, List, ListId, ListLevel, LevelNumberFormat, LevelText, LevelNumbers,
  ListOverrideTable, ListOverride, ListOverrideIndex, ListLevelIndex, ListText,
  PnText, Pn, PnLevel, PnLevelBullet, PnLevelBody, PnLevelCont, PnDecimal, PnUpperLetter,
  PnLowerLetter, PnUpperRoman, PnLowerRoman, PnTextAfter, PnTextBefore, PnStart, PnFont, LevelStartAt,
  LevelFollow, LevelLegal, LevelNoRestart, ListOverrideLevel, ListOverrideStartAt, ListOverrideFormat,
  // Tables
  RowDefaults, CellX, InTable, Cell, Row, NestLevel, NestCell, NestRow, RowLeft, RowAlignLeft, RowAlignCenter, RowAlignRight, RowHeight, CellMerged, CellMergeDownFirst, CellMergedDown, NoNestTables,
  NestTableProps, CellPadding, // \trgaph, \trpadd*, \clpad* and their units
  // Fields
  Field, FieldInstruction, FieldResult,
  // Pictures and objects
  Pict, PngBlip, JpegBlip, DibBitmap, WBitmap, WMetafile, EmfBlip, MacPict, PmMetafile, PicW, PicH,
  PicWGoal, PicHGoal, PicScaleX, PicScaleY, PicBitsPerPixel, PicWidthBytes, ShpPict, NonShpPict, Object, ObjClass, ObjW, ObjH, ObjResult,
  // Kept where they stand (RtfKeptGroups)
  KeptCharacter, FootnoteMark, Shape, ShapeResult,
};

struct ControlWordInfo {
  std::string_view name;
  WordKind kind;
  Word id;
  std::int32_t defaultParameter; // for Value words without a parameter; the character for Symbol words
};

// nullptr for a word the reader does not know.
const ControlWordInfo *lookupControlWord(std::string_view name);

} // namespace tesmo::rtf
