// Find and replace as the user meets them: the dialog opened from the commands, its text taken
// from the selection, matches selected and shown, the question at the end of the document,
// replacing one match and all of them (one Undo), on whichever document window is active.

#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "FindUnit.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>

#include <memory>

// Drives a real main window through its Find and Replace actions and checks the editor's text
// cursor, the dialog's widgets and the message boxes that appear. init() gives each test a new
// main form without documents; the test then calls newDocument(), places the caret with setCaret()
// and triggers an action or calls FindNext(). The dialog comes from the form, so a command that
// opens it has to run before a test touches it. A message box holds up the call that shows it, so
// its answer is queued in ModalAnswers beforehand.
class TestFind : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> m_form;

  // The window is fetched after NewExecute(), relying on a new document becoming the active one.
  // The pointer returned is for use only: m_form holds the windows and takes them down in
  // cleanup().
  TMDIChildForm *newDocument(const QString &text)
  {
    m_form->NewExecute();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    child->EditMDI->setPlainText(text);
    child->EditMDI->setFocus();
    idle();
    return child;
  }
  // Without an anchor both moves go to the same position, which leaves a bare caret. With one, the
  // text between anchor and position is selected and the caret ends at position: setCaret(edit, 6,
  // 3) selects characters 3 to 5.
  static void setCaret(TRichEdit *edit, int position, int anchor = -1)
  {
    QTextCursor cursor(edit->document());
    cursor.setPosition(anchor < 0 ? position : anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
  }
  // Read from the form on every call, never cached, because each test has a new form and the
  // dialog is reached only after a command.
  TFindDialog *dialog() const { return m_form->FindDialog; }

private Q_SLOTS:
  void initTestCase()
  {
    SetUpApplication(*qApp);
    // Every test destroys its main window. Without this, closing the last window could ask the
    // application to quit while later tests still need its event loop.
    qApp->setQuitOnLastWindowClosed(false);
  }
  void init()
  {
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    idle();
    // The form may open with documents of its own. They are closed through parentWidget(), the MDI
    // subwindow around the child form, so that commandsNeedADocument() starts with none.
    for (TMDIChildForm *child : m_form->documentWindows())
      child->parentWidget()->close();
    idle();
  }
  void cleanup()
  {
    // No document may count as changed when the form goes. This runs after a failed test too, so
    // it doesn't rely on how far the test got.
    for (TMDIChildForm *child : m_form->documentWindows())
      child->EditMDI->setModified(false);
    m_form.reset();
  }

  void commandsNeedADocument()
  {
    for (QAction *a : {m_form->EditFind, m_form->EditFindNext, m_form->EditReplace})
      QVERIFY(!a->isEnabled());
    newDocument(QStringLiteral("texte"));
    for (QAction *a : {m_form->EditFind, m_form->EditFindNext, m_form->EditReplace})
      QVERIFY(a->isEnabled());
  }

  void dialogTakesTheSelectedLine()
  {
    // "mot" occupies positions 3 to 5. The later selection from 3 to 14 crosses the line break at
    // 10.
    TMDIChildForm *child = newDocument(QStringLiteral("un mot ici\nsuite"));
    setCaret(child->EditMDI, 6, 3); // "mot"
    m_form->EditFind->trigger();
    QVERIFY(dialog());
    QVERIFY(dialog()->isVisible());
    // Not modal, so the document can still be edited and its selection changed while the dialog is
    // open.
    QVERIFY(!dialog()->isModal());
    QCOMPARE(dialog()->parentWidget(), m_form.get()); // stays above the main window
    QCOMPARE(dialog()->windowTitle(), QStringLiteral("Rechercher"));
    QCOMPARE(dialog()->FindText->text(), QStringLiteral("mot"));
    QVERIFY(!dialog()->ReplaceText->isVisible());
    // A selection over two paragraphs is not a text to find: the last one stays.
    setCaret(child->EditMDI, 14, 3);
    m_form->EditReplace->trigger();
    QCOMPARE(dialog()->FindText->text(), QStringLiteral("mot"));
    QCOMPARE(dialog()->windowTitle(), QStringLiteral("Remplacer"));
    QVERIFY(dialog()->ReplaceText->isVisible());
    QVERIFY(dialog()->ReplaceAllButton->isVisible());
  }

  void foundTextIsSelectedAndShown()
  {
    QStringList lines;
    for (int i = 0; i < 300; ++i)
      lines << QStringLiteral("ligne %1").arg(i);
    lines << QStringLiteral("la Cible est ici");
    TMDIChildForm *child = newDocument(lines.join(u'\n'));
    setCaret(child->EditMDI, 0);
    m_form->EditFind->trigger();
    // Lower case against "Cible" in the text: the match shows that case is ignored until MatchCase
    // is checked.
    dialog()->FindText->setText(QStringLiteral("cible"));
    QTest::mouseClick(dialog()->FindNextButton, Qt::LeftButton);
    QCOMPARE(child->EditMDI->textCursor().selectedText(), QStringLiteral("Cible"));
    QCOMPARE(child->EditMDI->textCursor().block().blockNumber(), 300);
    // Pending events run first, so that the scroll position has settled before the caret's
    // rectangle, given in viewport coordinates, is compared with the viewport.
    QCoreApplication::processEvents();
    QVERIFY(child->EditMDI->viewport()->rect().contains(child->EditMDI->cursorRect()));
    // Respecting case, it is not there.
    dialog()->MatchCase->setChecked(true);
    // Back to the start, so that the whole document lies ahead and a failure can't be blamed on
    // where the search began.
    setCaret(child->EditMDI, 0);
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    QVERIFY(!dialog()->FindNext());
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().first().text, QStringLiteral("Tesmo ne trouve pas « cible »."));
    QCOMPARE(answers.shown().first().icon, QMessageBox::NoIcon);
  }

  // Both directions crossed with both answers to the question.
  void endOfTheDocument_data()
  {
    QTest::addColumn<bool>("backward");
    QTest::addColumn<bool>("goOn");
    QTest::newRow("forward, go on from the start") << false << true;
    QTest::newRow("forward, stop") << false << false;
    QTest::newRow("backward, go on from the end") << true << true;
    QTest::newRow("backward, stop") << true << false;
  }
  void endOfTheDocument()
  {
    QFETCH(bool, backward);
    QFETCH(bool, goOn);
    // "chat" at 0 and 20; the caret between them, past the one in the search's direction.
    TMDIChildForm *child = newDocument(QStringLiteral("chat puis un autre chat"));
    m_form->EditFind->trigger();
    dialog()->FindText->setText(QStringLiteral("chat"));
    (backward ? dialog()->DirectionUp : dialog()->DirectionDown)->setChecked(true);
    // Each caret stands inside a match, so no whole one remains in the search's direction: 21 is
    // within the last word, which spans 19 to 23, and 2 is within the first, 0 to 4.
    setCaret(child->EditMDI, backward ? 2 : 21);
    ModalAnswers answers;
    answers.press(goOn ? QMessageBox::Yes : QMessageBox::No);
    // Yes carries on from the other end and finds a match, so the result is true; No ends the
    // search with false.
    QCOMPARE(dialog()->FindNext(), goOn);
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().first().text, QStringLiteral("Tesmo ne trouve pas « chat »."));
    QCOMPARE(answers.shown().first().buttons, QMessageBox::Yes | QMessageBox::No);
    // The status bar keeps the message even when the search went on and found something.
    QCOMPARE(m_form->StatusBar->SimpleText(), QStringLiteral("Tesmo ne trouve pas « chat »."));
    QVERIFY(m_form->StatusBar->SimplePanel());
    const QTextCursor cursor = child->EditMDI->textCursor();
    if (goOn) {
      // Going backward from the end reaches the last word first, at 19; going forward from the
      // start reaches the one at 0.
      QCOMPARE(cursor.selectionStart(), backward ? 19 : 0);
      QCOMPARE(cursor.selectedText(), QStringLiteral("chat"));
    } else {
      QVERIFY(!cursor.hasSelection());
    }
  }

  void findNextKeyAsksFirst()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("abc abc"));
    setCaret(child->EditMDI, 0);
    // With an empty search text the command opens the dialog instead of searching.
    m_form->EditFindNext->trigger();
    QVERIFY(dialog() && dialog()->isVisible()); // nothing to find yet
    dialog()->FindText->setText(QStringLiteral("abc"));
    dialog()->hide();
    m_form->EditFindNext->trigger();
    QCOMPARE(child->EditMDI->textCursor().selectionStart(), 0);
    // The second search starts from the selected first match and must move past it, to 4. The
    // dialog stays hidden throughout.
    m_form->EditFindNext->trigger();
    QCOMPARE(child->EditMDI->textCursor().selectionStart(), 4);
    QVERIFY(!dialog()->isVisible());
  }

  void replaceOneThenTheNext()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("chat chat chat"));
    m_form->EditReplace->trigger();
    dialog()->FindText->setText(QStringLiteral("chat"));
    dialog()->ReplaceText->setText(QStringLiteral("chien"));
    setCaret(child->EditMDI, 0);
    // Not a match selected: the first press finds, the second replaces and finds the next.
    QTest::mouseClick(dialog()->ReplaceButton, Qt::LeftButton);
    QCOMPARE(child->EditMDI->toPlainText(), QStringLiteral("chat chat chat"));
    QCOMPARE(child->EditMDI->textCursor().selectionStart(), 0);
    QTest::mouseClick(dialog()->ReplaceButton, Qt::LeftButton);
    QCOMPARE(child->EditMDI->toPlainText(), QStringLiteral("chien chat chat"));
    // "chien" is one letter longer than "chat", so the next match moves from 5 to 6.
    QCOMPARE(child->EditMDI->textCursor().selectionStart(), 6);
    QCOMPARE(child->EditMDI->textCursor().selectedText(), QStringLiteral("chat"));
  }

  void replaceAllIsOneUndo()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("un chat\ndeux chats\nchat"));
    child->EditMDI->setModified(false);
    idle();
    m_form->EditReplace->trigger();
    dialog()->FindText->setText(QStringLiteral("chat"));
    dialog()->ReplaceText->setText(QStringLiteral("loup"));
    // Whole words only: "chats" is left alone, which makes two replacements out of three places
    // where the letters occur.
    dialog()->WholeWord->setChecked(true);
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    QTest::mouseClick(dialog()->ReplaceAllButton, Qt::LeftButton);
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().first().text, QStringLiteral("Tesmo a remplacé 2 occurrences de « chat »."));
    QCOMPARE(child->EditMDI->toPlainText(), QStringLiteral("un loup\ndeux chats\nloup"));
    idle();
    QVERIFY(m_form->Undo->isEnabled());
    // A single Undo must bring back both replacements, and the same action triggered again puts
    // them back.
    m_form->Undo->trigger();
    QCOMPARE(child->EditMDI->toPlainText(), QStringLiteral("un chat\ndeux chats\nchat"));
    m_form->Undo->trigger(); // redo
    QCOMPARE(child->EditMDI->toPlainText(), QStringLiteral("un loup\ndeux chats\nloup"));
  }

  void followsTheActiveWindow()
  {
    TMDIChildForm *first = newDocument(QStringLiteral("premier texte"));
    TMDIChildForm *second = newDocument(QStringLiteral("second texte"));
    // Opened while the second window is active, then used after switching to the first: the search
    // must go to the window active when it runs, not when the dialog was opened.
    m_form->EditFind->trigger();
    dialog()->FindText->setText(QStringLiteral("texte"));
    m_form->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(first->parentWidget()));
    setCaret(first->EditMDI, 0);
    // Both carets start without a selection, so a search in the wrong window would show up as one
    // there.
    setCaret(second->EditMDI, 0);
    QVERIFY(dialog()->FindNext());
    QCOMPARE(first->EditMDI->textCursor().selectionStart(), 8);
    QVERIFY(!second->EditMDI->textCursor().hasSelection());
    // No window left: the buttons wait for one.
    for (TMDIChildForm *child : m_form->documentWindows()) {
      child->EditMDI->setModified(false);
      child->parentWidget()->close();
    }
    idle();
    QVERIFY(!dialog()->FindNextButton->isEnabled());
    // No answer is queued here: with no document the call has to return false by itself, without a
    // message box.
    QVERIFY(!dialog()->FindNext());
  }

  void badRegularExpressionIsExplained()
  {
    newDocument(QStringLiteral("(a)"));
    m_form->EditFind->trigger();
    dialog()->RegularExpression->setChecked(true);
    // The document contains "(a", so a plain search would succeed. Only reading it as a pattern,
    // with its parenthesis left open, leads to the error.
    dialog()->FindText->setText(QStringLiteral("(a"));
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    QVERIFY(!dialog()->FindNext());
    QCOMPARE(answers.shown().size(), 1);
    // Only the beginning is compared, leaving whatever explanation follows free to vary.
    QVERIFY(answers.shown().first().text.startsWith(QStringLiteral("L'expression régulière « (a » n'est pas valide")));
  }
};

// Supplies main() with a QApplication and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFind)
#include "tst_find.moc"
