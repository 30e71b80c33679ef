// Our saved files read by LibreOffice: what it shows is what we show.

#include "rtf/RtfLists.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

namespace {

QByteArray fixture(const QString &name)
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLookInterop : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void listLabelsInLibreOffice_data();
  void listLabelsInLibreOffice();

private:
  // LibreOffice's reading of an RTF file as text (lists with their labels); empty on failure.
  QStringList libreOfficeText(const QString &rtfPath);

  QTemporaryDir m_dir;
  QString m_soffice;
};

void TestLookInterop::initTestCase()
{
  QVERIFY(m_dir.isValid());
  m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QStringList TestLookInterop::libreOfficeText(const QString &rtfPath)
{
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), m_dir.path());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lo-profile"))).toString();
  process.start(m_soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                            QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                            QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), m_dir.path(), rtfPath});
  if (!process.waitForFinished(180000))
    return {};
  QFile out(m_dir.filePath(QFileInfo(rtfPath).completeBaseName() + QStringLiteral(".txt")));
  if (!out.open(QIODevice::ReadOnly))
    return {};
  QString text = QString::fromUtf8(out.readAll());
  text.remove(QChar(0xFEFF));
  QStringList lines;
  for (const QString &line : text.split(u'\n'))
    if (!line.trimmed().isEmpty())
      lines << line.trimmed();
  return lines;
}

void TestLookInterop::listLabelsInLibreOffice_data()
{
  QTest::addColumn<QString>("fixture");
  QTest::newRow("Word report lists") << QStringLiteral("word-style-lists.rtf");
}

void TestLookInterop::listLabelsInLibreOffice()
{
  QFETCH(QString, fixture);
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  tesmo::rtf::readRtf(::fixture(fixture), &doc);
  QStringList ours;
  tesmo::rtf::ListCounter counter;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QString label = block.textList() ? counter.labelFor(block) : QString();
    if (block.textList() && tesmo::rtf::listLevelInfo(block.textList()).bullet())
      label = QStringLiteral("\u2022"); // LibreOffice's text export writes every bullet so
    ours << (label.isEmpty() ? block.text() : label + u' ' + block.text());
  }
  const QString saved = m_dir.filePath(QStringLiteral("ours-") + fixture);
  QFile file(saved);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(tesmo::rtf::writeRtf(&doc));
  file.close();
  QCOMPARE(libreOfficeText(saved), ours);
}

QTEST_GUILESS_MAIN(TestLookInterop)
#include "tst_look_interop.moc"
