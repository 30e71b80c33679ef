// The document window: its editor with 6-pixel side gutters, the paragraph ruler with its
// three indent markers, the modified mark, the copying of the caret's formatting into the
// main window's controls, and the save question when it closes.

#include "ChildWinUnit.h"

#include "CommonCtrls.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "OleOperations.h"
#include "MainCommands.h"
#include "controls/RulerMarker.h"
#include "picture/TPicture.h"
#include "TesmoApplication.h"
#include "recovery/Recovery.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/Units.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int kGutter = 6; // shared by the editor's formatting rectangle and the ruler scale

using tesmo::units::rulerPixelsFromPoints;
using tesmo::units::rulerPointsFromPixels;

// The left markers stand 2 pixels right of their scaled indent (half a marker less the
// gutter); the right marker is measured from the ruler's right edge.
constexpr int kLeftMarkerShift = kGutter - 4;

QMessageBox::StandardButton askToSave(QWidget *parent, const QString &text)
{
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Attention"), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  FitCaption(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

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
  // How much of a big file is read in, under its text, while the rest is still being read.
  auto *readProgress = new QProgressBar(this);
  readProgress->setObjectName(QStringLiteral("ReadProgress"));
  readProgress->setRange(0, 100);
  readProgress->setFormat(QStringLiteral("Lecture du fichier : %p %"));
  readProgress->setMaximumHeight(18);
  readProgress->setFocusPolicy(Qt::NoFocus);
  readProgress->hide();
  column->addWidget(readProgress);
  connect(EditMDI, &TRichEdit::LoadProgress, readProgress, [readProgress](int percent) {
    readProgress->setValue(percent);
    readProgress->setVisible(percent < 100);
  });
  // Said in the hint panel, which gives the panels back once the whole file is in.
  auto refusalShown = std::make_shared<bool>(false);
  connect(EditMDI, &TRichEdit::EditRefused, this, [refusalShown] {
    if (MainForm) {
      MainForm->ShowHint(QStringLiteral("Lecture en cours|Le document est encore en cours de lecture : il ne peut pas être modifié"));
      *refusalShown = true;
    }
  });
  connect(EditMDI, &TRichEdit::LoadFinished, this, [refusalShown] {
    if (MainForm && *refusalShown)
      MainForm->ShowHint(QString());
    *refusalShown = false;
  });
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
    if (MainForm)
      guarded([this] { MainForm->ReflectCaretPosition(EditMDI); });
  });
  connect(EditMDI, &TRichEdit::ZoomRequested, this, [this](int steps) {
    int percent = m_zoom;
    for (int i = 0; i < std::abs(steps); ++i)
      percent = NextZoom(percent, steps);
    if (MainForm)
      MainForm->ShowZoom(this, percent);
  });
  // Spelling as the main window's check item has it, for every window.
  if (MainForm && MainForm->EditSpelling)
    EditMDI->setSpellChecking(MainForm->EditSpelling->isChecked());
  connect(EditMDI, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    if (MainForm)
      MainForm->PopupEditorMenu(EditMDI, EditMDI->viewport()->mapToGlobal(pos));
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

  // While the document has unsaved changes, a copy of it is kept for a restart after a crash.
  auto *recovery = new tesmo::recovery::DocumentRecovery(
      EditMDI, [this] { return Caption(); }, [this] { return EditMDI->Lines().DiskStamp(); }, this);
  recovery->setObjectName(QStringLiteral("DocumentRecovery"));

  FormCreate();
}

TMDIChildForm::~TMDIChildForm()
{
  // Closed after its question: the copy goes first, while the editor still stands.
  delete findChild<tesmo::recovery::DocumentRecovery *>(QString(), Qt::FindDirectChildrenOnly);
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
  if (MainForm)
    MainForm->ReflectModified(EditMDI->Modified());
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
    left = rulerPixelsFromPoints(paragraph.FirstIndent()) + kLeftMarkerShift;
  else if (marker == LeftInd)
    left = rulerPixelsFromPoints(paragraph.LeftIndent() + paragraph.FirstIndent()) + kLeftMarkerShift;
  else
    left = (Ruler->contentsRect().width() - kGutter) - rulerPixelsFromPoints(paragraph.RightIndent() + kGutter);
  return KeptOnRuler(marker, ZoomedLeft(marker, left));
}

int TMDIChildForm::KeptOnRuler(TRulerMarker *marker, int left) const
{
  // A marker off the ruler could never be grabbed again: indents beyond the view show at
  // its edge, and a drag stops there.
  return std::clamp(left, 0, std::max(0, Ruler->contentsRect().width() - marker->width()));
}

void TMDIChildForm::EditMDISelectionChange()
{
  for (TRulerMarker *marker : {FirstInd, LeftInd, RightInd})
    marker->setLeft(MarkerPlace(marker));
  // The main window shows the state at the caret, whichever document window is active.
  if (MainForm)
    MainForm->ReflectSelection(EditMDI);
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
  paragraph.setFirstIndent(rulerPointsFromPixels(UnzoomedLeft(FirstInd, FirstInd->Left()) - kLeftMarkerShift));
  paragraph.setLeftIndent(following - paragraph.FirstIndent());
  EditMDISelectionChange();
}

void TMDIChildForm::LeftIndMouseUp(TRulerMarker *)
{
  RulerDragging = false;
  if (LeftInd->Left() != MarkerPlace(LeftInd)) {
    TParaAttributes &paragraph = EditMDI->Paragraph();
    const int fromEdge = rulerPointsFromPixels(UnzoomedLeft(LeftInd, LeftInd->Left()) - kLeftMarkerShift);
    paragraph.setLeftIndent(fromEdge - paragraph.FirstIndent());
  }
  EditMDISelectionChange();
}

void TMDIChildForm::RightIndMouseUp(TRulerMarker *)
{
  RulerDragging = false;
  if (RightInd->Left() != MarkerPlace(RightInd)) {
    const int fromRight = (Ruler->contentsRect().width() - kGutter) - UnzoomedLeft(RightInd, RightInd->Left());
    EditMDI->Paragraph().setRightIndent(rulerPointsFromPixels(fromRight) - kGutter);
  }
  EditMDISelectionChange();
}

// --- Closing -------------------------------------------------------------------------------------

bool TMDIChildForm::FormCloseQuery()
{
  if (!EditMDI->Modified())
    return true;
  if (IsUntitledCaption(Caption())) {
    switch (askToSave(this, QStringLiteral("Voulez-vous enregistrer la fiche : %1?").arg(Caption()))) {
    case QMessageBox::Yes:
      return MainForm->SaveDocumentAs(this); // this window, whichever is active
    case QMessageBox::No:
      return true;
    default:
      return false;
    }
  }
  switch (askToSave(this,
                    QStringLiteral("Voulez-vous enregistrer les modifications de la fiche : %1?").arg(Caption()))) {
  case QMessageBox::Yes:
    // Saved is saved, also when a later window cancels the quit.
    if (!SaveDocumentFile(EditMDI->Lines(), Caption(), false))
      return false;
    EditMDI->setModified(false);
    EditMDIChange();
    return true;
  case QMessageBox::No:
    return true;
  default:
    return false;
  }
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
  // Once, when the window first shows: a minimised window shows again when it is restored,
  // and its editor keeps the callback it has.
  if (event->spontaneous() || m_shown)
    return;
  m_shown = true;
  guarded([this] { FormShow(); });
}

namespace {

QStringList droppedFiles(const QMimeData *data)
{
  QStringList files;
  if (!data || !data->hasUrls())
    return files;
  for (const QUrl &url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      files.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
  return files;
}

bool isPictureFile(const QString &file)
{
  const QString extension = QFileInfo(file).suffix().toLower();
  for (const TPicture::FileFormat &format : TPicture::FileFormats())
    if (format.extension == extension)
      return true;
  return false;
}

} // namespace

// Files dropped into the text go in where they fall: pictures as the picture command inserts
// them, other files as linked files. Text dragged between windows is the editor's own affair.
bool TMDIChildForm::viewportDrop(QEvent *event)
{
  auto *drop = static_cast<QDropEvent *>(event);
  const QStringList files = droppedFiles(drop->mimeData());
  if (files.isEmpty())
    return false;
  if (event->type() != QEvent::Drop) {
    drop->acceptProposedAction();
    return true;
  }
  drop->acceptProposedAction();
  EditMDI->setTextCursor(EditMDI->cursorAtViewPoint(drop->position().toPoint()));
  // Once the drag is over: the picture goes through the clipboard, and a failure's message
  // must not show inside the drop.
  QMetaObject::invokeMethod(
      this,
      [this, files] {
        guarded([&] {
          for (const QString &file : files) {
            if (isPictureFile(file))
              InsertPictures(EditMDI, {file});
            else
              InsertLinkedFiles(EditMDI, {file});
          }
        });
      },
      Qt::QueuedConnection);
  return true;
}

bool TMDIChildForm::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == EditMDI->viewport()
      && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)
      && viewportDrop(event))
    return true;
  if (event->type() == QEvent::Resize) {
    if (watched == Ruler)
      RulerResize();
    else if (watched == EditMDI->viewport())
      ApplyEditMargins(); // the scroll bars came or went: the gutters follow the client area
  }
  return QWidget::eventFilter(watched, event);
}

// --- Page settings ---------------------------------------------------------------------------

void TMDIChildForm::SetPageLayout(const QPageLayout &layout)
{
  {
    const TRichEdit::Command command(EditMDI);
    tesmo::rtf::setPageLayout(*EditMDI->document(), layout);
  }
  // The paper is no text: say so, as an edit of the text would.
  EditMDI->setModified(true);
  EditMDIChange();
}

// --- Zoom --------------------------------------------------------------------------------------

namespace {

constexpr int kZoomSteps[] = {25, 33, 50, 67, 75, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400, 500};

// Where the view shows the text area's left edge at 100 %: a left marker's Left there is the
// indent's place in the text area less this.
constexpr int kMarkerToTextEdge = kGutter - kLeftMarkerShift;

} // namespace

int TMDIChildForm::NextZoom(int percent, int direction)
{
  if (direction > 0) {
    for (const int step : kZoomSteps)
      if (step > percent)
        return step;
    return kMaxZoom;
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < percent)
      return *it;
  return kMinZoom;
}

void TMDIChildForm::SetZoom(int percent)
{
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  m_zoom = percent;
  EditMDI->setZoom(percent / 100.0);
  static_cast<TPanel *>(Ruler)->setTabScale(percent / 100.0);
  EditMDISelectionChange(); // the markers at the new scale
}

// The markers keep the distance they have at 100 % from the text's edges, which the view
// scales: the left ones about the text area's left edge, the right one about the point where
// a right indent reaching the view's edge would put it.
int TMDIChildForm::ZoomedLeft(TRulerMarker *marker, int left) const
{
  if (m_zoom == 100)
    return left;
  if (marker == RightInd) {
    const int edge = Ruler->contentsRect().width() - rulerPixelsFromPoints(kGutter);
    return edge - qRound((edge - left) * m_zoom / 100.0);
  }
  return qRound((left + kMarkerToTextEdge) * m_zoom / 100.0) - kMarkerToTextEdge;
}

int TMDIChildForm::UnzoomedLeft(TRulerMarker *marker, int left) const
{
  if (m_zoom == 100)
    return left;
  if (marker == RightInd) {
    const int edge = Ruler->contentsRect().width() - rulerPixelsFromPoints(kGutter);
    return edge - qRound((edge - left) * 100.0 / m_zoom);
  }
  return qRound((left + kMarkerToTextEdge) * 100.0 / m_zoom) - kMarkerToTextEdge;
}
