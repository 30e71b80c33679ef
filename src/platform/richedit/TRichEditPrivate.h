#pragma once
// Inner state of TRichEdit, shared by its source files.

#include "layout/BlockDecorations.h"
#include "layout/LineIndex.h"
#include "richedit/RichEditOle.h"
#include "richedit/SpellingMarks.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QTimer>

#include <algorithm>

namespace tesmo::richedit {

// The characters QTextDocument keeps for paragraph and frame breaks read as "\n", a
// non-breaking space as a blank: the same one-for-one mapping as toPlainText().
QString plainFromDocumentText(QString text);

// Hidden text rides on a zero-width inline object: it takes no room and draws nothing. A
// paragraph that holds nothing else (a bookmark, a kept group, on a line of its own) is as high
// as an empty paragraph in the object's font, as other programs show it.
class HiddenTextHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
public:
  using QObject::QObject;
  QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override
  {
    if (!document || !aloneInItsParagraph(document, position))
      return {0, 0};
    return {0, QFontMetricsF(format.toCharFormat().font(), document->documentLayout()->paintDevice()).height()};
  }
  void drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &) override {}

private:
  static bool aloneInItsParagraph(const QTextDocument *document, int position)
  {
    const QTextBlock block = document->findBlock(position);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int type = fragment.charFormat().objectType();
      if (type != tesmo::model::HiddenTextObject && type != tesmo::model::KeptGroupObject)
        return false;
      const QString text = fragment.text();
      if (std::any_of(text.begin(), text.end(), [](QChar c) { return c != QChar::ObjectReplacementCharacter; }))
        return false;
    }
    return true;
  }
};

} // namespace tesmo::richedit

struct TRichEdit::Private {
  // The file still being read into the document, and the timer that builds its next slice.
  std::unique_ptr<tesmo::rtf::ProgressiveRead> loading;
  QTimer loadTimer;
  // Connections to the current document live on this object, so that replacing the
  // document or destroying the editor drops them all.
  std::unique_ptr<QObject> documentContext;
  QObject context;                          // connections to the editor's own signals
  tesmo::richedit::HiddenTextHandler hiddenText;
  tesmo::richedit::LineIndex lines;
  tesmo::richedit::BlockDecorations decorations; // list labels, paragraph borders
  std::unique_ptr<tesmo::richedit::ObjectTable> objects; // made first, by the constructor
  tesmo::richedit::SpellingMarks *spelling = nullptr;    // a child of the editor
  quint32 insertOperation = 0;              // RECO_PASTE, or RECO_DROP while a drop inserts
  QStringList pasteWarnings;                // of the last rich text pasted

  bool lastCommandWasUndo = false;          // the next Undo redoes
  // The document a command over the whole of it replaced (a cut of all of it, a paste into an
  // empty one), a child of the editor: Undo shows it again. Any edit of the one shown drops it.
  QPointer<QTextDocument> otherDocument;
  bool inUndo = false;
  int commands = 0;                         // Command objects alive: their edits are one step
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
  qreal zoom = 1;                           // the view's scale; the document's stays 1
  QObject *control = nullptr;               // Qt's text control inside the editor
  bool zoomDetached = false;                // the editor's own scroll handlers are off
};
