#pragma once
// How a document lives in a QTextDocument, shared by the RTF reader, the RTF writer and the
// rich edit control. Everything the editor cannot show natively is kept in custom format
// properties so that it is written back as it came.

#include <QTextFormat>

namespace tesmo::model {

// Conventions of the standard properties, as the reader sets them:
// - Every text run carries fontPointSize and, when its font is in the font table, fontFamilies
//   (and the same name in the legacy FontFamily property, which Qt's format hash sees).
//   Bold is fontWeight QFont::Bold; \ul is setFontUnderline(true) (SingleUnderline) and the other
//   underlines set underlineStyle only, so "underlined at all" is underlineStyle() != NoUnderline.
//   No foreground property means the automatic colour (\cf0).
// - Paragraph lengths are pixels (Units.h). Alignment is always set (AlignLeft by default).
// - A \par ends a paragraph: the \par after the last paragraph (or before a \cell) opens no
//   empty paragraph of its own, so a writer ends every paragraph with \par.
// - A document that starts with a table has an empty first block before it (Qt needs one).
// - A table inside a cell (\itap2 and deeper) is a QTextTable in that cell, after the cell's
//   paragraph before it (a table that starts its cell has Qt's empty block before it there); a
//   writer writes it back with \itap, \nestcell and {\*\nesttableprops … \nestrow}.

// Custom properties (QTextFormat::UserProperty and up).
enum Property : int {
  // Block formats -----------------------------------------------------------------------------
  // Paragraph in a list (bullets or numbering): the first line's offset from the left margin,
  // in pixels (RTF \fi). Text indent stays 0 in such a block so the marker stands at the first
  // line's indent and the text at the following lines' indent; a marker that would stand left
  // of the paragraph's edge stands at it, and the text indent moves the first line as far
  // (labelRoom).
  ListFirstLineOffset = QTextFormat::UserProperty + 1,
  // Paragraph properties read but not shown, kept as raw RTF control words (QByteArray) and
  // written back inside the paragraph's \pard group: tab stops (\tx \tqr \tldot…), \keep,
  // \keepn. (Shading and paragraph borders are read into the background and ParagraphBorders.)
  KeptParagraphRtf,

  // List formats (QTextListFormat) of lists read from a file, or made by the editor --------------
  // Every paragraph of a list carries QTextFormat::ListStyle = ListStyleUndefined in its own
  // block format, which keeps Qt from drawing a marker: BlockDecorations draws the label, at the
  // first line's indent. The list's own style stays the nearest Qt style, for the editor's
  // commands. A list without these properties is labelled from its Qt style alone.
  // int: the list in the file (a \listid, whichever of its \ls overrides the paragraph names,
  // but an override that starts the list again on its own; or one \pn description). The
  // paragraphs of a group count
  // together, level by level, whatever paragraphs stand between them; 0 or absent: the
  // QTextList alone is the group.
  ListGroup = QTextFormat::UserProperty + 200,
  // int 0..8: the level (\ilvl) within the group.
  ListLevelNumber,
  // int: the number format as RTF's \levelnfc gives it (0 decimal, 1 upper roman, 2 lower
  // roman, 3 upper letter, 4 lower letter, 22 decimal with a leading zero, 23 bullet, 255 none).
  ListNumberFormat,
  // QString: the label's text, the characters U+0000..U+0008 standing for the numbers of levels
  // 0..8 (RTF \leveltext without its length); a bullet's character as Unicode.
  ListLevelText,
  // int: the first number of the level (\levelstartat, \pnstart).
  ListStartAt,
  // QString: the font the file draws the label in (Symbol, Wingdings…), written back with it.
  ListLabelFont,
  // int: what stands between the label and the text (\levelfollow): 0 a tab, 1 a space,
  // 2 nothing. Absent: a tab.
  ListLevelFollow,
  // bool: the numbers of the levels above show in decimal in this level's label (\levellegal).
  ListLegal,
  // bool: the level goes on counting after a paragraph of a level above (\levelnorestart).
  ListNoRestart,
  // bool: the label's symbol-font characters came as the private-use characters U+F020..U+F0FF
  // (\uN, as Word writes its bullets) rather than as the font's bytes; written back the same way.
  ListLabelPrivateUse,

  // Block formats: paragraph borders, QString "top;bottom;left;right", each side empty or
  // "style width space colour" (style 1 single, 2 thick, 3 double, 4 dotted, 5 dashed,
  // 6 hairline; width and space in twips; colour "#rrggbb" or "auto"), drawn by
  // BlockDecorations. Shading (of paragraphs and table cells) is the format's background brush,
  // the colour the pattern shows.
  ParagraphBorders = QTextFormat::UserProperty + 220,
  // bool: no space between this paragraph and a neighbour of the same style that has it too
  // (\contextualspace, as in Word's "List Paragraph"); int: the paragraph's style (\s) then,
  // which decides what "the same style" is, written back with it. Where a neighbour takes a
  // space away, the shown top or bottom margin is 0 and the paragraph's own space (pixels) is
  // kept in ContextualSpaceBefore or ContextualSpaceAfter, and written back.
  ContextualSpace = QTextFormat::UserProperty + 260,
  ParagraphStyleNumber,
  ContextualSpaceBefore,
  ContextualSpaceAfter,
  // Table cell formats: the cell's own lines as the file gives them, in the form of
  // ParagraphBorders (widths in twips, as they are written back). What is shown is Qt's own cell
  // border properties (width, style and brush of each side, in a table of collapsed borders),
  // made from these: an edge two cells share carries in both cells the line that wins there
  // (RtfShading's collapsedLine). A writer writes these while they still give Qt's properties.
  CellBorders = QTextFormat::UserProperty + 225,
  // int, on the cell formats of a row: its height as the file gives it (\trrh, twips; negative
  // for an exact height), written back.
  RowHeight,
  // int, on a table's format: its rows' left edge (\trleft) and own left padding (\trgaph or
  // \trpaddl), twips, as the file gives them. They place the table (RtfDocumentBuilder, never
  // left of the text's edge: shownTableLeft); a writer writes them while the table still
  // stands where they put it.
  TableRowLeft,
  TableRowPadding,
  // bool, on a cell's format: the cell stands where its row has none (the row ends before other
  // rows do); a writer leaves it out of the row while it stays empty.
  TableGapCell,

  // Character formats -----------------------------------------------------------------------
  // bool: struck through twice (\striked1); shown struck once, as Qt can.
  DoubleStrike = QTextFormat::UserProperty + 240,
  // int: the text's language as a Windows language id (\lang: 1036 French, 3084 Canadian
  // French, 1033 English, 1024 none); absent: the document's, DocumentLanguage.
  Language,
  // bool: left alone by the spelling (\noproof).
  NoProof,
  // int, on the root frame's format: the document's language (\deflang), a Windows language id.
  DocumentLanguage,

  // Character formats of inline objects (QTextImageFormat) -------------------------------------
  // The picture's bytes exactly as stored in the file (PNG, JPEG, DIB, WMF or EMF data).
  PictureData = QTextFormat::UserProperty + 100,
  // QString: "png", "jpeg", "dib", "wbitmap", "wmf", "emf" (also "macpict", "pmmetafile", and ""
  // for data of no stated kind). PictureData of a DIB has no BITMAPFILEHEADER, as in the file.
  PictureKind,
  // int: the picture's own size (\picw, \pich) and goal size (\picwgoal, \pichgoal) in twips,
  // and the scaling in percent (\picscalex, \picscaley). The image format's width and height
  // hold the size shown, in pixels.
  PictureWidth,
  PictureHeight,
  PictureGoalWidth,
  PictureGoalHeight,
  PictureScaleX,
  PictureScaleY,
  // QByteArray: other control words of the \pict group (metafile mapping mode, bits per pixel…)
  // written back before the data. The kind word is among them when it has a parameter
  // (\wmetafile8, \dibitmap0, \wbitmap0); \pngblip, \jpegblip and \emfblip are not.
  PictureExtraRtf,
  // QByteArray: a whole {\object …} group as it came. An inline object carrying it is written
  // back verbatim; its picture is the object's \result (or a grey placeholder of \objw × \objh).
  // A text \result is also put in the document, after the object.
  ObjectRtf,
  // QString: the object's class (\objclass), for display and later embedding.
  ObjectClass,
  // QString: text marked hidden (\v), kept on a zero-width inline object (one U+FFFC) of type
  // HiddenTextObject, whose character format is otherwise the hidden text's own.
  HiddenText,
  // QByteArray: a field's instruction (\fldinst), as UTF-8 text, kept on the field result's
  // characters. HYPERLINK fields also set anchor and anchorHref ("url", or "url#bookmark").
  FieldInstruction,
  // bool, on text characters: shown from an object's text \result. They are inside that object's
  // ObjectRtf already, so a writer leaves them out rather than write them twice. Also on the
  // picture that shows a kept shape or drawing object (a text box's text in its frame, a shape's
  // own picture: RtfShapes.h), which follows the KeptGroupObject holding the shape's group.
  ObjectResultText,
  // An object ({\object}, read or made by the editor) also carries what it is, so that the
  // editor can make a live object of it and write it back:
  // int: ObjectEmbedded or ObjectLinked (\objemb, \objlink or \objautlink).
  ObjectKind,
  // QByteArray: the \objdata bytes exactly (an OLE1 object record).
  ObjectData,
  // bool: ObjectData was read whole (and an embedded object's compound file is sound).
  ObjectDataSound,
  // QString: a linked object's file path.
  ObjectLinkPath,
  // int: the aspect shown, 1 content (the default) or 4 icon.
  ObjectAspect,
  // int: the object's size (\objw, \objh) in twips.
  ObjectWidth,
  ObjectHeight,
  // int: the editor's live object behind the character; meaningless outside that editor.
  ObjectId,

  // Kept RTF (character formats of KeptGroupObject, and the root frame's format) -------------
  // What a file holds that the editor does not show (footnotes, comments, bookmarks, shapes,
  // section breaks; the stylesheet, document information, page and section settings,
  // headers and footers) is kept as RTF in four properties from a base property on:
  //   base + 0, QString: the RTF, Latin-1, made independent of its file: every character
  //             beyond ASCII is written \uN (with '?' as its fallback), whatever code page
  //             the file used; \f numbers are indices into base + 1 and the colour numbers
  //             (\cf, \cb, \highlight, \chcbpat…) indices into base + 2, from 1 (0 is the
  //             automatic colour). A QString rather than bytes because Qt's format hash tells
  //             strings apart by value.
  //   base + 1, QStringList: the font families it names.
  //   base + 2, QStringList: the colours it names (QColor::name(), "" for the automatic one).
  //   base + 3, QByteArray: the data of its \bin words, which stand in the RTF as \bin0 (each
  //             data after its length, 8 bytes little-endian), absent without any: held once,
  //             as bytes (RtfKeptGroups.h).
  // A writer renumbers fonts and colours into its own tables (see RtfKeptGroups.h).
  // On a KeptGroupObject: groups anchored at that point of the text, written back there.
  // A piece that starts with \sect is a section break with the next section's settings: it
  // stands first in the paragraph after the break and ends the paragraph before it.
  KeptRtf = QTextFormat::UserProperty + 500,
  KeptFonts,
  KeptColors,
  KeptBinary,
  // On the root frame: the stylesheet group, written back after the colour table.
  DocumentStylesheetRtf = QTextFormat::UserProperty + 510,
  DocumentStylesheetFonts,
  DocumentStylesheetColors,
  DocumentStylesheetBinary,
  // On the root frame: what stood between the header tables and the first paragraph, in its
  // order: document information, other document groups (\*\pgdsctbl, \*\rsidtbl…), document
  // words (\paperw, \margl, \deftab…), the first section's \sectd and words, its headers and
  // footers. The file's own \*\generator is left out: the writer names itself.
  DocumentPrologueRtf = QTextFormat::UserProperty + 520,
  DocumentPrologueFonts,
  DocumentPrologueColors,
  DocumentPrologueBinary,
  // On the root frame: what stood after the last paragraph (Word's theme and data store,
  // a bookmark's end), written back before the document's last brace.
  DocumentEpilogueRtf = QTextFormat::UserProperty + 525,
  DocumentEpilogueFonts,
  DocumentEpilogueColors,
  DocumentEpilogueBinary,
  // On the root frame, int twips, read from the words kept above (the first section's
  // \pgwsxn… over the document's \paperw…) for printing: paper size and margins, and a bool
  // for landscape.
  PageWidth = QTextFormat::UserProperty + 530,
  PageHeight,
  PageMarginLeft,
  PageMarginRight,
  PageMarginTop,
  PageMarginBottom,
  PageLandscape,
  // bool, on text characters: a footnote's reference number (\chftn) as the reader numbered
  // it; a writer writes \chftn in its place, so that the reader of the file numbers it.
  FootnoteMark = QTextFormat::UserProperty + 540,

  // bool, on the paragraph mark that starts a block: the block goes on with the paragraph
  // before it. A paragraph too long for one laid-out block is read as several such blocks; a
  // writer writes them as one paragraph (no \par between them, the first block's properties).
  ContinuedParagraph = QTextFormat::UserProperty + 400,
  // bool, on a picture: shown smaller than the file asks (the layout cannot stand the size); a
  // writer writes the size the file gave (PictureGoal…, else the picture's own size).
  PictureShownReduced,
  // QString, on text whose font the file names but which is shown in another family (one of very
  // many fonts this system lacks): the family read, and the family it is shown in. While the
  // text's family is still the shown one, a writer writes the family read. (Plain strings:
  // Qt's format hash sees their values.)
  FontNameRead,
  FontNameShown,
  // QByteArray, on a picture a file gives in Word's two forms: the {\*\shppict …} group with
  // the {\nonshppict …} after it (or a {\nonshppict …} alone) as they came, text beyond ASCII
  // as \uN. A writer writes them back verbatim while the picture is shown at PictureReadSize
  // (QSizeF, pixels: the size it was read at) or reduced (PictureShownReduced); whatever changes
  // the picture itself clears them.
  PictureRtf,
  PictureReadSize,

  // Right-to-left and associated character properties, on text. CharacterDirection (int): 1
  // \ltrch, 2 \rtlch, as the file said; CharacterKind (int): 1 \loch, 2 \hich, 3 \dbch. The
  // associated font family (QString), size in points (double), weight and slant (bool) of \af,
  // \afs, \ab and \ai, each when the file gave it. A run that takes its associated properties
  // (\rtlch, or right-to-left letters) shows them, is marked ShowsAssociated, and keeps its
  // regular ones (\f, \fs, \b, \i) in Regular…; a writer writes each set as its own again.
  CharacterDirection = QTextFormat::UserProperty + 560,
  CharacterKind,
  AssociatedFamily,
  AssociatedSize,
  AssociatedBold,
  AssociatedItalic,
  RegularFamily,
  RegularSize,
  RegularBold,
  RegularItalic,
  ShowsAssociated,
};

enum ObjectKindValue : int { ObjectEmbedded = 1, ObjectLinked = 2 };

// Custom inline object types (QTextFormat::UserObject and up).
enum ObjectType : int {
  HiddenTextObject = QTextFormat::UserObject + 1,
  // An object live in an editor (its format keeps the picture's properties, the image name
  // of its cached presentation included, and the object properties above).
  OleObject = QTextFormat::UserObject + 2,
  // Zero-width and drawn as nothing, like hidden text: carries KeptRtf.
  KeptGroupObject = QTextFormat::UserObject + 10,
};

// Resource URLs of pictures in the document: "tesmo-pict:<n>".
inline constexpr const char *kPictureScheme = "tesmo-pict";

// What a picture keeps of its file, in the units of the properties above.
struct PictureProperties {
  QByteArray data;
  QString kind;
  int width = 0, height = 0;         // twips
  int goalWidth = 0, goalHeight = 0; // twips
  int scaleX = 100, scaleY = 100;    // percent
  QByteArray extraRtf;
};

// The inline format of a picture shown at the given size in pixels, whose image is the
// document's resource of that name.
inline QTextImageFormat pictureFormat(const QString &name, qreal shownWidth, qreal shownHeight,
                                      const PictureProperties &p)
{
  QTextImageFormat format;
  format.setName(name);
  format.setWidth(shownWidth);
  format.setHeight(shownHeight);
  format.setProperty(PictureData, p.data);
  format.setProperty(PictureKind, p.kind);
  format.setProperty(PictureWidth, p.width);
  format.setProperty(PictureHeight, p.height);
  format.setProperty(PictureGoalWidth, p.goalWidth);
  format.setProperty(PictureGoalHeight, p.goalHeight);
  format.setProperty(PictureScaleX, p.scaleX);
  format.setProperty(PictureScaleY, p.scaleY);
  format.setProperty(PictureExtraRtf, p.extraRtf);
  return format;
}

} // namespace tesmo::model
