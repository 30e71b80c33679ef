// The zoomed view of the rich edit control. The document is laid out at its own size for a
// width of the view's divided by the zoom; Qt's text control draws it through a scaled
// painter and gets the pointer's events mapped back, and the scroll bars count view pixels.
// At 100 % none of this runs: the editor is Qt's as it is.

#include "richedit/TRichEdit.h"
#include "richedit/TRichEditPrivate.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#ifdef TESMO_QT_PRIVATE
#include <QtWidgets/private/qwidgettextcontrol_p.h>
#endif

#include <algorithm>
#include <cmath>

#ifdef TESMO_QT_PRIVATE
namespace {

QWidgetTextControl *textControl(QObject *control)
{
  return static_cast<QWidgetTextControl *>(control);
}

} // namespace
#endif

// Without Qt's private headers the text control cannot be reached: the view stays at 100 %.
bool TRichEdit::ZoomAvailable()
{
#ifdef TESMO_QT_PRIVATE
  return true;
#else
  return false;
#endif
}

qreal TRichEdit::Zoom() const { return d->zoom; }

bool TRichEdit::zoomed() const { return d->zoom != 1 && d->control; }

void TRichEdit::connectZoom()
{
#ifdef TESMO_QT_PRIVATE
  d->control = findChild<QWidgetTextControl *>();
  if (!d->control)
    return;
  // After the editor's own handlers of the same signals, which think in document pixels.
  QWidgetTextControl *control = textControl(d->control);
  connect(control, &QWidgetTextControl::updateRequest, &d->context, [this] {
    if (zoomed())
      viewport()->update();
  });
  connect(control, &QWidgetTextControl::documentSizeChanged, &d->context, [this] {
    if (zoomed())
      adjustZoomedScrollBars();
  });
  connect(control, &QWidgetTextControl::visibilityRequest, &d->context, [this](const QRectF &rect) {
    if (zoomed())
      ensureZoomedVisible(rect);
  });
#endif
}

void TRichEdit::setZoom(qreal zoom)
{
  if (!ZoomAvailable())
    return;
  zoom = std::clamp(zoom, 0.25, 5.0);
  const bool changed = zoom != d->zoom;
  // The line at the top stays at the top.
  const qreal top = verticalScrollBar()->value() / d->zoom;
  d->zoom = zoom;
  if (zoom == 1) {
    if (lineWrapMode() != QTextEdit::WidgetWidth)
      setLineWrapMode(QTextEdit::WidgetWidth);
  } else {
    const int width = std::max(1, int(viewport()->width() / zoom));
    if (lineWrapMode() != QTextEdit::FixedPixelWidth)
      setLineWrapMode(QTextEdit::FixedPixelWidth);
    if (lineWrapColumnOrWidth() != width)
      setLineWrapColumnOrWidth(width);
    adjustZoomedScrollBars();
  }
  // The editor's own answers to a grown document and to a caret to show count document
  // pixels as view pixels, and would move the view before ours put it right: not while zoomed.
  if (d->control) {
    QObject *control = d->control;
    if (zoom != 1 && !d->zoomDetached) {
      QObject::disconnect(control, SIGNAL(visibilityRequest(QRectF)), this, SLOT(_q_ensureVisible(QRectF)));
      QObject::disconnect(control, SIGNAL(documentSizeChanged(QSizeF)), this, SLOT(_q_adjustScrollbars()));
      d->zoomDetached = true;
    } else if (zoom == 1 && d->zoomDetached) {
      QObject::connect(control, SIGNAL(visibilityRequest(QRectF)), this, SLOT(_q_ensureVisible(QRectF)));
      QObject::connect(control, SIGNAL(documentSizeChanged(QSizeF)), this, SLOT(_q_adjustScrollbars()));
      d->zoomDetached = false;
    }
  }
  if (!changed)
    return;
  verticalScrollBar()->setValue(qRound(top * zoom));
  viewport()->update();
  Q_EMIT WrapChange();
}

void TRichEdit::adjustZoomedScrollBars()
{
  const QSizeF size = document()->documentLayout()->documentSize() * d->zoom;
  const QSize view = viewport()->size();
  QScrollBar *vertical = verticalScrollBar();
  vertical->setRange(0, std::max(0, int(std::ceil(size.height())) - view.height()));
  vertical->setPageStep(view.height());
  vertical->setSingleStep(std::max(1, qRound(20 * d->zoom)));
  QScrollBar *horizontal = horizontalScrollBar();
  horizontal->setRange(0, std::max(0, int(std::ceil(size.width())) - view.width()));
  horizontal->setPageStep(view.width());
}

void TRichEdit::ensureZoomedVisible(const QRectF &rect)
{
  const QRectF shown = documentToView(rect).translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const QSize view = viewport()->size();
  QScrollBar *vertical = verticalScrollBar();
  if (shown.bottom() > vertical->value() + view.height())
    vertical->setValue(int(std::ceil(shown.bottom())) - view.height());
  if (shown.top() < vertical->value())
    vertical->setValue(int(shown.top()));
  QScrollBar *horizontal = horizontalScrollBar();
  if (shown.right() > horizontal->value() + view.width())
    horizontal->setValue(int(std::ceil(shown.right())) - view.width());
  if (shown.left() < horizontal->value())
    horizontal->setValue(int(shown.left()));
}

QPointF TRichEdit::viewToDocument(const QPointF &point) const
{
  return (point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value())) / d->zoom;
}

QRectF TRichEdit::documentToView(const QRectF &rect) const
{
  const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
  return QRectF(rect.topLeft() * d->zoom - scroll, rect.size() * d->zoom);
}

QTextCursor TRichEdit::cursorAtViewPoint(const QPoint &point) const
{
  if (!zoomed())
    return cursorForPosition(point);
  QTextCursor cursor(document());
  cursor.setPosition(std::max(0, document()->documentLayout()->hitTest(viewToDocument(point), Qt::FuzzyHit)));
  return cursor;
}

QRect TRichEdit::viewCursorRect(const QTextCursor &cursor) const
{
  if (!zoomed())
    return cursorRect(cursor);
#ifdef TESMO_QT_PRIVATE
  return documentToView(textControl(d->control)->cursorRect(cursor)).toAlignedRect();
#else
  return cursorRect(cursor);
#endif
}

void TRichEdit::paintZoomed(QPaintEvent *event)
{
  QPainter painter(viewport());
  const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
  painter.translate(-scroll);
  painter.scale(d->zoom, d->zoom);
  const QRectF shown = QRectF(event->rect()).translated(scroll);
  const QRectF area(shown.topLeft() / d->zoom, shown.size() / d->zoom);
#ifdef TESMO_QT_PRIVATE
  textControl(d->control)->drawContents(&painter, area, this);
#endif
  d->decorations.paint(&painter, document(), area);
}

bool TRichEdit::sendZoomed(QEvent *event)
{
  if (!zoomed())
    return false;
  QTransform toDocument;
  toDocument.scale(1 / d->zoom, 1 / d->zoom);
  toDocument.translate(horizontalScrollBar()->value(), verticalScrollBar()->value());
#ifdef TESMO_QT_PRIVATE
  textControl(d->control)->processEvent(event, toDocument, viewport());
  return true;
#else
  return false;
#endif
}

void TRichEdit::mousePressEvent(QMouseEvent *event)
{
  if (!sendZoomed(event))
    QTextEdit::mousePressEvent(event);
}

void TRichEdit::mouseMoveEvent(QMouseEvent *event)
{
  if (!sendZoomed(event)) {
    QTextEdit::mouseMoveEvent(event);
    return;
  }
  // A selection dragged past the view's top or bottom scrolls it by as much.
  if (event->buttons() & Qt::LeftButton) {
    const int y = event->position().toPoint().y();
    const QRect view = viewport()->rect();
    QScrollBar *bar = verticalScrollBar();
    if (y < view.top())
      bar->setValue(bar->value() - (view.top() - y));
    else if (y > view.bottom())
      bar->setValue(bar->value() + (y - view.bottom()));
  }
}

void TRichEdit::mouseReleaseEvent(QMouseEvent *event)
{
  if (!sendZoomed(event))
    QTextEdit::mouseReleaseEvent(event);
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
  if (!sendZoomed(event))
    QTextEdit::mouseDoubleClickEvent(event);
}

void TRichEdit::dragEnterEvent(QDragEnterEvent *event)
{
  if (!sendZoomed(event))
    QTextEdit::dragEnterEvent(event);
}

void TRichEdit::wheelEvent(QWheelEvent *event)
{
  // Qt's editor would change its font: the window zooms its view instead.
  if (event->modifiers() & Qt::ControlModifier) {
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
      Q_EMIT ZoomRequested(steps);
    event->accept();
    return;
  }
  QTextEdit::wheelEvent(event);
}

void TRichEdit::pageZoomed(int direction, bool select)
{
  // The caret keeps its place in the view while the view moves by a page; at either end of
  // the document it goes to that end.
  QScrollBar *bar = verticalScrollBar();
  const QPoint caret = viewCursorRect(textCursor()).center();
  const int before = bar->value();
  bar->setValue(before + direction * bar->pageStep());
  QTextCursor cursor = textCursor();
  const QTextCursor::MoveMode mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
  if (bar->value() == before)
    cursor.movePosition(direction > 0 ? QTextCursor::End : QTextCursor::Start, mode);
  else
    cursor.setPosition(std::max(0, document()->documentLayout()->hitTest(viewToDocument(caret), Qt::FuzzyHit)), mode);
  setTextCursor(cursor);
}
