// The list labels the editor paints are kept between edits and counted again only from the
// paragraph an edit may have renumbered: after every kind of edit they must read exactly as a
// count from the first paragraph does.

#include "layout/BlockDecorations.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfReader.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <functional>

namespace {

// Labels counted from the start, one per paragraph.
QStringList countedLabels(const QTextDocument &doc)
{
  QStringList out;
  tesmo::rtf::ListCounter counter;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
    out << (block.textList() ? counter.labelFor(block) : QString());
  return out;
}

QStringList keptLabels(tesmo::richedit::BlockDecorations &decorations, const QTextDocument &doc)
{
  QStringList out;
  for (int number = 0; number < doc.blockCount(); ++number)
    out << decorations.labelOf(&doc, number);
  return out;
}

// 1,200 items of a two-level list, with a sub-item after every tenth item and a body paragraph
// after every seventh.
QByteArray longList()
{
  QByteArray rtf = "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}"
                   "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}}\\listid1}}"
                   "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
  for (int i = 1; i <= 1200; ++i) {
    rtf += "\\pard\\ls1 item " + QByteArray::number(i) + "\\par";
    if (i % 10 == 0)
      rtf += "\\pard\\ls1\\ilvl1 sub\\par";
    if (i % 7 == 0)
      rtf += "\\pard body\\par";
  }
  return rtf + '}';
}

int blockOfItem(const QTextDocument &doc, int item)
{
  const QString text = QStringLiteral("item %1").arg(item);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.text() == text)
      return block.blockNumber();
  }
  return -1;
}

} // namespace

class TestListLabels : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void labelsFollowEdits();
};

void TestListLabels::labelsFollowEdits()
{
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(longList(), &doc).ok);
  (void)doc.documentLayout(); // a document tells its changes once it has a layout, as the editor's has
  doc.setUndoRedoEnabled(true);
  doc.clearUndoRedoStacks();
  // A list made in the editor after it: one list object for all its items, whose joining or
  // leaving paragraphs Qt reports as a change of the whole list.
  QTextCursor editorList(&doc);
  editorList.movePosition(QTextCursor::End);
  editorList.insertBlock(QTextBlockFormat());
  editorList.insertText(QStringLiteral("own 1"));
  editorList.createList(QTextListFormat::ListDecimal);
  for (int i = 2; i <= 300; ++i) {
    editorList.insertBlock();
    editorList.insertText(QStringLiteral("own %1").arg(i));
  }
  doc.clearUndoRedoStacks();
  const auto ownItem = [&doc](int item) {
    return doc.findBlock(doc.find(QStringLiteral("own %1").arg(item), 0, QTextDocument::FindWholeWords).position());
  };
  tesmo::richedit::BlockDecorations decorations;
  connect(&doc, &QTextDocument::contentsChange, &doc,
          [&](int from, int removed, int added) { decorations.contentsChanged(&doc, from, removed, added); });
  const int item500 = blockOfItem(doc, 500);
  QCOMPARE(decorations.labelOf(&doc, item500), QStringLiteral("500."));
  QCOMPARE(keptLabels(decorations, doc), countedLabels(doc));

  const auto topItem = [&doc] { return doc.findBlockByNumber(0); };
  const auto listOf = [&doc](int item) { return doc.findBlockByNumber(blockOfItem(doc, item)).textList(); };
  struct Step {
    const char *name;
    std::function<void()> edit;
    QString item500; // the label of "item 500" after the edit, when it is known
  };
  const Step steps[] = {
      {"typing in an item",
       [&] {
         QTextCursor cursor(doc.findBlockByNumber(blockOfItem(doc, 499)));
         cursor.insertText(QStringLiteral("typed "));
       },
       QStringLiteral("500.")},
      {"a new item at the top",
       [&] {
         QTextCursor cursor(topItem());
         cursor.insertBlock();
       },
       QStringLiteral("501.")},
      {"undo", [&] { doc.undo(); }, QStringLiteral("500.")},
      {"redo", [&] { doc.redo(); }, QStringLiteral("501.")},
      {"undo again", [&] { doc.undo(); }, QStringLiteral("500.")},
      {"the top item leaves the list", [&] { topItem().textList()->remove(topItem()); }, QStringLiteral("499.")},
      {"undo of the removal", [&] { doc.undo(); }, QStringLiteral("500.")},
      {"the list starts at 10",
       [&] {
         QTextListFormat format = listOf(1)->format();
         format.setProperty(tesmo::model::ListStartAt, 10);
         listOf(1)->setFormat(format);
       },
       QStringLiteral("509.")},
      {"undo of the start", [&] { doc.undo(); }, QStringLiteral("500.")},
      {"item 3 becomes a sub-item",
       [&] { doc.findBlockByNumber(blockOfItem(doc, 10) + 1).textList()->add(doc.findBlockByNumber(blockOfItem(doc, 3))); },
       QStringLiteral("499.")},
      {"a body paragraph splits in two",
       [&] {
         QTextCursor cursor(doc.findBlockByNumber(blockOfItem(doc, 7) + 1));
         cursor.movePosition(QTextCursor::NextCharacter);
         cursor.insertBlock();
       },
       QStringLiteral("499.")},
      {"the first of the two body paragraphs splits again",
       [&] {
         QTextCursor cursor(doc.findBlockByNumber(blockOfItem(doc, 7) + 1));
         cursor.movePosition(QTextCursor::EndOfBlock);
         cursor.insertBlock();
       },
       QStringLiteral("499.")},
      {"items 100 to 199 deleted",
       [&] {
         QTextCursor cursor(doc.findBlockByNumber(blockOfItem(doc, 100)));
         cursor.setPosition(doc.findBlockByNumber(blockOfItem(doc, 200)).position(), QTextCursor::KeepAnchor);
         cursor.removeSelectedText();
       },
       {}},
      {"Enter in the middle of the editor's list",
       [&] {
         QTextCursor cursor(ownItem(150));
         cursor.movePosition(QTextCursor::EndOfBlock);
         cursor.insertBlock();
       },
       {}},
      {"Backspace joins it again",
       [&] {
         QTextCursor cursor(ownItem(150).next());
         cursor.deletePreviousChar();
       },
       {}},
      {"undo of the join", [&] { doc.undo(); }, {}},
      {"an item of the editor's list leaves it", [&] { ownItem(10).textList()->remove(ownItem(10)); }, {}},
      {"the whole text replaced", [&] { doc.setPlainText(QStringLiteral("one\ntwo")); }, {}},
  };
  for (const Step &step : steps) {
    step.edit();
    if (!step.item500.isEmpty())
      QVERIFY2(decorations.labelOf(&doc, blockOfItem(doc, 500)) == step.item500, step.name);
    QVERIFY2(keptLabels(decorations, doc) == countedLabels(doc), step.name);
  }
}

QTEST_MAIN(TestListLabels)
#include "tst_listlabels.moc"
