// The main window's catalogue: the actions with their captions, hints, keys and images, the
// menus, the editors' pop-up menu, the toolbar buttons and the common dialogs; and the
// behaviour of the standard clipboard and window-arrangement actions.

#include "MainUnit.h"
#include "controls/Controls.h"
#include "ChildWinUnit.h"
#include "MainCommands.h"
#include "image/CompleteImage.h"
#include "richedit/TRichEdit.h"
#include "shell/FileTypeIcon.h"
#include "shell/RegularFile.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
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
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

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

// The clipboard commands work on the focused edit control; pasting into a document editor
// goes through its own paste, which brings rich text in through the RTF engine.
enum class ClipboardCommand { Cut, Copy, Paste };

void runClipboardCommand(TMainForm &form, ClipboardCommand command)
{
  QWidget *target = clipboardTarget(&form);
  if (auto *rich = qobject_cast<TRichEdit *>(target); rich && command == ClipboardCommand::Paste)
    rich->PasteFromClipboard();
  else if (rich && command == ClipboardCommand::Cut)
    rich->CutToClipboard();
  else if (auto *text = qobject_cast<QTextEdit *>(target))
    command == ClipboardCommand::Cut ? text->cut() : command == ClipboardCommand::Copy ? text->copy() : text->paste();
  else if (auto *line = qobject_cast<QLineEdit *>(target))
    command == ClipboardCommand::Cut ? line->cut() : command == ClipboardCommand::Copy ? line->copy() : line->paste();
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

// Cascades the windows that are not minimised from the top left, each a title bar's height
// below and right of the one behind it, the active one in front. A window keeps its size
// where it fits; one that would reach past the area is cut to the room left, but never below
// the design size of a document window (as far as the area holds it; past that the area
// scrolls). The places start again at the top left once less than half a window of that
// size would show.
void cascadeSubWindows(QMdiArea *area)
{
  const QList<QMdiSubWindow *> all = frontToBack(area);
  QList<QMdiSubWindow *> windows;
  for (auto it = all.rbegin(); it != all.rend(); ++it) // back to front
    if (!(*it)->isMinimized())
      windows.append(*it);
  if (windows.isEmpty())
    return;
  QRect room = area->viewport()->rect();
  room.setBottom(room.bottom() - minimisedRowHeight(all));
  const int step = std::max(16, windows.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first()));
  const QSize least = QSize(612, 315).boundedTo(room.size());
  QMdiSubWindow *active = area->activeSubWindow();
  int slot = 0;
  for (QMdiSubWindow *w : windows) {
    if (w->isMaximized())
      w->showNormal();
    QPoint at = room.topLeft() + QPoint(slot * step, slot * step);
    if (at.x() + least.width() / 2 > room.right() + 1 || at.y() + least.height() / 2 > room.bottom() + 1) {
      slot = 0;
      at = room.topLeft();
    }
    const QSize space(room.right() + 1 - at.x(), room.bottom() + 1 - at.y());
    QSize size = w->size();
    if (size.width() > space.width() || size.height() > space.height())
      size = size.boundedTo(space).expandedTo(least);
    w->setGeometry(QRect(at, size));
    w->raise();
    ++slot;
  }
  if (active && !active->isMinimized())
    area->setActiveSubWindow(active);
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

void closeActiveDocument(TMainForm &form)
{
  TMDIChildForm *child = form.activeDocumentWindow();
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
    // In the font name and size fields Ctrl+A selects the field's text, not the document.
    const auto *combo = qobject_cast<QComboBox *>(widget);
    if ((qobject_cast<QLineEdit *>(widget) || (combo && combo->isEditable()))
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll))
      return false;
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
    // Only a regular file is read, never waiting on it.
    QFile file;
    if (tesmo::shell::openRegularFile(path, file) != tesmo::shell::FileRefusal::None) {
      preview->clear();
      return;
    }
    // As the picture would be inserted: whole, or not at all.
    constexpr qint64 kMaxBytes = qint64(64) << 20;
    const QByteArray data = file.size() <= kMaxBytes ? file.readAll() : QByteArray();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader(&buffer).format();
    const QImage image = format.isEmpty() ? QImage() : tesmo::image::readComplete(data, format, kMaxBytes);
    const QSize box = preview->contentsRect().size();
    if (image.isNull())
      preview->clear();
    else
      preview->setPixmap(QPixmap::fromImage(image.width() > box.width() || image.height() > box.height()
                                                ? image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                                : image));
  });
}

// The names in the dialog's name field, as full paths: one name, or several in double quotes.
QStringList typedFileNames(const QFileDialog *dialog)
{
  const auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  const QString text = edit ? edit->text().trimmed() : QString();
  QStringList names;
  if (!text.contains(u'"')) {
    if (!text.isEmpty())
      names << text;
  } else {
    const QStringList tokens = text.split(u'"');
    for (qsizetype i = 1; i < tokens.size(); i += 2) // the quoted ones; between them, blanks
      if (!tokens.at(i).isEmpty())
        names << tokens.at(i);
  }
  QStringList files;
  for (QString name : std::as_const(names)) {
    if (name == u'~' || name.startsWith(QStringLiteral("~/")))
      name = QDir::homePath() + name.mid(1);
    files << QDir::cleanPath(dialog->directory().absoluteFilePath(name));
  }
  return files;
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
  // Entries are typed by their names: a look at their content could wait for good.
  static tesmo::shell::FileNameIconProvider iconProvider;
  dialog->setIconProvider(&iconProvider);
  return dialog;
}

// --- The catalogue ------------------------------------------------------------------------------
//
// Every command is one row of CommandTable: its action's name (and the field that holds it, if
// any), category, caption, hint, keys, image, where it shows (menu, pop-up menu, toolbar), when
// it is enabled, and what runs it. The action list, the menus, the pop-up menu, the toolbar
// buttons and the command-state update are all built from the rows, in the table's order.

// The menus, by the MenuTable row that makes each.
enum class Menu { None, File, Edit, Insertion, DateTime, Window, Help };
// The toolbars: ToolBar (file, edit, windows), ToolBar2 (help), ToolBar1 (fonts and formats).
enum class Bar { None, Commands, Help, Format };

// When a command is enabled; the command-state update gives each row its rule's answer.
enum class Enabled {
  Always,
  Document,      // a document window is active
  Modified,      // ... and its text has changed (Undo)
  Selection,     // the focused edit control has a selection (Cut, Copy)
  ClipboardText, // an edit control has the focus and the clipboard holds text (Paste)
  AnyWindow,     // a document window exists (the window arrangements)
  Zoomable,      // a document window is active and the build can zoom its view
};

// A place in a menu or the pop-up menu. Positions count in tens by group (11, 12, then 21...);
// a separator stands between two groups.
struct MenuPlace {
  Menu menu = Menu::None;
  int position = 0;
};

// A button on a toolbar, left to right by position; separator names the gap before it, if any.
struct ToolPlace {
  Bar bar = Bar::None;
  int position = 0;
  QToolButton *TMainForm::*button = nullptr;
  QStringView name;
  QStringView separator;
};

struct CommandRow {
  QAction *TMainForm::*member = nullptr; // the main window's field for the action, if it has one
  QStringView name;
  QStringView category;
  QStringView caption;
  QStringView hint; // "tooltip|status text", or one text for both
  QKeyCombination keys{};
  int image = -1; // index into ImagesListToolBar, -1 for none
  bool checkable = false;
  int tag = -1; // the alignment an alignment action carries (0 left, 1 right, 2 centre)
  Enabled enabled = Enabled::Always;
  MenuPlace menu{};
  int popup = 0; // position in the editors' pop-up menu (as in a menu), 0 when not in it
  ToolPlace tool{};
  // What runs it: a handler of the main window, the alignment handler (given the action), or
  // the behaviour of a standard action.
  void (TMainForm::*execute)() = nullptr;
  void (TMainForm::*executeWithSender)(QAction *) = nullptr;
  void (*standard)(TMainForm &form) = nullptr;
};

struct MenuRow {
  QMenu *TMainForm::*member;
  Menu menu;
  QStringView name;
  QStringView caption;
  QStringView hint;
  MenuPlace place; // in the menu bar, in table order, when place.menu is None
  int image;
};

const MenuRow MenuTable[] = {
    {&TMainForm::MFile, Menu::File, u"MFile", u"&Fichier", u"Commande de fichiers", {}, -1},
    {&TMainForm::MEdit, Menu::Edit, u"MEdit", u"&Edition", u"Commandes d'édition", {}, -1},
    {&TMainForm::Insertion1, Menu::Insertion, u"Insertion1", u"&Insertion", u"", {}, -1},
    {&TMainForm::MdateHeure, Menu::DateTime, u"MdateHeure", u"&Date et heure", u"", {Menu::Insertion, 21}, 23},
    {&TMainForm::MWindow, Menu::Window, u"MWindow", u"Fe&nêtre", u"Commandes relatives au fenêtres", {}, -1},
    {&TMainForm::MHelp, Menu::Help, u"MHelp", u"&Aide", u"Rubriques d'aide", {}, -1},
};

const CommandRow CommandTable[] = {
    {.member = &TMainForm::HelpApp, .name = u"HelpApp", .category = u"Aide", .caption = u"Ai&de de Tesmo",
     .hint = u"Afficher l'aide|Affiche l'aide de Tesmo", .keys = Qt::Key_F1, .image = 12,
     .menu = {Menu::Help, 11}, .tool = {Bar::Help, 1, &TMainForm::ToolButton3, u"ToolButton3"},
     .execute = &TMainForm::HelpAppExecute},
    {.member = &TMainForm::HelpAbout, .name = u"HelpAbout", .category = u"Aide", .caption = u"&A propos...",
     .hint = u"Affiche des informations sur le programme, le numéro de version et le copyright",
     .menu = {Menu::Help, 12}, .execute = &TMainForm::HelpAboutExecute},
    {.member = &TMainForm::Undo, .name = u"Undo", .category = u"Edition", .caption = u"&Annuler",
     .hint = u"Annuler|Annule la dernière modification", .keys = Qt::CTRL | Qt::Key_Z, .image = 3,
     .enabled = Enabled::Modified, .menu = {Menu::Edit, 11},
     .tool = {Bar::Commands, 21, &TMainForm::ToolUndo, u"ToolUndo", u"ToolSep1"}, .execute = &TMainForm::UndoExecute},
    {.member = &TMainForm::New, .name = u"New", .category = u"Fichier", .caption = u"&Nouveau",
     .hint = u"Créer une nouvelle fiche|Crée une nouvelle fiche", .image = 5, .menu = {Menu::File, 11},
     .tool = {Bar::Commands, 11, &TMainForm::ToolNew, u"ToolNew"}, .execute = &TMainForm::NewExecute},
    {.member = &TMainForm::Open, .name = u"Open", .category = u"Fichier", .caption = u"&Ouvrir",
     .hint = u"Ouvrir un nouveau fichier|Ouvre un nouveau fichier", .image = 6, .menu = {Menu::File, 12},
     .tool = {Bar::Commands, 12, &TMainForm::ToolOpen, u"ToolOpen"}, .execute = &TMainForm::OpenExecute},
    {.member = &TMainForm::FileSave, .name = u"FileSave", .category = u"Fichier", .caption = u"&Enregistrer",
     .hint = u"Enregistrer|Enregistre la fiche en cours", .keys = Qt::CTRL | Qt::Key_S, .image = 7,
     .enabled = Enabled::Document, .menu = {Menu::File, 21}, .popup = 11,
     .tool = {Bar::Commands, 13, &TMainForm::ToolSave, u"ToolSave"}, .execute = &TMainForm::FileSaveExecute},
    {.member = &TMainForm::FileSaveAs, .name = u"FileSaveAs", .category = u"Fichier",
     .caption = u"Enregistrer &sous...", .hint = u"Enregistre la fiche en cours sous un nouveau nom",
     .enabled = Enabled::Document, .menu = {Menu::File, 22}, .popup = 12, .execute = &TMainForm::FileSaveAsExecute},
    {.member = &TMainForm::Quit, .name = u"Quit", .category = u"Fichier", .caption = u"&Quitter",
     .hint = u"Quitte l'application", .keys = Qt::Key_F4, .menu = {Menu::File, 41},
     .execute = &TMainForm::QuitExecute},
    {.member = &TMainForm::PrintMDI, .name = u"PrintMDI", .category = u"Fichier", .caption = u"&Imprimer",
     .hint = u"Imprimer|Imprime la fiche en cours", .keys = Qt::Key_F5, .image = 8, .enabled = Enabled::Document,
     .menu = {Menu::File, 31}, .tool = {Bar::Commands, 14, &TMainForm::ToolPrint, u"ToolPrint"},
     .execute = &TMainForm::PrintMDIExecute},
    {.member = &TMainForm::EditCut, .name = u"EditCut", .category = u"Edition", .caption = u"Cou&per",
     .hint = u"Couper|Coupe la sélection et la met dans le Presse-papiers", .keys = Qt::CTRL | Qt::Key_X,
     .image = 0, .enabled = Enabled::Selection, .menu = {Menu::Edit, 12}, .popup = 22,
     .tool = {Bar::Commands, 22, &TMainForm::ToolCut, u"ToolCut"},
     .standard = [](TMainForm &form) { runClipboardCommand(form, ClipboardCommand::Cut); }},
    {.member = &TMainForm::EditPaste, .name = u"EditPaste", .category = u"Edition", .caption = u"Co&ller",
     .hint = u"Coller|Insère le contenu du Presse-papiers", .keys = Qt::CTRL | Qt::Key_V, .image = 2,
     .enabled = Enabled::ClipboardText, .menu = {Menu::Edit, 14}, .popup = 23,
     .tool = {Bar::Commands, 24, &TMainForm::ToolPaste, u"ToolPaste"},
     .standard = [](TMainForm &form) { runClipboardCommand(form, ClipboardCommand::Paste); }},
    {.member = &TMainForm::EditCopy, .name = u"EditCopy", .category = u"Edition", .caption = u"&Copier",
     .hint = u"Copier|Copie la sélection et la met dans le Presse-papiers", .keys = Qt::CTRL | Qt::Key_C, .image = 1,
     .enabled = Enabled::Selection, .menu = {Menu::Edit, 13}, .popup = 21,
     .tool = {Bar::Commands, 23, &TMainForm::ToolCopy, u"ToolCopy"},
     .standard = [](TMainForm &form) { runClipboardCommand(form, ClipboardCommand::Copy); }},
    {.member = &TMainForm::WindowCascade, .name = u"WindowCascade", .category = u"Fenêtre", .caption = u"&Cascade",
     .hint = u"Cascade", .image = 11, .enabled = Enabled::AnyWindow, .menu = {Menu::Window, 11},
     .tool = {Bar::Commands, 31, &TMainForm::ToolCascade, u"ToolCascade", u"ToolButton14"},
     .standard = [](TMainForm &form) { cascadeSubWindows(form.MdiArea); }},
    {.member = &TMainForm::WindowTileHorizontal, .name = u"WindowTileHorizontal", .category = u"Fenêtre",
     .caption = u"Mosaïque &horizontale", .hint = u"Mosaïque horizontale", .image = 10,
     .enabled = Enabled::AnyWindow, .menu = {Menu::Window, 13},
     .tool = {Bar::Commands, 32, &TMainForm::ToolHorz, u"ToolHorz"},
     .standard = [](TMainForm &form) { tileSubWindows(form.MdiArea, Qt::Vertical); }},
    {.member = &TMainForm::WindowTileVertical, .name = u"WindowTileVertical", .category = u"Fenêtre",
     .caption = u"Mosaïque &verticale", .hint = u"Mosaïque verticale", .image = 9, .enabled = Enabled::AnyWindow,
     .menu = {Menu::Window, 12}, .tool = {Bar::Commands, 33, &TMainForm::ToolVert, u"ToolVert"},
     .standard = [](TMainForm &form) { tileSubWindows(form.MdiArea, Qt::Horizontal); }},
    {.member = &TMainForm::WindowMinimizeAll, .name = u"WindowMinimizeAll", .category = u"Fenêtre",
     .caption = u"&Tout réduire", .hint = u"Tout réduire", .enabled = Enabled::AnyWindow,
     .menu = {Menu::Window, 14}, .standard = [](TMainForm &form) { minimiseAll(form.MdiArea); }},
    {.member = &TMainForm::WindowArrangeAll, .name = u"WindowArrangeAll", .category = u"Fenêtre",
     .caption = u"&Tout réorganiser", .hint = u"Tout réorganiser", .enabled = Enabled::AnyWindow,
     .menu = {Menu::Window, 15}, .standard = [](TMainForm &form) { arrangeMinimised(form.MdiArea); }},
    {.member = &TMainForm::FileExit, .name = u"FileExit", .category = u"Fichier", .caption = u"&Fermer",
     .hint = u"Fermer|Ferme la fiche en cours", .enabled = Enabled::Document, .menu = {Menu::File, 23},
     .standard = closeActiveDocument},
    {.member = &TMainForm::Bold, .name = u"Bold", .category = u"Style", .caption = u"Gras",
     .hint = u"Mettre en gras|Met en gras le texte sélectionné", .image = 13, .checkable = true,
     .enabled = Enabled::Document, .tool = {Bar::Format, 11, &TMainForm::ToolBold, u"ToolBold", u"ToolButton2"},
     .execute = &TMainForm::BoldExecute},
    {.member = &TMainForm::Italic, .name = u"Italic", .category = u"Style", .caption = u"Italique",
     .hint = u"Mettre en italique|Met en italique le texte sélectionné", .image = 14, .checkable = true,
     .enabled = Enabled::Document, .tool = {Bar::Format, 12, &TMainForm::ToolItalic, u"ToolItalic"},
     .execute = &TMainForm::ItalicExecute},
    {.member = &TMainForm::Underline, .name = u"Underline", .category = u"Style", .caption = u"Souligner",
     .hint = u"Souligner|Souligne le texte sélectionné", .image = 15, .checkable = true,
     .enabled = Enabled::Document, .tool = {Bar::Format, 13, &TMainForm::ToolUnderline, u"ToolUnderline"},
     .execute = &TMainForm::UnderlineExecute},
    {.member = &TMainForm::LeftAlign, .name = u"LeftAlign", .category = u"Mise en page",
     .caption = u"Alignement à gauche ", .hint = u"Aligner à gauche|Aligne à gauche le texte sélectionné",
     .image = 17, .checkable = true, .tag = 0, .enabled = Enabled::Document,
     .tool = {Bar::Format, 21, &TMainForm::ToolLeftAlign, u"ToolLeftAlign", u"ToolButton7"},
     .executeWithSender = &TMainForm::AlignButtonsExecute},
    {.member = &TMainForm::Center, .name = u"Center", .category = u"Mise en page", .caption = u"Centrer",
     .hint = u"Centrer|Centre le texte sélectionné", .image = 18, .checkable = true, .tag = 2,
     .enabled = Enabled::Document, .tool = {Bar::Format, 22, &TMainForm::ToolCenter, u"ToolCenter"},
     .executeWithSender = &TMainForm::AlignButtonsExecute},
    {.member = &TMainForm::RightAlign, .name = u"RightAlign", .category = u"Mise en page",
     .caption = u"Alignement à droite", .hint = u"Aligner à droite|Aligne à droite le texte sélectionné",
     .image = 19, .checkable = true, .tag = 1, .enabled = Enabled::Document,
     .tool = {Bar::Format, 23, &TMainForm::ToolRightAlign, u"ToolRightAlign"},
     .executeWithSender = &TMainForm::AlignButtonsExecute},
    {.member = &TMainForm::TextColor, .name = u"TextColor", .category = u"Style", .caption = u"Couleur du texte",
     .hint = u"Changer la couleur|Change la couleur du texte sélectionné", .image = 16,
     .enabled = Enabled::Document, .tool = {Bar::Format, 14, &TMainForm::ToolButton6, u"ToolButton6"},
     .execute = &TMainForm::TextColorExecute},
    {.member = &TMainForm::Bullets, .name = u"Bullets", .category = u"Puces", .caption = u"Puces",
     .hint = u"Placer des puces|Place des puces", .image = 20, .checkable = true, .enabled = Enabled::Document,
     .tool = {Bar::Format, 31, &TMainForm::ToolBullets, u"ToolBullets", u"ToolButton11"},
     .execute = &TMainForm::BulletsExecute},
    {.member = &TMainForm::InsertImage, .name = u"InsertImage", .category = u"Insertion", .caption = u"&Image",
     .hint = u"Insère une image dans la fiche en cours", .image = 22, .enabled = Enabled::Document,
     .menu = {Menu::Insertion, 11}, .popup = 41, .execute = &TMainForm::InsertImageExecute},
    {.member = &TMainForm::InsertFile, .name = u"InsertFile", .category = u"Insertion", .caption = u"&Fichier",
     .hint = u"Insère un fichier dans la fiche en cours", .image = 21, .enabled = Enabled::Document,
     .menu = {Menu::Insertion, 12}, .popup = 42, .execute = &TMainForm::InsertFileExecute},
    {.member = &TMainForm::Select, .name = u"Select", .category = u"Edition", .caption = u"&Tout sélectionner ",
     .hint = u"Sélectionne le texte en entier", .keys = Qt::CTRL | Qt::Key_A, .enabled = Enabled::Document,
     .menu = {Menu::Edit, 21}, .popup = 31, .execute = &TMainForm::SelectExecute},
    {.member = &TMainForm::InsertDate, .name = u"InsertDate", .category = u"Insertion", .caption = u"&Date",
     .hint = u"Insère la date dans la fiche en cours", .enabled = Enabled::Document,
     .menu = {Menu::DateTime, 11}, .popup = 43, .execute = &TMainForm::InsertDateExecute},
    {.member = &TMainForm::InsertTime, .name = u"InsertTime", .category = u"Insertion", .caption = u"&Heure",
     .hint = u"Insère l'heure dans la fiche en cours", .enabled = Enabled::Document,
     .menu = {Menu::DateTime, 12}, .popup = 44, .execute = &TMainForm::InsertTimeExecute},
    {.member = &TMainForm::EditFind, .name = u"EditFind", .category = u"Edition", .caption = u"&Rechercher...",
     .hint = u"Rechercher|Recherche un texte dans la fiche en cours", .keys = Qt::CTRL | Qt::Key_F, .image = 24,
     .enabled = Enabled::Document, .menu = {Menu::Edit, 31}, .popup = 51, .execute = &TMainForm::EditFindExecute},
    {.member = &TMainForm::EditFindNext, .name = u"EditFindNext", .category = u"Edition",
     .caption = u"Rechercher le &suivant", .hint = u"Rechercher le suivant|Recherche l'occurrence suivante du texte",
     .keys = Qt::Key_F3, .image = 25, .enabled = Enabled::Document, .menu = {Menu::Edit, 32}, .popup = 52,
     .execute = &TMainForm::EditFindNextExecute},
    {.member = &TMainForm::EditReplace, .name = u"EditReplace", .category = u"Edition", .caption = u"R&emplacer...",
     .hint = u"Remplacer|Remplace un texte par un autre dans la fiche en cours", .keys = Qt::CTRL | Qt::Key_H,
     .image = 26, .enabled = Enabled::Document, .menu = {Menu::Edit, 33}, .popup = 53,
     .execute = &TMainForm::EditReplaceExecute},
    {.member = &TMainForm::EditSpelling, .name = u"EditSpelling", .category = u"Edition",
     .caption = u"Vérification &orthographique",
     .hint = u"Vérification orthographique|Souligne les mots que le dictionnaire ne connaît pas", .keys = Qt::Key_F7,
     .image = 27, .checkable = true, .enabled = Enabled::Document, .menu = {Menu::Edit, 41},
     .execute = &TMainForm::EditSpellingExecute},
    {.member = &TMainForm::FilePrintPreview, .name = u"FilePrintPreview", .category = u"Fichier",
     .caption = u"&Aperçu avant impression",
     .hint = u"Aperçu avant impression|Montre les pages de la fiche en cours telles qu'elles seront imprimées",
     .image = 28, .enabled = Enabled::Document, .menu = {Menu::File, 32}, .execute = &TMainForm::FilePrintPreviewExecute},
    {.member = &TMainForm::FilePageSetup, .name = u"FilePageSetup", .category = u"Fichier", .caption = u"&Mise en page...",
     .hint = u"Mise en page|Règle le papier, l'orientation et les marges de la fiche en cours", .image = 29,
     .enabled = Enabled::Document, .menu = {Menu::File, 33}, .execute = &TMainForm::FilePageSetupExecute},
    {.member = &TMainForm::FileExportPdf, .name = u"FileExportPdf", .category = u"Fichier",
     .caption = u"E&xporter au format PDF...",
     .hint = u"Exporter au format PDF|Enregistre une copie de la fiche en cours au format PDF", .image = 30,
     .enabled = Enabled::Document, .menu = {Menu::File, 34}, .execute = &TMainForm::FileExportPdfExecute},
    {.member = &TMainForm::ZoomIn, .name = u"ZoomIn", .category = u"Fenêtre", .caption = u"&Zoom avant",
     .hint = u"Zoom avant|Agrandit l'affichage de la fiche en cours", .keys = Qt::CTRL | Qt::Key_Plus, .image = 31,
     .enabled = Enabled::Zoomable, .menu = {Menu::Window, 21}, .execute = &TMainForm::ZoomInExecute},
    {.member = &TMainForm::ZoomOut, .name = u"ZoomOut", .category = u"Fenêtre", .caption = u"Zoom a&rrière",
     .hint = u"Zoom arrière|Réduit l'affichage de la fiche en cours", .keys = Qt::CTRL | Qt::Key_Minus, .image = 32,
     .enabled = Enabled::Zoomable, .menu = {Menu::Window, 22}, .execute = &TMainForm::ZoomOutExecute},
    {.member = &TMainForm::ZoomNormal, .name = u"ZoomNormal", .category = u"Fenêtre", .caption = u"Zoom &100 %",
     .hint = u"Zoom 100 %|Affiche la fiche en cours à sa taille réelle", .keys = Qt::CTRL | Qt::Key_0,
     .enabled = Enabled::Zoomable, .menu = {Menu::Window, 23}, .execute = &TMainForm::ZoomNormalExecute},
};

// The catalogue's actions, one a row, in the table's order: the action list's own.
QList<QAction *> commandActions(const TMainForm *form)
{
  return form->ActionList->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
}

// What the enabling rules look at, read once for each update.
struct CommandContext {
  bool document = false;
  bool modified = false;
  bool selection = false;
  bool clipboardText = false;
  bool anyWindow = false;
};

bool allowed(Enabled rule, const CommandContext &context)
{
  switch (rule) {
  case Enabled::Always: return true;
  case Enabled::Document: return context.document;
  case Enabled::Modified: return context.modified;
  case Enabled::Selection: return context.selection;
  case Enabled::ClipboardText: return context.clipboardText;
  case Enabled::AnyWindow: return context.anyWindow;
  case Enabled::Zoomable: return context.document && TRichEdit::ZoomAvailable();
  }
  return false;
}

// The entries of one menu (the pop-up menu with menu None), by position, with a separator
// between groups: the commands placed there and the submenus it holds.
void fillMenu(TMainForm *form, QMenu *target, Menu menu, bool popup)
{
  struct Entry {
    int position;
    QAction *action;
  };
  std::vector<Entry> entries;
  const QList<QAction *> actions = commandActions(form);
  for (std::size_t i = 0; i < std::size(CommandTable); ++i) {
    const CommandRow &row = CommandTable[i];
    const int position = popup ? row.popup : row.menu.menu == menu ? row.menu.position : 0;
    if (position > 0)
      entries.push_back({position, actions.at(qsizetype(i))});
  }
  if (!popup)
    for (const MenuRow &row : MenuTable)
      if (row.place.menu == menu)
        entries.push_back({row.place.position, (form->*row.member)->menuAction()});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.position < b.position; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].position / 10 != entries[i - 1].position / 10)
      target->addSeparator();
    target->addAction(entries[i].action);
  }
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
  // Names typed into a dialog of several files are taken as typed: Qt keeps only those its
  // list shows, and a file the filter hides (or a pipe) would go without a word.
  QStringList files = dialog->fileMode() == QFileDialog::ExistingFiles ? typedFileNames(dialog) : QStringList();
  if (files.isEmpty())
    files = dialog->selectedFiles();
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

void UpdateCommandStates(TMainForm *form)
{
  CommandContext context;
  const TMDIChildForm *child = form->activeChild();
  context.document = child != nullptr;
  context.modified = child && child->EditMDI->Modified();
  QWidget *target = clipboardTarget(form);
  context.selection = target && targetHasSelection(target);
  context.clipboardText = target && editWatch(form)->hasText();
  context.anyWindow = form->MdiArea && !form->documentWindows().isEmpty();
  const QList<QAction *> actions = commandActions(form);
  for (std::size_t i = 0; i < std::size(CommandTable); ++i)
    SetActionEnabled(actions.at(qsizetype(i)), allowed(CommandTable[i].enabled, context));
}

void TMainForm::CreateActionList()
{
  for (int i = 0; i < kImageCount; ++i)
    ImagesListToolBar.append(QIcon(QStringLiteral(":/icons/%1.svg").arg(i, 2, 10, QChar(u'0'))));

  ActionList = new QObject(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  // The alignment actions form one group: checking one unchecks the others.
  AlignGroup = new QActionGroup(ActionList);
  AlignGroup->setObjectName(QStringLiteral("AlignGroup"));
  AlignGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  for (const CommandRow &row : CommandTable) {
    auto *action = new QAction(ActionList);
    action->setObjectName(row.name.toString());
    action->setProperty("Category", row.category.toString());
    SetActionLook(this, action, row.caption.toString(), row.image, row.hint.toString());
    if (row.keys != QKeyCombination())
      action->setShortcut(QKeySequence(row.keys));
    action->setShortcutVisibleInContextMenu(true);
    action->setCheckable(row.checkable);
    if (row.tag >= 0) {
      action->setData(row.tag); // the alignment handler reads it
      AlignGroup->addAction(action);
    }
    if (row.member)
      this->*row.member = action;
    if (row.execute)
      connect(action, &QAction::triggered, this, row.execute);
    else if (row.executeWithSender)
      connect(action, &QAction::triggered, this, [this, action, run = row.executeWithSender] { (this->*run)(action); });
    else if (row.standard)
      connect(action, &QAction::triggered, this, [this, run = row.standard] { run(*this); });
    // Commands that wait for something to work on stay disabled until the first update finds it.
    action->setEnabled(row.enabled == Enabled::Always);
  }
  // The check item starts as the user left it.
  EditSpelling->setChecked(StoredSpellingChoice());
  // Ctrl++ is typed with Shift on most keyboards; Ctrl+= is the same key without it.
  ZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  // The recent files of the file menu: entries that follow the list, not commands of their own.
  for (int i = 1; i <= 8; ++i) {
    auto *entry = new QAction(this);
    entry->setObjectName(QStringLiteral("MRecentFile%1").arg(i));
    entry->setVisible(false);
    connect(entry, &QAction::triggered, this, [this, entry] { RecentFileExecute(entry); });
    MRecentFiles.append(entry);
  }
  // Every shortcut works wherever the focus is in the main window.
  addActions(commandActions(this));
  new ShortcutPriority(this);
  editWatch(this);
  InstallIdleHook(this);
}

void TMainForm::CreateMainMenu()
{
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  for (const MenuRow &row : MenuTable) {
    auto *menu = new QMenu(row.caption.toString(), this);
    menu->setObjectName(row.name.toString());
    menu->menuAction()->setObjectName(row.name.toString());
    if (!row.hint.isEmpty()) {
      menu->menuAction()->setProperty("Hint", row.hint.toString());
      menu->menuAction()->setStatusTip(HintStatusText(row.hint.toString()));
    }
    if (row.image >= 0) {
      menu->menuAction()->setIcon(ImagesListToolBar.value(row.image));
      menu->menuAction()->setProperty("ImageIndex", row.image);
    }
    this->*row.member = menu;
  }
  for (const MenuRow &row : MenuTable) {
    fillMenu(this, this->*row.member, row.menu, false);
    if (row.place.menu == Menu::None)
      bar->addMenu(this->*row.member);
  }

  // The recent files stand before the separator above Quit.
  const QList<QAction *> fileEntries = MFile->actions();
  const qsizetype quit = fileEntries.indexOf(Quit);
  QAction *beforeQuit = quit > 0 ? fileEntries.at(quit - 1) : Quit;
  auto *recentSeparator = new QAction(MFile);
  recentSeparator->setObjectName(QStringLiteral("MRecentSeparator"));
  recentSeparator->setSeparator(true);
  MFile->insertAction(beforeQuit, recentSeparator);
  MFile->insertActions(beforeQuit, MRecentFiles);
  connect(MFile, &QMenu::aboutToShow, this, &TMainForm::UpdateRecentFilesMenu);
  UpdateRecentFilesMenu();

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
    field->setFixedSize(23, 22); // the design's buttons: the bands then keep their places
    bar->addWidget(field)->setObjectName(name);
  };

  QToolBar *TMainForm::*const bars[] = {nullptr, &TMainForm::ToolBar, &TMainForm::ToolBar2, &TMainForm::ToolBar1};
  std::vector<std::size_t> placed;
  for (std::size_t i = 0; i < std::size(CommandTable); ++i)
    if (CommandTable[i].tool.bar != Bar::None)
      placed.push_back(i);
  std::stable_sort(placed.begin(), placed.end(), [](std::size_t a, std::size_t b) {
    return CommandTable[a].tool.position < CommandTable[b].tool.position;
  });
  const QList<QAction *> actions = commandActions(this);
  for (std::size_t i : placed) {
    const ToolPlace &place = CommandTable[i].tool;
    QToolBar *bar = this->*bars[int(place.bar)];
    if (!place.separator.isEmpty())
      addToolBarSeparator(bar, place.separator.toString());
    button(bar, this->*place.button, place.name.toString(), actions.at(qsizetype(i)));
  }
}

void TMainForm::CreatePopupMenu()
{
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  fillMenu(this, PopupMenu1, Menu::None, true);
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

  SaveDialogPdf.setMaker([this] {
    QFileDialog *dialog = makeFileDialog(this, QStringLiteral("SaveDialogPdf"), QFileDialog::AcceptSave, QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setNameFilters({QStringLiteral("Fichiers PDF (*.pdf)"), QStringLiteral("Tous les fichiers (*)")});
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
