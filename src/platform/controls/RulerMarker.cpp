#include "controls/RulerMarker.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

TRulerMarker::TRulerMarker(Glyph glyph, QWidget *parent) : QWidget(parent), m_glyph(glyph)
{
  setCursor(Qt::ArrowCursor);
}

void TRulerMarker::paintEvent(QPaintEvent *)
{
  // Drawn pixel by pixel so the arrows stay sharp at their few pixels' size.
  QPainter p(this);
  const QColor ink = Qt::black;
  const int w = width();
  const int h = height();
  const int mid = w / 2; // the arrow's axis: between mid - 1 and mid for an even width
  const bool even = w % 2 == 0;
  auto row = [&](int y, int halfWidth) { // a centred row of 2*halfWidth (+1 if odd) pixels
    const int left = even ? mid - halfWidth : mid - halfWidth;
    const int right = even ? mid + halfWidth - 1 : mid + halfWidth;
    if (right >= left)
      p.fillRect(QRect(QPoint(left, y), QPoint(right, y)), ink);
  };
  const int head = std::min(w / 2, 5);
  switch (m_glyph) {
  case FilledDownArrow: {
    const int shaftEnd = h - head - 1;
    for (int y = 0; y < shaftEnd; ++y)
      row(y, 2);
    for (int i = 0; i < head; ++i)
      row(shaftEnd + i, head - i);
    break;
  }
  case FilledUpArrow: {
    for (int i = 0; i < head; ++i)
      row(i, i + 1);
    for (int y = head; y < h - 1; ++y)
      row(y, 2);
    break;
  }
  case OutlinedUpArrow: {
    const int c = even ? mid - 1 : mid;
    const int r = w - 1;
    const int base = head - 1;
    const QPoint outline[] = {{c, 0}, {r, base}, {c + 2, base}, {c + 2, h - 2},
                              {c - 2, h - 2}, {c - 2, base}, {0, base}};
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outline, 7);
    break;
  }
  }
}

void TRulerMarker::mousePressEvent(QMouseEvent *event)
{
  if (event->button() == Qt::LeftButton) {
    // The marker keeps the mouse until the left button comes up, wherever the pointer goes.
    m_leftDrag = true;
    grabMouse();
  }
  Q_EMIT MouseDown(this, event->button(), int(std::floor(event->position().x())));
  event->accept();
}

void TRulerMarker::mouseMoveEvent(QMouseEvent *event)
{
  if (m_leftDrag || rect().contains(event->position().toPoint()))
    Q_EMIT MouseMove(this, int(std::floor(event->position().x())));
  event->accept();
}

void TRulerMarker::mouseReleaseEvent(QMouseEvent *event)
{
  event->accept();
  if (event->button() == Qt::LeftButton) {
    if (!m_leftDrag)
      return;
    m_leftDrag = false;
    releaseMouse();
    Q_EMIT MouseUp(this);
    return;
  }
  if (m_leftDrag)
    return; // the left button's drag goes on; it ends with the left button
  if (rect().contains(event->position().toPoint()))
    Q_EMIT MouseUp(this);
  else
    Q_EMIT DragAbandoned(this);
}
