// The rich edit control as its windows use it: selection, attributes, undo, lines,
// load and save, the clipboard and printing.

#include "rtf/RtfWriter.h"
#include "Error.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/Units.h"
#include "shell/FileTypeIcon.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QPainter>
#include <QPrinterInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QtTest>
#include <memory>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace model = tesmo::model;

namespace {

// An editor on screen (offscreen platform), laid out at a known width.
std::unique_ptr<TRichEdit> makeEdit(const QString &text = {}, QSize size = {420, 300})
{
  auto edit = std::make_unique<TRichEdit>();
  edit->resize(size);
  edit->show();
  if (!text.isEmpty())
    edit->setPlainText(text);
  return edit;
}

void select(TRichEdit &edit, int start, int length)
{
  edit.setSelStart(start);
  edit.setSelLength(length);
}

void writeFile(const QString &path, const QByteArray &data)
{
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Line starts as Qt laid the document out, for comparison with the control's answers.
QList<int> laidOutLineStarts(QTextDocument *doc)
{
  doc->documentLayout()->blockBoundingRect(doc->lastBlock());
  QList<int> starts;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
      starts.append(block.position() + layout->lineAt(i).textStart());
  }
  return starts;
}

void checkLinesAgainstLayout(TRichEdit &edit)
{
  const QList<int> starts = laidOutLineStarts(edit.document());
  const int last = edit.document()->characterCount() - 1;
  int line = 0;
  for (int position = 0; position <= last; ++position) {
    while (line + 1 < starts.size() && starts[line + 1] <= position)
      ++line;
    QCOMPARE(edit.LineFromChar(position), line);
  }
  for (int i = 0; i < starts.size(); ++i)
    QCOMPARE(edit.LineIndex(i), starts[i]);
  QCOMPARE(edit.LineIndex(int(starts.size())), -1);
}

bool runningAsRoot()
{
  return ::geteuid() == 0;
}

} // namespace

class TestRichEdit : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void selection_data();
  void selection();
  void selTextReplacesSelection();
  void selectionSignals();

  void charAttributes_data();
  void charAttributes();
  void typingFormat();
  void styleSetIsWrittenWhole();
  void refusedCharValues();
  void defaultAttributes();

  void paragraph_data();
  void paragraph();
  void paragraphMapping();
  void paragraphTouchesEverySelectedBlock();

  void undoTogglesOneLevel();
  void enterAlwaysMakesAParagraph_data();
  void enterAlwaysMakesAParagraph();

  void linesFollowLayout();

  void load_data();
  void load();
  void loadErrors_data();
  void loadErrors();
  void loadReplacesContentAndHistory();
  void corpusRoundTrip_data();
  void corpusRoundTrip();
  void saveAndReload();
  void typingBesideObjectResultIsKept();
  void saveErrors_data();
  void saveErrors();
  void failedWriteKeepsOldFile();

  void pasteText();
  void pastePicture();
  void copyPasteKeepsFormatting();
  void wholeDocumentCommandsGiveTheDocumentBack_data();
  void wholeDocumentCommandsGiveTheDocumentBack();
  void pastedParagraphsKeepTheirFormat();
  void pasteOfDamagedRichTextTellsWhat();

  void insertPicture();
  void pictureData_data();
  void pictureData();
  void hiddenTextTakesNoRoom();
  void formattingRect();
  void hideSelection();
  void print();
  void fileTypeIcon();
};

// --- Selection ------------------------------------------------------------------------------

void TestRichEdit::selection_data()
{
  QTest::addColumn<QString>("text");
  QTest::newRow("empty") << QString();
  QTest::newRow("one-paragraph") << QStringLiteral("Bonjour");
  QTest::newRow("paragraphs") << QStringLiteral("un\ndeux\n\ntrois\n");
  QTest::newRow("non-breaking-space") << QStringLiteral("a\u00a0b");
}

void TestRichEdit::selection()
{
  QFETCH(QString, text);
  auto edit = makeEdit(text);
  QString expected = text;
  expected.replace(QChar::Nbsp, u' ');
  QCOMPARE(edit->Text(), expected);
  QCOMPARE(edit->Text().length(), edit->document()->characterCount() - 1);

  select(*edit, 0, int(edit->Text().length()));
  QCOMPARE(edit->SelStart(), 0);
  QCOMPARE(edit->SelLength(), int(text.length()));
  QCOMPARE(edit->SelText(), expected);

  // Past the end is clamped, a start collapses the selection.
  select(*edit, 1, 1000);
  QCOMPARE(edit->SelStart(), std::min(1, int(text.length())));
  QCOMPARE(edit->SelStart() + edit->SelLength(), int(text.length()));
  edit->setSelStart(0);
  QCOMPARE(edit->SelLength(), 0);
}

void TestRichEdit::selTextReplacesSelection()
{
  auto edit = makeEdit(QStringLiteral("un deux trois"));
  select(*edit, 3, 4);
  QCOMPARE(edit->SelText(), QStringLiteral("deux"));
  edit->setSelText(QStringLiteral("2\r\nbis"));
  QCOMPARE(edit->Text(), QStringLiteral("un 2\nbis trois"));
  QCOMPARE(edit->Lines().Count(), 2);
  QCOMPARE(edit->SelStart(), 8);
  QCOMPARE(edit->SelLength(), 0);
  QVERIFY(edit->Modified());
}

void TestRichEdit::selectionSignals()
{
  auto edit = makeEdit(QStringLiteral("un deux trois"));
  QSignalSpy selection(edit.get(), &TRichEdit::SelectionChange);
  QSignalSpy change(edit.get(), &TRichEdit::Change);

  select(*edit, 3, 4); // a move and an extension: two changes
  QCOMPARE(selection.count(), 2);
  edit->setSelStart(3);
  QCOMPARE(selection.count(), 3);
  edit->setSelStart(3); // no move, no report
  QCOMPARE(selection.count(), 3);
  QTest::keyClick(edit.get(), Qt::Key_Right, Qt::ShiftModifier);
  QCOMPARE(selection.count(), 4);
  QCOMPARE(change.count(), 0);

  QTest::keyClicks(edit.get(), QStringLiteral("x"));
  QVERIFY(change.count() >= 1);
  QCOMPARE(selection.count(), 5);

  // A click that drops a selection moves the caret and clears the selection: one report.
  select(*edit, 3, 4);
  const int reported = int(selection.count());
  QTextCursor target(edit->document());
  target.setPosition(10);
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->cursorRect(target).center());
  QCOMPARE(edit->SelLength(), 0);
  QCOMPARE(selection.count(), reported + 1);
}

// --- Character attributes -------------------------------------------------------------------

void TestRichEdit::charAttributes_data()
{
  QTest::addColumn<int>("styles");
  QTest::addColumn<QColor>("color");
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("size");
  QTest::newRow("bold") << int(fsBold) << QColor(Qt::black) << QString() << 0;
  QTest::newRow("italic") << int(fsItalic) << QColor(Qt::black) << QString() << 0;
  QTest::newRow("underline") << int(fsUnderline) << QColor(Qt::black) << QString() << 0;
  QTest::newRow("strikeout") << int(fsStrikeOut) << QColor(Qt::black) << QString() << 0;
  QTest::newRow("all-styles") << int(fsBold | fsItalic | fsUnderline | fsStrikeOut) << QColor(Qt::black) << QString() << 0;
  QTest::newRow("colour") << 0 << QColor(200, 30, 40) << QString() << 0;
  QTest::newRow("face-name") << 0 << QColor(Qt::black) << QStringLiteral("DejaVu Serif") << 0;
  QTest::newRow("face-not-installed") << 0 << QColor(Qt::black) << QStringLiteral("Nulle Police") << 0;
  QTest::newRow("size") << 0 << QColor(Qt::black) << QString() << 17;
  QTest::newRow("size-one") << 0 << QColor(Qt::black) << QString() << 1;
  QTest::newRow("everything") << int(fsBold | fsUnderline) << QColor(Qt::blue) << QStringLiteral("DejaVu Sans Mono") << 36;
}

void TestRichEdit::charAttributes()
{
  QFETCH(int, styles);
  QFETCH(QColor, color);
  QFETCH(QString, name);
  QFETCH(int, size);
  auto edit = makeEdit(QStringLiteral("avant texte choisi après\nsuite"));
  TTextAttributes &attributes = edit->SelAttributes();
  select(*edit, 6, 12); // "texte choisi"
  const QString nameBefore = attributes.Name();
  const int sizeBefore = attributes.Size();

  attributes.setStyle(TFontStyles::fromInt(styles));
  attributes.setColor(color);
  if (!name.isEmpty())
    attributes.setName(name);
  if (size)
    attributes.setSize(size);

  const QString expectedName = name.isEmpty() ? nameBefore : name;
  const int expectedSize = size ? size : sizeBefore;
  // Read at the start of the selection, at its last character, and as the selection.
  for (int start : {6, 17}) {
    select(*edit, start, 1);
    QCOMPARE(attributes.Style().toInt(), styles);
    QCOMPARE(attributes.Color(), color);
    QCOMPARE(attributes.Name(), expectedName);
    QCOMPARE(attributes.Size(), expectedSize);
  }
  // Outside it nothing changed.
  for (int start : {0, 19, 25}) {
    select(*edit, start, 1);
    QCOMPARE(attributes.Style().toInt(), 0);
    QCOMPARE(attributes.Name(), nameBefore);
    QCOMPARE(attributes.Size(), sizeBefore);
  }
  QVERIFY(edit->Modified());
}

void TestRichEdit::typingFormat()
{
  auto edit = makeEdit(QStringLiteral("abc"));
  edit->setSelStart(3);
  TTextAttributes &attributes = edit->SelAttributes();
  attributes.setStyle(fsItalic | fsBold);
  attributes.setSize(20);
  attributes.setColor(Qt::red);
  QCOMPARE(attributes.Style(), fsItalic | fsBold);
  QCOMPARE(attributes.Size(), 20);
  QCOMPARE(attributes.Color(), QColor(Qt::red));
  QTest::keyClicks(edit.get(), QStringLiteral("de"));
  QCOMPARE(edit->Text(), QStringLiteral("abcde"));

  select(*edit, 3, 2);
  QCOMPARE(attributes.Style(), fsItalic | fsBold);
  QCOMPARE(attributes.Size(), 20);
  QCOMPARE(attributes.Color(), QColor(Qt::red));
  select(*edit, 0, 3);
  QCOMPARE(attributes.Style().toInt(), 0);

  // Moving away forgets it: the caret reads what lies before it.
  edit->setSelStart(1);
  QCOMPARE(attributes.Style().toInt(), 0);
  edit->setSelStart(4);
  QCOMPARE(attributes.Style(), fsItalic | fsBold);
}

void TestRichEdit::styleSetIsWrittenWhole()
{
  // A selection whose first character is bold and whose rest is italic becomes bold only,
  // as the style set read from its start says.
  auto edit = makeEdit(QStringLiteral("abcdef"));
  select(*edit, 0, 1);
  edit->SelAttributes().setStyle(fsBold);
  select(*edit, 1, 5);
  edit->SelAttributes().setStyle(fsItalic | fsUnderline);
  select(*edit, 0, 6);
  const TFontStyles read = edit->SelAttributes().Style();
  QCOMPARE(read, TFontStyles(fsBold));
  edit->SelAttributes().setStyle(read);
  for (int i = 0; i < 6; ++i) {
    select(*edit, i, 1);
    QCOMPARE(edit->SelAttributes().Style(), TFontStyles(fsBold));
  }
}

void TestRichEdit::refusedCharValues()
{
  auto edit = makeEdit(QStringLiteral("abc"));
  select(*edit, 0, 3);
  TTextAttributes &attributes = edit->SelAttributes();
  const int size = attributes.Size();
  const QString name = attributes.Name();
  attributes.setSize(0);
  attributes.setSize(-12);
  attributes.setName(QString());
  attributes.setName(QStringLiteral("   "));
  attributes.setColor(QColor());
  QCOMPARE(attributes.Size(), size);
  QCOMPARE(attributes.Name(), name);
  attributes.setSize(100000);
  QVERIFY(attributes.Size() > 0 && attributes.Size() <= 1638);
  edit->DefAttributes().setSize(0);
  QVERIFY(edit->DefAttributes().Size() > 0);
}

void TestRichEdit::defaultAttributes()
{
  auto edit = makeEdit(QStringLiteral("abc def"));
  TTextAttributes &def = edit->DefAttributes();
  // A window's font in pixels stays the window's: the document prints in points.
  QFont pixels = edit->font();
  pixels.setPixelSize(11);
  const int initialSize = def.Size();
  edit->setFont(pixels);
  QCOMPARE(def.Size(), initialSize);
  QVERIFY(edit->document()->defaultFont().pointSizeF() > 0);

  def.setName(QStringLiteral("DejaVu Serif"));
  def.setSize(15);
  def.setStyle(fsItalic);
  QCOMPARE(def.Name(), QStringLiteral("DejaVu Serif"));
  QCOMPARE(def.Size(), 15);
  QCOMPARE(def.Style(), TFontStyles(fsItalic));
  QCOMPARE(edit->document()->defaultFont().family(), QStringLiteral("DejaVu Serif"));

  // Text without a format of its own shows the defaults; text with one keeps it.
  select(*edit, 4, 3);
  edit->SelAttributes().setSize(30);
  select(*edit, 0, 1);
  QCOMPARE(edit->SelAttributes().Size(), 15);
  QCOMPARE(edit->SelAttributes().Name(), QStringLiteral("DejaVu Serif"));
  QCOMPARE(edit->SelAttributes().Style(), TFontStyles(fsItalic));
  select(*edit, 4, 1);
  QCOMPARE(edit->SelAttributes().Size(), 30);

  def.setColor(QColor(0, 0, 128));
  QCOMPARE(def.Color(), QColor(0, 0, 128));
  select(*edit, 0, 1);
  QCOMPARE(edit->SelAttributes().Color(), QColor(0, 0, 128));

  // Plain text loads in the defaults.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("t.txt"));
  writeFile(path, "simple");
  edit->Lines().LoadFromFile(path);
  QCOMPARE(def.Name(), QStringLiteral("DejaVu Serif"));
  QCOMPARE(def.Size(), 15);
  select(*edit, 0, 1);
  QCOMPARE(edit->SelAttributes().Size(), 15);
}

// --- Paragraph attributes -------------------------------------------------------------------

void TestRichEdit::paragraph_data()
{
  // A write, then what every attribute reads.
  QTest::addColumn<QString>("attribute");
  QTest::addColumn<int>("value");
  QTest::addColumn<QList<int>>("before"); // numbering, first, left, right
  QTest::addColumn<QList<int>>("after");  // alignment, numbering, first, left, right
  const QList<int> plain{0, 0, 0, 0};
  QTest::newRow("align-right") << "Alignment" << 1 << plain << QList<int>{1, 0, 0, 0, 0};
  QTest::newRow("align-centre") << "Alignment" << 2 << plain << QList<int>{2, 0, 0, 0, 0};
  QTest::newRow("align-left") << "Alignment" << 0 << plain << QList<int>{0, 0, 0, 0, 0};
  QTest::newRow("align-justify") << "Alignment" << 3 << plain << QList<int>{3, 0, 0, 0, 0};
  QTest::newRow("align-unknown-ignored") << "Alignment" << 7 << plain << QList<int>{0, 0, 0, 0, 0};
  QTest::newRow("first-indent") << "FirstIndent" << 30 << plain << QList<int>{0, 0, 30, 0, 0};
  QTest::newRow("first-indent-negative") << "FirstIndent" << -7 << QList<int>{0, 0, 10, 0} << QList<int>{0, 0, -7, 10, 0};
  QTest::newRow("left-indent") << "LeftIndent" << 25 << QList<int>{0, 12, 0, 0} << QList<int>{0, 0, 12, 25, 0};
  QTest::newRow("left-indent-negative") << "LeftIndent" << -15 << QList<int>{0, 44, 0, 0} << QList<int>{0, 0, 44, -15, 0};
  QTest::newRow("right-indent") << "RightIndent" << 30 << plain << QList<int>{0, 0, 0, 0, 30};
  QTest::newRow("right-indent-negative") << "RightIndent" << -3 << plain << QList<int>{0, 0, 0, 0, -3};
  QTest::newRow("odd-points-exact") << "FirstIndent" << 1 << plain << QList<int>{0, 0, 1, 0, 0};
  QTest::newRow("bullet-raises-left") << "Numbering" << 1 << plain << QList<int>{0, 1, 0, 10, 0};
  QTest::newRow("bullet-keeps-larger-left") << "Numbering" << 1 << QList<int>{0, 5, 18, 4} << QList<int>{0, 1, 5, 18, 4};
  QTest::newRow("bullet-raises-negative-left") << "Numbering" << 1 << QList<int>{0, 20, -8, 0} << QList<int>{0, 1, 20, 10, 0};
  QTest::newRow("none-clears-left") << "Numbering" << 0 << QList<int>{1, 6, 25, 2} << QList<int>{0, 0, 6, 0, 2};
  QTest::newRow("numbered") << "Numbering" << 2 << plain << QList<int>{0, 2, 0, 10, 0};
  QTest::newRow("bullet-first-indent") << "FirstIndent" << 40 << QList<int>{1, 0, 10, 0} << QList<int>{0, 1, 40, 10, 0};
  QTest::newRow("bullet-left-indent") << "LeftIndent" << 30 << QList<int>{1, 0, 10, 0} << QList<int>{0, 1, 0, 30, 0};
  QTest::newRow("bullet-negative-first") << "FirstIndent" << -5 << QList<int>{1, 0, 10, 0} << QList<int>{0, 1, -5, 10, 0};
  QTest::newRow("huge-first-indent-clamped") << "FirstIndent" << 1000000 << plain << QList<int>{0, 0, 1584, 0, 0};
  QTest::newRow("huge-negative-left-clamped") << "LeftIndent" << -2000000000 << plain << QList<int>{0, 0, 0, -1584, 0};
}

void TestRichEdit::paragraph()
{
  QFETCH(QString, attribute);
  QFETCH(int, value);
  QFETCH(QList<int>, before);
  QFETCH(QList<int>, after);
  auto edit = makeEdit(QStringLiteral("Un paragraphe assez long pour passer à la ligne une fois au moins, "
                                      "et même deux fois si la fenêtre est étroite."));
  TParaAttributes &p = edit->Paragraph();
  edit->setSelStart(5);
  if (before[0])
    p.setNumbering(before[0]);
  p.setFirstIndent(before[1]);
  p.setLeftIndent(before[2]);
  p.setRightIndent(before[3]);
  QCOMPARE(p.Numbering(), before[0]);
  QCOMPARE(p.FirstIndent(), before[1]);
  QCOMPARE(p.LeftIndent(), before[2]);
  QCOMPARE(p.RightIndent(), before[3]);

  if (attribute == QLatin1String("Alignment"))
    p.setAlignment(value);
  else if (attribute == QLatin1String("Numbering"))
    p.setNumbering(value);
  else if (attribute == QLatin1String("FirstIndent"))
    p.setFirstIndent(value);
  else if (attribute == QLatin1String("LeftIndent"))
    p.setLeftIndent(value);
  else
    p.setRightIndent(value);

  QCOMPARE(p.Alignment(), after[0]);
  QCOMPARE(p.Numbering(), after[1]);
  QCOMPARE(p.FirstIndent(), after[2]);
  QCOMPARE(p.LeftIndent(), after[3]);
  QCOMPARE(p.RightIndent(), after[4]);
  QCOMPARE(edit->document()->firstBlock().textList() != nullptr, after[1] != 0);
}

void TestRichEdit::paragraphMapping()
{
  // How indents lie in the document: what the layout shows and the RTF writer writes.
  using tesmo::units::pointsToPixels;
  auto edit = makeEdit(QStringLiteral("texte"));
  TParaAttributes &p = edit->Paragraph();
  p.setFirstIndent(44);
  p.setLeftIndent(-15);
  p.setRightIndent(9);
  QTextBlockFormat format = edit->document()->firstBlock().blockFormat();
  QCOMPARE(format.leftMargin(), pointsToPixels(29));
  QCOMPARE(format.textIndent(), pointsToPixels(15));
  QCOMPARE(format.rightMargin(), pointsToPixels(9));
  QVERIFY(!format.hasProperty(model::ListFirstLineOffset));

  p.setNumbering(TParaAttributes::nsBullet);
  const QTextBlock block = edit->document()->firstBlock();
  format = block.blockFormat();
  QVERIFY(block.textList());
  QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
  QCOMPARE(block.textList()->format().indent(), 0);
  QCOMPARE(format.leftMargin(), pointsToPixels(54));
  QCOMPARE(format.textIndent(), 0.0);
  QCOMPARE(format.doubleProperty(model::ListFirstLineOffset), pointsToPixels(-10));

  p.setNumbering(TParaAttributes::nsNone);
  QVERIFY(!edit->document()->firstBlock().textList());
  format = edit->document()->firstBlock().blockFormat();
  QCOMPARE(format.leftMargin(), pointsToPixels(44));
  QCOMPARE(format.textIndent(), 0.0);
  QCOMPARE(format.indent(), 0);
  QVERIFY(!format.hasProperty(model::ListFirstLineOffset));
}

void TestRichEdit::paragraphTouchesEverySelectedBlock()
{
  auto edit = makeEdit(QStringLiteral("un\ndeux\ntrois\nquatre"));
  TParaAttributes &p = edit->Paragraph();
  edit->setSelStart(3); // "deux": give it a left indent of its own first
  p.setLeftIndent(20);
  select(*edit, 1, 9);  // from "un" into "trois"
  p.setAlignment(TParaAttributes::taCenter);
  p.setFirstIndent(12);
  p.setNumbering(TParaAttributes::nsBullet);

  const QList<int> expectedLeft{10, 20, 10};
  QTextList *list = edit->document()->firstBlock().textList();
  QVERIFY(list);
  for (int i = 0; i < 3; ++i) {
    const QTextBlock block = edit->document()->findBlockByNumber(i);
    edit->setSelStart(block.position());
    QCOMPARE(p.Alignment(), 2);
    QCOMPARE(p.FirstIndent(), 12);
    QCOMPARE(p.LeftIndent(), expectedLeft[i]);
    QCOMPARE(block.textList(), list);
  }
  edit->setSelStart(edit->document()->findBlockByNumber(3).position());
  QCOMPARE(p.Alignment(), 0);
  QCOMPARE(p.Numbering(), 0);
  QCOMPARE(p.FirstIndent(), 0);

  // One edit: one Undo takes all of it back.
  edit->Undo();
  edit->setSelStart(0);
  QCOMPARE(p.Numbering(), 0);
  QCOMPARE(p.FirstIndent(), 12);
}

// --- Undo -----------------------------------------------------------------------------------

void TestRichEdit::undoTogglesOneLevel()
{
  auto edit = makeEdit();
  QVERIFY(!edit->CanUndo());
  edit->Undo(); // nothing to undo: nothing happens
  QCOMPARE(edit->Text(), QString());

  QTest::keyClicks(edit.get(), QStringLiteral("un"));
  edit->setModified(false); // as after a save
  QTest::keyClicks(edit.get(), QStringLiteral(" deux"));
  QVERIFY(edit->Modified());
  QVERIFY(edit->CanUndo());

  edit->Undo();
  QCOMPARE(edit->Text(), QStringLiteral("un"));
  QVERIFY(edit->Modified()); // back at the saved text, still to be saved as far as callers know
  QVERIFY(edit->CanUndo());
  edit->Undo(); // redoes
  QCOMPARE(edit->Text(), QStringLiteral("un deux"));
  edit->Undo();
  QCOMPARE(edit->Text(), QStringLiteral("un"));

  // After an edit, Undo undoes that edit again.
  QTest::keyClicks(edit.get(), QStringLiteral("!"));
  edit->Undo();
  QCOMPARE(edit->Text(), QStringLiteral("un"));
  edit->Undo();
  QCOMPARE(edit->Text(), QStringLiteral("un!"));

  // A formatting change is an edit too.
  select(*edit, 0, 2);
  edit->SelAttributes().setStyle(fsBold);
  edit->Undo();
  QCOMPARE(edit->SelAttributes().Style().toInt(), 0);
  edit->Undo();
  QCOMPARE(edit->SelAttributes().Style(), TFontStyles(fsBold));

  // The undo keys toggle the same way.
  edit->setSelStart(3);
  QTest::keyClicks(edit.get(), QStringLiteral("?"));
  QTest::keyClick(edit.get(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(edit->Text(), QStringLiteral("un!"));
  QTest::keyClick(edit.get(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(edit->Text(), QStringLiteral("un!?"));
}

// --- Enter ----------------------------------------------------------------------------------

void TestRichEdit::enterAlwaysMakesAParagraph_data()
{
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<int>("paragraph"); // Enter is pressed at its end
  QTest::newRow("spaced paragraphs") << QByteArray("\\pard\\sa120 Un.\\par \\pard\\sa120 Deux.\\par") << 0;
  QTest::newRow("indented and centred") << QByteArray("\\pard\\li720\\qc Un.\\par \\pard Deux.\\par") << 0;
  QTest::newRow("in a table cell")
      << QByteArray("\\trowd\\cellx2000\\cellx4000\\pard\\intbl A1\\cell B1\\cell\\row \\pard Fin.\\par") << 1;
}

void TestRichEdit::enterAlwaysMakesAParagraph()
{
  // Every Enter makes a new paragraph with the format of the one it leaves, as in a word
  // processor (Qt's text control turns the second of two Enters into a return to the default
  // format, which read files would meet at every paragraph).
  QFETCH(QByteArray, body);
  QFETCH(int, paragraph);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.rtf"));
  writeFile(path, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 " + body + "}");
  auto edit = makeEdit();
  edit->Lines().LoadFromFile(path);
  QTextCursor cursor(edit->document()->findBlockByNumber(paragraph));
  cursor.movePosition(QTextCursor::EndOfBlock);
  edit->setTextCursor(cursor);
  const QTextBlockFormat format = cursor.blockFormat();
  const int blocks = edit->document()->blockCount();
  for (int i = 0; i < 4; ++i)
    QTest::keyClick(edit.get(), Qt::Key_Return);
  QTest::keyClicks(edit.get(), QStringLiteral("w"));
  QCOMPARE(edit->document()->blockCount(), blocks + 4);
  for (int i = 1; i <= 4; ++i) {
    const QTextBlockFormat made = edit->document()->findBlockByNumber(paragraph + i).blockFormat();
    QCOMPARE(made.bottomMargin(), format.bottomMargin());
    QCOMPARE(made.leftMargin(), format.leftMargin());
    QCOMPARE(made.alignment(), format.alignment());
  }
  QCOMPARE(edit->document()->findBlockByNumber(paragraph + 4).text(), QStringLiteral("w"));
}

// --- Lines ----------------------------------------------------------------------------------

void TestRichEdit::linesFollowLayout()
{
  const QString longParagraph = QStringLiteral(
      "Ce paragraphe est assez long pour occuper plusieurs lignes dans une fenêtre étroite, "
      "et chacune de ces lignes compte pour la position du curseur.");
  auto edit = makeEdit(QStringList{QStringLiteral("Titre"), longParagraph, QString(), longParagraph,
                                   QStringLiteral("fin")}.join(u'\n'),
                       QSize(220, 300));
  QVERIFY(edit->document()->findBlockByNumber(1).layout()->lineCount() >= 3);
  checkLinesAgainstLayout(*edit);

  // Edits above and inside the counted paragraphs.
  edit->setSelStart(0);
  edit->setSelText(QStringLiteral("Nouveau\n") + longParagraph + QStringLiteral("\n"));
  checkLinesAgainstLayout(*edit);
  select(*edit, 10, 40);
  edit->setSelText(QString());
  checkLinesAgainstLayout(*edit);
  edit->setSelStart(edit->document()->characterCount() - 1);
  edit->setSelText(QStringLiteral("\n") + longParagraph);
  checkLinesAgainstLayout(*edit);

  // A formatting change that rewraps, a narrower window, hidden paragraphs.
  select(*edit, 0, 60);
  edit->SelAttributes().setSize(24);
  checkLinesAgainstLayout(*edit);
  edit->resize(150, 300);
  checkLinesAgainstLayout(*edit);
  edit->Undo();
  checkLinesAgainstLayout(*edit);
  edit->setPlainText(QString());
  QCOMPARE(edit->LineFromChar(0), 0);
  QCOMPARE(edit->LineIndex(0), 0);
  QCOMPARE(edit->LineIndex(1), -1);

  // Many paragraphs, edited far from the caret.
  QStringList many;
  for (int i = 0; i < 3000; ++i)
    many << (i % 50 == 0 ? longParagraph : QStringLiteral("ligne %1").arg(i));
  edit->setPlainText(many.join(u'\n'));
  const int end = edit->document()->characterCount() - 1;
  const int lastLine = edit->LineFromChar(end);
  edit->setSelStart(0);
  edit->setSelText(QStringLiteral("a\nb\n"));
  QCOMPARE(edit->LineFromChar(end + 4), lastLine + 2);
  QCOMPARE(edit->LineIndex(lastLine + 2), edit->document()->lastBlock().position());
  checkLinesAgainstLayout(*edit);
}

// --- Load and save --------------------------------------------------------------------------

void TestRichEdit::load_data()
{
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("text");
  QTest::newRow("rtf-written-by-libreoffice") << readFile(QStringLiteral(TESMO_TEST_DATA "/libreoffice-formatting.rtf"))
      << QStringLiteral("Gras et italique et rouge\nCentré\nPremier point\nSecond point\nGrand");
  QTest::newRow("rtf-after-blanks") << QByteArray("\r\n  {\\rtf1\\ansi {\\b gras} normal\\par suite}")
                                    << QStringLiteral("gras normal\nsuite");
  QTest::newRow("utf-8") << QByteArray("Fran\xc3\xa7" "ais \xe2\x82\xac\nd\xc3\xa9j\xc3\xa0")
                         << QStringLiteral("Français €\ndéjà");
  QTest::newRow("utf-8-bom-crlf") << QByteArray("\xef\xbb\xbf" "un\r\ndeux\rtrois")
                                  << QStringLiteral("un\ndeux\ntrois");
  QTest::newRow("windows-1252") << QByteArray("Fran\xe7" "ais \x80 \x93" "cit\xe9\x94")
                                << QStringLiteral("Français € “cité”");
  QTest::newRow("empty") << QByteArray() << QString();
  QTest::newRow("nul-and-controls") << QByteArray("a\0b\x01\x1b" "c\td\x7f", 9)
                                    << QStringLiteral("a\ufffdb\ufffd\ufffdc\td\ufffd");
  QTest::newRow("document-structure-characters") << QByteArray("x\xef\xbf\xbc" "y\xef\xb7\x90" "z")
                                                 << QStringLiteral("x\ufffdy\ufffdz");
  QByteArray binary;
  for (int i = 0; i < 4096; ++i)
    binary.append(char((i * 7919) % 256));
  QTest::newRow("binary") << binary << QString();
}

void TestRichEdit::load()
{
  QFETCH(QByteArray, content);
  QFETCH(QString, text);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document"));
  writeFile(path, content);
  auto edit = makeEdit(QStringLiteral("ancien contenu"));
  edit->Lines().LoadFromFile(path);
  if (QTest::currentDataTag() == QByteArray("binary")) {
    QVERIFY(edit->Text().length() > 0);
    QCOMPARE(edit->Text().length(), edit->document()->characterCount() - 1);
    QVERIFY(!edit->Text().contains(QChar(0)));
  } else {
    QCOMPARE(edit->Text(), text);
  }
  // The editor goes on working on what it loaded.
  edit->setSelStart(0);
  edit->setSelLength(int(edit->Text().length()));
  QCOMPARE(edit->SelLength(), int(edit->Text().length()));
  QVERIFY(edit->LineFromChar(edit->SelLength()) >= 0);
  QTest::keyClicks(edit.get(), QStringLiteral("x"));
  QCOMPARE(edit->Text(), QStringLiteral("x"));
}

void TestRichEdit::loadErrors_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("message");
  QTest::newRow("missing") << "absent.rtf" << "n'existe pas";
  QTest::newRow("folder") << "dossier" << "dossier";
  QTest::newRow("unreadable") << "secret.rtf" << "droit de lire";
  QTest::newRow("device") << "/dev/zero" << "pas un fichier ordinaire";
}

void TestRichEdit::loadErrors()
{
  QFETCH(QString, name);
  QFETCH(QString, message);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
  const QString secret = dir.filePath(QStringLiteral("secret.rtf"));
  writeFile(secret, "{\\rtf1 secret}");
  QVERIFY(QFile::setPermissions(secret, {}));
  if (name == QLatin1String("secret.rtf") && runningAsRoot())
    QSKIP("root reads any file");

  auto edit = makeEdit(QStringLiteral("contenu"));
  const QString path = name.startsWith(u'/') ? name : dir.filePath(name);
  try {
    edit->Lines().LoadFromFile(path);
    QFAIL("no error raised");
  } catch (const tesmo::Error &error) {
    QVERIFY2(error.message().contains(message), qPrintable(error.message()));
  }
  QCOMPARE(edit->Text(), QStringLiteral("contenu"));
}

void TestRichEdit::loadReplacesContentAndHistory()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.rtf"));
  writeFile(path, "{\\rtf1\\ansi {\\b gras} texte\\par}");
  auto edit = makeEdit();
  QTest::keyClicks(edit.get(), QStringLiteral("avant"));
  QSignalSpy change(edit.get(), &TRichEdit::Change);
  QSignalSpy selection(edit.get(), &TRichEdit::SelectionChange);
  edit->Lines().LoadFromFile(path);
  QCOMPARE(change.count(), 1);
  QCOMPARE(selection.count(), 1);
  QCOMPARE(edit->SelStart(), 0);
  QVERIFY(!edit->CanUndo());
  edit->setModified(false);
  QVERIFY(!edit->Modified());
  // The caret reads the loaded text, not the typing format it had before.
  QCOMPARE(edit->SelAttributes().Style(), TFontStyles(fsBold));
  QTest::keyClicks(edit.get(), QStringLiteral("x"));
  QVERIFY(edit->Modified());
  QVERIFY(edit->CanUndo());
  edit->Undo();
  QCOMPARE(edit->Text(), QStringLiteral("gras texte"));
}

void TestRichEdit::corpusRoundTrip_data()
{
  // Files written by word processors (the RTF engine's corpus), one row each.
  QTest::addColumn<QString>("path");
  const QDir corpus(QStringLiteral(TESMO_TEST_DATA "/../../rtf/data/corpus"));
  const QFileInfoList files = corpus.entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
  QVERIFY(!files.isEmpty());
  for (const QFileInfo &file : files)
    QTest::newRow(qPrintable(file.fileName())) << file.filePath();
}

namespace {

// What the windows read at the start of every paragraph.
QStringList paragraphStates(TRichEdit &edit)
{
  QStringList states;
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
    edit.setSelStart(block.position());
    edit.setSelLength(1);
    TParaAttributes &p = edit.Paragraph();
    TTextAttributes &a = edit.SelAttributes();
    QString state = QStringLiteral("%1 %2 %3/%4/%5")
                        .arg(p.Alignment()).arg(p.Numbering()).arg(p.FirstIndent()).arg(p.LeftIndent())
                        .arg(p.RightIndent());
    // Characters of a paragraph with text; an empty one has only its paragraph attributes.
    if (block.length() > 1)
      state += QStringLiteral(" %1 %2 %3 %4").arg(a.Style().toInt()).arg(a.Size()).arg(a.Name(), a.Color().name());
    states << state;
  }
  return states;
}

} // namespace

void TestRichEdit::corpusRoundTrip()
{
  QFETCH(QString, path);
  auto edit = makeEdit();
  edit->Lines().LoadFromFile(path);
  QVERIFY(edit->Lines().Count() > 1);
  QCOMPARE(edit->Text().length(), edit->document()->characterCount() - 1);
  checkLinesAgainstLayout(*edit);
  const QStringList states = paragraphStates(*edit);
  for (const QString &state : states) {
    const QStringList fields = state.split(u' ');
    QVERIFY2(fields[0].toInt() >= 0 && fields[0].toInt() <= 3, qPrintable(state));
    QVERIFY2(fields.size() < 5 || fields[4].toInt() > 0, qPrintable(state));
  }

  // Saved by the control and loaded again, the windows see the same document.
  QTemporaryDir dir;
  const QString saved = dir.filePath(QStringLiteral("copie.rtf"));
  edit->Lines().SaveToFile(saved);
  auto reloaded = makeEdit();
  reloaded->Lines().LoadFromFile(saved);
  QCOMPARE(reloaded->Text(), edit->Text());
  QCOMPARE(paragraphStates(*reloaded), states);
}

void TestRichEdit::saveAndReload()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sortie.rtf"));
  auto edit = makeEdit(QStringLiteral("Titre\nun point\nfin"));
  select(*edit, 0, 5);
  edit->SelAttributes().setStyle(fsBold | fsUnderline);
  edit->SelAttributes().setSize(18);
  edit->Paragraph().setAlignment(TParaAttributes::taCenter);
  edit->setSelStart(7);
  edit->Paragraph().setNumbering(TParaAttributes::nsBullet);
  edit->Paragraph().setFirstIndent(8);
  edit->Lines().SaveToFile(path);
  QVERIFY(readFile(path).startsWith("{\\rtf1"));

  auto reloaded = makeEdit();
  reloaded->Lines().LoadFromFile(path);
  QCOMPARE(reloaded->Text(), edit->Text());
  select(*reloaded, 0, 5);
  QCOMPARE(reloaded->SelAttributes().Style(), fsBold | fsUnderline);
  QCOMPARE(reloaded->SelAttributes().Size(), 18);
  QCOMPARE(reloaded->Paragraph().Alignment(), int(TParaAttributes::taCenter));
  reloaded->setSelStart(7);
  QCOMPARE(reloaded->Paragraph().Numbering(), int(TParaAttributes::nsBullet));
  QCOMPARE(reloaded->Paragraph().FirstIndent(), 8);
  QCOMPARE(reloaded->Paragraph().LeftIndent(), 10);
}

// The text an object shows as its result is saved inside the object; what the user types
// right after it is their own and must survive the save.
void TestRichEdit::typingBesideObjectResultIsKept()
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("objet.rtf"));
  writeFile(path, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 avant "
                  "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw100\\objh100"
                  "{\\*\\objdata 0102}{\\result resultat}}\\par}");
  auto edit = makeEdit();
  edit->Lines().LoadFromFile(path);
  const int end = int(edit->Text().indexOf(QStringLiteral("resultat"))) + 8;
  QVERIFY(end > 8);
  edit->setSelStart(end);
  edit->setFocus();
  QTest::keyClicks(edit.get(), QStringLiteral(" ajout"));
  edit->Lines().SaveToFile(path);

  auto reloaded = makeEdit();
  reloaded->Lines().LoadFromFile(path);
  QCOMPARE(reloaded->Text().count(QStringLiteral("resultat")), 1);
  QVERIFY2(reloaded->Text().contains(QStringLiteral("resultat ajout")), qPrintable(reloaded->Text()));
}

void TestRichEdit::saveErrors_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("message");
  QTest::newRow("missing-folder") << "absent/doc.rtf" << "Le dossier";
  QTest::newRow("target-is-folder") << "dossier" << "est un dossier";
  QTest::newRow("new-file-in-read-only-folder") << "lecture/nouveau.rtf" << "droit d'écrire";
  QTest::newRow("read-only-file") << "protege.rtf" << "protégé";
}

void TestRichEdit::saveErrors()
{
  QFETCH(QString, name);
  QFETCH(QString, message);
  if (name.startsWith(QLatin1String("lecture")) || name.startsWith(QLatin1String("protege"))) {
    if (runningAsRoot())
      QSKIP("root writes anywhere");
  }
  QTemporaryDir dir;
  QDir(dir.path()).mkdir(QStringLiteral("dossier"));
  QDir(dir.path()).mkdir(QStringLiteral("lecture"));
  const QByteArray old = "{\\rtf1 ancien}";
  writeFile(dir.filePath(QStringLiteral("lecture/doc.rtf")), old);
  writeFile(dir.filePath(QStringLiteral("protege.rtf")), old);
  QFile::setPermissions(dir.filePath(QStringLiteral("protege.rtf")), QFile::ReadOwner);
  QFile::setPermissions(dir.filePath(QStringLiteral("lecture")), QFile::ReadOwner | QFile::ExeOwner);

  auto edit = makeEdit(QStringLiteral("nouveau"));
  const QString path = dir.filePath(name);
  try {
    edit->Lines().SaveToFile(path);
    QFAIL("no error raised");
  } catch (const tesmo::Error &error) {
    QVERIFY2(error.message().contains(message), qPrintable(error.message()));
  }
  if (QFileInfo(path).isFile())
    QCOMPARE(readFile(path), old);
  QFile::setPermissions(dir.filePath(QStringLiteral("lecture")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QCOMPARE(QDir(dir.filePath(QStringLiteral("lecture"))).entryList(QDir::Files), QStringList{"doc.rtf"});
}

void TestRichEdit::failedWriteKeepsOldFile()
{
  // A write that fails half-way (here: past the file size limit, which binds root too, as a
  // full disk would) leaves the old file as it was and no temporary file beside it.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("doc.rtf"));
  const QByteArray old = "{\\rtf1 ancien}";
  writeFile(path, old);
  auto edit = makeEdit(QString(20000, u'x'));

  struct rlimit saved {};
  QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
  QString message;
  try {
    edit->Lines().SaveToFile(path);
  } catch (const tesmo::Error &error) {
    message = error.message();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  QCOMPARE(message, QStringLiteral("Le fichier dépasse la taille permise."));
  QCOMPARE(readFile(path), old);
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.rtf")});
}

// --- Clipboard ------------------------------------------------------------------------------

void TestRichEdit::pasteText()
{
  auto edit = makeEdit(QStringLiteral("avant après"));
  QGuiApplication::clipboard()->setText(QStringLiteral("collé\r\nligne "));
  select(*edit, 6, 5);
  edit->PasteFromClipboard();
  QCOMPARE(edit->Text(), QStringLiteral("avant collé\nligne "));
  QCOMPARE(edit->SelStart(), int(edit->Text().length()));
  QVERIFY(edit->Modified());
}

void TestRichEdit::pastePicture()
{
  QImage image(12, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(image);
  auto edit = makeEdit(QStringLiteral("ab"));
  edit->setSelStart(1);
  edit->PasteFromClipboard();
  QCOMPARE(edit->Text(), QStringLiteral("a\ufffcb"));
  QTextCursor cursor(edit->document());
  cursor.setPosition(2);
  const QTextImageFormat format = cursor.charFormat().toImageFormat();
  QVERIFY(format.isValid());
  QCOMPARE(format.width(), 12.0);
  QVERIFY(!format.property(model::PictureData).toByteArray().isEmpty());
  const QImage shown = qvariant_cast<QImage>(edit->document()->resource(QTextDocument::ImageResource, QUrl(format.name())));
  QCOMPARE(shown.size(), image.size());
}

void TestRichEdit::copyPasteKeepsFormatting()
{
  auto edit = makeEdit(QStringLiteral("gras simple"));
  select(*edit, 0, 4);
  edit->SelAttributes().setStyle(fsBold);
  edit->SelAttributes().setColor(Qt::darkGreen);
  select(*edit, 0, 11);
  edit->copy();
  const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
  QVERIFY(copied->hasFormat(QStringLiteral("text/rtf")));
  // The HTML other programs may ask for is the selection's, made when asked.
  QVERIFY(copied->hasHtml());
  QTextDocument html;
  html.setHtml(copied->html());
  QCOMPARE(html.toPlainText(), QStringLiteral("gras simple"));
  QTextCursor inHtml(&html);
  inHtml.setPosition(1);
  QCOMPARE(inHtml.charFormat().fontWeight(), int(QFont::Bold));
  QCOMPARE(inHtml.charFormat().foreground().color(), QColor(Qt::darkGreen));
  inHtml.setPosition(6);
  QCOMPARE(inHtml.charFormat().fontWeight(), int(QFont::Normal));
  QCOMPARE(copied->text(), QStringLiteral("gras simple"));

  auto other = makeEdit(QStringLiteral("<>"));
  other->setSelStart(1);
  other->PasteFromClipboard();
  QCOMPARE(other->Text(), QStringLiteral("<gras simple>"));
  select(*other, 1, 1);
  QCOMPARE(other->SelAttributes().Style(), TFontStyles(fsBold));
  QCOMPARE(other->SelAttributes().Color(), QColor(Qt::darkGreen));
  select(*other, 6, 1);
  QCOMPARE(other->SelAttributes().Style().toInt(), 0);
}

// A document as its paragraphs show it: each paragraph's format, its list (counted in the
// order the lists come, with the list's format), each run's text and format.
static QStringList documentShape(const QTextDocument &doc)
{
  const auto written = [](const QMap<int, QVariant> &properties) {
    QString out;
    QDebug debug(&out);
    for (auto it = properties.begin(); it != properties.end(); ++it)
      if (it.key() != QTextFormat::ObjectIndex)
        debug << Qt::hex << it.key() << Qt::dec << it.value();
    return out;
  };
  QStringList out;
  QList<const QTextList *> lists;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QString paragraph = QStringLiteral("¶ ") + written(block.blockFormat().properties());
    if (const QTextList *list = block.textList()) {
      if (!lists.contains(list))
        lists.append(list);
      paragraph += QStringLiteral(" list %1 %2").arg(lists.indexOf(list)).arg(written(list->format().properties()));
    }
    out << paragraph;
    for (auto it = block.begin(); !it.atEnd(); ++it)
      out << it.fragment().text() + QStringLiteral("|") + written(it.fragment().charFormat().properties());
  }
  return out;
}

void TestRichEdit::wholeDocumentCommandsGiveTheDocumentBack_data()
{
  QTest::addColumn<QString>("command");
  QTest::addColumn<QByteArray>("rtf"); // the LibreOffice document when empty
  const QByteArray listLast = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc{\\b\\f0\\fs40 Titre}\\par "
                              "{\\pntext 1.\\tab}\\pard\\li360\\fi-360{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}"
                              "{\\i Liste.}\\par}";
  QTest::newRow("copy, paste into an empty editor, undo, undo") << QStringLiteral("paste") << QByteArray();
  QTest::newRow("copy, paste before a paragraph, undo") << QStringLiteral("paste before") << QByteArray();
  QTest::newRow("cut, undo, undo") << QStringLiteral("cut") << QByteArray();
  QTest::newRow("cut with a list item last, undo, undo") << QStringLiteral("cut") << listLast;
  QTest::newRow("bold, undo, undo") << QStringLiteral("bold") << QByteArray();
  QTest::newRow("colour, undo, undo") << QStringLiteral("colour") << QByteArray();
  QTest::newRow("size, undo, undo") << QStringLiteral("size") << QByteArray();
  QTest::newRow("bold of part, undo, undo") << QStringLiteral("bold of part") << QByteArray();
}

void TestRichEdit::wholeDocumentCommandsGiveTheDocumentBack()
{
  // A document LibreOffice wrote (fonts, sizes, colours, lists, alignments): all of it copied
  // and pasted, or cut and undone, is the same document; the second Undo redoes.
  QFETCH(QString, command);
  QFETCH(QByteArray, rtf);
  const auto load = [&rtf](TRichEdit &edit) {
    if (rtf.isEmpty())
      edit.Lines().LoadFromFile(QStringLiteral(TESMO_TEST_DATA "/libreoffice-formatting.rtf"));
    else
      edit.Lines().LoadFromData(rtf);
  };
  auto edit = makeEdit();
  load(*edit);
  const QByteArray written = tesmo::rtf::writeRtf(edit->document());
  const QStringList shape = documentShape(*edit->document());
  const QString text = edit->document()->toPlainText();
  edit->selectAll();
  // Each paragraph mark's format too, which the shape leaves out.
  const auto marks = [](const QTextDocument &doc) {
    QList<QTextCharFormat> out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
      out << block.charFormat();
    return out;
  };
  if (command.startsWith(u"bold") || command == u"colour" || command == u"size") {
    const QList<QTextCharFormat> marksBefore = marks(*edit->document());
    if (command == u"bold of part")
      select(*edit, 3, int(text.length()) - 6);
    TTextAttributes &attributes = edit->SelAttributes();
    if (command.startsWith(u"bold"))
      attributes.setStyleMember(fsBold, true);
    else if (command == u"colour")
      attributes.setColor(QColor(20, 120, 40));
    else
      attributes.setSize(17);
    const QByteArray formatted = tesmo::rtf::writeRtf(edit->document());
    const QList<QTextCharFormat> marksFormatted = marks(*edit->document());
    QVERIFY(formatted != written);
    QVERIFY(edit->Modified());
    QVERIFY(edit->CanUndo());
    edit->Undo();
    QCOMPARE(tesmo::rtf::writeRtf(edit->document()), written);
    QCOMPARE(documentShape(*edit->document()), shape);
    QCOMPARE(marks(*edit->document()), marksBefore);
    edit->Undo();
    QCOMPARE(tesmo::rtf::writeRtf(edit->document()), formatted);
    QCOMPARE(marks(*edit->document()), marksFormatted);
    return;
  }
  if (command == u"cut") {
    // What is left is what Qt's own cut leaves: an empty paragraph in the last one's format.
    auto byQt = makeEdit();
    load(*byQt);
    byQt->selectAll();
    byQt->cut();
    edit->CutToClipboard();
    QCOMPARE(edit->document()->toPlainText(), QString());
    QCOMPARE(documentShape(*edit->document()), documentShape(*byQt->document()));
    QCOMPARE(edit->textCursor().charFormat(), byQt->textCursor().charFormat());
    QCOMPARE(tesmo::rtf::writeRtf(edit->document()), tesmo::rtf::writeRtf(byQt->document()));
    edit->Undo();
    QCOMPARE(tesmo::rtf::writeRtf(edit->document()), written);
    QCOMPARE(documentShape(*edit->document()), shape);
    edit->Undo();
    QCOMPARE(edit->document()->toPlainText(), QString());
    // Typing then is the last change: Undo takes it back, not the cut.
    QTest::keyClicks(edit.get(), QStringLiteral("x"));
    QCOMPARE(edit->document()->toPlainText(), QStringLiteral("x"));
    QVERIFY(edit->CanUndo());
    edit->Undo();
    QCOMPARE(edit->document()->toPlainText(), QString());
    edit->Undo();
    QCOMPARE(edit->document()->toPlainText(), QStringLiteral("x"));
    return;
  }
  edit->copy();
  const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
  QCOMPARE(copied->text(), edit->SelText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).remove(QChar::ObjectReplacementCharacter));
  QVERIFY(copied->hasHtml());
  QTextDocument fromHtml;
  fromHtml.setHtml(copied->html());
  QCOMPARE(fromHtml.toPlainText(), text);

  if (command == u"paste before") {
    // The pasted paragraphs keep their formats and lists; the last joins the paragraph it lands
    // in, which keeps its own.
    auto other = makeEdit(QStringLiteral("Fin."));
    const QStringList landing = documentShape(*other->document());
    other->PasteFromClipboard();
    QCOMPARE(other->document()->toPlainText(), text + QStringLiteral("Fin."));
    const QStringList pasted = documentShape(*other->document());
    const int lastParagraph = int(shape.lastIndexOf(QRegularExpression(QStringLiteral("¶.*"))));
    QCOMPARE(pasted.mid(0, lastParagraph), shape.mid(0, lastParagraph));
    QCOMPARE(pasted.at(lastParagraph), landing.at(0));
    other->Undo();
    QCOMPARE(documentShape(*other->document()), landing);
    return;
  }
  auto other = makeEdit();
  other->PasteFromClipboard();
  QCOMPARE(other->document()->toPlainText(), text);
  QCOMPARE(documentShape(*other->document()), shape);
  QVERIFY(other->Modified());
  other->Undo();
  QVERIFY(other->document()->isEmpty());
  other->Undo();
  QCOMPARE(documentShape(*other->document()), shape);
}

void TestRichEdit::pastedParagraphsKeepTheirFormat()
{
  // Whole paragraphs cut and pasted back at a paragraph's start come back as they were, and
  // the paragraph they land before keeps its own format (and its list).
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.rtf"));
  writeFile(path, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 "
                  "\\pard\\qr Droite.\\par \\pard\\li720 Retrait.\\par "
                  "{\\pntext 1.\\tab}\\pard\\li360\\fi-360{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}Liste.\\par \\pard Fin.\\par}");
  auto edit = makeEdit();
  edit->Lines().LoadFromFile(path);
  const auto paragraph = [&](int number) { return edit->document()->findBlockByNumber(number); };
  QCOMPARE(paragraph(2).text(), QStringLiteral("Liste."));
  QVERIFY(paragraph(2).textList());

  // "Droite." cut and pasted back where it was.
  select(*edit, 0, paragraph(1).position());
  edit->cut();
  QCOMPARE(paragraph(0).text(), QStringLiteral("Retrait."));
  edit->setSelStart(0);
  edit->PasteFromClipboard();
  QCOMPARE(paragraph(0).text(), QStringLiteral("Droite."));
  QCOMPARE(paragraph(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  QCOMPARE(paragraph(1).text(), QStringLiteral("Retrait."));
  QCOMPARE(paragraph(1).blockFormat().leftMargin(), 48.0);

  // "Retrait." pasted before the list item: outside the list, the item still in it.
  select(*edit, paragraph(1).position(), paragraph(2).position() - paragraph(1).position());
  edit->copy();
  edit->setSelStart(paragraph(2).position());
  edit->PasteFromClipboard();
  QCOMPARE(paragraph(2).text(), QStringLiteral("Retrait."));
  QVERIFY(!paragraph(2).textList());
  QCOMPARE(paragraph(2).blockFormat().leftMargin(), 48.0);
  QCOMPARE(paragraph(3).text(), QStringLiteral("Liste."));
  QVERIFY(paragraph(3).textList());
}

void TestRichEdit::pasteOfDamagedRichTextTellsWhat()
{
  // Another program's rich text, cut short: what can be read is pasted, and what was wrong is
  // kept and logged; the next sound paste clears it.
  auto edit = makeEdit(QStringLiteral("<>"));
  auto *damaged = new QMimeData;
  damaged->setData(QStringLiteral("text/rtf"), "{\\rtf1\\ansi {\\b gras");
  QGuiApplication::clipboard()->setMimeData(damaged);
  edit->setSelStart(1);
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Pasted rich text: ")));
  edit->PasteFromClipboard();
  QCOMPARE(edit->Text(), QStringLiteral("<gras>"));
  QVERIFY(!edit->PasteWarnings().isEmpty());

  QGuiApplication::clipboard()->setText(QStringLiteral("simple"));
  edit->PasteFromClipboard();
  QVERIFY(edit->PasteWarnings().isEmpty());
}

// --- Inline objects -------------------------------------------------------------------------

void TestRichEdit::insertPicture()
{
  auto edit = makeEdit(QStringLiteral("ab"));
  QImage image(30, 20, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  edit->setSelStart(1);
  edit->insertPicture(image);
  edit->insertPicture(image);
  QCOMPARE(edit->Text(), QStringLiteral("a\ufffc\ufffcb"));
  QCOMPARE(edit->SelStart(), 3);
  QStringList names;
  for (int position : {2, 3}) {
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    const QTextImageFormat format = cursor.charFormat().toImageFormat();
    QVERIFY(format.name().startsWith(QLatin1String("tesmo-pict:")));
    QCOMPARE(format.property(model::PictureKind).toString(), QStringLiteral("png"));
    QCOMPARE(format.property(model::PictureWidth).toInt(), 450); // twips at 96 dpi
    QVERIFY(edit->document()->resource(QTextDocument::ImageResource, QUrl(format.name())).isValid());
    names << format.name();
  }
  QVERIFY(names[0] != names[1]);
  edit->Undo();
  QCOMPARE(edit->Text(), QStringLiteral("a\ufffcb"));
}

void TestRichEdit::pictureData_data()
{
  // The bytes of a picture file as the insert command reads them, the suffix it passes.
  QTest::addColumn<QByteArray>("format");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("droppedHeader");   // -1: stored as a new PNG
  QTest::newRow("png") << QByteArray("PNG") << "png" << "png" << 0;
  QTest::newRow("jpg-suffix") << QByteArray("JPEG") << "jpg" << "jpeg" << 0;
  QTest::newRow("bmp-as-dib") << QByteArray("BMP") << "bmp" << "dib" << 14;
  QTest::newRow("other-format-as-png") << QByteArray("PPM") << "ppm" << "png" << -1;
  QTest::newRow("suffix-lies") << QByteArray("PNG") << "jpg" << "png" << 0;
}

void TestRichEdit::pictureData()
{
  QFETCH(QByteArray, format);
  QFETCH(QString, suffix);
  QFETCH(QString, kind);
  QFETCH(int, droppedHeader);
  QImage image(9, 7, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  QVERIFY(image.save(&buffer, format.constData()));

  auto edit = makeEdit();
  edit->insertPicture(QImage::fromData(file), file, suffix);
  QTextCursor cursor(edit->document());
  cursor.setPosition(1);
  const QTextImageFormat picture = cursor.charFormat().toImageFormat();
  QCOMPARE(picture.property(model::PictureKind).toString(), kind);
  const QByteArray stored = picture.property(model::PictureData).toByteArray();
  if (droppedHeader < 0)
    QCOMPARE(QImage::fromData(stored, "PNG").size(), image.size());
  else
    QCOMPARE(stored, file.mid(droppedHeader));
}

void TestRichEdit::hiddenTextTakesNoRoom()
{
  auto edit = makeEdit(QStringLiteral("ab"));
  QTextCursor cursor(edit->document());
  cursor.setPosition(1);
  const qreal before = edit->cursorRect(cursor).x();
  QTextCharFormat hidden;
  hidden.setObjectType(model::HiddenTextObject);
  hidden.setProperty(model::HiddenText, QStringLiteral("texte caché très long"));
  cursor.insertText(QString(QChar::ObjectReplacementCharacter), hidden);
  QCOMPARE(edit->Text().length(), 3);
  cursor.setPosition(2);
  QCOMPARE(edit->cursorRect(cursor).x(), before);

  // Hidden text of a file takes no room either.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cache.rtf"));
  writeFile(path, "{\\rtf1\\ansi a{\\v du texte cach\\'e9}b}");
  edit->Lines().LoadFromFile(path);
  QCOMPARE(edit->Text(), QStringLiteral("a\ufffcb"));
  QTextCursor loaded(edit->document());
  loaded.setPosition(1);
  const qreal afterA = edit->cursorRect(loaded).x();
  loaded.setPosition(2);
  QCOMPARE(edit->cursorRect(loaded).x(), afterA);
}

// --- View -----------------------------------------------------------------------------------

void TestRichEdit::formattingRect()
{
  auto edit = makeEdit();
  QTest::keyClicks(edit.get(), QStringLiteral("texte"));
  QSignalSpy contents(edit->document(), &QTextDocument::contentsChange);
  const QSize client = edit->viewport()->size();
  // The document window's rectangle: 6-pixel gutters, set on every resize and paint, is
  // already in place and costs nothing, not even the undo step.
  const QRect gutters(6, 0, client.width() - 12, client.height());
  edit->setFormattingRect(gutters);
  QCOMPARE(edit->FormattingRect(), gutters);
  QCOMPARE(contents.count(), 0);
  QVERIFY(edit->CanUndo());
  QCOMPARE(edit->cursorRect(QTextCursor(edit->document())).left(), 6);

  const QRect wide(20, 3, client.width() - 50, client.height() - 3);
  edit->setFormattingRect(wide);
  QCOMPARE(edit->FormattingRect(), wide);
  QCOMPARE(edit->cursorRect(QTextCursor(edit->document())).left(), 20);
  QCOMPARE(edit->document()->documentLayout()->frameBoundingRect(edit->document()->rootFrame()).width(),
           double(client.width()));
  QCOMPARE(edit->document()->rootFrame()->frameFormat().rightMargin(), 30.0);
  QVERIFY(edit->Modified());
  const int changes = int(contents.count());
  edit->setFormattingRect(wide);
  QCOMPARE(contents.count(), changes);

  // The rectangle stays when a file replaces the document.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("t.txt"));
  writeFile(path, "autre");
  edit->Lines().LoadFromFile(path);
  QCOMPARE(edit->FormattingRect(), wide);
}

void TestRichEdit::hideSelection()
{
  auto edit = makeEdit(QStringLiteral("texte"));
  edit->setHideSelection(false);
  QCOMPARE(edit->palette().color(QPalette::Inactive, QPalette::Highlight),
           edit->palette().color(QPalette::Active, QPalette::Highlight));
  edit->setHideSelection(true);
  QVERIFY(edit->palette().color(QPalette::Inactive, QPalette::Highlight)
          != edit->palette().color(QPalette::Active, QPalette::Highlight));

  edit->setWantTabs(true);
  edit->setSelStart(2);
  QTest::keyClick(edit.get(), Qt::Key_Tab);
  QCOMPARE(edit->Text(), QStringLiteral("te\txte"));
}

void TestRichEdit::print()
{
  auto edit = makeEdit(QStringLiteral("À imprimer"));
  const QByteArray pdfOut = qgetenv("TESMO_PDF_OUT");
  if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || pdfOut.isEmpty()) {
    // No queue at all: a clear message, no dialog.
    if (!QPrinterInfo::availablePrinters().isEmpty())
      QSKIP("a printer is installed but no private queue was started");
    try {
      edit->Print(QStringLiteral("Impression"));
      QFAIL("no error raised");
    } catch (const tesmo::Error &error) {
      QCOMPARE(error.message(), QStringLiteral("Aucune imprimante n'est installée."));
    }
    return;
  }
  // The default queue writes each job as a PDF named after the job's title.
  const QDir out(QString::fromLocal8Bit(pdfOut));
  const QStringList before = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
  const auto printed = [&] {
    for (const QFileInfo &file : out.entryInfoList({QStringLiteral("*Essai_richedit*.pdf")}, QDir::Files)) {
      if (!before.contains(file.fileName()) && file.size() > 0)
        return true;
    }
    return false;
  };
  try {
    edit->Print(QStringLiteral("Essai richedit")); // a title of its own among concurrent tests
  } catch (const tesmo::Error &error) {
    QFAIL(qPrintable(error.message()));
  }
  QTRY_VERIFY_WITH_TIMEOUT(printed(), 30000);
}

void TestRichEdit::fileTypeIcon()
{
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("notes.txt"));
  writeFile(text, "du texte");
  const QString unknown = dir.filePath(QStringLiteral("donnees.zzz"));
  writeFile(unknown, QByteArray("\x00\x01\x02\x03", 4));
  for (const QString &path : {text, unknown, dir.filePath(QStringLiteral("absent.pdf"))}) {
    const QIcon icon = tesmo::shell::fileTypeIcon(path);
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QVERIFY(!icon.pixmap(32, 32).isNull());
  }
  // With the desktop's themes installed, a text file gets the theme's text icon.
  if (QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
    QCOMPARE(tesmo::shell::fileTypeIcon(text).name(), QStringLiteral("text-x-generic"));
}

QTEST_MAIN(TestRichEdit)
#include "tst_richedit.moc"
