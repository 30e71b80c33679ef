// Kept groups in the editor: they travel with copy and paste, text typed beside them stays text,
// and the page the file asked for is the page printed.

#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/RtfWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

namespace {

const QByteArray kDocument =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
    "\\paperw16838\\paperh11906\\margl2835\\margr1134\\margt1701\\margb1134\\landscape\\sectd"
    "{\\header \\pard En-t\\'eate\\par}"
    "\\pard Avant {\\*\\bkmkstart ici}mot{\\*\\bkmkend ici} suite{\\super\\chftn}{\\footnote \\pard {\\f1 Note.}}"
    " fin.\\par}";

std::unique_ptr<TRichEdit> editWith(const QByteArray &rtf, const QString &folder)
{
  auto edit = std::make_unique<TRichEdit>();
  edit->resize(600, 400);
  const QString path = folder + QStringLiteral("/source.rtf");
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    file.write(rtf);
  file.close();
  edit->Lines().LoadFromFile(path);
  return edit;
}

} // namespace

class KeptEditorTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void copyAndPasteCarryKeptGroups();
  void typingBesideKeptGroupsIsText();
  void printsOnTheFilesPage();
  void footnoteShownOverItsMark();
};

void KeptEditorTest::copyAndPasteCarryKeptGroups()
{
  QTemporaryDir dir;
  auto source = editWith(kDocument, dir.path());
  source->selectAll();
  source->copy();
  // Other programs get the text the user sees.
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Avant mot suite1 fin."));
  auto target = std::make_unique<TRichEdit>();
  target->paste();
  const QByteArray pasted = tesmo::rtf::writeRtf(target->document());
  static const QRegularExpression bookmark(QStringLiteral(R"re(\{\\\*\\bkmkstart ici\}.*mot.*\{\\\*\\bkmkend ici\})re"));
  QVERIFY2(bookmark.match(QString::fromLatin1(pasted)).hasMatch(), pasted.constData());
  QVERIFY2(pasted.contains("\\chftn"), pasted.constData());
  static const QRegularExpression note(QStringLiteral(R"(\{\\footnote \\pard \{\\f(\d+) Note\.\}\})"));
  const auto m = note.match(QString::fromLatin1(pasted));
  QVERIFY2(m.hasMatch(), pasted.constData());
  QVERIFY2(pasted.contains(QStringLiteral("{\\f%1\\f").arg(m.captured(1)).toLatin1() + "modern\\fcharset0 Courier New;}"),
           "the footnote's font is named in the new table");
  // The document's own settings are not the selection's: they stay with their document.
  QVERIFY(!pasted.contains("\\paperw"));
  QCOMPARE(target->document()->toPlainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("Avant mot suite1 fin."));
}

void KeptEditorTest::typingBesideKeptGroupsIsText()
{
  QTemporaryDir dir;
  auto edit = editWith(kDocument, dir.path());
  edit->show();
  QVERIFY(QTest::qWaitForWindowExposed(edit.get()));
  // Right after the bookmark's end, then between the footnote's number and its note.
  const QString text = edit->document()->toRawText();
  edit->setSelStart(int(text.indexOf(QStringLiteral(" suite"))));
  edit->setSelLength(0);
  QTest::keyClicks(edit->viewport(), QStringLiteral("XY"));
  edit->setSelStart(int(edit->document()->toRawText().indexOf(QStringLiteral(" fin"))) - 1);
  QTest::keyClicks(edit->viewport(), QStringLiteral("Z"));
  const QByteArray written = tesmo::rtf::writeRtf(edit->document());
  QCOMPARE(written.count("\\bkmkend"), 1);
  QCOMPARE(written.count("\\footnote"), 1);
  QCOMPARE(written.count("\\chftn"), 1);
  QVERIFY2(written.contains("XY suite"), written.constData());
  QVERIFY2(written.contains("{\\super Z}"), written.constData()); // superscript like the number, but text
}

void KeptEditorTest::printsOnTheFilesPage()
{
  QTemporaryDir dir;
  auto edit = editWith(kDocument, dir.path());
  const auto layout = tesmo::rtf::keptPageLayout(*edit->document());
  QVERIFY(layout);
  QCOMPARE(layout->orientation(), QPageLayout::Landscape);
  QCOMPARE(layout->pageSize().id(), QPageSize::A4);
  const QMarginsF mm = layout->margins(QPageLayout::Millimeter);
  QCOMPARE(qRound(mm.left()), 50); // 2835 twips
  QCOMPARE(qRound(mm.top()), 30);  // 1701 twips

  // Printed the way Print does, into a PDF: the paper is the file's, the text starts at its
  // left margin.
  const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
  {
    QPdfWriter writer(pdf);
    writer.setResolution(300);
    writer.setPageLayout(*layout);
    edit->printDocument(&writer);
  }
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (pdftotext.isEmpty())
    QSKIP("pdftotext is not installed");
  QProcess process;
  process.start(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  QVERIFY(process.waitForFinished(30000));
  const QString html = QString::fromUtf8(process.readAllStandardOutput());
  static const QRegularExpression page(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re"));
  static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Avant</word>)re"));
  const auto p = page.match(html);
  const auto w = word.match(html);
  QVERIFY2(p.hasMatch() && w.hasMatch(), qPrintable(html));
  QVERIFY2(qAbs(p.captured(1).toDouble() - 841.9) < 2 && qAbs(p.captured(2).toDouble() - 595.3) < 2, qPrintable(p.captured(0)));
  QVERIFY2(qAbs(w.captured(1).toDouble() - 2835 / 20.0) < 4, qPrintable(w.captured(0))); // points from the paper's edge
  QVERIFY2(qAbs(w.captured(2).toDouble() - 1701 / 20.0) < 12, qPrintable(w.captured(0)));
  // The footnote is printed after the text, the document left as it was.
  QVERIFY2(html.indexOf(QStringLiteral(">Note.</word>")) > html.indexOf(QStringLiteral(">fin.</word>")), qPrintable(html));
  QVERIFY(!edit->document()->toPlainText().contains(QStringLiteral("Note.")));
}

void KeptEditorTest::footnoteShownOverItsMark()
{
  QTemporaryDir dir;
  auto edit = editWith(kDocument, dir.path());
  edit->show();
  QVERIFY(QTest::qWaitForWindowExposed(edit.get()));
  QTextCursor mark = edit->document()->find(QStringLiteral("1"));
  QVERIFY(mark.charFormat().boolProperty(tesmo::model::FootnoteMark));
  mark.setPosition(mark.selectionStart());
  const QRect before = edit->cursorRect(mark);
  mark.movePosition(QTextCursor::NextCharacter);
  const QRect after = edit->cursorRect(mark);
  const auto hover = [&](QPoint point) {
    QHelpEvent event(QEvent::ToolTip, point, edit->viewport()->mapToGlobal(point));
    QApplication::sendEvent(edit->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // Over the text beside it, nothing; over the mark, the note.
  QCOMPARE(hover(QPoint(before.left() - 20, before.center().y())), QString());
  QVERIFY2(hover(QPoint((before.left() + after.left()) / 2, before.center().y())).contains(QStringLiteral("Note.")),
           qPrintable(QToolTip::text()));
}

QTEST_MAIN(KeptEditorTest)
#include "tst_kept_editor.moc"
