// Printing on a real CUPS queue: the PDF queue that scripts/test sets up as the default
// destination (CUPS_SERVER names its cupsd, TESMO_PDF_OUT the folder cups-pdf writes to).

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {


// Shows the main window and closes what it opened from this test's own command line.
void showWithoutDocuments(TMainForm &form)
{
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  idle();
  for (TMDIChildForm *child : form.documentWindows())
    qobject_cast<QWidget *>(child->parent())->close();
  idle();
}

QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
  QProcess process;
  process.start(program, arguments);
  const bool finished = process.waitForFinished(30000);
  if (ok)
    *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfInfoField(const QString &info, const QString &field)
{
  const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(field), QRegularExpression::MultilineOption);
  return line.match(info).captured(1).trimmed();
}

QSet<QString> pdfsIn(const QString &folder)
{
  const QStringList names = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
  return QSet<QString>(names.begin(), names.end());
}

// The middle rows of the bands of ink on a page, top to bottom: where its lines of text stand.
// The page number at the foot is left out: its few pixels merge differently once rasterised.
QList<int> inkBands(const QString &pdf, int page, const QString &scratch)
{
  const QString stem = scratch + QStringLiteral("/page");
  run(QStringLiteral("pdftoppm"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("50"),
                                   QStringLiteral("-gray"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                   QString::number(page), QStringLiteral("-l"), QString::number(page), pdf, stem});
  const QImage image(stem + QStringLiteral(".pgm"));
  QList<int> bands;
  int start = -1;
  const int bottom = image.height() * 9 / 10;
  for (int y = 0; y <= bottom; ++y) {
    bool ink = false;
    for (int x = 0; y < bottom && x < image.width() && !ink; ++x)
      ink = qGray(image.pixel(x, y)) < 128;
    if (ink && start < 0)
      start = y;
    if (!ink && start >= 0) {
      bands << (start + y - 1) / 2;
      start = -1;
    }
  }
  return bands;
}

QString paragraphs(int count)
{
  QStringList lines;
  for (int i = 1; i <= count; ++i)
    lines << QStringLiteral("Paragraphe %1 de l'essai d'impression.").arg(i);
  return lines.join(u'\n');
}

} // namespace

class TestPrinting : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { SetUpApplication(*qApp); }

  void printsTheWholeDocumentAsOneJobTitledImpression_data()
  {
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("typed in a new document") << false;
    QTest::newRow("opened from an RTF file in 10-point Arial") << true;
  }

  void printsTheWholeDocumentAsOneJobTitledImpression()
  {
    QFETCH(bool, fromFile);
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
      QSKIP("No CUPS queue: CUPS_SERVER is unset (scripts/test starts a private one with a PDF queue)");
    const QString out = qEnvironmentVariable("TESMO_PDF_OUT");
    if (out.isEmpty())
      QSKIP("TESMO_PDF_OUT is unset: the folder where cups-pdf writes is unknown");
    QVERIFY2(!QPrinterInfo::defaultPrinter().isNull(), "the CUPS server has no default destination");

    QTemporaryDir dir;
    TMainForm form;
    showWithoutDocuments(form);
    if (fromFile) {
      const QString file = dir.filePath(QStringLiteral("essai.rtf"));
      QFile rtf(file);
      QVERIFY(rtf.open(QIODevice::WriteOnly));
      rtf.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ");
      rtf.write(paragraphs(150).replace(u'\n', QStringLiteral("\\par\n")).toLatin1());
      rtf.write("\\par}");
      rtf.close();
      form.OpenDocumentWindow(file);
    } else {
      form.NewExecute();
    }
    TMDIChildForm *child = form.activeDocumentWindow();
    QVERIFY(child);
    if (!fromFile)
      child->EditMDI->setPlainText(paragraphs(150));
    QVERIFY(child->EditMDI->Text().contains(QStringLiteral("Paragraphe 150 ")));
    idle();

    // The same document on the same printer, written to a local PDF: the pages to expect.
    QPrinter local(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    local.setOutputFileName(dir.filePath(QStringLiteral("attendu.pdf")));
    child->EditMDI->printDocument(&local);
    bool ok = false;
    const int expectedPages =
        pdfInfoField(run(QStringLiteral("pdfinfo"), {local.outputFileName()}, &ok), QStringLiteral("Pages")).toInt();
    QVERIFY(ok);
    // 150 lines at a readable size take several pages.
    QVERIFY2(expectedPages >= 2, "150 paragraphs printed on one page: the printed text is far too small");

    const QSet<QString> before = pdfsIn(out);
    ModalAnswers answers; // no dialog may show
    if (fromFile)
      QTest::keyClick(child->EditMDI, Qt::Key_F5); // the key alone prints
    else
      form.PrintMDI->trigger();
    QCOMPARE(answers.shown().size(), 0);

    // cups-pdf writes the file while the job runs: it is done once pdfinfo can read it. Other
    // programs may print on the same queue meanwhile; this job is the new one titled
    // Impression (cups-pdf names its files after the title).
    QString pdf, info;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QString &name : pdfsIn(out) - before) {
            if (!name.startsWith(QLatin1String("Impression")))
              continue;
            bool read = false;
            const QString candidate = QDir(out).filePath(name);
            info = run(QStringLiteral("pdfinfo"), {candidate}, &read);
            if (read) {
              pdf = candidate;
              return true;
            }
          }
          return false;
        }(),
        60000);
    const auto removePdf = qScopeGuard([&] { QFile::remove(pdf); });
    QVERIFY2(pdfInfoField(info, QStringLiteral("Title")).contains(QStringLiteral("Impression")), qPrintable(info));
    QCOMPARE(pdfInfoField(info, QStringLiteral("Pages")).toInt(), expectedPages);

    // The queue turns the job into PostScript and back, which leaves no extractable text:
    // compare where the lines stand on each page instead.
    for (int page = 1; page <= expectedPages; ++page) {
      const QList<int> expected = inkBands(local.outputFileName(), page, dir.path());
      const QList<int> printed = inkBands(pdf, page, dir.path());
      QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("page %1 is blank").arg(page)));
      auto show = [](const QList<int> &l) { QStringList t; for (int v : l) t << QString::number(v); return t.join(u' '); };
      QVERIFY2(printed.size() == expected.size(), qPrintable(show(printed) + QStringLiteral(" / ") + show(expected)));
      for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(qAbs(printed.at(i) - expected.at(i)) <= 2,
                 qPrintable(QStringLiteral("page %1, line %2: row %3, expected %4")
                                .arg(page).arg(i + 1).arg(printed.at(i)).arg(expected.at(i))));
    }
    child->EditMDI->setModified(false);
  }

  // The printout holds the document's text and nothing else: no page numbers at the feet.
  void printoutIsTheDocumentAlone()
  {
    QTemporaryDir dir;
    TMainForm form;
    showWithoutDocuments(form);
    form.NewExecute();
    TMDIChildForm *child = form.activeDocumentWindow();
    QVERIFY(child);
    child->EditMDI->setPlainText(paragraphs(150));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("sortie.pdf")));
    child->EditMDI->printDocument(&printer);
    bool ok = false;
    const int pages = pdfInfoField(run(QStringLiteral("pdfinfo"), {printer.outputFileName()}, &ok),
                                   QStringLiteral("Pages")).toInt();
    QVERIFY(ok);
    QVERIFY2(pages >= 3, "150 paragraphs printed on fewer than three pages: the text is far too small");
    const QString text = run(QStringLiteral("pdftotext"), {printer.outputFileName(), QStringLiteral("-")}, &ok);
    QVERIFY(ok);
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
      line = line.remove(u'\f').trimmed();
    lines.removeAll(QString());
    QCOMPARE(lines, paragraphs(150).split(u'\n'));
    child->EditMDI->setModified(false);
  }

  // With no printer at all the error reaches the default error dialog, in French. Run in a
  // child process, whose libcups has never seen a server.
  void noPrinterIsReportedInTheErrorDialog()
  {
    if (qEnvironmentVariableIsSet("TESMO_NO_PRINTER_CHILD")) {
      QVERIFY(QPrinterInfo::availablePrinters().isEmpty());
      TMainForm form;
      showWithoutDocuments(form);
      form.NewExecute();
      idle();
      ModalAnswers answers;
      answers.press(QMessageBox::Ok);
      form.PrintMDI->trigger();
      QCOMPARE(answers.shown().size(), 1);
      QCOMPARE(answers.shown().at(0).title, QStringLiteral("Tesmo"));
      QVERIFY2(answers.shown().at(0).text.contains(QStringLiteral("imprimante")),
               qPrintable(answers.shown().at(0).text));
      QVERIFY(form.isVisible()); // the program goes on
      form.activeDocumentWindow()->EditMDI->setModified(false);
      return;
    }
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESMO_NO_PRINTER_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("CUPS_SERVER"), dir.filePath(QStringLiteral("aucun.sock")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noPrinterIsReportedInTheErrorDialog")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitCode() == 0, child.readAll().constData());
  }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
