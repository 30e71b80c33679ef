#pragma once
// The rich edit control: a QTextEdit offering the operations the windows above rely on,
// with RTF load and save through the RTF engine. Knows nothing of the windows that use it.

#include "recovery/FileStamp.h"

#include <QColor>
#include <QFlags>
#include <QRect>
#include <QStringList>
#include <QTextEdit>
#include <memory>
#include <functional>

class QHelpEvent;
class QMimeData;
class QPagedPaintDevice;
class QTextBlock;
class QTextCharFormat;
class QTextDocument;
namespace tesmo::rtf {
class ProgressiveRead;
} // namespace tesmo::rtf
namespace tesmo::richedit {
class DocumentPrefetch;
class ObjectTable;
class SpellingMarks;
} // namespace tesmo::richedit

class TRichEdit;

enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// Character attributes: of the selection (or what the next typed text gets), or the defaults.
class TTextAttributes {
public:
  TTextAttributes(TRichEdit *edit, bool isDefault) : m_edit(edit), m_default(isDefault) {}

  TFontStyles Style() const;
  void setStyle(TFontStyles style);
  // Sets or clears one member on every selected character (or for the text typed next),
  // leaving each run's other members as they are.
  void setStyleMember(TFontStyle member, bool on);
  QColor Color() const;
  void setColor(const QColor &color);
  QString Name() const;
  void setName(const QString &name);
  int Size() const;            // whole points
  void setSize(int points);

private:
  TRichEdit *m_edit;
  bool m_default;
};

// Paragraph attributes of the paragraphs the selection touches (read from the first one).
class TParaAttributes {
public:
  enum Alignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2, taJustify = 3 };
  enum Numbering { nsNone = 0, nsBullet = 1, nsNumbered = 2 };

  explicit TParaAttributes(TRichEdit *edit) : m_edit(edit) {}

  int Alignment() const;
  void setAlignment(int alignment);
  int Numbering() const;        // nsNumbered for a numbered list read from a file
  void setNumbering(int numbering); // bullet raises a LeftIndent below 10 to 10; none sets it to 0
  int FirstIndent() const;      // points, first line from the left edge of the text area
  void setFirstIndent(int points);
  int LeftIndent() const;       // points, following lines relative to the first line
  void setLeftIndent(int points);
  int RightIndent() const;      // points, from the right edge
  void setRightIndent(int points);

private:
  TRichEdit *m_edit;
};

// The editor's line list: whole-document load and save.
class TRichEditStrings {
public:
  explicit TRichEditStrings(TRichEdit *edit) : m_edit(edit) {}
  // Replaces the whole content with the file's: RTF, or plain text (UTF-8 when valid, else
  // Windows-1252), or the document readAhead has read from it when it stands for the file
  // (DocumentPrefetch.h). Throws tesmo::Error with a French message on any failure.
  // The file is read into a new QTextDocument that then replaces document(): pointers to
  // the old document die. The undo history starts empty and Modified is set (callers clear
  // it); Change and SelectionChange are emitted once.
  void LoadFromFile(const QString &fileName, tesmo::richedit::DocumentPrefetch *readAhead = nullptr);
  // What the last LoadFromFile found damaged in the file and repaired or left out (unbalanced
  // braces, truncated data, unreadable pictures…), in French; empty for a sound file.
  const QStringList &Warnings() const { return m_warnings; }
  // Writes the whole document as RTF beside the file and replaces it only once that has
  // succeeded. Throws tesmo::Error with a French message saying why.
  // The writing runs in a thread of its own while the calling thread's events go on: the
  // editor is Busy the while, and progress (when given) is called from those events with
  // how far the save is, in thousandths. The document must not change until the call
  // returns: callers keep the user's input away from it (the editor alone refuses only what
  // is typed into it), and a second save of a Busy editor is refused.
  void SaveToFile(const QString &fileName, const std::function<void(int)> &progress = {});
  // Replaces the whole content with the RTF given, as LoadFromFile does with a file's.
  void LoadFromData(const QByteArray &rtf);
  int Count() const;            // number of paragraphs
  // An RTF file from 1 MB on is shown after its first paragraphs and read on in slices from
  // the event loop: until then the editor is Loading, and Warnings are given at LoadFinished.
  bool Loading() const;
  TRichEdit *Editor() const { return m_edit; }
  bool Busy() const;            // the editor's Busy: a save of it is refused

  // The file as the last LoadFromFile or SaveToFile left it. ChangedOnDisk: that file, named
  // fileName, was since written by someone else (it is there, but no longer as it was).
  const tesmo::recovery::FileStamp &DiskStamp() const { return m_stamp; }
  void setDiskStamp(const tesmo::recovery::FileStamp &stamp) { m_stamp = stamp; }
  bool ChangedOnDisk(const QString &fileName) const;

private:
  friend class TRichEdit;
  // The recovery copy of content while the file named name is rewritten in place, and what
  // removes it once the file is whole.
  std::function<void()> keepWhileRewritten(const QString &name, const QByteArray &content) const;

  TRichEdit *m_edit;
  QStringList m_warnings;
  tesmo::recovery::FileStamp m_stamp;
};

class TRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TRichEdit(QWidget *parent = nullptr);
  ~TRichEdit() override;

  // Selection, in character positions of Text() (one character per paragraph break and per
  // inline object).
  int SelStart() const;
  void setSelStart(int start);          // collapses the selection at start
  int SelLength() const;
  void setSelLength(int length);        // extends from SelStart
  QString SelText() const;
  void setSelText(const QString &text); // replaces the selection
  QString Text() const;

  TTextAttributes &SelAttributes() { return m_selAttributes; }
  TTextAttributes &DefAttributes() { return m_defAttributes; }
  TParaAttributes &Paragraph() { return m_paragraph; }
  TRichEditStrings &Lines() { return m_lines; }

  bool Modified() const;
  void setModified(bool modified);

  // The document is being written (or read) outside the calling thread's control: read-only
  // to the user until that is done.
  bool Busy() const { return m_busy; }
  void setBusy(bool busy);

  // One level of undo: a second Undo redoes what the first undid.
  bool CanUndo() const;
  void Undo();

  // Cut of the selection to the clipboard. All of a document is cut by putting an empty one in
  // its place: its Undo shows the document again as it was, at once.
  void CutToClipboard();
  void PasteFromClipboard();
  // What the last paste or drop found damaged in the rich text it brought and repaired or left
  // out, in French; empty when it was sound. They are logged too (category tesmo.richedit.paste).
  const QStringList &PasteWarnings() const;
  // Prints the whole document on the default printer as one job. Throws tesmo::Error.
  void Print(const QString &title);
  // The document alone on the printer's pages: nothing is added to them.
  void printDocument(QPagedPaintDevice *printer) const;

  // Zero-based laid-out line (wrapped lines count) of a position, and first position of a
  // line (-1 past the last line; a negative line means the caret's). Cheap on every caret
  // move: line counts are kept per paragraph.
  int LineFromChar(int position) const;
  int LineIndex(int line) const;
  // The position's place in its laid-out line (0 at the line's start), from its paragraph's
  // layout alone: what position - LineIndex(LineFromChar(position)) gives, without a second
  // search through the paragraphs' line counts.
  int ColumnFromChar(int position) const;

  // Formatting rectangle in pixels of viewport(): text is laid out between its left and right,
  // below its top. It starts with 6-pixel side gutters; setting the rectangle it already has
  // costs nothing. (A different one is applied outside the undo history and empties it.)
  QRect FormattingRect() const;
  void setFormattingRect(const QRect &rect);
  void ScrollCaret();

  // The view's scale, 1 for 100 % (0.25 to 5): text, pictures and objects are drawn larger or
  // smaller and lines wrap at the view's width; the pointer is mapped back. The document and
  // its formats do not change.
  qreal Zoom() const;
  void setZoom(qreal zoom);
  static bool ZoomAvailable(); // false in a build without Qt's private headers
  // Viewport pixels to document coordinates and back, with the scroll and the zoom.
  QPointF viewToDocument(const QPointF &point) const;
  QRectF documentToView(const QRectF &rect) const;
  // What cursorForPosition and cursorRect give, at any zoom.
  QTextCursor cursorAtViewPoint(const QPoint &point) const;
  QRect viewCursorRect(const QTextCursor &cursor) const;

  bool HideSelection() const { return m_hideSelection; }
  void setHideSelection(bool hide);
  bool WantTabs() const { return !tabChangesFocus(); }
  void setWantTabs(bool want) { setTabChangesFocus(!want); }

  // Inserts a picture at the selection as an inline object (replacing the selection): an image
  // format named "tesmo-pict:<n>" over a document resource, carrying originalData (PNG of the
  // image when empty) and its kind ("png", "jpeg"…) as the document model says.
  void insertPicture(const QImage &image, const QByteArray &originalData = {}, const QString &kind = {});

  // Makes the edits done during its life one undo step: one command, one step.
  class Command {
  public:
    explicit Command(TRichEdit *edit);
    ~Command();
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

  private:
    TRichEdit *m_edit;
    QTextCursor m_cursor;
  };

  // Merges format into every selected character (or, without a selection, into what is typed
  // next), as one undo step that keeps the runs' old formats, not the text.
  void mergeSelectionFormat(const QTextCharFormat &format);

  // Messages of the control (RichEditMessages.h): EM_GETOLEINTERFACE, EM_SETOLECALLBACK,
  // EM_SCROLLCARET. Unknown messages answer 0.
  virtual qintptr Perform(quint32 msg, quintptr wParam, qintptr lParam);
  // The objects of the text and the control's OLE side.
  tesmo::richedit::ObjectTable &Objects();
  // Spelling as you type (SpellingMarks.h): unknown words marked on screen, off until turned on.
  void setSpellChecking(bool on);
  bool SpellChecking() const;
  tesmo::richedit::SpellingMarks &Spelling();

  // While a file is still being read in (TRichEditStrings::Loading): the text can be scrolled,
  // searched and selected, but not changed or saved.
  bool Loading() const;
  // False while Loading, and EditRefused is emitted: editing operations then do nothing.
  bool allowEdit();

Q_SIGNALS:
  void LoadProgress(int percent); // of the file read in, while Loading
  void LoadFinished();            // the whole file is in: Lines().Warnings() tells its damage
  void EditRefused();             // an edit was asked for while Loading
  void Change();           // after each change of the text or its formatting
  void SelectionChange();  // after each move of the caret or the selection
  void WrapChange();       // after the text was wrapped anew at another width
  // Line numbers answered from estimated paragraph heights are now exact (LineFromChar).
  void LinesCounted();
  // Ctrl and the wheel: steps up (positive) or down; the window decides the zoom.
  void ZoomRequested(int steps);

protected:
  bool event(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool canInsertFromMimeData(const QMimeData *source) const override;
  void insertFromMimeData(const QMimeData *source) override;
  QMimeData *createMimeDataFromSelection() const override;
  bool viewportEvent(QEvent *event) override;
  bool showFootnote(const QHelpEvent *event);
  // The character drawn under a point of the view, and its box; -1 where there is none.
  int characterAt(const QPoint &point, QRect *box = nullptr) const;
  void dropEvent(QDropEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  // Runs the primary verb of the object character at position (a link opens its file with the
  // desktop's handler); false when there is none. Throws tesmo::Error when the verb fails.
  bool openObjectAt(int position);
  friend class TRichEditStrings;
  // Makes document (filled off-screen) the one shown and edited; the previous one goes, or with
  // keepOld stays the editor's, unshown, as the one Undo shows again (swapDocuments).
  void replaceDocument(QTextDocument *document, bool keepOld = false);
  // A command that replaced the whole document by another: the one it replaced is shown again,
  // and the one shown waits for the next Undo.
  void swapDocuments();
  void dropOtherDocument();
  // An empty document with the document-wide settings of doc, its only paragraph in the format
  // and the list of block.
  QTextDocument *emptyLike(const QTextDocument *doc, const QTextBlock &block) const;
  // A paste of the whole of rtf into an empty document: read into a document of its own that
  // takes the empty one's place (one build, no copy, and Undo shows the empty one again).
  bool pasteIntoEmpty(const QByteArray &rtf);
  // The document just given to replaceDocument is read on by read, a slice at a time.
  void startLoading(std::unique_ptr<tesmo::rtf::ProgressiveRead> read);
  void loadSlice();
  // Stops a read still going on: the document keeps what was read and stays read-only.
  void stopLoading();
  void connectDocument();
  // Our own document layout where it can show the document, Qt's elsewhere (DocumentLayout.h);
  // a document that comes to hold what ours does not lay out goes over to Qt's.
  void installLayout(QTextDocument *document);
  void userActed();
  void fallBackToQtLayout();
  void applyGutters(QTextDocument *document) const;
  void reportSelectionChange();
  void applyHideSelection();
  // The view keeps the line shown at its top where it is when paragraphs above it change
  // height (a new width, heights corrected by the document layout): noteView remembers that
  // line and its distance from the view's top, keepView scrolls it back there.
  void noteView();
  void keepView();
  void followLayout(); // Qt's layout's signals call keepView
  QString nextPictureName();
  // Zoomed views (RichEditZoom.cpp): the text control draws and hears events through the scale.
  bool zoomed() const;
  void paintZoomed(QPaintEvent *event);
  bool sendZoomed(QEvent *event); // false at 100 %: Qt's own handling then
  void pageZoomed(int direction, bool select);
  void adjustZoomedScrollBars();
  void ensureZoomedVisible(const QRectF &rect);
  void connectZoom();

  TTextAttributes m_selAttributes{this, false};
  TTextAttributes m_defAttributes{this, true};
  TParaAttributes m_paragraph{this};
  TRichEditStrings m_lines{this};
  bool m_hideSelection = true;
  bool m_busy = false;
  bool m_readOnlyBeforeBusy = false;
  struct Private;
  std::unique_ptr<Private> d;
};
