// A file read in two threads (the reader in its own, the document built in the caller's) gives
// the same document as one read in one: every RTF file of the tests, as it is and made large
// enough for its paragraphs, tables, lists and pictures to cross many of the batches handed
// from one thread to the other.
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QTextDocument>

using namespace tesmo;

namespace {

// The file with its content from the first \pard on repeated up to about size bytes.
QByteArray enlarged(const QByteArray &rtf, qsizetype size)
{
  const qsizetype body = rtf.indexOf("\\pard");
  const qsizetype end = rtf.lastIndexOf('}');
  if (body < 0 || end <= body)
    return rtf;
  const QByteArray part = rtf.mid(body, end - body);
  QByteArray out = rtf.left(end);
  while (out.size() < size)
    out += "\\par " + part;
  return out + '}';
}

struct Read {
  rtf::ReadResult result;
  QString text;
  QByteArray written;
  int blocks = 0;
};

Read readWith(const QByteArray &data, rtf::Threads threads)
{
  QTextDocument document;
  Read read;
  read.result = rtf::readRtf(data, &document, threads);
  read.text = document.toRawText();
  read.written = rtf::writeRtf(&document);
  read.blocks = document.blockCount();
  return read;
}

} // namespace

class ThreadsTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void sameDocument_data();
  void sameDocument();
};

void ThreadsTest::sameDocument_data()
{
  QTest::addColumn<QByteArray>("data");
  QStringList files;
  QDirIterator it(QStringLiteral(TESMO_SOURCE_TESTS), {QStringLiteral("*.rtf")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << it.next();
  files.sort();
  QVERIFY(files.size() > 20);
  for (const QString &path : std::as_const(files)) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    const QString name = QFileInfo(path).fileName();
    QTest::newRow(qPrintable(name)) << rtf;
    QTest::newRow(qPrintable(name + QStringLiteral(" enlarged"))) << enlarged(rtf, 400 * 1024);
    // Cut in the middle: the reader closes what is open, and says so, the same way in both.
    QTest::newRow(qPrintable(name + QStringLiteral(" enlarged and cut"))) << enlarged(rtf, 400 * 1024).left(300 * 1024);
  }
}

void ThreadsTest::sameDocument()
{
  QFETCH(QByteArray, data);
  const Read one = readWith(data, rtf::Threads::One);
  const Read two = readWith(data, rtf::Threads::Two);
  QCOMPARE(two.result.ok, one.result.ok);
  QCOMPARE(two.result.warnings, one.result.warnings);
  QCOMPARE(two.blocks, one.blocks);
  QCOMPARE(two.text, one.text);
  QCOMPARE(two.written, one.written);
  QVERIFY(one.blocks > 0);
}

QTEST_MAIN(ThreadsTest)
#include "tst_threads.moc"
