// The zoom of a document window: the text, pictures and the ruler's scale grow together, the
// markers stay on the indents and a drag sets the indent the distance means at 100 %; the
// document itself never changes. Run with both document layouts.

#include "AppFixture.h"

#include "rtf/RtfWriter.h"

#include <QAction>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

namespace {

// The box of the first band of rows holding ink of the given kind in the editor's view.
QRect inkBox(TRichEdit *edit, bool (*isInk)(QRgb))
{
  const QImage image = edit->viewport()->grab().toImage();
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    QRect row;
    for (int x = 0; x < image.width(); ++x)
      if (isInk(image.pixel(x, y)))
        row |= QRect(x, y, 1, 1);
    if (row.isEmpty() && !box.isEmpty())
      break;
    box |= row;
  }
  return box;
}

bool dark(QRgb c) { return qGray(c) < 100; }
bool red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

} // namespace

class TestZoom : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> m_form;
  TMDIChildForm *m_child = nullptr;
  TRichEdit *m_edit = nullptr;

  void drag(TRulerMarker *marker, int by)
  {
    const int y = marker->height() / 2;
    const int x = marker->width() / 2;
    QTest::mousePress(marker, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseMove(marker, QPoint(x + by, y));
    QTest::mouseRelease(marker, Qt::LeftButton, {}, QPoint(x + by, y));
  }
  // Where the text of the first paragraph starts and the markers point, in ruler pixels.
  int textStart() const
  {
    QTextCursor cursor(m_edit->document());
    return m_child->Ruler->mapFromGlobal(m_edit->viewport()->mapToGlobal(m_edit->viewCursorRect(cursor).topLeft())).x();
  }
  int centre(TRulerMarker *marker) const { return marker->Left() + marker->width() / 2; }

private Q_SLOTS:
  void initTestCase()
  {
    if (!TRichEdit::ZoomAvailable()) {
      // A build without Qt's private headers: the commands stay off and the view at 100 %.
      const auto form = shownMainForm();
      newDocument(*form);
      const QAction *zoomIn = form->findChild<QAction *>(QStringLiteral("ZoomIn"));
      QVERIFY(zoomIn);
      // Once the command-state update has enabled the document's commands:
      QTRY_VERIFY(form->findChild<QAction *>(QStringLiteral("FileSave"))->isEnabled());
      QVERIFY(!zoomIn->isEnabled());
      QSKIP("this build zooms no view (TESMO_QT_PRIVATE is off)");
    }
  }

  void init()
  {
    m_form = shownMainForm();
    m_child = newDocument(*m_form);
    setRulerWidth(m_child, 604);
    m_edit = m_child->EditMDI;
    m_edit->setPlainText(QStringLiteral("Texte agrandi\nSecond paragraphe"));
    QTextCharFormat size;
    size.setFontPointSize(20);
    QTextCursor all(m_edit->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(size);
    m_edit->setModified(false);
    m_edit->setTextCursor(QTextCursor(m_edit->document()));
    QCoreApplication::processEvents();
  }

  void cleanup()
  {
    if (m_edit)
      m_edit->setModified(false);
    m_form.reset();
  }

  // Glyphs and pictures grow by the zoom; the document's text, formats and file do not change.
  void textAndPicturesGrowTheDocumentStays()
  {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QTextCursor end(m_edit->document());
    end.movePosition(QTextCursor::End);
    m_edit->setTextCursor(end);
    m_edit->insertPicture(picture);
    m_edit->setModified(false);
    m_child->EditMDIChange();
    m_edit->setTextCursor(QTextCursor(m_edit->document()));
    m_edit->clearFocus(); // no caret among the glyphs
    const QByteArray rtf = tesmo::rtf::writeRtf(m_edit->document());
    QCoreApplication::processEvents();
    const QRect text100 = inkBox(m_edit, dark);
    const QRect red100 = inkBox(m_edit, red);
    QVERIFY(!text100.isEmpty() && red100.width() >= 38);

    m_form->ActionListUpdate();
    QVERIFY(m_form->ZoomIn->isEnabled());
    for (int i = 0; i < 5; ++i)
      m_form->ZoomIn->trigger(); // 110, 125, 150, 175, 200
    QCOMPARE(m_child->Zoom(), 200);
    QCOMPARE(m_edit->Zoom(), 2.0);
    QCOMPARE(m_form->StatusBar->currentMessage(), QStringLiteral("Zoom : 200 %"));
    QCoreApplication::processEvents();
    const QRect text200 = inkBox(m_edit, dark);
    // The first line's glyphs: twice as tall, and the text starts twice as far in.
    QVERIFY2(qAbs(text200.height() - 2 * text100.height()) <= 3 && qAbs(text200.left() - 2 * text100.left()) <= 3,
             qPrintable(QStringLiteral("%1 %2").arg(text100.height()).arg(text200.height())));
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect red200 = inkBox(m_edit, red);
    QVERIFY2(qAbs(red200.width() - 2 * red100.width()) <= 2 && qAbs(red200.height() - 2 * red100.height()) <= 2,
             qPrintable(QStringLiteral("%1x%2 %3x%4").arg(red100.width()).arg(red100.height()).arg(red200.width()).arg(red200.height())));

    QVERIFY(!m_edit->Modified());
    QCOMPARE(m_form->StatusBar->Panels[1]->text(), QString());
    QCOMPARE(tesmo::rtf::writeRtf(m_edit->document()), rtf);
    m_form->ZoomNormal->trigger();
    QCOMPARE(m_child->Zoom(), 100);
    QCOMPARE(m_edit->lineWrapMode(), QTextEdit::WidgetWidth);
  }

  // The markers point at the indents at every zoom, the ruler's ticks spread with it, and the
  // same indent set by a drag of twice the distance at 200 %.
  void rulerFollowsTheZoom()
  {
    // The right marker beside the end of a right-aligned paragraph, at 100 % and at 200 %.
    QTextCursor second(m_edit->document()->findBlockByNumber(1));
    m_edit->setTextCursor(second);
    m_edit->Paragraph().setAlignment(TParaAttributes::taRightJustify);
    m_edit->Paragraph().setRightIndent(24);
    m_child->EditMDISelectionChange();
    QCoreApplication::processEvents();
    auto rightGap = [&] {
      QTextCursor end = second;
      end.movePosition(QTextCursor::EndOfBlock);
      const int x = m_child->Ruler->mapFromGlobal(m_edit->viewport()->mapToGlobal(m_edit->viewCursorRect(end).topLeft())).x();
      return centre(m_child->RightInd) - x;
    };
    const int gap100 = rightGap();
    m_form->ShowZoom(m_child, 200);
    QCoreApplication::processEvents();
    QVERIFY2(qAbs(rightGap() - gap100) <= 3, qPrintable(QStringLiteral("%1 %2").arg(gap100).arg(rightGap())));
    m_form->ShowZoom(m_child, 100);
    m_edit->setTextCursor(QTextCursor(m_edit->document()));
    m_edit->Paragraph().setFirstIndent(30);
    m_edit->Paragraph().setRightIndent(24);
    m_edit->setModified(false);
    m_child->EditMDISelectionChange();
    QCoreApplication::processEvents();
    const int offset100 = centre(m_child->FirstInd) - textStart();
    const int right100 = m_child->RightInd->Left();
    m_form->ShowZoom(m_child, 200);
    QCoreApplication::processEvents();
    QVERIFY2(qAbs(centre(m_child->FirstInd) - textStart() - offset100) <= 2,
             qPrintable(QStringLiteral("%1 %2").arg(centre(m_child->FirstInd)).arg(textStart())));
    QVERIFY(m_child->RightInd->Left() < right100); // twice as far from the right edge
    QVERIFY(!m_edit->Modified());

    // A click on a marker changes nothing, at any zoom.
    drag(m_child->LeftInd, 0);
    drag(m_child->FirstInd, 0);
    drag(m_child->RightInd, 0);
    QCOMPARE(m_edit->Paragraph().FirstIndent(), 30);
    QCOMPARE(m_edit->Paragraph().LeftIndent(), 0);
    QCOMPARE(m_edit->Paragraph().RightIndent(), 24);

    drag(m_child->LeftInd, 80);
    const int zoomedLeft = m_edit->Paragraph().LeftIndent();
    drag(m_child->RightInd, -40);
    const int zoomedRight = m_edit->Paragraph().RightIndent();
    m_form->ShowZoom(m_child, 100);
    m_edit->Paragraph().setLeftIndent(0);
    m_edit->Paragraph().setRightIndent(24);
    m_child->EditMDISelectionChange();
    drag(m_child->LeftInd, 40);
    drag(m_child->RightInd, -20);
    QVERIFY2(qAbs(m_edit->Paragraph().LeftIndent() - zoomedLeft) <= 1,
             qPrintable(QStringLiteral("%1 at 100 %, %2 at 200 %").arg(m_edit->Paragraph().LeftIndent()).arg(zoomedLeft)));
    QVERIFY2(qAbs(m_edit->Paragraph().RightIndent() - zoomedRight) <= 1,
             qPrintable(QStringLiteral("%1 at 100 %, %2 at 200 %").arg(m_edit->Paragraph().RightIndent()).arg(zoomedRight)));
    QCOMPARE(m_edit->Paragraph().LeftIndent(), 30); // 40 pixels: 30 points
  }

  // The pointer lands where the zoomed text is: a click puts the caret at the character drawn there.
  void clicksLandOnTheZoomedText()
  {
    m_form->ShowZoom(m_child, 250);
    QCoreApplication::processEvents();
    QTextCursor target(m_edit->document());
    target.setPosition(6); // "Texte |agrandi"
    const QRect at = m_edit->viewCursorRect(target);
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, {}, QPoint(at.left() + 1, at.center().y()));
    QCOMPARE(m_edit->textCursor().position(), 6);
    target.setPosition(m_edit->document()->findBlockByNumber(1).position() + 3);
    const QRect second = m_edit->viewCursorRect(target);
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, {}, QPoint(second.left() + 1, second.center().y()));
    QCOMPARE(m_edit->textCursor().position(), target.position());
    QVERIFY(!m_edit->Modified());
  }

  // Page Down at 200 % moves the caret by what the view shows, half as far in the text as at 100 %.
  void pageDownPagesTheZoomedView()
  {
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
      lines << QStringLiteral("Ligne %1").arg(i);
    m_edit->setPlainText(lines.join(u'\n'));
    m_edit->setModified(false);
    m_edit->setTextCursor(QTextCursor(m_edit->document()));
    QCoreApplication::processEvents();
    QTest::keyClick(m_edit, Qt::Key_PageDown);
    const int lines100 = m_edit->textCursor().blockNumber();
    QVERIFY(lines100 > 4);
    m_edit->setTextCursor(QTextCursor(m_edit->document()));
    m_form->ShowZoom(m_child, 200);
    QCoreApplication::processEvents();
    QTest::keyClick(m_edit, Qt::Key_PageDown);
    const int lines200 = m_edit->textCursor().blockNumber();
    QVERIFY2(qAbs(2 * lines200 - lines100) <= 2, qPrintable(QStringLiteral("%1 %2").arg(lines100).arg(lines200)));
    // The caret stays in view.
    QVERIFY(m_edit->viewport()->rect().contains(m_edit->viewCursorRect(m_edit->textCursor()).center()));
    QTest::keyClick(m_edit, Qt::Key_PageUp);
    QCOMPARE(m_edit->textCursor().blockNumber(), 0);
    QVERIFY(!m_edit->Modified());
  }

  // Ctrl and the wheel zoom in and out by steps, between 25 % and 500 %, per window.
  void wheelZoomsPerWindow()
  {
    auto wheel = [this](int delta) {
      const QPoint at(50, 20);
      QWheelEvent event(at, m_edit->viewport()->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(m_edit->viewport(), &event);
    };
    wheel(120);
    QCOMPARE(m_child->Zoom(), 110);
    QCOMPARE(m_form->StatusBar->currentMessage(), QStringLiteral("Zoom : 110 %"));
    for (int i = 0; i < 30; ++i)
      wheel(120);
    QCOMPARE(m_child->Zoom(), 500);
    for (int i = 0; i < 40; ++i)
      wheel(-120);
    QCOMPARE(m_child->Zoom(), 25);
    TMDIChildForm *other = newDocument(*m_form);
    QCOMPARE(other->Zoom(), 100);
    QCOMPARE(m_child->Zoom(), 25);
    QVERIFY(!m_edit->Modified());
  }
};

TESMO_APP_TEST_MAIN(TestZoom)
#include "tst_zoom.moc"
