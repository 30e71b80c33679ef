// The main window's frame: containers, font controls, document windows, New and Quit, hints,
// and the end of a session.

#include "MainUnit.h"

#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "controls/Controls.h"
#include "TesmoApplication.h"
#include "recovery/Recovery.h"
#include "recovery/RecoveryDialog.h"
#include "richedit/DocumentPrefetch.h"
#include "richedit/TRichEdit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QSessionManager>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTextCursor>
#include <QLayout>
#include <QToolBar>
#include <QVBoxLayout>

TMainForm *MainForm = nullptr;

namespace {

QToolBar *makeToolBar(QWidget *parent, const QString &name)
{
  auto *bar = new QToolBar(parent);
  bar->setObjectName(name);
  bar->setIconSize(QSize(16, 16));
  // The control bar draws the grips and places the bands: no handle of Qt's own and no gaps,
  // so that the three bands keep their places on one row.
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->layout()->setSpacing(0);
  return bar;
}

QMdiSubWindow *subWindowOf(TMDIChildForm *child)
{
  return child ? qobject_cast<QMdiSubWindow *>(child->parentWidget()) : nullptr;
}

// Closes a document window through its close query; false when it refused.
bool closeDocumentWindow(TMDIChildForm *child)
{
  if (QMdiSubWindow *sub = subWindowOf(child))
    return sub->close();
  return child->close();
}

// Menu items of a pop-up menu opened on its own (the editors' context menu) send their
// status tips to their action's parent, the action list, where no window sees them: they go
// on to the status bar like those of the menu bar's menus.
class StatusTipForwarder : public QObject {
public:
  StatusTipForwarder(QObject *actions, QStatusBar *bar) : QObject(bar), m_bar(bar)
  {
    actions->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() == QEvent::StatusTip) {
      m_bar->showMessage(static_cast<QStatusTipEvent *>(event)->tip());
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QStatusBar *m_bar;
};

// Qt shows no status tip for a disabled menu item and clears the hint of the item before it;
// a user still wants to read what the item would do. Each menu's pointer moves over a
// disabled item show its hint once Qt has done its own part.
class DisabledItemHints : public QObject {
public:
  explicit DisabledItemHints(QStatusBar *bar) : QObject(bar), m_bar(bar) {}

  void watch(QMenu *menu)
  {
    menu->removeEventFilter(this);
    menu->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() == QEvent::MouseMove) {
      auto *menu = static_cast<QMenu *>(watched);
      QAction *action = menu->actionAt(static_cast<QMouseEvent *>(event)->position().toPoint());
      const bool disabledItem = action && !action->isEnabled() && !action->isSeparator();
      if (disabledItem || m_showing) {
        const QString tip = disabledItem ? action->statusTip() : QString();
        const bool clear = !action || action->isSeparator();
        QMetaObject::invokeMethod(
            this,
            [this, tip, disabledItem, clear] {
              if (disabledItem) {
                m_bar->showMessage(tip);
                m_showing = true;
              } else if (clear && m_showing) {
                m_bar->clearMessage();
                m_showing = false;
              } else {
                m_showing = false; // an enabled item: Qt shows its own hint
              }
            },
            Qt::QueuedConnection);
      }
    } else if (event->type() == QEvent::Hide && m_showing) {
      m_bar->clearMessage();
      m_showing = false;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QStatusBar *m_bar;
  bool m_showing = false;
};

} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
  MainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Orvelle"));
  setWindowIcon(QIcon(QStringLiteral(":/tesmo.svg")));
  resize(774, 399);
  QFont font = QApplication::font();
  font.setPixelSize(11);
  setFont(font);

  auto *client = new QWidget(this);
  auto *column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  MdiArea = new QMdiArea(client);
  MdiArea->setObjectName(QStringLiteral("MdiArea"));
  MdiArea->setBackground(palette().color(QPalette::Disabled, QPalette::Text));
  MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  column->addWidget(MdiArea, 1);
  setCentralWidget(client);
  connect(MdiArea, &QMdiArea::subWindowActivated, this, &TMainForm::MdiAreaSubWindowActivated);

  CreateActionList();
  CreateMainMenu();
  CreateStatusBar();
  CreateControlBar();
  column->insertWidget(0, ControlBar1);
  CreateToolBarButtons();
  CreatePopupMenu();
  CreateDialogs();
  // Files dragged from a file manager onto the frame or a document's margin open.
  setAcceptDrops(true);
  FormCreate();
}

TMainForm::~TMainForm()
{
  // The document windows go first: while they close they still write to this window.
  const QList<QMdiSubWindow *> subs = MdiArea->subWindowList();
  for (QMdiSubWindow *sub : subs)
    delete sub;
  if (MainForm == this)
    MainForm = nullptr;
}

void TMainForm::CreateStatusBar()
{
  StatusBar = new TStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  // The caret's place takes up to five digits each: its panel is that wide from the start.
  StatusBar->addPanel(100, Qt::AlignLeft)->setWidestText(CaretPositionText(88888, 88888));
  StatusBar->addPanel(50, Qt::AlignHCenter);
  StatusBar->addPanel(100, Qt::AlignLeft);
  StatusBar->setSimplePanel(false);
  setStatusBar(StatusBar);
}

void TMainForm::CreateControlBar()
{
  auto *bar = new TControlBar(this);
  ControlBar1 = bar;
  ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
  ToolBar = makeToolBar(bar, QStringLiteral("ToolBar"));
  ToolBar2 = makeToolBar(bar, QStringLiteral("ToolBar2"));
  ToolBar1 = makeToolBar(bar, QStringLiteral("ToolBar1"));

  auto *fonts = new TComboBox(ToolBar1);
  ComboBoxFonts = fonts;
  ComboBoxFonts->setObjectName(QStringLiteral("ComboBoxFonts"));
  ComboBoxFonts->setFixedWidth(145);
  ComboBoxFonts->setToolTip(QStringLiteral("Choix d'une police"));
  ComboBoxFonts->setStatusTip(QStringLiteral("Choix d'une police"));
  ToolBar1->addWidget(ComboBoxFonts)->setObjectName(QStringLiteral("ComboBoxFonts"));
  addToolBarSeparator(ToolBar1, QStringLiteral("ToolButton1"));

  EditFontSize = new QLineEdit(ToolBar1);
  EditFontSize->setObjectName(QStringLiteral("EditFontSize"));
  EditFontSize->setFixedWidth(32);
  EditFontSize->setToolTip(QStringLiteral("Taille de la police"));
  EditFontSize->setStatusTip(QStringLiteral("Taille de la police"));
  EditFontSize->setText(QStringLiteral("0"));
  ToolBar1->addWidget(EditFontSize)->setObjectName(QStringLiteral("EditFontSize"));
  UpDown = new TUpDown(EditFontSize, ToolBar1);
  UpDown->setObjectName(QStringLiteral("UpDown"));
  UpDown->Min = 0;
  UpDown->Max = 100;
  UpDown->Increment = 1;
  UpDown->Wrap = false;
  UpDown->ArrowKeys = true;
  UpDown->setPosition(0);
  ToolBar1->addWidget(UpDown)->setObjectName(QStringLiteral("UpDown"));

  // Both fields apply what they hold at every change. A conversion error goes to the default
  // error dialog from here, not through the line edit's own code.
  connect(EditFontSize, &QLineEdit::textChanged, this, [this] { guarded([this] { EditFontSizeChange(); }); });
  connect(fonts, &TComboBox::Change, this, [this] { guarded([this] { ComboBoxFontsChange(); }); });
  // A typed name that was not confirmed as a listed font: the box shows the caret's font again.
  connect(fonts, &TComboBox::Revert, this, [this] {
    if (TMDIChildForm *child = activeDocumentWindow())
      guarded([this, child] { ReflectSelection(child->EditMDI); });
  });

  bar->addBand(ToolBar, 11, 5);
  bar->addBand(ToolBar2, 302, 0);
  bar->addBand(ToolBar1, 344, 5);
}

void TMainForm::FormCreate() { FillFontList(ComboBoxFonts); }

void TMainForm::showEvent(QShowEvent *event)
{
  QMainWindow::showEvent(event);
  if (m_shown)
    return;
  m_shown = true;
  // Opened once the window is on screen, so that a load error shows over it.
  QMetaObject::invokeMethod(this, [this] { guarded([this] { FormShow(); }); }, Qt::QueuedConnection);
}

void TMainForm::FormShow()
{
  // From now on the status tips of buttons and menu items come to ShowHint.
  connect(StatusBar, &QStatusBar::messageChanged, this, &TMainForm::ShowHint, Qt::UniqueConnection);
  if (ActionList)
    new StatusTipForwarder(ActionList, StatusBar);
  if (!StatusBar->findChild<QObject *>(QStringLiteral("DisabledItemHints"), Qt::FindDirectChildrenOnly)) {
    auto *hints = new DisabledItemHints(StatusBar);
    hints->setObjectName(QStringLiteral("DisabledItemHints"));
    for (QMenu *menu : findChildren<QMenu *>())
      hints->watch(menu);
  }
  // Leaving the session runs the same close queries as Quit.
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager &manager) {
            if (!close())
              manager.cancel();
          });

  // A state folder where no copy can be written is told once, in the status bar.
  connect(tesmo::recovery::RecoveryStore::instance(), &tesmo::recovery::RecoveryStore::failed, this,
          [this](const QString &message) { StatusBar->showMessage(message); });
  if (const auto *app = qobject_cast<const TesmoApplication *>(QCoreApplication::instance());
      app && app->offersRecovery())
    OfferRecoveryCopies();

  QStringList *files = nullptr;
  CollectCommandLineFiles(files);
  const std::unique_ptr<QStringList> owner(files);
  // They are read ahead since the program started. While the first of them is still being
  // read, the window is drawn once off screen: its icons and the style's pictures are then
  // ready for its first paint.
  const auto *app = qobject_cast<const TesmoApplication *>(QCoreApplication::instance());
  tesmo::richedit::DocumentPrefetch *readAhead = app ? app->prefetch() : nullptr;
  if (readAhead && readAhead->readCount() == 0)
    grab();
  for (const QString &file : std::as_const(*files))
    OpenDocumentWindow(file, readAhead);
}

void TMainForm::CollectCommandLineFiles(QStringList *&list)
{
  if (!list)
    list = new QStringList;
  if (const auto *app = qobject_cast<const TesmoApplication *>(QCoreApplication::instance()))
    list->append(app->documentArguments());
  else
    list->append(QCoreApplication::arguments().mid(1));
}

TMDIChildForm *TMainForm::activeDocumentWindow() const
{
  QMdiSubWindow *sub = MdiArea->currentSubWindow();
  if (!sub || sub->isHidden())
    return nullptr;
  return qobject_cast<TMDIChildForm *>(sub->widget());
}

TMDIChildForm *TMainForm::activeChild() const { return ActiveChild; }

void TMainForm::MdiAreaSubWindowActivated()
{
  // The area reports no window while the main window is not the active one; its current
  // window is still the one the commands work on.
  ActiveChild = activeDocumentWindow();
}

QList<TMDIChildForm *> TMainForm::documentWindows() const
{
  QList<TMDIChildForm *> windows;
  const QList<QMdiSubWindow *> subs = MdiArea->subWindowList(QMdiArea::CreationOrder);
  for (QMdiSubWindow *sub : subs) {
    // A closed window stays in the list until it is deleted; it no longer counts.
    if (sub->isHidden())
      continue;
    if (auto *child = qobject_cast<TMDIChildForm *>(sub->widget()))
      windows.append(child);
  }
  return windows;
}

void TMainForm::OfferRecoveryCopies()
{
  namespace recovery = tesmo::recovery;
  recovery::RecoveryStore *store = recovery::RecoveryStore::instance();
  const QList<recovery::LeftCopy> copies = store->leftCopies();
  const recovery::RecoveryAnswer answer =
      copies.isEmpty() ? recovery::RecoveryAnswer{} : recovery::AskAboutLeftCopies(copies, this);
  for (const int i : answer.chosen) {
    if (answer.choice == recovery::RecoveryAnswer::Discard)
      store->discard(copies.at(i));
    else if (answer.choice == recovery::RecoveryAnswer::Recover)
      OpenRecoveredDocument(copies.at(i).path);
  }
  store->release();
}

void TMainForm::OpenRecoveredDocument(const QString &copyPath)
{
  namespace recovery = tesmo::recovery;
  recovery::CopyInfo info;
  const QByteArray rtf = recovery::RecoveryStore::readCopy(copyPath, &info);
  if (rtf.isEmpty())
    return; // unreadable: left where it is
  TMDIChildForm *child = NewDocumentWindow(info.name);
  TRichEdit *edit = child->EditMDI;
  edit->Lines().LoadFromData(rtf);
  // The file as the document last read it, so that a save asks when it changed since; a copy
  // kept by a save that was rewriting the file has no such file to compare with.
  edit->Lines().setDiskStamp(info.fromSave ? recovery::FileStamp() : info.disk);
  QTextCursor caret(edit->document());
  const int last = edit->document()->characterCount() - 1;
  caret.setPosition(std::clamp(info.anchor, 0, last));
  caret.setPosition(std::clamp(info.position, 0, last), QTextCursor::KeepAnchor);
  edit->setTextCursor(caret);
  edit->ensureCursorVisible();
  edit->setModified(true);
  child->EditMDIChange();
  // The copy is this instance's from now on, until the document is saved or closed.
  recovery::LeftCopy copy{copyPath, info};
  if (const int id = recovery::RecoveryStore::instance()->adopt(copy); id >= 0)
    child->findChild<recovery::DocumentRecovery *>()->adopt(id);
}

TMDIChildForm *TMainForm::NewDocumentWindow(const QString &caption)
{
  auto *child = new TMDIChildForm;
  const int earlier = int(documentWindows().size());
  QMdiSubWindow *sub = MdiArea->addSubWindow(child);
  sub->resize(sub->sizeHint().expandedTo(QSize(620, 340)));
  // Each new window a title bar's height further down and right than the last, starting
  // again at the top left once the next one would leave the area.
  const int step = std::max(16, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
  const QSize room = MdiArea->viewport()->size();
  const int fit = std::max(4, std::min((room.width() - sub->width()) / step, (room.height() - sub->height()) / step) + 1);
  sub->move((earlier % fit) * step, (earlier % fit) * step);
  child->setCaption(caption);
  sub->show();
  MdiArea->setActiveSubWindow(sub);
  return child;
}

void TMainForm::OpenDocumentWindow(const QString &fileName, tesmo::richedit::DocumentPrefetch *readAhead)
{
  TMDIChildForm *child = NewDocumentWindow(fileName);

  if (!QFileInfo::exists(fileName))
    return;
  // The arrow, not the hourglass, while the file loads; restored however the load ends.
  QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
  const bool loaded = LoadDocumentFile(child->EditMDI->Lines(), fileName, readAhead);
  if (loaded) {
    child->EditMDI->setModified(false);
    child->EditMDIChange();
    NoteRecentFile(fileName);
  } else {
    // Whatever the failed load left behind must not be offered for saving over the file.
    child->EditMDI->clear();
    child->EditMDI->setModified(false);
    closeDocumentWindow(child);
  }
}

void TMainForm::NewExecute()
{
  OpenDocumentWindow(QStringLiteral("Sans Nom") + QString::number(documentWindows().size() + 1));
}

void TMainForm::ShowHint(const QString &hint)
{
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  const QString text = bar < 0 ? hint : hint.mid(bar + 1);
  if (!text.isEmpty()) {
    StatusBar->setSimpleText(text);
    StatusBar->setSimplePanel(true);
  } else {
    StatusBar->setSimplePanel(false);
  }
}

void TMainForm::ReflectCaretPosition(TRichEdit *editor)
{
  if (StatusBar)
    ShowCaretPosition(editor, StatusBar);
}

void TMainForm::ReflectModified(bool modified)
{
  if (StatusBar)
    StatusBar->Panels[1]->setText(modified ? QStringLiteral("Modifié") : QString());
}

void TMainForm::PopupEditorMenu(const QPoint &globalPosition)
{
  if (PopupMenu1)
    PopupMenu1->exec(globalPosition);
}

void TMainForm::QuitExecute() { close(); }

void TMainForm::closeEvent(QCloseEvent *event)
{
  // Every document window is asked in turn; the first refusal cancels the whole close and
  // leaves every window open, also those that agreed (what they saved stays saved).
  const QList<TMDIChildForm *> windows = documentWindows();
  const QList<QPointer<TMDIChildForm>> pending(windows.begin(), windows.end());
  for (const QPointer<TMDIChildForm> &child : pending) {
    bool mayClose = true;
    guarded([&] { mayClose = !child || child->FormCloseQuery(); });
    if (!mayClose) {
      event->ignore();
      return;
    }
  }
  // All agreed: the windows close without being asked again.
  for (const QPointer<TMDIChildForm> &child : pending) {
    if (!child)
      continue;
    child->setProperty(kCloseAgreed, true);
    closeDocumentWindow(child);
  }
  event->accept();
}
