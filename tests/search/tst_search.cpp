// Finding and replacing in a document: options, direction, paragraphs, table cells, objects;
// replacing one match, all of them, in one undo step, in the format of the first character.

#include "richedit/DocumentSearch.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

using tesmo::richedit::DocumentSearch;
using tesmo::richedit::SearchOptions;

namespace {

// Plain text, one paragraph a line, each '#' an embedded object.
void fill(QTextDocument &document, const QString &text)
{
  document.setPlainText(text);
  QTextCursor cursor(&document);
  for (;;) {
    // Each '#' is looked for from where the last insertion left the cursor, so the loop moves
    // forward and ends when find returns a null cursor.
    cursor = document.find(QStringLiteral("#"), cursor);
    if (cursor.isNull())
      break;
    QTextCharFormat object;
    object.setObjectType(tesmo::model::OleObject);
    // insertText replaces the '#' that find selected, one character for one, so positions counted
    // in the row's text still hold: in "ab#cd" the "cd" stays at 3.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
  }
}

// Letters other than these four are ignored, and a letter that is absent leaves its option off.
SearchOptions optionsFrom(const QString &flags)
{
  SearchOptions options;
  options.matchCase = flags.contains(u'c');
  options.wholeWord = flags.contains(u'w');
  options.regularExpression = flags.contains(u'r');
  options.backward = flags.contains(u'b');
  return options;
}

} // namespace

// Qt Test runs the private slots in order, and a slot with a _data twin once per row. The class
// has no fields and each test builds its own document, so rows and tests can't affect one another.
class TestSearch : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void find_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags"); // c case, w whole word, r regular expression, b backward
    // Forward, a match may start at this position or later. Backward, it has to end at or before
    // it: from 5 in "a1 a2 a3" finds "a2", which covers 3 to 5.
    QTest::addColumn<int>("from");
    // A document position, not an offset in a paragraph: each paragraph break counts as one, so
    // "troisième" after "premier" and "second" starts at 7 + 1 + 6 + 1 = 15.
    QTest::addColumn<int>("start"); // -1: not found
    QTest::addColumn<int>("length");

    QTest::newRow("case ignored") << "Le Chat et le chat" << "chat" << "" << 0 << 3 << 4;
    QTest::newRow("case respected") << "Le Chat et le chat" << "chat" << "c" << 0 << 14 << 4;
    QTest::newRow("accented capitals ignored") << "UN ÉTÉ" << "été" << "" << 0 << 3 << 3;
    QTest::newRow("whole word skips a longer word") << "chats chat" << "chat" << "w" << 0 << 6 << 4;
    QTest::newRow("apostrophe ends a word") << "l'eau" << "eau" << "w" << 0 << 2 << 3;
    QTest::newRow("from inside a match") << "ab ab" << "ab" << "" << 1 << 3 << 2;
    QTest::newRow("regular expression") << "a1 b22 c333" << "[a-z]\\d{2,}" << "r" << 0 << 3 << 3;
    // The expression also matches "abc" inside "abcd" at 0, but a letter follows it. The search
    // has to go on to 5 rather than give up at the first candidate.
    QTest::newRow("regular expression, whole word") << "abcd abc" << "ab\\w" << "rw" << 0 << 5 << 3;
    QTest::newRow("regular expression, case ignored") << "MOT" << "m.t" << "r" << 0 << 0 << 3;
    // This expression matches zero characters at every position, and such a match counts as not
    // found.
    QTest::newRow("empty matches select nothing") << "abc" << "x*" << "r" << 0 << -1 << 0;
    QTest::newRow("backward from the end") << "un deux un deux" << "un" << "b" << 15 << 8 << 2;
    // The "un" at 8 starts exactly at the position searched from, so it lies ahead of it and the
    // one at 0 is found.
    QTest::newRow("backward before a match") << "un deux un deux" << "un" << "b" << 8 << 0 << 2;
    QTest::newRow("backward, regular expression") << "a1 a2 a3" << "a\\d" << "rb" << 5 << 3 << 2;
    QTest::newRow("in a later paragraph") << "premier\nsecond\ntroisième" << "troisième" << "" << 0 << 15 << 9;
    QTest::newRow("backward in an earlier paragraph") << "premier\nsecond\nfin" << "premier" << "b" << 17 << 0 << 7;
    // "fin" followed directly by the "d" of "début" would give "find" if the break between
    // paragraphs were dropped.
    QTest::newRow("not across paragraphs") << "fin\ndébut" << "find" << "" << 0 << -1 << 0;
    // Here the dot would match the break itself if paragraphs were searched as one joined text.
    QTest::newRow("regular expression not across paragraphs") << "fin\ndébut" << "n.d" << "r" << 0 << -1 << 0;
    QTest::newRow("beside an object") << "ab#cd" << "cd" << "" << 0 << 3 << 2;
    QTest::newRow("not across an object") << "ab#cd" << "bc" << "" << 0 << -1 << 0;
    QTest::newRow("an object matches no dot") << "ab#cd" << "b.c" << "r" << 0 << -1 << 0;
    // The text after an object is searched as a stretch of its own, so the anchor matches at 3 and
    // not just at the start of the paragraph.
    QTest::newRow("an object starts a stretch") << "ab#cd" << "^cd" << "r" << 0 << 3 << 2;
    QTest::newRow("an object ends a word") << "mot#" << "mot" << "w" << 0 << 0 << 3;
    QTest::newRow("not found") << "abc" << "x" << "" << 0 << -1 << 0;
    QTest::newRow("not found after from") << "abc def" << "abc" << "" << 1 << -1 << 0;
  }
  void find()
  {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(int, from);
    QFETCH(int, start);
    QFETCH(int, length);
    QTextDocument document;
    fill(document, text);
    const DocumentSearch search(pattern, optionsFrom(flags));
    QVERIFY(search.isValid());
    const auto match = search.find(&document, from);
    // A missing match becomes -1 to fit the start column. The length is compared only when there
    // is a match, so its value in the -1 rows plays no part.
    QCOMPARE(match ? match->start : -1, start);
    if (match)
      QCOMPARE(match->length, length);
  }

  void invalidSearches()
  {
    const DocumentSearch broken(QStringLiteral("(mot"), optionsFrom(QStringLiteral("r")));
    QVERIFY(!broken.isValid());
    QVERIFY(broken.errorString().contains(QStringLiteral("n'est pas valide")));
    // An empty pattern is refused even as plain text, where no expression could be malformed.
    QVERIFY(!DocumentSearch(QString(), {}).isValid());
    QTextDocument document;
    // The document holds the pattern's very characters, so finding nothing shows that a broken
    // expression isn't searched for as plain text instead.
    fill(document, QStringLiteral("(mot"));
    QVERIFY(!broken.find(&document, 0));
    QCOMPARE(broken.replaceAll(&document, QStringLiteral("x")), 0);
  }

  void tableCells()
  {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("avant"));
    QTextTable *table = cursor.insertTable(2, 2);
    const QStringList texts{QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois"),
                            QStringLiteral("deux")};
    // Cells are filled row by row: i = 2 gives row 1, column 0, which is where "trois" is expected
    // below.
    for (int i = 0; i < 4; ++i)
      table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(texts.at(i));
    const DocumentSearch trois(QStringLiteral("trois"), {});
    const auto match = trois.find(&document, 0);
    QVERIFY(match);
    QCOMPARE(table->cellAt(match->start).row(), 1);
    QCOMPARE(table->cellAt(match->start).column(), 0);
    // "deux" ends the first row and "trois" starts the second, next to each other in document
    // order, yet a match can't run from one cell into the next.
    QVERIFY(!DocumentSearch(QStringLiteral("deuxtrois"), {}).find(&document, 0));

    const DocumentSearch deux(QStringLiteral("deux"), {});
    // Each replacement shortens the text by three characters, so the second "deux" has moved by
    // the time its turn comes. Both cells are read back to show that each edit landed in its own
    // cell.
    QCOMPARE(deux.replaceAll(&document, QStringLiteral("2")), 2);
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("2"));
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().block().text(), QStringLiteral("2"));
    QCOMPARE(document.findBlockByNumber(0).text(), QStringLiteral("avant"));
  }

  void replaceAll_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("with");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("result");

    QTest::newRow("every paragraph") << "un chat\nle chat\nchat" << "chat" << "" << "chien" << 3
                                     << "un chien\nle chien\nchien";
    // The first replacement pushes the second "X" from 5 to 7, and the "X" inside the inserted
    // text isn't matched again.
    QTest::newRow("longer and shorter") << "aXa aXa" << "X" << "" << "XYZ" << 2 << "aXYZa aXYZa";
    QTest::newRow("by nothing") << "a-b-c" << "-" << "" << "" << 2 << "abc";
    QTest::newRow("whole words only") << "car carte car" << "car" << "w" << "bus" << 2 << "bus carte bus";
    // $1 and $2 stand for the captured groups: "Dupont Jean" captures "Dupont" and "Jean", which
    // come back in reverse order.
    QTest::newRow("groups") << "Dupont Jean, Durand Marie" << "(\\w+) (\\w+)" << "r" << "$2 $1" << 2
                            << "Jean Dupont, Marie Durand";
    // "$$" gives one literal dollar, then $1 gives the captured "5", hence "$5".
    QTest::newRow("dollar kept") << "5 euros" << "(\\d+) euros" << "r" << "$$$1" << 1 << "$5";
    // The search resumes after the inserted text. Resuming inside it would find the new "a" again
    // and the count would pass 2.
    QTest::newRow("replacement holding the text") << "a a" << "a" << "" << "aa" << 2 << "aa aa";
    QTest::newRow("objects untouched") << "a#a#" << "a" << "" << "b" << 2 << "b#b#";
    QTest::newRow("none") << "abc" << "x" << "" << "y" << 0 << "abc";
  }
  void replaceAll()
  {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(QString, with);
    QFETCH(int, count);
    QFETCH(QString, result);
    QTextDocument document;
    fill(document, text);
    QCOMPARE(DocumentSearch(pattern, optionsFrom(flags)).replaceAll(&document, with), count);
    QString plain = document.toPlainText();
    // Objects are turned back into '#' so the result can be compared with the row as written.
    plain.replace(QChar::ObjectReplacementCharacter, u'#');
    QCOMPARE(plain, result);
    // The objects are still objects.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(QChar::ObjectReplacementCharacter))
          QCOMPARE(it.fragment().charFormat().objectType(), int(tesmo::model::OleObject));
  }

  void replaceKeepsTheFirstCharactersFormat()
  {
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat plain;
    // The first "gras" straddles two formats, "gr" bold and "as" plain, so the replacement has to
    // choose between them.
    cursor.insertText(QStringLiteral("gr"), bold);
    cursor.insertText(QStringLiteral("as et gras"), plain);
    const DocumentSearch search(QStringLiteral("gras"), {});
    const auto first = search.find(&document, 0);
    QVERIFY(first);
    // The value returned is the position just after the inserted text, 0 + 5 here, which serves
    // below as the start for replaceAll.
    const int after = search.replace(&document, *first, QStringLiteral("épais"));
    QCOMPARE(after, 5);
    QCOMPARE(document.toPlainText(), QStringLiteral("épais et gras"));
    QTextCursor at(&document);
    // A cursor's charFormat is that of the character before it, so positions 1 to 5 cover the five
    // letters of "épais".
    for (int i = 1; i <= 5; ++i) {
      at.setPosition(i);
      QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
    }
    QCOMPARE(search.replaceAll(&document, QStringLiteral("fin"), after), 1);
    // characterCount includes the final paragraph separator, so one less is the end of the text
    // and the format read is that of the last letter of "fin".
    at.setPosition(document.characterCount() - 1);
    QCOMPARE(at.charFormat().fontWeight(), int(QFont::Normal));
    QCOMPARE(document.toPlainText(), QStringLiteral("épais et fin"));
  }

  void replaceAllIsOneUndoStep()
  {
    TRichEdit edit;
    edit.setPlainText(QStringLiteral("un chat\nun chat\nun chat"));
    // Cleared first, so that Modified() below can only come from the replacement.
    edit.setModified(false);
    const QString before = edit.toPlainText();
    {
      // The command lives just for this block, and is closed before the undo state is examined. A
      // single Undo then has to bring back all three paragraphs.
      const TRichEdit::Command command(&edit);
      QCOMPARE(DocumentSearch(QStringLiteral("chat"), {}).replaceAll(edit.document(), QStringLiteral("loup")), 3);
    }
    const QString after = edit.toPlainText();
    QCOMPARE(after, QStringLiteral("un loup\nun loup\nun loup"));
    QVERIFY(edit.Modified());
    QVERIFY(edit.CanUndo());
    edit.Undo();
    QCOMPARE(edit.toPlainText(), before);
    edit.Undo(); // the one undo step's second half: redo
    QCOMPARE(edit.toPlainText(), after);
  }
};

// The generated main creates the application object that the editor widget of the undo test needs.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
