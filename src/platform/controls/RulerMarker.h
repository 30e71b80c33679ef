#pragma once
// One indent marker of the paragraph ruler: a small arrow that reports presses, moves and
// releases with the pointer's x relative to its own left edge.

#include <QWidget>

class TRulerMarker : public QWidget {
  Q_OBJECT
public:
  enum Glyph {
    FilledDownArrow, // first-line indent, above the base line
    FilledUpArrow,   // left indent, below it
    OutlinedUpArrow  // right indent
  };

  TRulerMarker(Glyph glyph, QWidget *parent = nullptr);

  Glyph glyph() const { return m_glyph; }
  int Left() const { return x(); }
  void setLeft(int left) { move(left, y()); }

Q_SIGNALS:
  void MouseDown(TRulerMarker *sender, Qt::MouseButton button, int x);
  // During a left-button drag every move; otherwise only moves over the marker.
  void MouseMove(TRulerMarker *sender, int x);
  // A left-button release anywhere, another button's release over the marker.
  void MouseUp(TRulerMarker *sender);
  // Another button than the left one released away from the marker.
  void DragAbandoned(TRulerMarker *sender);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  Glyph m_glyph;
  bool m_leftDrag = false;
};
