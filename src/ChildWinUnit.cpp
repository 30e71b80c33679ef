// The document window: its editor with 6-pixel side gutters, the paragraph ruler with its
// three indent markers, the modified mark, and the copying of the caret's formatting into
// the main window's controls.

#include "ChildWinUnit.h"

#include "CommonCtrls.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "OleOperations.h"
#include "controls/RulerMarker.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kGutter = 6; // shared by the editor's formatting rectangle and the ruler scale

// Ruler scale: pixels = truncate(4 * points / 3), toward zero.
constexpr int rulerPixels(int points) { return (4 * points) / 3; }

// The exact inverse of rulerPixels: the smallest point value that displays at or beyond the
// given pixel. rulerPixels is strictly increasing, so every displayed pixel maps back to the
// one point value that produced it, and a marker released where it was shown changes nothing.
constexpr int rulerPoints(int pixels)
{
  int points = (3 * pixels) / 4 - 2;
  while (rulerPixels(points) < pixels)
    ++points;
  return points;
}
static_assert(rulerPoints(rulerPixels(29)) == 29 && rulerPoints(rulerPixels(-15)) == -15);
static_assert(rulerPoints(38) == 29 && rulerPoints(58) == 44 && rulerPoints(48) == 36);

// The left markers stand 2 pixels right of their scaled indent (half a marker less the
// gutter); the right marker is measured from the ruler's right edge.
constexpr int kLeftMarkerShift = kGutter - 4;

// Writes a check button's down state without running its action.
void setDown(QToolButton *button, bool down)
{
  if (!button)
    return;
  if (QAction *action = button->defaultAction()) {
    if (action->isChecked() != down)
      action->setChecked(down);
  } else if (button->isChecked() != down) {
    button->setChecked(down);
  }
}

// Sets the flag for the synchronisation's duration, also when a step throws.
class UpdatingControlsGuard {
public:
  UpdatingControlsGuard() : m_previous(UpdatingControls) { UpdatingControls = ~qint32(0); }
  ~UpdatingControlsGuard() { UpdatingControls = m_previous; }
  UpdatingControlsGuard(const UpdatingControlsGuard &) = delete;
  UpdatingControlsGuard &operator=(const UpdatingControlsGuard &) = delete;

private:
  qint32 m_previous;
};

QFrame *makeBevel(QWidget *parent, const QString &name)
{
  auto *bevel = new QFrame(parent);
  bevel->setObjectName(name);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setLineWidth(1);
  bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
  return bevel;
}

} // namespace

TMDIChildForm::TMDIChildForm(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("MDIChildForm"));
  setCaption(QStringLiteral("Enfant MDI"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  resize(612, 315);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  EditMDI = new TRichEdit(this);
  EditMDI->setObjectName(QStringLiteral("EditMDI"));
  EditMDI->setHideSelection(false);
  EditMDI->setWantTabs(true);
  EditMDI->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  EditMDI->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  EditMDI->setContextMenuPolicy(Qt::CustomContextMenu);

  auto *ruler = new TPanel(this);
  Ruler = ruler;
  Ruler->setObjectName(QStringLiteral("Ruler"));
  Ruler->setFixedHeight(26);
  QFont rulerFont(QStringLiteral("Arial"));
  rulerFont.setStyleHint(QFont::SansSerif);
  rulerFont.setPixelSize(11);
  Ruler->setFont(rulerFont);
  Ruler->setFocusPolicy(Qt::NoFocus);

  // Stacking order, bottom to top.
  FirstInd = new TRulerMarker(TRulerMarker::FilledDownArrow, Ruler);
  FirstInd->setObjectName(QStringLiteral("FirstInd"));
  FirstInd->setGeometry(2, 2, 10, 9);
  LeftInd = new TRulerMarker(TRulerMarker::FilledUpArrow, Ruler);
  LeftInd->setObjectName(QStringLiteral("LeftInd"));
  LeftInd->setGeometry(2, 12, 10, 11);
  RulerLine = makeBevel(Ruler, QStringLiteral("RulerLine"));
  RulerLine->setGeometry(4, 12, 100, 2);
  RightInd = new TRulerMarker(TRulerMarker::OutlinedUpArrow, Ruler);
  RightInd->setObjectName(QStringLiteral("RightInd"));
  RightInd->setGeometry(575, 14, 9, 12);
  Bevel1 = makeBevel(Ruler, QStringLiteral("Bevel1"));
  Bevel1->setGeometry(0, 0, Ruler->width(), 2);

  column->addWidget(Ruler);
  column->addWidget(EditMDI, 1);
  setTabOrder(EditMDI, Ruler);
  setFocusProxy(EditMDI);

  Ruler->installEventFilter(this);
  EditMDI->viewport()->installEventFilter(this);

  connect(EditMDI, &TRichEdit::Change, this, [this] { guarded([this] { EditMDIChange(); }); });
  connect(EditMDI, &TRichEdit::SelectionChange, this,
          [this] { guarded([this] { EditMDISelectionChange(); }); });
  // The window's layout may give the editor its new width only after FormResize ran: the
  // caret's line follows the new wrap.
  connect(EditMDI, &TRichEdit::WrapChange, this, [this] { guarded([this] { EditMDISelectionChange(); }); });
  // A caret line counted from estimates is shown again once every line above it is laid out.
  connect(EditMDI, &TRichEdit::LinesCounted, this, [this] {
    if (MainForm && MainForm->StatusBar)
      guarded([this] { ShowCaretPosition(EditMDI, MainForm->StatusBar); });
  });
  connect(EditMDI, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    if (MainForm && MainForm->PopupMenu1)
      MainForm->PopupMenu1->exec(EditMDI->viewport()->mapToGlobal(pos));
  });

  for (TRulerMarker *marker : {FirstInd, LeftInd, RightInd}) {
    connect(marker, &TRulerMarker::MouseDown, this, &TMDIChildForm::RulerItemMouseDown);
    connect(marker, &TRulerMarker::MouseMove, this, &TMDIChildForm::RulerItemMouseMove);
    connect(marker, &TRulerMarker::DragAbandoned, this, [this] {
      // A drag with another button than the left one that ends off its marker changes
      // nothing: the markers go back to where the indents place them.
      RulerDragging = false;
      guarded([this] { EditMDISelectionChange(); });
    });
  }
  connect(FirstInd, &TRulerMarker::MouseUp, this, [this](TRulerMarker *m) { guarded([&] { FirstIndMouseUp(m); }); });
  connect(LeftInd, &TRulerMarker::MouseUp, this, [this](TRulerMarker *m) { guarded([&] { LeftIndMouseUp(m); }); });
  connect(RightInd, &TRulerMarker::MouseUp, this, [this](TRulerMarker *m) { guarded([&] { RightIndMouseUp(m); }); });

  FormCreate();
}

TMDIChildForm::~TMDIChildForm()
{
  // The editor and the markers outlive this part of the window while Qt deletes the
  // children: whatever they still report must not reach handlers of a window being freed.
  disconnect(EditMDI, nullptr, this, nullptr);
  for (TRulerMarker *marker : {FirstInd, LeftInd, RightInd})
    disconnect(marker, nullptr, this, nullptr);
  Ruler->removeEventFilter(this);
  EditMDI->viewport()->removeEventFilter(this);
}

void TMDIChildForm::setCaption(const QString &caption)
{
  m_caption = caption;
  // Qt reads "[*]" in a window title as the place of the modified mark, and "[*][*]" as the
  // characters themselves.
  QString title = caption;
  title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  setWindowTitle(title);
}

void TMDIChildForm::FormCreate()
{
  BuildRulerTicks();
  EditMDISelectionChange();
}

void TMDIChildForm::FormShow()
{
  SetRichEditOleCallback(EditMDI, TRichEditOleCallback::Create());
}

void TMDIChildForm::BuildRulerTicks()
{
  QString ticks;
  ticks.reserve(200);
  for (int i = 0; i < 100; ++i)
    ticks += QStringLiteral("\t|");
  static_cast<TPanel *>(Ruler)->setCaption(ticks);
}

void TMDIChildForm::ApplyEditMargins()
{
  const QSize client = EditMDI->viewport()->size();
  const QRect rect(kGutter, 0, client.width() - 2 * kGutter, client.height());
  if (EditMDI->FormattingRect() != rect) {
    // Where the text is laid out is no edit: it must not reach the change handlers.
    const QSignalBlocker quiet(EditMDI);
    EditMDI->setFormattingRect(rect);
  }
}

void TMDIChildForm::FormResize()
{
  ApplyEditMargins();
  EditMDISelectionChange();
}

void TMDIChildForm::FormPaint() { ApplyEditMargins(); }

void TMDIChildForm::EditMDIChange()
{
  if (!MainForm || !MainForm->StatusBar)
    return;
  MainForm->StatusBar->Panels[1]->setText(EditMDI->Modified() ? QStringLiteral("Modifié") : QString());
}

void TMDIChildForm::RulerResize()
{
  RulerLine->resize(Ruler->contentsRect().width() - 2 * RulerLine->x(), RulerLine->height());
  Bevel1->setGeometry(0, 0, Ruler->width(), Bevel1->height());
}

int TMDIChildForm::MarkerPlace(TRulerMarker *marker)
{
  TParaAttributes &paragraph = EditMDI->Paragraph();
  int left = 0;
  if (marker == FirstInd)
    left = rulerPixels(paragraph.FirstIndent()) + kLeftMarkerShift;
  else if (marker == LeftInd)
    left = rulerPixels(paragraph.LeftIndent() + paragraph.FirstIndent()) + kLeftMarkerShift;
  else
    left = (Ruler->contentsRect().width() - kGutter) - rulerPixels(paragraph.RightIndent() + kGutter);
  return KeptOnRuler(marker, left);
}

int TMDIChildForm::KeptOnRuler(TRulerMarker *marker, int left) const
{
  // A marker off the ruler could never be grabbed again: indents beyond the view show at
  // its edge, and a drag stops there.
  return std::clamp(left, 0, std::max(0, Ruler->contentsRect().width() - marker->width()));
}

void TMDIChildForm::EditMDISelectionChange()
{
  UpdatingControlsGuard updating;
  TParaAttributes &paragraph = EditMDI->Paragraph();
  for (TRulerMarker *marker : {FirstInd, LeftInd, RightInd})
    marker->setLeft(MarkerPlace(marker));

  TMainForm *form = MainForm;
  if (!form)
    return;
  TTextAttributes &selection = EditMDI->SelAttributes();
  const TFontStyles style = selection.Style();
  setDown(form->ToolBold, style.testFlag(fsBold));
  setDown(form->ToolItalic, style.testFlag(fsItalic));
  setDown(form->ToolUnderline, style.testFlag(fsUnderline));
  setDown(form->ToolBullets, paragraph.Numbering() == TParaAttributes::nsBullet);
  if (form->EditFontSize)
    form->EditFontSize->setText(QString::number(selection.Size()));
  if (form->ComboBoxFonts) {
    // The name shows in the edit part; the item of that name, if any, becomes the selected
    // one, so that what the box shows and what it would apply agree.
    const QString name = selection.Name();
    const int index = form->ComboBoxFonts->findText(name, Qt::MatchFixedString);
    bool changed = false;
    if (form->ComboBoxFonts->currentIndex() != index) {
      form->ComboBoxFonts->setCurrentIndex(index);
      changed = true;
    }
    if (form->ComboBoxFonts->currentText() != name) {
      form->ComboBoxFonts->setEditText(name);
      changed = true;
    }
    // A long name shows from its start, not scrolled to its end.
    if (changed && form->ComboBoxFonts->lineEdit())
      form->ComboBoxFonts->lineEdit()->setCursorPosition(0);
  }
  switch (paragraph.Alignment()) {
  case TParaAttributes::taLeftJustify:
    setDown(form->ToolLeftAlign, true);
    break;
  case TParaAttributes::taRightJustify:
    setDown(form->ToolRightAlign, true);
    break;
  case TParaAttributes::taCenter:
    setDown(form->ToolCenter, true);
    break;
  default:
    break;
  }
  if (form->StatusBar)
    ShowCaretPosition(EditMDI, form->StatusBar);
}

// --- Ruler markers -------------------------------------------------------------------------------

// The marker keeps the point where it was grabbed under the pointer: it moves by the mouse's
// movement and no more, so a click changes nothing.
void TMDIChildForm::RulerItemMouseDown(TRulerMarker *, Qt::MouseButton, int x)
{
  RulerDragOffset = x;
  RulerDragging = true;
}

void TMDIChildForm::RulerItemMouseMove(TRulerMarker *sender, int x)
{
  if (!RulerDragging)
    return;
  // Nor does a dragged marker go over the markers of the other side, where it would hide
  // under them and leave the text no room.
  int left = KeptOnRuler(sender, sender->Left() + x - RulerDragOffset);
  if (sender == RightInd)
    left = std::max(left, std::max(FirstInd->Left() + FirstInd->width(), LeftInd->Left() + LeftInd->width()));
  else
    left = std::min(left, RightInd->Left() - sender->width());
  sender->setLeft(KeptOnRuler(sender, left));
}

// A release where the indents already place the marker is a click, or a drag brought back:
// no paragraph of the selection changes, however their indents differ.

void TMDIChildForm::FirstIndMouseUp(TRulerMarker *)
{
  RulerDragging = false;
  if (FirstInd->Left() == MarkerPlace(FirstInd)) {
    EditMDISelectionChange();
    return;
  }
  TParaAttributes &paragraph = EditMDI->Paragraph();
  // The following lines stay where they stand, also when their marker shows at the ruler's
  // edge rather than at their place.
  const int following = paragraph.FirstIndent() + paragraph.LeftIndent();
  const TRichEdit::Command command(EditMDI);
  paragraph.setFirstIndent(rulerPoints(FirstInd->Left() - kLeftMarkerShift));
  paragraph.setLeftIndent(following - paragraph.FirstIndent());
  EditMDISelectionChange();
}

void TMDIChildForm::LeftIndMouseUp(TRulerMarker *)
{
  RulerDragging = false;
  if (LeftInd->Left() != MarkerPlace(LeftInd)) {
    TParaAttributes &paragraph = EditMDI->Paragraph();
    const int fromEdge = rulerPoints(LeftInd->Left() - kLeftMarkerShift);
    paragraph.setLeftIndent(fromEdge - paragraph.FirstIndent());
  }
  EditMDISelectionChange();
}

void TMDIChildForm::RightIndMouseUp(TRulerMarker *)
{
  RulerDragging = false;
  if (RightInd->Left() != MarkerPlace(RightInd)) {
    const int fromRight = (Ruler->contentsRect().width() - kGutter) - RightInd->Left();
    EditMDI->Paragraph().setRightIndent(rulerPoints(fromRight) - kGutter);
  }
  EditMDISelectionChange();
}

// --- Events ----------------------------------------------------------------------------------------

void TMDIChildForm::closeEvent(QCloseEvent *event)
{
  bool mayClose = true;
  if (!property(kCloseAgreed).toBool())
    guarded([&] { mayClose = FormCloseQuery(); });
  if (!mayClose) {
    event->ignore();
    return;
  }
  // A window that closes is freed, with its editor and its content.
  setAttribute(Qt::WA_DeleteOnClose);
  event->accept();
}

void TMDIChildForm::resizeEvent(QResizeEvent *event)
{
  QWidget::resizeEvent(event);
  guarded([this] { FormResize(); });
}

void TMDIChildForm::paintEvent(QPaintEvent *event)
{
  QWidget::paintEvent(event);
  FormPaint();
}

void TMDIChildForm::showEvent(QShowEvent *event)
{
  QWidget::showEvent(event);
  if (!event->spontaneous())
    guarded([this] { FormShow(); });
}

bool TMDIChildForm::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::Resize) {
    if (watched == Ruler)
      RulerResize();
    else if (watched == EditMDI->viewport())
      ApplyEditMargins(); // the scroll bars came or went: the gutters follow the client area
  }
  return QWidget::eventFilter(watched, event);
}
