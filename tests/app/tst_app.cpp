// The main window's frame, its document windows and the editor utilities, on the real
// editor control and real files.

#include "AppFixture.h"
#include "CommonCtrls.h"
#include "ModalAnswer.h"
#include "platform/Error.h"
#include "layout/DocumentLayout.h"
#include "rtf/RtfWriter.h"

#include <QComboBox>
#include <QProgressBar>
#include <QTextCursor>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <sys/stat.h>

class TestApp : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void frameAndControls();
  void fontListHoldsPlainNamesOnceSorted();
  void hintsSwitchTheStatusBar_data();
  void hintsSwitchTheStatusBar();
  void hoveringAButtonShowsItsStatusText();
  void disabledMenuItemsShowTheirHints();
  void untitledNamesCountTheOpenWindows();
  void openDocumentWindow_data();
  void openDocumentWindow();
  void typingMarksTheDocumentModified();
  void editorContextMenuIsTheSharedPopup();
  void guttersHoldAfterResize();
  void rulerOfANewDocument();
  void caretPositionText_data();
  void caretPositionText();
  void caretPositionShowsTheSelectionStart();
  void caretPositionFollowsANewWrap();
  void saveDocumentFile_data();
  void saveDocumentFile();
  void saveKeepsANameHoldingTheModifiedMark();
  void saveUnderWayRefusesEditsASecondSaveAndClosing();
  void quitStopsAtTheFirstRefusal();
  void quitClosesEverythingWhenAllAgree();
  void bigFileReadOnlyWhileReadThenDamageTold();
  void quitMidReadStopsTheRead();
  void uncaughtErrorGoesToTheDefaultDialog();
};

void TestApp::frameAndControls()
{
  auto form = shownMainForm();
  QCOMPARE(form->windowTitle(), QStringLiteral("Orvelle"));
  QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Tesmo"));
  QCOMPARE(form->font().pixelSize(), 11);
  // Qt's own buttons and dialogs speak French.
  QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Oui"));
  QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Annuler"));
  QCOMPARE(form->MdiArea->background().color(), form->palette().color(QPalette::Disabled, QPalette::Text));

  TStatusBar *bar = form->StatusBar;
  QCOMPARE(bar->Panels.size(), 3);
  const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignLeft};
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(bar->Panels[i]->alignment() & Qt::AlignHorizontal_Mask, alignments[i]);
    QVERIFY(bar->Panels[i]->isVisible());
  }
  QCOMPARE(bar->Panels[1]->width(), 50);
  QCOMPARE(bar->Panels[2]->width(), 100);
  // The caret's panel holds five-digit lines and columns from the start, so the panels after
  // it stay where they are whatever the caret shows; a longer text still shows whole.
  TStatusPanel *caret = bar->Panels[0];
  auto fits = [caret] {
    return caret->contentsRect().width() >= caret->fontMetrics().horizontalAdvance(caret->Text()) + caret->indent();
  };
  QVERIFY(caret->width() >= 100);
  const int x1 = bar->Panels[1]->x(), x2 = bar->Panels[2]->x();
  for (const QString &text : {CaretPositionText(1, 1), CaretPositionText(99999, 99999), CaretPositionText(12345, 6),
                              CaretPositionText(1, 1)}) {
    caret->setText(text);
    QCoreApplication::processEvents();
    QVERIFY2(fits(), qPrintable(text));
    QCOMPARE(bar->Panels[1]->x(), x1);
    QCOMPARE(bar->Panels[2]->x(), x2);
  }
  caret->setText(CaretPositionText(1234567, 1));
  QVERIFY(fits());
  QVERIFY(!bar->SimplePanel());

  // One row, left to right, at their design places: each bar is as wide as its buttons, so
  // none grows into the place of the next.
  QCOMPARE(form->ToolBar->x(), 11);
  QCOMPARE(form->ToolBar2->x(), 302);
  QVERIFY(form->ToolBar2->x() > form->ToolBar->geometry().right());
  QCOMPARE(form->ToolBar1->x(), 344);
  QVERIFY(form->ToolBar1->x() > form->ToolBar2->geometry().right());
  QCOMPARE(form->ToolNew->size(), QSize(23, 22));
  QVERIFY(form->ToolBar1->geometry().right() < 774); // the bullets button within the design width
  // A change of style gives toolbars the style's margins again; the bands keep their places.
  for (QToolBar *toolBar : {form->ToolBar, form->ToolBar2, form->ToolBar1}) {
    QEvent styleChange(QEvent::StyleChange);
    QApplication::sendEvent(toolBar, &styleChange);
  }
  QCoreApplication::processEvents();
  static_cast<TControlBar *>(form->ControlBar1)->relayout();
  QCOMPARE(form->ToolBar2->x(), 302);
  QCOMPARE(form->ToolBar1->x(), 344);
  QCOMPARE(form->ToolBar2->y(), form->ToolBar->y());
  QCOMPARE(form->ToolBar1->y(), form->ToolBar->y());
  QVERIFY(form->ControlBar1->geometry().bottom() < form->MdiArea->mapTo(form.get(), QPoint(0, 0)).y());

  QVERIFY(form->ComboBoxFonts->isEditable());
  QCOMPARE(form->ComboBoxFonts->width(), 145);
  QCOMPARE(form->ComboBoxFonts->toolTip(), QStringLiteral("Choix d'une police"));
  QCOMPARE(form->EditFontSize->width(), 32);
  QCOMPARE(form->EditFontSize->toolTip(), QStringLiteral("Taille de la police"));
  QCOMPARE(form->EditFontSize->text(), QStringLiteral("0"));
  QCOMPARE(form->UpDown->Min, 0);
  QCOMPARE(form->UpDown->Max, 100);

  // The up-down control writes into the edit, stops at its limits and answers the arrow keys.
  form->EditFontSize->setText(QStringLiteral("99"));
  form->UpDown->upButton()->click();
  QCOMPARE(form->EditFontSize->text(), QStringLiteral("100"));
  form->UpDown->upButton()->click();
  QCOMPARE(form->EditFontSize->text(), QStringLiteral("100"));
  form->EditFontSize->setText(QStringLiteral("1"));
  QTest::keyClick(form->EditFontSize, Qt::Key_Down);
  QCOMPARE(form->EditFontSize->text(), QStringLiteral("0"));
  QTest::keyClick(form->EditFontSize, Qt::Key_Down);
  QCOMPARE(form->EditFontSize->text(), QStringLiteral("0"));
}

void TestApp::fontListHoldsPlainNamesOnceSorted()
{
  auto form = shownMainForm();
  QComboBox *box = form->ComboBoxFonts;
  QVERIFY(box->count() > 0);
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items << box->itemText(i);
  for (int i = 1; i < items.size(); ++i)
    QVERIFY2(QString::compare(items.at(i - 1), items.at(i), Qt::CaseInsensitive) < 0,
             qPrintable(items.at(i - 1) + QStringLiteral(" / ") + items.at(i)));
  // Every family is there by its plain name, also one several foundries provide.
  for (const QString &family : QFontDatabase::families()) {
    const QString plain = family.section(QStringLiteral(" ["), 0, 0);
    QVERIFY2(!plain.endsWith(u']') && items.contains(plain), qPrintable(family));
  }
  QCOMPARE(PlainFaceName(QStringLiteral("Nimbus Sans [URW ]")), QStringLiteral("Nimbus Sans"));
  QCOMPARE(PlainFaceName(QStringLiteral("C059 [UKWN]")), QStringLiteral("C059"));
  QCOMPARE(PlainFaceName(QStringLiteral("[Brackets]")), QStringLiteral("[Brackets]"));
}

void TestApp::hintsSwitchTheStatusBar_data()
{
  QTest::addColumn<QString>("hint");
  QTest::addColumn<bool>("simple");
  QTest::addColumn<QString>("shown");
  QTest::newRow("tooltip and status text") << QStringLiteral("Enregistrer|Enregistre la fiche en cours") << true
                                           << QStringLiteral("Enregistre la fiche en cours");
  QTest::newRow("no bar: the whole hint") << QStringLiteral("Cascade") << true << QStringLiteral("Cascade");
  QTest::newRow("only the first bar splits") << QStringLiteral("a|b|c") << true << QStringLiteral("b|c");
  QTest::newRow("no hint brings the panels back") << QString() << false << QString();
  // Messages can name long paths: the window never widens for them.
  const QString longHint = QStringLiteral("Les copies de secours ne peuvent pas être écrites dans « %1 »").arg(QString(400, QLatin1Char('x')));
  QTest::newRow("longer than the window") << longHint << true << longHint;
}

void TestApp::hintsSwitchTheStatusBar()
{
  QFETCH(QString, hint);
  QFETCH(bool, simple);
  QFETCH(QString, shown);
  auto form = shownMainForm();
  form->StatusBar->Panels[0]->setText(QStringLiteral("Line:   1   Col:   1"));
  form->StatusBar->Panels[1]->setText(QStringLiteral("Modifié"));
  // What a menu item or button sends when the pointer comes to it.
  QStatusTipEvent before(QStringLiteral("autre chose"));
  QCoreApplication::sendEvent(form->MdiArea, &before);
  const int width = form->width();
  QStatusTipEvent tip(hint);
  QCoreApplication::sendEvent(form->MdiArea, &tip);
  QTest::qWait(50); // the layouts' requests, up to the window
  QVERIFY(form->minimumWidth() < width);
  QCOMPARE(form->width(), width);
  QCOMPARE(form->StatusBar->SimplePanel(), simple);
  if (simple)
    QCOMPARE(form->StatusBar->SimpleText(), shown);
  // The panels keep their texts through the switch.
  QCOMPARE(form->StatusBar->Panels[0]->Text(), QStringLiteral("Line:   1   Col:   1"));
  QCOMPARE(form->StatusBar->Panels[1]->Text(), QStringLiteral("Modifié"));
}

void TestApp::hoveringAButtonShowsItsStatusText()
{
  auto form = shownMainForm();
  QToolButton *save = form->findChild<QToolButton *>(QStringLiteral("ToolSave"));
  QToolButton *cascade = form->findChild<QToolButton *>(QStringLiteral("ToolCascade"));
  if (!save || !cascade)
    QSKIP("the toolbar buttons are not built");
  const QPointF centre(save->rect().center());
  QEnterEvent enter(centre, centre, save->mapToGlobal(centre));
  QCoreApplication::sendEvent(save, &enter);
  QVERIFY(form->StatusBar->SimplePanel());
  QCOMPARE(form->StatusBar->SimpleText(), QStringLiteral("Enregistre la fiche en cours"));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(save, &leave);
  QVERIFY(!form->StatusBar->SimplePanel());
  QCoreApplication::sendEvent(cascade, &enter);
  QCOMPARE(form->StatusBar->SimpleText(), QStringLiteral("Cascade"));
  QCoreApplication::sendEvent(cascade, &leave);

  // Highlighting a menu item, in the menu bar's menus and in the editors' pop-up menu.
  newDocument(*form);
  for (QMenu *menu : {form->MFile, form->PopupMenu1}) {
    if (menu == form->MFile)
      form->menuBar()->setActiveAction(menu->menuAction());
    else
      menu->popup(form->mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *item = menu == form->MFile ? form->New : form->InsertDate;
    menu->setActiveAction(item);
    QVERIFY2(form->StatusBar->SimplePanel(), qPrintable(menu->objectName()));
    QCOMPARE(form->StatusBar->SimpleText(), item->statusTip());
    QVERIFY(!item->statusTip().isEmpty());
    menu->close();
    QTRY_VERIFY(!form->StatusBar->SimplePanel());
  }
  // The editors' pop-up menu, with nothing selected to cut.
  newDocument(*form);
  QMenu *popup = form->PopupMenu1;
  popup->popup(form->mapToGlobal(QPoint(40, 40)));
  QVERIFY(QTest::qWaitForWindowExposed(popup));
  QVERIFY(!form->EditCut->isEnabled());
  QTest::mouseMove(popup, popup->actionGeometry(form->EditCut).center());
  QTRY_COMPARE(form->StatusBar->SimpleText(), form->EditCut->statusTip());
  QVERIFY(form->StatusBar->SimplePanel());
  popup->close();
  QTRY_VERIFY(!form->StatusBar->SimplePanel());
}

void TestApp::disabledMenuItemsShowTheirHints()
{
  // No document: Save, Cut, Cascade... are disabled, their hints still show as the pointer
  // passes over them, and the panels come back when it leaves.
  auto form = shownMainForm();
  form->ActionListUpdate();
  QVERIFY(!form->FileSave->isEnabled());
  QVERIFY(!form->EditCut->isEnabled());
  for (QAction *item : {form->FileSave, form->EditCut}) {
    QMenu *menu = nullptr;
    for (QAction *top : form->menuBar()->actions())
      if (top->menu() && top->menu()->actions().contains(item))
        menu = top->menu();
    QVERIFY(menu);
    form->menuBar()->setActiveAction(menu->menuAction());
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *enabled = nullptr;
    for (QAction *other : menu->actions())
      if (other->isEnabled() && !other->isSeparator() && !other->menu() && !other->statusTip().isEmpty())
        enabled = other;
    // From an enabled item and back, or between disabled ones where the menu has no other.
    QAction *other = enabled;
    if (!other)
      for (QAction *a : menu->actions())
        if (a != item && !a->isSeparator() && !a->menu() && !a->statusTip().isEmpty())
          other = a;
    QVERIFY(other);
    for (QAction *target : {other, item, other, item}) {
      QTest::mouseMove(menu, menu->actionGeometry(target).center());
      QTRY_COMPARE(form->StatusBar->SimpleText(), target->statusTip());
      QVERIFY2(form->StatusBar->SimplePanel(), qPrintable(target->objectName()));
    }
    QVERIFY(!item->statusTip().isEmpty());
    menu->close();
    QTRY_VERIFY(!form->StatusBar->SimplePanel());
  }
}

void TestApp::untitledNamesCountTheOpenWindows()
{
  auto form = shownMainForm();
  form->NewExecute();
  form->NewExecute();
  QCOMPARE(captions(*form), (QStringList{QStringLiteral("Sans Nom1"), QStringLiteral("Sans Nom2")}));
  QVERIFY(subWindowOf(form->documentWindows().first())->close());
  form->NewExecute();
  QCOMPARE(captions(*form), (QStringList{QStringLiteral("Sans Nom2"), QStringLiteral("Sans Nom2")}));
  QCOMPARE(form->activeChild(), form->activeDocumentWindow());
  QCOMPARE(form->activeDocumentWindow(), form->documentWindows().last());
}

void TestApp::openDocumentWindow_data()
{
  QTest::addColumn<QString>("name");     // inside the test folder
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("kind");     // "file", "copy" (of data/<content>), "folder", "missing"
  QTest::addColumn<bool>("staysOpen");
  QTest::addColumn<QString>("expectedText"); // a part of the loaded text
  QTest::newRow("RTF written by LibreOffice") << QStringLiteral("b.rtf") << QByteArray("b.rtf")
                                              << QStringLiteral("copy") << true << QStringLiteral("Deuxième document.");
  QTest::newRow("RTF written by pandoc") << QStringLiteral("a.rtf") << QByteArray("a.rtf") << QStringLiteral("copy")
                                         << true << QStringLiteral("Second paragraphe.");
  QTest::newRow("missing file: empty window, no message")
      << QStringLiteral("absent.rtf") << QByteArray() << QStringLiteral("missing") << true << QString();
  QTest::newRow("empty file") << QStringLiteral("vide.rtf") << QByteArray() << QStringLiteral("file") << true << QString();
  QTest::newRow("binary file loads as text")
      << QStringLiteral("image.bin") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x00\x01", 20)
      << QStringLiteral("file") << true << QStringLiteral("PNG");
  QTest::newRow("folder cannot be read") << QStringLiteral("dossier") << QByteArray() << QStringLiteral("folder")
                                         << false << QString();
  QTest::newRow("named pipe: refused, never waited on")
      << QStringLiteral("tube") << QByteArray() << QStringLiteral("fifo") << false << QString();
  QTest::newRow("names with blanks in other scripts")
      << QStringLiteral("Лист 1 — 資料 été.rtf") << QByteArray("{\\rtf1 Bonjour}") << QStringLiteral("file") << true
      << QStringLiteral("Bonjour");
  QTest::newRow("name holding Qt's modified mark [*]")
      << QStringLiteral("note [*] et [*][*].rtf") << QByteArray("{\\rtf1 marque}") << QStringLiteral("file") << true
      << QStringLiteral("marque");
  QTest::newRow("broken RTF still gives its text")
      << QStringLiteral("cassé.rtf") << QByteArray("{\\rtf1 {\\b gras} reste") << QStringLiteral("file") << true
      << QStringLiteral("gras");
}

void TestApp::openDocumentWindow()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(QString, kind);
  QFETCH(bool, staysOpen);
  QFETCH(QString, expectedText);
  QTemporaryDir dir;
  const QString path = dir.filePath(name);
  if (kind == QLatin1String("copy"))
    QVERIFY(QFile::copy(QStringLiteral(TESMO_TEST_DATA "/") + QString::fromUtf8(content), path));
  else if (kind == QLatin1String("folder"))
    QVERIFY(QDir().mkpath(path));
  else if (kind == QLatin1String("fifo"))
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  else if (kind == QLatin1String("file")) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

  auto form = shownMainForm();
  form->StatusBar->Panels[1]->setText(QStringLiteral("Modifié"));
  ModalAnswer answer;
  form->OpenDocumentWindow(path);
  QCoreApplication::processEvents();

  if (staysOpen) {
    // A damaged file opens all the same, and the user is told once.
    const bool damaged = name == QStringLiteral("cassé.rtf");
    QCOMPARE(answer.seen.size(), damaged ? 1 : 0);
    QCOMPARE(captions(*form), QStringList{path});
    TMDIChildForm *child = form->activeDocumentWindow();
    QVERIFY(child);
    // The title shown is the name too, as Qt writes a window's title.
    QWidget probe;
    probe.setWindowTitle(subWindowOf(child)->windowTitle());
    probe.setWindowModified(true);
    probe.winId();
    QCOMPARE(probe.windowHandle()->title(), path);
    QVERIFY(!child->EditMDI->Modified());
    if (expectedText.isEmpty())
      QCOMPARE(child->EditMDI->Text(), QString());
    else
      QVERIFY2(child->EditMDI->Text().contains(expectedText), qPrintable(child->EditMDI->Text()));
    if (kind != QLatin1String("missing")) // a missing file never reaches the load
      QCOMPARE(form->StatusBar->Panels[1]->Text(), QString());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  } else {
    QCOMPARE(answer.seen.size(), 1); // the load error alone: nothing is offered for saving
    const SeenBox box = answer.seen.first();
    QCOMPARE(box.caption, QStringLiteral("Tesmo"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Tesmo ne peut ouvrir : ") + name);
    QVERIFY(lines[1].startsWith(QStringLiteral("Message d'erreur : ")));
    QVERIFY(lines[1].size() > QStringLiteral("Message d'erreur : ").size());
    QTRY_COMPARE(form->documentWindows().size(), 0);
  }
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestApp::typingMarksTheDocumentModified()
{
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  QCOMPARE(form->StatusBar->Panels[1]->Text(), QString());
  QTest::keyClicks(child->EditMDI, QStringLiteral("ete"));
  QTest::keyClick(child->EditMDI, Qt::Key_Tab);
  QTest::keyClick(child->EditMDI, Qt::Key_X);
  QCOMPARE(child->EditMDI->Text(), QStringLiteral("ete\tx")); // TAB types a tab
  QCOMPARE(QApplication::focusWidget(), child->EditMDI);
  QCOMPARE(form->StatusBar->Panels[1]->Text(), QStringLiteral("Modifié"));
  QCOMPARE(form->StatusBar->Panels[0]->Text(), QStringLiteral("Line:   1   Col:   6"));
}

void TestApp::editorContextMenuIsTheSharedPopup()
{
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  bool shown = false;
  QTimer::singleShot(0, form.get(), [&] {
    shown = form->PopupMenu1->isVisible();
    form->PopupMenu1->close();
  });
  const QPoint at(20, 10);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, child->EditMDI->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(child->EditMDI->viewport(), &menu);
  QVERIFY(shown);
}

void TestApp::guttersHoldAfterResize()
{
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  child->EditMDI->setSelText(QString(QStringLiteral("mot ")).repeated(2000)); // brings a scroll bar
  for (const QSize size : {QSize(300, 200), QSize(700, 400), QSize(451, 333)}) {
    subWindowOf(child)->resize(size);
    QCoreApplication::processEvents();
    const QSize client = child->EditMDI->viewport()->size();
    QCOMPARE(child->EditMDI->FormattingRect(), QRect(6, 0, client.width() - 12, client.height()));
  }
  // A repaint puts back a rectangle that somebody changed.
  child->EditMDI->setFormattingRect(QRect(0, 0, 50, 50));
  child->repaint();
  const QSize client = child->EditMDI->viewport()->size();
  QCOMPARE(child->EditMDI->FormattingRect(), QRect(6, 0, client.width() - 12, client.height()));
}

void TestApp::rulerOfANewDocument()
{
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  setRulerWidth(child, 604);
  QCOMPARE(child->Ruler->width(), 604);
  QCOMPARE(child->Ruler->height(), 26);
  QCOMPARE(child->FirstInd->geometry(), QRect(2, 2, 10, 9));
  QCOMPARE(child->LeftInd->geometry(), QRect(2, 12, 10, 11));
  QCOMPARE(child->RightInd->geometry(), QRect(590, 14, 9, 12));
  QCOMPARE(child->RulerLine->geometry(), QRect(4, 12, 596, 2));
  QCOMPARE(child->Bevel1->geometry(), QRect(0, 0, 604, 2));
  const QString ticks = static_cast<TPanel *>(child->Ruler)->Caption();
  QCOMPARE(ticks.size(), 200);
  QCOMPARE(ticks, QString(QStringLiteral("\t|")).repeated(100));
}

void TestApp::caretPositionText_data()
{
  QTest::addColumn<int>("line");
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("text");
  QTest::newRow("start of the document") << 1 << 1 << QStringLiteral("Line:   1   Col:   1");
  QTest::newRow("three digits fill the field") << 123 << 45 << QStringLiteral("Line: 123   Col:  45");
  QTest::newRow("four digits widen it") << 1000 << 1 << QStringLiteral("Line: 1000   Col:   1");
}

void TestApp::caretPositionText()
{
  QFETCH(int, line);
  QFETCH(int, column);
  QFETCH(QString, text);
  QCOMPARE(CaretPositionText(line, column), text);
}

void TestApp::caretPositionShowsTheSelectionStart()
{
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  QTest::keyClicks(child->EditMDI, QStringLiteral("abc"));
  QTest::keyClick(child->EditMDI, Qt::Key_Return);
  QTest::keyClicks(child->EditMDI, QStringLiteral("defg"));
  QCOMPARE(form->StatusBar->Panels[0]->Text(), QStringLiteral("Line:   2   Col:   5"));
  // Selected from right to left, back into the first line: its left end counts.
  for (int i = 0; i < 6; ++i)
    QTest::keyClick(child->EditMDI, Qt::Key_Left, Qt::ShiftModifier);
  QCOMPARE(child->EditMDI->SelStart(), 2);
  QCOMPARE(form->StatusBar->Panels[0]->Text(), QStringLiteral("Line:   1   Col:   3"));
}

void TestApp::caretPositionFollowsANewWrap()
{
  // The window's layout gives the editor its new width after the window's own resize ran:
  // the caret's line is the one of the new wrap all the same.
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  QMdiSubWindow *sub = subWindowOf(child);
  sub->resize(300, 300);
  QCoreApplication::processEvents();
  QTest::keyClicks(child->EditMDI, QStringLiteral("Un texte assez long pour passer a la ligne. ").repeated(12));
  const QString narrow = form->StatusBar->Panels[0]->Text();
  sub->showMaximized();
  QCoreApplication::processEvents();
  TRichEdit *editor = child->EditMDI;
  const int line = editor->LineFromChar(editor->SelStart());
  QCOMPARE(form->StatusBar->Panels[0]->Text(), CaretPositionText(line + 1, editor->SelStart() - editor->LineIndex(line) + 1));
  QVERIFY2(form->StatusBar->Panels[0]->Text() != narrow, qPrintable(narrow));
}

void TestApp::saveDocumentFile_data()
{
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<int>("answer"); // to "Ecraser : ", when asked
  QTest::addColumn<bool>("missingFolder");
  QTest::addColumn<bool>("saved");
  QTest::newRow("new name: written without a question") << false << true << 0 << false << true;
  QTest::newRow("existing, no confirmation asked") << true << false << 0 << false << true;
  QTest::newRow("existing, overwrite refused") << true << true << int(QMessageBox::No) << false << false;
  QTest::newRow("existing, overwrite accepted") << true << true << int(QMessageBox::Yes) << false << true;
  QTest::newRow("folder that does not exist") << false << false << 0 << true << false;
}

void TestApp::saveDocumentFile()
{
  QFETCH(bool, exists);
  QFETCH(bool, confirm);
  QFETCH(int, answer);
  QFETCH(bool, missingFolder);
  QFETCH(bool, saved);
  QTemporaryDir dir;
  const QString path = missingFolder ? dir.filePath(QStringLiteral("nulle part/doc.rtf")) : dir.filePath(QStringLiteral("doc é.rtf"));
  const QByteArray old("{\\rtf1 ancien}");
  if (exists) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  QTest::keyClicks(child->EditMDI, QStringLiteral("nouveau texte"));

  ModalAnswer answers({answer ? QMessageBox::StandardButton(answer) : QMessageBox::Ok});
  QCOMPARE(SaveDocumentFile(child->EditMDI->Lines(), path, confirm), saved);

  const bool asked = exists && confirm;
  QList<SeenBox> questions = answers.seen;
  if (asked) {
    QVERIFY(!questions.isEmpty());
    const SeenBox q = questions.takeFirst();
    QCOMPARE(q.caption, QStringLiteral("Confirmation"));
    QCOMPARE(q.text, QStringLiteral("Ecraser : doc é.rtf"));
    QCOMPARE(q.icon, QMessageBox::NoIcon);
    QCOMPARE(q.buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
  }
  if (missingFolder) {
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].caption, QStringLiteral("Tesmo"));
    const QStringList lines = questions[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Tesmo ne peut enregistrer : doc.rtf"));
    QVERIFY(lines[1].startsWith(QStringLiteral("Message d'erreur : ")));
    QVERIFY(lines[1].size() > QStringLiteral("Message d'erreur : ").size());
    return;
  }
  QCOMPARE(questions.size(), 0);
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray written = f.readAll();
  if (saved) {
    QVERIFY(written.startsWith("{\\rtf"));
    QVERIFY(written.contains("nouveau texte"));
  } else {
    QCOMPARE(written, old);
  }
}

void TestApp::saveKeepsANameHoldingTheModifiedMark()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("brouillon [*].rtf"));
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1 ancien}");
  }
  auto form = shownMainForm();
  form->OpenDocumentWindow(path);
  TMDIChildForm *child = form->activeDocumentWindow();
  QVERIFY(child);
  QCOMPARE(child->Caption(), path);
  child->EditMDI->setSelStart(0);
  QTest::keyClicks(child->EditMDI, QStringLiteral("nouveau "));
  QVERIFY(child->EditMDI->Modified());
  ModalAnswer answers;
  form->ActionListUpdate();
  form->FileSave->trigger();
  QCOMPARE(answers.seen.size(), 0);
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("brouillon [*].rtf")});
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray written = f.readAll();
  QVERIFY2(written.contains("nouveau ancien"), written.constData());
  QVERIFY(!child->EditMDI->Modified());
}

void TestApp::saveUnderWayRefusesEditsASecondSaveAndClosing()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long.rtf"));
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  TRichEdit *edit = child->EditMDI;
  // Long enough that the save is still being written when the event loop first turns.
  QString text;
  for (int i = 0; i < 30000; ++i)
    text += QStringLiteral("Paragraphe %1 : du texte à écrire, avec des accents éèà et assez long.").arg(i) + QChar::ParagraphSeparator;
  QTextCursor cursor(edit->document());
  cursor.insertText(text);
  cursor.setPosition(100);
  cursor.setPosition(5000, QTextCursor::KeepAnchor);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.mergeCharFormat(bold);
  const QString plain = edit->document()->toPlainText();
  const QByteArray expected = tesmo::rtf::writeRtf(edit->document());

  ModalAnswer answers;
  bool seenBusy = false, secondSave = true, closed = true, progressShown = false;
  QString hint;
  QTimer::singleShot(0, form.get(), [&] {
    seenBusy = edit->Busy() && edit->isReadOnly();
    progressShown = form->StatusBar->findChild<QProgressBar *>(QStringLiteral("SaveProgress")) != nullptr;
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("xyz"));
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    hint = form->StatusBar->SimpleText();
    secondSave = SaveDocumentFile(edit->Lines(), dir.filePath(QStringLiteral("autre.rtf")), false);
    closed = child->close();
  });
  QVERIFY(SaveDocumentFile(edit->Lines(), path, false));
  QVERIFY(seenBusy);
  QVERIFY(progressShown);
  QCOMPARE(hint, QStringLiteral("Enregistrement en cours : la fiche ne peut pas être modifiée."));
  QVERIFY(!secondSave);
  QVERIFY(!closed);
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("autre.rtf"))));
  QCOMPARE(answers.seen.size(), 0);
  // Nothing changed; the file is what a save in one go writes; the editor is editable again.
  QCOMPARE(edit->document()->toPlainText(), plain);
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(f.readAll() == expected);
  QVERIFY(!edit->Busy());
  QVERIFY(!edit->isReadOnly());
  QVERIFY(!form->StatusBar->findChild<QProgressBar *>(QStringLiteral("SaveProgress")));
  QVERIFY(!form->StatusBar->SimplePanel());
  QVERIFY(form->documentWindows().contains(child));
  QTest::keyClicks(edit, QStringLiteral("ok"));
  QCOMPARE(edit->document()->toPlainText().size(), plain.size() + 2);
}

void TestApp::quitStopsAtTheFirstRefusal()
{
  QTemporaryDir dir;
  auto form = shownMainForm();
  const QString first = dir.filePath(QStringLiteral("un.rtf"));
  const QString second = dir.filePath(QStringLiteral("deux.rtf"));
  form->OpenDocumentWindow(first);
  QTest::keyClicks(form->activeDocumentWindow()->EditMDI, QStringLiteral("premier"));
  form->OpenDocumentWindow(second);
  QTest::keyClicks(form->activeDocumentWindow()->EditMDI, QStringLiteral("second"));

  auto answers = std::make_unique<ModalAnswer>(QList{QMessageBox::Yes, QMessageBox::Cancel});
  form->QuitExecute();
  QCoreApplication::processEvents();
  const QList<SeenBox> seen = answers->seen;
  answers.reset();
  // Nothing closes, not even the window that agreed; what it saved stays saved.
  QCOMPARE(seen.size(), 2);
  QVERIFY(form->isVisible());
  QCOMPARE(captions(*form), (QStringList{first, second}));
  QVERIFY(QFile::exists(first));
  QVERIFY(!QFile::exists(second));
  QVERIFY(!form->documentWindows().first()->EditMDI->Modified());
  QVERIFY(form->documentWindows().last()->EditMDI->Modified());

  // Answering No lets everything close; the window saved before is not asked again.
  ModalAnswer again({QMessageBox::No});
  form->QuitExecute();
  QCOMPARE(again.seen.size(), 1);
  QVERIFY(!form->isVisible());
  QTRY_COMPARE(form->documentWindows().size(), 0);
}

void TestApp::quitClosesEverythingWhenAllAgree()
{
  auto form = shownMainForm();
  form->NewExecute();
  form->NewExecute();
  form->QuitExecute();
  QVERIFY(!form->isVisible());
  QTRY_COMPARE(form->documentWindows().size(), 0);
}

namespace {

// An RTF file of a few megabytes, read in slices; cut short (no closing brace) when damaged.
QString writeBigRtf(const QTemporaryDir &dir, bool damaged)
{
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\n";
  for (int i = 0; rtf.size() < 3 * 1024 * 1024; ++i)
    rtf += "\\pard Paragraphe " + QByteArray::number(i) + " {\\b gras} et {\\i italique}.\\par\n";
  if (!damaged)
    rtf += "}";
  const QString path = dir.filePath(QStringLiteral("gros.rtf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size())
    return {};
  return path;
}

} // namespace

void TestApp::bigFileReadOnlyWhileReadThenDamageTold()
{
  if (!tesmo::richedit::DocumentLayout::wanted())
    QSKIP("Read in slices only with the editor's own document layout");
  QTemporaryDir dir;
  const QString path = writeBigRtf(dir, true);
  QVERIFY(!path.isEmpty());
  auto form = shownMainForm();
  ModalAnswer answers;
  form->OpenDocumentWindow(path);
  TMDIChildForm *child = form->activeDocumentWindow();
  QVERIFY(child);
  QVERIFY(child->EditMDI->Loading());
  auto *progress = child->findChild<QProgressBar *>(QStringLiteral("ReadProgress"));
  QVERIFY(progress && progress->isVisible());
  // (No event loop runs until the box of the refused save: the read goes on from it.)

  // Typing is refused in the hint panel; saving is refused; the document stays unmodified.
  QTest::keyClicks(child->EditMDI, QStringLiteral("x"));
  QVERIFY(form->StatusBar->SimplePanel());
  QCOMPARE(form->StatusBar->SimpleText(), QStringLiteral("Le document est encore en cours de lecture : il ne peut pas être modifié"));
  QVERIFY(!child->EditMDI->Modified());
  const QByteArray before = [&] { QFile f(path); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
  QVERIFY(!form->FileSave->isEnabled()); // unmodified; and saving under any name is refused:
  QVERIFY(!SaveDocumentFile(child->EditMDI->Lines(), path, false));
  QTRY_COMPARE(answers.seen.size(), 1);
  QVERIFY2(answers.seen[0].text.contains(QStringLiteral("encore en cours de lecture")), qPrintable(answers.seen[0].text));
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), before);

  // At the end, and only then: the damaged-file message, the panels back, no indicator, still unmodified.
  QTRY_VERIFY_WITH_TIMEOUT(!child->EditMDI->Loading(), 120000);
  QTRY_COMPARE(answers.seen.size(), 2);
  QVERIFY(answers.seen[1].text.startsWith(QStringLiteral("Tesmo a ouvert avec des erreurs")));
  QVERIFY(!form->StatusBar->SimplePanel());
  QVERIFY(!progress->isVisible());
  QVERIFY(!child->EditMDI->Modified());
  QVERIFY(child->EditMDI->Text().contains(QStringLiteral("Paragraphe 1000 gras et italique.")));
}

void TestApp::quitMidReadStopsTheRead()
{
  if (!tesmo::richedit::DocumentLayout::wanted())
    QSKIP("Read in slices only with the editor's own document layout");
  QTemporaryDir dir;
  const QString path = writeBigRtf(dir, false);
  auto form = shownMainForm();
  ModalAnswer answers;
  form->OpenDocumentWindow(path);
  form->OpenDocumentWindow(path);
  QCOMPARE(form->documentWindows().size(), 2);
  QVERIFY(form->documentWindows().first()->EditMDI->Loading());
  // One window closed mid-read, then the program quits while the other still reads: nothing
  // is asked (nothing was changed), and the reading threads are stopped with their windows.
  form->documentWindows().first()->close();
  QCoreApplication::processEvents();
  QVERIFY(form->documentWindows().last()->EditMDI->Loading());
  form->QuitExecute();
  QVERIFY(!form->isVisible());
  QTRY_COMPARE(form->documentWindows().size(), 0);
  QCOMPARE(answers.seen.size(), 0);
}

void TestApp::uncaughtErrorGoesToTheDefaultDialog()
{
  // An event handler that fails: the error reaches the application object.
  class Failing : public QObject {
  public:
    bool event(QEvent *e) override
    {
      if (e->type() == QEvent::User)
        throw tesmo::Error(QStringLiteral("Échec du gestionnaire."));
      return QObject::event(e);
    }
  } failing;
  ModalAnswer answer;
  QEvent e(QEvent::User);
  QCoreApplication::sendEvent(&failing, &e);
  QCOMPARE(answer.seen.size(), 1);
  QCOMPARE(answer.seen[0].caption, QStringLiteral("Tesmo"));
  QCOMPARE(answer.seen[0].text, QStringLiteral("Échec du gestionnaire."));

  // A size that is no whole number, typed into the field: reported, the size stays.
  auto form = shownMainForm();
  TMDIChildForm *child = newDocument(*form);
  QTest::keyClicks(child->EditMDI, QStringLiteral("abc"));
  child->EditMDI->selectAll();
  const int size = child->EditMDI->SelAttributes().Size();
  form->EditFontSize->setFocus();
  form->EditFontSize->selectAll();
  QTest::keyClicks(form->EditFontSize, QStringLiteral("x"));
  QCOMPARE(answer.seen.size(), 2);
  QCOMPARE(answer.seen[1].caption, QStringLiteral("Tesmo"));
  QCOMPARE(answer.seen[1].text, QStringLiteral("'x' n'est pas une valeur entière correcte."));
  QCOMPARE(child->EditMDI->SelAttributes().Size(), size);
  // The program goes on: the next number applies.
  QTest::keyClick(form->EditFontSize, Qt::Key_Backspace);
  QCOMPARE(answer.seen.size(), 3); // the emptied field is no number either
  QCOMPARE(answer.seen[2].text, QStringLiteral("'' n'est pas une valeur entière correcte."));
  QTest::keyClicks(form->EditFontSize, QStringLiteral("18"));
  QCOMPARE(answer.seen.size(), 3);
  QCOMPARE(child->EditMDI->SelAttributes().Size(), 18);
}

TESMO_APP_TEST_MAIN(TestApp)
#include "tst_app.moc"
