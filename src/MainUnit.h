#pragma once
// The MDI frame window and its command handlers.
//
// The class is built in several files, each owning one group of members:
//   MainUnit.cpp         start-up, frame, status bar, control bar, font controls,
//                        OpenDocumentWindow, New, Quit, hints, session end
//   MainCatalogue.cpp    the catalogue (one row a command): the action list, menus, pop-up menu,
//                        toolbar buttons and command states built from it; image list, dialogs
//   MainFileCommands.cpp Open, Save, Save As, Print
//   MainCommandState.cpp ActionListUpdate, Undo, Select all
//   MainFormatting.cpp   bold, italic, underline, alignment, colour, bullets, font size and name,
//                        and the formatting controls showing the state at a document's caret
//   MainInsert.cpp       date, time, pictures, files
//   MainHelp.cpp         help and About
//   MainPageCommands.cpp print preview, page setup, PDF export, zoom
//   MainRecentFiles.cpp  the recent files of the file menu, files dropped on the window
//   MainFind.cpp         find, find next, replace
//   MainSpelling.cpp     spelling as you type, the pop-up menu's suggestions

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QActionGroup;
class QColorDialog;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QMdiArea;
class QMenu;
class QPrinter;
class QToolBar;
class QToolButton;
class TFindDialog;
class TRichEdit;
class TMDIChildForm;
class TStatusBar;
class TUpDown;
namespace tesmo::richedit {
class DocumentPrefetch;
}

// A file dialog of the main window, made when it is first used: made at start-up, Qt's file
// dialogs (each lists its folder) would hold up the first screen of a document opened with it.
class TFileDialogSlot {
public:
  void setMaker(std::function<QFileDialog *()> make) { m_make = std::move(make); }
  QFileDialog *get() const
  {
    if (!m_dialog && m_make)
      m_dialog = m_make();
    return m_dialog;
  }
  operator QFileDialog *() const { return get(); }
  QFileDialog *operator->() const { return get(); }

private:
  std::function<QFileDialog *()> m_make;
  mutable QFileDialog *m_dialog = nullptr;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  // --- Frame and containers (MainUnit.cpp) -----------------------------------------------------
  QMdiArea *MdiArea = nullptr;
  TStatusBar *StatusBar = nullptr;
  QWidget *ControlBar1 = nullptr;
  QToolBar *ToolBar = nullptr;
  QToolBar *ToolBar2 = nullptr;
  QToolBar *ToolBar1 = nullptr;
  QComboBox *ComboBoxFonts = nullptr;
  QLineEdit *EditFontSize = nullptr;
  TUpDown *UpDown = nullptr;

  // --- Catalogue (MainCatalogue.cpp) -----------------------------------------------------------
  // The 24 images of the first commands (indexes 0 to 23), then those of the find, replace and
  // spelling commands (24 to 27), of the page commands (28 to 30) and of the zoom (31, 32).
  static constexpr int kImageCount = 33;
  QList<QIcon> ImagesListToolBar;
  QObject *ActionList = nullptr;  // parent of every action
  QAction *HelpApp = nullptr, *HelpAbout = nullptr, *Undo = nullptr, *New = nullptr,
          *Open = nullptr, *FileSave = nullptr, *FileSaveAs = nullptr, *Quit = nullptr,
          *PrintMDI = nullptr, *EditCut = nullptr, *EditPaste = nullptr, *EditCopy = nullptr,
          *WindowCascade = nullptr, *WindowTileHorizontal = nullptr, *WindowTileVertical = nullptr,
          *WindowMinimizeAll = nullptr, *WindowArrangeAll = nullptr, *FileExit = nullptr,
          *Bold = nullptr, *Italic = nullptr, *Underline = nullptr, *LeftAlign = nullptr,
          *Center = nullptr, *RightAlign = nullptr, *TextColor = nullptr, *Bullets = nullptr,
          *InsertImage = nullptr, *InsertFile = nullptr, *Select = nullptr,
          *InsertDate = nullptr, *InsertTime = nullptr;
  QAction *FilePrintPreview = nullptr, *FilePageSetup = nullptr, *FileExportPdf = nullptr,
          *ZoomIn = nullptr, *ZoomOut = nullptr, *ZoomNormal = nullptr;
  QList<QAction *> MRecentFiles; // "&1 name"… entries of the file menu, most recent first
  QAction *EditFind = nullptr, *EditFindNext = nullptr, *EditReplace = nullptr; // MainFind.cpp
  QAction *EditSpelling = nullptr; // MainSpelling.cpp
  QActionGroup *AlignGroup = nullptr;
  QMenu *MFile = nullptr, *MEdit = nullptr, *Insertion1 = nullptr, *MdateHeure = nullptr,
        *MWindow = nullptr, *MHelp = nullptr;
  QMenu *PopupMenu1 = nullptr;
  QToolButton *ToolNew = nullptr, *ToolOpen = nullptr, *ToolSave = nullptr, *ToolPrint = nullptr,
              *ToolUndo = nullptr, *ToolCut = nullptr, *ToolCopy = nullptr, *ToolPaste = nullptr,
              *ToolCascade = nullptr, *ToolHorz = nullptr, *ToolVert = nullptr,
              *ToolButton3 = nullptr, *ToolBold = nullptr, *ToolItalic = nullptr,
              *ToolUnderline = nullptr, *ToolButton6 = nullptr, *ToolLeftAlign = nullptr,
              *ToolCenter = nullptr, *ToolRightAlign = nullptr, *ToolBullets = nullptr;
  TFileDialogSlot OpenDialog, SaveDialog, OpenDialog1, OpenPictureDialog1, SaveDialogPdf;
  QColorDialog *ColorDialog = nullptr;
  TFindDialog *FindDialog = nullptr; // made when first used (MainFind.cpp)

  // --- Routines -------------------------------------------------------------------------------
  // readAhead, when given, may already hold the file's document.  MainUnit.cpp
  void OpenDocumentWindow(const QString &fileName, tesmo::richedit::DocumentPrefetch *readAhead = nullptr);
  // The copies left by an instance that no longer runs, offered once at start-up; a recovered
  // one opens in its own window, modified, captioned with its file or untitled name.
  void OfferRecoveryCopies();                                  // MainUnit.cpp
  void OpenRecoveredDocument(const QString &copyPath);
  static void CollectCommandLineFiles(QStringList *&list);     // MainUnit.cpp
  // Save As on window w; true when its document was saved.      MainFileCommands.cpp
  bool SaveDocumentAs(TMDIChildForm *w);
  // The active document window, or none.                       MainUnit.cpp
  TMDIChildForm *activeDocumentWindow() const;
  QList<TMDIChildForm *> documentWindows() const;
  // The document window the commands work on: the MDI area's active one, kept as it changes;
  // none while no document window is open.
  TMDIChildForm *activeChild() const;

  // What the document windows show here. ReflectSelection writes the formatting at the
  // editor's caret into the format toolbar's buttons and font fields, then the caret's place
  // into the status bar; while it writes, UpdatingControls is set (all ones) and the formatting
  // handlers ignore the change events that raises.               MainFormatting.cpp
  void ReflectSelection(TRichEdit *editor);
  qint32 updatingControls() const { return UpdatingControls; }
  void ReflectCaretPosition(TRichEdit *editor);                 // MainUnit.cpp
  void ReflectModified(bool modified);
  void PopupEditorMenu(const QPoint &globalPosition);           // the editors' pop-up menu
  // MainRecentFiles.cpp: a document opened or saved under that name goes first in the list.
  void NoteRecentFile(const QString &fileName);
  void UpdateRecentFilesMenu();
  // Files dropped on the frame or a document's margin open, one window each; true when any
  // of the data's entries was a local file.
  bool OpenDroppedFiles(const QList<QUrl> &urls);
  // MainPageCommands.cpp: the printer set up for the window's document as Print uses it.
  static void PreparePrinter(QPrinter &printer, TMDIChildForm *child);
  // The document as it prints, as a PDF file. Throws tesmo::Error; what was there stays then.
  static void ExportPdf(TMDIChildForm *child, const QString &fileName);
  // Sets the window's zoom and shows the factor in the status bar for a moment, as a hint.
  void ShowZoom(TMDIChildForm *child, int percent);
  // The same at a place of an editor's text: on an unknown word, its suggestions first.
  void PopupEditorMenu(TRichEdit *editor, const QPoint &globalPosition); // MainSpelling.cpp

public Q_SLOTS:
  // MainUnit.cpp
  void FormCreate();
  void FormShow();
  void ShowHint(const QString &hint);
  void NewExecute();
  void QuitExecute();
  // MainFileCommands.cpp
  void OpenExecute();
  void FileSaveExecute();
  void FileSaveAsExecute();
  void PrintMDIExecute();
  // MainPageCommands.cpp
  void FilePrintPreviewExecute();
  void FilePageSetupExecute();
  void FileExportPdfExecute();
  void ZoomInExecute();
  void ZoomOutExecute();
  void ZoomNormalExecute();
  // MainRecentFiles.cpp
  void RecentFileExecute(QAction *sender);
  // MainCommandState.cpp
  void ActionListUpdate();
  void UndoExecute();
  void SelectExecute();
  // MainFormatting.cpp
  void BoldExecute();
  void ItalicExecute();
  void UnderlineExecute();
  void AlignButtonsExecute(QAction *sender);
  void TextColorExecute();
  void BulletsExecute();
  void EditFontSizeChange();
  void ComboBoxFontsChange();
  // MainInsert.cpp
  void InsertDateExecute();
  void InsertTimeExecute();
  void InsertImageExecute();
  void InsertFileExecute();
  // MainFind.cpp
  void EditFindExecute();
  void EditFindNextExecute();
  void EditReplaceExecute();
  // MainSpelling.cpp
  void EditSpellingExecute();
  // MainHelp.cpp
  void HelpAppExecute();
  void HelpAboutExecute();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  // MainCatalogue.cpp; called by the constructor in this order.
  void CreateActionList();
  void CreateMainMenu();
  void CreateToolBarButtons(); // after the control bar and the font controls exist
  void CreatePopupMenu();
  void CreateDialogs();
  // MainUnit.cpp
  void CreateStatusBar();
  void CreateControlBar();
  void MdiAreaSubWindowActivated(); // the one writer of ActiveChild
  // A new document window captioned so, shown and active (OpenDocumentWindow's first steps).
  TMDIChildForm *NewDocumentWindow(const QString &caption);
  bool m_shown = false;
  QPointer<TMDIChildForm> ActiveChild;
  qint32 UpdatingControls = 0; // written by ReflectSelection alone
};

// Whether spelling is on, as the user last chose (the user's settings); on at first.
bool StoredSpellingChoice();

// Module state shared with the document windows.
extern TMainForm *MainForm;
