// Our saved files read by LibreOffice: what it shows is what we show.

#include "PeerDocument.h"

#include "layout/DocumentLayout.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QTextTable>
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

// Tests that look at both layouts have a row for each.
void addLayoutRows()
{
  QTest::addColumn<bool>("own");
  QTest::newRow("Qt's layout") << false;
  QTest::newRow("own layout") << true;
}

// Opens a file in an editor of that size laid out by our layout or Qt's, as the program does.
void loadWithLayout(TRichEdit &edit, const QString &path, bool own, QSize size)
{
  qputenv("TESMO_DOCUMENT_LAYOUT", own ? "own" : "qt");
  edit.resize(size);
  edit.Lines().LoadFromFile(path);
  qunsetenv("TESMO_DOCUMENT_LAYOUT");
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
  void rightToLeftAsWordWroteIt();
  void tabStopsInLibreOffice_data();
  void tabStopsInLibreOffice();
  void atTheMarginInLibreOffice_data();
  void atTheMarginInLibreOffice();
  void shapesInLibreOffice_data();
  void shapesInLibreOffice();
  void nestedTablesInLibreOffice_data();
  void nestedTablesInLibreOffice();
  void nestedTablesWhereLibreOfficePutsThem_data();
  void nestedTablesWhereLibreOfficePutsThem();
  void indentsInLibreOffice_data();
  void indentsInLibreOffice();
  void rightToLeftInLibreOffice_data();
  void rightToLeftInLibreOffice();
  void verticalSpacingInLibreOffice_data();
  void verticalSpacingInLibreOffice();

private:
  // LibreOffice's reading of an RTF file as text (lists with their labels); empty on failure.
  QStringList libreOfficeText(const QString &rtfPath);
  // The file LibreOffice converts an RTF file to ("txt:…", "fodt"); empty on failure.
  QByteArray libreOfficeConvert(const QString &rtfPath, const QString &filter, const QString &suffix);
  // Our reading of a fixture, saved by us.
  QString savedByUs(const QString &fixture, QTextDocument &doc);
  // The document as we save it, in the test's folder under that name; empty on failure.
  QString savedCopy(QTextDocument *doc, const QString &name);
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
  return interop::convertWithLibreOffice(m_soffice, m_dir.path(), rtfPath, filter, suffix);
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

QString TestLookInterop::savedCopy(QTextDocument *doc, const QString &name)
{
  const QString saved = m_dir.filePath(name);
  QFile file(saved);
  if (!file.open(QIODevice::WriteOnly) || file.write(tesmo::rtf::writeRtf(doc)) < 0)
    return QString();
  return saved;
}

QString TestLookInterop::savedByUs(const QString &fixture, QTextDocument &doc)
{
  (void)tesmo::rtf::readRtf(::fixture(fixture), &doc);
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
  QVERIFY(tesmo::rtf::readRtf(::fixture(fixture), &doc).ok);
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

// Each character with everything LibreOffice keeps of it: its regular and its complex-script
// (associated) size, weight, slant and font, and its paragraph's alignment and direction.
QStringList fullLooks(const interop::PeerDocument &doc)
{
  QStringList out;
  for (const auto &p : doc.paragraphs)
    for (const auto &run : p.runs)
      for (QChar c : run.text)
        out << QStringLiteral("%1 %2%3%4 %5 %6 | %7%8 %9 %10 | %11 %12")
                   .arg(c)
                   .arg(run.bold).arg(run.italic).arg(run.underline)
                   .arg(run.points).arg(run.font)
                   .arg(run.complexBold).arg(run.complexItalic).arg(run.complexPoints).arg(run.complexFont)
                   .arg(p.align, p.direction);
  return out;
}

// A Hebrew document as Word writes it (right-to-left runs with their neutral characters,
// associated properties, paragraphs of both directions and every alignment): every character of
// our saved file looks to LibreOffice as it does in the original.
void TestLookInterop::rightToLeftAsWordWroteIt()
{
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QTextDocument doc;
  const QString saved = savedByUs(QStringLiteral("word-style-hebrew.rtf"), doc);
  QString error;
  const interop::PeerDocument original = interop::readFlatOdf(
      libreOfficeConvert(QStringLiteral(TESMO_TEST_DATA "/word-style-hebrew.rtf"), QStringLiteral("fodt"), QStringLiteral("fodt")), &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  const interop::PeerDocument ours = interop::readFlatOdf(libreOfficeConvert(saved, QStringLiteral("fodt"), QStringLiteral("fodt")), &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QCOMPARE(original.paragraphs.size(), 8);
  QCOMPARE(fullLooks(ours), fullLooks(original));
}

namespace {
// Each word of a PDF page with its left edge and its right edge, or its top (points), as
// pdftotext finds them.
enum class SecondEdge { Right, Top };
QList<std::tuple<QString, double, double>> pdfWords(const QString &pdf, SecondEdge second = SecondEdge::Right)
{
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  process.waitForFinished(30000);
  QList<std::tuple<QString, double, double>> words;
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
  for (auto it = word.globalMatch(QString::fromUtf8(process.readAllStandardOutput())); it.hasNext();) {
    const auto m = it.next();
    words.append({m.captured(4), m.captured(1).toDouble(), m.captured(second == SecondEdge::Right ? 3 : 2).toDouble()});
  }
  return words;
}

// Where LibreOffice shows the words after the tabs of hand-written-tabs.rtf, pixels from the
// text's left edge: a word's left edge, or its right ('r') or middle ('c') for right and centred
// stops; "12" starts the number on the decimal stop.
const std::pair<const char *, char> kTabbedWords[] = {
    {"Bullet", 'l'}, {"Hanging", 'l'}, {"Gridded", 'l'}, {"Defaulted", 'l'}, {"Lefty", 'l'},
    {"Middle", 'c'}, {"Righty", 'r'}, {"12", 'l'}, {"Page7", 'r'}, {"One", 'l'}};

QList<double> libreOfficeTabs(const QString &pdf)
{
  const auto words = pdfWords(pdf);
  QList<double> out;
  double edge = -1;
  for (const auto &[text, left, right] : words)
    if (text == u"Edge")
      edge = left;
  for (const auto &[name, kind] : kTabbedWords) {
    double at = -1;
    for (const auto &[text, left, right] : words)
      // A leader joins the words before and after it into one.
      if (kind == 'r' ? text.endsWith(QLatin1String(name)) : text.startsWith(QLatin1String(name)))
        at = kind == 'r' ? right : kind == 'c' ? (left + right) / 2 : left;
    out << (at < 0 || edge < 0 ? -1 : (at - edge) * 4 / 3);
  }
  return out;
}

QList<double> ourTabs(QTextDocument &doc, bool own)
{
  if (own)
    doc.setDocumentLayout(new tesmo::richedit::DocumentLayout(&doc));
  doc.setTextWidth(900);
  if (own)
    static_cast<tesmo::richedit::DocumentLayout *>(doc.documentLayout())->layOutAll();
  else
    (void)doc.documentLayout()->documentSize();
  const auto xOf = [](const QTextBlock &block, int index) {
    const QTextLine line = block.layout()->lineForTextPosition(index);
    return block.layout()->position().x() + line.cursorToX(index);
  };
  const qreal edge = xOf(doc.begin(), 0);
  QList<double> out;
  for (const auto &[name, kind] : kTabbedWords) {
    double at = -1;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      const int i = static_cast<int>(block.text().indexOf(QLatin1String(name)));
      if (i < 0)
        continue;
      const int end = i + static_cast<int>(qstrlen(name));
      at = (kind == 'r' ? xOf(block, end) : kind == 'c' ? (xOf(block, i) + xOf(block, end)) / 2 : xOf(block, i)) - edge;
    }
    out << at;
  }
  return out;
}

QString joined(const QList<double> &values)
{
  QStringList out;
  for (double v : values)
    out << QString::number(v, 'f', 1);
  return out.join(u' ');
}

// The tab stops of each paragraph style LibreOffice made of a file ("position type leader").
QStringList tabStopsOf(const QString &xml)
{
  QStringList out;
  static const QRegularExpression stop(QStringLiteral("<style:tab-stop [^>]*>"));
  for (auto it = stop.globalMatch(xml); it.hasNext();)
    out << it.next().captured();
  out.sort();
  out.removeDuplicates();
  return out;
}

} // namespace

void TestLookInterop::tabStopsInLibreOffice_data()
{
  addLayoutRows();
}

// A hand-written file of left, centred, right and decimal stops, leaders, a hanging indent and
// a \deftab: the words after its tabs stand where LibreOffice shows them, LibreOffice shows our
// saved file as the original, and reads the same stops from it.
void TestLookInterop::tabStopsInLibreOffice()
{
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  // The number on the decimal stop is written with the decimal separator of the user's
  // locale, which LibreOffice and we line up.
  QByteArray rtf = ::fixture(QStringLiteral("hand-written-tabs.rtf"));
  rtf.replace("12.5", "12" + QLocale().decimalPoint().toLatin1() + '5');
  const QString original = m_dir.filePath(QStringLiteral("hand-written-tabs.rtf"));
  const QString saved = m_dir.filePath(QStringLiteral("ours-hand-written-tabs.rtf"));
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(rtf, &doc).ok);
  for (const auto &[path, data] : {std::pair{original, rtf}, std::pair{saved, tesmo::rtf::writeRtf(&doc)}}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
  }
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const QList<double> theirs = libreOfficeTabs(m_dir.filePath(QStringLiteral("hand-written-tabs.pdf")));
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const QList<double> ofOurs = libreOfficeTabs(m_dir.filePath(QStringLiteral("ours-hand-written-tabs.pdf")));
  const QList<double> shown = ourTabs(doc, own);
  const QString figures = QStringLiteral("LibreOffice %1\nour file in LibreOffice %2\nshown %3").arg(joined(theirs), joined(ofOurs), joined(shown));
  QVERIFY2(!theirs.contains(-1) && !shown.contains(-1), qPrintable(figures));
  for (qsizetype i = 0; i < theirs.size(); ++i) {
    QVERIFY2(std::abs(ofOurs.at(i) - theirs.at(i)) <= 0.5, qPrintable(figures));
    QVERIFY2(std::abs(shown.at(i) - theirs.at(i)) <= 2, qPrintable(figures)); // the faces' hinting apart
  }
  const QStringList stops = tabStopsOf(QString::fromUtf8(libreOfficeConvert(original, QStringLiteral("fodt"), QStringLiteral("fodt"))));
  QVERIFY(stops.size() >= 8);
  const QStringList ofOurFile = tabStopsOf(QString::fromUtf8(libreOfficeConvert(saved, QStringLiteral("fodt"), QStringLiteral("fodt"))));
  QVERIFY2(ofOurFile == stops, qPrintable(ofOurFile.join(u'\n') + QStringLiteral("\n----\n") + stops.join(u'\n')));
}

void TestLookInterop::atTheMarginInLibreOffice_data()
{
  addLayoutRows();
}

// Word puts a table's left line a cell padding before the margin (\trleft-108 with \trgaph108)
// and the labels of \li0\fi-360 lists a hanging indent before it; LibreOffice draws them in the
// page's margin, which the editor has not got. Shown in the editor, the table's line and each
// label start at the text area's left edge, each letter within it, and everything else stands
// where LibreOffice puts it: the columns, the padding between the line and the text, the
// distance from a label to its text. The saved file keeps the offsets: LibreOffice shows it as
// the original.
void TestLookInterop::atTheMarginInLibreOffice()
{
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/hand-written-word-at-margin.rtf");
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 300));
  QTextDocument *doc = edit.document();
  QCOMPARE(qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout()) != nullptr, own);

  // LibreOffice's words, pixels from the margin: the n-th word starting with a text.
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto theirWords = pdfWords(m_dir.filePath(QStringLiteral("hand-written-word-at-margin.pdf")));
  const auto theirs = [&](const QString &word, int nth = 0) {
    double margin = -1;
    for (const auto &[text, left, right] : theirWords)
      if (text == u"Edge")
        margin = left;
    for (const auto &[text, left, right] : theirWords)
      if (text == word && nth-- == 0 && margin >= 0)
        return (left - margin) * 4 / 3;
    return std::nan("");
  };
  // Ours: where the caret stands before a word's first letter, in the view.
  const auto caretBefore = [&](const QString &word) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
      if (const qsizetype i = block.text().indexOf(word); i >= 0) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(i));
        return QRectF(edit.cursorRect(cursor));
      }
    return QRectF();
  };
  const QImage view = edit.viewport()->grab().toImage();
  // The first column with ink in the rows of a line, up to a limit.
  const auto firstInk = [&view](const QRectF &line, double before, int darkerThan) {
    for (int x = 0; x < before && x < view.width(); ++x)
      for (int y = static_cast<int>(line.top()) + 1; y < line.bottom() - 1 && y < view.height(); ++y)
        if (qGray(view.pixel(x, y)) < darkerThan)
          return x;
    return -1;
  };
  // The text area starts where a paragraph without indents does.
  const double textLeft = caretBefore(QStringLiteral("Edge")).left();
  QString figures = QStringLiteral("text area from %1").arg(textLeft);

  // The table: its left line at the text area's edge, down both rows.
  const QRectF header = caretBefore(QStringLiteral("Header A"));
  const QRectF cell = caretBefore(QStringLiteral("Cell A2"));
  const int line = firstInk(header, header.left(), 224);
  int lineRows = 0;
  for (int y = static_cast<int>(header.top()); y < cell.bottom(); ++y)
    lineRows += line >= 0 && qGray(view.pixel(line, y)) < 224;
  figures += QStringLiteral("\ntable line at %1 over %2 of %3 rows; \"Header A\" at %4, \"Header B\" at %5; LibreOffice %6, %7")
                 .arg(line).arg(lineRows).arg(cell.bottom() - header.top()).arg(header.left())
                 .arg(caretBefore(QStringLiteral("Header B")).left()).arg(theirs(QStringLiteral("Header")))
                 .arg(theirs(QStringLiteral("Header"), 1));
  QVERIFY2(line >= textLeft - 0.5 && line <= textLeft + 1.5, qPrintable(figures));
  QVERIFY2(lineRows >= (cell.bottom() - header.top()) * 0.8, qPrintable(figures));
  // LibreOffice puts the first cells' text at \trleft, their line \trgaph before it: 7.2 px.
  QVERIFY2(std::abs(theirs(QStringLiteral("Header")) - tesmo::units::twipsToPixels(-108)) <= 0.5, qPrintable(figures));
  QVERIFY2(std::abs(header.left() - line - tesmo::units::twipsToPixels(108)) <= 1.5, qPrintable(figures));
  for (const char *word : {"Header", "Cell"}) {
    const QString second = QLatin1String(word) + (word[0] == 'H' ? QStringLiteral(" B") : QStringLiteral(" B2"));
    const QString first = QLatin1String(word) + (word[0] == 'H' ? QStringLiteral(" A") : QStringLiteral(" A2"));
    const double ours = caretBefore(second).left() - caretBefore(first).left();
    const double libreOffice = theirs(QLatin1String(word), 1) - theirs(QLatin1String(word));
    QVERIFY2(std::abs(ours - libreOffice) <= 1, qPrintable(figures));
  }

  // The labels: each at the text area's edge, its text as far from it as in LibreOffice.
  for (const auto &[label, item] : {std::pair{"1.", "First"}, std::pair{"2.", "Second"}, std::pair{"3.", "Third"}}) {
    const QRectF text = caretBefore(QLatin1String(item));
    const int ink = firstInk(text, text.left() - 2, 160);
    const double libreOffice = theirs(QLatin1String(item)) - theirs(QLatin1String(label));
    figures += QStringLiteral("\nlabel %1 at %2, its text at %3 (LibreOffice: %4 px after the label)")
                   .arg(QLatin1String(label)).arg(ink).arg(text.left()).arg(libreOffice);
    QVERIFY2(ink >= textLeft - 0.5 && ink <= textLeft + 2, qPrintable(figures));
    QVERIFY2(std::abs(text.left() - ink - libreOffice) <= 2, qPrintable(figures));
  }
  qDebug().noquote() << figures;

  // Written back as read: LibreOffice places every word of our file where it places the
  // original's.
  const QString saved = savedCopy(doc, QStringLiteral("ours-hand-written-word-at-margin.rtf"));
  QVERIFY(!saved.isEmpty());
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto ofOurs = pdfWords(m_dir.filePath(QStringLiteral("ours-hand-written-word-at-margin.pdf")));
  QCOMPARE(ofOurs.size(), theirWords.size());
  for (qsizetype i = 0; i < ofOurs.size(); ++i) {
    const auto &[text, left, right] = ofOurs.at(i);
    const auto &[theirText, theirLeft, theirRight] = theirWords.at(i);
    QCOMPARE(text, theirText);
    QVERIFY2(std::abs(left - theirLeft) <= 0.5, qPrintable(QStringLiteral("%1 at %2, in the original at %3").arg(text).arg(left).arg(theirLeft)));
  }
}

void TestLookInterop::shapesInLibreOffice_data()
{
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("own");
  QTest::addColumn<QString>("boxed"); // the first word of a text box whose inner margins LibreOffice wrote
  for (const bool own : {false, true}) {
    const char *layout = own ? ", own layout" : ", Qt's layout";
    QTest::newRow(qPrintable(QStringLiteral("LibreOffice text box") + QLatin1String(layout)))
        << QStringLiteral("libreoffice-text-box.rtf") << own << QStringLiteral("Boxed");
    QTest::newRow(qPrintable(QStringLiteral("Word picture shape and drawing object") + QLatin1String(layout)))
        << QStringLiteral("hand-written-word-shapes.rtf") << own << QString();
  }
}

// Text boxes (\shp with \shptxt, LibreOffice's; the older \do with \dptxbx) and a picture given
// as a shape's property: each stands inline where it is anchored, as large as LibreOffice
// shows it, its frame's line down its whole height, its text inside it as far from the frame
// as in LibreOffice, its picture's pixels as many as LibreOffice's. The saved file keeps the
// shapes: LibreOffice shows it as the original.
void TestLookInterop::shapesInLibreOffice()
{
  QFETCH(QString, fixture);
  QFETCH(bool, own);
  QFETCH(QString, boxed);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    QSKIP("LibreOffice, pdftotext or pdftoppm is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/") + fixture;
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 400));
  QTextDocument *doc = edit.document();
  QCOMPARE(qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout()) != nullptr, own);
  const QImage view = edit.viewport()->grab().toImage();

  // LibreOffice's frames, pixels, smallest first.
  const QString xml = QString::fromUtf8(libreOfficeConvert(original, QStringLiteral("fodt"), QStringLiteral("fodt")));
  QList<QSizeF> theirs;
  static const QRegularExpression frame(QStringLiteral("<draw:frame [^>]*>"));
  static const QRegularExpression length(QStringLiteral("svg:(width|height)=\"([0-9.]+)(in|cm)\""));
  for (auto it = frame.globalMatch(xml); it.hasNext();) {
    QSizeF size;
    for (auto m = length.globalMatch(it.next().captured()); m.hasNext();) {
      const auto l = m.next();
      const double px = l.captured(2).toDouble() * (l.captured(3) == u"in" ? 96 : 96 / 2.54);
      (l.captured(1) == u"width" ? size.rwidth() : size.rheight()) = px;
    }
    theirs << size;
  }
  // Ours: each shape's box in the view, from the caret before and after it and its frame's ink.
  QList<QRectF> ours;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat() || !fragment.charFormat().boolProperty(tesmo::model::ObjectResultText))
        continue;
      QTextCursor cursor(doc);
      cursor.setPosition(fragment.position());
      const QRect before = edit.cursorRect(cursor);
      cursor.setPosition(fragment.position() + 1);
      const int left = before.left(), right = edit.cursorRect(cursor).left();
      // The frame's left line, or the picture, from its first ink to its last.
      int top = -1, bottom = -1;
      for (int y = std::max(0, before.top()); y <= before.bottom() && y < view.height(); ++y)
        if (qGray(view.pixel(left + 1, y)) < 200) {
          if (top < 0)
            top = y;
          bottom = y;
        }
      ours << QRectF(left, top, right - left, bottom - top + 1);
    }
  const auto byArea = [](const QSizeF &a, const QSizeF &b) { return a.width() * a.height() < b.width() * b.height(); };
  std::sort(theirs.begin(), theirs.end(), byArea);
  QList<QRectF> sorted = ours;
  std::sort(sorted.begin(), sorted.end(), [&](const QRectF &a, const QRectF &b) { return byArea(a.size(), b.size()); });
  QString figures;
  for (qsizetype i = 0; i < std::max(theirs.size(), sorted.size()); ++i)
    figures += QStringLiteral("\nshape %1: ours %2 x %3 at %4, %5; LibreOffice %6 x %7")
                   .arg(i).arg(i < sorted.size() ? sorted.at(i).width() : -1).arg(i < sorted.size() ? sorted.at(i).height() : -1)
                   .arg(i < sorted.size() ? sorted.at(i).left() : -1).arg(i < sorted.size() ? sorted.at(i).top() : -1)
                   .arg(i < theirs.size() ? theirs.at(i).width() : -1).arg(i < theirs.size() ? theirs.at(i).height() : -1);
  QVERIFY2(!theirs.isEmpty() && theirs.size() == sorted.size(), qPrintable(figures));
  for (qsizetype i = 0; i < theirs.size(); ++i) {
    QVERIFY2(std::abs(sorted.at(i).width() - theirs.at(i).width()) <= 1, qPrintable(figures));
    QVERIFY2(std::abs(sorted.at(i).height() - theirs.at(i).height()) <= 1.5, qPrintable(figures));
  }

  // Where LibreOffice shows it.
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const QString pdf = m_dir.filePath(QFileInfo(fixture).completeBaseName() + QStringLiteral(".pdf"));
  const auto theirWords = pdfWords(pdf);
  if (!boxed.isEmpty()) {
    // The text box's first word stands as far right of the frame's left edge as LibreOffice
    // puts it right of the margin (the shape stands at the margin there).
    double margin = -1, word = -1;
    for (const auto &[text, left, right] : theirWords) {
      if (margin < 0)
        margin = left;
      if (text == boxed)
        word = left;
    }
    const QRectF box = ours.first();
    int ink = -1;
    for (int x = static_cast<int>(box.left()) + 2; ink < 0 && x < box.right() - 2; ++x)
      for (int y = static_cast<int>(box.top()) + 2; y < box.bottom() - 2; ++y)
        if (qGray(view.pixel(x, y)) < 128) {
          ink = x;
          break;
        }
    const double libreOffice = (word - margin) * 4 / 3;
    figures += QStringLiteral("\n\"%1\" %2 px into the frame, LibreOffice %3").arg(boxed).arg(ink - box.left()).arg(libreOffice);
    QVERIFY2(word >= 0 && ink >= 0 && std::abs(ink - box.left() - libreOffice) <= 2, qPrintable(figures));
  } else {
    // The picture: as many pixels of its colour here as in LibreOffice's rendering.
    QProcess render;
    render.start(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")),
                 {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                  m_dir.filePath(QStringLiteral("shapes"))});
    QVERIFY(render.waitForFinished(60000));
    const QImage page(m_dir.filePath(QStringLiteral("shapes.png")));
    QVERIFY(!page.isNull());
    const auto blue = [](const QImage &image) {
      int n = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          n += std::abs(c.red() - 0x33) < 12 && std::abs(c.green() - 0x66) < 12 && std::abs(c.blue() - 0xcc) < 12;
        }
      return n;
    };
    figures += QStringLiteral("\npicture pixels: ours %1, LibreOffice %2").arg(blue(view)).arg(blue(page));
    QVERIFY2(blue(page) > 1000 && std::abs(blue(view) - blue(page)) <= blue(page) / 20, qPrintable(figures));
  }
  qDebug().noquote() << figures;

  // Written back as read: LibreOffice places every word of our file where it places the
  // original's, the shapes' words too.
  const QString saved = m_dir.filePath(QStringLiteral("ours-") + fixture);
  {
    QFile file(saved);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(tesmo::rtf::writeRtf(doc));
  }
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto ofOurs = pdfWords(m_dir.filePath(QStringLiteral("ours-") + QFileInfo(fixture).completeBaseName() + QStringLiteral(".pdf")));
  QCOMPARE(ofOurs.size(), theirWords.size());
  for (qsizetype i = 0; i < ofOurs.size(); ++i) {
    const auto &[text, left, right] = ofOurs.at(i);
    const auto &[theirText, theirLeft, theirRight] = theirWords.at(i);
    QCOMPARE(text, theirText);
    QVERIFY2(std::abs(left - theirLeft) <= 0.5, qPrintable(QStringLiteral("%1 at %2, in the original at %3").arg(text).arg(left).arg(theirLeft)));
  }
}

void TestLookInterop::nestedTablesInLibreOffice_data()
{
  addLayoutRows();
}

// A table in a cell of another, as LibreOffice writes it: shown as a table inside its cell,
// ruled, its words where LibreOffice puts them, the cell's paragraphs above and below it; the
// saved file has it as a table in a cell again, its words where LibreOffice puts the original's.
void TestLookInterop::nestedTablesInLibreOffice()
{
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/libreoffice-nested-table.rtf");
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 400));
  QTextDocument *doc = edit.document();
  const QImage view = edit.viewport()->grab().toImage();
  const auto caretBefore = [&](const QString &word) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
      if (const qsizetype i = block.text().indexOf(word); i >= 0) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(i));
        return QRectF(edit.cursorRect(cursor));
      }
    return QRectF();
  };

  // A table in the first cell, between that cell's paragraphs.
  QTextTable *outer = QTextCursor(doc->findBlock(doc->find(QStringLiteral("Outer one")).position())).currentTable();
  QVERIFY(outer);
  QCOMPARE(outer->childFrames().size(), 1);
  auto *inner = qobject_cast<QTextTable *>(outer->childFrames().first());
  QVERIFY(inner);
  QCOMPARE(inner->rows(), 2);
  QCOMPARE(inner->columns(), 2);
  const QRectF in1 = caretBefore(QStringLiteral("In1")), in2 = caretBefore(QStringLiteral("In2"));
  const QRectF in3 = caretBefore(QStringLiteral("In3")), below = caretBefore(QStringLiteral("Below inner"));
  QVERIFY(caretBefore(QStringLiteral("Outer one")).bottom() <= in1.top() + 1);
  QCOMPARE(in1.top(), in2.top());
  QVERIFY(in3.top() >= in1.bottom());
  QVERIFY(below.top() >= in3.bottom());
  // Ruled: a line between its columns, down its first row.
  int rule = -1;
  for (int x = static_cast<int>(in1.right()) + 20; rule < 0 && x < in2.left(); ++x)
    if (qGray(view.pixel(x, static_cast<int>(in1.center().y()))) < 128)
      rule = x;
  QVERIFY2(rule > 0, "no line between the inner table's cells");

  // Across, where LibreOffice puts its words, pixels from the margin.
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto theirWords = pdfWords(m_dir.filePath(QStringLiteral("libreoffice-nested-table.pdf")));
  const auto theirs = [&](const QString &word) {
    double margin = -1;
    for (const auto &[text, left, right] : theirWords)
      if (text == u"Edge")
        margin = left;
    for (const auto &[text, left, right] : theirWords)
      if (text == word && margin >= 0)
        return (left - margin) * 4 / 3;
    return std::nan("");
  };
  // Each word's distance from the outer cell's text: the inner table within its cell, and its
  // columns, as in LibreOffice (where the outer table stands is the tables' own test).
  const double cellText = caretBefore(QStringLiteral("Outer one")).left();
  QString figures = QStringLiteral("\"Outer\" %1 px from the margin, LibreOffice %2")
                        .arg(cellText - caretBefore(QStringLiteral("Edge")).left()).arg(theirs(QStringLiteral("Outer")));
  bool alike = true;
  for (const char *word : {"In1", "In2", "In3", "In4", "Below"}) {
    const double ours = caretBefore(QLatin1String(word)).left() - cellText;
    const double libreOffice = theirs(QLatin1String(word)) - theirs(QStringLiteral("Outer"));
    figures += QStringLiteral("\n%1 at %2, LibreOffice %3").arg(QLatin1String(word)).arg(ours).arg(libreOffice);
    alike &= std::abs(ours - libreOffice) <= 1.5;
  }
  QVERIFY2(alike, qPrintable(figures));
  qDebug().noquote() << figures;

  // Written back as a table in a cell: LibreOffice places the inner words where it places the
  // original's.
  const QByteArray written = tesmo::rtf::writeRtf(doc);
  QCOMPARE(written.count("\\nestrow"), 2);
  QCOMPARE(written.count("\\nestcell"), 4);
  const QString saved = m_dir.filePath(QStringLiteral("ours-libreoffice-nested-table.rtf"));
  {
    QFile file(saved);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(written);
  }
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto ofOurs = pdfWords(m_dir.filePath(QStringLiteral("ours-libreoffice-nested-table.pdf")));
  for (const char *word : {"In1", "In2", "In3", "In4", "Below"}) {
    double at = std::nan(""), margin = -1;
    for (const auto &[text, left, right] : ofOurs) {
      if (text == u"Edge")
        margin = left;
      if (text == QLatin1String(word) && margin >= 0)
        at = (left - margin) * 4 / 3;
    }
    QVERIFY2(std::abs(at - theirs(QLatin1String(word))) <= 1,
             qPrintable(QStringLiteral("%1 at %2 in our file, %3 in the original").arg(QLatin1String(word)).arg(at).arg(theirs(QLatin1String(word)))));
  }
}

void TestLookInterop::nestedTablesWhereLibreOfficePutsThem_data()
{
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("own");
  // (LibreOffice does not read back what it writes of this file: libreoffice-nested-tables.rtf,
  // which it wrote from sources/nested-tables.fodt, loses a cell and a row's lines there; the
  // layout comparison has it.)
  for (const char *fixture : {"hand-written-word-nested-tables.rtf"})
    for (const bool own : {false, true})
      QTest::addRow("%s, %s", fixture, own ? "own layout" : "Qt's layout") << QString::fromLatin1(fixture) << own;
}

// Tables in cells, two and three levels deep, one starting its cell, one among text in a merged
// cell, as Word writes them: each word of an inner table stands across where LibreOffice puts
// it from its outer cell's text, the first lines of a row's cells level with each other as there
// (down a cell, the space after a paragraph before a table and after a cell's last paragraph is
// Qt's model's, not LibreOffice's); LibreOffice shows our saved file as the original, with no
// empty line above the table that starts a cell.
void TestLookInterop::nestedTablesWhereLibreOfficePutsThem()
{
  QFETCH(QString, fixture);
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/") + fixture;
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 600));
  QTextDocument *doc = edit.document();
  QCOMPARE(qobject_cast<tesmo::richedit::DocumentLayout *>(doc->documentLayout()) != nullptr, own);
  const auto ours = [&](const QString &word) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
      if (const qsizetype i = block.text().indexOf(word); i >= 0) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(i));
        return QPointF(edit.cursorRect(cursor).topLeft());
      }
    return QPointF(std::nan(""), std::nan(""));
  };
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto theirWords = pdfWords(m_dir.filePath(QFileInfo(fixture).completeBaseName() + QStringLiteral(".pdf")), SecondEdge::Top);
  const auto theirs = [&](const QList<std::tuple<QString, double, double>> &words, const QString &word) {
    for (const auto &[text, left, top] : words)
      if (text == word)
        return QPointF(left, top) * 4 / 3;
    return QPointF(std::nan(""), std::nan(""));
  };
  // Each word from another: across from its cell's text, or down from a word on the same line.
  struct Pair {
    const char *word, *from;
    bool across;
    double within; // pixels
  };
  // (Each level of collapsed lines rounds half a pixel of its outer line up to one, as Qt's
  // layout does: a third level stands up to two pixels right of LibreOffice's.)
  static constexpr Pair kPairs[] = {
      {"S1", "After", true, 1}, {"S2", "After", true, 1}, {"M1", "Merged", true, 1}, {"M2", "Merged", true, 1},
      {"M3", "M1", true, 1}, {"M4", "M2", true, 1}, {"Two", "Deep", true, 1}, {"Under", "Two", true, 1},
      {"L2b", "Two", true, 1}, {"L3a", "Two", true, 2}, {"L3b", "Two", true, 2},
      {"S1", "Beside", false, 1}, {"S2", "S1", false, 1}, {"M2", "M1", false, 1}, {"M4", "M3", false, 1},
      {"L2b", "Two", false, 1}, {"L3b", "L3a", false, 1}, {"Last", "Deep", false, 1}};
  QString figures;
  bool alike = true;
  for (const Pair &pair : kPairs) {
    const QPointF at = ours(QLatin1String(pair.word)) - ours(QLatin1String(pair.from));
    const QPointF libreOffice = theirs(theirWords, QLatin1String(pair.word)) - theirs(theirWords, QLatin1String(pair.from));
    const double mine = pair.across ? at.x() : at.y(), theirsToo = pair.across ? libreOffice.x() : libreOffice.y();
    figures += QStringLiteral("\n%1 %2 %3 px from %4, LibreOffice %5").arg(QLatin1String(pair.word))
                   .arg(pair.across ? QStringLiteral("across") : QStringLiteral("down")).arg(mine)
                   .arg(QLatin1String(pair.from)).arg(theirsToo, 0, 'f', 1);
    alike &= std::abs(mine - theirsToo) <= pair.within;
  }
  QVERIFY2(alike, qPrintable(figures));
  qDebug().noquote() << figures;

  // Saved by us, shown by LibreOffice as the original: every word where it was.
  const QString saved = savedCopy(doc, QStringLiteral("ours-") + fixture);
  QVERIFY(!saved.isEmpty());
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto ofOurs = pdfWords(m_dir.filePath(QStringLiteral("ours-") + QFileInfo(fixture).completeBaseName() + QStringLiteral(".pdf")), SecondEdge::Top);
  QCOMPARE(ofOurs.size(), theirWords.size());
  for (qsizetype i = 0; i < ofOurs.size(); ++i) {
    const auto &[text, left, top] = ofOurs.at(i);
    const auto &[theirText, theirLeft, theirTop] = theirWords.at(i);
    QCOMPARE(text, theirText);
    QVERIFY2(std::abs(left - theirLeft) <= 0.5 && std::abs(top - theirTop) <= 0.5,
             qPrintable(QStringLiteral("%1 at %2, %3 in our file, at %4, %5 in the original").arg(text).arg(left).arg(top).arg(theirLeft).arg(theirTop)));
  }
}

void TestLookInterop::indentsInLibreOffice_data()
{
  addLayoutRows();
}

// Word's indents as LibreOffice shows them: a paragraph of an indenting style that states its
// own indents without a first line has none; a list item's text goes to an explicit tab stop
// before the hanging indent; a label of a short hanging indent that fits sends its text to the
// indent, one that does not to the next tab stop. Our saved file shows the same in LibreOffice.
void TestLookInterop::indentsInLibreOffice()
{
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/hand-written-word-indents.rtf");
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 300));
  QTextDocument *doc = edit.document();

  const auto fromEdge = [](const QList<std::tuple<QString, double, double>> &words, const QString &word, int nth) {
    double margin = -1;
    for (const auto &[text, left, right] : words)
      if (text == u"Edge")
        margin = left;
    for (const auto &[text, left, right] : words)
      if (text == word && nth-- == 0 && margin >= 0)
        return (left - margin) * 4 / 3;
    return std::nan("");
  };
  const auto caretBefore = [&](const QString &word, int nth) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
      if (const qsizetype i = block.text().indexOf(word); i >= 0 && nth-- == 0) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(i));
        return edit.cursorRect(cursor).left() - 0.0;
      }
    return std::nan("");
  };
  const QString saved = savedCopy(doc, QStringLiteral("ours-hand-written-word-indents.rtf"));
  QVERIFY(!saved.isEmpty());
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  const auto theirs = pdfWords(m_dir.filePath(QStringLiteral("hand-written-word-indents.pdf")));
  const auto ofOurs = pdfWords(m_dir.filePath(QStringLiteral("ours-hand-written-word-indents.pdf")));
  const double edge = caretBefore(QStringLiteral("Edge"), 0);
  const std::pair<const char *, int> words[] = {{"Indented", 0}, {"Margined", 0}, {"Tabbed", 0}, {"Second", 0},
                                                {"Short", 0}, {"Short", 1}, {"Short", 2}, {"Short", 3}};
  QString figures;
  for (const auto &[word, nth] : words)
    figures += QStringLiteral("%1 #%2: LibreOffice %3, our file in LibreOffice %4, shown %5\n")
                   .arg(QLatin1String(word)).arg(nth).arg(fromEdge(theirs, QLatin1String(word), nth))
                   .arg(fromEdge(ofOurs, QLatin1String(word), nth)).arg(caretBefore(QLatin1String(word), nth) - edge);
  qDebug().noquote() << figures;
  for (const auto &[word, nth] : words) {
    const double libreOffice = fromEdge(theirs, QLatin1String(word), nth);
    QVERIFY2(std::abs(fromEdge(ofOurs, QLatin1String(word), nth) - libreOffice) <= 0.5, qPrintable(figures));
    QVERIFY2(std::abs(caretBefore(QLatin1String(word), nth) - edge - libreOffice) <= 1.5, qPrintable(figures));
  }
}

void TestLookInterop::rightToLeftInLibreOffice_data()
{
  addLayoutRows();
}

// Right-to-left paragraphs as Word writes them: \qr flush right, \ql and no word flush left,
// a list item's text at its start indent on the right with its label beside it, between the
// text and the margin. Our saved file shows the same in LibreOffice.
void TestLookInterop::rightToLeftInLibreOffice()
{
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/hand-written-word-right-to-left.rtf");
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 300));
  QTextDocument *doc = edit.document();
  const QString saved = savedCopy(doc, QStringLiteral("ours-hand-written-word-right-to-left.rtf"));
  QVERIFY(!saved.isEmpty());
  QVERIFY(!libreOfficeConvert(original, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());
  QVERIFY(!libreOfficeConvert(saved, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty());

  // LibreOffice's lines, each named by a word of it: the left edge of its first word from the
  // text area's left, the right edge of its last word from the text area's right, in pixels.
  struct Edges { double left = std::nan(""), right = std::nan(""); };
  const auto linesOf = [](const QString &pdf) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    QMap<double, QList<std::tuple<QString, double, double>>> rows;
    for (auto it = word.globalMatch(QString::fromUtf8(process.readAllStandardOutput())); it.hasNext();) {
      const auto m = it.next();
      rows[m.captured(2).toDouble()].append({m.captured(4), m.captured(1).toDouble(), m.captured(3).toDouble()});
    }
    QHash<QString, std::pair<double, double>> lines;
    for (const auto &row : rows) {
      double left = 1e9, right = -1e9;
      QString name;
      for (const auto &[text, x0, x1] : row) {
        left = std::min(left, x0);
        right = std::max(right, x1);
        if (name.isEmpty() && text.size() > 2 && text.at(0).unicode() < 128)
          name = text;
      }
      lines.insert(name, {left, right});
    }
    QHash<QString, Edges> out;
    const double margin = lines.value(QStringLiteral("Edge")).first, end = lines.value(QStringLiteral("Right")).second;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
      out.insert(it.key(), Edges{(it->first - margin) * 4 / 3, (it->second - end) * 4 / 3});
    return out;
  };
  const auto theirs = linesOf(m_dir.filePath(QStringLiteral("hand-written-word-right-to-left.pdf")));
  const auto ofOurs = linesOf(m_dir.filePath(QStringLiteral("ours-hand-written-word-right-to-left.pdf")));

  // Ours: the ink of each line in the view.
  const QImage view = edit.viewport()->grab().toImage();
  const auto blockOf = [&](const QString &word) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
      if (block.text().contains(word))
        return block;
    return QTextBlock();
  };
  const auto inkOf = [&](const QString &word) {
    const QRect line = edit.cursorRect(QTextCursor(blockOf(word)));
    int left = -1, right = -1;
    for (int x = 0; x < view.width(); ++x)
      for (int y = line.top() + 1; y < line.bottom() - 1; ++y)
        if (qGray(view.pixel(x, y)) < 160) {
          left = left < 0 ? x : left;
          right = x + 1;
        }
    return std::pair{left, right};
  };
  const double margin = inkOf(QStringLiteral("Edge")).first, end = inkOf(QStringLiteral("Right")).second;
  const auto shown = [&](const QString &word) {
    const auto [left, right] = inkOf(word);
    return Edges{left - margin, right - end};
  };
  // The text of a right-to-left line starts at its right, where the caret stands before it.
  const auto textEnd = [&](const QString &word) { return edit.cursorRect(QTextCursor(blockOf(word))).left() - end; };

  QString figures;
  for (const char *name : {"Ralef", "Lbet", "Ngimel", "Item", "Jtem"}) {
    const QString key = QLatin1String(name);
    figures += QStringLiteral("%1: LibreOffice %2 %3, our file there %4 %5, shown %6 %7 (text from %8)\n")
                   .arg(key).arg(theirs.value(key).left).arg(theirs.value(key).right).arg(ofOurs.value(key).left)
                   .arg(ofOurs.value(key).right).arg(shown(key).left).arg(shown(key).right).arg(textEnd(key));
  }
  qDebug().noquote() << figures;
  for (const char *name : {"Ralef", "Lbet", "Ngimel", "Item", "Jtem"}) {
    const QString key = QLatin1String(name);
    QVERIFY2(std::abs(ofOurs.value(key).left - theirs.value(key).left) <= 0.5, qPrintable(figures));
    QVERIFY2(std::abs(ofOurs.value(key).right - theirs.value(key).right) <= 0.5, qPrintable(figures));
  }
  // Flush right, flush left, flush left (the hinting of the faces apart).
  QVERIFY2(std::abs(shown(QStringLiteral("Ralef")).right - theirs.value(QStringLiteral("Ralef")).right) <= 2, qPrintable(figures));
  QVERIFY2(std::abs(shown(QStringLiteral("Lbet")).left - theirs.value(QStringLiteral("Lbet")).left) <= 2, qPrintable(figures));
  QVERIFY2(std::abs(shown(QStringLiteral("Ngimel")).left - theirs.value(QStringLiteral("Ngimel")).left) <= 2, qPrintable(figures));
  for (const char *name : {"Item", "Jtem"}) {
    const QString key = QLatin1String(name);
    // The text where the hanging indent puts it, the label beside it within the text area.
    // LibreOffice's line ends with the label, whose left edge it puts where the first line
    // starts; we put the label's start (its right edge) there: a label's width between them.
    QVERIFY2(std::abs(textEnd(key) - tesmo::units::twipsToPixels(-720)) <= 2, qPrintable(figures));
    QVERIFY2(shown(key).right <= 0.5 && shown(key).right > textEnd(key) + 4, qPrintable(figures));
    QVERIFY2(std::abs(shown(key).right - theirs.value(key).right) <= 18, qPrintable(figures));
  }
}

void TestLookInterop::verticalSpacingInLibreOffice_data()
{
  addLayoutRows();
}

// A Word 2007 file's spacing (Calibri, \sl276\slmult1): lines at 115 % of LibreOffice's
// single line of the face, no space between the items of a \contextualspace list, a
// paragraph's space after before a table, rows of a minimum height (\trrh). Each step from
// a line to the next is LibreOffice's within a pixel; our saved file sets its lines where
// LibreOffice sets the original's.
void TestLookInterop::verticalSpacingInLibreOffice()
{
  QFETCH(bool, own);
  if (m_soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    QSKIP("LibreOffice or pdftotext is not installed (scripts/test installs them)");
  const QString original = QStringLiteral(TESMO_TEST_DATA "/hand-written-word2007-spacing.rtf");
  TRichEdit edit;
  loadWithLayout(edit, original, own, QSize(900, 600));
  QTextDocument *doc = edit.document();
  const QString saved = savedCopy(doc, QStringLiteral("ours-hand-written-word2007-spacing.rtf"));
  QVERIFY(!saved.isEmpty());
  const QStringList words = {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie"), QStringLiteral("Delta"),
                             QStringLiteral("Echo"), QStringLiteral("Foxtrot"), QStringLiteral("Golf"), QStringLiteral("Hotel"),
                             QStringLiteral("Juliet"), QStringLiteral("Lima")};
  // The top of each word's line below the first's, in pixels.
  const auto libreOfficeTops = [&](const QString &rtf) {
    QList<double> out;
    if (libreOfficeConvert(rtf, QStringLiteral("pdf"), QStringLiteral("pdf")).isEmpty())
      return out;
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                  {QStringLiteral("-bbox"), QFileInfo(m_dir.filePath(QFileInfo(rtf).fileName())).path() + u'/' + QFileInfo(rtf).completeBaseName() + QStringLiteral(".pdf"), QStringLiteral("-")});
    process.waitForFinished(30000);
    static const QRegularExpression word(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    QHash<QString, double> tops;
    for (auto it = word.globalMatch(QString::fromUtf8(process.readAllStandardOutput())); it.hasNext();) {
      const auto m = it.next();
      if (!tops.contains(m.captured(2)))
        tops.insert(m.captured(2), m.captured(1).toDouble());
    }
    for (const QString &w : words)
      out << (tops.contains(w) && tops.contains(words.first()) ? (tops.value(w) - tops.value(words.first())) * 4 / 3 : std::nan(""));
    return out;
  };
  const QList<double> theirs = libreOfficeTops(original);
  const QList<double> ofOurs = libreOfficeTops(saved);
  QList<double> shown;
  for (const QString &w : words)
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
      if (const qsizetype i = block.text().indexOf(w); i >= 0) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(i));
        shown << edit.cursorRect(cursor).top();
        break;
      }
  QCOMPARE(shown.size(), words.size());
  for (qsizetype i = shown.size() - 1; i >= 0; --i)
    shown[i] -= shown.first();
  const QString figures = QStringLiteral("LibreOffice %1\nour file in LibreOffice %2\nshown %3").arg(joined(theirs), joined(ofOurs), joined(shown));
  qDebug().noquote() << figures;
  QCOMPARE(theirs.size(), words.size());
  for (qsizetype i = 0; i < words.size(); ++i)
    QVERIFY2(std::abs(ofOurs.at(i) - theirs.at(i)) <= 0.5, qPrintable(figures));
  // The lines of a paragraph: LibreOffice's single line of the face (not Qt's, which adds the
  // face's line gap once more), times 1.15.
  for (const int i : {1, 2, 4, 5})
    QVERIFY2(std::abs((shown.at(i) - shown.at(i - 1)) - (theirs.at(i) - theirs.at(i - 1))) <= 1, qPrintable(figures));
  // The spaces between lines, each less the line's own height (Alpha to Bravo).
  const auto spaces = [](const QList<double> &tops) {
    const double line = tops.at(1) - tops.at(0);
    return QList<double>{tops.at(4) - tops.at(3) - line,  // between two items of the list: none
                         tops.at(3) - tops.at(2) - line,  // after the paragraph: its \sa
                         tops.at(7) - tops.at(6) - line,  // after the paragraph before the table
                         tops.at(8) - tops.at(7),         // the first row, \trrh500
                         tops.at(9) - tops.at(8)};        // the second row, down to the next paragraph
  };
  const QList<double> theirSpaces = spaces(theirs), shownSpaces = spaces(shown);
  const QString steps = figures + QStringLiteral("\nspaces: LibreOffice %1, shown %2").arg(joined(theirSpaces), joined(shownSpaces));
  qDebug().noquote() << steps;
  // Qt's layout has no row height: its rows are as tall as their cells.
  const qsizetype compared = own ? theirSpaces.size() : 3;
  // Within a pixel, and two below the table, whose bottom rule we draw below its last row.
  for (qsizetype i = 0; i < compared; ++i)
    QVERIFY2(std::abs(shownSpaces.at(i) - theirSpaces.at(i)) <= (i == 4 ? 2 : 1), qPrintable(steps));
}

QTEST_MAIN(TestLookInterop)
#include "tst_look_interop.moc"
