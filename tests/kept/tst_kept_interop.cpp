// What we keep, LibreOffice and AbiWord find again: the kept-groups documents saved by us are
// read by the peers with their headers, footnotes, comments, bookmarks, title and page.

#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

namespace {

constexpr int kTimeoutMs = 180000;

bool run(const QString &program, const QStringList &arguments, const QString &home, QString *log)
{
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home); // the peers' settings stay out of the user's
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  const bool finished = process.waitForStarted() && process.waitForFinished(kTimeoutMs);
  *log = QString::fromLocal8Bit(process.readAll());
  if (!finished) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class KeptInteropTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void peersFindWhatWeKept_data();
  void peersFindWhatWeKept();

private:
  QTemporaryDir m_dir;
  QString m_libreOfficeOut;
  QStringList m_files;
};

void KeptInteropTest::initTestCase()
{
  QVERIFY(m_dir.isValid());
  const QDir data(QStringLiteral(TESMO_TEST_DATA));
  for (const QString &name : data.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name)) {
    QFile in(data.filePath(name));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QTextDocument doc;
    QVERIFY(tesmo::rtf::readRtf(in.readAll(), &doc).ok);
    const QString ours = m_dir.filePath(QStringLiteral("ours-") + name);
    QFile out(ours);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(tesmo::rtf::writeRtf(&doc));
    m_files << ours;
  }
  // One LibreOffice start for all the files.
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty())
    return;
  m_libreOfficeOut = m_dir.filePath(QStringLiteral("lo"));
  QDir().mkpath(m_libreOfficeOut);
  QString log;
  const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lo-profile"))).toString();
  QVERIFY2(run(soffice, QStringList{QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                    QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("fodt"),
                                    QStringLiteral("--outdir"), m_libreOfficeOut} + m_files,
               m_dir.path(), &log),
           qPrintable(log));
}

void KeptInteropTest::peersFindWhatWeKept_data()
{
  QTest::addColumn<QString>("ours");
  for (const QString &file : std::as_const(m_files))
    QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
}

void KeptInteropTest::peersFindWhatWeKept()
{
  QFETCH(QString, ours);
  const QString name = QFileInfo(ours).completeBaseName();
  if (m_libreOfficeOut.isEmpty())
    QSKIP("LibreOffice is not installed");
  QFile fodt(m_libreOfficeOut + u'/' + name + QStringLiteral(".fodt"));
  QVERIFY2(fodt.open(QIODevice::ReadOnly), qPrintable(fodt.fileName()));
  const QString odf = QString::fromUtf8(fodt.readAll());
  // A4 in every file, in the unit of LibreOffice's locale.
  QVERIFY2(odf.contains(QStringLiteral("fo:page-width=\"8.2681in\"")) || odf.contains(QStringLiteral("fo:page-width=\"21.001cm\""))
               || odf.contains(QStringLiteral("fo:page-width=\"21cm\"")),
           qPrintable(QStringLiteral("LibreOffice lacks the A4 page in %1").arg(name)));
  QStringList expected;
  if (name.contains(u"header"))
    expected << QStringLiteral("<style:header>");
  if (name.contains(u"footnote"))
    expected << QStringLiteral("<text:note ");
  if (name.contains(u"comment"))
    expected << QStringLiteral("<office:annotation");
  if (name.contains(u"bookmark"))
    expected << QStringLiteral("<text:bookmark-start");
  if (name.contains(u"info"))
    expected << QStringLiteral("<dc:title>");
  if (name.contains(u"section"))
    expected << QStringLiteral("style:print-orientation=\"landscape\"");
  for (const QString &what : std::as_const(expected))
    QVERIFY2(odf.contains(what), qPrintable(QStringLiteral("LibreOffice lacks %1 in %2").arg(what, name)));

  // AbiWord shows its own document's footnote again (it stops on LibreOffice's original too).
  const QString abiword = QStandardPaths::findExecutable(QStringLiteral("abiword"));
  if (abiword.isEmpty() || !name.startsWith(u"ours-abiword"))
    return;
  const QString text = m_dir.filePath(name + QStringLiteral(".txt"));
  QString log;
  QVERIFY2(run(abiword, {QStringLiteral("--to=txt"), QStringLiteral("-o"), text, ours}, m_dir.path(), &log), qPrintable(log));
  QFile txt(text);
  QVERIFY(txt.open(QIODevice::ReadOnly));
  const QString shown = QString::fromUtf8(txt.readAll());
  QVERIFY2(shown.contains(QStringLiteral("Contenu de la note.")) && shown.contains(QStringLiteral("En-tête AbiWord")), qPrintable(shown));
}

QTEST_GUILESS_MAIN(KeptInteropTest)
#include "tst_kept_interop.moc"
