// Our saved files read by LibreOffice: what it shows is what we show.

#include "PeerDocument.h"

#include "rtf/RtfCodepage.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <cmath>

namespace {

QByteArray fixture(const QString &name)
{
  QFile file(QStringLiteral(TESMO_TEST_DATA "/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The attributes of a kind LibreOffice wrote, for the failure message.
QString attributesOf(const QString &xml, const QString &prefix)
{
  QStringList found;
  const QRegularExpression border(QRegularExpression::escape(prefix) + QStringLiteral("[a-z-]*=\"[^\"]*\""));
  for (auto it = border.globalMatch(xml); it.hasNext();)
    found << it.next().captured();
  found.removeDuplicates();
  return found.join(u'\n');
}

} // namespace

class TestLookInterop : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void listLabelsInLibreOffice_data();
  void listLabelsInLibreOffice();
  void theirListsAsLibreOfficeShowsThem_data();
  void theirListsAsLibreOfficeShowsThem();
  void shadingAndBordersInLibreOffice();
  void charactersInLibreOffice();
  void symbolsAndCodePagesInLibreOffice();
  void contextualSpacingInLibreOffice();
  void savedFileReadsTheSame_data();
  void savedFileReadsTheSame();

private:
  // LibreOffice's reading of an RTF file as text (lists with their labels); empty on failure.
  QStringList libreOfficeText(const QString &rtfPath);
  // The file LibreOffice converts an RTF file to ("txt:…", "fodt"); empty on failure.
  QByteArray libreOfficeConvert(const QString &rtfPath, const QString &filter, const QString &suffix);
  // Our reading of a fixture, saved by us.
  QString savedByUs(const QString &fixture, QTextDocument &doc);
  // The top of each line of LibreOffice's PDF of an RTF file, in points; empty on failure.
  QList<double> libreOfficeLineTops(const QString &rtfPath);

  QTemporaryDir m_dir;
  QString m_soffice;
};

void TestLookInterop::initTestCase()
{
  QVERIFY(m_dir.isValid());
  m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QByteArray TestLookInterop::libreOfficeConvert(const QString &rtfPath, const QString &filter, const QString &suffix)
{
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), m_dir.path());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lo-profile"))).toString();
  process.start(m_soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                            QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                            QStringLiteral("--outdir"), m_dir.path(), rtfPath});
  if (!process.waitForFinished(180000))
    return {};
  QFile out(m_dir.filePath(QFileInfo(rtfPath).completeBaseName() + u'.' + suffix));
  return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

QStringList TestLookInterop::libreOfficeText(const QString &rtfPath)
{
  QString text = QString::fromUtf8(libreOfficeConvert(rtfPath, QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("txt")));
  text.remove(QChar(0xFEFF));
  QStringList lines;
  for (const QString &line : text.split(u'\n'))
    if (!line.trimmed().isEmpty())
      lines << line.trimmed();
  return lines;
}

QString TestLookInterop::savedByUs(const QString &fixture, QTextDocument &doc)
{
  tesmo::rtf::readRtf(::fixture(fixture), &doc);
  const QString saved = m_dir.filePath(QStringLiteral("ours-") + fixture);
  QFile file(saved);
  if (!file.open(QIODevice::WriteOnly))
    return QString();
  file.write(tesmo::rtf::writeRtf(&doc));
  return saved;
}

void TestLookInterop::listLabelsInLibreOffice_data()
{
  QTest::addColumn<QString>("fixture");
  QTest::newRow("Word report lists") << QStringLiteral("word-style-lists.rtf");
  QTest::newRow("overrides, a space or nothing after the label")
      << QStringLiteral("word-style-list-overrides.rtf");
  QTest::newRow("written by LibreOffice: a space or nothing after the label")
      << QStringLiteral("libreoffice-lists.rtf");
}

// Our paragraphs with their labels, as LibreOffice's text export writes them (every bullet
// as "•"), empty paragraphs left out.
QStringList ourLabelledLines(const QTextDocument &doc)
{
  QStringList ours;
  tesmo::rtf::ListCounter counter;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QString label = block.textList() ? counter.labelFor(block) : QString();
    if (block.textList() && tesmo::rtf::listLevelInfo(block.textList()).bullet())
      label = QStringLiteral("\u2022");
    QString text = block.text();
    text.remove(QChar::ObjectReplacementCharacter); // kept bookmarks and the like: no text
    const QString line = (label.isEmpty() ? text : label + u' ' + text).trimmed();
    if (!line.isEmpty())
      ours << line;
  }
  return ours;
}

void TestLookInterop::theirListsAsLibreOfficeShowsThem_data()
{
  QTest::addColumn<QString>("fixture");
  QTest::newRow("written by LibreOffice") << QStringLiteral("libreoffice-report.rtf");
  QTest::newRow("written by AbiWord") << QStringLiteral("abiword-report.rtf");
  QTest::newRow("written by LibreOffice from sources/lists.fodt") << QStringLiteral("libreoffice-lists.rtf");
}

// Files written by the peers from sources/report.html: our labels are those LibreOffice shows.
void TestLookInterop::theirListsAsLibreOfficeShowsThem()
{
  QFETCH(QString, fixture);
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  tesmo::rtf::readRtf(::fixture(fixture), &doc);
  const QStringList ours = ourLabelledLines(doc);
  const QStringList theirs = libreOfficeText(QStringLiteral(TESMO_TEST_DATA "/") + fixture);
  QVERIFY2(ours == theirs, qPrintable(ours.join(u'\n') + QStringLiteral("\n----\n") + theirs.join(u'\n')));
}

void TestLookInterop::listLabelsInLibreOffice()
{
  QFETCH(QString, fixture);
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  const QString saved = savedByUs(fixture, doc);
  QStringList ours;
  tesmo::rtf::ListCounter counter;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QString label = block.textList() ? counter.labelFor(block) : QString();
    if (block.textList() && tesmo::rtf::listLevelInfo(block.textList()).bullet())
      label = QStringLiteral("\u2022"); // LibreOffice's text export writes every bullet so
    ours << (label.isEmpty() ? block.text() : label + u' ' + block.text());
  }
  QCOMPARE(libreOfficeText(saved), ours);
}

// The colours and lines of our saved file are those LibreOffice shows: paragraph and cell
// backgrounds, the red rule, the double box, and cell lines.
void TestLookInterop::shadingAndBordersInLibreOffice()
{
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  const QString saved = savedByUs(QStringLiteral("word-style-shading.rtf"), doc);
  const QString xml = QString::fromUtf8(libreOfficeConvert(saved, QStringLiteral("fodt"), QStringLiteral("fodt")));
  QVERIFY(!xml.isEmpty());
  for (const char *expected : {"fo:background-color=\"#ffff00\"", "fo:background-color=\"#cccccc\"",
                               "fo:background-color=\"#1f497d\"", "fo:background-color=\"#e08080\"",
                               "fo:border-bottom=\"0.74pt solid #c00000\"", "double #000000\"", "fo:border=\"0.5pt solid #000000\""})
    QVERIFY2(xml.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + u'\n' + attributesOf(xml, QStringLiteral("fo:border"))));
}

// Strike, double strike, capitals, small capitals, highlight and background, letter spacing,
// raised and lowered text, and Hebrew at its associated size and weight.
void TestLookInterop::charactersInLibreOffice()
{
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  const QString saved = savedByUs(QStringLiteral("hand-written-characters.rtf"), doc);
  const QString xml = QString::fromUtf8(libreOfficeConvert(saved, QStringLiteral("fodt"), QStringLiteral("fodt")));
  QVERIFY(!xml.isEmpty());
  for (const char *expected : {"style:text-line-through-type=\"double\"", "style:text-line-through-style=\"solid\"",
                               "fo:text-transform=\"uppercase\"", "fo:font-variant=\"small-caps\"",
                               "fo:background-color=\"#ffff00\"", "fo:background-color=\"#00ff00\"",
                               "style:text-position=\"25% 100%\"", "style:text-position=\"-17% 100%\"",
                               "style:font-size-complex=\"14pt\"", "style:font-weight-complex=\"bold\""})
    QVERIFY2(xml.contains(QLatin1String(expected)),
             qPrintable(QLatin1String(expected) + u'\n' + attributesOf(xml, QStringLiteral("fo:letter-spacing")) + u'\n' +
                        attributesOf(xml, QStringLiteral("style:text-position")) + u'\n' +
                        attributesOf(xml, QStringLiteral("style:font-size-complex"))));
  // Letter spacing of 60 and -30 twips, in the units of LibreOffice's locale.
  QList<int> spacings;
  static const QRegularExpression spacing(QStringLiteral("fo:letter-spacing=\"(-?[0-9.]+)(in|cm)\""));
  for (auto it = spacing.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    const double value = m.captured(1).toDouble();
    spacings << int(std::lround(m.captured(2) == u"in" ? value * 1440 : value * 1440 / 2.54));
  }
  QVERIFY2(spacings.contains(60) && spacings.contains(-30), qPrintable(attributesOf(xml, QStringLiteral("fo:letter-spacing"))));
}

// A Macintosh file with Symbol and Wingdings text and Japanese in a Macintosh code page: what
// LibreOffice reads of our saved file is what it reads of the original (symbol-font text comes
// back in the same fonts and bytes).
void TestLookInterop::symbolsAndCodePagesInLibreOffice()
{
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/mac-style-symbols.rtf");
  const QStringList theirs = libreOfficeText(original);
  QVERIFY(!theirs.isEmpty());
  QTextDocument doc;
  const QString saved = savedByUs(QStringLiteral("mac-style-symbols.rtf"), doc);
  QCOMPARE(doc.toPlainText(), QStringLiteral("café α + β = γ • ☑\n日本語"));
  QCOMPARE(libreOfficeText(saved), theirs);
}

QList<double> TestLookInterop::libreOfficeLineTops(const QString &rtfPath)
{
  if (libreOfficeConvert(rtfPath, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty())
    return {};
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"),
                                              m_dir.filePath(QFileInfo(rtfPath).completeBaseName() + QStringLiteral(".pdf")),
                                              QStringLiteral("-")});
  if (!process.waitForFinished(60000))
    return {};
  QList<double> tops;
  static const QRegularExpression word(QStringLiteral("<word [^>]*yMin=\"([0-9.]+)\""));
  for (auto it = word.globalMatch(QString::fromUtf8(process.readAllStandardOutput())); it.hasNext();) {
    const double top = it.next().captured(1).toDouble();
    if (tops.isEmpty() || std::abs(tops.last() - top) > 0.5)
      tops << top;
  }
  return tops;
}

// Paragraphs of one style without space between them: LibreOffice sets our saved file's lines
// where it sets the original's.
void TestLookInterop::contextualSpacingInLibreOffice()
{
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QList<double> theirs = libreOfficeLineTops(QStringLiteral(TESMO_TEST_DATA "/word-style-contextual-spacing.rtf"));
  QCOMPARE(theirs.size(), 9);
  QVERIFY2(theirs[2] - theirs[1] < 15, "LibreOffice sets the fixture's list tight"); // one line, no space
  QTextDocument doc;
  const QString saved = savedByUs(QStringLiteral("word-style-contextual-spacing.rtf"), doc);
  QCOMPARE(libreOfficeLineTops(saved), theirs);
  // Not only set tight: each paragraph keeps its style, which decides what is tight.
  const auto paragraphStyles = [this](const QString &rtfPath) {
    const QString xml = QString::fromUtf8(libreOfficeConvert(rtfPath, QStringLiteral("fodt"), QStringLiteral("fodt")));
    QHash<QString, QString> parents;
    static const QRegularExpression automatic(
        QStringLiteral("<style:style style:name=\"([^\"]+)\" style:family=\"paragraph\" style:parent-style-name=\"([^\"]+)\""));
    for (auto it = automatic.globalMatch(xml); it.hasNext();) {
      const auto m = it.next();
      parents.insert(m.captured(1), m.captured(2));
    }
    QStringList styles;
    static const QRegularExpression paragraph(QStringLiteral("<text:p text:style-name=\"([^\"]+)\""));
    for (auto it = paragraph.globalMatch(xml); it.hasNext();) {
      const QString name = it.next().captured(1);
      styles << parents.value(name, name);
    }
    return styles;
  };
  const QStringList styles = paragraphStyles(QStringLiteral(TESMO_TEST_DATA "/word-style-contextual-spacing.rtf"));
  QVERIFY(styles.contains(QStringLiteral("List_20_Paragraph")));
  QCOMPARE(paragraphStyles(saved), styles);
}

// Each character of the non-empty paragraphs with its look: "x b i u 12 #rrggbb align".
QStringList looks(const interop::PeerDocument &doc)
{
  QStringList out;
  for (const auto &p : doc.paragraphs) {
    for (const auto &run : p.runs) {
      const auto symbol = tesmo::rtf::symbolFontOf(run.font);
      QString color = run.color == u"#000000" ? QString() : run.color;
      for (QChar ch : run.text) {
        char16_t c = ch.unicode();
        if (symbol != tesmo::rtf::SymbolFont::None && c >= 0xF020 && c < 0xF100)
          c = tesmo::rtf::symbolFontCharacter(symbol, static_cast<unsigned char>(c - 0xF000));
        const bool complex = run.complexPoints > 0 && c >= 0x0590 && c <= 0x08FF;
        out << QStringLiteral("%1 %2%3%4 %5 %6 %7")
                   .arg(QChar(c))
                   .arg(complex ? run.complexBold : run.bold).arg(run.italic).arg(run.underline)
                   .arg(complex ? run.complexPoints : run.points).arg(color, p.align);
      }
    }
  }
  return out;
}

void TestLookInterop::savedFileReadsTheSame_data()
{
  QTest::addColumn<QString>("fixture");
  for (const char *name : {"word-style-lists.rtf", "word-style-shading.rtf", "hand-written-characters.rtf",
                           "mac-style-symbols.rtf", "word-style-styles.rtf", "word-style-list-overrides.rtf",
                           "word-style-contextual-spacing.rtf"})
    QTest::newRow(name) << QString::fromLatin1(name);
}

// Every character of our saved file, as LibreOffice reads it, has the text, weight, slant,
// underline, size, colour and alignment we show.
void TestLookInterop::savedFileReadsTheSame()
{
  QFETCH(QString, fixture);
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  const QString saved = savedByUs(fixture, doc);
  QString error;
  const interop::PeerDocument theirs =
      interop::readFlatOdf(libreOfficeConvert(saved, QStringLiteral("fodt"), QStringLiteral("fodt")), &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QCOMPARE(looks(theirs), looks(interop::fromTextDocument(doc)));
}

QTEST_GUILESS_MAIN(TestLookInterop)
#include "tst_look_interop.moc"
