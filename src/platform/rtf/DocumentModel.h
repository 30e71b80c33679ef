#pragma once
// Before changing anything in this tree, read /work/main/DEVELOPERS.md (how we work together).
// How a document lives in a QTextDocument, shared by the RTF reader, the RTF writer and the
// rich edit control. Everything the editor cannot show natively is kept in custom format
// properties so that it is written back as it came.

#include <QTextFormat>

namespace tesmo::model {

// Custom properties (QTextFormat::UserProperty and up).
enum Property : int {
  // Block formats -----------------------------------------------------------------------------
  // Paragraph in a list (bullets or numbering): the first line's offset from the left margin,
  // in pixels (RTF \fi). Text indent stays 0 in such a block so the marker stands at the first
  // line's indent and the text at the following lines' indent.
  ListFirstLineOffset = QTextFormat::UserProperty + 1,
  // Paragraph properties read but not shown, kept as raw RTF control words (QByteArray) and
  // written back inside the paragraph's \pard group: e.g. tab stops, borders, shading.
  KeptParagraphRtf,

  // Character formats of inline objects (QTextImageFormat) -------------------------------------
  // The picture's bytes exactly as stored in the file (PNG, JPEG, DIB, WMF or EMF data).
  PictureData = QTextFormat::UserProperty + 100,
  // QString: "png", "jpeg", "dib", "wbitmap", "wmf", "emf".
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
  // written back before the data.
  PictureExtraRtf,
  // QByteArray: a whole {\object …} group as it came. An inline object carrying it is written
  // back verbatim; its picture is the object's \result.
  ObjectRtf,
  // QString: the object's class (\objclass), for display and later embedding.
  ObjectClass,
  // QString: text marked hidden (\v), kept on a zero-width inline object of type HiddenText.
  HiddenText,
  // QByteArray: a field's instruction (\fldinst) kept on the field result's characters.
  FieldInstruction,
};

// Custom inline object types (QTextFormat::UserObject and up).
enum ObjectType : int {
  HiddenTextObject = QTextFormat::UserObject + 1,
};

// Resource URLs of pictures in the document: "tesmo-pict:<n>".
inline constexpr const char *kPictureScheme = "tesmo-pict";

} // namespace tesmo::model
