#pragma once
// Small window controls the main window is built from: a status bar with fixed panels and a
// full-width hint panel, an up-down control attached to an edit, a bar that lines up
// toolbars on one row, a panel that draws a caption with its tabs expanded, and a combo box
// that completes what is typed into it.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QStatusBar>

class QLineEdit;
class QStackedWidget;
class QToolBar;
class QToolButton;

// A named 8-pixel gap between toolbar buttons.
void addToolBarSeparator(QToolBar *bar, const QString &name);

// One panel of the status bar: a fixed-width sunken text.
// It is as wide as its design width or its widest expected text, whichever is more, from the
// start, so that the panels after it keep their places; a text wider still widens it rather
// than be cut off.
class TStatusPanel : public QLabel {
  Q_OBJECT
public:
  TStatusPanel(int width, Qt::Alignment alignment, QWidget *parent = nullptr);
  QString Text() const { return text(); }
  void setText(const QString &text);
  void setWidestText(const QString &text);

protected:
  void changeEvent(QEvent *event) override;

private:
  int widthFor(const QString &text) const;
  void fitWidth();
  int m_designWidth;
  QString m_widest;
};

// Panel mode shows the panels left to right; simple-panel mode hides them behind one
// full-width text. The panels keep their texts across the switch.
//
// QStatusBar's own temporary messages (raised by the status tips of menus and buttons) are
// not drawn here: they only come out through messageChanged, for whoever shows hints.
class TStatusBar : public QStatusBar {
  Q_OBJECT
public:
  explicit TStatusBar(QWidget *parent = nullptr);

  QList<TStatusPanel *> Panels;
  TStatusPanel *addPanel(int width, Qt::Alignment alignment);

  bool SimplePanel() const { return m_simplePanel; }
  void setSimplePanel(bool simple);
  QString SimpleText() const;
  void setSimpleText(const QString &text);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QStackedWidget *m_pages = nullptr;
  QWidget *m_panelRow = nullptr;
  QLabel *m_simple = nullptr;
  bool m_simplePanel = false;
};

// Up-down arrows attached to an edit: each step reads the edit's number (or its own position
// when the text is no number), moves it within [Min, Max] and writes the result back as text.
class TUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TUpDown(QLineEdit *associate, QWidget *parent = nullptr);

  QLineEdit *Associate() const { return m_associate; }
  int Min = 0;
  int Max = 100;
  int Increment = 1;
  bool Wrap = false;
  bool ArrowKeys = true;

  int Position() const { return m_position; }
  void setPosition(int position);
  void stepBy(int steps); // +1 up, -1 down
  QToolButton *upButton() const { return m_up; }
  QToolButton *downButton() const { return m_down; }

Q_SIGNALS:
  void positionChanged(int position);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLineEdit *m_associate;
  QToolButton *m_up = nullptr;
  QToolButton *m_down = nullptr;
  int m_position = 0;
};

// A row of toolbars ("bands"), each at its design left unless the one before it has grown
// into that place; each band gets a grip and a 1-pixel border. Sizes itself to its bands.
class TControlBar : public QWidget {
  Q_OBJECT
public:
  explicit TControlBar(QWidget *parent = nullptr);
  void addBand(QToolBar *toolBar, int left, int indent);
  void relayout();
  QSize sizeHint() const override;

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  struct Band {
    QToolBar *toolBar;
    int left;
    int indent;
  };
  static void fitToButtons(const Band &band);
  QList<Band> m_bands;
};

// A panel with a caption drawn left-aligned and vertically centred, TABs expanded to the
// font's default tab stops.
class TPanel : public QFrame {
  Q_OBJECT
public:
  explicit TPanel(QWidget *parent = nullptr);
  QString Caption() const { return m_caption; }
  void setCaption(const QString &caption);
  // The caption's tab stops grow with the scale (a ruler's ticks follow the view's zoom).
  void setTabScale(qreal scale);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_caption;
  qreal m_tabScale = 1;
};

// An editable combo box whose typed text completes to its first item that starts with it
// (ignoring case), as the user types: that item becomes the selected one, and the rest of its
// name shows selected after the caret, so the next key types over it. Text that starts no
// item leaves no item selected. Its items are expected sorted.
//
// What is typed counts only once it is confirmed: Enter on a text that names an item (a
// completed or fully typed name) chooses that item; Enter on any other text, Escape, or
// leaving the box puts back what the box showed, through Revert.
class TComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TComboBox(QWidget *parent = nullptr);

Q_SIGNALS:
  // A change by the user: an item chosen from the list, or a typed name confirmed.
  void Change();
  // Typed text that names no item, or was left unconfirmed: the owner shows again what the
  // box stands for.
  void Revert();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // With the focus on the box, Qt hands its keys to the text field without its filters.
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  bool handleKey(const QKeyEvent *key); // true: the key was the box's own (Enter, Escape)
  void completeTypedText(const QString &text);
  void confirmTypedText();
  void revertTypedText();
  bool m_erasing = false; // the last key erases: no completion after it
  bool m_typed = false;   // text typed since the box last showed a chosen name
};
