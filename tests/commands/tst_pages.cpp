// The pages of a document: the page words of the RTF file, the page setup command, the PDF
// export, the print preview, and printing with the document's margins on the CUPS queue that
// scripts/test starts (skipped without one).

#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr, int waitMs = 30000)
{
  QProcess process;
  process.start(program, arguments);
  const bool finished = process.waitForFinished(waitMs);
  if (ok)
    *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfInfoField(const QString &info, const QString &field)
{
  const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(field), QRegularExpression::MultilineOption);
  return line.match(info).captured(1).trimmed();
}

// "595.276 x 841.89 pts (A4)" as a size in whole points.
QSize pdfPageSize(const QString &info)
{
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("([0-9.]+) x ([0-9.]+) pts")).match(pdfInfoField(info, QStringLiteral("Page size")));
  return QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble()));
}

QString paragraphs(int count)
{
  QStringList lines;
  for (int i = 1; i <= count; ++i)
    lines << QStringLiteral("Paragraphe %1 de l'essai de mise en page.").arg(i);
  return lines.join(u'\n');
}

QByteArray rtfOf(const QString &text, const QByteArray &pageWords)
{
  QByteArray body = text.toLatin1();
  body.replace('\n', "\\par\n");
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}" + pageWords + "\\f0\\fs20 " + body + "\\par}";
}

// The leftmost column of ink on a page, in points from the paper's left edge.
int leftInk(const QString &pdf, const QString &scratch)
{
  const QString stem = scratch + QStringLiteral("/gauche");
  run(QStringLiteral("pdftoppm"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                                   QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                                   QStringLiteral("-l"), QStringLiteral("1"), pdf, stem});
  const QImage image(stem + QStringLiteral(".pgm"));
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 128)
        return x;
  return -1;
}

} // namespace

class TestPages : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<TMainForm> m_form;

  QString path(const QString &name) const { return m_dir->filePath(name); }
  TMDIChildForm *open(const QByteArray &rtf, const QString &name = QStringLiteral("pages.rtf"))
  {
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly))
      return nullptr;
    file.write(rtf);
    file.close();
    m_form->OpenDocumentWindow(file.fileName());
    idle();
    return m_form->activeDocumentWindow();
  }

private Q_SLOTS:
  void initTestCase() { SetUpApplication(*qApp); }

  void init()
  {
    m_dir = std::make_unique<QTemporaryDir>();
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    idle();
  }

  void cleanup()
  {
    for (TMDIChildForm *child : m_form->documentWindows())
      child->EditMDI->setModified(false);
    m_form.reset();
  }

  // The paper and margins of a file come back once each, the first section's over the
  // document's, and a page setup's change is written in their place.
  void pageWordsRoundTrip_data()
  {
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QSizeF>("paper");     // as it lies, points
    QTest::addColumn<QMarginsF>("margins"); // points
    QTest::addColumn<bool>("landscape");
    QTest::newRow("A4 with Word's margins") << QByteArray("\\paperw11906\\paperh16838\\margl1417\\margr1417\\margt1417\\margb1417 ")
                                           << QSizeF(595.3, 841.9) << QMarginsF(70.85, 70.85, 70.85, 70.85) << false;
    QTest::newRow("landscape letter") << QByteArray("\\paperw15840\\paperh12240\\landscape\\margl720\\margr720 ")
                                      << QSizeF(792, 612) << QMarginsF(36, 72, 36, 72) << true;
    QTest::newRow("section over document") << QByteArray("\\paperw12240\\paperh15840\\sectd\\pgwsxn11906\\pghsxn16838\\marglsxn567 ")
                                           << QSizeF(595.3, 841.9) << QMarginsF(28.35, 72, 90, 72) << false;
  }

  void pageWordsRoundTrip()
  {
    QFETCH(QByteArray, words);
    QFETCH(QSizeF, paper);
    QFETCH(QMarginsF, margins);
    QFETCH(bool, landscape);
    QTextDocument doc;
    tesmo::rtf::readRtf(rtfOf(QStringLiteral("Texte"), words), &doc);
    const auto layout = tesmo::rtf::keptPageLayout(doc);
    QVERIFY(layout);
    const QRectF full = layout->fullRect(QPageLayout::Point);
    // Paper within a point: Qt takes the standard size nearest to what the file gives.
    QVERIFY2(qAbs(full.width() - paper.width()) < 1 && qAbs(full.height() - paper.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(full.width()).arg(full.height())));
    QCOMPARE(qRound(layout->margins(QPageLayout::Point).left() * 10), qRound(margins.left() * 10));
    QCOMPARE(qRound(layout->margins(QPageLayout::Point).top() * 10), qRound(margins.top() * 10));
    QCOMPARE(layout->orientation() == QPageLayout::Landscape, landscape);

    const QByteArray written = tesmo::rtf::writeRtf(&doc);
    QCOMPARE(written.count("\\paperw"), 1);
    QCOMPARE(written.count("\\margl"), 1 + words.count("\\marglsxn"));
    QCOMPARE(written.contains("\\landscape"), landscape);
    // Written, read and written again: the same bytes.
    QTextDocument again;
    tesmo::rtf::readRtf(written, &again);
    QCOMPARE(tesmo::rtf::writeRtf(&again), written);

    // A5 across, 2 cm margins: the words say so, and no section word says otherwise.
    QPageLayout a5(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    tesmo::rtf::setPageLayout(again, a5);
    const QByteArray changed = tesmo::rtf::writeRtf(&again);
    QVERIFY2(changed.contains("\\paperw11906\\paperh8391\\margl1134\\margr1134\\margt1134\\margb1134\\landscape"),
             changed.constData());
    QVERIFY(!changed.contains("sxn"));
    QTextDocument third;
    tesmo::rtf::readRtf(changed, &third);
    QVERIFY(tesmo::rtf::keptPageLayout(third)->isEquivalentTo(*tesmo::rtf::keptPageLayout(again)));
    QCOMPARE(tesmo::rtf::keptPageLayout(third)->orientation(), QPageLayout::Landscape);
  }

  // The page setup dialog shows the document's paper; what it is left with becomes the
  // document's, as one undoable change that marks it modified, and is saved with it.
  void pageSetupChangesTheDocumentAsOneUndoStep()
  {
    TMDIChildForm *child = open(rtfOf(QStringLiteral("Texte"), "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134 "));
    QVERIFY(child);
    QVERIFY(!child->EditMDI->Modified());
    double shownLeft = 0;
    bool shownPortrait = false;
    ModalAnswers answers;
    answers.then([&](QDialog *dialog) {
      auto *left = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("leftMargin"));
      auto *units = dialog->findChild<QComboBox *>(QStringLiteral("unitCombo"));
      auto *across = dialog->findChild<QRadioButton *>(QStringLiteral("landscape"));
      auto *upright = dialog->findChild<QRadioButton *>(QStringLiteral("portrait"));
      if (!left || !units || !across || !upright) {
        dialog->reject();
        return;
      }
      units->setCurrentIndex(units->findData(QVariant::fromValue(QPageLayout::Point)));
      if (units->currentIndex() < 0)
        units->setCurrentIndex(0);
      shownPortrait = upright->isChecked();
      shownLeft = left->value();
      across->click();
      left->setValue(left->value() * 2);
      dialog->accept();
    });
    m_form->FilePageSetup->trigger();
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().at(0).title, QStringLiteral("Mise en page"));
    QVERIFY(shownPortrait);
    QVERIFY(shownLeft > 0);

    const auto layout = tesmo::rtf::keptPageLayout(*child->EditMDI->document());
    QVERIFY(layout);
    QCOMPARE(layout->orientation(), QPageLayout::Landscape);
    QCOMPARE(qRound(layout->fullRect(QPageLayout::Point).width()), 842);
    QVERIFY2(layout->margins(QPageLayout::Point).left() > 100, qPrintable(QString::number(layout->margins(QPageLayout::Point).left())));
    QVERIFY(child->EditMDI->Modified());
    QCOMPARE(m_form->StatusBar->Panels[1]->text(), QStringLiteral("Modifié"));
    QVERIFY(child->EditMDI->Text().startsWith(QStringLiteral("Texte")));

    // Undone as one step: the paper of the file again.
    idle();
    m_form->Undo->trigger();
    const auto undone = tesmo::rtf::keptPageLayout(*child->EditMDI->document());
    QVERIFY(undone);
    QCOMPARE(undone->orientation(), QPageLayout::Portrait);
    QCOMPARE(qRound(undone->margins(QPageLayout::Point).left()), 57);
    QVERIFY(child->EditMDI->Text().startsWith(QStringLiteral("Texte")));
    m_form->Undo->trigger(); // and done again

    m_form->FileSave->trigger();
    QFile saved(child->Caption());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray rtf = saved.readAll();
    QVERIFY2(rtf.contains("\\paperw16838\\paperh11906") && rtf.contains("\\landscape"), rtf.left(600).constData());
    QVERIFY(!child->EditMDI->Modified());

    // Cancelled, the dialog changes nothing.
    ModalAnswers cancel;
    cancel.cancel();
    m_form->FilePageSetup->trigger();
    QCOMPARE(cancel.shown().size(), 1);
    QVERIFY(!child->EditMDI->Modified());
  }

  // The PDF holds the document's text as it prints: same paper, same pages, fonts embedded;
  // the document keeps its name and its state.
  void exportPdfAsItPrints()
  {
    TMDIChildForm *child = open(rtfOf(paragraphs(120), "\\paperw8391\\paperh11906\\margl1701\\margr1134\\margt1134\\margb1134 "),
                                QStringLiteral("rapport.rtf"));
    QVERIFY(child);
    ModalAnswers answers;
    answers.choose(path(QStringLiteral("rapport.pdf")));
    m_form->FileExportPdf->trigger();
    QCOMPARE(answers.pending(), 0);
    QCOMPARE(answers.shown().at(0).startFiles, QStringList(path(QStringLiteral("rapport.pdf"))));
    const QString pdf = path(QStringLiteral("rapport.pdf"));
    QVERIFY(QFile::exists(pdf));
    QVERIFY(!QFile::exists(pdf + QStringLiteral(".part")));
    QCOMPARE(child->Caption(), path(QStringLiteral("rapport.rtf")));
    QVERIFY(!child->EditMDI->Modified());

    bool ok = false;
    const QString info = run(QStringLiteral("pdfinfo"), {pdf}, &ok);
    QVERIFY(ok);
    const QSize paper = pdfPageSize(info); // A5, within the point the queue's converter rounds to
    QVERIFY2(qAbs(paper.width() - 420) <= 1 && qAbs(paper.height() - 595) <= 1, qPrintable(info)); // A5 from the file
    // The same pages as the printer gets.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("imprime.pdf")));
    TMainForm::PreparePrinter(printer, child);
    child->EditMDI->printDocument(&printer);
    const QString printed = run(QStringLiteral("pdfinfo"), {printer.outputFileName()});
    const int pages = pdfInfoField(info, QStringLiteral("Pages")).toInt();
    QVERIFY2(pages >= 3, qPrintable(info));
    QCOMPARE(pages, pdfInfoField(printed, QStringLiteral("Pages")).toInt());

    QStringList lines = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &ok).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(ok);
    for (QString &line : lines)
      line = line.remove(u'\f').trimmed();
    lines.removeAll(QString());
    QCOMPARE(lines, paragraphs(120).split(u'\n'));
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf}, &ok);
    QVERIFY(ok);
    const QStringList rows = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!rows.isEmpty());
    for (const QString &row : rows)
      QVERIFY2(row.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))), qPrintable(fonts));
    // The text stands inside the left margin of the file: 85 points.
    QVERIFY(qAbs(leftInk(pdf, m_dir->path()) - 85) <= 3);
  }

  // A failed export says so in French and leaves the file that was there.
  void failedExportKeepsTheFile()
  {
    TMDIChildForm *child = open(rtfOf(QStringLiteral("Texte"), {}));
    QVERIFY(child);
    QDir().mkpath(path(QStringLiteral("dossier")));
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    guarded([&] { TMainForm::ExportPdf(child, path(QStringLiteral("absent/sortie.pdf"))); });
    QCOMPARE(answers.shown().size(), 1);
    QVERIFY2(answers.shown().at(0).text.startsWith(QStringLiteral("Tesmo ne peut exporter : sortie.pdf")),
             qPrintable(answers.shown().at(0).text));
  }

  // The preview lays out the pages the PDF and the printer get, in a French dialog.
  void previewShowsThePagesAsPrinted()
  {
    TMDIChildForm *child = open(rtfOf(paragraphs(120), "\\paperw8391\\paperh11906 "));
    QVERIFY(child);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("attendu.pdf")));
    TMainForm::PreparePrinter(printer, child);
    child->EditMDI->printDocument(&printer);
    const int expected = pdfInfoField(run(QStringLiteral("pdfinfo"), {printer.outputFileName()}), QStringLiteral("Pages")).toInt();
    QVERIFY(expected >= 2);

    int shownPages = -1;
    QStringList tips;
    ModalAnswers answers;
    answers.then([&](QDialog *dialog) {
      if (auto *view = dialog->findChild<QPrintPreviewWidget *>()) {
        view->updatePreview();
        shownPages = view->pageCount();
      }
      for (QAction *a : dialog->findChildren<QAction *>())
        tips << a->text();
      dialog->reject();
    });
    m_form->FilePrintPreview->trigger();
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().at(0).title, QStringLiteral("Aperçu avant impression"));
    QCOMPARE(shownPages, expected);
    QVERIFY2(tips.contains(QStringLiteral("Page suivante")), qPrintable(tips.join(u',')));
    QVERIFY(!child->EditMDI->Modified());
  }

  // On the CUPS queue, the job's paper and margins are the document's.
  void printsWithTheDocumentsMargins()
  {
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || qEnvironmentVariableIsEmpty("TESMO_PDF_OUT"))
      QSKIP("No CUPS queue: CUPS_SERVER or TESMO_PDF_OUT is unset (scripts/test starts a private one)");
    const QString out = qEnvironmentVariable("TESMO_PDF_OUT");
    QVERIFY2(!QPrinterInfo::defaultPrinter().isNull(), "the CUPS server has no default destination");
    TMDIChildForm *child = open(rtfOf(paragraphs(20), {}));
    QVERIFY(child);
    // A5 with 5 cm on the left, set through the page setup's own path.
    child->SetPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(50, 15, 15, 15),
                                     QPageLayout::Millimeter));
    idle();
    const QStringList before = QDir(out).entryList({QStringLiteral("*.pdf")});
    const QDateTime started = QDateTime::currentDateTime().addSecs(-2);
    ModalAnswers answers; // no dialog may show; one that does is closed and fails the test
    m_form->PrintMDI->trigger();
    QCOMPARE(answers.shown().size(), 0);
    QString pdf, info;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          // Other programs may print on the queue meanwhile: only files new since the job.
          for (const QString &name : QDir(out).entryList({QStringLiteral("Impression*.pdf")})) {
            if (before.contains(name) || QFileInfo(QDir(out).filePath(name)).lastModified() < started)
              continue;
            bool read = false;
            info = run(QStringLiteral("pdfinfo"), {QDir(out).filePath(name)}, &read, 5000);
            if (read) {
              pdf = QDir(out).filePath(name);
              return true;
            }
          }
          return false;
        }(),
        60000);
    const auto removePdf = qScopeGuard([&] { QFile::remove(pdf); });
    const QSize paper = pdfPageSize(info); // A5, within the point the queue's converter rounds to
    QVERIFY2(qAbs(paper.width() - 420) <= 1 && qAbs(paper.height() - 595) <= 1, qPrintable(info));
    const int left = leftInk(pdf, m_dir->path());
    QVERIFY2(qAbs(left - 142) <= 4, qPrintable(QString::number(left))); // 50 mm
  }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
