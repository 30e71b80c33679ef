#pragma once
// Inner state of TRichEdit, shared by its source files.

#include "richedit/BlockDecorations.h"
#include "richedit/LineIndex.h"
#include "richedit/RichEditOle.h"
#include "richedit/TRichEdit.h"

#include <QObject>
#include <QTextObjectInterface>

namespace tesmo::richedit {

// Hidden text rides on a zero-width inline object: it takes no room and draws nothing.
class HiddenTextHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
public:
  using QObject::QObject;
  QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &) override { return {0, 0}; }
  void drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &) override {}
};

} // namespace tesmo::richedit

struct TRichEdit::Private {
  // Connections to the current document live on this object, so that replacing the
  // document or destroying the editor drops them all.
  std::unique_ptr<QObject> documentContext;
  QObject context;                          // connections to the editor's own signals
  tesmo::richedit::HiddenTextHandler hiddenText;
  tesmo::richedit::LineIndex lines;
  tesmo::richedit::BlockDecorations decorations; // list labels, paragraph borders
  std::unique_ptr<tesmo::richedit::ObjectTable> objects; // made first, by the constructor
  quint32 insertOperation = 0;              // RECO_PASTE, or RECO_DROP while a drop inserts

  bool lastCommandWasUndo = false;          // the next Undo redoes
  bool inUndo = false;
  int reportedAnchor = -1;
  int reportedPosition = -1;
  int nextPicture = 1;
  // The last Backspace or Delete, to join the next one to its undo step.
  int deleteKey = 0;
  int deleteRevision = -1;
  int deletePosition = -1;
  int deleteSteps = -1;

  // Text area in viewport pixels: gutters on the left and right, offset from the top.
  // The document windows keep 6 pixels on each side.
  int leftGutter = 6;
  int rightGutter = 6;
  int topGutter = 0;

  QColor defaultColor;                      // invalid: the palette's text colour

  // The line at the view's top: its first position (follows edits) and its top less the
  // view's, in pixels. Stale after any scroll not made by keepView, until noted again.
  QTextCursor viewLine;
  int viewLineOffset = 0;
  bool viewLineStale = true;
  bool keepingView = false;                 // scroll changes now are the editor's own
  bool painting = false;
};
