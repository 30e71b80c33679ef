#include "richedit/TRichEdit.h"
#include "layout/DocumentLayout.h"
#include "richedit/DocumentPrefetch.h"

#include "Error.h"
#include "richedit/TRichEditPrivate.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfFootnotes.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfTabs.h"
#include "rtf/Units.h"
#include "shell/ShellOpen.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <QTextLayout>
#include <QTextList>
#include <QTextFrame>
#include <algorithm>

namespace model = tesmo::model;

namespace tesmo::richedit {

QString plainFromDocumentText(QString text)
{
  for (QChar &c : text) {
    switch (c.unicode()) {
    case 0xfdd0: // frame start
    case 0xfdd1: // frame end
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
      c = u'\n';
      break;
    case QChar::Nbsp:
      c = u' ';
      break;
    default:
      break;
    }
  }
  return text;
}

} // namespace tesmo::richedit

TRichEdit::TRichEdit(QWidget *parent) : QTextEdit(parent), d(std::make_unique<Private>())
{
  setLineWrapMode(QTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTextEdit::textChanged, &d->context, [this] { Q_EMIT Change(); });
  connect(this, &QTextEdit::cursorPositionChanged, &d->context, [this] { reportSelectionChange(); });
  connect(this, &QTextEdit::selectionChanged, &d->context, [this] { reportSelectionChange(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, &d->context, [this] {
    if (!d->keepingView)
      d->viewLineStale = true;
  });
  document()->setDefaultFont(tesmo::richedit::editorDefaultFont());
  // Default tab stops every half inch, as a file that gives no \deftab has them.
  setTabStopDistance(tesmo::units::twipsToPixels(tesmo::rtf::kDefaultTabTwips));
  d->objects = std::make_unique<tesmo::richedit::ObjectTable>(this);
  d->spelling = new tesmo::richedit::SpellingMarks(this);
  connect(this, &TRichEdit::WrapChange, d->spelling, [this] {
    if (d->spelling->isEnabled())
      d->spelling->refreshVisible();
  });
  installLayout(document());
  connectDocument();
  connectZoom();
  applyGutters(document());
  applyHideSelection();
  const QTextCursor cursor = textCursor();
  d->reportedAnchor = cursor.anchor();
  d->reportedPosition = cursor.position();
}

TRichEdit::~TRichEdit()
{
  // The reading thread is stopped before the document and the editor go; nothing is told.
  const QSignalBlocker quiet(this);
  d->loadTimer.stop();
  d->loading.reset();
}

namespace {

// Whether a key would change the text (rather than move through it).
bool keyEdits(const QKeyEvent *event)
{
  static const QKeySequence::StandardKey edits[] = {
      QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Delete,
      QKeySequence::Backspace, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
      QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine, QKeySequence::InsertParagraphSeparator,
      QKeySequence::InsertLineSeparator};
  for (const QKeySequence::StandardKey key : edits)
    if (event->matches(key))
      return true;
  switch (event->key()) {
  case Qt::Key_Backspace: case Qt::Key_Delete: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return true;
  default:
    break;
  }
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

void TRichEdit::paintEvent(QPaintEvent *event)
{
  const QScopedValueRollback<bool> painting(d->painting, true);
  if (zoomed()) {
    paintZoomed(event);
    return;
  }
  QTextEdit::paintEvent(event);
  QPainter painter(viewport());
  const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
  painter.translate(-scroll);
  d->decorations.paint(&painter, document(), QRectF(event->rect()).translated(scroll));
}

void TRichEdit::resizeEvent(QResizeEvent *event)
{
  // A new width wraps the text anew: the line at the top stays there (the scroll value alone
  // would show other text), and the caret stays in view if it was.
  if (d->viewLineStale)
    noteView();
  const bool caretShown = viewport()->rect().intersects(viewCursorRect(textCursor()));
  const qreal width = document()->pageSize().width();
  {
    const QScopedValueRollback<bool> ours(d->keepingView, true);
    QTextEdit::resizeEvent(event);
  }
  if (zoomed())
    setZoom(d->zoom); // the wrap width and the scroll ranges follow the new size
  if (document()->pageSize().width() == width)
    return;
  keepView();
  if (caretShown && !viewport()->rect().contains(viewCursorRect(textCursor())))
    ensureCursorVisible();
  Q_EMIT WrapChange();
}

void TRichEdit::noteView()
{
  const QAbstractTextDocumentLayout *layout = document()->documentLayout();
  const int top = qRound(verticalScrollBar()->value() / d->zoom);
  const QPointF at(document()->rootFrame()->frameFormat().leftMargin() + 1, top);
  d->viewLineStale = false;
  d->viewLine = QTextCursor();
  // The first line reaching below the view's top: in the paragraph hit there, or (the top on
  // the paragraph's lower edge) the next one.
  QTextBlock block = document()->findBlock(std::max(0, layout->hitTest(at, Qt::FuzzyHit)));
  for (int tries = 0; tries < 2 && block.isValid(); ++tries, block = block.next()) {
    const QRectF rect = layout->blockBoundingRect(block);
    const QTextLayout *lines = block.layout();
    for (int i = 0; lines && i < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      if (rect.top() + line.y() + line.height() > top || (tries == 1 && i == 0)) {
        d->viewLine = QTextCursor(document());
        d->viewLine.setKeepPositionOnInsert(true); // text typed at the line's start is on it
        d->viewLine.setPosition(block.position() + line.textStart());
        d->viewLineOffset = qRound(rect.top() + line.y()) - top;
        return;
      }
    }
  }
}

void TRichEdit::keepView()
{
  if (d->keepingView)
    return;
  if (d->painting) {
    // Not while the view is drawn at the place it has: right after.
    QMetaObject::invokeMethod(this, [this] { keepView(); }, Qt::QueuedConnection);
    return;
  }
  QScrollBar *bar = verticalScrollBar();
  // The user's own scrolling wins; the view is noted again once drawn.
  if (d->viewLineStale || bar->isSliderDown() || d->viewLine.isNull()) {
    d->viewLineStale = true;
    return;
  }
  const QTextBlock block = d->viewLine.block();
  if (!block.isValid())
    return;
  const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
  const QTextLine line = block.layout() ? block.layout()->lineForTextPosition(d->viewLine.positionInBlock()) : QTextLine();
  const int target = qRound((rect.top() + (line.isValid() ? line.y() : 0) - d->viewLineOffset) * d->zoom);
  if (target == bar->value())
    return;
  const QScopedValueRollback<bool> ours(d->keepingView, true);
  // Qt's layout tells the height laid out so far only later: the line is there already.
  if (target > bar->maximum() && target <= document()->documentLayout()->documentSize().height() * d->zoom)
    bar->setMaximum(target);
  bar->setValue(target);
}

void TRichEdit::connectDocument()
{
  QTextDocument *doc = document();
  d->documentContext = std::make_unique<QObject>();
  QObject *context = d->documentContext.get();
  doc->documentLayout()->registerHandler(model::HiddenTextObject, &d->hiddenText);
  doc->documentLayout()->registerHandler(model::KeptGroupObject, &d->hiddenText); // takes no room either
  d->lines.setDocument(doc);
  d->objects->attach(doc, context, &d->inUndo);
  if (auto *own = qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout())) {
    // Estimated heights corrected above the view move the view with them: the text shown stays.
    own->setViewTop(verticalScrollBar()->value() / d->zoom);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, own,
            [this, own](int value) { own->setViewTop(value / d->zoom); });
    connect(own, &tesmo::richedit::DocumentLayout::viewTopMoved, this,
            [this](qreal top) { verticalScrollBar()->setValue(qRound(top * d->zoom)); });
    connect(own, &tesmo::richedit::DocumentLayout::blockLinesCounted, context,
            [this](int block, int lines) { d->lines.blockCounted(block, lines); });
    connect(own, &tesmo::richedit::DocumentLayout::lineCountsExact, context, [this] {
      if (d->lines.takeEstimated())
        Q_EMIT LinesCounted();
    });
  }
  d->decorations.invalidate();
  followLayout();
  connect(doc, &QTextDocument::contentsChange, context, [this, doc](int from, int removed, int added) {
    // A pasted table or frame our layout cannot show: Qt's takes over once the edit is done.
    if (qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout()) && added > 0
        && !tesmo::richedit::DocumentLayout::usableFor(doc))
      QMetaObject::invokeMethod(this, [this] { fallBackToQtLayout(); }, Qt::QueuedConnection);
    d->lines.contentsChanged(from, removed, added);
    d->decorations.contentsChanged(doc, from, removed, added);
    if (!d->inUndo) {
      d->lastCommandWasUndo = false;
      dropOtherDocument();
    }
  });
  connect(doc, &QTextDocument::undoCommandAdded, context, [this] {
    if (!d->inUndo) {
      d->lastCommandWasUndo = false;
      dropOtherDocument();
    }
  });
}

void TRichEdit::followLayout()
{
  QTextDocument *doc = document();
  d->viewLine = QTextCursor();
  d->viewLineStale = true;
  // Our layout moves the view itself as it corrects estimated heights above it (viewTopMoved).
  if (qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout()))
    return;
  // Qt's lays out the rest of a long document after a new width, and tells the height laid
  // out only as it goes.
  connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, d->documentContext.get(), [this] { keepView(); });
  connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, d->documentContext.get(),
          [this] { keepView(); });
}

void TRichEdit::installLayout(QTextDocument *document)
{
  // Asked through documentLayout(), a document without a layout would make and run Qt's first:
  // ours, when it is there, is the document's child.
  if (tesmo::richedit::DocumentLayout::wanted() && tesmo::richedit::DocumentLayout::usableFor(document)
      && !document->findChild<tesmo::richedit::DocumentLayout *>(QString(), Qt::FindDirectChildrenOnly))
    document->setDocumentLayout(new tesmo::richedit::DocumentLayout(document));
}

void TRichEdit::fallBackToQtLayout()
{
  QTextDocument *doc = document();
  if (!qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout()) || tesmo::richedit::DocumentLayout::usableFor(doc))
    return;
  // The handlers of the objects (hidden text, embedded objects) go over to the new layout.
  std::vector<std::pair<int, QObject *>> handlers;
  for (int type = QTextFormat::UserObject; type < QTextFormat::UserObject + 64; ++type)
    if (auto *handler = dynamic_cast<QObject *>(doc->documentLayout()->handlerForObject(type)))
      handlers.emplace_back(type, handler);
  {
    // Qt reports a new layout as the whole text inserted, which the editor's trackers of
    // objects and lines must not take for an edit: it is reported below as a change in place.
    const QSignalBlocker blocker(doc);
    doc->setDocumentLayout(nullptr);
    (void)doc->documentLayout(); // Qt's, made when first asked for
  }
  for (const auto &[type, handler] : handlers)
    doc->documentLayout()->registerHandler(type, handler);
  Q_EMIT doc->documentLayoutChanged(); // the text control follows the new layout's signals
  d->lines.setDocument(doc);
  d->decorations.invalidate();
  followLayout();
  doc->markContentsDirty(0, doc->characterCount());
  viewport()->update();
}

void TRichEdit::replaceDocument(QTextDocument *document, bool keepOld)
{
  if (!keepOld)
    dropOtherDocument();
  stopLoading();
  // The first document belongs to Qt's text control, which deletes it in setDocument.
  const QPointer<QTextDocument> old = this->document();
  if (old && keepOld)
    old->setParent(this);
  // Objects read from the file become live objects now that the host's callback can be asked.
  d->objects->adoptObjects(document);
  document->setParent(this);
  applyGutters(document);
  document->setUndoRedoEnabled(true);
  // At the width it is about to be shown at, so that our layout estimates its paragraphs once
  // (a layout there already would lay it out for the page size now).
  if (old && !document->findChild<QAbstractTextDocumentLayout *>(QString(), Qt::FindDirectChildrenOnly))
    document->setPageSize(old->pageSize());
  installLayout(document);
  // Hidden text and kept groups are sized by their handler when first laid out, in setDocument.
  document->documentLayout()->registerHandler(model::HiddenTextObject, &d->hiddenText);
  document->documentLayout()->registerHandler(model::KeptGroupObject, &d->hiddenText);
  document->setModified(true);
  d->documentContext.reset();
  {
    // The editor reports the new content once, below, not the steps of the swap.
    const QSignalBlocker blocker(this);
    setDocument(document);
    // A fresh cursor: the editor's would keep the typing format of the old document.
    setTextCursor(QTextCursor(document));
  }
  if (old && old->parent() == this && !keepOld)
    old->deleteLater();
  connectDocument();
  // A document laid out before (one a whole-document command put back) tells no change to draw.
  viewport()->update();
  d->spelling->documentReplaced();
  d->lastCommandWasUndo = false;
  d->nextPicture = 1;
  d->reportedAnchor = -1;
  d->reportedPosition = -1;
  Q_EMIT Change();
  reportSelectionChange();
}

void TRichEdit::swapDocuments()
{
  QTextDocument *shown = document();
  QTextDocument *back = d->otherDocument;
  if (!back)
    return;
  const bool undo = !d->lastCommandWasUndo;
  {
    // Showing a document is no edit of it.
    const QScopedValueRollback<bool> swapping(d->inUndo, true);
    d->otherDocument = nullptr;
    replaceDocument(back, true);
  }
  d->otherDocument = shown;
  d->lastCommandWasUndo = undo;
}

void TRichEdit::dropOtherDocument()
{
  delete d->otherDocument.data();
}

QTextDocument *TRichEdit::emptyLike(const QTextDocument *doc, const QTextBlock &block) const
{
  auto *empty = new QTextDocument;
  empty->setUndoRedoEnabled(false);
  empty->setDefaultFont(doc->defaultFont());
  empty->setDefaultTextOption(doc->defaultTextOption());
  empty->setDefaultStyleSheet(doc->defaultStyleSheet());
  empty->setIndentWidth(doc->indentWidth());
  empty->setUseDesignMetrics(doc->useDesignMetrics());
  empty->setBaseUrl(doc->baseUrl());
  empty->setMetaInformation(QTextDocument::DocumentTitle, doc->metaInformation(QTextDocument::DocumentTitle));
  // The document's kept settings (page, stylesheet) and the editor's gutters.
  empty->rootFrame()->setFrameFormat(doc->rootFrame()->frameFormat());
  QTextBlockFormat format = block.blockFormat();
  format.clearProperty(QTextFormat::ObjectIndex);
  QTextCursor cursor(empty);
  cursor.setBlockFormat(format);
  // Qt's paragraph left by a cut of everything: the last one's format, the first one's mark.
  cursor.setBlockCharFormat(doc->firstBlock().charFormat());
  if (const QTextList *list = block.textList())
    cursor.createList(list->format());
  return empty;
}

void TRichEdit::reportSelectionChange()
{
  const QTextCursor cursor = textCursor();
  if (cursor.anchor() == d->reportedAnchor && cursor.position() == d->reportedPosition)
    return;
  d->reportedAnchor = cursor.anchor();
  d->reportedPosition = cursor.position();
  // Text shown from an object's result is saved inside the object; what the user types next
  // to it is their own text and must not inherit that mark.
  if (!cursor.hasSelection() && cursor.charFormat().boolProperty(tesmo::model::ObjectResultText)) {
    QTextCharFormat typing = cursor.charFormat();
    typing.clearProperty(tesmo::model::ObjectResultText);
    setCurrentCharFormat(typing);
  }
  // Nor does text typed after a kept group or a footnote number become one.
  if (const QTextCharFormat at = cursor.charFormat(); !cursor.hasSelection()
      && (at.objectType() == tesmo::model::KeptGroupObject || at.boolProperty(tesmo::model::FootnoteMark))) {
    QTextCharFormat typing = at;
    typing.clearProperty(QTextFormat::ObjectType);
    for (const int property : {int(tesmo::model::KeptRtf), int(tesmo::model::KeptFonts), int(tesmo::model::KeptColors),
                               int(tesmo::model::KeptBinary), int(tesmo::model::FootnoteMark)})
      typing.clearProperty(property);
    setCurrentCharFormat(typing);
  }
  // Nor does text typed after an object or a picture carry its data.
  if (QTextCharFormat typing = cursor.charFormat(); !cursor.hasSelection() && tesmo::richedit::stripObject(&typing))
    setCurrentCharFormat(typing);
  Q_EMIT SelectionChange();
}

// --- Selection ------------------------------------------------------------------------------

int TRichEdit::SelStart() const
{
  return textCursor().selectionStart();
}

void TRichEdit::setSelStart(int start)
{
  // A fresh cursor reads the format at its position, not a typing format left from before.
  QTextCursor cursor(document());
  cursor.setPosition(std::clamp(start, 0, std::max(0, document()->characterCount() - 1)));
  setTextCursor(cursor);
}

int TRichEdit::SelLength() const
{
  const QTextCursor cursor = textCursor();
  return cursor.selectionEnd() - cursor.selectionStart();
}

void TRichEdit::setSelLength(int length)
{
  const int last = std::max(0, document()->characterCount() - 1);
  const int start = SelStart();
  const long long end = static_cast<long long>(start) + length;
  QTextCursor cursor(document());
  cursor.setPosition(start);
  cursor.setPosition(static_cast<int>(std::clamp<long long>(end, 0, last)), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

QString TRichEdit::SelText() const
{
  return tesmo::richedit::plainFromDocumentText(textCursor().selectedText());
}

void TRichEdit::setSelText(const QString &text)
{
  if (!allowEdit())
    return;
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(u'\r', u'\n');
  QTextCursor cursor = textCursor();
  cursor.insertText(normalized);
  setTextCursor(cursor);
}

QString TRichEdit::Text() const
{
  return tesmo::richedit::plainFromDocumentText(document()->toRawText());
}

// --- State ----------------------------------------------------------------------------------

void TRichEdit::setBusy(bool busy)
{
  if (busy == m_busy)
    return;
  if (busy)
    m_readOnlyBeforeBusy = isReadOnly();
  m_busy = busy;
  setReadOnly(busy || m_readOnlyBeforeBusy);
}

bool TRichEdit::Modified() const
{
  return document()->isModified();
}

void TRichEdit::setModified(bool modified)
{
  document()->setModified(modified);
}

bool TRichEdit::CanUndo() const
{
  if (d->otherDocument)
    return true;
  const QTextDocument *doc = document();
  return (d->lastCommandWasUndo && doc->isRedoAvailable()) || doc->isUndoAvailable();
}

void TRichEdit::Undo()
{
  if (!allowEdit())
    return;
  if (d->otherDocument) {
    swapDocuments();
    return;
  }
  QTextDocument *doc = document();
  // Undoing back to the saved state must not make the document look saved: callers
  // enable the next Undo (the redo) only while it is modified.
  const bool wasModified = doc->isModified();
  // Qt puts the caret where the undone step began (the document's start for a paragraph
  // format) and scrolls to it. A step that changed only formatting leaves the caret, the
  // selection and the view as the user had them; one that changed text shows where.
  const QTextCursor before = textCursor();
  const int anchor = before.anchor();
  const int position = before.position();
  const int vertical = verticalScrollBar()->value();
  const int horizontal = horizontalScrollBar()->value();
  // Whether the step changes text, without comparing the whole text before and after: an
  // insertion or removal moves the cursors after it, and one is kept at the end for that
  // (formatting moves none).
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  bool textChanged = false;
  const QMetaObject::Connection moves =
      connect(doc, &QTextDocument::cursorPositionChanged, this, [&textChanged] { textChanged = true; });
  d->inUndo = true;
  if (d->lastCommandWasUndo && doc->isRedoAvailable()) {
    redo();
    d->lastCommandWasUndo = false;
  } else if (doc->isUndoAvailable()) {
    undo();
    d->lastCommandWasUndo = true;
  }
  d->inUndo = false;
  disconnect(moves);
  if (wasModified && !doc->isModified())
    doc->setModified(true);
  if (!textChanged) {
    QTextCursor cursor(doc);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
  }
}

// Qt joins edit blocks opened while another is open into the outer one.
TRichEdit::Command::Command(TRichEdit *edit) : m_edit(edit), m_cursor(edit->document())
{
  ++m_edit->d->commands;
  m_cursor.beginEditBlock();
}

TRichEdit::Command::~Command()
{
  m_cursor.endEditBlock();
  --m_edit->d->commands;
}

bool TRichEdit::event(QEvent *event)
{
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)
    userActed();
  // Leave the undo keys to the window's Undo command when it has one, so that its
  // look follows; without one they come back here as key presses.
  if (event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
      event->ignore();
      return true;
    }
  }
  return QTextEdit::event(event);
}

void TRichEdit::changeEvent(QEvent *event)
{
  // QTextEdit hands its widget font to the document; the document keeps its own.
  const bool fontChange = event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange;
  const QFont documentFont = document()->defaultFont();
  QTextEdit::changeEvent(event);
  if (fontChange && document()->defaultFont() != documentFont)
    document()->setDefaultFont(documentFont);
}

void TRichEdit::userActed()
{
  // What answers the user (the caret moved, the view scrolled, their paint) comes before the
  // layout's corrections in idle time.
  if (auto *own = qobject_cast<tesmo::richedit::DocumentLayout *>(document()->documentLayout()))
    own->inputArrived();
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
  if (d->loading && keyEdits(event)) {
    Q_EMIT EditRefused();
    event->accept();
    return;
  }
  // Qt pages by the view's height in document pixels: a zoomed view pages by what it shows.
  if (zoomed() && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)
      && (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
    pageZoomed(event->key() == Qt::Key_PageDown ? 1 : -1, event->modifiers() & Qt::ShiftModifier);
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    Undo();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Cut) && !isReadOnly()) {
    CutToClipboard();
    event->accept();
    return;
  }
  // Qt's own paste reads the clipboard's data in place, and another program can take that
  // data away while it is being read: the editor's paste works on a copy.
  if (event->matches(QKeySequence::Paste)) {
    if (!isReadOnly())
      PasteFromClipboard();
    event->accept();
    return;
  }
  // Deleting key by key is one step for Undo. Qt joins deleted characters of one format only;
  // objects (each of a format of its own) and text between them are joined here.
  if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
      && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !isReadOnly()) {
    QTextCursor cursor = textCursor();
    const bool backspace = event->key() == Qt::Key_Backspace;
    const bool run = d->deleteKey == event->key() && d->deleteRevision == document()->revision()
        && d->deletePosition == cursor.position() && d->deleteSteps == document()->availableUndoSteps()
        && !document()->isRedoAvailable();
    // At a paragraph's edge Qt's own handling stays (a list item or an indent ends there).
    if (!cursor.hasSelection() && (backspace ? !cursor.atBlockStart() : !cursor.atBlockEnd())) {
      if (run)
        cursor.joinPreviousEditBlock();
      else
        cursor.beginEditBlock();
      if (backspace)
        cursor.deletePreviousChar();
      else
        cursor.deleteChar();
      cursor.endEditBlock();
      setTextCursor(cursor);
      ensureCursorVisible();
    } else {
      QTextEdit::keyPressEvent(event);
    }
    d->deleteKey = event->key();
    d->deleteRevision = document()->revision();
    d->deletePosition = textCursor().position();
    d->deleteSteps = document()->availableUndoSteps();
    event->accept();
    return;
  }
  // Enter on a lone selected object opens it, as a double-click does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      SelLength() == 1 && openObjectAt(textCursor().selectionStart())) {
    event->accept();
    return;
  }
  // Enter makes a new paragraph in the format of the one it leaves. Qt's text control turns an
  // empty paragraph of any other than the default format back to the default instead of
  // splitting it (Enter twice to leave a heading), which would swallow every second Enter in a
  // read file; its handling stays for an empty list item, which Enter takes out of its list.
  if (event->matches(QKeySequence::InsertParagraphSeparator) && !isReadOnly()) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection() || !cursor.currentList() || !cursor.block().text().isEmpty()) {
      QTextBlockFormat format = cursor.blockFormat();
      format.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
      cursor.insertBlock(format, cursor.charFormat());
      setTextCursor(cursor);
      ensureCursorVisible();
      event->accept();
      return;
    }
  }
  QTextEdit::keyPressEvent(event);
}

bool TRichEdit::showFootnote(const QHelpEvent *event)
{
  QRect box;
  const int at = characterAt(event->pos(), &box);
  if (at < 0)
    return false;
  const tesmo::rtf::Footnote note = tesmo::rtf::footnoteAt(*document(), at);
  if (!note.text)
    return false;
  // A tooltip is too narrow for the note's own indents and tabs (a hanging indent after its
  // mark): the text follows the mark after a blank.
  for (QTextBlock block = note.text->begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    format.setLeftMargin(0);
    format.setTextIndent(0);
    QTextCursor(block).setBlockFormat(format);
  }
  for (QTextCursor tab = note.text->find(QStringLiteral("\t")); !tab.isNull(); tab = note.text->find(QStringLiteral("\t"), tab))
    tab.insertText(QStringLiteral(" "));
  QToolTip::showText(event->globalPos(), note.text->toHtml(), viewport(), box);
  return true;
}

int TRichEdit::characterAt(const QPoint &point, QRect *box) const
{
  const int position = cursorAtViewPoint(point).position();
  // The caret position nearest the pointer lies before or after the character under it.
  for (const int at : {position - 1, position}) {
    if (at < 0 || at + 1 >= document()->characterCount())
      continue;
    QTextCursor cursor(document());
    cursor.setPosition(at);
    const QRect before = viewCursorRect(cursor);
    cursor.setPosition(at + 1);
    const QRect after = viewCursorRect(cursor);
    if (before.top() != after.top() || point.x() < before.left() || point.x() >= after.left()
        || point.y() < before.top() || point.y() > before.bottom())
      continue;
    if (box)
      *box = QRect(before.topLeft(), after.bottomLeft());
    return at;
  }
  return -1;
}

bool TRichEdit::viewportEvent(QEvent *event)
{
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)
    userActed();
  // The host may give a menu of its own; when it declines, the window's menu shows.
  if (event->type() == QEvent::ContextMenu && d->objects->hostContextMenu(static_cast<QContextMenuEvent *>(event)))
    return true;
  if (event->type() == QEvent::ToolTip && showFootnote(static_cast<QHelpEvent *>(event)))
    return true;
  // A double-click on an object opens it, only ever on that user action.
  if (event->type() == QEvent::MouseButtonDblClick) {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // The object opened is the one drawn under the pointer, not its neighbour.
    const int at = mouse->button() == Qt::LeftButton ? characterAt(mouse->position().toPoint()) : -1;
    if (at >= 0 && openObjectAt(at))
      return true;
  }
  return QTextEdit::viewportEvent(event);
}

bool TRichEdit::openObjectAt(int position)
{
  if (position < 0 || position + 1 >= document()->characterCount())
    return false;
  QTextCursor cursor(document());
  cursor.setPosition(position);
  cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
  const QTextCharFormat format = cursor.charFormat();
  if (format.objectType() != model::OleObject)
    return false;
  const tesmo::richedit::LiveObject *live = d->objects->find(format.intProperty(model::ObjectId));
  if (!live || !live->object)
    return false;
  // A link to a program runs it: as file managers do, the user says so first.
  if (const QString path = tesmo::com::linkSource(live->object.get()); !path.isEmpty() && tesmo::shell::isProgram(path)) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Confirmation"),
                    QStringLiteral("Le fichier lié %1 est un programme. Voulez-vous vraiment l'ouvrir ?").arg(path),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
      return true;
  }
  const HRESULT hr = live->object->DoVerb(OLEIVERB_PRIMARY, live->site.get(), -1, nullptr);
  if (hr == STG_E_FILENOTFOUND) {
    const QString path = tesmo::com::linkSource(live->object.get());
    throw tesmo::Error(QStringLiteral("Le fichier lié %1 n'existe plus.").arg(path));
  }
  if (hr == E_BAD_FILE_TYPE) {
    const QString path = tesmo::com::linkSource(live->object.get());
    throw tesmo::Error(
        QStringLiteral("Le fichier lié %1 n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).").arg(path));
  }
  if (FAILED(hr) && hr != OLE_E_STATIC && hr != REGDB_E_CLASSNOTREG)
    throw EOleSysError(hr);
  return true;
}

// --- Lines ----------------------------------------------------------------------------------

int TRichEdit::LineFromChar(int position) const
{
  return d->lines.lineFromPosition(position);
}

int TRichEdit::LineIndex(int line) const
{
  if (line < 0)
    line = d->lines.lineFromPosition(textCursor().position());
  return d->lines.positionOfLine(line);
}

int TRichEdit::ColumnFromChar(int position) const
{
  const QTextDocument *doc = document();
  position = std::clamp(position, 0, std::max(0, doc->characterCount() - 1));
  const QTextBlock block = doc->findBlock(position);
  if (!block.isValid())
    return 0;
  const int inBlock = position - block.position();
  const QTextLayout *layout = block.isVisible() ? block.layout() : nullptr;
  if (!layout || layout->lineCount() == 0)
    return inBlock;
  QTextLine line = layout->lineForTextPosition(inBlock);
  if (!line.isValid())
    line = layout->lineAt(inBlock > 0 ? layout->lineCount() - 1 : 0);
  return inBlock - line.textStart();
}

// --- Formatting rectangle -------------------------------------------------------------------

QRect TRichEdit::FormattingRect() const
{
  const QSize size = viewport()->size();
  const QTextFrameFormat root = document()->rootFrame()->frameFormat();
  const int left = qRound(root.leftMargin());
  const int right = qRound(root.rightMargin());
  const int top = qRound(root.topMargin());
  return QRect(left, top, std::max(0, size.width() - left - right), std::max(0, size.height() - top));
}

void TRichEdit::setFormattingRect(const QRect &rect)
{
  const int width = viewport()->width();
  const int left = std::max(0, rect.left());
  const int right = std::max(0, width - (rect.left() + rect.width()));
  const int top = std::max(0, rect.top());
  d->leftGutter = left;
  d->rightGutter = right;
  d->topGutter = top;
  // Compared with the document itself: replacing its whole text (setPlainText, clear)
  // resets its frame.
  applyGutters(document());
}

void TRichEdit::applyGutters(QTextDocument *doc) const
{
  QTextFrameFormat root = doc->rootFrame()->frameFormat();
  if (root.leftMargin() == d->leftGutter && root.rightMargin() == d->rightGutter
      && root.topMargin() == d->topGutter && root.bottomMargin() == 0)
    return;
  root.setLeftMargin(d->leftGutter);
  root.setRightMargin(d->rightGutter);
  root.setTopMargin(d->topGutter);
  root.setBottomMargin(0);
  // The text area is a property of the view, not an edit: keep it out of the undo history
  // and the modified flag. Turning undo off empties the history, so the usual 6-pixel
  // gutters are given to every document before its first edit and setting them again
  // costs nothing; only a different rectangle costs the undo step.
  const bool undoEnabled = doc->isUndoRedoEnabled();
  const bool modified = doc->isModified();
  const bool wasUndo = d->lastCommandWasUndo;
  d->inUndo = true;
  doc->setUndoRedoEnabled(false);
  doc->rootFrame()->setFrameFormat(root);
  doc->setUndoRedoEnabled(undoEnabled);
  doc->setModified(modified);
  d->inUndo = false;
  d->lastCommandWasUndo = wasUndo;
}

void TRichEdit::ScrollCaret()
{
  ensureCursorVisible();
}

void TRichEdit::setHideSelection(bool hide)
{
  m_hideSelection = hide;
  applyHideSelection();
}

void TRichEdit::applyHideSelection()
{
  QPalette p = palette();
  if (m_hideSelection) {
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
  } else {
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  }
  setPalette(p);
}

void TRichEdit::setSpellChecking(bool on)
{
  d->spelling->setEnabled(on);
}

bool TRichEdit::SpellChecking() const
{
  return d->spelling->isEnabled();
}

tesmo::richedit::SpellingMarks &TRichEdit::Spelling()
{
  return *d->spelling;
}
