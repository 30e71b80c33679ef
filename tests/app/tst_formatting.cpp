// The toolbar controls follow the text at the caret, and the formatting commands apply what
// the user sets in them; on the real editor control.

#include "AppFixture.h"
#include "CommonCtrls.h"
#include "ModalAnswer.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>

// Drives the main form, a document window and its rich edit control with simulated clicks and
// keys, and checks both directions between document and toolbar: caret moves and ruler resizes
// must refresh the controls and indent markers, and using the controls must format the selected
// text. QtTest calls init and cleanup around every data row, so each row gets a new form and
// document; a function ending in _data fills the table that its namesake reads with QFETCH. Where
// a test sets an attribute directly, it moves the caret or calls EditMDISelectionChange before it
// reads the toolbar, because that is what starts the synchronisation.
class TestFormatting : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void init();
  void cleanup();
  void markersFollowTheIndents_data();
  void markersFollowTheIndents();
  void controlsFollowTheCaretWithoutChangingTheDocument();
  void anyOtherAlignmentLeavesTheButtons();
  void documentWrittenByAnotherProgram();
  void synchronisationMarksItsChanges();
  void resizingAnInactiveWindowShowsItsState();
  void styleButtonsFollowTheirDownState_data();
  void styleButtonsFollowTheirDownState();
  void styleWithAnEmptySelectionGoesToTheTypedText();
  void styleButtonKeepsTheOtherStylesOfEachRun_data();
  void styleButtonKeepsTheOtherStylesOfEachRun();
  void alignmentComesFromTheAction_data();
  void alignmentComesFromTheAction();
  void bulletsSetTheLeftIndent();
  void textColourFromTheDialog();
  void fontSizeAppliesAtEveryChange();
  void fontNameComesFromTheSelectedItem();
  void typedFontNameCompletes();
  void confirmedFontNameApplies_data();
  void confirmedFontNameApplies();
  void handlersIgnoreTheSynchronisation();
  void eachCommandUndoesInOneStep_data();
  void eachCommandUndoesInOneStep();
  void undoKeepsTheCaretAndTheView_data();
  void undoKeepsTheCaretAndTheView();

private:
  std::unique_ptr<TMainForm> m_form;
  // Plain pointers that init refills for each row. They must not be used after cleanup has reset
  // m_form.
  TMDIChildForm *m_child = nullptr;
  TRichEdit *m_edit = nullptr;
  // "plain" then "bold" in one paragraph, a second paragraph "second".
  void writeSample();
};

void TestFormatting::init()
{
  m_form = shownMainForm();
  m_child = newDocument(*m_form);
  m_edit = m_child->EditMDI;
  // The marker positions expected on the right side count on this width: 604 - 14 = 590 for a
  // right indent of 0.
  setRulerWidth(m_child, 604);
}

void TestFormatting::cleanup()
{
  m_form.reset();
  // Lets events left over from destroying the form run now, before the next row builds its own.
  QCoreApplication::processEvents();
}

// The other tests rely on these offsets: "plain " takes 0 to 5, "bold" 6 to 9, the paragraph break
// 10 and "second" 11 to 16. So 8 is inside the bold word and 14 inside the second paragraph; a
// change to the text shifts them all.
void TestFormatting::writeSample()
{
  QTest::keyClicks(m_edit, QStringLiteral("plain "));
  m_edit->SelAttributes().setStyle(fsBold);
  QTest::keyClicks(m_edit, QStringLiteral("bold"));
  // Bold is switched off before Return, otherwise the break and the second paragraph would be
  // typed in bold too.
  m_edit->SelAttributes().setStyle({});
  QTest::keyClick(m_edit, Qt::Key_Return);
  QTest::keyClicks(m_edit, QStringLiteral("second"));
}

void TestFormatting::markersFollowTheIndents_data()
{
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("right");
  QTest::addColumn<int>("firstAt");
  QTest::addColumn<int>("leftAt");
  QTest::addColumn<int>("rightAt");
  // The values fit a scale of 4/3 pixel per point with truncation. The first line marker stands at
  // 2 + first * 4/3, the left one at 2 + (first + left) * 4/3, and the right one at 598 - (right +
  // 6) * 4/3, where 598 is the ruler width less 6. With no indents this gives 2, 2 and 598 - 8 =
  // 590.
  QTest::newRow("no indents") << 0 << 0 << 0 << 2 << 2 << 590;
  QTest::newRow("first line 30") << 30 << 0 << 0 << 42 << 42 << 590;
  // The left indent counts from the first line: 44 * 4/3 = 58.67 becomes 58, plus 2 is 60, and 44
  // - 15 = 29 gives 38.67, cut to 38, plus 2 is 40. Rounding would give 61 and 41.
  QTest::newRow("hanging: fractions truncate") << 44 << -15 << 0 << 60 << 40 << 590;
  QTest::newRow("right 30") << 0 << 0 << 30 << 2 << 2 << 550;
  // -2 * 4/3 = -2.67 becomes -2 and lands on 0, where rounding down would give -1. The left marker
  // has -1 point, so -1.33 becomes -1 and lands on 1. On the right (-1 + 6) * 4/3 = 6.67 becomes
  // 6, and 598 - 6 = 592.
  QTest::newRow("negative truncates toward zero") << -2 << 1 << -1 << 0 << 1 << 592;
}

void TestFormatting::markersFollowTheIndents()
{
  QFETCH(int, first);
  QFETCH(int, left);
  QFETCH(int, right);
  TParaAttributes &p = m_edit->Paragraph();
  p.setFirstIndent(first);
  p.setLeftIndent(left);
  p.setRightIndent(right);
  // Called directly, since the caret has not moved and the markers have to be computed again from
  // the three indents just set.
  m_child->EditMDISelectionChange();
  QTEST(m_child->FirstInd->x(), "firstAt");
  QTEST(m_child->LeftInd->x(), "leftAt");
  QTEST(m_child->RightInd->x(), "rightAt");
  // Only the left positions move.
  QCOMPARE(m_child->FirstInd->y(), 2);
  QCOMPARE(m_child->LeftInd->y(), 12);
  QCOMPARE(m_child->RightInd->y(), 14);
}

void TestFormatting::controlsFollowTheCaretWithoutChangingTheDocument()
{
  writeSample();
  m_edit->setSelStart(0);
  m_edit->setSelLength(5); // "plain"
  m_edit->SelAttributes().setSize(20);
  m_edit->SelAttributes().setName(QStringLiteral("DejaVu Sans Mono"));
  m_edit->setSelStart(14); // in "second"
  m_edit->Paragraph().setNumbering(TParaAttributes::nsBullet);
  // The formatting above modified the document, so the flag is cleared and the text and undo count
  // are recorded here. From this point on the test only moves the caret, and any difference at the
  // end comes from the synchronisation.
  m_edit->setModified(false);
  const QString before = m_edit->Text();
  const int undoSteps = m_edit->document()->availableUndoSteps();

  m_edit->setSelStart(8); // inside "bold"
  QVERIFY(m_form->ToolBold->isChecked());
  QVERIFY(!m_form->ToolBullets->isChecked());
  m_edit->setSelStart(2); // inside "plain"
  QVERIFY(!m_form->ToolBold->isChecked());
  QCOMPARE(m_form->EditFontSize->text(), QStringLiteral("20"));
  QCOMPARE(m_form->ComboBoxFonts->currentText(), QStringLiteral("DejaVu Sans Mono"));
  // The edit line could show the right name while another item is current, so the selected item is
  // checked separately from the text.
  QCOMPARE(m_form->ComboBoxFonts->itemText(m_form->ComboBoxFonts->currentIndex()), QStringLiteral("DejaVu Sans Mono"));
  m_edit->setSelStart(14);
  QVERIFY(m_form->ToolBullets->isChecked());
  // 10 * 4/3 = 13.33, truncated to 13, plus the offset of 2.
  QCOMPARE(m_child->LeftInd->x(), 2 + 13); // the bullet's left indent of 10 points
  QCOMPARE(m_form->EditFontSize->text(), QString::number(m_edit->SelAttributes().Size()));
  // Guards against a stale field: "second" was not given size 20, so the value shown for "plain"
  // must have been replaced.
  QVERIFY(m_form->EditFontSize->text() != QStringLiteral("20"));

  QVERIFY(!m_edit->Modified());
  QCOMPARE(m_edit->Text(), before);
  QCOMPARE(m_edit->document()->availableUndoSteps(), undoSteps);
}

void TestFormatting::anyOtherAlignmentLeavesTheButtons()
{
  writeSample();
  m_edit->setSelStart(14);
  m_edit->Paragraph().setAlignment(TParaAttributes::taCenter);
  // Leaving the paragraph and coming back makes the toolbar read the alignment again, and shows on
  // the way that the left button does come down for the first paragraph.
  m_edit->setSelStart(0);
  QVERIFY(m_form->ToolLeftAlign->isChecked());
  m_edit->setSelStart(14);
  QVERIFY(m_form->ToolCenter->isChecked());
  QVERIFY(!m_form->ToolLeftAlign->isChecked());
  m_edit->Paragraph().setAlignment(TParaAttributes::taJustify);
  // One step to the right is enough to synchronise. Justified text matches none of the three
  // buttons, so the centre button, shown last, stays down.
  m_edit->setSelStart(15);
  QVERIFY(m_form->ToolCenter->isChecked());
  QVERIFY(!m_form->ToolLeftAlign->isChecked() && !m_form->ToolRightAlign->isChecked());
}

void TestFormatting::documentWrittenByAnotherProgram()
{
  // Written by LibreOffice: a centred bold title, a paragraph indented 36 points on the left
  // with 36 more on its first line and 72 on the right, a bulleted list.
  m_form->OpenDocumentWindow(QStringLiteral(TESMO_TEST_DATA "/mise-en-page.rtf"));
  m_form->ActionListUpdate();
  TMDIChildForm *child = m_form->activeDocumentWindow();
  // The file must open in a window of its own and not in the one made by init, which the ruler and
  // caret steps below do not touch.
  QVERIFY(child && child != m_child);
  // The ruler belongs to the document window, so the width set in init does not apply to this one.
  setRulerWidth(child, 604);
  TRichEdit *edit = child->EditMDI;
  const QString text = edit->Text();

  edit->setSelStart(2);
  QVERIFY(m_form->ToolBold->isChecked());
  QVERIFY(m_form->ToolCenter->isChecked());
  QVERIFY(!m_form->ToolBullets->isChecked());

  edit->setSelStart(int(text.indexOf(QStringLiteral("trois marqueurs"))));
  QVERIFY(!m_form->ToolBold->isChecked());
  QVERIFY(m_form->ToolLeftAlign->isChecked());
  // The first line stands at 36 + 36 = 72 points, or 96 pixels; the left indent of 36 points gives
  // 48. On the right (72 + 6) * 4/3 = 104 is taken from 598.
  QCOMPARE(child->FirstInd->x(), 96 + 2);
  QCOMPARE(child->LeftInd->x(), 48 + 2);
  QCOMPARE(child->RightInd->x(), 598 - 104);

  // Three characters in, so that the caret has bold text on both sides. At the very start the
  // character before it would belong to the preceding text.
  edit->setSelStart(int(text.indexOf(QStringLiteral("partie en gras"))) + 3);
  QVERIFY(m_form->ToolBullets->isChecked());
  QVERIFY(m_form->ToolBold->isChecked());
  QVERIFY(child->LeftInd->x() > child->FirstInd->x()); // the text stands right of its bullet
  QVERIFY(!edit->Modified());
}

void TestFormatting::synchronisationMarksItsChanges()
{
  QList<qint32> seen;
  connect(m_form->EditFontSize, &QLineEdit::textChanged, this, [&] { seen << m_form->updatingControls(); });
  {
    // QLineEdit emits textChanged only when the text differs. Writing "77" silently makes sure the
    // synchronisation has something to replace, and the blocker keeps this preparation out of the
    // recorded values.
    const QSignalBlocker quiet(m_form->EditFontSize);
    m_form->EditFontSize->setText(QStringLiteral("77"));
  }
  m_child->EditMDISelectionChange();
  // One entry means the field was written once; the flag must be back to 0 afterwards, or the
  // handlers would go on ignoring the user.
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0], qint32(-1)); // all ones while it writes
  QCOMPARE(m_form->updatingControls(), 0);
}

void TestFormatting::resizingAnInactiveWindowShowsItsState()
{
  m_edit->Paragraph().setFirstIndent(30);
  m_edit->SelAttributes().setSize(31);
  m_child->EditMDISelectionChange();
  const int leftBefore = m_child->FirstInd->x();
  QCOMPARE(leftBefore, 42);
  TMDIChildForm *other = newDocument(*m_form);
  QCOMPARE(m_form->activeDocumentWindow(), other);
  // The new document has taken over the shared toolbar, so finding 31 again below can only come
  // from resizing the other window.
  QVERIFY(m_form->EditFontSize->text() != QStringLiteral("31"));
  setRulerWidth(m_child, 500);
  QCOMPARE(m_form->EditFontSize->text(), QStringLiteral("31"));
  // Same rule as at width 604: 500 - 6 - 8 = 486. The first line marker is measured from the left
  // edge, so the width does not move it.
  QCOMPARE(m_child->RightInd->x(), 500 - 14);
  QCOMPARE(m_child->FirstInd->x(), leftBefore);
}

void TestFormatting::styleButtonsFollowTheirDownState_data()
{
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("style");
  QTest::newRow("bold") << QStringLiteral("ToolBold") << int(fsBold);
  QTest::newRow("italic") << QStringLiteral("ToolItalic") << int(fsItalic);
  QTest::newRow("underline") << QStringLiteral("ToolUnderline") << int(fsUnderline);
}

void TestFormatting::styleButtonsFollowTheirDownState()
{
  QFETCH(QString, button);
  QFETCH(int, style);
  QToolButton *tool = m_form->findChild<QToolButton *>(button);
  QVERIFY(tool);
  QTest::keyClicks(m_edit, QStringLiteral("un mot"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(6);
  QVERIFY(!tool->isChecked());
  tool->click();
  QVERIFY(tool->isChecked());
  // Checked one character at a time, because the style read for the whole selection would not show
  // that every character received it.
  for (int i = 0; i < 6; ++i) { // every character of the selection
    m_edit->setSelStart(i);
    m_edit->setSelLength(1);
    QVERIFY(m_edit->SelAttributes().Style() & TFontStyle(style));
  }
  // The loop left only the last character selected, so the whole word is selected again before the
  // second click clears the style.
  m_edit->setSelStart(0);
  m_edit->setSelLength(6);
  QVERIFY(tool->isChecked());
  tool->click();
  QVERIFY(!(m_edit->SelAttributes().Style() & TFontStyle(style)));
}

void TestFormatting::styleWithAnEmptySelectionGoesToTheTypedText()
{
  QTest::keyClicks(m_edit, QStringLiteral("ab"));
  // With nothing selected the click sets the style for what is typed next. "cd" becomes italic
  // while "ab" before it stays plain, which the reads at 3 ("d") and 1 ("b") confirm.
  m_form->ToolItalic->click();
  QTest::keyClicks(m_edit, QStringLiteral("cd"));
  m_edit->setSelStart(3);
  m_edit->setSelLength(1);
  QVERIFY(m_edit->SelAttributes().Style() & fsItalic);
  m_edit->setSelStart(1);
  m_edit->setSelLength(1);
  QVERIFY(!(m_edit->SelAttributes().Style() & fsItalic));
}

void TestFormatting::styleButtonKeepsTheOtherStylesOfEachRun_data()
{
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("style");
  QTest::newRow("bold") << QStringLiteral("ToolBold") << int(fsBold);
  QTest::newRow("italic") << QStringLiteral("ToolItalic") << int(fsItalic);
  QTest::newRow("underline") << QStringLiteral("ToolUnderline") << int(fsUnderline);
}

void TestFormatting::styleButtonKeepsTheOtherStylesOfEachRun()
{
  // {\i ital}{\ul under}{\strike strk}{\b\i both}: the button sets, then clears, its own
  // style on every run and leaves the others of each run as they were.
  QFETCH(QString, button);
  QFETCH(int, style);
  QToolButton *tool = m_form->findChild<QToolButton *>(button);
  const QList<std::pair<QString, TFontStyles>> runs = {{QStringLiteral("ital"), fsItalic},
                                                       {QStringLiteral("under"), fsUnderline},
                                                       {QStringLiteral("strk"), fsStrikeOut},
                                                       {QStringLiteral("both"), fsBold | fsItalic}};
  QList<int> starts;
  for (const auto &[text, runStyle] : runs) {
    // The text length before typing is the start of the run: 0, 4, 9 and 13 for the four words.
    starts << int(m_edit->Text().size());
    QTest::keyClicks(m_edit, text);
    m_edit->setSelStart(starts.last());
    m_edit->setSelLength(int(text.size()));
    m_edit->SelAttributes().setStyle(runStyle);
    // The caret goes to the end before the style is cleared, so clearing affects the text typed
    // next and leaves the run just styled alone.
    m_edit->setSelStart(int(m_edit->Text().size()));
    m_edit->SelAttributes().setStyle({});
  }
  auto styleAt = [this](int position) {
    m_edit->setSelStart(position);
    m_edit->setSelLength(1);
    return m_edit->SelAttributes().Style();
  };
  for (bool down : {true, false}) {
    m_edit->setSelStart(0);
    m_edit->setSelLength(int(m_edit->Text().size()));
    // The selection mixes styles, so the state the button shows is not relied on. It is put
    // opposite to the wanted state, because click() toggles it: to end with the style on, it must
    // be up first.
    if (tool->isChecked() != !down)
      tool->setChecked(!down); // the click turns it over
    tool->click();
    for (qsizetype r = 0; r < runs.size(); ++r) {
      TFontStyles expected = runs.at(r).second;
      // Only the flag of the button under test changes. With bold switched on, "ital" is expected
      // as bold and italic; with bold switched off, "both" keeps italic alone.
      expected.setFlag(TFontStyle(style), down);
      for (qsizetype i = 0; i < runs.at(r).first.size(); ++i)
        QCOMPARE(styleAt(starts.at(r) + int(i)), expected);
    }
  }
}

void TestFormatting::alignmentComesFromTheAction_data()
{
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("alignment");
  QTest::newRow("centre is 2") << QStringLiteral("ToolCenter") << 2;
  QTest::newRow("right is 1") << QStringLiteral("ToolRightAlign") << 1;
  // The selection starts in a left-aligned paragraph, so this button is already down when it is
  // clicked. The click must still reach the justified second paragraph.
  QTest::newRow("left is 0, also when already down") << QStringLiteral("ToolLeftAlign") << 0;
}

void TestFormatting::alignmentComesFromTheAction()
{
  QFETCH(QString, button);
  QFETCH(int, alignment);
  writeSample();
  m_edit->setSelStart(14);
  m_edit->Paragraph().setAlignment(TParaAttributes::taJustify); // shows no button of its own
  m_edit->setSelStart(2);
  // From 2 to 14, which crosses the break at 10, so the command has to change two paragraphs that
  // start with different alignments.
  m_edit->setSelLength(12); // both paragraphs
  m_form->findChild<QToolButton *>(button)->click();
  m_edit->setSelStart(0);
  QCOMPARE(m_edit->Paragraph().Alignment(), alignment);
  m_edit->setSelStart(14);
  QCOMPARE(m_edit->Paragraph().Alignment(), alignment);
  QVERIFY(m_form->findChild<QToolButton *>(button)->isChecked());
}

void TestFormatting::bulletsSetTheLeftIndent()
{
  writeSample();
  m_edit->setSelStart(14);
  QCOMPARE(m_child->LeftInd->x(), 2);
  m_form->ToolBullets->click();
  QCOMPARE(m_edit->Paragraph().Numbering(), int(TParaAttributes::nsBullet));
  QCOMPARE(m_edit->Paragraph().LeftIndent(), 10);
  QCOMPARE(m_child->LeftInd->x(), 2); // the marker follows at the next synchronisation
  m_edit->setSelStart(15);
  QCOMPARE(m_child->LeftInd->x(), 15);
  // Switching bullets off takes back the indent of 10 they had brought, not just the numbering.
  m_form->ToolBullets->click();
  QCOMPARE(m_edit->Paragraph().Numbering(), int(TParaAttributes::nsNone));
  QCOMPARE(m_edit->Paragraph().LeftIndent(), 0);
  // A larger left indent is kept when bullets come on.
  m_edit->Paragraph().setLeftIndent(25);
  // Moves the caret so that the toolbar is synchronised with the unbulleted paragraph before the
  // next click.
  m_edit->setSelStart(14);
  m_form->ToolBullets->click();
  QCOMPARE(m_edit->Paragraph().LeftIndent(), 25);
}

void TestFormatting::textColourFromTheDialog()
{
  QTest::keyClicks(m_edit, QStringLiteral("couleur"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(7);
  const QColor before = m_edit->SelAttributes().Color();
  QColor openedOn;
  auto choose = [&](const QColor &colour, bool accept) {
    // The answer is prepared before the click, because the dialog is modal and click() does not
    // return until it has been closed.
    ModalAnswer answer;
    answer.onDialog([&, colour, accept](QWidget *w) {
      auto *dialog = qobject_cast<QColorDialog *>(w);
      QVERIFY(dialog);
      openedOn = dialog->currentColor();
      dialog->setCurrentColor(colour);
      if (accept)
        dialog->accept();
      else
        dialog->reject();
    });
    m_form->ToolButton6->click();
  };
  choose(Qt::red, false);
  QCOMPARE(openedOn.rgb(), QColor(Qt::black).rgb()); // black before its first use
  QCOMPARE(m_edit->SelAttributes().Color(), before);
  choose(QColor(0, 128, 0), true);
  QCOMPARE(m_edit->SelAttributes().Color().rgb(), QColor(0, 128, 0).rgb());
  // Opens on the last confirmed colour, and applies it again, even unchanged.
  m_edit->SelAttributes().setColor(Qt::blue);
  // The text is blue but the dialog must open on green, so its starting colour comes from the last
  // confirmed choice and not from the selection. Accepting without a change must still replace the
  // blue.
  choose(QColor(0, 128, 0), true);
  QCOMPARE(openedOn.rgb(), QColor(0, 128, 0).rgb());
  QCOMPARE(m_edit->SelAttributes().Color().rgb(), QColor(0, 128, 0).rgb());
}

void TestFormatting::fontSizeAppliesAtEveryChange()
{
  QTest::keyClicks(m_edit, QStringLiteral("taille"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(6);
  QList<int> applied;
  // Records the size at each change of the document, to catch values that hold only for a moment.
  connect(m_edit, &TRichEdit::Change, this, [&] { applied << m_edit->SelAttributes().Size(); });
  QLineEdit *field = m_form->EditFontSize;
  field->setFocus();
  field->setText(QStringLiteral("1"));
  // The key is added after the "1" and makes "12". The size 1 recorded on the way proves that the
  // field does not wait for a finished number.
  QTest::keyClick(field, Qt::Key_2);
  QCOMPARE(m_edit->SelAttributes().Size(), 12);
  QVERIFY(applied.contains(1));
  m_form->UpDown->upButton()->click();
  QCOMPARE(field->text(), QStringLiteral("13"));
  QCOMPARE(m_edit->SelAttributes().Size(), 13);
  QTest::keyClick(field, Qt::Key_Down);
  QCOMPARE(m_edit->SelAttributes().Size(), 12);
}

void TestFormatting::fontNameComesFromTheSelectedItem()
{
  QTest::keyClicks(m_edit, QStringLiteral("police"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(6);
  QComboBox *box = m_form->ComboBoxFonts;
  const int mono = box->findText(QStringLiteral("DejaVu Sans Mono"));
  QVERIFY(mono >= 0);
  box->setCurrentIndex(mono); // chosen from the list
  QCOMPARE(m_edit->SelAttributes().Name(), QStringLiteral("DejaVu Sans Mono"));
  // With no item selected the name is empty, which the control refuses.
  box->setCurrentIndex(-1);
  QCOMPARE(m_edit->SelAttributes().Name(), QStringLiteral("DejaVu Sans Mono"));
}

void TestFormatting::typedFontNameCompletes()
{
  // Two runs in different fonts, both selected.
  QTest::keyClicks(m_edit, QStringLiteral("serif mono"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(5);
  m_edit->SelAttributes().setName(QStringLiteral("DejaVu Serif"));
  m_edit->setSelStart(6);
  m_edit->setSelLength(4);
  m_edit->SelAttributes().setName(QStringLiteral("DejaVu Sans Mono"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(10);
  auto fonts = [this] {
    QStringList names;
    for (int i : {0, 6}) {
      // A separate text cursor reads the fonts, since moving the selection would synchronise the
      // box and overwrite the text being typed. charFormat() describes the character before the
      // cursor, hence i + 1: positions 1 and 7 read the first letters of "serif" and "mono".
      QTextCursor probe(m_edit->document());
      probe.setPosition(i + 1);
      names << probe.charFormat().font().families().value(0);
    }
    return names;
  };
  QComboBox *box = m_form->ComboBoxFonts;
  QLineEdit *line = box->lineEdit();
  line->setFocus();
  line->selectAll();

  // Text that starts no item selects none and applies nothing.
  QTest::keyClicks(line, QStringLiteral("~zq"));
  QCOMPARE(box->currentIndex(), -1);
  QCOMPARE(line->text(), QStringLiteral("~zq"));
  QCOMPARE(fonts(), QStringList({"DejaVu Serif", "DejaVu Sans Mono"}));

  // Each key completes to the first item starting with the text, which is selected but not
  // applied yet; the completed part stays selected, so the next key types over it.
  line->selectAll();
  const QString typed = QStringLiteral("dejavu sans m");
  for (qsizetype n = 1; n <= typed.size(); ++n) {
    QTest::keyClick(line, typed.at(n - 1).toLatin1());
    const QString item = box->itemText(box->currentIndex());
    QVERIFY2(box->currentIndex() >= 0 && item.startsWith(typed.left(n), Qt::CaseInsensitive), qPrintable(item));
    // No earlier item may match, which proves that the first match in list order was taken.
    for (int i = 0; i < box->currentIndex(); ++i)
      QVERIFY(!box->itemText(i).startsWith(typed.left(n), Qt::CaseInsensitive));
    QCOMPARE(line->text(), item);
    // After the 13 keys of "dejavu sans m" the item's remaining "ono" is selected. The line shows
    // the item's own capitals, not the typed ones.
    QCOMPARE(line->selectedText(), item.mid(n));
    QCOMPARE(fonts(), QStringList({"DejaVu Serif", "DejaVu Sans Mono"}));
  }
  QCOMPARE(line->text(), QStringLiteral("DejaVu Sans Mono"));
  QCOMPARE(line->selectedText(), QStringLiteral("ono"));
  // Erasing leaves the text as it stands, with the item it starts.
  QTest::keyClick(line, Qt::Key_Backspace);
  QCOMPARE(line->text(), QStringLiteral("DejaVu Sans M"));
  QCOMPARE(box->itemText(box->currentIndex()), QStringLiteral("DejaVu Sans Mono"));
  // A name that is no listed font applies nothing: the box shows the caret's font again.
  QTest::keyClick(line, Qt::Key_Enter);
  QCOMPARE(fonts(), QStringList({"DejaVu Serif", "DejaVu Sans Mono"}));
  QCOMPARE(line->text(), QStringLiteral("DejaVu Serif"));
}

// Only a listed name that the user confirms is applied, completed or typed in full.
void TestFormatting::confirmedFontNameApplies_data()
{
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("applied"); // empty: nothing applied, the box back to the caret's font
  QTest::addColumn<int>("end");         // the key that ends the typing, or 0 for leaving the box
  QTest::newRow("completed from a prefix") << QStringLiteral("dejavu sans mo") << QStringLiteral("DejaVu Sans Mono")
                                           << int(Qt::Key_Return);
  QTest::newRow("typed in full, any case") << QStringLiteral("DEJAVU SERIF") << QStringLiteral("DejaVu Serif")
                                           << int(Qt::Key_Enter);
  QTest::newRow("no font of that name") << QStringLiteral("Zzqx") << QString() << int(Qt::Key_Return);
  // The backspace removes the completed part and leaves "DejaVu S", which names no font, so Return
  // has nothing to apply.
  QTest::newRow("completion erased") << QStringLiteral("dejavu s\b") << QString() << int(Qt::Key_Return);
  // This row and the next type a listed name in full, so the missing confirmation is the only
  // reason for nothing being applied.
  QTest::newRow("escape") << QStringLiteral("dejavu serif") << QString() << int(Qt::Key_Escape);
  QTest::newRow("left without confirming") << QStringLiteral("dejavu serif") << QString() << 0;
}

void TestFormatting::confirmedFontNameApplies()
{
  QFETCH(QString, keys);
  QFETCH(QString, applied);
  QFETCH(int, end);
  QTest::keyClicks(m_edit, QStringLiteral("texte suivi"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(5);
  m_edit->SelAttributes().setName(QStringLiteral("DejaVu Sans"));
  // Selecting again makes the box follow the font just set, which the check of its text below
  // depends on.
  m_edit->setSelStart(0);
  m_edit->setSelLength(5);
  m_edit->setModified(false);
  QComboBox *box = m_form->ComboBoxFonts;
  QLineEdit *line = box->lineEdit();
  QCOMPARE(line->text(), QStringLiteral("DejaVu Sans"));
  // The keys go to the box, which has the focus, as they do when the user clicks into it.
  box->setFocus();
  // Puts the caret inside the name with nothing selected, so the selection found after Ctrl+A is
  // the work of that key. It also lets the first typed key replace the old name.
  line->setCursorPosition(3);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier); // the box's text, not the document
  QCOMPARE(line->selectedText(), QStringLiteral("DejaVu Sans"));
  QCOMPARE(m_edit->SelStart(), 0);
  QCOMPARE(m_edit->SelLength(), 5);
  for (QChar c : keys) {
    if (c == u'\b')
      QTest::keyClick(box, Qt::Key_Backspace);
    else
      QTest::keyClick(box, c.toLatin1());
  }
  QVERIFY(!m_edit->Modified()); // nothing while typing
  if (end)
    QTest::keyClick(box, Qt::Key(end));
  else
    m_edit->setFocus();
  // Both outcomes are checked in three places: the font of the text, the modified flag and the
  // box, which must return to "DejaVu Sans" when nothing was applied.
  QCOMPARE(m_edit->SelAttributes().Name(), applied.isEmpty() ? QStringLiteral("DejaVu Sans") : applied);
  QCOMPARE(m_edit->Modified(), !applied.isEmpty());
  QCOMPARE(line->text(), applied.isEmpty() ? QStringLiteral("DejaVu Sans") : applied);
}

void TestFormatting::handlersIgnoreTheSynchronisation()
{
  QTest::keyClicks(m_edit, QStringLiteral("rien"));
  m_edit->setSelStart(0);
  m_edit->setSelLength(4);
  m_edit->setModified(false);
  // The controls used while the synchronisation writes the font size: nothing changes the
  // document, but the colour command.
  bool used = false;
  // Starts as true so that the test fails unless the handler below really reads the flag.
  bool modifiedBeforeColour = true;
  ModalAnswer answer;
  answer.onDialog([](QWidget *w) {
    auto *dialog = qobject_cast<QColorDialog *>(w);
    dialog->setCurrentColor(Qt::magenta);
    dialog->accept();
  });
  // Runs in the middle of the synchronisation, when the new size is written. The guard is needed
  // because setText("40") emits textChanged again and would enter this handler a second time.
  connect(m_form->EditFontSize, &QLineEdit::textChanged, this, [&] {
    if (used)
      return;
    used = true;
    m_form->ToolBold->click();
    m_form->ToolCenter->click();
    m_form->ToolBullets->click();
    m_form->EditFontSize->setText(QStringLiteral("40"));
    m_form->ComboBoxFonts->setCurrentIndex(1);
    // Read before the colour command, which is expected to work even now and would set the flag
    // itself.
    modifiedBeforeColour = m_edit->Modified();
    m_form->ToolButton6->click();
  });
  {
    // Makes the field differ from the real size without a signal, so the synchronisation has to
    // write it and the handler above runs.
    const QSignalBlocker quiet(m_form->EditFontSize);
    m_form->EditFontSize->setText(QStringLiteral("77"));
  }
  m_child->EditMDISelectionChange();
  QVERIFY(used);
  QVERIFY(!modifiedBeforeColour);
  QCOMPARE(m_edit->SelAttributes().Color().rgb(), QColor(Qt::magenta).rgb());
}

void TestFormatting::eachCommandUndoesInOneStep_data()
{
  QTest::addColumn<QString>("button");
  QTest::newRow("bold") << QStringLiteral("ToolBold");
  QTest::newRow("underline") << QStringLiteral("ToolUnderline");
  QTest::newRow("right alignment") << QStringLiteral("ToolRightAlign");
  QTest::newRow("bullets with their indent") << QStringLiteral("ToolBullets");
}

void TestFormatting::eachCommandUndoesInOneStep()
{
  QFETCH(QString, button);
  writeSample();
  m_edit->setSelStart(1);
  m_edit->setSelLength(15); // across both paragraphs
  // Describes each character by style, alignment, numbering and left indent. Reading moves the
  // selection, so it is put back to 1 and 15 for the command that follows.
  auto state = [this] {
    QStringList s;
    for (int i = 0; i < int(m_edit->Text().size()); ++i) {
      m_edit->setSelStart(i);
      m_edit->setSelLength(1);
      s << QStringLiteral("%1/%2/%3/%4")
               .arg(int(m_edit->SelAttributes().Style()))
               .arg(m_edit->Paragraph().Alignment())
               .arg(m_edit->Paragraph().Numbering())
               .arg(m_edit->Paragraph().LeftIndent());
    }
    m_edit->setSelStart(1);
    m_edit->setSelLength(15);
    return s;
  };
  const QStringList before = state();
  m_form->findChild<QToolButton *>(button)->click();
  QVERIFY(state() != before);
  // A single Undo must restore both paragraphs, and for bullets the numbering together with the
  // indent.
  m_edit->Undo();
  QCOMPARE(state(), before);
}

void TestFormatting::undoKeepsTheCaretAndTheView_data()
{
  QTest::addColumn<QString>("button");
  QTest::newRow("alignment") << QStringLiteral("ToolCenter");
  QTest::newRow("bullets") << QStringLiteral("ToolBullets");
  QTest::newRow("bold") << QStringLiteral("ToolBold");
}

void TestFormatting::undoKeepsTheCaretAndTheView()
{
  QFETCH(QString, button);
  QStringList lines;
  for (int i = 0; i < 300; ++i)
    lines << QStringLiteral("paragraphe %1").arg(i);
  m_edit->setSelText(lines.join(u'\n'));
  // Three characters into paragraph 250, far enough down for the view to have scrolled; the four
  // selected characters are "agra".
  const int start = int(m_edit->Text().indexOf(QStringLiteral("paragraphe 250"))) + 3;
  m_edit->setSelStart(start);
  m_edit->setSelLength(4);
  m_edit->ScrollCaret();
  QScrollBar *bar = m_edit->verticalScrollBar();
  QVERIFY(bar->value() > 0);
  const int scrolled = bar->value();
  // Reads the formatting at the selection without moving it, because the caret and the scroll
  // position are themselves under test.
  auto paragraph = [this] {
    return QStringLiteral("%1/%2/%3/%4").arg(m_edit->Paragraph().Alignment()).arg(m_edit->Paragraph().Numbering())
        .arg(m_edit->Paragraph().LeftIndent()).arg(int(m_edit->SelAttributes().Style()));
  };
  const QString before = paragraph();
  m_form->findChild<QToolButton *>(button)->click();
  const QString after = paragraph();
  QVERIFY(after != before);
  for (const QString &expected : {before, after}) { // Undo, then the second Undo redoes
    m_edit->Undo();
    // Pending layout and scrolling work is done first, so the scroll position compared below is
    // the settled one.
    QCoreApplication::processEvents();
    QCOMPARE(m_edit->SelStart(), start);
    QCOMPARE(m_edit->SelLength(), 4);
    QCOMPARE(paragraph(), expected);
    QCOMPARE(bar->value(), scrolled);
  }
}

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included here, after
// the class.
TESMO_APP_TEST_MAIN(TestFormatting)
#include "tst_formatting.moc"
