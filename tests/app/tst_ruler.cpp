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
  void clickKeepsEveryParagraphOfTheSelection();
  void dragMovesByTheMouseMovement_data();
  void dragMovesByTheMouseMovement();
  void leftButtonKeepsTheMarkerOffIt();
  void otherButtonsDragOnlyOverTheMarker();
  void otherButtonReleasedOffTheMarkerCancels();
  void markersStayOnTheRuler();
  void dragIsOneUndoStep();
  void indentsApplyToEveryParagraphOfTheSelection();

private:
  struct Indents {
    int first, left, right;
  };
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
  QCOMPARE(m_child->rulerDragging(), false);
  m_form.reset();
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
  // LeftInd grabbed 3 pixels from its left edge stays where it is, then follows the mouse.
  QTest::mousePress(m_child->LeftInd, Qt::LeftButton, {}, QPoint(3, 5));
  QCOMPARE(m_child->rulerDragOffset(), 3);
  QVERIFY(m_child->rulerDragging());
  QCOMPARE(m_child->LeftInd->x(), 2);
  QTest::mouseMove(m_child->LeftInd, QPoint(3 + 38, 5));
  QCOMPARE(m_child->LeftInd->x(), 40);
  QCOMPARE(m_p->LeftIndent(), 0); // nothing applies while dragging
  QTest::mouseRelease(m_child->LeftInd, Qt::LeftButton, {}, QPoint(3, 5));
  QVERIFY(!m_child->rulerDragging());
  QCOMPARE(m_p->FirstIndent(), 0);
  QCOMPARE(m_p->LeftIndent(), 29);
  QCOMPARE(m_child->LeftInd->x(), 40);

  // FirstInd to 60: the following lines stay where they were.
  drag(m_child->FirstInd, 5, {5 + 58});
  QCOMPARE(m_p->FirstIndent(), 44);
  QCOMPARE(m_p->LeftIndent(), -15);
  QCOMPARE(m_child->FirstInd->x(), 60);
  QCOMPARE(m_child->LeftInd->x(), 40);

  // RightInd dragged from 590 to 550.
  QTest::mousePress(m_child->RightInd, Qt::LeftButton, {}, QPoint(4, 6));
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
  // Every value, negatives, those between two pixels and those beyond the ruler included,
  // with the other indents at values that do the same; pressed anywhere on the marker.
  for (int v = -200; v <= 500; ++v) {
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
    const int steps = m_child->EditMDI->document()->availableUndoSteps();
    for (int x : {0, m->width() / 2, m->width() - 1}) {
      drag(m, x, {}, Qt::LeftButton, x);
      QVERIFY2(m_p->FirstIndent() == first && m_p->LeftIndent() == left && m_p->RightIndent() == right,
               qPrintable(QStringLiteral("value %1 pressed at %8: %2/%3/%4 became %5/%6/%7")
                              .arg(v).arg(first).arg(left).arg(right)
                              .arg(m_p->FirstIndent()).arg(m_p->LeftIndent()).arg(m_p->RightIndent()).arg(x)));
      QCOMPARE(m->x(), at);
    }
    QCOMPARE(m_child->EditMDI->document()->availableUndoSteps(), steps);
  }
}

void TestRuler::clickKeepsEveryParagraphOfTheSelection()
{
  TRichEdit *edit = m_child->EditMDI;
  const Indents indents[] = {{10, 20, 5}, {-4, 31, 0}, {60, -30, 17}};
  for (const Indents &i : indents) {
    const int at = edit->SelStart();
    QTest::keyClicks(edit, QStringLiteral("paragraphe"));
    edit->setSelStart(at);
    m_p->setFirstIndent(i.first);
    m_p->setLeftIndent(i.left);
    m_p->setRightIndent(i.right);
    edit->setSelStart(int(edit->Text().size()));
    if (&i != &indents[2])
      QTest::keyClick(edit, Qt::Key_Return);
  }
  edit->setSelStart(0);
  edit->setSelLength(int(edit->Text().size()));
  m_child->EditMDISelectionChange();
  // Off-centre presses and a drag brought back to where it began.
  drag(m_child->FirstInd, 1, {});
  drag(m_child->LeftInd, 8, {});
  drag(m_child->RightInd, 2, {});
  drag(m_child->LeftInd, 5, {40, 5 - 35});
  for (int k = 0; k < 3; ++k) {
    edit->setSelStart(k * 11 + 1);
    QCOMPARE(m_p->FirstIndent(), indents[k].first);
    QCOMPARE(m_p->LeftIndent(), indents[k].left);
    QCOMPARE(m_p->RightIndent(), indents[k].right);
  }
}

void TestRuler::dragMovesByTheMouseMovement_data()
{
  QTest::addColumn<QString>("marker");
  QTest::addColumn<int>("pressX");
  QTest::addColumn<int>("movement");
  QTest::newRow("first-line marker grabbed at its left edge") << QStringLiteral("FirstInd") << 0 << 37;
  QTest::newRow("left marker grabbed at its right edge") << QStringLiteral("LeftInd") << 9 << 23;
  QTest::newRow("right marker grabbed off-centre") << QStringLiteral("RightInd") << 1 << -41;
}

void TestRuler::dragMovesByTheMouseMovement()
{
  QFETCH(QString, marker);
  QFETCH(int, pressX);
  QFETCH(int, movement);
  auto *m = m_child->findChild<TRulerMarker *>(marker);
  const int start = m->x();
  const int y = centreY(m);
  QTest::mousePress(m, Qt::LeftButton, {}, QPoint(pressX, y));
  QCOMPARE(m_child->rulerDragOffset(), pressX);
  QCOMPARE(m->x(), start);
  // In two steps, each reported relative to where the marker then stands.
  QTest::mouseMove(m, QPoint(pressX + movement / 2, y));
  QTest::mouseMove(m, QPoint(pressX + movement - movement / 2, y));
  QCOMPARE(m->x(), start + movement);
  QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(pressX, y));
  // The indent shown nearest to that place, at or just beyond it.
  QVERIFY(m->x() - (start + movement) >= 0 && m->x() - (start + movement) <= 1);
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
  QVERIFY(m_child->rulerDragging());
  QTest::mouseMove(m, QPoint(8, y)); // over the marker: follows
  QCOMPARE(m->x(), 5);
  QTest::mouseMove(m, QPoint(40, y)); // off it: stays
  QCOMPARE(m->x(), 5);
  QTest::mouseRelease(m, Qt::RightButton, {}, QPoint(5, y)); // released over it: applies
  QVERIFY(!m_child->rulerDragging());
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
  QTest::mouseMove(m, QPoint(5, y));
  QCOMPARE(m->x(), before - 3);
  QTest::mouseRelease(m, Qt::RightButton, {}, QPoint(60, y));
  // The drag ends, the marker returns, and no later move over a marker drags it.
  QVERIFY(!m_child->rulerDragging());
  QCOMPARE(m->x(), before);
  QCOMPARE(m_p->FirstIndent(), 12);
  QTest::mouseMove(m_child->LeftInd, QPoint(9, centreY(m_child->LeftInd)));
  QCOMPARE(m_child->LeftInd->x(), (4 * 12) / 3 + 2);
}

void TestRuler::markersStayOnTheRuler()
{
  // Dragged past either end, a marker stops at the ruler's edge, whole, and the indent is
  // what that place shows.
  drag(m_child->FirstInd, 5, {5 - 30});
  QCOMPARE(m_child->FirstInd->x(), 0);
  QCOMPARE(m_p->FirstIndent(), -2);
  QCOMPARE(m_p->LeftIndent(), 2); // the following lines stay at the edge
  drag(m_child->RightInd, 4, {4 + 30});
  QCOMPARE(m_p->RightIndent(), -3); // stopped at 595, 3 pixels from the text's edge
  QCOMPARE(m_child->RightInd->x(), 594);
  drag(m_child->RightInd, 4, {4 - 2000}); // stops at the left markers
  QCOMPARE(m_child->RightInd->x(), 12);
  drag(m_child->RightInd, 4, {4 + 2000});
  QCOMPARE(m_child->RightInd->x(), 594);
  // The left markers stop at the right one.
  drag(m_child->LeftInd, 5, {5 + 2000});
  QCOMPARE(m_child->LeftInd->x(), 594 - 10);
  QCOMPARE(m_p->FirstIndent() + m_p->LeftIndent(), 437); // 582 pixels from the gutter's start
  drag(m_child->FirstInd, 5, {5 + 2000});
  QCOMPARE(m_child->FirstInd->x(), 594 - 10);

  // Indents from elsewhere that lie beyond the ruler show at its edge, where they can be
  // grabbed; a drag from there applies the place it reaches.
  m_p->setFirstIndent(-8);
  m_p->setLeftIndent(480);
  m_p->setRightIndent(0);
  m_child->EditMDISelectionChange();
  QCOMPARE(m_child->FirstInd->x(), 0);
  QCOMPARE(m_child->LeftInd->x(), 604 - 10);
  drag(m_child->LeftInd, 5, {5 - 94});
  QCOMPARE(m_p->FirstIndent(), -8);
  QCOMPARE(m_p->FirstIndent() + m_p->LeftIndent(), 374); // 498 pixels: truncate(4 * 374 / 3)
  drag(m_child->FirstInd, 5, {5 + 10});
  QCOMPARE(m_p->FirstIndent(), 6);
  QCOMPARE(m_p->FirstIndent() + m_p->LeftIndent(), 374);

  // A narrower window brings the markers in with it.
  setRulerWidth(m_child, 300);
  QCOMPARE(m_child->LeftInd->x(), 300 - 10);
}

void TestRuler::dragIsOneUndoStep()
{
  TRichEdit *edit = m_child->EditMDI;
  QTest::keyClicks(edit, QStringLiteral("un paragraphe"));
  m_p->setFirstIndent(20);
  m_p->setLeftIndent(10);
  m_p->setRightIndent(9);
  m_child->EditMDISelectionChange();
  edit->setSelStart(3);
  auto indents = [this] {
    return QList<int>{m_p->FirstIndent(), m_p->LeftIndent(), m_p->RightIndent()};
  };
  const QList<int> before = indents();
  drag(m_child->FirstInd, 5, {5 + 40});
  const QList<int> after = indents();
  QVERIFY(after != before);
  QCOMPARE(after.at(0) + after.at(1), 30); // the following lines stayed
  edit->Undo();
  QCOMPARE(indents(), before);
  QCOMPARE(m_child->FirstInd->x(), (4 * 20) / 3 + 2); // the markers follow the undone indents
  QCOMPARE(edit->SelStart(), 3);
  edit->Undo(); // redoes
  QCOMPARE(indents(), after);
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
