// Spelling as you type in the editor, on a French letter with known mistakes, against the real
// library and dictionary: which words are marked (in a run's language, not in \noproof text,
// nowhere without a dictionary), what is drawn on screen with either layout, never in the
// document, its file or its printout; the word being typed; ignoring and adding words.

#include "richedit/SpellingMarks.h"
#include "richedit/TRichEdit.h"
#include "spelling/Spelling.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <memory>

using tesmo::spelling::Dictionaries;

namespace {

const QByteArray kLetter =
    "{\\rtf1\\ansi\\deff0\\deflang1036{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 "
    "Madame, nous avons bien recu votre demmande d'abonement.\\par "
    "{\\lang1033 I wrote this letter yesterdya.}\\par "
    "{\\noproof Texte exempt : fotes ignorrees.}\\par "
    "{\\lang1031 Ein Satz mit Fehlr.}\\par "
    "Salutations distingu\\'e9es.\\par}";

// The marked words' texts.
QStringList markedWords(TRichEdit &edit)
{
  QStringList words;
  const QString text = edit.document()->toPlainText();
  for (const auto &[start, length] : edit.Spelling().marked())
    words << text.mid(start, length);
  return words;
}

bool isMarkRed(QRgb pixel)
{
  // The wave is thin and smoothed: red well above the other two.
  return qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
}

int redPixels(const QImage &image)
{
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += isMarkRed(image.pixel(x, y));
  return count;
}

} // namespace

class TestSpellMarks : public QObject {
  Q_OBJECT
  QTemporaryDir m_config;
  QTemporaryDir m_dir;

  std::unique_ptr<TRichEdit> letter(const QByteArray &layout = "own")
  {
    qputenv("TESMO_DOCUMENT_LAYOUT", layout);
    auto edit = std::make_unique<TRichEdit>();
    edit->resize(700, 300);
    edit->show();
    const QString path = m_dir.filePath(QStringLiteral("lettre.rtf"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
      file.write(kLetter);
    file.close();
    edit->Lines().LoadFromFile(path);
    edit->setModified(false);
    QCoreApplication::processEvents();
    return edit;
  }

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(m_config.isValid() && m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); // the personal word list of the test
    QVERIFY2(Dictionaries::instance().forTag(QStringLiteral("fr_FR")), "hunspell-fr is part of the set-up");
  }

  void wordsMarked_data()
  {
    QTest::addColumn<QByteArray>("layout");
    QTest::newRow("own layout") << QByteArray("own");
    QTest::newRow("Qt's layout") << QByteArray("qt");
  }
  void wordsMarked()
  {
    QFETCH(QByteArray, layout);
    auto edit = letter(layout);
    QVERIFY(edit->Spelling().marked().isEmpty()); // off until turned on
    const QImage plain = edit->viewport()->grab().toImage();
    QCOMPARE(redPixels(plain), 0);
    const int undoSteps = edit->document()->availableUndoSteps();
    const int revision = edit->document()->revision();

    edit->setSpellChecking(true);
    QCoreApplication::processEvents();
    QStringList expected{"recu", "demmande", "d'abonement"};
    // English where the file says so, when its dictionary is installed; German has none here.
    if (Dictionaries::instance().forTag(QStringLiteral("en_US")))
      expected << "yesterdya";
    QVERIFY(!Dictionaries::instance().forTag(QStringLiteral("de_DE")));
    QCOMPARE(markedWords(*edit), expected);

    // Drawn under the words, by the layout in use.
    const QImage marked = edit->viewport()->grab().toImage();
    QVERIFY(redPixels(marked) > 20);
    const QRect word = edit->cursorRect(QTextCursor([&] {
      QTextCursor c(edit->document());
      c.setPosition(edit->Spelling().marked().at(1).first + 3); // inside "demmande"
      return c;
    }()));
    QVERIFY(redPixels(marked.copy(word.adjusted(-20, 0, 20, 6))) > 0);

    // Nothing of it in the document.
    QVERIFY(!edit->Modified());
    QCOMPARE(edit->document()->availableUndoSteps(), undoSteps);
    QCOMPARE(edit->document()->revision(), revision);
    const QString saved = m_dir.filePath(QStringLiteral("enregistree.rtf"));
    edit->Lines().SaveToFile(saved);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    QVERIFY(!rtf.contains("\\ulwave"));
    // The languages go back to the file as they came.
    QVERIFY(rtf.contains("\\deflang1036"));
    QVERIFY(rtf.contains("\\lang1033"));
    QVERIFY(rtf.contains("\\noproof"));

    edit->setSpellChecking(false);
    QVERIFY(edit->Spelling().marked().isEmpty());
  }

  void notPrinted()
  {
    auto edit = letter();
    edit->setSpellChecking(true);
    QCoreApplication::processEvents();
    QVERIFY(!edit->Spelling().marked().isEmpty());
    const QString pdf = m_dir.filePath(QStringLiteral("impression.pdf"));
    {
      QPdfWriter writer(pdf);
      edit->printDocument(&writer);
    }
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, m_dir.filePath(QStringLiteral("page"))});
    QVERIFY(raster.waitForFinished(30000));
    const QImage page(m_dir.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());
    QCOMPARE(redPixels(page), 0);
  }

  void wordBeingTyped()
  {
    auto edit = letter();
    edit->setSpellChecking(true);
    edit->activateWindow();
    edit->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(edit.get()));
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    QTest::keyClicks(edit.get(), QStringLiteral(" Bonjuor"));
    // Once typing pauses, the word at the caret is still left alone...
    QTest::qWait(600);
    QVERIFY(!markedWords(*edit).contains(QStringLiteral("Bonjuor")));
    // ...and marked once the caret leaves it.
    QTest::keyClicks(edit.get(), QStringLiteral(" "));
    QTRY_VERIFY(markedWords(*edit).contains(QStringLiteral("Bonjuor")));
    // A mistake corrected by hand loses its mark.
    for (int i = 0; i < 5; ++i)
      QTest::keyClick(edit.get(), Qt::Key_Backspace);
    QTest::keyClicks(edit.get(), QStringLiteral("jour "));
    QTRY_VERIFY(!markedWords(*edit).contains(QStringLiteral("Bonjuor")));
    QVERIFY(!markedWords(*edit).contains(QStringLiteral("Bonjour")));
  }

  void suggestionsIgnoreAndAdd()
  {
    auto edit = letter();
    edit->setSpellChecking(true);
    QCoreApplication::processEvents();
    const QString text = edit->document()->toPlainText();
    const int demmande = int(text.indexOf(QStringLiteral("demmande")));
    QVERIFY(!edit->Spelling().mistakeAt(2)); // "Madame" is right
    const auto mistake = edit->Spelling().mistakeAt(demmande + 2);
    QVERIFY(mistake);
    QCOMPARE(mistake->word, QStringLiteral("demmande"));
    QCOMPARE(mistake->start, demmande);
    QCOMPARE(mistake->dictionary->suggestions(mistake->word).value(0), QStringLiteral("demande"));
    // In English, English suggestions.
    if (Dictionaries::instance().forTag(QStringLiteral("en_US"))) {
      const auto english = edit->Spelling().mistakeAt(int(text.indexOf(QStringLiteral("yesterdya"))));
      QVERIFY(english);
      QVERIFY(english->dictionary->suggestions(english->word).contains(QStringLiteral("yesterday")));
    }

    mistake->dictionary->ignoreAll(mistake->word);
    edit->Spelling().recheckAll();
    QVERIFY(!markedWords(*edit).contains(QStringLiteral("demmande")));
    const auto other = edit->Spelling().mistakeAt(int(text.indexOf(QStringLiteral("abonement"))));
    QVERIFY(other);
    other->dictionary->addToPersonal(other->word);
    edit->Spelling().recheckAll();
    QVERIFY(!markedWords(*edit).contains(QStringLiteral("d'abonement")));
    QVERIFY(markedWords(*edit).contains(QStringLiteral("recu")));
  }

  void visibleFirst()
  {
    // A long document with a mistake at its start and one at its end: what is on screen is
    // marked at once; the end when it comes into view.
    qputenv("TESMO_DOCUMENT_LAYOUT", "own");
    TRichEdit edit;
    edit.resize(500, 300);
    edit.show();
    QStringList paragraphs{QStringLiteral("Une fotte au début.")};
    for (int i = 0; i < 3000; ++i)
      paragraphs << QStringLiteral("Le rapport annuel présente les résultats de l'exercice écoulé.");
    paragraphs << QStringLiteral("Une autre errreur à la fin.");
    edit.setPlainText(paragraphs.join(u'\n'));
    QCoreApplication::processEvents();
    edit.setSpellChecking(true);
    QCOMPARE(markedWords(edit), QStringList{QStringLiteral("fotte")});
    edit.moveCursor(QTextCursor::End);
    edit.ensureCursorVisible();
    QCoreApplication::processEvents();
    QCOMPARE(markedWords(edit), QStringList{QStringLiteral("errreur")});
  }
};

QTEST_MAIN(TestSpellMarks)
#include "tst_spellmarks.moc"
