// Inserted pictures and linked files as LibreOffice shows them: the saved document turned into
// a PDF by LibreOffice, whose pictures must be the inserted picture and the link's icon.

#include "OleOperations.h"
#include "richedit/TRichEdit.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool run(const QString &dir, const QString &program, const QStringList &arguments, QString *log)
{
  QProcess process;
  process.setWorkingDirectory(dir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir); // a profile of its own
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted() || !process.waitForFinished(180000)) {
    process.kill();
    process.waitForFinished();
    *log = program + QStringLiteral(" did not run or finish");
    return false;
  }
  *log = QString::fromLocal8Bit(process.readAll());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestInsertInterop : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void libreOfficeShowsInsertedObjects();
};

void TestInsertInterop::libreOfficeShowsInsertedObjects()
{
  if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
    QFAIL("soffice and pdfimages are needed (scripts/setup.sh installs them)");
  QTemporaryDir dir;
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  QVERIFY(red.save(dir.filePath(QStringLiteral("rouge.bmp"))));
  QFile notes(dir.filePath(QStringLiteral("notes.txt")));
  QVERIFY(notes.open(QIODevice::WriteOnly));
  notes.write("notes\n");
  notes.close();

  TRichEdit edit;
  SetRichEditOleCallback(&edit, TRichEditOleCallback::Create());
  edit.setText(QStringLiteral("Image : "));
  edit.setSelStart(8);
  InsertPictures(&edit, {dir.filePath(QStringLiteral("rouge.bmp"))});
  edit.setSelText(QStringLiteral(" lien : "));
  InsertLinkedFiles(&edit, {notes.fileName()});
  QCOMPARE(edit.Text().size(), 8 + 1 + 8 + 1);
  const QString rtf = dir.filePath(QStringLiteral("objets.rtf"));
  edit.Lines().SaveToFile(rtf);

  QString log;
  QVERIFY2(run(dir.path(), QStringLiteral("soffice"),
               {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                dir.path(), rtf},
               &log),
           qPrintable(log));
  const QString pdf = dir.filePath(QStringLiteral("objets.pdf"));
  QVERIFY2(QFile::exists(pdf), qPrintable(log));
  QVERIFY2(run(dir.path(), QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("img"))}, &log),
           qPrintable(log));
  bool redPicture = false;
  bool iconPicture = false;
  for (const QFileInfo &file : QDir(dir.path()).entryInfoList({QStringLiteral("img*.png")})) {
    const QImage image(file.filePath());
    if (image.isNull() || image.width() < 8 || image.height() < 8)
      continue;
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    if (middle.red() > 200 && middle.green() < 60 && middle.blue() < 60)
      redPicture = true;
    else if (image.height() > 20 && image.width() >= 32) // the icon above its name
      iconPicture = true;
  }
  QVERIFY(redPicture);
  QVERIFY(iconPicture);
}

QTEST_MAIN(TestInsertInterop)
#include "tst_insertinterop.moc"
