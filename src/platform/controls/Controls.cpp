#include "controls/Controls.h"

#include <algorithm>

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// --- TStatusPanel ------------------------------------------------------------------------------

TStatusPanel::TStatusPanel(int width, Qt::Alignment alignment, QWidget *parent)
    : QLabel(parent), m_designWidth(width)
{
  setFixedWidth(width);
  setAlignment(alignment | Qt::AlignVCenter);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  setTextFormat(Qt::PlainText);
  setMargin(0);
  setIndent(2);
}

void TStatusPanel::setText(const QString &text)
{
  if (text == this->text())
    return;
  QLabel::setText(text);
  fitWidth();
}

void TStatusPanel::setWidestText(const QString &text)
{
  m_widest = text;
  fitWidth();
}

void TStatusPanel::changeEvent(QEvent *event)
{
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    fitWidth();
}

int TStatusPanel::widthFor(const QString &text) const
{
  return fontMetrics().horizontalAdvance(text) + 2 * frameWidth() + 2 * indent() + 2;
}

void TStatusPanel::fitWidth()
{
  const int width = std::max({m_designWidth, widthFor(m_widest), widthFor(text())});
  if (width != this->width() || minimumWidth() != width)
    setFixedWidth(width);
}

// --- TStatusBar --------------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent)
{
  setFixedHeight(24);
  setSizeGripEnabled(false);
  m_pages = new QStackedWidget(this);
  m_panelRow = new QWidget(m_pages);
  auto *row = new QHBoxLayout(m_panelRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addStretch(1);
  m_simple = new QLabel(m_pages);
  m_simple->setTextFormat(Qt::PlainText);
  m_simple->setObjectName(QStringLiteral("SimpleText"));
  // A long hint is cut at the window's edge: its width must not become the window's minimum,
  // which would widen the window past the screen and take it out of its maximised state.
  m_simple->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_pages->addWidget(m_panelRow);
  m_pages->addWidget(m_simple);
  // Permanent, so that QStatusBar never hides it while it holds a message.
  addPermanentWidget(m_pages, 1);
}

TStatusPanel *TStatusBar::addPanel(int width, Qt::Alignment alignment)
{
  auto *panel = new TStatusPanel(width, alignment, m_panelRow);
  panel->setObjectName(QStringLiteral("Panel%1").arg(Panels.size()));
  auto *row = static_cast<QHBoxLayout *>(m_panelRow->layout());
  row->insertWidget(int(Panels.size()), panel);
  Panels.append(panel);
  return panel;
}

void TStatusBar::setSimplePanel(bool simple)
{
  m_simplePanel = simple;
  m_pages->setCurrentWidget(simple ? static_cast<QWidget *>(m_simple) : m_panelRow);
}

QString TStatusBar::SimpleText() const { return m_simple->text(); }

void TStatusBar::setSimpleText(const QString &text) { m_simple->setText(text); }

void TStatusBar::paintEvent(QPaintEvent *)
{
  // Deliberately not QStatusBar's: its temporary message would show under the panels.
}

// --- TUpDown -----------------------------------------------------------------------------------

TUpDown::TUpDown(QLineEdit *associate, QWidget *parent) : QWidget(parent), m_associate(associate)
{
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto makeArrow = [this, column](Qt::ArrowType arrow, int steps) {
    auto *button = new QToolButton(this);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(15, 11);
    button->setAutoRaise(false);
    connect(button, &QToolButton::clicked, this, [this, steps] { stepBy(steps); });
    column->addWidget(button);
    return button;
  };
  m_up = makeArrow(Qt::UpArrow, 1);
  m_down = makeArrow(Qt::DownArrow, -1);
  if (m_associate)
    m_associate->installEventFilter(this);
}

void TUpDown::setPosition(int position)
{
  position = std::clamp(position, Min, Max);
  m_position = position;
  const QString text = QString::number(position);
  if (m_associate && m_associate->text() != text)
    m_associate->setText(text);
  Q_EMIT positionChanged(position);
}

void TUpDown::stepBy(int steps)
{
  // The edit's text is the position: it may have been typed or written by someone else.
  int current = m_position;
  if (m_associate) {
    bool ok = false;
    const int typed = m_associate->text().toInt(&ok, 10);
    if (ok)
      current = std::clamp(typed, Min, Max);
  }
  long long next = (long long)current + (long long)steps * Increment;
  if (next > Max)
    next = Wrap ? Min : Max;
  else if (next < Min)
    next = Wrap ? Max : Min;
  if (int(next) == current && m_associate && m_associate->text() == QString::number(current))
    return; // at a limit: nothing moves, nothing is written
  setPosition(int(next));
}

bool TUpDown::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == m_associate && ArrowKeys && isEnabled() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      stepBy(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- TControlBar -------------------------------------------------------------------------------

namespace {
constexpr int kBandGap = 4;   // least room between two bands
constexpr int kGripWidth = 9; // the grip drawn left of each band
} // namespace

TControlBar::TControlBar(QWidget *parent) : QWidget(parent)
{
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TControlBar::addBand(QToolBar *toolBar, int left, int indent)
{
  toolBar->setParent(this);
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  toolBar->setOrientation(Qt::Horizontal);
  m_bands.append({toolBar, left, indent});
  fitToButtons(m_bands.last());
  toolBar->installEventFilter(this);
  relayout();
}

// A band is as wide as its buttons, its indent and a 1-pixel border, so that the next band
// keeps its design place. Qt gives a toolbar the style's margins and spacing again whenever
// the style changes.
void TControlBar::fitToButtons(const Band &band)
{
  if (QLayout *layout = band.toolBar->layout()) {
    layout->setSpacing(0);
    layout->setContentsMargins(1 + band.indent, 1, 1, 1);
  }
}

bool TControlBar::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::StyleChange) {
    for (const Band &band : std::as_const(m_bands)) {
      if (band.toolBar == watched) // after the toolbar's own handling of the change
        QMetaObject::invokeMethod(this, [this, bar = QPointer<QToolBar>(band.toolBar)] {
          for (const Band &b : std::as_const(m_bands))
            if (b.toolBar == bar)
              fitToButtons(b);
          relayout();
        }, Qt::QueuedConnection);
    }
  }
  return QWidget::eventFilter(watched, event);
}

QSize TControlBar::sizeHint() const
{
  int height = 0;
  int right = 0;
  for (const Band &band : m_bands) {
    const QSize hint = band.toolBar->sizeHint();
    height = std::max(height, hint.height());
    right = std::max(right, band.left + hint.width());
  }
  return {right + 2, height + 6};
}

void TControlBar::relayout()
{
  int leastLeft = 0;
  const int height = sizeHint().height() - 6;
  for (const Band &band : m_bands) {
    const QSize hint = band.toolBar->sizeHint();
    const int left = std::max(band.left, leastLeft);
    band.toolBar->setGeometry(left, 3, hint.width(), height);
    leastLeft = left + hint.width() + kBandGap + kGripWidth + 2;
  }
  setFixedHeight(height + 6);
  update();
}

bool TControlBar::event(QEvent *event)
{
  // A toolbar that gains buttons asks its parent for a new layout.
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
    relayout();
  return QWidget::event(event);
}

void TControlBar::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  const QPalette pal = palette();
  for (const Band &band : m_bands) {
    const QRect r = band.toolBar->geometry().adjusted(-kGripWidth - 2, -1, 0, 0);
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, 0, -1)); // the band's 1-pixel border
    // Two raised lines as the grip.
    for (int x : {r.left() + 3, r.left() + 6}) {
      p.setPen(pal.color(QPalette::Light));
      p.drawLine(x, r.top() + 3, x, r.bottom() - 3);
      p.setPen(pal.color(QPalette::Dark));
      p.drawLine(x + 1, r.top() + 3, x + 1, r.bottom() - 3);
    }
  }
}

// --- TPanel ------------------------------------------------------------------------------------

TPanel::TPanel(QWidget *parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void TPanel::setCaption(const QString &caption)
{
  m_caption = caption;
  update();
}

void TPanel::setTabScale(qreal scale)
{
  if (scale == m_tabScale)
    return;
  m_tabScale = scale;
  update();
}

void TPanel::paintEvent(QPaintEvent *event)
{
  QFrame::paintEvent(event);
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  // Tab stops of eight average characters, as text drawing has always expanded them.
  const int tab = std::max(1, qRound(8 * fontMetrics().averageCharWidth() * m_tabScale));
  int x = contentsRect().left();
  const QRect r = contentsRect();
  QString run;
  auto flush = [&] {
    if (run.isEmpty())
      return;
    p.drawText(QRect(x, r.top(), r.width() * 4, r.height()), Qt::AlignLeft | Qt::AlignVCenter, run);
    x += fontMetrics().horizontalAdvance(run);
    run.clear();
  };
  for (const QChar c : m_caption) {
    if (c == QLatin1Char('\t')) {
      flush();
      x = r.left() + ((x - r.left()) / tab + 1) * tab;
      if (x > r.right())
        break;
    } else {
      run.append(c);
    }
  }
  flush();
}

void addToolBarSeparator(QToolBar *bar, const QString &name)
{
  auto *gap = new QFrame(bar);
  gap->setObjectName(name);
  gap->setFrameShape(QFrame::VLine);
  gap->setFrameShadow(QFrame::Sunken);
  gap->setFixedWidth(8);
  bar->addWidget(gap)->setObjectName(name);
}

// --- TComboBox ---------------------------------------------------------------------------------

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent)
{
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Qt's completer would show a completion without selecting its item; this box does both.
  setCompleter(nullptr);
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    m_typed = false;
    Q_EMIT Change();
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::completeTypedText);
  lineEdit()->installEventFilter(this);
}

bool TComboBox::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == lineEdit()) {
    if (event->type() == QEvent::KeyPress) {
      if (handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    } else if (event->type() == QEvent::InputMethod) {
      m_erasing = false;
    } else if (event->type() == QEvent::FocusOut && m_typed
               && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
      revertTypedText();
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void TComboBox::keyPressEvent(QKeyEvent *event)
{
  if (!handleKey(event))
    QComboBox::keyPressEvent(event);
}

void TComboBox::focusOutEvent(QFocusEvent *event)
{
  if (m_typed && event->reason() != Qt::PopupFocusReason)
    revertTypedText();
  QComboBox::focusOutEvent(event);
}

bool TComboBox::handleKey(const QKeyEvent *key)
{
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    confirmTypedText();
    return true;
  }
  if (key->key() == Qt::Key_Escape && m_typed) {
    revertTypedText();
    return true;
  }
  // Typing over the completed part and erasing it can leave the same text: only the key
  // tells them apart.
  m_erasing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->matches(QKeySequence::Cut)
           || key->matches(QKeySequence::DeleteStartOfWord) || key->matches(QKeySequence::DeleteEndOfWord)
           || key->matches(QKeySequence::DeleteEndOfLine) || key->matches(QKeySequence::DeleteCompleteLine);
  return false;
}

void TComboBox::confirmTypedText()
{
  const int found = findText(lineEdit()->text(), Qt::MatchFixedString); // whole name, any case
  if (found < 0) {
    revertTypedText();
    return;
  }
  m_typed = false;
  {
    const QSignalBlocker quiet(this);
    setCurrentIndex(found);
    setEditText(itemText(found));
  }
  lineEdit()->selectAll();
  Q_EMIT Change();
}

void TComboBox::revertTypedText()
{
  m_typed = false;
  Q_EMIT Revert();
}

void TComboBox::completeTypedText(const QString &text)
{
  QLineEdit *edit = lineEdit();
  const int caret = edit->cursorPosition();
  // After an erasing key the text stays as the user left it, or Backspace could never remove
  // the completed part; the item that the rest starts still becomes the selected one.
  const bool erasing = m_erasing;
  m_erasing = false;
  int found = -1;
  if (!text.isEmpty()) {
    for (int i = 0; i < count(); ++i) {
      if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
        found = i;
        break;
      }
    }
  }
  {
    const QSignalBlocker quiet(this);
    setCurrentIndex(found); // writes the item's name, or empties the text
    if (found >= 0 && !erasing && caret == text.size()) {
      const QString name = itemText(found);
      edit->setText(name);
      edit->setSelection(int(name.size()), int(text.size() - name.size()));
    } else {
      edit->setText(text);
      edit->setCursorPosition(caret);
    }
  }
  m_typed = true; // applied only once confirmed
}
