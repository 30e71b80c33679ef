// Our RTF against real peers: the files we write open in LibreOffice and AbiWord with the same
// text and formatting, and the files they write open in ours the same way.

#include "PeerDocument.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

using namespace interop;
namespace model = tesmo::model;
namespace units = tesmo::units;

namespace {

constexpr int kConversionTimeoutMs = 180000;
const QString kAccents = QStringLiteral("Accents: été, naïve, 5 €, “quotes” — dash");
const QString kLink = QStringLiteral("https://example.org/tesmo");

QImage samplePicture()
{
  QImage image(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 40, y * 60, 200));
  return image;
}

QByteArray samplePng()
{
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  samplePicture().save(&buffer, "PNG");
  return data;
}

// The document every direction is checked on.
void buildSample(QTextDocument &doc)
{
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(12);
  doc.setDefaultFont(font);
  QTextCursor c(&doc);
  const QTextCharFormat plain;
  QTextCharFormat bold, italic, underline, big, red, mono, all;
  bold.setFontWeight(QFont::Bold);
  italic.setFontItalic(true);
  underline.setFontUnderline(true);
  big.setFontPointSize(18);
  red.setForeground(QColor(0xc0, 0, 0));
  mono.setFontFamilies({QStringLiteral("Courier New")});
  all = bold;
  all.setFontItalic(true);
  all.setFontUnderline(true);
  c.insertText(QStringLiteral("Plain "), plain);
  c.insertText(QStringLiteral("Bold"), bold);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("Italic"), italic);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("Under"), underline);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("Big"), big);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("Red"), red);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("Mono"), mono);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("All"), all);

  auto paragraph = [&](const QString &text, Qt::Alignment align) {
    QTextBlockFormat f;
    f.setAlignment(align);
    c.insertBlock(f, plain);
    c.insertText(text, plain);
  };
  paragraph(QStringLiteral("Centred paragraph"), Qt::AlignHCenter);
  paragraph(QStringLiteral("Right paragraph"), Qt::AlignRight);
  paragraph(QStringLiteral("Justified paragraph"), Qt::AlignJustify);

  QTextBlockFormat indented;
  indented.setLeftMargin(units::twipsToPixels(720));
  indented.setTextIndent(units::twipsToPixels(360));
  indented.setRightMargin(units::twipsToPixels(1440));
  c.insertBlock(indented, plain);
  c.insertText(QStringLiteral("Indented paragraph"), plain);

  auto list = [&](QTextListFormat::Style style, const QString &first, const QString &second) {
    QTextBlockFormat item;
    item.setLeftMargin(units::twipsToPixels(720));
    item.setProperty(model::ListFirstLineOffset, units::twipsToPixels(-360));
    c.insertBlock(item, plain);
    QTextListFormat lf;
    lf.setStyle(style);
    c.createList(lf);
    c.insertText(first, plain);
    c.insertBlock();
    c.insertText(second, plain);
  };
  list(QTextListFormat::ListDisc, QStringLiteral("First bullet"), QStringLiteral("Second bullet"));
  list(QTextListFormat::ListDecimal, QStringLiteral("First number"), QStringLiteral("Second number"));

  c.insertBlock(QTextBlockFormat(), plain);
  c.insertText(kAccents, plain);

  QTextBlockFormat newPage;
  newPage.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  c.insertBlock(newPage, plain);
  c.insertText(QStringLiteral("On a new page"), plain);

  c.insertBlock(QTextBlockFormat(), plain);
  c.insertText(QStringLiteral("A picture "), plain);
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tesmo-pict:1")), samplePicture());
  QTextImageFormat picture;
  picture.setName(QStringLiteral("tesmo-pict:1"));
  picture.setWidth(24);
  picture.setHeight(16);
  c.insertImage(picture);
  c.insertText(QStringLiteral(" and a "), plain);
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(kLink);
  c.insertText(QStringLiteral("link"), link);
  c.insertText(QStringLiteral("."), plain);

  QTextTable *table = c.insertTable(2, 2);
  const char *const cells[] = {"A1", "B1", "A2", "B2"};
  for (int i = 0; i < 4; ++i)
    table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(QString::fromLatin1(cells[i]), plain);
}

// The same content as HTML, for the peers to write their own RTF from.
QByteArray sampleHtml()
{
  return QStringLiteral(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>sample</title></head><body>\n"
      "<p>Plain <b>Bold</b> <i>Italic</i> <u>Under</u> <span style=\"font-size:18pt\">Big</span> "
      "<span style=\"color:#c00000\">Red</span> <span style=\"font-family:'Courier New'\">Mono</span> "
      "<b><i><u>All</u></i></b></p>\n"
      "<p style=\"text-align:center\">Centred paragraph</p>\n"
      "<p style=\"text-align:right\">Right paragraph</p>\n"
      "<p style=\"text-align:justify\">Justified paragraph</p>\n"
      "<p style=\"margin-left:0.5in; text-indent:0.25in; margin-right:1in\">Indented paragraph</p>\n"
      "<ul><li>First bullet</li><li>Second bullet</li></ul>\n"
      "<ol><li>First number</li><li>Second number</li></ol>\n"
      "<p>%1</p>\n"
      "<p style=\"page-break-before:always\">On a new page</p>\n"
      "<p>A picture <img src=\"data:image/png;base64,%2\" width=\"24\" height=\"16\"> and a <a href=\"%3\">link</a>.</p>\n"
      "<table><tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr></table>\n"
      "</body></html>\n").arg(kAccents, QString::fromLatin1(samplePng().toBase64()), kLink).toUtf8();
}

const PeerParagraph *findParagraph(const PeerDocument &doc, const QString &text)
{
  // Blanks compared as HTML sees them: the peers fold those around a picture.
  for (const PeerParagraph &p : doc.paragraphs)
    if (p.text.simplified() == text.simplified())
      return &p;
  return nullptr;
}

const PeerRun *findRun(const PeerParagraph &p, const QString &word)
{
  for (const PeerRun &r : p.runs)
    if (r.text.trimmed() == word)
      return &r;
  return nullptr;
}

QString describe(const PeerDocument &doc)
{
  QStringList lines;
  for (const PeerParagraph &p : doc.paragraphs) {
    QStringList runs;
    for (const PeerRun &r : p.runs)
      runs << QStringLiteral("[%1|%2%3%4 %5pt %6 %7]").arg(r.text, r.bold ? QStringLiteral("b") : QString(),
                                                           r.italic ? QStringLiteral("i") : QString(),
                                                           r.underline ? QStringLiteral("u") : QString())
                  .arg(r.points).arg(r.color, r.font);
    lines << QStringLiteral("%1 li%2 fi%3 ri%4 list%5%6: %7").arg(p.align).arg(p.leftTwips).arg(p.firstTwips)
                 .arg(p.rightTwips).arg(int(p.list)).arg(p.pageBreakBefore ? QStringLiteral(" page") : QString())
                 .arg(runs.join(u' '));
  }
  QStringList widths;
  for (int w : doc.pictureWidthsTwips)
    widths << QString::number(w);
  lines << QStringLiteral("cells: %1").arg(doc.cells.join(u'|'))
        << QStringLiteral("pictures (twips wide): %1").arg(widths.join(u' '))
        << QStringLiteral("links: %1").arg(doc.links.join(u' '));
  return lines.join(u'\n');
}

struct Expectations {
  bool defaultFont = true;   // the plain text's font is ours (not the peer's default)
  bool listIndents = true;   // list indents are ours (not the peer's default)
  bool pictureSize = true;   // the picture's size is ours (not the peer's idea of HTML pixels)
  bool pageBreak = true;     // the page break arrives (AbiWord's HTML import drops CSS page breaks)
};

// Twips differ by the peers' rounding to 1/10000 inch or 1/100 mm.
constexpr int kTwipsTolerance = 12;

void verifySample(const PeerDocument &doc, const Expectations &expect)
{
  const QString dump = describe(doc);
  const QByteArray context = dump.toUtf8();

  const PeerParagraph *first = findParagraph(doc, QStringLiteral("Plain Bold Italic Under Big Red Mono All"));
  QVERIFY2(first, context);
  struct Word {
    const char *text;
    bool bold, italic, underline;
    double points;
    const char *color;
    const char *font;
  };
  const Word words[] = {
      {"Plain", false, false, false, 12, "", expect.defaultFont ? "Liberation Sans" : nullptr},
      {"Bold", true, false, false, 12, "", nullptr},
      {"Italic", false, true, false, 12, "", nullptr},
      {"Under", false, false, true, 12, "", nullptr},
      {"Big", false, false, false, 18, "", nullptr},
      {"Red", false, false, false, 12, "#c00000", nullptr},
      {"Mono", false, false, false, 12, "", "Courier New"},
      {"All", true, true, true, 12, "", nullptr},
  };
  for (const Word &w : words) {
    const PeerRun *r = findRun(*first, QString::fromLatin1(w.text));
    QVERIFY2(r, qPrintable(QStringLiteral("no run '%1' in\n%2").arg(QLatin1String(w.text), dump)));
    const QByteArray what = QByteArray(w.text) + " in\n" + context;
    QVERIFY2(r->bold == w.bold, what);
    QVERIFY2(r->italic == w.italic, what);
    QVERIFY2(r->underline == w.underline, what);
    QVERIFY2(qAbs(r->points - w.points) < 0.01, what);
    if (*w.color)
      QVERIFY2(r->color == QLatin1String(w.color), what);
    else
      QVERIFY2(r->color.isEmpty() || r->color == u"#000000", what);
    if (w.font)
      QVERIFY2(r->font == QLatin1String(w.font), what);
  }

  struct Para {
    const char *text;
    const char *align;
    int left, firstLine, right;
    PeerParagraph::List list;
    bool indentsOurs;
  };
  const Para paragraphs[] = {
      {"Centred paragraph", "center", 0, 0, 0, PeerParagraph::NoList, true},
      {"Right paragraph", "right", 0, 0, 0, PeerParagraph::NoList, true},
      {"Justified paragraph", "justify", 0, 0, 0, PeerParagraph::NoList, true},
      {"Indented paragraph", "left", 720, 360, 1440, PeerParagraph::NoList, true},
      {"First bullet", "left", 720, -360, 0, PeerParagraph::Bullet, expect.listIndents},
      {"Second bullet", "left", 720, -360, 0, PeerParagraph::Bullet, expect.listIndents},
      {"First number", "left", 720, -360, 0, PeerParagraph::Numbered, expect.listIndents},
      {"Second number", "left", 720, -360, 0, PeerParagraph::Numbered, expect.listIndents},
  };
  for (const Para &e : paragraphs) {
    const PeerParagraph *p = findParagraph(doc, QString::fromLatin1(e.text));
    const QByteArray what = QByteArray(e.text) + " in\n" + context;
    QVERIFY2(p, what);
    QVERIFY2(p->align == QLatin1String(e.align), what);
    QVERIFY2(p->list == e.list, what);
    if (e.indentsOurs) {
      QVERIFY2(qAbs(p->leftTwips - e.left) <= kTwipsTolerance, what);
      QVERIFY2(qAbs(p->firstTwips - e.firstLine) <= kTwipsTolerance, what);
      QVERIFY2(qAbs(p->rightTwips - e.right) <= kTwipsTolerance, what);
    } else if (e.list != PeerParagraph::NoList) {
      QVERIFY2(p->leftTwips > 0 && p->firstTwips < 0, what); // a hanging marker all the same
    }
  }
  QVERIFY2(findParagraph(doc, kAccents), context);
  QVERIFY2(!findParagraph(doc, kAccents)->pageBreakBefore, context);
  const PeerParagraph *newPage = findParagraph(doc, QStringLiteral("On a new page"));
  QVERIFY2(newPage && (newPage->pageBreakBefore || !expect.pageBreak), context);

  QVERIFY2(findParagraph(doc, QStringLiteral("A picture and a link.")), context);
  QCOMPARE(doc.links, QStringList{kLink});
  QCOMPARE(doc.pictureWidthsTwips.size(), 1);
  if (expect.pictureSize)
    QVERIFY2(qAbs(doc.pictureWidthsTwips.first() - 360) <= kTwipsTolerance, context);
  QCOMPARE(doc.cells, (QStringList{QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("A2"), QStringLiteral("B2")}));
}

} // namespace

class TestInterop : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void ourFileInPeer_data();
  void ourFileInPeer();
  void peerFileInOurs_data();
  void peerFileInOurs();
  void wordShapePicturesInLibreOffice();

private:
  bool run(const QString &program, const QStringList &arguments, QString *log);
  // Converts input with the peer; returns the produced file, or an empty string (log says why).
  QString convert(const QString &peer, const QString &input, const QString &format, QString *log);

  QTemporaryDir m_dir;
  QString m_soffice;
  QString m_abiword;
};

void TestInterop::initTestCase()
{
  QVERIFY(m_dir.isValid());
  m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  m_abiword = QStandardPaths::findExecutable(QStringLiteral("abiword"));
}

bool TestInterop::run(const QString &program, const QStringList &arguments, QString *log)
{
  QProcess process;
  process.setWorkingDirectory(m_dir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), m_dir.path()); // peers keep their settings out of the user's
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted()) {
    *log = program + QStringLiteral(": ") + process.errorString();
    return false;
  }
  const bool finished = process.waitForFinished(kConversionTimeoutMs);
  *log = QString::fromLocal8Bit(process.readAll());
  if (!finished) {
    process.kill();
    process.waitForFinished();
    *log += QStringLiteral("\n(timed out)");
    return false;
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString TestInterop::convert(const QString &peer, const QString &input, const QString &format, QString *log)
{
  const QFileInfo in(input);
  const QString outDir = m_dir.filePath(peer + QStringLiteral("-out"));
  QDir().mkpath(outDir);
  const QString output = outDir + u'/' + in.completeBaseName() + u'.' + format;
  QFile::remove(output);
  bool ok = false;
  if (peer == u"LibreOffice") {
    const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lo-profile"))).toString();
    // HTML opens in Writer/Web, which has no RTF export of its own: name Writer's filter.
    const QString filter = format == u"rtf" ? QStringLiteral("rtf:Rich Text Format") : format;
    ok = run(m_soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                         QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                         QStringLiteral("--outdir"), outDir, input}, log);
  } else {
    ok = run(m_abiword, {QStringLiteral("--to=") + format, QStringLiteral("-o"), output, input}, log);
  }
  return ok && QFileInfo(output).size() > 0 ? output : QString();
}

void TestInterop::ourFileInPeer_data()
{
  QTest::addColumn<QString>("peer");
  QTest::newRow("LibreOffice") << QStringLiteral("LibreOffice");
  QTest::newRow("AbiWord") << QStringLiteral("AbiWord");
}

void TestInterop::ourFileInPeer()
{
  QFETCH(QString, peer);
  if ((peer == u"LibreOffice" ? m_soffice : m_abiword).isEmpty())
    QSKIP(qPrintable(peer + QStringLiteral(" is not installed (scripts/test installs it)")));

  QTextDocument doc;
  buildSample(doc);
  verifySample(fromTextDocument(doc), {}); // the sample says what the peers must find
  if (QTest::currentTestFailed())
    return;

  const QString rtfPath = m_dir.filePath(QStringLiteral("ours-for-%1.rtf").arg(peer));
  QFile file(rtfPath);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(tesmo::rtf::writeRtf(&doc));
  file.close();

  QString log;
  const bool libreOffice = peer == u"LibreOffice";
  const QString output = convert(peer, rtfPath, libreOffice ? QStringLiteral("fodt") : QStringLiteral("abw"), &log);
  QVERIFY2(!output.isEmpty(), qPrintable(log));
  QFile result(output);
  QVERIFY(result.open(QIODevice::ReadOnly));
  QString error;
  const PeerDocument seen = libreOffice ? readFlatOdf(result.readAll(), &error) : readAbiWord(result.readAll(), &error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  if (qEnvironmentVariableIsSet("TESMO_INTEROP_DUMP"))
    qInfo().noquote() << describe(seen);
  verifySample(seen, {});
}

void TestInterop::peerFileInOurs_data()
{
  ourFileInPeer_data();
}

void TestInterop::peerFileInOurs()
{
  QFETCH(QString, peer);
  if ((peer == u"LibreOffice" ? m_soffice : m_abiword).isEmpty())
    QSKIP(qPrintable(peer + QStringLiteral(" is not installed (scripts/test installs it)")));

  const QString htmlPath = m_dir.filePath(QStringLiteral("theirs-from-%1.html").arg(peer));
  QFile html(htmlPath);
  QVERIFY(html.open(QIODevice::WriteOnly));
  html.write(sampleHtml());
  html.close();

  QString log;
  const QString rtfPath = convert(peer, htmlPath, QStringLiteral("rtf"), &log);
  QVERIFY2(!rtfPath.isEmpty(), qPrintable(log));
  QFile rtf(rtfPath);
  QVERIFY(rtf.open(QIODevice::ReadOnly));
  const QByteArray data = rtf.readAll();
  QVERIFY(tesmo::rtf::looksLikeRtf(data));

  QTextDocument doc;
  const tesmo::rtf::ReadResult result = tesmo::rtf::readRtf(data, &doc);
  QVERIFY(result.ok);
  // The peers start from HTML: the plain text's font, the list indents and what a pixel
  // measures are theirs, and AbiWord's HTML import has no page breaks.
  if (qEnvironmentVariableIsSet("TESMO_INTEROP_DUMP"))
    qInfo().noquote() << describe(fromTextDocument(doc));
  const bool libreOffice = peer == u"LibreOffice";
  verifySample(fromTextDocument(doc), {false, false, libreOffice, libreOffice});
  if (QTest::currentTestFailed())
    return;
  // The picture arrives pixel for pixel.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) {
        const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(it.fragment().charFormat().toImageFormat().name()));
        QImage image = v.typeId() == QMetaType::QImage ? v.value<QImage>() : QImage::fromData(v.toByteArray());
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32), samplePicture());
      }
}

// Word's pictures in their two forms, scaled: LibreOffice shows them at the same sizes after a
// save as in the original, and as we do.
void TestInterop::wordShapePicturesInLibreOffice()
{
  if (m_soffice.isEmpty())
    QSKIP("LibreOffice is not installed (scripts/test installs it)");
  QFile fixture(QDir::cleanPath(QStringLiteral(TESMO_TEST_DATA "/../../rtfwriter/data/word-style-shape-pictures.rtf")));
  QVERIFY(fixture.open(QIODevice::ReadOnly));
  const QByteArray original = fixture.readAll();
  QTextDocument doc;
  QVERIFY(tesmo::rtf::readRtf(original, &doc).ok);
  const PeerDocument ours = fromTextDocument(doc);
  QCOMPARE(ours.pictureWidthsTwips.size(), 8);

  QList<PeerDocument> seen;
  for (const auto &[name, bytes] : {std::pair{QStringLiteral("word-shapes.rtf"), original},
                                    std::pair{QStringLiteral("word-shapes-saved.rtf"), tesmo::rtf::writeRtf(&doc)}}) {
    QFile file(m_dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QString log;
    const QString output = convert(QStringLiteral("LibreOffice"), file.fileName(), QStringLiteral("fodt"), &log);
    QVERIFY2(!output.isEmpty(), qPrintable(log));
    QFile result(output);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QString error;
    seen.append(readFlatOdf(result.readAll(), &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }
  const PeerDocument &before = seen.at(0), &after = seen.at(1);
  QCOMPARE(after.pictureWidthsTwips, before.pictureWidthsTwips);
  QCOMPARE(after.pictureHeightsTwips, before.pictureHeightsTwips);
  QCOMPARE(before.pictureWidthsTwips.size(), ours.pictureWidthsTwips.size());
  for (int i = 0; i < ours.pictureWidthsTwips.size(); ++i) {
    const QByteArray context = QByteArray::number(i + 1);
    QVERIFY2(qAbs(before.pictureWidthsTwips.at(i) - ours.pictureWidthsTwips.at(i)) <= kTwipsTolerance, context);
    QVERIFY2(qAbs(before.pictureHeightsTwips.at(i) - ours.pictureHeightsTwips.at(i)) <= kTwipsTolerance, context);
  }
}

QTEST_MAIN(TestInterop)
#include "tst_interop.moc"
