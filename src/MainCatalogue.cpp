// The main window's catalogue: the actions with their captions, hints, keys and images, the
// menus, the editors' pop-up menu, the toolbar buttons and the common dialogs; and the
// behaviour of the standard clipboard and window-arrangement actions.

#include "MainUnit.h"
#include "controls/Controls.h"
#include "ChildWinUnit.h"
#include "MainCommands.h"
#include "richedit/TRichEdit.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

struct ActionRow {
  QAction *TMainForm::*member;
  QStringView name;
  QStringView category;
  QStringView caption;
  QStringView hint; // "tooltip|status text", or one text for both
  QKeyCombination keys;
  int image; // index into ImagesListToolBar, -1 for none
  bool checkable;
};

constexpr QKeyCombination NoKeys{};

const ActionRow ActionTable[] = {
    {&TMainForm::HelpApp, u"HelpApp", u"Aide", u"Ai&de de Tesmo",
     u"Afficher l'aide|Affiche l'aide de Tesmo", Qt::Key_F1, 12, false},
    {&TMainForm::HelpAbout, u"HelpAbout", u"Aide", u"&A propos...",
     u"Affiche des informations sur le programme, le numéro de version et le copyright", NoKeys,
     -1, false},
    {&TMainForm::Undo, u"Undo", u"Edition", u"&Annuler", u"Annuler|Annule la dernière modification",
     Qt::CTRL | Qt::Key_Z, 3, false},
    {&TMainForm::New, u"New", u"Fichier", u"&Nouveau", u"Créer une nouvelle fiche|Crée une nouvelle fiche",
     NoKeys, 5, false},
    {&TMainForm::Open, u"Open", u"Fichier", u"&Ouvrir", u"Ouvrir un nouveau fichier|Ouvre un nouveau fichier",
     NoKeys, 6, false},
    {&TMainForm::FileSave, u"FileSave", u"Fichier", u"&Enregistrer",
     u"Enregistrer|Enregistre la fiche en cours", Qt::CTRL | Qt::Key_S, 7, false},
    {&TMainForm::FileSaveAs, u"FileSaveAs", u"Fichier", u"Enregistrer &sous...",
     u"Enregistre la fiche en cours sous un nouveau nom", NoKeys, -1, false},
    {&TMainForm::Quit, u"Quit", u"Fichier", u"&Quitter", u"Quitte l'application", Qt::Key_F4, -1, false},
    {&TMainForm::PrintMDI, u"PrintMDI", u"Fichier", u"&Imprimer", u"Imprimer|Imprime la fiche en cours",
     Qt::Key_F5, 8, false},
    {&TMainForm::EditCut, u"EditCut", u"Edition", u"Cou&per",
     u"Couper|Coupe la sélection et la met dans le Presse-papiers", Qt::CTRL | Qt::Key_X, 0, false},
    {&TMainForm::EditPaste, u"EditPaste", u"Edition", u"Co&ller", u"Coller|Insère le contenu du Presse-papiers",
     Qt::CTRL | Qt::Key_V, 2, false},
    {&TMainForm::EditCopy, u"EditCopy", u"Edition", u"&Copier",
     u"Copier|Copie la sélection et la met dans le Presse-papiers", Qt::CTRL | Qt::Key_C, 1, false},
    {&TMainForm::WindowCascade, u"WindowCascade", u"Fenêtre", u"&Cascade", u"Cascade", NoKeys, 11, false},
    {&TMainForm::WindowTileHorizontal, u"WindowTileHorizontal", u"Fenêtre", u"Mosaïque &horizontale",
     u"Mosaïque horizontale", NoKeys, 10, false},
    {&TMainForm::WindowTileVertical, u"WindowTileVertical", u"Fenêtre", u"Mosaïque &verticale",
     u"Mosaïque verticale", NoKeys, 9, false},
    {&TMainForm::WindowMinimizeAll, u"WindowMinimizeAll", u"Fenêtre", u"&Tout réduire", u"Tout réduire",
     NoKeys, -1, false},
    {&TMainForm::WindowArrangeAll, u"WindowArrangeAll", u"Fenêtre", u"&Tout réorganiser",
     u"Tout réorganiser", NoKeys, -1, false},
    {&TMainForm::FileExit, u"FileExit", u"Fichier", u"&Fermer", u"Fermer|Ferme la fiche en cours", NoKeys, -1,
     false},
    {&TMainForm::Bold, u"Bold", u"Style", u"Gras", u"Mettre en gras|Met en gras le texte sélectionné", NoKeys,
     13, true},
    {&TMainForm::Italic, u"Italic", u"Style", u"Italique",
     u"Mettre en italique|Met en italique le texte sélectionné", NoKeys, 14, true},
    {&TMainForm::Underline, u"Underline", u"Style", u"Souligner", u"Souligner|Souligne le texte sélectionné",
     NoKeys, 15, true},
    {&TMainForm::LeftAlign, u"LeftAlign", u"Mise en page", u"Alignement à gauche ",
     u"Aligner à gauche|Aligne à gauche le texte sélectionné", NoKeys, 17, true},
    {&TMainForm::Center, u"Center", u"Mise en page", u"Centrer", u"Centrer|Centre le texte sélectionné", NoKeys,
     18, true},
    {&TMainForm::RightAlign, u"RightAlign", u"Mise en page", u"Alignement à droite",
     u"Aligner à droite|Aligne à droite le texte sélectionné", NoKeys, 19, true},
    {&TMainForm::TextColor, u"TextColor", u"Style", u"Couleur du texte",
     u"Changer la couleur|Change la couleur du texte sélectionné", NoKeys, 16, false},
    {&TMainForm::Bullets, u"Bullets", u"Puces", u"Puces", u"Placer des puces|Place des puces", NoKeys, 20,
     true},
    {&TMainForm::InsertImage, u"InsertImage", u"Insertion", u"&Image",
     u"Insère une image dans la fiche en cours", NoKeys, 22, false},
    {&TMainForm::InsertFile, u"InsertFile", u"Insertion", u"&Fichier",
     u"Insère un fichier dans la fiche en cours", NoKeys, 21, false},
    {&TMainForm::Select, u"Select", u"Edition", u"&Tout sélectionner ", u"Sélectionne le texte en entier",
     Qt::CTRL | Qt::Key_A, -1, false},
    {&TMainForm::InsertDate, u"InsertDate", u"Insertion", u"&Date", u"Insère la date dans la fiche en cours",
     NoKeys, -1, false},
    {&TMainForm::InsertTime, u"InsertTime", u"Insertion", u"&Heure", u"Insère l'heure dans la fiche en cours",
     NoKeys, -1, false},
};

// Watches what the clipboard actions depend on besides the selection: the clipboard's text and
// the edit control that had the focus last. Asking the clipboard for its formats can mean a
// round trip to another program, too slow for every idle moment: the answer is kept until the
// clipboard changes. Opening a menu from the keyboard gives the focus to the menu bar for a
// while; the commands in the menu still work on the control the user was in.
class EditWatch : public QObject {
public:
  explicit EditWatch(QObject *parent) : QObject(parent)
  {
    setObjectName(QStringLiteral("EditWatch"));
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { m_known = false; });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
      if (now && !qobject_cast<QMenuBar *>(now) && !qobject_cast<QMenu *>(now))
        m_focus = now;
    });
    m_focus = QApplication::focusWidget();
  }
  bool hasText()
  {
    if (!m_known) {
      const QMimeData *data = QGuiApplication::clipboard()->mimeData();
      m_hasText = data && data->hasText();
      m_known = true;
    }
    return m_hasText;
  }
  QWidget *focus() const
  {
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QMenuBar *>(focus) || qobject_cast<QMenu *>(focus))
      return m_focus;
    return focus;
  }

private:
  bool m_known = false;
  bool m_hasText = false;
  QPointer<QWidget> m_focus;
};

EditWatch *editWatch(TMainForm *form)
{
  QObject *watch = form->findChild<QObject *>(QStringLiteral("EditWatch"), Qt::FindDirectChildrenOnly);
  return watch ? static_cast<EditWatch *>(watch) : new EditWatch(form);
}

// The edit control that the clipboard actions work on: the focused document editor or the font
// size field. The text field inside the font name box is part of a combo box, not an edit
// control of its own.
QWidget *clipboardTarget(TMainForm *form)
{
  QWidget *focus = editWatch(form)->focus();
  if (!focus || focus->window() != form)
    return nullptr;
  if (qobject_cast<QTextEdit *>(focus))
    return focus;
  if (qobject_cast<QLineEdit *>(focus) && !qobject_cast<QComboBox *>(focus->parentWidget())
      && !qobject_cast<QAbstractSpinBox *>(focus->parentWidget()))
    return focus;
  return nullptr;
}

bool targetHasSelection(QWidget *target)
{
  if (auto *text = qobject_cast<QTextEdit *>(target))
    return text->textCursor().hasSelection();
  if (auto *line = qobject_cast<QLineEdit *>(target))
    return line->hasSelectedText();
  return false;
}

void editCut(TMainForm *form)
{
  QWidget *target = clipboardTarget(form);
  if (auto *text = qobject_cast<QTextEdit *>(target))
    text->cut();
  else if (auto *line = qobject_cast<QLineEdit *>(target))
    line->cut();
}

void editCopy(TMainForm *form)
{
  QWidget *target = clipboardTarget(form);
  if (auto *text = qobject_cast<QTextEdit *>(target))
    text->copy();
  else if (auto *line = qobject_cast<QLineEdit *>(target))
    line->copy();
}

void editPaste(TMainForm *form)
{
  QWidget *target = clipboardTarget(form);
  if (auto *rich = qobject_cast<TRichEdit *>(target))
    rich->PasteFromClipboard();
  else if (auto *text = qobject_cast<QTextEdit *>(target))
    text->paste();
  else if (auto *line = qobject_cast<QLineEdit *>(target))
    line->paste();
}

// Document windows in front-to-back order, the ones the arrangement commands move.
QList<QMdiSubWindow *> frontToBack(QMdiArea *area)
{
  QList<QMdiSubWindow *> windows = area->subWindowList(QMdiArea::StackingOrder);
  std::reverse(windows.begin(), windows.end());
  windows.removeIf([](QMdiSubWindow *w) { return w->isHidden(); }); // closed, not yet deleted
  return windows;
}

// Room taken by the row of minimised windows at the bottom of the area.
int minimisedRowHeight(const QList<QMdiSubWindow *> &windows)
{
  int height = 0;
  for (QMdiSubWindow *w : windows)
    if (w->isMinimized())
      height = std::max(height, w->height());
  return height;
}

// Horizontal tiling stacks the windows in full-width strips one above the other; vertical
// tiling puts them side by side in full-height columns. Minimised windows keep their place.
void tileSubWindows(QMdiArea *area, Qt::Orientation stacking)
{
  const QList<QMdiSubWindow *> all = frontToBack(area);
  QList<QMdiSubWindow *> tiled;
  for (QMdiSubWindow *w : all)
    if (!w->isMinimized())
      tiled.append(w);
  if (tiled.isEmpty())
    return;
  QRect room = area->viewport()->rect();
  room.setBottom(room.bottom() - minimisedRowHeight(all));
  const int n = int(tiled.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow *w = tiled.at(i);
    if (w->isMaximized())
      w->showNormal();
    QRect cell;
    if (stacking == Qt::Vertical) { // strips one above the other
      const int top = room.top() + room.height() * i / n;
      const int bottom = room.top() + room.height() * (i + 1) / n;
      cell = QRect(room.left(), top, room.width(), bottom - top);
    } else { // columns side by side
      const int left = room.left() + room.width() * i / n;
      const int right = room.left() + room.width() * (i + 1) / n;
      cell = QRect(left, room.top(), right - left, room.height());
    }
    w->setGeometry(cell);
  }
}

// Lines the minimised windows up along the bottom edge, left to right, in rows going upwards.
void arrangeMinimised(QMdiArea *area)
{
  QList<QMdiSubWindow *> icons;
  for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
    if (w->isMinimized() && !w->isHidden())
      icons.append(w);
  const QRect room = area->viewport()->rect();
  int x = room.left();
  int rowBottom = room.bottom() + 1;
  int rowHeight = 0;
  for (QMdiSubWindow *w : icons) {
    const QSize size = w->size();
    if (x > room.left() && x + size.width() > room.right() + 1) {
      x = room.left();
      rowBottom -= rowHeight;
      rowHeight = 0;
    }
    w->move(x, rowBottom - size.height());
    x += size.width();
    rowHeight = std::max(rowHeight, size.height());
  }
}

void minimiseAll(QMdiArea *area)
{
  for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
    if (!w->isHidden())
      w->showMinimized();
  arrangeMinimised(area);
}

void closeActiveDocument(TMainForm *form)
{
  TMDIChildForm *child = form->activeDocumentWindow();
  if (!child)
    return;
  if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget()))
    sub->close();
  else
    child->close();
}

// Action shortcuts come before the keys of the focused control, as the users of this program
// expect: Ctrl+Z in an editor is the Undo command with its two looks, Ctrl+A is Select all.
// A disabled action leaves the key to the control.
class ShortcutPriority : public QObject {
public:
  ShortcutPriority(TMainForm *form) : QObject(form), m_form(form) { qApp->installEventFilter(this); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() != QEvent::ShortcutOverride)
      return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_form)
      return false;
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    const auto actions = m_form->ActionList->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction *action : actions)
      if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed)
        return true; // not accepted: the shortcut map runs the action
    return false;
  }

private:
  TMainForm *m_form;
};

// The picture dialog shows the selected picture beside the file list.
void addPicturePreview(QFileDialog *dialog)
{
  auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
  if (!grid)
    return;
  auto *preview = new QLabel(dialog);
  preview->setObjectName(QStringLiteral("PicturePreview"));
  preview->setFixedSize(160, 160);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    const QSize box = preview->contentsRect().size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
      reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
      preview->clear();
    else
      preview->setPixmap(QPixmap::fromImage(image.width() > box.width() || image.height() > box.height()
                                                ? image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                                : image));
  });
}

QFileDialog *makeFileDialog(TMainForm *form, const QString &name, QFileDialog::AcceptMode mode,
                            QFileDialog::FileMode fileMode)
{
  auto *dialog = new QFileDialog(form);
  dialog->setObjectName(name);
  dialog->setOption(QFileDialog::DontUseNativeDialog); // the options below apply only to Qt's own
  dialog->setAcceptMode(mode);
  dialog->setFileMode(fileMode);
  dialog->setSizeGripEnabled(true);
  return dialog;
}

} // namespace

QString HintTooltip(const QString &hint)
{
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.left(bar);
}

QString HintStatusText(const QString &hint)
{
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

void SetActionLook(TMainForm *form, QAction *action, const QString &caption, int imageIndex,
                   const QString &hint)
{
  if (action->text() != caption)
    action->setText(caption);
  if (action->property("ImageIndex").toInt() != imageIndex || !action->property("ImageIndex").isValid()) {
    action->setProperty("ImageIndex", imageIndex);
    action->setIcon(imageIndex >= 0 && imageIndex < form->ImagesListToolBar.size()
                        ? form->ImagesListToolBar.at(imageIndex)
                        : QIcon());
  }
  if (action->property("Hint").toString() != hint || !action->property("Hint").isValid()) {
    action->setProperty("Hint", hint);
    action->setToolTip(HintTooltip(hint));
    action->setStatusTip(HintStatusText(hint));
  }
}

void SetActionEnabled(QAction *action, bool enabled)
{
  if (action->isEnabled() != enabled)
    action->setEnabled(enabled);
}

bool ExecuteFileDialog(QFileDialog *dialog)
{
  const QString last = DialogFileName(dialog);
  if (!last.isEmpty())
    dialog->selectFile(last);
  const int result = dialog->exec();
  // A name typed in full and confirmed with Enter leaves the name completion's list open, and
  // that list keeps the keyboard from the window: it goes with the dialog.
  for (QCompleter *completer : dialog->findChildren<QCompleter *>())
    if (completer->popup())
      completer->popup()->hide();
  if (result != QDialog::Accepted)
    return false;
  const QStringList files = dialog->selectedFiles();
  dialog->setProperty("Files", files);
  return true;
}

QString DialogFileName(const QFileDialog *dialog)
{
  return DialogFiles(dialog).value(0);
}

QStringList DialogFiles(const QFileDialog *dialog)
{
  return dialog->property("Files").toStringList();
}

void UpdateStandardActions(TMainForm *form)
{
  if (!form->EditCut)
    return;
  QWidget *target = clipboardTarget(form);
  const bool selection = target && targetHasSelection(target);
  SetActionEnabled(form->EditCut, selection);
  SetActionEnabled(form->EditCopy, selection);
  SetActionEnabled(form->EditPaste, target && editWatch(form)->hasText());

  const bool anyWindow = form->MdiArea && !form->documentWindows().isEmpty();
  for (QAction *a : {form->WindowCascade, form->WindowTileHorizontal, form->WindowTileVertical,
                     form->WindowMinimizeAll, form->WindowArrangeAll})
    SetActionEnabled(a, anyWindow);
  SetActionEnabled(form->FileExit, form->activeDocumentWindow() != nullptr);
}

void TMainForm::CreateActionList()
{
  for (int i = 0; i < 24; ++i)
    ImagesListToolBar.append(QIcon(QStringLiteral(":/icons/%1.svg").arg(i, 2, 10, QChar(u'0'))));

  ActionList = new QObject(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  for (const ActionRow &row : ActionTable) {
    auto *action = new QAction(ActionList);
    action->setObjectName(row.name.toString());
    action->setProperty("Category", row.category.toString());
    SetActionLook(this, action, row.caption.toString(), row.image, row.hint.toString());
    if (row.keys != NoKeys)
      action->setShortcut(QKeySequence(row.keys));
    action->setShortcutVisibleInContextMenu(true);
    action->setCheckable(row.checkable);
    this->*row.member = action;
  }
  // Every shortcut works wherever the focus is in the main window.
  addActions(ActionList->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly));
  new ShortcutPriority(this);
  editWatch(this);
  InstallIdleHook(this);

  // The alignment handler reads the alignment from the action: 0 left, 1 right, 2 centre.
  LeftAlign->setData(0);
  RightAlign->setData(1);
  Center->setData(2);
  AlignGroup = new QActionGroup(ActionList);
  AlignGroup->setObjectName(QStringLiteral("AlignGroup"));
  AlignGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  for (QAction *a : {LeftAlign, Center, RightAlign}) {
    AlignGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { AlignButtonsExecute(a); });
  }

  connect(HelpApp, &QAction::triggered, this, &TMainForm::HelpAppExecute);
  connect(HelpAbout, &QAction::triggered, this, &TMainForm::HelpAboutExecute);
  connect(Undo, &QAction::triggered, this, &TMainForm::UndoExecute);
  connect(New, &QAction::triggered, this, &TMainForm::NewExecute);
  connect(Open, &QAction::triggered, this, &TMainForm::OpenExecute);
  connect(FileSave, &QAction::triggered, this, &TMainForm::FileSaveExecute);
  connect(FileSaveAs, &QAction::triggered, this, &TMainForm::FileSaveAsExecute);
  connect(Quit, &QAction::triggered, this, &TMainForm::QuitExecute);
  connect(PrintMDI, &QAction::triggered, this, &TMainForm::PrintMDIExecute);
  connect(Bold, &QAction::triggered, this, &TMainForm::BoldExecute);
  connect(Italic, &QAction::triggered, this, &TMainForm::ItalicExecute);
  connect(Underline, &QAction::triggered, this, &TMainForm::UnderlineExecute);
  connect(TextColor, &QAction::triggered, this, &TMainForm::TextColorExecute);
  connect(Bullets, &QAction::triggered, this, &TMainForm::BulletsExecute);
  connect(InsertImage, &QAction::triggered, this, &TMainForm::InsertImageExecute);
  connect(InsertFile, &QAction::triggered, this, &TMainForm::InsertFileExecute);
  connect(Select, &QAction::triggered, this, &TMainForm::SelectExecute);
  connect(InsertDate, &QAction::triggered, this, &TMainForm::InsertDateExecute);
  connect(InsertTime, &QAction::triggered, this, &TMainForm::InsertTimeExecute);

  // The standard actions carry their own behaviour.
  connect(EditCut, &QAction::triggered, this, [this] { editCut(this); });
  connect(EditCopy, &QAction::triggered, this, [this] { editCopy(this); });
  connect(EditPaste, &QAction::triggered, this, [this] { editPaste(this); });
  connect(WindowCascade, &QAction::triggered, this, [this] { MdiArea->cascadeSubWindows(); });
  connect(WindowTileHorizontal, &QAction::triggered, this, [this] { tileSubWindows(MdiArea, Qt::Vertical); });
  connect(WindowTileVertical, &QAction::triggered, this, [this] { tileSubWindows(MdiArea, Qt::Horizontal); });
  connect(WindowMinimizeAll, &QAction::triggered, this, [this] { minimiseAll(MdiArea); });
  connect(WindowArrangeAll, &QAction::triggered, this, [this] { arrangeMinimised(MdiArea); });
  connect(FileExit, &QAction::triggered, this, [this] { closeActiveDocument(this); });

  // Document commands stay disabled until the first update finds a document window.
  for (QAction *a : {Undo, InsertDate, InsertTime, InsertImage, InsertFile, Bullets, Select, TextColor,
                     LeftAlign, RightAlign, Center, Underline, Italic, Bold, FileSave, FileSaveAs, PrintMDI,
                     EditCut, EditCopy, EditPaste, WindowCascade, WindowTileHorizontal, WindowTileVertical,
                     WindowMinimizeAll, WindowArrangeAll, FileExit})
    a->setEnabled(false);
}

void TMainForm::CreateMainMenu()
{
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  auto addMenu = [this, bar](QMenu *&menu, const QString &name, const QString &caption, const QString &hint) {
    menu = new QMenu(caption, this);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    if (!hint.isEmpty()) {
      menu->menuAction()->setProperty("Hint", hint);
      menu->menuAction()->setStatusTip(HintStatusText(hint));
    }
    bar->addMenu(menu);
  };

  addMenu(MFile, QStringLiteral("MFile"), QStringLiteral("&Fichier"), QStringLiteral("Commande de fichiers"));
  MFile->addActions({New, Open});
  MFile->addSeparator();
  MFile->addActions({FileSave, FileSaveAs, FileExit});
  MFile->addSeparator();
  MFile->addAction(PrintMDI);
  MFile->addSeparator();
  MFile->addAction(Quit);

  addMenu(MEdit, QStringLiteral("MEdit"), QStringLiteral("&Edition"), QStringLiteral("Commandes d'édition"));
  MEdit->addActions({Undo, EditCut, EditCopy, EditPaste});
  MEdit->addSeparator();
  MEdit->addAction(Select);

  addMenu(Insertion1, QStringLiteral("Insertion1"), QStringLiteral("&Insertion"), QString());
  Insertion1->addActions({InsertImage, InsertFile});
  Insertion1->addSeparator();
  MdateHeure = Insertion1->addMenu(ImagesListToolBar.value(23), QStringLiteral("&Date et heure"));
  MdateHeure->setObjectName(QStringLiteral("MdateHeure"));
  MdateHeure->menuAction()->setObjectName(QStringLiteral("MdateHeure"));
  MdateHeure->menuAction()->setProperty("ImageIndex", 23);
  MdateHeure->addActions({InsertDate, InsertTime});

  addMenu(MWindow, QStringLiteral("MWindow"), QStringLiteral("Fe&nêtre"),
          QStringLiteral("Commandes relatives au fenêtres"));
  MWindow->addActions({WindowCascade, WindowTileVertical, WindowTileHorizontal, WindowMinimizeAll,
                       WindowArrangeAll});
  // The window list below the commands: the open document windows, the active one checked.
  connect(MWindow, &QMenu::aboutToShow, this, [this] {
    const auto old = MWindow->findChildren<QAction *>(QStringLiteral("WindowListEntry"));
    for (QAction *a : old) {
      MWindow->removeAction(a);
      delete a;
    }
    const QList<TMDIChildForm *> windows = documentWindows();
    if (windows.isEmpty())
      return;
    auto *separator = new QAction(MWindow);
    separator->setObjectName(QStringLiteral("WindowListEntry"));
    separator->setSeparator(true);
    MWindow->addAction(separator);
    for (TMDIChildForm *child : windows) {
      auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget());
      auto *entry = new QAction(child->Caption().replace(u'&', QStringLiteral("&&")), MWindow);
      entry->setObjectName(QStringLiteral("WindowListEntry"));
      entry->setCheckable(true);
      entry->setChecked(sub == MdiArea->activeSubWindow());
      connect(entry, &QAction::triggered, MdiArea, [this, sub = QPointer<QMdiSubWindow>(sub)] {
        if (sub)
          MdiArea->setActiveSubWindow(sub);
      });
      MWindow->addAction(entry);
    }
  });

  addMenu(MHelp, QStringLiteral("MHelp"), QStringLiteral("&Aide"), QStringLiteral("Rubriques d'aide"));
  MHelp->addActions({HelpApp, HelpAbout});
}

void TMainForm::CreateToolBarButtons()
{
  auto button = [this](QToolBar *bar, QToolButton *&field, const QString &name, QAction *action) {
    field = new QToolButton(bar);
    field->setObjectName(name);
    field->setDefaultAction(action);
    field->setAutoRaise(true);
    field->setIconSize(QSize(16, 16));
    field->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(field)->setObjectName(name);
  };

  button(ToolBar, ToolNew, QStringLiteral("ToolNew"), New);
  button(ToolBar, ToolOpen, QStringLiteral("ToolOpen"), Open);
  button(ToolBar, ToolSave, QStringLiteral("ToolSave"), FileSave);
  button(ToolBar, ToolPrint, QStringLiteral("ToolPrint"), PrintMDI);
  addToolBarSeparator(ToolBar, QStringLiteral("ToolSep1"));
  button(ToolBar, ToolUndo, QStringLiteral("ToolUndo"), Undo);
  button(ToolBar, ToolCut, QStringLiteral("ToolCut"), EditCut);
  button(ToolBar, ToolCopy, QStringLiteral("ToolCopy"), EditCopy);
  button(ToolBar, ToolPaste, QStringLiteral("ToolPaste"), EditPaste);
  addToolBarSeparator(ToolBar, QStringLiteral("ToolButton14"));
  button(ToolBar, ToolCascade, QStringLiteral("ToolCascade"), WindowCascade);
  button(ToolBar, ToolHorz, QStringLiteral("ToolHorz"), WindowTileHorizontal);
  button(ToolBar, ToolVert, QStringLiteral("ToolVert"), WindowTileVertical);

  button(ToolBar2, ToolButton3, QStringLiteral("ToolButton3"), HelpApp);

  addToolBarSeparator(ToolBar1, QStringLiteral("ToolButton2"));
  button(ToolBar1, ToolBold, QStringLiteral("ToolBold"), Bold);
  button(ToolBar1, ToolItalic, QStringLiteral("ToolItalic"), Italic);
  button(ToolBar1, ToolUnderline, QStringLiteral("ToolUnderline"), Underline);
  button(ToolBar1, ToolButton6, QStringLiteral("ToolButton6"), TextColor);
  addToolBarSeparator(ToolBar1, QStringLiteral("ToolButton7"));
  button(ToolBar1, ToolLeftAlign, QStringLiteral("ToolLeftAlign"), LeftAlign);
  button(ToolBar1, ToolCenter, QStringLiteral("ToolCenter"), Center);
  button(ToolBar1, ToolRightAlign, QStringLiteral("ToolRightAlign"), RightAlign);
  addToolBarSeparator(ToolBar1, QStringLiteral("ToolButton11"));
  button(ToolBar1, ToolBullets, QStringLiteral("ToolBullets"), Bullets);
}

void TMainForm::CreatePopupMenu()
{
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addActions({FileSave, FileSaveAs});
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({EditCopy, EditCut, EditPaste});
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(Select);
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({InsertImage, InsertFile, InsertDate, InsertTime});
}

void TMainForm::CreateDialogs()
{
  OpenDialog.setMaker([this] {
    QFileDialog *dialog = makeFileDialog(this, QStringLiteral("OpenDialog"), QFileDialog::AcceptOpen, QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("rtf"));
    // The labels read as they stand; the patterns Qt filters by follow them, hidden.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(
        {QStringLiteral("Fichier rtf (*.rtf) (*.rtf)"), QStringLiteral("Tous les fichiers [*.*] (*)")});
    return dialog;
  });

  // The save routine asks before replacing a file, so the dialog does not.
  SaveDialog.setMaker([this] {
    QFileDialog *dialog = makeFileDialog(this, QStringLiteral("SaveDialog"), QFileDialog::AcceptSave, QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setDefaultSuffix(QStringLiteral("rtf"));
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(
        {QStringLiteral("Fichiers rtf (*.rtf) (*.rtf)"), QStringLiteral("Tous les fichiers(*.*) (*)")});
    return dialog;
  });

  OpenDialog1.setMaker([this] {
    return makeFileDialog(this, QStringLiteral("OpenDialog1"), QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
  });

  OpenPictureDialog1.setMaker([this] {
    QFileDialog *dialog =
        makeFileDialog(this, QStringLiteral("OpenPictureDialog1"), QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
    dialog->setNameFilters({
        QStringLiteral("Tout (*.jpg *.jpeg *.bmp *.ico *.emf *.wmf)"),
        QStringLiteral("Fichier image JPEG (*.jpg)"),
        QStringLiteral("Fichier image JPEG (*.jpeg)"),
        QStringLiteral("Bitmaps (*.bmp)"),
        QStringLiteral("Icônes (*.ico)"),
        QStringLiteral("MétaFichiers évolués (*.emf)"),
        QStringLiteral("MétaFichiers (*.wmf)"),
    });
    addPicturePreview(dialog);
    return dialog;
  });

  // The colour dialog opens on the colour last chosen in it, black at first; a cancelled run
  // leaves that colour as it was.
  ColorDialog = new QColorDialog(Qt::black, this);
  ColorDialog->setObjectName(QStringLiteral("ColorDialog"));
  ColorDialog->setOption(QColorDialog::DontUseNativeDialog);
  ColorDialog->setProperty("Color", QColor(Qt::black));
  connect(ColorDialog, &QColorDialog::colorSelected, ColorDialog,
          [this](const QColor &color) { ColorDialog->setProperty("Color", color); });
  connect(ColorDialog, &QDialog::rejected, ColorDialog,
          [this] { ColorDialog->setCurrentColor(ColorDialog->property("Color").value<QColor>()); });
}
