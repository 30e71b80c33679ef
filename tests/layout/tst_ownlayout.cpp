// Our own document layout in an editor, beside Qt's: what the text control asks of a layout
// besides paragraphs (input method pre-edit text, full-width selections, rules, lines that do
// not wrap, the caret's rectangle), and what a long document needs (the view kept still while
// estimated heights are corrected, line numbers exact once counted, a document with a frame
// handed over to Qt's layout), and which layout the editor takes.

#include "layout/DocumentLayout.h"
#include "layout/LineIndex.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using tesmo::richedit::DocumentLayout;

namespace {

// A plain QTextEdit on screen, with Qt's layout or ours.
std::unique_ptr<QTextEdit> makeEditor(bool own, const QString &html, QSize size = {360, 200})
{
  auto edit = std::make_unique<QTextEdit>();
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  edit->document()->setDefaultFont(font);
  if (own)
    edit->document()->setDocumentLayout(new DocumentLayout(edit->document()));
  edit->setHtml(html);
  edit->resize(size);
  edit->show();
  QCoreApplication::processEvents();
  if (auto *layout = qobject_cast<DocumentLayout *>(edit->document()->documentLayout()))
    layout->layOutAll();
  return edit;
}

// The document drawn by its layout as the text control draws it, with the given caret and
// extra selections.
QImage draw(QTextEdit *edit, int cursorPosition, const QList<QAbstractTextDocumentLayout::Selection> &selections = {})
{
  const QSize size(edit->viewport()->width(), 160);
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(QPointF(0, 0), size);
  context.cursorPosition = cursorPosition;
  context.selections = selections;
  context.palette.setColor(QPalette::Text, Qt::black);
  edit->document()->documentLayout()->draw(&painter, context);
  return image;
}

// The share of pixels inked by either image that both ink alike.
double agreement(const QImage &a, const QImage &b)
{
  qint64 inked = 0, same = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
      if ((pa & 0xffffff) == 0xffffff && (pb & 0xffffff) == 0xffffff)
        continue;
      ++inked;
      same += pa == pb;
    }
  return inked ? 100.0 * same / inked : 100.0;
}

QString manyParagraphs(int count)
{
  QStringList paragraphs;
  for (int i = 0; i < count; ++i)
    paragraphs << (i % 7 == 0 ? QStringLiteral("Paragraphe %1, plus long que les autres : il passe à la ligne dans une "
                                               "fenêtre de largeur ordinaire, une fois ou deux.").arg(i)
                              : QStringLiteral("ligne %1").arg(i));
  return paragraphs.join(u'\n');
}

// Many paragraphs in a small type, with headings in a large one: the estimated heights and
// lines, made for the document's font, are far too large (the document shrinks as it is laid
// out).
void fill(QTextDocument *document, int count)
{
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  QTextCharFormat heading;
  heading.setFontPointSize(22);
  QTextCharFormat small;
  small.setFontPointSize(6);
  const QStringList paragraphs = manyParagraphs(count).split(u'\n');
  for (int i = 0; i < paragraphs.size(); ++i) {
    if (i > 0)
      cursor.insertBlock();
    cursor.insertText(paragraphs[i], i % 20 == 0 ? heading : small);
  }
  cursor.endEditBlock();
}

} // namespace

class OwnLayoutTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void layoutChoice();
  void drawnAsQtDraws_data();
  void drawnAsQtDraws();
  void preeditText();
  void unwrappedLinesWidenTheDocument();
  void caretRectangle();
  void settingsOfTheWholeDocumentLayItOutAgain();
  void viewStaysWhileEstimatesAreCorrected();
  void lineNumbersOfALongDocument();
  void frameHandsOverToQtLayout();
  void longChangeInPlaceIsLaidOutAsDrawn();
  void heightsFollowEditsUndoAndRedo();
};

void OwnLayoutTest::initTestCase()
{
  qputenv("TESMO_DOCUMENT_LAYOUT", "own");
}

void OwnLayoutTest::layoutChoice()
{
  // Ours by default, for documents with tables too; Qt's when asked for.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("table.rtf"));
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Avant\\par"
               "\\trowd\\cellx2000\\cellx4000\\intbl Un\\cell Deux\\cell\\row\\pard Après\\par}");
  }
  for (const QByteArray variable : {QByteArray(), QByteArray("qt")}) {
    if (variable.isEmpty())
      qunsetenv("TESMO_DOCUMENT_LAYOUT");
    else
      qputenv("TESMO_DOCUMENT_LAYOUT", variable);
    TRichEdit edit;
    QCOMPARE(qobject_cast<DocumentLayout *>(edit.document()->documentLayout()) != nullptr, variable.isEmpty());
    edit.Lines().LoadFromFile(path);
    QVERIFY(edit.Text().contains(QStringLiteral("Deux")));
    QCOMPARE(qobject_cast<DocumentLayout *>(edit.document()->documentLayout()) != nullptr, variable.isEmpty());
  }
  qputenv("TESMO_DOCUMENT_LAYOUT", "own");
}

void OwnLayoutTest::drawnAsQtDraws_data()
{
  QTest::addColumn<QString>("html");
  QTest::addColumn<int>("caret");
  QTest::addColumn<bool>("fullWidth");
  QTest::newRow("rule between paragraphs") << "<p>Avant</p><hr/><p>Après la règle</p>" << -1 << false;
  QTest::newRow("rule of half the width") << "<p>Un</p><hr width=\"50%\"/><p>Deux</p>" << -1 << false;
  QTest::newRow("current line marked across the page")
      << "<p>Un paragraphe assez long pour passer à la ligne, dont la deuxième ligne porte le curseur.</p><p>Fin</p>"
      << 70 << true;
  QTest::newRow("selection across the page")
      << "<p>Premier paragraphe</p><p>Second paragraphe</p>" << -1 << true;
}

void OwnLayoutTest::drawnAsQtDraws()
{
  QFETCH(QString, html);
  QFETCH(int, caret);
  QFETCH(bool, fullWidth);
  QImage drawn[2];
  for (const bool own : {false, true}) {
    auto edit = makeEditor(own, html);
    QList<QAbstractTextDocumentLayout::Selection> selections;
    if (fullWidth) {
      QAbstractTextDocumentLayout::Selection selection;
      selection.cursor = QTextCursor(edit->document());
      if (caret >= 0) {
        selection.cursor.setPosition(caret);
      } else {
        selection.cursor.setPosition(3);
        selection.cursor.setPosition(25, QTextCursor::KeepAnchor);
      }
      selection.format.setBackground(QColor(255, 230, 150));
      selection.format.setProperty(QTextFormat::FullWidthSelection, true);
      selections << selection;
    }
    drawn[own] = draw(edit.get(), -1, selections);
  }
  QCOMPARE(agreement(drawn[0], drawn[1]), 100.0);
}

void OwnLayoutTest::preeditText()
{
  // Text being composed by an input method is laid out in its paragraph, with its own caret,
  // as Qt's layout shows it; the caret's rectangle (which places the input method's window)
  // follows it too.
  QImage drawn[2];
  QRect caret[2];
  for (const bool own : {false, true}) {
    auto edit = makeEditor(own, QStringLiteral("<p>Un texte où l'on compose</p><p>suite</p>"));
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(9);
    edit->setTextCursor(cursor);
    QInputMethodEvent compose(QStringLiteral("ありがとう"),
                              {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 3, 1),
                               QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 5, QTextCharFormat())});
    QCoreApplication::sendEvent(edit.get(), &compose);
    QCOMPARE(edit->document()->firstBlock().layout()->preeditAreaText(), QStringLiteral("ありがとう"));
    drawn[own] = draw(edit.get(), -(3 + 2));
    caret[own] = edit->cursorRect();
    // Committed, it is text of the paragraph.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ありがとう"));
    QCoreApplication::sendEvent(edit.get(), &commit);
    QVERIFY(edit->toPlainText().startsWith(QStringLiteral("Un texte ありがとうoù")));
  }
  QCOMPARE(caret[1], caret[0]);
  QCOMPARE(agreement(drawn[0], drawn[1]), 100.0);
}

void OwnLayoutTest::unwrappedLinesWidenTheDocument()
{
  // Without wrapping the document is as wide as its longest line, and the horizontal scroll
  // bar reaches its end.
  const QString longLine = QStringLiteral("<p>%1</p><p>court</p>").arg(QStringLiteral("mot ").repeated(80));
  QSizeF size[2];
  int scroll[2];
  for (const bool own : {false, true}) {
    auto edit = makeEditor(own, longLine);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    QCoreApplication::processEvents();
    if (auto *layout = qobject_cast<DocumentLayout *>(edit->document()->documentLayout()))
      layout->layOutAll();
    QCoreApplication::processEvents();
    size[own] = edit->document()->documentLayout()->documentSize();
    scroll[own] = edit->horizontalScrollBar()->maximum();
    QVERIFY(size[own].width() > 1000);
    QCOMPARE(edit->document()->firstBlock().layout()->lineCount(), 1);
  }
  QVERIFY2(qAbs(size[1].width() - size[0].width()) <= 1, qPrintable(QStringLiteral("%1 / %2").arg(size[1].width()).arg(size[0].width())));
  QVERIFY(qAbs(scroll[1] - scroll[0]) <= 1);
  QCOMPARE(size[1].height(), size[0].height());
}

void OwnLayoutTest::caretRectangle()
{
  // The rectangle the editor scrolls to and the input method is placed by: its width follows
  // the cursor width, and the character typed over in overwrite mode.
  QRect rect[2][2];
  for (const bool own : {false, true}) {
    auto edit = makeEditor(own, QStringLiteral("<p>Un</p><p style=\"margin-top:12px\">Deuxième paragraphe, <b>gras</b></p>"));
    edit->setCursorWidth(3);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(12);
    edit->setTextCursor(cursor);
    rect[own][0] = edit->cursorRect();
    edit->setOverwriteMode(true);
    rect[own][1] = edit->cursorRect();
  }
  QCOMPARE(rect[1][0], rect[0][0]);
  QCOMPARE(rect[1][1], rect[0][1]);
  QVERIFY(rect[0][1].width() > rect[0][0].width());
}

void OwnLayoutTest::settingsOfTheWholeDocumentLayItOutAgain()
{
  // A change told for the whole document without an edit (no contentsChange), on a document
  // long enough to be estimated rather than laid out at once: the laid-out paragraphs are laid
  // out again, as Qt's layout does them.
  QString html;
  for (int i = 0; i < 60; ++i)
    html += QStringLiteral("<p style=\"-qt-block-indent:1\">Paragraphe %1, assez long pour passer sur "
                           "plusieurs lignes dans une fen\u00eatre \u00e9troite comme celle-ci.</p>").arg(i);
  const auto lines = [](QTextEdit *edit) {
    if (auto *layout = qobject_cast<DocumentLayout *>(edit->document()->documentLayout()))
      layout->layOutAll();
    else // Qt's lays out on demand
      edit->document()->documentLayout()->blockBoundingRect(edit->document()->lastBlock());
    QList<QPointF> starts;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
      starts.append(block.layout()->lineCount() > 0 ? QPointF(block.layout()->lineAt(0).x(), block.layout()->lineCount())
                                                    : QPointF(-1, 0));
    return starts;
  };
  for (const bool own : {false, true}) {
    auto edit = makeEditor(own, html);
    QVERIFY(edit->document()->characterCount() > 1000);
    const QList<QPointF> before = lines(edit.get());
    edit->document()->setIndentWidth(80);
    QTextOption option = edit->document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    edit->document()->setDefaultTextOption(option);
    const QList<QPointF> after = lines(edit.get());
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
      QVERIFY2(before[i].y() > 0 && after[i].y() > 0, qPrintable(QStringLiteral("%1 %2").arg(own).arg(i)));
      QCOMPARE(after[i].x(), before[i].x() + 40);
      QCOMPARE(after[i].y(), 1.0);
    }
    QVERIFY(before.first().y() > 1);
  }
}

void OwnLayoutTest::viewStaysWhileEstimatesAreCorrected()
{
  // Ctrl+End in a document laid out only in part: the caret is in view, and stays there (with
  // the text around it) while the heights above are corrected in idle time.
  TRichEdit edit;
  edit.resize(420, 300);
  edit.show();
  fill(edit.document(), 12000);
  auto *layout = qobject_cast<DocumentLayout *>(edit.document()->documentLayout());
  QVERIFY(layout);
  QCoreApplication::processEvents();
  QSignalSpy exact(layout, &DocumentLayout::lineCountsExact);
  QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
  // As the caret panel asks: the caret's line and that line's start (paragraphs above laid
  // out to count them).
  const int end = edit.textCursor().position();
  QVERIFY(edit.LineIndex(edit.LineFromChar(end)) <= end);
  QCoreApplication::processEvents();
  const QRect viewport = edit.viewport()->rect();
  QVERIFY(viewport.contains(edit.cursorRect()));
  const QRect before = edit.cursorRect();
  QVERIFY(!exact.isEmpty() || exact.wait(20000));
  QCoreApplication::processEvents();
  QCOMPARE(edit.cursorRect(), before);
  // Where the view now is, it is exact: the last paragraph ends at the document's end.
  const QRectF last = layout->blockBoundingRect(edit.document()->lastBlock());
  QCOMPARE(last.bottom() + edit.document()->rootFrame()->frameFormat().bottomMargin(), layout->documentSize().height());
  const int shownBottom = edit.verticalScrollBar()->value() + edit.viewport()->height();
  QVERIFY(last.bottom() <= shownBottom && last.bottom() > shownBottom - 40);
}

void OwnLayoutTest::lineNumbersOfALongDocument()
{
  // Past what a query lays out at once the line of the caret is estimated; once the layout has
  // laid out everything in idle time it is exact, and the editor says so.
  TRichEdit edit;
  edit.resize(420, 300);
  edit.show();
  fill(edit.document(), 30000);
  QVERIFY(edit.document()->characterCount() > 2 * tesmo::richedit::LineIndex::kExactBudget);
  QSignalSpy counted(&edit, &TRichEdit::LinesCounted);
  const int end = edit.document()->characterCount() - 1;
  // Estimated, the line's start still agrees with the paragraph's own lines: the column is
  // right.
  const int line = edit.LineFromChar(end);
  const QTextLayout *lastLayout = edit.document()->lastBlock().layout();
  const int column = end - edit.document()->lastBlock().position()
      - lastLayout->lineForTextPosition(end - edit.document()->lastBlock().position()).textStart();
  QCOMPARE(end - edit.LineIndex(line), column);
  QVERIFY(counted.wait(60000));
  // The exact count, from the laid-out paragraphs.
  int lines = 0;
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
    lines += block.layout()->lineCount();
  QCOMPARE(edit.LineFromChar(end), lines - 1);
  QCOMPARE(edit.LineIndex(lines - 1), edit.document()->lastBlock().position());
  QCOMPARE(edit.LineIndex(lines), -1);
}

void OwnLayoutTest::frameHandsOverToQtLayout()
{
  // A frame our layout does not lay out: the document goes over to Qt's layout, with its
  // objects' handlers, and goes on working.
  TRichEdit edit;
  edit.resize(420, 300);
  edit.show();
  edit.setPlainText(QStringLiteral("avant\naprès"));
  QVERIFY(qobject_cast<DocumentLayout *>(edit.document()->documentLayout()));
  const QAbstractTextDocumentLayout *before = edit.document()->documentLayout();
  QTextObjectInterface *hidden = before->handlerForObject(tesmo::model::HiddenTextObject);
  QTextCursor cursor(edit.document());
  cursor.setPosition(5);
  QTextFrameFormat frame;
  frame.setBorder(1);
  cursor.insertFrame(frame)->firstCursorPosition().insertText(QStringLiteral("cadre"));
  QCoreApplication::processEvents();
  QAbstractTextDocumentLayout *layout = edit.document()->documentLayout();
  QVERIFY(!qobject_cast<DocumentLayout *>(layout));
  QVERIFY(hidden);
  QCOMPARE(layout->handlerForObject(tesmo::model::HiddenTextObject), hidden);
  QVERIFY(layout->documentSize().height() > 40);
  edit.setSelStart(0);
  QTest::keyClicks(&edit, QStringLiteral("x"));
  QVERIFY(edit.Text().startsWith(QStringLiteral("xavant")));
  QVERIFY(edit.LineFromChar(int(edit.Text().size())) >= 2);
}

void OwnLayoutTest::longChangeInPlaceIsLaidOutAsDrawn()
{
  // A change over thousands of paragraphs at once (a replacement of every match, a long
  // selection formatted) lays out what is drawn and leaves the rest to idle time; the result is
  // the layout that the same change made a few paragraphs at a time gives.
  const auto enlarge = [](QTextDocument *document, int step) {
    QTextCharFormat larger;
    larger.setFontPointSize(11);
    for (int first = 0; first < document->blockCount(); first += step) {
      QTextCursor cursor(document->findBlockByNumber(first));
      const QTextBlock last = document->findBlockByNumber(std::min(first + step, document->blockCount()) - 1);
      cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(larger);
    }
  };
  TRichEdit atOnce, inPieces;
  for (TRichEdit *edit : {&atOnce, &inPieces}) {
    edit->resize(420, 300);
    edit->show();
    fill(edit->document(), 3000);
    qobject_cast<DocumentLayout *>(edit->document()->documentLayout())->layOutAll();
    QCoreApplication::processEvents();
  }
  enlarge(atOnce.document(), 3000);
  enlarge(inPieces.document(), 50);
  QCoreApplication::processEvents();
  QVERIFY(atOnce.document()->findBlockByNumber(2500).layout()->lineCount() == 0); // not yet
  QVERIFY(atOnce.document()->findBlockByNumber(0).layout()->lineCount() > 0);     // drawn
  auto *lazy = qobject_cast<DocumentLayout *>(atOnce.document()->documentLayout());
  auto *eager = qobject_cast<DocumentLayout *>(inPieces.document()->documentLayout());
  QSignalSpy exact(lazy, &DocumentLayout::lineCountsExact);
  QVERIFY(!exact.isEmpty() || exact.wait(20000));
  eager->layOutAll();
  QCOMPARE(lazy->documentSize(), eager->documentSize());
  for (int i = 0; i < 3000; i += 97)
    QCOMPARE(lazy->linesOf(atOnce.document()->findBlockByNumber(i)),
             eager->linesOf(inPieces.document()->findBlockByNumber(i)));
  QCOMPARE(atOnce.LineFromChar(atOnce.document()->characterCount() - 1),
           inPieces.LineFromChar(inPieces.document()->characterCount() - 1));
}

// Whether the layout of document, laid out whole, places every paragraph where a new layout of
// a copy does; why not in why.
bool placedAsAnew(QTextDocument *document, QString *why)
{
  auto *layout = qobject_cast<DocumentLayout *>(document->documentLayout());
  layout->layOutAll();
  std::unique_ptr<QTextDocument> copy(document->clone());
  copy->setDefaultFont(document->defaultFont());
  copy->setTextWidth(document->textWidth());
  // Qt's own line counts are left alone: those of a copy no layout has seen yet.
  if (copy->lineCount() != document->lineCount()) {
    *why = QStringLiteral("Qt's line count %1, a copy's %2").arg(document->lineCount()).arg(copy->lineCount());
    return false;
  }
  auto *anew = new DocumentLayout(copy.get());
  copy->setDocumentLayout(anew);
  anew->layOutAll();
  if (copy->blockCount() != document->blockCount() || anew->documentSize() != layout->documentSize()) {
    *why = QStringLiteral("%1 paragraphs, size %2×%3; anew %4, %5×%6")
               .arg(document->blockCount()).arg(layout->documentSize().width()).arg(layout->documentSize().height())
               .arg(copy->blockCount()).arg(anew->documentSize().width()).arg(anew->documentSize().height());
    return false;
  }
  QTextBlock b = copy->begin();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), b = b.next()) {
    const QRectF rect = layout->blockBoundingRect(block);
    const QRectF expected = anew->blockBoundingRect(b);
    if (rect != expected) {
      *why = QStringLiteral("paragraph %1 at %2 high %3, anew at %4 high %5")
                 .arg(block.blockNumber()).arg(rect.top()).arg(rect.height()).arg(expected.top()).arg(expected.height());
      return false;
    }
  }
  return true;
}

void OwnLayoutTest::heightsFollowEditsUndoAndRedo()
{
  // The heights of the paragraphs follow them through every kind of change: paragraphs put in
  // and taken out one by one and by the hundred, in a table's cells, in one edit block, undone
  // and redone, the whole text replaced.
  QTextDocument document;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  document.setDefaultFont(font);
  document.setTextWidth(380);
  document.setDocumentLayout(new DocumentLayout(&document));
  fill(&document, 400);
  {
    QTextCursor cursor(document.findBlockByNumber(30));
    QTextTable *table = cursor.insertTable(3, 2);
    table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("une cellule\nsur deux paragraphes"));
    cursor.insertText(QStringLiteral("après le tableau"));
  }
  const auto cursorIn = [&](int block, int offset) {
    QTextCursor cursor(document.findBlockByNumber(block));
    cursor.setPosition(cursor.position() + std::min(offset, cursor.block().length() - 1));
    return cursor;
  };
  const QString hundreds = manyParagraphs(300);
  const std::vector<std::pair<const char *, std::function<void()>>> edits = {
      {"paragraphs typed in one", [&] { cursorIn(5, 3).insertText(QStringLiteral("un\ndeux\ntrois")); }},
      {"a removal across paragraphs", [&] {
         QTextCursor cursor = cursorIn(10, 2);
         cursor.setPosition(cursorIn(14, 4).position(), QTextCursor::KeepAnchor);
         cursor.removeSelectedText();
       }},
      {"two paragraphs joined", [&] { cursorIn(20, 1000).deleteChar(); }},
      {"a paragraph in a cell", [&] {
         QTextCursor cursor = document.rootFrame()->childFrames().first()->firstCursorPosition();
         cursor.insertText(QStringLiteral("haut\nde la cellule"));
       }},
      {"one edit block", [&] {
         QTextCursor cursor = cursorIn(2, 0);
         cursor.beginEditBlock();
         cursor.setPosition(cursorIn(4, 0).position(), QTextCursor::KeepAnchor);
         cursor.removeSelectedText();
         QTextCursor later = cursorIn(200, 5);
         later.insertText(QStringLiteral("a\nb\nc\nd\ne"));
         cursor.endEditBlock();
       }},
      {"hundreds of paragraphs put in", [&] { cursorIn(100, 0).insertText(hundreds); }},
      {"hundreds taken out", [&] {
         QTextCursor cursor = cursorIn(150, 0);
         cursor.setPosition(cursorIn(450, 0).position(), QTextCursor::KeepAnchor);
         cursor.removeSelectedText();
       }},
      {"a paragraph at the end", [&] {
         QTextCursor cursor(&document);
         cursor.movePosition(QTextCursor::End);
         cursor.insertBlock();
         cursor.insertText(QStringLiteral("fin"));
       }},
  };
  QString why;
  int steps = 0;
  for (const auto &[name, edit] : edits) {
    edit();
    ++steps;
    QVERIFY2(placedAsAnew(&document, &why), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), why)));
  }
  for (int i = 0; i < steps && document.isUndoAvailable(); ++i) {
    document.undo();
    QVERIFY2(placedAsAnew(&document, &why), qPrintable(QStringLiteral("undo %1: %2").arg(i + 1).arg(why)));
  }
  for (int i = 0; i < steps && document.isRedoAvailable(); ++i) {
    document.redo();
    QVERIFY2(placedAsAnew(&document, &why), qPrintable(QStringLiteral("redo %1: %2").arg(i + 1).arg(why)));
  }
  document.setPlainText(manyParagraphs(500));
  QVERIFY2(placedAsAnew(&document, &why), qPrintable(QStringLiteral("text replaced: %1").arg(why)));
  document.clear();
  QVERIFY2(placedAsAnew(&document, &why), qPrintable(QStringLiteral("cleared: %1").arg(why)));
}

QTEST_MAIN(OwnLayoutTest)
#include "tst_ownlayout.moc"
