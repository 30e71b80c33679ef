// Reading a big file in slices: what is in shows, the rest follows from the event loop, and
// the text refuses edits until the end.

#include "richedit/TRichEdit.h"
#include "richedit/TRichEditPrivate.h"
#include "rtf/RtfReader.h"

#include <QSignalBlocker>

namespace {

// A slice of the build: short enough for the view to follow the keys and the scroll bar.
constexpr std::chrono::milliseconds kLoadSlice{25};

} // namespace

bool TRichEdit::Loading() const { return d->loading != nullptr; }

bool TRichEdit::allowEdit()
{
  if (!d->loading)
    return true;
  Q_EMIT EditRefused();
  return false;
}

void TRichEdit::startLoading(std::unique_ptr<tesmo::rtf::ProgressiveRead> read)
{
  d->loading = std::move(read);
  // Read-only, but the caret still moves with the keys: the user reads and selects meanwhile.
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  document()->setUndoRedoEnabled(false);
  // The caret stays where the user puts it, also at the end of what is read so far.
  QTextCursor caret = textCursor();
  caret.setKeepPositionOnInsert(true);
  setTextCursor(caret);
  d->loadTimer.setInterval(0);
  if (!d->loadTimer.isActive()) {
    disconnect(&d->loadTimer, nullptr, this, nullptr);
    connect(&d->loadTimer, &QTimer::timeout, this, &TRichEdit::loadSlice);
    d->loadTimer.start();
  }
  Q_EMIT LoadProgress(int(d->loading->fraction() * 100));
}

void TRichEdit::loadSlice()
{
  if (!d->loading) {
    d->loadTimer.stop();
    return;
  }
  bool done = false;
  {
    // What the file brings in is no change of the user's: the slice is told as one change of
    // an unmodified document, below.
    const QSignalBlocker quiet(this);
    // The line at the view's top stays there while the estimates below it change, and when
    // the end of the read goes over the whole document.
    noteView();
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    done = d->loading->buildFor(kLoadSlice);
    // Qt keeps the caret's position where text comes in, not its anchor: the caret the user left
    // at the end of what was read would otherwise select all that follows, and the next key
    // (once the file is in) would replace it.
    if (QTextCursor caret = textCursor(); caret.position() == position && caret.anchor() != anchor) {
      caret.setPosition(anchor);
      caret.setPosition(position, QTextCursor::KeepAnchor);
      setTextCursor(caret);
    }
    document()->setModified(false);
  }
  keepView();
  if (!done) {
    Q_EMIT Change();
    // The caret at the end moves on with the text that comes in.
    reportSelectionChange();
    Q_EMIT LoadProgress(int(d->loading->fraction() * 100));
    return;
  }
  d->loadTimer.stop();
  m_lines.m_warnings = d->loading->result().warnings;
  d->loading.reset();
  // Objects read after the document was first shown become live objects too.
  (void)d->objects->adoptObjects(document());
  setReadOnly(false);
  {
    const QSignalBlocker quiet(this);
    QTextCursor caret = textCursor();
    caret.setKeepPositionOnInsert(false);
    setTextCursor(caret);
  }
  document()->setUndoRedoEnabled(true);
  document()->setModified(false);
  Q_EMIT LoadProgress(100);
  Q_EMIT LoadFinished();
  Q_EMIT Change();
}

void TRichEdit::stopLoading()
{
  d->loadTimer.stop();
  if (d->loading) {
    d->loading.reset();
    setReadOnly(false);
  }
}
