// Spelling through Enchant with Hunspell's French dictionary, as installed: the words of a
// text, the dictionary's verdicts and suggestions on a French text with known mistakes, words
// ignored for the session and added to the personal word list, languages by id.

#include "spelling/Spelling.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tesmo::spelling;

// The tests share one word-list folder and one French dictionary, whose ignored and added words
// last from test to test. The tests that change it therefore each use an invented word of their
// own.
class TestSpelling : public QObject {
  Q_OBJECT
  QTemporaryDir m_config;

  // Returns null, with a warning, when no French dictionary is found, so callers check the result
  // before using it.
  Dictionary *french()
  {
    Dictionary *d = Dictionaries::instance().forTag(QStringLiteral("fr_FR"));
    if (!d)
      qWarning("no French dictionary installed (hunspell-fr)");
    return d;
  }

private Q_SLOTS:
  void initTestCase()
  {
    // The personal word list goes to a folder of the test's own, not the user's.
    QVERIFY(m_config.isValid());
    // Set before the first request for a dictionary, so that Enchant finds this folder when it
    // starts. Later tests read its word list back from here.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    // A failure in initTestCase makes Qt Test skip the remaining tests, so a missing dictionary is
    // reported once, here.
    QVERIFY2(french(), "hunspell-fr is part of the set-up");
  }

  void wordsOfAText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    // Apostrophes and hyphens inside a word belong to it, while the comma and full stop are left
    // out.
    QTest::newRow("elision and hyphen") << "L'exercice, peut-être écoulé." << QStringList{"L'exercice", "peut-être", "écoulé"};
    QTest::newRow("typographic apostrophe") << "aujourd’hui" << QStringList{"aujourd’hui"};
    // The same apostrophe and hyphen are trimmed when they stand at the edge of a word.
    QTest::newRow("quotes around") << "'mot' -tiret- « guillemets »" << QStringList{"mot", "tiret", "guillemets"};
    // Single letters are passed over, and a digit anywhere rules out the whole word: "Tesmo2"
    // doesn't yield "Tesmo".
    QTest::newRow("one letter, numbers, digits") << "à 3 n° 12e Tesmo2 ok" << QStringList{"ok"};
    QTest::newRow("addresses and paths") << "www.exemple.fr a@b.fr /usr/lib fin" << QStringList{"fin"};
    QTest::newRow("end of a sentence") << "Fin. Début" << QStringList{"Fin", "Début"};
    // Each accent is a separate character after its "e". The word has to stay whole, five
    // characters long, instead of being cut at the accents.
    QTest::newRow("combining accent") << "e\u0301te\u0301" << QStringList{"e\u0301te\u0301"};
  }
  void wordsOfAText()
  {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QStringList found;
    // The qualified name is needed because the fetched column, also called words, hides the
    // function in this scope.
    for (const Word &w : tesmo::spelling::words(text))
      found << text.mid(w.start, w.length);
    QCOMPARE(found, words);
  }

  void frenchTextWithMistakes()
  {
    Dictionary *d = french();
    QVERIFY(d);
    const QString text = QStringLiteral("Nous avons bien recu votre demmande d'abonement et nous "
                                        "la traiterons aujourd'hui, dans les meilleurs délais.");
    QStringList wrong;
    for (const Word &w : words(text))
      if (!d->check(QStringView(text).mid(w.start, w.length)))
        wrong << text.mid(w.start, w.length);
    // An elided word is judged and reported whole, "d'abonement" with its "d'", while
    // "aujourd'hui" passes despite its apostrophe.
    QCOMPARE(wrong, QStringList({"recu", "demmande", "d'abonement"}));
    // value(0) gives an empty string if there are no suggestions, so the comparison fails instead
    // of reading past the end.
    QCOMPARE(d->suggestions(u"demmande").value(0), QStringLiteral("demande"));
    QVERIFY(d->suggestions(u"recu").contains(QStringLiteral("reçu")));
    QVERIFY(d->suggestions(u"recu", 2).size() <= 2);
  }

  void ignoredForTheSession()
  {
    Dictionary *d = french();
    QVERIFY(d);
    // The word has to be unknown beforehand, or the check after ignoreAll would prove nothing.
    QVERIFY(!d->check(u"Orvellerie"));
    d->ignoreAll(u"Orvellerie");
    QVERIFY(d->check(u"Orvellerie"));
    QCOMPARE(Dictionaries::instance().forTag(QStringLiteral("fr_FR")), d); // the same, kept
    QFile list(m_config.filePath(QStringLiteral("enchant/fr_FR.dic"))); // not in the personal list
    // Either outcome will do: no list file yet, or one without the word.
    QVERIFY(!list.open(QIODevice::ReadOnly) || !list.readAll().contains("Orvellerie"));
  }

  void addedToThePersonalWordList()
  {
    Dictionary *d = french();
    QVERIFY(d);
    QVERIFY(!d->check(u"Tesmoïste"));
    d->addToPersonal(u"Tesmoïste");
    QVERIFY(d->check(u"Tesmoïste"));
    // Where Enchant keeps it for every program of the desktop.
    QFile list(m_config.filePath(QStringLiteral("enchant/fr_FR.dic")));
    QVERIFY(list.open(QIODevice::ReadOnly));
    // Whole lines are compared, so a longer entry that merely contains the word wouldn't pass. The
    // list is decoded as UTF-8 because of the "ï".
    QVERIFY(QString::fromUtf8(list.readAll()).split(u'\n').contains(QStringLiteral("Tesmoïste")));
  }

  void languages_data()
  {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("tag");
    // Regions of a language differ by multiples of 1024: 1036, 2060, 3084 and 4108 all leave 12,
    // the remainder for French, as 1033 and 2057 leave 9 for English.
    QTest::newRow("French") << 1036 << "fr_FR";
    QTest::newRow("Belgian French") << 2060 << "fr_BE";
    QTest::newRow("Canadian French") << 3084 << "fr_CA";
    QTest::newRow("Swiss French") << 4108 << "fr_CH";
    QTest::newRow("US English") << 1033 << "en_US";
    QTest::newRow("British English") << 2057 << "en_GB";
    QTest::newRow("no language") << 1024 << "";
    QTest::newRow("unknown") << 99999 << "";
  }
  void languages()
  {
    QFETCH(int, id);
    QFETCH(QString, tag);
    QCOMPARE(languageTag(id), tag);
  }

  void dictionariesByTag()
  {
    QVERIFY(Dictionaries::instance().forTag(QStringLiteral("fr_CA")));
    // The dictionary reports the region asked for, not plain French or France.
    QCOMPARE(Dictionaries::instance().forTag(QStringLiteral("fr_CA"))->tag(), QStringLiteral("fr_CA"));
    // A region without its own dictionary falls back to its language's.
    Dictionary *guiana = Dictionaries::instance().forTag(QStringLiteral("fr_GF"));
    QVERIFY(guiana);
    // Accepting a French word shows that the fallback really is a French dictionary and not just a
    // non-null pointer.
    QVERIFY(guiana->check(u"écoulé"));
    // Null is the answer for an unknown language, for no tag at all and for "C", the name of the
    // neutral locale, so callers have to test the pointer.
    QVERIFY(!Dictionaries::instance().forTag(QStringLiteral("xx_YY")));
    QVERIFY(!Dictionaries::instance().forTag(QString()));
    QVERIFY(!Dictionaries::instance().forTag(QStringLiteral("C")));
  }
};

QTEST_MAIN(TestSpelling)
#include "tst_spelling.moc"
