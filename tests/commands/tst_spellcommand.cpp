// The spelling command and the pop-up menu's suggestions as the user meets them: the check item
// turns the marks off and on in every window and is remembered in the user's settings; a right
// click on a marked word offers its corrections first, one of which replaces the word as one
// undo step, and "Ignorer tout" and "Ajouter au dictionnaire".

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/SpellingMarks.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The user's settings and the personal word list go to a folder of the test's own, set before
// anything reads them.
QTemporaryDir &configFolder()
{
  static QTemporaryDir dir;
  return dir;
}
const bool configSet = [] {
  qputenv("XDG_CONFIG_HOME", configFolder().path().toUtf8());
  return true;
}();

QStringList markedWords(TRichEdit *edit)
{
  QStringList words;
  const QString text = edit->document()->toPlainText();
  for (const auto &[start, length] : edit->Spelling().marked())
    words << text.mid(start, length);
  return words;
}

} // namespace

class TestSpellCommand : public QObject {
  Q_OBJECT
  std::unique_ptr<TMainForm> m_form;

  TMDIChildForm *newDocument(const QString &text)
  {
    m_form->NewExecute();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    child->EditMDI->setPlainText(text);
    child->EditMDI->setModified(false);
    idle();
    child->EditMDI->Spelling().refreshVisible();
    return child;
  }

  // Right-clicks at a position of the text; answer gets the menu while it is open.
  void rightClick(TRichEdit *edit, int position, const std::function<void(QMenu *)> &answer)
  {
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    const QPoint at = edit->cursorRect(cursor).center() + QPoint(1, 0);
    QTimer::singleShot(0, m_form.get(), [answer] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      QVERIFY(menu);
      answer(menu);
      if (menu->isVisible())
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(edit->viewport(), &event);
  }

  static QStringList names(QMenu *menu)
  {
    QStringList list;
    for (QAction *a : menu->actions())
      list << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return list;
  }
  static QAction *entryNamed(QMenu *menu, const QString &name)
  {
    for (QAction *a : menu->actions())
      if (a->objectName() == name)
        return a;
    return nullptr;
  }

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(configSet && configFolder().isValid());
    SetUpApplication(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
  }
  void init()
  {
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    idle();
    for (TMDIChildForm *child : m_form->documentWindows())
      child->parentWidget()->close();
    idle();
  }
  void cleanup()
  {
    for (TMDIChildForm *child : m_form->documentWindows())
      child->EditMDI->setModified(false);
    m_form.reset();
  }

  void checkItemForEveryWindowRemembered()
  {
    QVERIFY(m_form->EditSpelling->isCheckable());
    QVERIFY(m_form->EditSpelling->isChecked()); // on at first
    QVERIFY(!m_form->EditSpelling->isEnabled());
    TMDIChildForm *first = newDocument(QStringLiteral("Une fotte ici."));
    TMDIChildForm *second = newDocument(QStringLiteral("Une autre erreurr."));
    QVERIFY(m_form->EditSpelling->isEnabled());
    QCOMPARE(markedWords(first->EditMDI), QStringList{QStringLiteral("fotte")});
    QCOMPARE(markedWords(second->EditMDI), QStringList{QStringLiteral("erreurr")});

    m_form->EditSpelling->trigger(); // off
    QVERIFY(!m_form->EditSpelling->isChecked());
    QVERIFY(markedWords(first->EditMDI).isEmpty());
    QVERIFY(markedWords(second->EditMDI).isEmpty());
    QVERIFY(QFile::exists(configFolder().filePath(QStringLiteral("Tesmo/Tesmo.conf"))));

    // The next run starts as the user left it, and new windows follow.
    cleanup();
    init();
    QVERIFY(!m_form->EditSpelling->isChecked());
    TMDIChildForm *third = newDocument(QStringLiteral("Une fotte ici."));
    QVERIFY(!third->EditMDI->SpellChecking());
    m_form->EditSpelling->trigger(); // on again, remembered too
    QVERIFY(third->EditMDI->SpellChecking());
    QCOMPARE(markedWords(third->EditMDI), QStringList{QStringLiteral("fotte")});
    cleanup();
    init();
    QVERIFY(m_form->EditSpelling->isChecked());
  }

  void suggestionsReplaceTheWord()
  {
    TMDIChildForm *child = newDocument(QStringLiteral("Votre demmande est arrivée."));
    TRichEdit *edit = child->EditMDI;
    QStringList shown;
    rightClick(edit, 8, [&](QMenu *menu) {
      QCOMPARE(menu, m_form->PopupMenu1);
      shown = names(menu);
      QCOMPARE(menu->actions().first()->text(), QStringLiteral("demande"));
      menu->actions().first()->trigger();
    });
    // Up to five suggestions, the two spelling entries, then the menu as it always is.
    QVERIFY(shown.count(QStringLiteral("SpellingSuggestion")) >= 1);
    QVERIFY(shown.count(QStringLiteral("SpellingSuggestion")) <= 5);
    const qsizetype own = shown.indexOf(QStringLiteral("SpellingIgnoreAll"));
    QCOMPARE(shown.mid(own, 3),
             QStringList({"SpellingIgnoreAll", "SpellingAddToDictionary", "-"}));
    QCOMPARE(shown.mid(own + 3, 3), QStringList({"FileSave", "FileSaveAs", "-"}));
    QCOMPARE(edit->toPlainText(), QStringLiteral("Votre demande est arrivée."));
    // Gone from the menu once it closed.
    QCOMPARE(names(m_form->PopupMenu1).first(), QStringLiteral("FileSave"));
    idle();
    QTRY_VERIFY(markedWords(edit).isEmpty());
    m_form->Undo->trigger(); // one step
    QCOMPARE(edit->toPlainText(), QStringLiteral("Votre demmande est arrivée."));

    // A right word: the menu alone.
    rightClick(edit, 1, [&](QMenu *menu) { shown = names(menu); });
    QCOMPARE(shown.first(), QStringLiteral("FileSave"));
  }

  void ignoreAllAndAddToDictionary_data()
  {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("personal");
    QTest::newRow("ignore all") << "SpellingIgnoreAll" << "Orvellois" << false;
    QTest::newRow("add to the dictionary") << "SpellingAddToDictionary" << "Tesmoïque" << true;
  }
  void ignoreAllAndAddToDictionary()
  {
    QFETCH(QString, entry);
    QFETCH(QString, word);
    QFETCH(bool, personal);
    TMDIChildForm *first = newDocument(QStringLiteral("Le ") + word + QStringLiteral(" arrive."));
    TMDIChildForm *second = newDocument(word + QStringLiteral(" encore."));
    QCOMPARE(markedWords(first->EditMDI), QStringList{word});
    rightClick(first->EditMDI, 5, [&](QMenu *menu) {
      QAction *a = entryNamed(menu, entry);
      QVERIFY(a);
      a->trigger();
    });
    QVERIFY(markedWords(first->EditMDI).isEmpty());
    QVERIFY(markedWords(second->EditMDI).isEmpty()); // every window
    QVERIFY(!first->EditMDI->Modified());
    QFile list(configFolder().filePath(QStringLiteral("enchant/fr_FR.dic")));
    const bool listed = list.open(QIODevice::ReadOnly) && QString::fromUtf8(list.readAll()).contains(word);
    QCOMPARE(listed, personal);
  }
};

QTEST_MAIN(TestSpellCommand)
#include "tst_spellcommand.moc"
