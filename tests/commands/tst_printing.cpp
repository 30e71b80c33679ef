// Printing on a real CUPS queue: the PDF queue that scripts/test sets up as the default
// destination (CUPS_SERVER names its cupsd, TESMO_PDF_OUT the folder cups-pdf writes to).

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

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

  void printsTheWholeDocumentAsOneJobTitledImpression()
  {
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
      QSKIP("No CUPS queue: CUPS_SERVER is unset (scripts/test starts a private one with a PDF queue)");
    const QString out = qEnvironmentVariable("TESMO_PDF_OUT");
    if (out.isEmpty())
      QSKIP("TESMO_PDF_OUT is unset: the folder where cups-pdf writes is unknown");
    QVERIFY2(!QPrinterInfo::defaultPrinter().isNull(), "the CUPS server has no default destination");

    TMainForm form;
    form.show();
    form.NewExecute();
    TMDIChildForm *child = form.activeDocumentWindow();
    QVERIFY(child);
    child->EditMDI->setPlainText(paragraphs(150));

    // The same document on the same printer, written to a local PDF: the pages to expect.
    QTemporaryDir dir;
    QPrinter local(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    local.setOutputFileName(dir.filePath(QStringLiteral("attendu.pdf")));
    child->EditMDI->document()->print(&local);
    bool ok = false;
    const int expectedPages =
        pdfInfoField(run(QStringLiteral("pdfinfo"), {local.outputFileName()}, &ok), QStringLiteral("Pages")).toInt();
    QVERIFY(ok);
    QVERIFY(expectedPages >= 2);

    const QSet<QString> before = pdfsIn(out);
    ModalAnswers answers; // no dialog may show
    form.PrintMDI->trigger();
    QCOMPARE(answers.shown().size(), 0);

    // cups-pdf writes the file while the job runs: it is done once pdfinfo can read it.
    QString pdf, info;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QSet<QString> added = pdfsIn(out) - before;
          if (added.isEmpty())
            return false;
          pdf = QDir(out).filePath(*added.begin());
          bool read = false;
          info = run(QStringLiteral("pdfinfo"), {pdf}, &read);
          return read;
        }(),
        60000);
    QVERIFY2(pdfInfoField(info, QStringLiteral("Title")).contains(QStringLiteral("Impression")), qPrintable(info));
    QCOMPARE(pdfInfoField(info, QStringLiteral("Pages")).toInt(), expectedPages);
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified();
    QVERIFY(text.contains(QStringLiteral("Paragraphe 1 de l'essai")));
    QVERIFY(text.contains(QStringLiteral("Paragraphe 150 de l'essai")));
    const QString lastPage = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(expectedPages),
                                                              QStringLiteral("-l"), QString::number(expectedPages),
                                                              pdf, QStringLiteral("-")});
    QVERIFY(lastPage.contains(QStringLiteral("Paragraphe 150 de l'essai")));
    child->EditMDI->setModified(false);
  }

  // With no printer at all the error reaches the default error dialog, in French. Run in a
  // child process, whose libcups has never seen a server.
  void noPrinterIsReportedInTheErrorDialog()
  {
    if (qEnvironmentVariableIsSet("TESMO_NO_PRINTER_CHILD")) {
      QVERIFY(QPrinterInfo::availablePrinters().isEmpty());
      TMainForm form;
      form.show();
      form.NewExecute();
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
