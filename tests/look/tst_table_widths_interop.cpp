// Our saved tables read by LibreOffice: the columns, cell padding, lines, row heights and the
// table's place it lays out are those it lays out for the file we read.

#include "PeerDocument.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

class TestTableWidthsInterop : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void savedColumnsAndPaddingAsLibreOfficeReadsTheirs_data();
  void savedColumnsAndPaddingAsLibreOfficeReadsTheirs();

private:
  // LibreOffice's flat ODF reading of an RTF file; empty on failure.
  QByteArray flatOdf(const QString &rtfPath);

  QTemporaryDir m_dir;
  QString m_soffice;
};

namespace {

// The column widths, cell paddings, lines, row heights and table positions of a flat ODF file,
// each distinct value once.
QSet<QString> tableGeometry(const QByteArray &xml)
{
  static const QRegularExpression tableStyle(
      QStringLiteral("<style:style [^>]*style:family=\"table[^\"]*\"[^>]*>.*?</style:style>"),
      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression attribute(QStringLiteral(
      "(style:column-width|fo:padding(-[a-z]+)?|fo:border(-[a-z]+)?|style:border-line-width(-[a-z]+)?|"
      "style:min-row-height|style:row-height|table:align|fo:margin-left)=\"[^\"]*\""));
  QSet<QString> found;
  for (auto style = tableStyle.globalMatch(QString::fromUtf8(xml)); style.hasNext();) {
    const QString text = style.next().captured();
    for (auto it = attribute.globalMatch(text); it.hasNext();)
      found.insert(it.next().captured());
  }
  return found;
}

} // namespace

void TestTableWidthsInterop::initTestCase()
{
  QVERIFY(m_dir.isValid());
  m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QByteArray TestTableWidthsInterop::flatOdf(const QString &rtfPath)
{
  return interop::convertWithLibreOffice(m_soffice, m_dir.path(), rtfPath, QStringLiteral("fodt"), QStringLiteral("fodt"));
}

void TestTableWidthsInterop::savedColumnsAndPaddingAsLibreOfficeReadsTheirs_data()
{
  QTest::addColumn<QString>("file");
  QTest::newRow("LibreOffice's padded cells")
      << QStringLiteral(TESMO_TEST_DATA "/../../rtfwriter/data/libreoffice-table-picture.rtf");
  QTest::newRow("LibreOffice's shaded cells") << QStringLiteral(TESMO_TEST_DATA "/libreoffice-features.rtf");
  // From sources/tables.fodt: thick, double, coloured, dotted and dashed lines, an indented
  // table, a centred one with a tall row.
  QTest::newRow("LibreOffice's lines and places") << QStringLiteral(TESMO_TEST_DATA "/libreoffice-tables.rtf");
  QTest::newRow("Word-style lines") << QStringLiteral(TESMO_TEST_DATA "/../../rtf/data/corpus/word-style.rtf");
  QTest::newRow("rows of other widths") << QStringLiteral(TESMO_TEST_DATA "/word-style-shading.rtf");
  QTest::newRow("AbiWord's lines") << QStringLiteral(TESMO_TEST_DATA "/abiword-report.rtf");
}

void TestTableWidthsInterop::savedColumnsAndPaddingAsLibreOfficeReadsTheirs()
{
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QFETCH(QString, file);
  QFile original(file);
  QVERIFY(original.open(QIODevice::ReadOnly));
  const QByteArray rtf = original.readAll();
  const QString theirs = m_dir.filePath(QStringLiteral("theirs.rtf"));
  const QString ours = m_dir.filePath(QStringLiteral("ours.rtf"));
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  for (const auto &[path, data] : {std::pair{theirs, rtf}, std::pair{ours, tesmo::rtf::writeRtf(&doc)}}) {
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data);
  }
  const QSet<QString> expected = tableGeometry(flatOdf(theirs));
  QVERIFY(expected.size() >= 3); // column widths and padding
  const QSet<QString> actual = tableGeometry(flatOdf(ours));
  QVERIFY2(actual == expected, qPrintable(QStringLiteral("ours only: %1\ntheirs only: %2")
                                              .arg(QStringList((actual - expected).values()).join(u' '),
                                                   QStringList((expected - actual).values()).join(u' '))));
}

QTEST_MAIN(TestTableWidthsInterop)
#include "tst_table_widths_interop.moc"
