// The main window's commands as the user meets them: the catalogue of actions, menus, toolbar
// buttons and dialogs; Open, Save, Save As and the close questions; the command states kept up
// to date whenever the program falls idle; Undo, Select all, the date and the time.

#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "MainCommands.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAbstractEventDispatcher>
#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {


// The file-type labels as the dialog shows them.
QStringList filterLabels(QFileDialog *dialog)
{
  QStringList labels;
  if (auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
    for (int i = 0; i < combo->count(); ++i)
      labels << combo->itemText(i);
  return labels;
}

QAction *action(const char *name)
{
  return MainForm->findChild<QAction *>(QString::fromLatin1(name));
}

// Entries of a menu by their names, "-" for a separator.
QStringList entryNames(const QList<QAction *> &actions)
{
  QStringList names;
  for (QAction *a : actions)
    names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  return names;
}

QStringList toolBarNames(QToolBar *bar)
{
  QStringList names;
  for (QAction *a : bar->actions())
    if (QWidget *w = bar->widgetForAction(a))
      names << w->objectName();
  return names;
}

QByteArray fileBytes(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QString panel1()
{
  return MainForm->StatusBar->Panels.at(1)->Text();
}

} // namespace

class TestCommands : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TMainForm> m_form;
  std::unique_ptr<QTemporaryDir> m_dir;
  QString m_previousFolder;

  QString path(const QString &name) const { return m_dir->filePath(name); }

  TMDIChildForm *newDocument(const QString &text = QString())
  {
    MainForm->NewExecute();
    TMDIChildForm *child = MainForm->activeDocumentWindow();
    if (child && !text.isEmpty()) {
      child->EditMDI->setFocus();
      QTest::keyClicks(child->EditMDI, text);
    }
    idle(); // the commands are brought up to date before the user goes on
    return child;
  }

  TMDIChildForm *openDocument(const QString &fileName)
  {
    MainForm->OpenDocumentWindow(fileName);
    idle();
    return MainForm->activeDocumentWindow();
  }

private Q_SLOTS:
  void initTestCase()
  {
    SetUpApplication(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
  }

  void init()
  {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Captions that are relative names would save beside the test: let that be its folder.
    m_previousFolder = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    QGuiApplication::clipboard()->clear();
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    idle();
    // Whatever the window opened from this test's own command line.
    for (TMDIChildForm *child : m_form->documentWindows())
      child->parentWidget()->close();
    idle();
  }

  void cleanup()
  {
    if (m_form)
      for (TMDIChildForm *child : m_form->documentWindows())
        child->EditMDI->setModified(false);
    m_form.reset();
    QDir::setCurrent(m_previousFolder);
    m_dir.reset();
  }

  // --- Catalogue -------------------------------------------------------------------------------

  void actionTable_data()
  {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("enabledAlone");    // no document window
    QTest::addColumn<bool>("enabledWithDocument"); // caret in a fresh document, clipboard empty

    auto row = [](const char *name, const char *caption, const char *hint, const char *keys, int image,
                  const char *category, bool alone, bool withDocument) {
      QTest::newRow(name) << QString::fromUtf8(caption) << QString::fromUtf8(hint) << QString::fromLatin1(keys)
                          << image << QString::fromUtf8(category) << alone << withDocument;
    };
    row("HelpApp", "Ai&de de Tesmo", "Afficher l'aide|Affiche l'aide de Tesmo", "F1", 12, "Aide", true, true);
    row("HelpAbout", "&A propos...",
        "Affiche des informations sur le programme, le numéro de version et le copyright", "", -1, "Aide", true,
        true);
    row("Undo", "&Annuler", "Annuler|Annule la dernière modification", "Ctrl+Z", 3, "Edition", false, false);
    row("New", "&Nouveau", "Créer une nouvelle fiche|Crée une nouvelle fiche", "", 5, "Fichier", true, true);
    row("Open", "&Ouvrir", "Ouvrir un nouveau fichier|Ouvre un nouveau fichier", "", 6, "Fichier", true, true);
    row("FileSave", "&Enregistrer", "Enregistrer|Enregistre la fiche en cours", "Ctrl+S", 7, "Fichier", false,
        true);
    row("FileSaveAs", "Enregistrer &sous...", "Enregistre la fiche en cours sous un nouveau nom", "", -1,
        "Fichier", false, true);
    row("Quit", "&Quitter", "Quitte l'application", "F4", -1, "Fichier", true, true);
    row("PrintMDI", "&Imprimer", "Imprimer|Imprime la fiche en cours", "F5", 8, "Fichier", false, true);
    row("EditCut", "Cou&per", "Couper|Coupe la sélection et la met dans le Presse-papiers", "Ctrl+X", 0,
        "Edition", false, false);
    row("EditPaste", "Co&ller", "Coller|Insère le contenu du Presse-papiers", "Ctrl+V", 2, "Edition", false,
        false);
    row("EditCopy", "&Copier", "Copier|Copie la sélection et la met dans le Presse-papiers", "Ctrl+C", 1,
        "Edition", false, false);
    row("WindowCascade", "&Cascade", "Cascade", "", 11, "Fenêtre", false, true);
    row("WindowTileHorizontal", "Mosaïque &horizontale", "Mosaïque horizontale", "", 10, "Fenêtre", false, true);
    row("WindowTileVertical", "Mosaïque &verticale", "Mosaïque verticale", "", 9, "Fenêtre", false, true);
    row("WindowMinimizeAll", "&Tout réduire", "Tout réduire", "", -1, "Fenêtre", false, true);
    row("WindowArrangeAll", "&Tout réorganiser", "Tout réorganiser", "", -1, "Fenêtre", false, true);
    row("FileExit", "&Fermer", "Fermer|Ferme la fiche en cours", "", -1, "Fichier", false, true);
    row("Bold", "Gras", "Mettre en gras|Met en gras le texte sélectionné", "", 13, "Style", false, true);
    row("Italic", "Italique", "Mettre en italique|Met en italique le texte sélectionné", "", 14, "Style", false,
        true);
    row("Underline", "Souligner", "Souligner|Souligne le texte sélectionné", "", 15, "Style", false, true);
    row("LeftAlign", "Alignement à gauche ", "Aligner à gauche|Aligne à gauche le texte sélectionné", "", 17,
        "Mise en page", false, true);
    row("Center", "Centrer", "Centrer|Centre le texte sélectionné", "", 18, "Mise en page", false, true);
    row("RightAlign", "Alignement à droite", "Aligner à droite|Aligne à droite le texte sélectionné", "", 19,
        "Mise en page", false, true);
    row("TextColor", "Couleur du texte", "Changer la couleur|Change la couleur du texte sélectionné", "", 16,
        "Style", false, true);
    row("Bullets", "Puces", "Placer des puces|Place des puces", "", 20, "Puces", false, true);
    row("InsertImage", "&Image", "Insère une image dans la fiche en cours", "", 22, "Insertion", false, true);
    row("InsertFile", "&Fichier", "Insère un fichier dans la fiche en cours", "", 21, "Insertion", false, true);
    row("Select", "&Tout sélectionner ", "Sélectionne le texte en entier", "Ctrl+A", -1, "Edition", false, true);
    row("InsertDate", "&Date", "Insère la date dans la fiche en cours", "", -1, "Insertion", false, true);
    row("InsertTime", "&Heure", "Insère l'heure dans la fiche en cours", "", -1, "Insertion", false, true);
    row("EditFind", "&Rechercher...", "Rechercher|Recherche un texte dans la fiche en cours", "Ctrl+F", 24,
        "Edition", false, true);
    row("EditFindNext", "Rechercher le &suivant", "Rechercher le suivant|Recherche l'occurrence suivante du texte",
        "F3", 25, "Edition", false, true);
    row("EditReplace", "R&emplacer...", "Remplacer|Remplace un texte par un autre dans la fiche en cours",
        "Ctrl+H", 26, "Edition", false, true);
    row("EditSpelling", "Vérification &orthographique",
        "Vérification orthographique|Souligne les mots que le dictionnaire ne connaît pas", "F7", 27, "Edition",
        false, true);
    row("FilePrintPreview", "&Aperçu avant impression",
        "Aperçu avant impression|Montre les pages de la fiche en cours telles qu'elles seront imprimées", "", 28,
        "Fichier", false, true);
    row("FilePageSetup", "&Mise en page...",
        "Mise en page|Règle le papier, l'orientation et les marges de la fiche en cours", "", 29, "Fichier", false,
        true);
    row("FileExportPdf", "E&xporter au format PDF...",
        "Exporter au format PDF|Enregistre une copie de la fiche en cours au format PDF", "", 30, "Fichier", false,
        true);
    // A build without Qt's private headers cannot zoom: the commands stay off.
    const bool zoom = TRichEdit::ZoomAvailable();
    row("ZoomIn", "&Zoom avant", "Zoom avant|Agrandit l'affichage de la fiche en cours", "Ctrl++", 31, "Fenêtre",
        false, zoom);
    row("ZoomOut", "Zoom a&rrière", "Zoom arrière|Réduit l'affichage de la fiche en cours", "Ctrl+-", 32, "Fenêtre",
        false, zoom);
    row("ZoomNormal", "Zoom &100 %", "Zoom 100 %|Affiche la fiche en cours à sa taille réelle", "Ctrl+0", -1,
        "Fenêtre", false, zoom);
  }

  void actionTable()
  {
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QString, keys);
    QFETCH(int, image);
    QFETCH(QString, category);
    QFETCH(bool, enabledAlone);
    QFETCH(bool, enabledWithDocument);

    QAction *a = action(QTest::currentDataTag());
    QVERIFY(a);
    QCOMPARE(a->parent(), MainForm->ActionList);
    QCOMPARE(a->text(), caption);
    QCOMPARE(a->property("Hint").toString(), hint);
    const qsizetype bar = hint.indexOf(u'|');
    QCOMPARE(a->toolTip(), bar < 0 ? hint : hint.left(bar));
    QCOMPARE(a->statusTip(), bar < 0 ? hint : hint.mid(bar + 1));
    QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), keys);
    QCOMPARE(a->property("ImageIndex").toInt(), image);
    QCOMPARE(a->icon().isNull(), image < 0);
    if (image >= 0)
      QCOMPARE(a->icon().cacheKey(), MainForm->ImagesListToolBar.at(image).cacheKey());
    QCOMPARE(a->property("Category").toString(), category);

    QCOMPARE(a->isEnabled(), enabledAlone);
    TMDIChildForm *child = newDocument();
    child->EditMDI->setFocus();
    idle();
    QCOMPARE(a->isEnabled(), enabledWithDocument);
  }

  void imagesAndAlignmentTags()
  {
    QCOMPARE(MainForm->ImagesListToolBar.size(), TMainForm::kImageCount);
    for (const QIcon &icon : MainForm->ImagesListToolBar)
      QVERIFY(!icon.pixmap(16, 16).isNull());
    QCOMPARE(MainForm->LeftAlign->data().toInt(), 0);
    QCOMPARE(MainForm->RightAlign->data().toInt(), 1);
    QCOMPARE(MainForm->Center->data().toInt(), 2);
  }

  void menus()
  {
    const QList<QAction *> top = MainForm->menuBar()->actions();
    QCOMPARE(entryNames(top), QStringList({"MFile", "MEdit", "Insertion1", "MWindow", "MHelp"}));
    QStringList captions, hints;
    for (QAction *a : top) {
      captions << a->text();
      hints << a->property("Hint").toString();
    }
    QCOMPARE(captions, QStringList({"&Fichier", "&Edition", "&Insertion", "Fe&nêtre", "&Aide"}));
    QCOMPARE(hints, QStringList({"Commande de fichiers", "Commandes d'édition", "", "Commandes relatives au fenêtres",
                                 "Rubriques d'aide"}));

    QCOMPARE(entryNames(MainForm->MFile->actions()),
             QStringList({"New", "Open", "-", "FileSave", "FileSaveAs", "FileExit", "-", "PrintMDI", "FilePrintPreview",
                          "FilePageSetup", "FileExportPdf", "-", "MRecentFile1", "MRecentFile2", "MRecentFile3",
                          "MRecentFile4", "MRecentFile5", "MRecentFile6", "MRecentFile7", "MRecentFile8", "-",
                          "Quit"}));
    QCOMPARE(entryNames(MainForm->MEdit->actions()),
             QStringList({"Undo", "EditCut", "EditCopy", "EditPaste", "-", "Select", "-", "EditFind", "EditFindNext",
                          "EditReplace", "-", "EditSpelling"}));
    QCOMPARE(entryNames(MainForm->Insertion1->actions()),
             QStringList({"InsertImage", "InsertFile", "-", "MdateHeure"}));
    QCOMPARE(entryNames(MainForm->MdateHeure->actions()), QStringList({"InsertDate", "InsertTime"}));
    QCOMPARE(entryNames(MainForm->MWindow->actions()),
             QStringList({"WindowCascade", "WindowTileVertical", "WindowTileHorizontal", "WindowMinimizeAll",
                          "WindowArrangeAll", "-", "ZoomIn", "ZoomOut", "ZoomNormal"}));
    QCOMPARE(entryNames(MainForm->MHelp->actions()), QStringList({"HelpApp", "HelpAbout"}));
    QCOMPARE(entryNames(MainForm->PopupMenu1->actions()),
             QStringList({"FileSave", "FileSaveAs", "-", "EditCopy", "EditCut", "EditPaste", "-", "Select", "-",
                          "InsertImage", "InsertFile", "InsertDate", "InsertTime", "-", "EditFind", "EditFindNext",
                          "EditReplace"}));

    // The date-and-time submenu stays enabled while its two entries are not.
    QAction *dateTime = MainForm->MdateHeure->menuAction();
    QCOMPARE(dateTime->text(), QStringLiteral("&Date et heure"));
    QCOMPARE(dateTime->icon().cacheKey(), MainForm->ImagesListToolBar.at(23).cacheKey());
    QVERIFY(!MainForm->InsertDate->isEnabled());
    QVERIFY(dateTime->isEnabled());
  }

  void windowListActivatesTheChosenWindow()
  {
    TMDIChildForm *first = newDocument();
    TMDIChildForm *second = newDocument();
    first->setCaption(path("a&b.rtf"));
    Q_EMIT MainForm->MWindow->aboutToShow();
    Q_EMIT MainForm->MWindow->aboutToShow(); // rebuilt, not appended twice
    QStringList entries;
    QList<QAction *> listed;
    for (QAction *a : MainForm->MWindow->actions())
      if (a->objectName() == QLatin1String("WindowListEntry") && !a->isSeparator()) {
        entries << a->text();
        listed << a;
      }
    QCOMPARE(entries, QStringList({QString(path("a&b.rtf")).replace(u'&', QStringLiteral("&&")), "Sans Nom2"}));
    QVERIFY(listed.at(1)->isChecked());
    QCOMPARE(MainForm->activeDocumentWindow(), second);
    listed.at(0)->trigger();
    QCOMPARE(MainForm->activeDocumentWindow(), first);
  }

  void toolBarButtons()
  {
    QCOMPARE(toolBarNames(MainForm->ToolBar),
             QStringList({"ToolNew", "ToolOpen", "ToolSave", "ToolPrint", "ToolSep1", "ToolUndo", "ToolCut",
                          "ToolCopy", "ToolPaste", "ToolButton14", "ToolCascade", "ToolHorz", "ToolVert"}));
    QCOMPARE(toolBarNames(MainForm->ToolBar2), QStringList({"ToolButton3"}));
    QCOMPARE(toolBarNames(MainForm->ToolBar1),
             QStringList({"ComboBoxFonts", "ToolButton1", "EditFontSize", "UpDown", "ToolButton2", "ToolBold",
                          "ToolItalic", "ToolUnderline", "ToolButton6", "ToolButton7", "ToolLeftAlign",
                          "ToolCenter", "ToolRightAlign", "ToolButton11", "ToolBullets"}));
    const QList<std::pair<QToolButton *, QAction *>> bound = {
        {MainForm->ToolNew, MainForm->New},           {MainForm->ToolOpen, MainForm->Open},
        {MainForm->ToolSave, MainForm->FileSave},     {MainForm->ToolPrint, MainForm->PrintMDI},
        {MainForm->ToolUndo, MainForm->Undo},         {MainForm->ToolCut, MainForm->EditCut},
        {MainForm->ToolCopy, MainForm->EditCopy},     {MainForm->ToolPaste, MainForm->EditPaste},
        {MainForm->ToolCascade, MainForm->WindowCascade}, {MainForm->ToolHorz, MainForm->WindowTileHorizontal},
        {MainForm->ToolVert, MainForm->WindowTileVertical}, {MainForm->ToolButton3, MainForm->HelpApp},
        {MainForm->ToolBold, MainForm->Bold},         {MainForm->ToolItalic, MainForm->Italic},
        {MainForm->ToolUnderline, MainForm->Underline}, {MainForm->ToolButton6, MainForm->TextColor},
        {MainForm->ToolLeftAlign, MainForm->LeftAlign}, {MainForm->ToolCenter, MainForm->Center},
        {MainForm->ToolRightAlign, MainForm->RightAlign}, {MainForm->ToolBullets, MainForm->Bullets}};
    for (const auto &[button, boundAction] : bound) {
      QCOMPARE(button->defaultAction(), boundAction);
      QCOMPARE(button->toolTip(), HintTooltip(boundAction->property("Hint").toString()));
    }
    for (const char *separator : {"ToolSep1", "ToolButton14", "ToolButton2", "ToolButton7", "ToolButton11"})
      QCOMPARE(MainForm->findChild<QWidget *>(QString::fromLatin1(separator))->width(), 8);
    // Pointing at Cascade shows its whole one-part hint both ways.
    QCOMPARE(MainForm->ToolCascade->toolTip(), QStringLiteral("Cascade"));
    QCOMPARE(MainForm->ToolCascade->statusTip(), QStringLiteral("Cascade"));
    QCOMPARE(MainForm->ToolSave->statusTip(), QStringLiteral("Enregistre la fiche en cours"));
    QTest::mouseMove(MainForm->ToolCascade);
    QTRY_VERIFY(MainForm->StatusBar->SimplePanel());
    QCOMPARE(MainForm->StatusBar->SimpleText(), QStringLiteral("Cascade"));
    QTest::mouseMove(MainForm->ToolSave);
    QTRY_COMPARE(MainForm->StatusBar->SimpleText(), QStringLiteral("Enregistre la fiche en cours"));
  }

  void checkButtonsFlipBeforeTheirActionRuns()
  {
    newDocument(QStringLiteral("texte"));
    idle();
    bool downWhenRun = false;
    connect(MainForm->Bold, &QAction::triggered, this, [&] { downWhenRun = MainForm->ToolBold->isChecked(); });
    QTest::mouseClick(MainForm->ToolBold, Qt::LeftButton);
    QVERIFY(downWhenRun);
    QVERIFY(MainForm->Bold->isChecked());
    QTest::mouseClick(MainForm->ToolBold, Qt::LeftButton);
    QVERIFY(!MainForm->Bold->isChecked());
  }

  // The three alignment buttons are one group; pressing the one that is down applies its
  // alignment again and leaves it down.
  void alignmentButtonsFormOneGroup()
  {
    newDocument(QStringLiteral("texte"));
    idle();
    QSignalSpy center(MainForm->Center, &QAction::triggered);
    QTest::mouseClick(MainForm->ToolCenter, Qt::LeftButton);
    QVERIFY(MainForm->ToolCenter->isChecked());
    QTest::mouseClick(MainForm->ToolRightAlign, Qt::LeftButton);
    QVERIFY(MainForm->ToolRightAlign->isChecked());
    QVERIFY(!MainForm->ToolCenter->isChecked());
    QVERIFY(!MainForm->ToolLeftAlign->isChecked());
    QTest::mouseClick(MainForm->ToolCenter, Qt::LeftButton);
    QTest::mouseClick(MainForm->ToolCenter, Qt::LeftButton);
    QVERIFY(MainForm->ToolCenter->isChecked());
    QVERIFY(!MainForm->ToolRightAlign->isChecked());
    QCOMPARE(center.count(), 3);
  }

  void dialogs()
  {
    QFileDialog *open = MainForm->OpenDialog;
    QCOMPARE(open->objectName(), QStringLiteral("OpenDialog"));
    QCOMPARE(open->defaultSuffix(), QStringLiteral("rtf"));
    QCOMPARE(filterLabels(open), QStringList({"Fichier rtf (*.rtf)", "Tous les fichiers [*.*]"}));
    QCOMPARE(open->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(open->isSizeGripEnabled());

    QFileDialog *save = MainForm->SaveDialog;
    QCOMPARE(save->defaultSuffix(), QStringLiteral("rtf"));
    QCOMPARE(filterLabels(save), QStringList({"Fichiers rtf (*.rtf)", "Tous les fichiers(*.*)"}));
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(save->testOption(QFileDialog::DontConfirmOverwrite));

    QCOMPARE(MainForm->OpenDialog1->fileMode(), QFileDialog::ExistingFiles);
    QVERIFY(MainForm->OpenDialog1->defaultSuffix().isEmpty());

    QFileDialog *pictures = MainForm->OpenPictureDialog1;
    QCOMPARE(pictures->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(pictures->nameFilters(),
             QStringList({"Tout (*.jpg *.jpeg *.bmp *.ico *.emf *.wmf)", "Fichier image JPEG (*.jpg)",
                          "Fichier image JPEG (*.jpeg)", "Bitmaps (*.bmp)", "Icônes (*.ico)",
                          "MétaFichiers évolués (*.emf)", "MétaFichiers (*.wmf)"}));
    for (QFileDialog *d : {open, save, MainForm->OpenDialog1.get(), pictures})
      QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));

    // The preview pane shows the picture the dialog points at.
    const QString picture = path("rouge.bmp");
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));
    auto *preview = pictures->findChild<QLabel *>(QStringLiteral("PicturePreview"));
    QVERIFY(preview);
    Q_EMIT pictures->currentChanged(picture);
    QCOMPARE(preview->pixmap().size(), QSize(40, 30));
    Q_EMIT pictures->currentChanged(path("absent.bmp"));
    QVERIFY(preview->pixmap().isNull());
    // A picture cut short shows nothing rather than memory no file filled; a pipe is not read.
    writeFile(path("coupe.bmp"), fileBytes(picture).left(300));
    Q_EMIT pictures->currentChanged(picture);
    Q_EMIT pictures->currentChanged(path("coupe.bmp"));
    QVERIFY(preview->pixmap().isNull());
    QVERIFY(::mkfifo(QFile::encodeName(path("tube.bmp")).constData(), 0600) == 0);
    Q_EMIT pictures->currentChanged(picture);
    Q_EMIT pictures->currentChanged(path("tube.bmp"));
    QVERIFY(preview->pixmap().isNull());

    // The colour dialog opens on black, then on the colour last chosen; a cancel keeps it.
    QColorDialog *colour = MainForm->ColorDialog;
    QCOMPARE(colour->currentColor(), QColor(Qt::black));
    ModalAnswers answers;
    answers.then([](QDialog *d) {
      static_cast<QColorDialog *>(d)->setCurrentColor(Qt::blue);
      d->accept();
    });
    answers.then([](QDialog *d) {
      static_cast<QColorDialog *>(d)->setCurrentColor(Qt::green);
      d->reject();
    });
    QCOMPARE(colour->exec(), int(QDialog::Accepted));
    QCOMPARE(colour->exec(), int(QDialog::Rejected));
    QCOMPARE(colour->currentColor(), QColor(Qt::blue));
    QCOMPARE(answers.unexpected(), 0);
  }

  // No dialog looks into a file to name its type: a pipe, a device, or a special file under
  // /proc that never answers a read would hold it for good.
  void fileDialogsTypeEntriesByName()
  {
    QDir(m_dir->path()).mkdir(QStringLiteral("special"));
    const QString folder = path("special");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(folder + QStringLiteral("/sans-extension"), "PNG")); // a PNG by its content only
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/tube")).constData(), 0600) == 0);
    for (const char *name : {"/lettre.rtf", "/photo.bmp"}) // something each dialog's filter shows
      writeFile(folder + QLatin1String(name), "x");
    const bool device = ::mknod(QFile::encodeName(folder + QStringLiteral("/zero")).constData(),
                                S_IFCHR | 0600, makedev(1, 5)) == 0; // needs root
    const QMimeDatabase types;
    for (QFileDialog *dialog : {MainForm->OpenDialog.get(), MainForm->SaveDialog.get(), MainForm->OpenDialog1.get(),
                                MainForm->OpenPictureDialog1.get()}) {
      const QAbstractFileIconProvider *provider = dialog->iconProvider();
      QVERIFY2(provider, qPrintable(dialog->objectName()));
      QCOMPARE(provider->type(QFileInfo(folder + QStringLiteral("/sans-extension"))),
               types.mimeTypeForName(QStringLiteral("application/octet-stream")).comment());
      QCOMPARE(provider->type(QFileInfo(folder + QStringLiteral("/tube"))),
               types.mimeTypeForName(QStringLiteral("inode/fifo")).comment());
      QVERIFY(!provider->icon(QFileInfo(folder + QStringLiteral("/tube"))).isNull());
      if (device)
        QCOMPARE(provider->type(QFileInfo(folder + QStringLiteral("/zero"))),
                 types.mimeTypeForName(QStringLiteral("inode/chardevice")).comment());
      // The dialog lists the folder, types and icons included, and the name completion offers
      // its entries.
      auto *model = dialog->findChild<QFileSystemModel *>();
      QVERIFY(model);
      QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
      dialog->setDirectory(folder);
      auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
      QVERIFY(view);
      QTRY_VERIFY(loaded.count() > 0);
      QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        view->model()->data(index, Qt::DecorationRole);
        view->model()->data(index.siblingAtColumn(2), Qt::DisplayRole);
      }
    }
  }

  // --- Standard actions ------------------------------------------------------------------------

  void clipboardActionsFollowFocusSelectionAndClipboard()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("bonjour"));
    child->EditMDI->setFocus();
    idle();
    QVERIFY(!MainForm->EditCut->isEnabled());
    QVERIFY(!MainForm->EditCopy->isEnabled());
    QVERIFY(!MainForm->EditPaste->isEnabled());

    child->EditMDI->setSelStart(0);
    child->EditMDI->setSelLength(3);
    idle();
    QVERIFY(MainForm->EditCut->isEnabled());
    QVERIFY(MainForm->EditCopy->isEnabled());
    QTest::mouseClick(MainForm->ToolCopy, Qt::LeftButton); // the button leaves the focus in the editor
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bon"));
    idle();
    QVERIFY(MainForm->EditPaste->isEnabled());
    // A menu opened from the keyboard takes the focus for a while; its commands still work
    // on the editor.
    MainForm->menuBar()->setFocus();
    idle();
    QCOMPARE(QApplication::focusWidget(), MainForm->menuBar());
    QVERIFY(MainForm->EditCopy->isEnabled());
    QVERIFY(MainForm->EditPaste->isEnabled());
    child->EditMDI->setFocus();

    MainForm->EditCut->trigger();
    QCOMPARE(child->EditMDI->Text(), QStringLiteral("jour"));
    child->EditMDI->setSelStart(4);
    MainForm->EditPaste->trigger();
    QCOMPARE(child->EditMDI->Text(), QStringLiteral("jourbon"));

    // The font size field is an edit control too; the font name box is not.
    MainForm->EditFontSize->setFocus();
    MainForm->EditFontSize->selectAll();
    idle();
    QVERIFY(MainForm->EditCopy->isEnabled());
    MainForm->EditCopy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), MainForm->EditFontSize->text());
    MainForm->ComboBoxFonts->setFocus();
    MainForm->ComboBoxFonts->lineEdit()->selectAll();
    idle();
    QVERIFY(!MainForm->EditCopy->isEnabled());
    QVERIFY(!MainForm->EditPaste->isEnabled());
  }

  void windowArrangement()
  {
    TMDIChildForm *a = newDocument();
    TMDIChildForm *b = newDocument();
    TMDIChildForm *c = newDocument();
    const QRect room = MainForm->MdiArea->viewport()->rect();
    auto geometries = [&] {
      QList<QRect> list;
      for (TMDIChildForm *w : {a, b, c})
        list << w->parentWidget()->geometry();
      return list;
    };

    MainForm->WindowTileHorizontal->trigger();
    QList<QRect> strips = geometries();
    std::sort(strips.begin(), strips.end(), [](const QRect &l, const QRect &r) { return l.top() < r.top(); });
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(strips.at(i).left(), room.left());
      QCOMPARE(strips.at(i).width(), room.width());
      if (i > 0)
        QCOMPARE(strips.at(i).top(), strips.at(i - 1).bottom() + 1);
    }
    QCOMPARE(strips.last().bottom(), room.bottom());

    MainForm->WindowTileVertical->trigger();
    QList<QRect> columns = geometries();
    std::sort(columns.begin(), columns.end(), [](const QRect &l, const QRect &r) { return l.left() < r.left(); });
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(columns.at(i).top(), room.top());
      QCOMPARE(columns.at(i).height(), room.height());
      if (i > 0)
        QCOMPARE(columns.at(i).left(), columns.at(i - 1).right() + 1);
    }

    MainForm->WindowCascade->trigger();
    QList<QRect> cascade = geometries();
    QVERIFY(cascade.at(0).topLeft() != cascade.at(1).topLeft());

    MainForm->WindowMinimizeAll->trigger();
    for (TMDIChildForm *w : {a, b, c})
      QVERIFY(w->parentWidget()->isMinimized());
    // Scatter the icons, then line them up along the bottom.
    a->parentWidget()->move(50, 10);
    b->parentWidget()->move(120, 60);
    MainForm->WindowArrangeAll->trigger();
    QList<QRect> icons = geometries();
    std::sort(icons.begin(), icons.end(), [](const QRect &l, const QRect &r) { return l.left() < r.left(); });
    QCOMPARE(icons.at(0).left(), room.left());
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(icons.at(i).bottom(), room.bottom());
      if (i > 0)
        QCOMPARE(icons.at(i).left(), icons.at(i - 1).right() + 1);
    }
  }

  // Cascade keeps the windows' sizes where they fit and steps them by a title bar's height;
  // one too large for its place is cut to the room left, never below the design size.
  void cascadeKeepsTheWindowsSizes()
  {
    MainForm->showNormal();
    MainForm->resize(1600, 900);
    QTRY_VERIFY(MainForm->MdiArea->viewport()->width() > 1400);
    QList<QMdiSubWindow *> subs;
    for (int i = 0; i < 3; ++i)
      subs << qobject_cast<QMdiSubWindow *>(newDocument()->parentWidget());
    const QRect room = MainForm->MdiArea->viewport()->rect();
    subs[0]->resize(620, 340);
    subs[1]->resize(700, 400);
    subs[2]->resize(room.width() + 200, room.height() + 200); // larger than the whole area
    MainForm->MdiArea->setActiveSubWindow(subs[1]);
    MainForm->WindowCascade->trigger();
    // Back to front: the active window comes last, in front.
    const QList<QMdiSubWindow *> order = {subs[0], subs[2], subs[1]};
    const int step = order[1]->y() - order[0]->y();
    QVERIFY2(step >= 16, qPrintable(QString::number(step)));
    for (int i = 0; i < 3; ++i)
      QCOMPARE(order[i]->pos(), QPoint(i * step, i * step));
    QCOMPARE(subs[0]->size(), QSize(620, 340));
    QCOMPARE(subs[1]->size(), QSize(700, 400));
    QCOMPARE(subs[2]->size(), QSize(room.width() - step, room.height() - step));
    QCOMPARE(MainForm->MdiArea->activeSubWindow(), subs[1]);
    // In a small area a window keeps at least the design size while the area holds it.
    subs[0]->resize(300, 200);
    MainForm->resize(774, 399);
    QTRY_VERIFY(MainForm->MdiArea->viewport()->width() < 774);
    MainForm->WindowCascade->trigger();
    const QSize least = QSize(612, 315).boundedTo(MainForm->MdiArea->viewport()->size());
    for (QMdiSubWindow *w : {subs[1], subs[2]})
      QVERIFY(w->width() >= least.width() && w->height() >= least.height());
    QCOMPARE(subs[0]->size(), QSize(300, 200)); // it fits where it goes
  }

  void closeCommandAsksTheActiveWindow()
  {
    newDocument();
    TMDIChildForm *modified = newDocument(QStringLiteral("x"));
    idle();
    ModalAnswers answers;
    answers.press(QMessageBox::Cancel).press(QMessageBox::No);
    MainForm->FileExit->trigger();
    QCOMPARE(MainForm->documentWindows().size(), 2);
    MainForm->FileExit->trigger();
    QTRY_COMPARE(MainForm->documentWindows().size(), 1);
    QVERIFY(!MainForm->documentWindows().contains(modified));
    QCOMPARE(answers.shown().size(), 2);
  }

  void functionKeys()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("abc"));
    idle();
    // Ctrl+Z in the editor is the Undo command with its two looks.
    QTest::keyClick(child->EditMDI, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(MainForm->Undo->text(), QStringLiteral("&Répéter"));
    QSignalSpy selectAll(MainForm->Select, &QAction::triggered);
    QTest::keyClick(child->EditMDI, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectAll.count(), 1); // the command, not the editor's own key
    QCOMPARE(child->EditMDI->SelLength(), int(child->EditMDI->Text().size()));
    child->EditMDI->setModified(false);
    QTest::keyClick(child->EditMDI, Qt::Key_F4);
    QTRY_VERIFY(!MainForm->isVisible());
  }

  // --- File commands ---------------------------------------------------------------------------

  void untitledTest_data()
  {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("untitled");
    QTest::newRow("new document") << "Sans Nom1" << true;
    QTest::newRow("exactly the prefix") << "Sans Nom" << true;
    QTest::newRow("shorter than the prefix") << "Sans No" << false;
    QTest::newRow("lower case is a file name") << "sans nom1.rtf" << false;
    QTest::newRow("prefix not at the start") << "/tmp/Sans Nom1" << false;
    QTest::newRow("relative file name") << "Sans Nomade.rtf" << true;
  }

  void untitledTest()
  {
    QFETCH(QString, caption);
    QFETCH(bool, untitled);
    QCOMPARE(IsUntitledCaption(caption), untitled);
  }

  void saveTitledUnmodifiedWritesWithoutQuestion()
  {
    const QString file = path("lettre.rtf");
    writeFile(file, "{\\rtf1 bonjour\\par}");
    TMDIChildForm *child = openDocument(file);
    QVERIFY(!child->EditMDI->Modified());
    // Gone, it is written again (a file another program rewrote would be asked about first).
    QVERIFY(QFile::remove(file));
    ModalAnswers answers;
    MainForm->FileSave->trigger();
    QCOMPARE(answers.shown().size(), 0);
    QVERIFY(fileBytes(file).startsWith("{\\rtf"));
    QVERIFY(fileBytes(file).contains("bonjour"));
  }

  void saveUntitledRunsSaveAsAndTitlesTheWindow()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("texte neuf"));
    QCOMPARE(panel1(), QStringLiteral("Modifié"));
    ModalAnswers answers;
    answers.choose(path("neuf")); // no extension typed: the default one is added
    MainForm->FileSave->trigger();
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().at(0).className, QStringLiteral("QFileDialog"));
    QCOMPARE(child->Caption(), path("neuf.rtf"));
    QVERIFY(fileBytes(path("neuf.rtf")).contains("texte neuf"));
    QVERIFY(!child->EditMDI->Modified());
    QCOMPARE(panel1(), QString());

    // The next time, the dialog starts with the name it returned.
    answers.cancel();
    MainForm->FileSaveAs->trigger();
    QCOMPARE(answers.shown().size(), 2);
    QCOMPARE(answers.shown().at(1).startFiles, QStringList({path("neuf.rtf")}));
  }

  void saveAsOverExistingFile_data()
  {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("No keeps the file and the window as they were") << QMessageBox::No << false;
    QTest::newRow("Yes replaces the file") << QMessageBox::Yes << true;
  }

  void saveAsOverExistingFile()
  {
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, written);
    const QString existing = path("existe.rtf");
    writeFile(existing, "ancien");
    TMDIChildForm *child = newDocument(QStringLiteral("nouveau"));
    ModalAnswers answers;
    Qt::CursorShape cursorWhenAsked = Qt::ArrowCursor;
    answers.choose(existing).then([&](QDialog *box) {
      if (QGuiApplication::overrideCursor())
        cursorWhenAsked = QGuiApplication::overrideCursor()->shape();
      static_cast<QMessageBox *>(box)->button(answer)->click();
    });
    MainForm->FileSaveAs->trigger();
    QVERIFY(cursorWhenAsked != Qt::WaitCursor); // the hourglass is for the write alone, not the question
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(answers.shown().size(), 2); // no dialog again after the answer
    QCOMPARE(answers.shown().at(1).title, QStringLiteral("Confirmation"));
    QCOMPARE(answers.shown().at(1).text, QStringLiteral("Ecraser : existe.rtf"));
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(fileBytes(existing) == "ancien", !written);
    QCOMPARE(child->Caption(), written ? existing : QStringLiteral("Sans Nom1"));
    QCOMPARE(child->EditMDI->Modified(), !written);
  }

  void openTypedNameOfMissingFile()
  {
    ModalAnswers answers;
    answers.choose(path("absent.rtf"));
    MainForm->Open->trigger();
    TMDIChildForm *child = MainForm->activeDocumentWindow();
    QVERIFY(child);
    QCOMPARE(child->Caption(), path("absent.rtf"));
    QVERIFY(child->EditMDI->Text().isEmpty());
    idle();
    MainForm->FileSave->trigger(); // titled: written at once, without a question
    QCOMPARE(answers.shown().size(), 1);
    QVERIFY(QFile::exists(path("absent.rtf")));

    answers.cancel();
    MainForm->Open->trigger();
    QCOMPARE(MainForm->documentWindows().size(), 1);
  }

  void closeQuestion_data()
  {
    QTest::addColumn<QString>("caption"); // empty: untitled
    QTest::addColumn<QString>("question");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("saveDialogAccepts");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");

    const QString untitled = QStringLiteral("Voulez-vous enregistrer la fiche : Sans Nom1?");
    const QString titled = QStringLiteral("Voulez-vous enregistrer les modifications de la fiche : %1?");
    QTest::newRow("untitled, Cancel keeps it") << "" << untitled << QMessageBox::Cancel << false << false << false;
    QTest::newRow("untitled, No closes unsaved") << "" << untitled << QMessageBox::No << false << true << false;
    QTest::newRow("untitled, Yes then a cancelled dialog keeps it")
        << "" << untitled << QMessageBox::Yes << false << false << false;
    QTest::newRow("untitled, Yes and a name saves and closes")
        << "" << untitled << QMessageBox::Yes << true << true << true;
    QTest::newRow("titled, Yes saves under the caption")
        << "doc.rtf" << titled << QMessageBox::Yes << false << true << true;
    QTest::newRow("titled, Cancel keeps it") << "doc.rtf" << titled << QMessageBox::Cancel << false << false << false;
    QTest::newRow("lower-case sans nom is titled")
        << "sans nom1.rtf" << titled << QMessageBox::No << false << true << false;
  }

  void closeQuestion()
  {
    QFETCH(QString, caption);
    QFETCH(QString, question);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, saveDialogAccepts);
    QFETCH(bool, closes);
    QFETCH(bool, saved);

    TMDIChildForm *child = newDocument(QStringLiteral("contenu"));
    // A relative caption stays as it is, so that its first letters are what the test reads.
    const bool relative = caption.startsWith(QLatin1String("sans nom"));
    const QString file = caption.isEmpty() ? path("choisi.rtf") : relative ? caption : path(caption);
    if (!caption.isEmpty()) {
      child->setCaption(file);
      question = question.arg(file);
    }
    QPointer<TMDIChildForm> window(child);
    ModalAnswers answers;
    answers.press(answer);
    if (caption.isEmpty() && answer == QMessageBox::Yes) {
      if (saveDialogAccepts)
        answers.choose(file);
      else
        answers.cancel();
    }
    child->parentWidget()->close();
    QCOMPARE(answers.pending(), 0);
    QCOMPARE(answers.unexpected(), 0);
    const ShownDialog &asked = answers.shown().at(0);
    QCOMPARE(asked.text, question);
    QCOMPARE(asked.title, QStringLiteral("Attention"));
    QCOMPARE(asked.icon, QMessageBox::NoIcon);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QTRY_COMPARE(window.isNull(), closes);
    QCOMPARE(fileBytes(file).contains("contenu"), saved);
    if (!closes)
      QVERIFY(child->EditMDI->Modified());
  }

  // Yes for the window that is not the active one saves that window's own text.
  void quitSavesEachWindowsOwnText()
  {
    TMDIChildForm *first = newDocument(QStringLiteral("premier"));
    newDocument(QStringLiteral("second"));
    QVERIFY(MainForm->activeDocumentWindow() != first);
    ModalAnswers answers;
    answers.press(QMessageBox::Yes).choose(path("premier.rtf")).press(QMessageBox::No);
    MainForm->Quit->trigger();
    QCOMPARE(answers.unexpected(), 0);
    QTRY_VERIFY(!MainForm->isVisible());
    const QByteArray saved = fileBytes(path("premier.rtf"));
    QVERIFY(saved.contains("premier"));
    QVERIFY(!saved.contains("second"));
  }

  // The first refusal stops the whole quit; what was saved before it stays saved.
  void quitStopsAtTheFirstRefusal()
  {
    const QString one = path("un.rtf"), two = path("deux.rtf");
    writeFile(one, "{\\rtf1 un\\par}");
    writeFile(two, "{\\rtf1 deux\\par}");
    TMDIChildForm *first = openDocument(one);
    QTest::keyClicks(first->EditMDI, QStringLiteral("modifie "));
    TMDIChildForm *second = openDocument(two);
    QTest::keyClicks(second->EditMDI, QStringLiteral("change "));
    ModalAnswers answers;
    answers.press(QMessageBox::Yes).press(QMessageBox::Cancel);
    MainForm->Quit->trigger();
    QCOMPARE(answers.shown().size(), 2);
    QVERIFY(MainForm->isVisible());
    QVERIFY(fileBytes(one).contains("modifi"));
    QVERIFY(!fileBytes(two).contains("chang"));
    QCOMPARE(MainForm->documentWindows().size(), 2);
    QVERIFY(second->EditMDI->Modified());
  }

  // --- Command state ---------------------------------------------------------------------------

  void fontControlsFollowTheDocumentWindows()
  {
    QVERIFY(!MainForm->EditFontSize->isEnabled());
    QVERIFY(!MainForm->ComboBoxFonts->isEnabled());
    QVERIFY(!MainForm->UpDown->isEnabled());
    TMDIChildForm *child = newDocument();
    idle();
    QVERIFY(MainForm->EditFontSize->isEnabled());
    QVERIFY(MainForm->ComboBoxFonts->isEnabled());
    QVERIFY(MainForm->UpDown->isEnabled());
    child->parentWidget()->close();
    idle();
    QVERIFY(!MainForm->EditFontSize->isEnabled());
    QVERIFY(!MainForm->FileSave->isEnabled());
    QVERIFY(!MainForm->WindowCascade->isEnabled());
  }

  // An update that finds nothing to change touches nothing, so it repaints nothing.
  void repeatedUpdateChangesNothing()
  {
    newDocument(QStringLiteral("abc"));
    idle();
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (QAction *a : MainForm->ActionList->findChildren<QAction *>())
      spies << std::make_shared<QSignalSpy>(a, &QAction::changed);
    MainForm->ActionListUpdate();
    MainForm->ActionListUpdate();
    for (const auto &spy : spies)
      QCOMPARE(spy->count(), 0);
  }

  void undoFollowsTheActiveDocument()
  {
    TMDIChildForm *modified = newDocument(QStringLiteral("abc"));
    idle();
    QVERIFY(MainForm->Undo->isEnabled());
    newDocument();
    idle();
    QVERIFY(!MainForm->Undo->isEnabled());
    MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(modified->parentWidget()));
    idle();
    QVERIFY(MainForm->Undo->isEnabled());
  }

  void undoTwiceRestoresTextAndLook()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("abc"));
    idle();
    const QString typed = child->EditMDI->Text();
    MainForm->Undo->trigger();
    QVERIFY(child->EditMDI->Text() != typed);
    QCOMPARE(MainForm->Undo->text(), QStringLiteral("&Répéter"));
    QCOMPARE(MainForm->Undo->property("ImageIndex").toInt(), 4);
    QCOMPARE(MainForm->Undo->property("Hint").toString(), QStringLiteral("Répéter|Répète la dernière annulation"));
    QCOMPARE(MainForm->Undo->icon().cacheKey(), MainForm->ImagesListToolBar.at(4).cacheKey());
    idle();
    MainForm->Undo->trigger();
    QCOMPARE(child->EditMDI->Text(), typed);
    QCOMPARE(MainForm->Undo->text(), QStringLiteral("&Annuler"));
    QCOMPARE(MainForm->Undo->property("ImageIndex").toInt(), 3);
    QCOMPARE(MainForm->Undo->toolTip(), QStringLiteral("Annuler"));
  }

  void saveAfterUndoPutsBackTheUndoLook()
  {
    const QString file = path("u.rtf");
    TMDIChildForm *child = openDocument(file);
    QTest::keyClicks(child->EditMDI, QStringLiteral("abc"));
    idle();
    MainForm->Undo->trigger();
    QCOMPARE(MainForm->Undo->text(), QStringLiteral("&Répéter"));
    MainForm->FileSave->trigger();
    idle();
    QVERIFY(!MainForm->Undo->isEnabled());
    QCOMPARE(MainForm->Undo->text(), QStringLiteral("&Annuler"));
    QCOMPARE(MainForm->Undo->property("ImageIndex").toInt(), 3);
    QCOMPARE(MainForm->Undo->property("Hint").toString(), QStringLiteral("Annuler|Annule la dernière modification"));
  }

  void selectAll_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty document selects nothing") << QString();
    QTest::newRow("several paragraphs") << QStringLiteral("un\rdeux\rtrois");
  }

  void selectAll()
  {
    QFETCH(QString, typed);
    TMDIChildForm *child = newDocument(typed);
    child->EditMDI->setSelStart(1 < typed.size() ? 1 : 0);
    idle();
    MainForm->Select->trigger();
    QCOMPARE(child->EditMDI->SelStart(), 0);
    QCOMPARE(child->EditMDI->SelLength(), int(child->EditMDI->Text().size()));
    if (!typed.isEmpty())
      QVERIFY(child->EditMDI->SelText().contains(QStringLiteral("trois")));
  }

  // --- Date and time ---------------------------------------------------------------------------

  void dateAndTimeTexts()
  {
    QCOMPARE(DateText(QDate(2000, 1, 3)), QStringLiteral("lundi 3 janvier 2000"));
    QCOMPARE(DateText(QDate(2024, 12, 25)), QStringLiteral("mercredi 25 décembre 2024"));
    QCOMPARE(TimeText(QTime(9, 5)), QStringLiteral("09:05"));
    QCOMPARE(TimeText(QTime(0, 1)), QStringLiteral("00:01"));
    QCOMPARE(TimeText(QTime(23, 59)), QStringLiteral("23:59"));
  }

  void insertDateReplacesTheSelection()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("le XX fin"));
    child->EditMDI->setSelStart(3);
    child->EditMDI->setSelLength(2);
    idle();
    const QDate before = QDate::currentDate();
    MainForm->InsertDate->trigger();
    const QString text = child->EditMDI->Text();
    QVERIFY(text == QStringLiteral("le %1 fin").arg(DateText(before))
            || text == QStringLiteral("le %1 fin").arg(DateText(QDate::currentDate())));
    child->EditMDI->setSelStart(0);
    MainForm->InsertTime->trigger();
    QVERIFY(QTime::fromString(child->EditMDI->Text().left(5), QStringLiteral("HH:mm")).isValid());
  }

  void insertImageInsertsEachChosenPicture()
  {
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path("a.bmp")));
    QVERIFY(red.save(path("b.bmp")));
    TMDIChildForm *child = newDocument();
    idle();
    ModalAnswers answers;
    answers.choose(QStringLiteral("\"a.bmp\" \"b.bmp\"")).cancel();
    MainForm->OpenPictureDialog1->setDirectory(m_dir->path());
    MainForm->InsertImage->trigger();
    QCOMPARE(child->EditMDI->Text().size(), 2); // one object character each
    const QString before = child->EditMDI->Text();
    MainForm->InsertImage->trigger(); // cancelled: nothing changes
    QCOMPARE(child->EditMDI->Text(), before);
  }

  // The first picture that cannot be inserted ends the command in the error dialog; the ones
  // after it are not inserted.
  void insertImageErrors_data()
  {
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("icon") << "icone.ico" << "Le Presse-papiers ne supporte pas les icônes";
    QTest::newRow("damaged bitmap") << "abime.bmp" << "Le fichier image abime.bmp est endommagé ou illisible.";
  }

  void insertImageErrors()
  {
    QFETCH(QString, bad);
    QFETCH(QString, message);
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path("bon.bmp")));
    QVERIFY(red.save(path("icone.ico")));
    writeFile(path("abime.bmp"), "BM pas une image");
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    answers.choose(QStringLiteral("\"%1\" \"bon.bmp\"").arg(bad)).press(QMessageBox::Ok);
    MainForm->OpenPictureDialog1->setDirectory(m_dir->path());
    MainForm->InsertImage->trigger();
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(DialogFiles(MainForm->OpenPictureDialog1), QStringList({path(bad), path("bon.bmp")}));
    QCOMPARE(answers.shown().size(), 2);
    QCOMPARE(answers.shown().at(1).title, QStringLiteral("Tesmo"));
    QCOMPARE(answers.shown().at(1).text, message);
    QVERIFY(child->EditMDI->Text().isEmpty());
  }

  void failedSaveKeepsTheDocumentModified()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("texte"));
    child->setCaption(path("absent/dossier/x.rtf"));
    idle();
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    MainForm->FileSave->trigger();
    QCOMPARE(answers.shown().size(), 1);
    QVERIFY(answers.shown().at(0).text.startsWith(QStringLiteral("Tesmo ne peut enregistrer : x.rtf\n")));
    QVERIFY(child->EditMDI->Modified());
    QCOMPARE(child->Caption(), path("absent/dossier/x.rtf"));
    QCOMPARE(panel1(), QStringLiteral("Modifié"));
    QVERIFY(!QGuiApplication::overrideCursor()); // the hourglass is gone again
  }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
