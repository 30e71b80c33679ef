// Files that once crashed or froze the editor on opening open with their text, and go back to
// disk as they came: huge paragraphs and words (read as several laid-out blocks), pictures
// claiming huge sizes, font tables of thousands of missing fonts.

#include "HostileFiles.h"

#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

#include <functional>
#include <memory>

namespace model = tesmo::model;
using namespace tesmo::hostile;

namespace {

// The document's paragraphs as the file holds them: blocks that continue a paragraph join it.
QStringList paragraphs(const QTextDocument *document)
{
  QStringList result;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (result.isEmpty() || !block.charFormat().boolProperty(model::ContinuedParagraph))
      result.append(block.text());
    else
      result.last() += block.text();
  }
  return result;
}

int longestBlock(const QTextDocument *document)
{
  int longest = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    longest = std::max(longest, block.length());
  return longest;
}

// Generously above what the reader puts in one block, far below what hurts Qt's layout.
constexpr int kLaidOutBlock = 20000;

std::unique_ptr<TRichEdit> openShown(const QString &path)
{
  auto edit = std::make_unique<TRichEdit>();
  edit->resize(600, 400);
  edit->show();
  edit->Lines().LoadFromFile(path);
  QCoreApplication::processEvents(); // the first paint, with its layout
  // A big file is read on in slices from the event loop: these look at the whole of it.
  QElapsedTimer waited;
  waited.start();
  while (edit->Loading() && waited.elapsed() < 240000)
    QTest::qWait(10);
  return edit;
}

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray rtfOf(const QByteArray &body)
{
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}" + body + "}";
}

} // namespace

class HostileTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void opensWithItsTextAndSavesIt_data();
  void opensWithItsTextAndSavesIt();
  void paragraphLongerThanQtCanLayOut();
  void picturesShownWithinBoundsSavedAsRead();
  void missingFontsShownInOneFaceSavedByName();
  void enterInASplitParagraphMakesParagraphs_data();
  void enterInASplitParagraphMakesParagraphs();
  void longWordInATableCell();
};

void HostileTest::opensWithItsTextAndSavesIt_data()
{
  QTest::addColumn<std::function<Shape()>>("make");
  QTest::newRow("word of 300,000 letters") << std::function<Shape()>([] { return longWord(300'000); });
  QTest::newRow("word of 1,000,000 letters") << std::function<Shape()>([] { return longWord(1'000'000); });
  QTest::newRow("paragraph of 2,000,000 characters") << std::function<Shape()>([] { return longParagraph(2'000'000); });
  QTest::newRow("20,000 placeholders of 100000 x 100000 pixels")
      << std::function<Shape()>([] { return hugePlaceholders(20'000, 100'000); });
  QTest::newRow("100,000 missing fonts") << std::function<Shape()>([] { return hugeFontTable(100'000); });
}

void HostileTest::opensWithItsTextAndSavesIt()
{
  QFETCH(std::function<Shape()>, make);
  const Shape shape = make();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("hostile.rtf"));
  QVERIFY(writeFile(path, shape.rtf));

  auto edit = openShown(path);
  const QStringList expected = shape.text.split(u'\n');
  QCOMPARE(paragraphs(edit->document()), expected);
  QVERIFY(longestBlock(edit->document()) < kLaidOutBlock);
  // The end of the document is reached (the whole of it laid out) and typing there works.
  edit->moveCursor(QTextCursor::End);
  edit->ensureCursorVisible();
  QTest::keyClicks(edit->viewport(), QStringLiteral("fin"));
  QVERIFY(edit->Text().endsWith(QStringLiteral("fin")));

  // Saved and read again: the same paragraphs, none of the blocks made for the layout.
  const QString saved = dir.filePath(QStringLiteral("saved.rtf"));
  edit->Lines().SaveToFile(saved);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(readAll(saved), &again).ok);
  QStringList typed = expected;
  typed.last() += QStringLiteral("fin");
  QCOMPARE(paragraphs(&again), typed);
}

void HostileTest::paragraphLongerThanQtCanLayOut()
{
  // 140 million characters in one paragraph overflowed Qt's layout arrays and crashed.
  const Shape shape = longParagraph(140'000'000);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("huge.rtf"));
  QVERIFY(writeFile(path, shape.rtf));
  auto edit = openShown(path);
  const QStringList found = paragraphs(edit->document());
  QCOMPARE(found.size(), 1);
  QVERIFY(found.first() == shape.text); // QCOMPARE would print 140 MB
  QVERIFY(longestBlock(edit->document()) < kLaidOutBlock);
}

void HostileTest::picturesShownWithinBoundsSavedAsRead()
{
  const QByteArray picture = "{\\pict\\pngblip\\picw100000\\pich100000\\picwgoal3000\\pichgoal1500 0102}";
  QByteArray body;
  for (int i = 0; i < 600; ++i)
    body += picture + "\\par ";
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(rtfOf("{\\pict\\pngblip\\picw8000\\pich4000 0102}\\par " + body), &document).ok);
  QList<QTextImageFormat> images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        images.append(it.fragment().charFormat().toImageFormat());
  QCOMPARE(images.size(), 601);
  // Within a screen-sized box, in proportion; small once the pictures add up to a very tall
  // document.
  QCOMPARE(QSizeF(images.first().width(), images.first().height()), QSizeF(2000, 1000));
  QCOMPARE(QSizeF(images.at(1).width(), images.at(1).height()), QSizeF(200, 100)); // 3000 twips: as asked
  QCOMPARE(QSizeF(images.last().width(), images.last().height()), QSizeF(200, 100));
  double height = 0;
  for (const QTextImageFormat &image : std::as_const(images))
    height += image.height();
  QVERIFY(height <= 1'100'000);

  // Written back with the sizes the file gave.
  const QByteArray rtf = tesmo::rtf::writeRtf(&document);
  QVERIFY(rtf.contains("\\picw8000\\pich4000\\picwgoal120000\\pichgoal60000"));
  QCOMPARE(rtf.count("\\picw100000\\pich100000\\picwgoal3000\\pichgoal1500"), 600);
}

void HostileTest::missingFontsShownInOneFaceSavedByName()
{
  const Shape shape = hugeFontTable(1000);
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(shape.rtf, &document).ok);
  QSet<QString> shown;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      shown.insert(it.fragment().charFormat().fontFamilies().toStringList().value(0));
  // The first missing ones by name (Qt finds each a substitute), the rest in one face.
  QVERIFY2(shown.size() < 100, qPrintable(QString::number(shown.size())));

  // (Line ends in RTF text are not part of it: the writer breaks long lines anywhere.)
  const QByteArray rtf = tesmo::rtf::writeRtf(&document).replace("\r\n", "");
  QVERIFY(rtf.contains("Police inconnue 0;"));
  QVERIFY(rtf.contains("Police inconnue 999;"));
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(rtf, &again).ok);
  QTextCursor last(&again);
  last.movePosition(QTextCursor::End);
  last.movePosition(QTextCursor::PreviousCharacter);
  QCOMPARE(last.charFormat().stringProperty(model::FontNameRead), QStringLiteral("Police inconnue 999"));

  // Another font chosen for the text: that one is written.
  QTextCursor all(&document);
  all.select(QTextCursor::Document);
  QTextCharFormat chosen;
  chosen.setFontFamilies(QStringList{QStringLiteral("Liberation Serif")});
  all.mergeCharFormat(chosen);
  const QByteArray changed = tesmo::rtf::writeRtf(&document).replace("\r\n", "");
  QVERIFY(changed.contains("Liberation Serif;"));
  QVERIFY(!changed.contains("Police inconnue 999;"));
}

void HostileTest::enterInASplitParagraphMakesParagraphs_data()
{
  QTest::addColumn<int>("where"); // offset from the start of the second block
  QTest::newRow("inside a continuing block") << 10;
  QTest::newRow("at the start of a continuing block") << 0;
  QTest::newRow("at the end of the block before") << -1;
}

void HostileTest::enterInASplitParagraphMakesParagraphs()
{
  QFETCH(int, where);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("split.rtf"));
  const Shape shape = longWord(3000);
  QVERIFY(writeFile(path, rtfOf("\\pard\\fi300 " + shape.text.toLatin1() + "\\par Suite\\par")));
  auto edit = openShown(path);
  QTextDocument *document = edit->document();
  QVERIFY(document->blockCount() > 3); // the word went into several blocks
  QCOMPARE(paragraphs(document), (QStringList{shape.text, QStringLiteral("Suite")}));

  const int position = document->begin().next().position() + std::max(where, 0) + std::min(where, 0);
  QTextCursor cursor(document);
  cursor.setPosition(position);
  edit->setTextCursor(cursor);
  QTest::keyClick(edit->viewport(), Qt::Key_Return);
  // Characters of the word before the new paragraph: the block before ends with a separator.
  const int split = where >= 0 ? position - 1 : position;
  const QStringList expected{shape.text.left(split), shape.text.mid(split), QStringLiteral("Suite")};
  QCOMPARE(paragraphs(document), expected);

  const QString saved = dir.filePath(QStringLiteral("saved.rtf"));
  edit->Lines().SaveToFile(saved);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(readAll(saved), &again).ok);
  QCOMPARE(paragraphs(&again), expected);
  QCOMPARE(again.begin().blockFormat().textIndent(), document->begin().blockFormat().textIndent());
}

void HostileTest::longWordInATableCell()
{
  const QString word = longWord(5000).text;
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(rtfOf("\\trowd\\cellx3000\\cellx6000\\pard\\intbl " + word.toLatin1() +
                                    "\\cell court\\cell\\row\\pard Fin\\par"), &document).ok);
  QVERIFY(longestBlock(&document) < kLaidOutBlock / 4);
  QTextDocument again;
  QVERIFY(tesmo::rtf::readRtf(tesmo::rtf::writeRtf(&document), &again).ok);
  for (QTextDocument *doc : {&document, &again}) {
    QTextTable *table = QTextCursor(doc).currentTable();
    QTextCursor at(doc);
    at.setPosition(3);
    table = at.currentTable();
    QVERIFY(table);
    QCOMPARE(table->columns(), 2);
    const QTextTableCell first = table->cellAt(0, 0);
    QTextCursor cell = first.firstCursorPosition();
    cell.setPosition(first.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    QCOMPARE(cell.selectedText().remove(QChar::ParagraphSeparator), word);
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("court"));
  }
}

QTEST_MAIN(HostileTest)
#include "tst_hostile.moc"
