// Dragging the ruler's indent markers with the mouse, on the real editor control.

#include "AppFixture.h"

#include <QTest>

class TestRuler : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void init();
  void cleanup();
  void workedExample();
  void clickWithoutMovingChangesNothing_data();
  void clickWithoutMovingChangesNothing();
  void pressAwayFromTheCentreJumps();
  void leftButtonKeepsTheMarkerOffIt();
  void otherButtonsDragOnlyOverTheMarker();
  void otherButtonReleasedOffTheMarkerCancels();
  void draggedPastTheGutterGivesNegativeIndents();
  void indentsApplyToEveryParagraphOfTheSelection();

private:
  std::unique_ptr<TMainForm> m_form;
  TMDIChildForm *m_child = nullptr;
  TParaAttributes *m_p = nullptr;

  // Press at x (relative to the marker), move to the given x values, release.
  void drag(TRulerMarker *marker, int pressX, std::initializer_list<int> moves,
            Qt::MouseButton button = Qt::LeftButton, int releaseX = INT_MIN);
  int centreY(TRulerMarker *marker) const { return marker->height() / 2; }
};

void TestRuler::init()
{
  m_form = shownMainForm();
  m_child = newDocument(*m_form);
  setRulerWidth(m_child, 604);
  QCOMPARE(m_child->Ruler->width(), 604);
  m_p = &m_child->EditMDI->Paragraph();
}

void TestRuler::cleanup()
{
  m_form.reset();
  QCOMPARE(RulerDragging, false);
}

void TestRuler::drag(TRulerMarker *marker, int pressX, std::initializer_list<int> moves, Qt::MouseButton button,
                     int releaseX)
{
  const int y = centreY(marker);
  QTest::mousePress(marker, button, {}, QPoint(pressX, y));
  for (int x : moves)
    QTest::mouseMove(marker, QPoint(x, y));
  QTest::mouseRelease(marker, button, {}, QPoint(releaseX == INT_MIN ? marker->width() / 2 : releaseX, y));
}

void TestRuler::workedExample()
{
  // LeftInd grabbed 3 pixels from its left edge jumps to 0, then is moved 45 pixels on.
  QTest::mousePress(m_child->LeftInd, Qt::LeftButton, {}, QPoint(3, 5));
  QCOMPARE(RulerDragOffset, 5);
  QVERIFY(RulerDragging);
  QCOMPARE(m_child->LeftInd->x(), 0);
  QTest::mouseMove(m_child->LeftInd, QPoint(45, 5));
  QCOMPARE(m_child->LeftInd->x(), 40);
  QCOMPARE(m_p->LeftIndent(), 0); // nothing applies while dragging
  QTest::mouseRelease(m_child->LeftInd, Qt::LeftButton, {}, QPoint(5, 5));
  QVERIFY(!RulerDragging);
  QCOMPARE(m_p->FirstIndent(), 0);
  QCOMPARE(m_p->LeftIndent(), 29);
  QCOMPARE(m_child->LeftInd->x(), 40);

  // FirstInd to 60: the following lines stay where they were.
  drag(m_child->FirstInd, 5, {5 + 58});
  QCOMPARE(m_p->FirstIndent(), 44);
  QCOMPARE(m_p->LeftIndent(), -15);
  QCOMPARE(m_child->FirstInd->x(), 60);
  QCOMPARE(m_child->LeftInd->x(), 40);

  // RightInd pressed at its centre, dragged to 550.
  QTest::mousePress(m_child->RightInd, Qt::LeftButton, {}, QPoint(4, 6));
  QCOMPARE(RulerDragOffset, 4);
  QCOMPARE(m_child->RightInd->x(), 590);
  QTest::mouseMove(m_child->RightInd, QPoint(4 - 40, 6));
  QCOMPARE(m_child->RightInd->x(), 550);
  QTest::mouseRelease(m_child->RightInd, Qt::LeftButton, {}, QPoint(4, 6));
  QCOMPARE(m_p->RightIndent(), 30);
  QCOMPARE(m_child->RightInd->x(), 550);
  QCOMPARE(m_p->FirstIndent(), 44);
  QCOMPARE(m_p->LeftIndent(), -15);
}

void TestRuler::clickWithoutMovingChangesNothing_data()
{
  QTest::addColumn<QString>("marker");
  QTest::newRow("first-line marker") << QStringLiteral("FirstInd");
  QTest::newRow("left marker") << QStringLiteral("LeftInd");
  QTest::newRow("right marker") << QStringLiteral("RightInd");
}

void TestRuler::clickWithoutMovingChangesNothing()
{
  QFETCH(QString, marker);
  auto *m = m_child->findChild<TRulerMarker *>(marker);
  QVERIFY(m);
  const int centre = m->width() / 2;
  // Every value, negatives and those that fall between two pixels included, with the other
  // indents at values that do the same.
  for (int v = -200; v <= 400; ++v) {
    const int other = (v * 7) % 23 - 11;
    if (marker == QLatin1String("FirstInd")) {
      m_p->setFirstIndent(v);
      m_p->setLeftIndent(other);
    } else if (marker == QLatin1String("LeftInd")) {
      m_p->setFirstIndent(other);
      m_p->setLeftIndent(v);
    } else {
      m_p->setRightIndent(v);
    }
    m_child->EditMDISelectionChange();
    const int first = m_p->FirstIndent(), left = m_p->LeftIndent(), right = m_p->RightIndent();
    const int at = m->x();
    drag(m, centre, {});
    QVERIFY2(m_p->FirstIndent() == first && m_p->LeftIndent() == left && m_p->RightIndent() == right,
             qPrintable(QStringLiteral("value %1: %2/%3/%4 became %5/%6/%7")
                            .arg(v).arg(first).arg(left).arg(right)
                            .arg(m_p->FirstIndent()).arg(m_p->LeftIndent()).arg(m_p->RightIndent())));
    QCOMPARE(m->x(), at);
  }
}

void TestRuler::pressAwayFromTheCentreJumps()
{
  m_p->setLeftIndent(30);
  m_child->EditMDISelectionChange();
  QCOMPARE(m_child->LeftInd->x(), 42);
  // Pressed at its left edge: the marker's centre comes under the pointer at once, and the
  // release applies that place although the mouse did not move.
  QTest::mousePress(m_child->LeftInd, Qt::LeftButton, {}, QPoint(0, 5));
  QCOMPARE(m_child->LeftInd->x(), 37);
  QTest::mouseRelease(m_child->LeftInd, Qt::LeftButton, {}, QPoint(0, 5));
  // Pixel 35 shows no whole point: the nearest point value at or beyond it is 27 (36 pixels).
  QCOMPARE(m_p->LeftIndent(), 27);
  QCOMPARE(m_child->LeftInd->x(), 38);
}

void TestRuler::leftButtonKeepsTheMarkerOffIt()
{
  // Moves far outside the marker still drag it, and the release there applies.
  drag(m_child->LeftInd, 5, {100, 200}, Qt::LeftButton, 150);
  QCOMPARE(m_child->LeftInd->x(), 2 + 95 + 195);
  QCOMPARE(m_p->LeftIndent(), 218); // 290 pixels from the gutter's start
  QCOMPARE(m_child->LeftInd->x(), 292);
}

void TestRuler::otherButtonsDragOnlyOverTheMarker()
{
  TRulerMarker *m = m_child->FirstInd;
  const int y = centreY(m);
  QTest::mousePress(m, Qt::RightButton, {}, QPoint(5, y));
  QVERIFY(RulerDragging);
  QTest::mouseMove(m, QPoint(8, y)); // over the marker: follows
  QCOMPARE(m->x(), 5);
  QTest::mouseMove(m, QPoint(40, y)); // off it: stays
  QCOMPARE(m->x(), 5);
  QTest::mouseRelease(m, Qt::RightButton, {}, QPoint(5, y)); // released over it: applies
  QVERIFY(!RulerDragging);
  QCOMPARE(m_p->FirstIndent(), 3);
  QCOMPARE(m->x(), 6); // truncate(4 * 3 / 3) + 2
  QCOMPARE(m_child->LeftInd->x(), 2);
  QCOMPARE(m_p->LeftIndent(), -3);

  drag(m_child->RightInd, 4, {2}, Qt::MiddleButton, 4);
  QCOMPARE(m_child->RightInd->x(), 588);
  QCOMPARE(m_p->RightIndent(), 2);
}

void TestRuler::otherButtonReleasedOffTheMarkerCancels()
{
  m_p->setFirstIndent(12);
  m_child->EditMDISelectionChange();
  TRulerMarker *m = m_child->FirstInd;
  const int before = m->x();
  const int y = centreY(m);
  QTest::mousePress(m, Qt::RightButton, {}, QPoint(8, y));
  QCOMPARE(m->x(), before + 3);
  QTest::mouseRelease(m, Qt::RightButton, {}, QPoint(60, y));
  // The drag ends, the marker returns, and no later move over a marker drags it.
  QVERIFY(!RulerDragging);
  QCOMPARE(m->x(), before);
  QCOMPARE(m_p->FirstIndent(), 12);
  QTest::mouseMove(m_child->LeftInd, QPoint(9, centreY(m_child->LeftInd)));
  QCOMPARE(m_child->LeftInd->x(), (4 * 12) / 3 + 2);
}

void TestRuler::draggedPastTheGutterGivesNegativeIndents()
{
  drag(m_child->FirstInd, 5, {5 - 30});
  QCOMPARE(m_child->FirstInd->x(), -28);
  QCOMPARE(m_p->FirstIndent(), -23); // -30 pixels: truncate(4 * -23 / 3)
  QCOMPARE(m_p->LeftIndent(), 23);   // the following lines stay at the edge
  QCOMPARE(m_child->FirstInd->x(), -28);
  drag(m_child->RightInd, 4, {4 + 30});
  QCOMPARE(m_child->RightInd->x(), 620);
  QCOMPARE(m_p->RightIndent(), -23); // 22 pixels past the right edge: -17 points, less the gutter's 6
}

void TestRuler::indentsApplyToEveryParagraphOfTheSelection()
{
  TRichEdit *edit = m_child->EditMDI;
  QTest::keyClicks(edit, QStringLiteral("un"));
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClicks(edit, QStringLiteral("deux"));
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClicks(edit, QStringLiteral("trois"));
  edit->setSelStart(1);
  edit->setSelLength(5); // the first two paragraphs
  drag(m_child->LeftInd, 5, {5 + 40});
  const int applied = m_p->LeftIndent();
  QVERIFY(applied > 0);
  edit->setSelStart(4);
  QCOMPARE(m_p->LeftIndent(), applied);
  edit->setSelStart(10);
  QCOMPARE(m_p->LeftIndent(), 0);
}

TESMO_APP_TEST_MAIN(TestRuler)
#include "tst_ruler.moc"
