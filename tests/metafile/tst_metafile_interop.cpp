// LibreOffice draws our icon-and-label pictures: the icon and the label of a linked object
// must be there when another program opens what we wrote.
#include "metafile/Metafile.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace tesmo::metafile;

class TestMetafileInterop : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void libreOfficeDrawsIconAndLabel_data();
  void libreOfficeDrawsIconAndLabel();

private:
  static QString run(const QString &program, const QStringList &arguments)
  {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
      return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAll());
    return QString::fromUtf8(process.readAll());
  }
};

void TestMetafileInterop::libreOfficeDrawsIconAndLabel_data()
{
  QTest::addColumn<QString>("label");
  QTest::newRow("accented name") << QStringLiteral("Rapport été.odt");
  QTest::newRow("cyrillic name") << QStringLiteral("Отчёт.txt");
}

void TestMetafileInterop::libreOfficeDrawsIconAndLabel()
{
  QFETCH(QString, label);
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");

  QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter(&icon).fillRect(6, 2, 20, 28, QColor(20, 60, 200));
  QSize himetric;
  const QByteArray wmf =
    iconAndLabelMetafile(icon, label, QFontDatabase::systemFont(QFontDatabase::GeneralFont), &himetric);

  // Through our reader and writer, as a document holding the picture is saved.
  const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\pict\\wmetafile8\\picw" +
                         QByteArray::number(himetric.width()) + "\\pich" + QByteArray::number(himetric.height()) +
                         "\n" + wmf.mid(22).toHex() + "}\\par}";
  QTextDocument document;
  QVERIFY(tesmo::rtf::readRtf(rtf, &document).ok);
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("objet.rtf")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(tesmo::rtf::writeRtf(&document));
  file.close();

  const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
  const QString log = run(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                    QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                    QStringLiteral("--outdir"), dir.path(), file.fileName()});
  const QString pdf = dir.filePath(QStringLiteral("objet.pdf"));
  QVERIFY2(QFile::exists(pdf), qPrintable(log));

  // The label as text LibreOffice drew, the icon as its blue.
  const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  QVERIFY2(text.contains(label), qPrintable(text));
  QVERIFY(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))})
            .isEmpty());
  const QImage page(dir.filePath(QStringLiteral("page.png")));
  QVERIFY(!page.isNull());
  int blue = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      blue += c.blue() > 150 && c.red() < 80;
    }
  QVERIFY2(blue > 50, "the icon is not on LibreOffice's page");
}

QTEST_MAIN(TestMetafileInterop)
#include "tst_metafile_interop.moc"
