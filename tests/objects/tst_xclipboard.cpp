// Paste from other programs on a real X clipboard: an X server of the test's own, xclip
// playing the program that copied (a browser's image, LibreOffice's RTF, plain text), and the
// editor running on the xcb platform against it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts xclip as the program that copied: it stays in the foreground (-quiet) serving the
// selection until it is ended, and owns the selection once it answers a request for its
// targets (naming `target`, or any when empty). On a loaded machine a first owner can lose its
// way to the server: it is started again.
bool startOwner(QProcess &owner, const QProcessEnvironment &env, const QStringList &arguments, const QString &target)
{
  const auto owns = [&] {
    QProcess query;
    query.setProcessEnvironment(env);
    query.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), QStringLiteral("TARGETS")});
    query.waitForFinished(5000);
    const QByteArray targets = query.readAllStandardOutput();
    return target.isEmpty() ? !targets.isEmpty() : targets.contains(target.toLatin1());
  };
  owner.setProcessEnvironment(env);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (owner.state() != QProcess::NotRunning) {
      owner.kill();
      owner.waitForFinished(5000);
    }
    owner.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                     QStringLiteral("clipboard")} + arguments);
    if (!owner.waitForStarted())
      return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000 && owner.state() == QProcess::Running) {
      if (owns())
        return true;
      QTest::qWait(200);
    }
  }
  return false;
}

} // namespace

class TestXClipboard : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void paste_data();
  void paste();
  void pasteAfterTheOwnerQuits();

private:
  QProcess m_server;
  QString m_display;
};

void TestXClipboard::initTestCase()
{
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
      || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
    QFAIL("Xvfb and xclip are needed (scripts/setup.sh installs them)");
  // The server picks a free display itself and says which on its standard output.
  m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
  QVERIFY(m_server.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine() || m_server.state() != QProcess::Running, 20000);
  m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
  QVERIFY2(m_display.size() > 1, "the X server gave no display");
}

void TestXClipboard::cleanupTestCase()
{
  m_server.terminate();
  m_server.waitForFinished(5000);
}

void TestXClipboard::paste_data()
{
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("image copied in a browser") << "image/png" << QStringLiteral(TESMO_TEST_DATA "/result-blue.png")
                                             << QStringList{"pictures+objects=1", "storages=1", "accepted=1"};
  QTest::newRow("RTF copied from LibreOffice")
      << "text/rtf" << QStringLiteral(TESMO_TEST_DATA "/../../rtf/data/corpus/libreoffice-sample.rtf")
      << QStringList{"bold=gras", "text=Texte gras, italique", "accepted=1"};
  QTest::newRow("plain text") << "text/plain" << QStringLiteral(TESMO_TEST_DATA "/plain.txt")
                              << QStringList{"text=Élan vital — « deux » lignes", "pictures+objects=0"};
}

void TestXClipboard::paste()
{
  QFETCH(QString, target);
  QFETCH(QString, file);
  QFETCH(QStringList, expected);
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), m_display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

  QProcess owner;
  QVERIFY2(startOwner(owner, env, {QStringLiteral("-t"), target, QStringLiteral("-i"), file}, target),
           qPrintable(QString::fromLocal8Bit(owner.readAllStandardError())));

  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(TESMO_BUILD_DIR "/tests/objects/paste_probe"), {dir.filePath(QStringLiteral("collé.rtf"))});
  QVERIFY(probe.waitForFinished(60000));
  const QString report = QString::fromUtf8(probe.readAllStandardOutput());
  qInfo().noquote() << report;
  owner.kill();
  owner.waitForFinished(5000);
  QVERIFY2(probe.exitCode() == 0, qPrintable(QString::fromUtf8(probe.readAllStandardError())));

  QMap<QString, QString> values;
  for (const QString &line : report.split(u'\n', Qt::SkipEmptyParts))
    values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
  values.insert(QStringLiteral("pictures+objects"),
                QString::number(values.value(QStringLiteral("pictures")).toInt() + values.value(QStringLiteral("objects")).toInt()));
  for (const QString &want : expected) {
    const QString name = want.section(u'=', 0, 0);
    const QString value = want.section(u'=', 1);
    QVERIFY2(name == u"text" ? values.value(name).startsWith(value) : values.value(name) == value,
             qPrintable(QStringLiteral("%1 in\n%2").arg(want, report)));
  }
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("collé.rtf"))));
}

// The program that copied quits: nothing owns the clipboard any more, and Ctrl+V pastes
// nothing, without a crash.
void TestXClipboard::pasteAfterTheOwnerQuits()
{
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), m_display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess owner;
  QVERIFY2(startOwner(owner, env, {QStringLiteral("-i"), QStringLiteral(TESMO_TEST_DATA "/plain.txt")}, QString()),
           qPrintable(QString::fromLocal8Bit(owner.readAllStandardError())));

  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(TESMO_BUILD_DIR "/tests/objects/paste_probe"),
              {dir.filePath(QStringLiteral("vide.rtf")), QStringLiteral("--after-owner-quits")});
  QVERIFY(probe.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine() || probe.state() != QProcess::Running, 30000);
  QVERIFY2(probe.readLine().trimmed() == "hasText=1", probe.readAllStandardError().constData());
  owner.kill();
  QVERIFY(owner.waitForFinished(5000));
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        QProcess query; // fails once nothing owns the clipboard
        query.setProcessEnvironment(env);
        query.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-t"), QStringLiteral("TARGETS")});
        query.waitForFinished(5000);
        return query.exitCode() != 0;
      }(),
      10000);
  probe.write("go\n");
  QVERIFY(probe.waitForFinished(60000));
  QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
  QCOMPARE(probe.exitCode(), 0);
  const QString report = QString::fromUtf8(probe.readAllStandardOutput());
  QVERIFY2(report.contains(QStringLiteral("\ntext=\n")) && report.contains(QStringLiteral("objects=0")), qPrintable(report));
}

QTEST_GUILESS_MAIN(TestXClipboard)
#include "tst_xclipboard.moc"
