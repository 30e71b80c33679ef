// Nothing a file holds is lost by opening and saving it: what the editor does not show comes
// back where it stood, in any code page; text is read whole in every code page; nothing the
// writer cannot give back enters the document.

#include "rtf/DocumentModel.h"
#include "rtf/RtfFootnotes.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <iconv.h>

namespace model = tesmo::model;
using tesmo::rtf::readRtf;
using tesmo::rtf::writeRtf;

namespace {

// The text the user reads: kept groups and objects are not part of it.
QString shownText(const QTextDocument &doc)
{
  QString text = doc.toPlainText();
  text.remove(QChar::ObjectReplacementCharacter);
  return text.normalized(QString::NormalizationForm_C);
}

QByteArray roundTrip(const QByteArray &rtf, QTextDocument *read = nullptr)
{
  QTextDocument local;
  QTextDocument *doc = read ? read : &local;
  (void)readRtf(rtf, doc);
  return writeRtf(doc);
}

// Bytes of text in a code page, by the system's converter, written as \'hh.
QByteArray encoded(const QString &text, int codepage)
{
  const QByteArray name = codepage == 10000 ? "MACINTOSH" : codepage == 1361 ? "JOHAB" : "CP" + QByteArray::number(codepage);
  iconv_t cd = iconv_open(name.constData(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return {};
  QByteArray in = text.toUtf8();
  QByteArray out(in.size() * 4 + 8, '\0');
  char *inPtr = in.data();
  char *outPtr = out.data();
  size_t inLeft = size_t(in.size()), outLeft = size_t(out.size());
  const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == size_t(-1))
    return {};
  out.truncate(out.size() - qsizetype(outLeft));
  QByteArray hex;
  for (const char c : std::as_const(out))
    hex += "\\'" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
  return hex;
}

QByteArray tinyPng()
{
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toHex();
}

// The font table of a written file: number → name.
QHash<int, QString> fontTable(const QByteArray &rtf)
{
  QHash<int, QString> fonts;
  static const QRegularExpression entry(QStringLiteral(R"(\{\\f(\d+)\\f[a-z]+\\fcharset\d+ ([^;]*);\})"));
  auto it = entry.globalMatch(QString::fromLatin1(rtf));
  while (it.hasNext()) {
    const auto m = it.next();
    fonts.insert(m.captured(1).toInt(), m.captured(2));
  }
  return fonts;
}

QList<QTextCharFormat> keptObjects(const QTextDocument &doc)
{
  QList<QTextCharFormat> result;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == model::KeptGroupObject)
        result.append(it.fragment().charFormat());
  return result;
}

} // namespace

class KeptTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void groupsComeBack_data();
  void groupsComeBack();
  void keptTextInItsCodePage();
  void keptGroupsNameTheirFonts();
  void sectionBreakEndsItsParagraph();
  void pageSettings();
  void footnoteShowsItsNumber();
  void footnotesReadForTheReader_data();
  void footnotesReadForTheReader();
  void anchoredGroupsMoveCopyAndDelete();
  void shapeShowsItsPicture();
  void shapesShowAtTheirSize_data();
  void shapesShowAtTheirSize();
  void realDocuments_data();
  void realDocuments();

  void runEndsFlushTheConverter_data();
  void runEndsFlushTheConverter();
  void controlsStayOut();
  void pictureSizesClamped();
};

// --- kept groups --------------------------------------------------------------------------------

void KeptTest::groupsComeBack_data()
{
  QTest::addColumn<QByteArray>("body");   // between the header tables and the closing brace
  QTest::addColumn<QByteArray>("kept");   // must stand in the written file
  QTest::addColumn<QString>("text");      // what the editor shows

  const QByteArray info = "{\\info{\\title Rapport annuel}{\\author Anne Martin}{\\creatim\\yr2024\\mo3\\dy1}}";
  QTest::newRow("document information") << info + "\\pard Texte\\par" << info << QStringLiteral("Texte");
  const QByteArray page = "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1417\\margb1417\\deftab709";
  QTest::newRow("page and document words") << page + "\\pard Texte\\par" << page << QStringLiteral("Texte");
  const QByteArray section = "\\sectd\\sbknone\\pgwsxn11906\\pghsxn16838\\cols2\\colsx720";
  QTest::newRow("first section words") << section + "\\pard Texte\\par" << section << QStringLiteral("Texte");
  const QByteArray headers = "{\\header \\pard\\plain\\qc En-t\\'eate\\par}{\\footerl \\pard Pied gauche\\par}";
  QTest::newRow("headers and footers") << "\\sectd" + headers + "\\pard Texte\\par"
                                       << QByteArray("{\\header \\pard\\plain\\qc En-t\\u234 ?te\\par}{\\footerl \\pard Pied gauche\\par}")
                                       << QStringLiteral("Texte");
  const QByteArray footnote = "{\\footnote \\pard\\plain {\\super\\chftn} Une note.}";
  QTest::newRow("footnote") << "\\pard Avant{\\super\\chftn}" + footnote + " apr\\'e8s\\par" << footnote
                            << QStringLiteral("Avant1 après");
  const QByteArray comment = "{\\*\\atrfstart 1}mot{\\*\\atrfend 1}{\\*\\atnid AM}{\\*\\atnauthor Anne Martin}\\chatn "
                             "{\\*\\annotation{\\*\\atnref 1}{\\*\\atndate 1234567}\\pard\\plain Relire.}";
  QTest::newRow("comment") << "\\pard Un " + comment + " deux\\par" << QByteArray("{\\*\\annotation{\\*\\atnref 1}")
                           << QStringLiteral("Un mot deux");
  QTest::newRow("comment marks") << "\\pard Un " + comment + " deux\\par" << QByteArray("{\\*\\atrfstart 1}mot{\\*\\atrfend 1}")
                                 << QStringLiteral("Un mot deux");
  QTest::newRow("comment author") << "\\pard Un " + comment + " deux\\par"
                                  << QByteArray("{\\*\\atnid AM}{\\*\\atnauthor Anne Martin}\\chatn")
                                  << QStringLiteral("Un mot deux");
  QTest::newRow("bookmark") << QByteArray("\\pard A {\\*\\bkmkstart sig}mot{\\*\\bkmkend sig} B\\par")
                            << QByteArray("{\\*\\bkmkstart sig}") << QStringLiteral("A mot B");
  const QByteArray shape = "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2000\\shpbottom1000\\shpwr3"
                           "{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Boite\\par}}}";
  QTest::newRow("text box") << "\\pard Avant" + shape + "apr\\'e8s\\par" << shape << QStringLiteral("Avantaprès");
  const QByteArray drawing = "{\\*\\do\\dobxcolumn\\dobypara\\dodhgt8192\\dprect\\dpx0\\dpy0\\dpxsize1000\\dpysize500}";
  QTest::newRow("drawing object") << "\\pard A" + drawing + "B\\par" << drawing << QStringLiteral("AB");
  const QByteArray themeData = "{\\*\\themedata 504b0304}{\\*\\datastore 0105}";
  QTest::newRow("groups after the last paragraph") << "\\pard Texte\\par" + themeData << themeData + "}"
                                                   << QStringLiteral("Texte");
  QTest::newRow("page border words") << QByteArray("\\sectd\\pgbrdrt\\brdrs\\brdrw10\\pgbrdrb\\brdrs\\brdrw10\\pard Texte\\par")
                                     << QByteArray("\\pgbrdrt\\brdrs\\brdrw10\\pgbrdrb\\brdrs\\brdrw10")
                                     << QStringLiteral("Texte");
}

void KeptTest::groupsComeBack()
{
  QFETCH(QByteArray, body);
  QFETCH(QByteArray, kept);
  QFETCH(QString, text);
  const QByteArray file = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
                          "{\\colortbl;\\red255\\green0\\blue0;}{\\*\\generator Autre programme;}"
                          + body + "}";
  QTextDocument first;
  const QByteArray once = roundTrip(file, &first);
  QCOMPARE(shownText(first), text);
  QVERIFY2(once.contains(kept), once.constData());
  QVERIFY2(!once.contains("Autre programme"), "our generator replaces theirs");

  // Read back, the same document; written again, the same file.
  QTextDocument second;
  const QByteArray twice = roundTrip(once, &second);
  QCOMPARE(shownText(second), text);
  QCOMPARE(twice, once);
}

void KeptTest::keptTextInItsCodePage()
{
  // Cyrillic in a kept object, in the document information and in a footnote: after a save
  // they read as they did, although the writer's code page is 1252.
  const QByteArray abv = "\\'e0\\'e1\\'e2";
  const QByteArray file = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1\\fcharset238 Arial CE;}}"
                          "{\\info{\\title " + abv + "}}\\pard "
                          "{\\object\\objemb{\\*\\objclass Paint}\\objw100\\objh100{\\*\\objdata 01}{\\result " + abv + "}}"
                          "X{\\super\\chftn}{\\footnote \\pard " + abv + " {\\f1 \\'b9}}\\par}";
  QTextDocument doc;
  const QByteArray written = roundTrip(file, &doc);
  QVERIFY2(!written.contains("\\'e0\\'e1\\'e2"), written.constData());
  QVERIFY2(written.contains("{\\title \\u1072 ?\\u1073 ?\\u1074 ?}"), written.constData());
  QVERIFY2(written.contains("\\u1072 ?\\u1073 ?\\u1074 ? "), written.constData());
  QVERIFY2(written.contains("\\u261 ?"), "ą from the Central European font of the footnote");

  QTextDocument again;
  QVERIFY(readRtf(written, &again).ok);
  const QList<QTextCharFormat> kept = keptObjects(again);
  QVERIFY(!kept.isEmpty());
  // The object's result is read from inside the object, in its code page.
  QVERIFY2(shownText(again).contains(QStringLiteral("абв")), qPrintable(shownText(again)));
}

void KeptTest::keptGroupsNameTheirFonts()
{
  // The stylesheet and a footnote name fonts and colours by the file's numbers; ours differ.
  const QByteArray file = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}{\\f5 Georgia;}}"
                          "{\\colortbl;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}"
                          "{\\stylesheet{\\s0\\f0 Normal;}{\\s1\\f5\\fs32\\cf2 Titre;}{\\*\\cs2\\f1\\cf1 Code;}}"
                          "\\pard Texte{\\super\\chftn}{\\footnote \\pard {\\f1\\cf1 note}}\\par}";
  const QByteArray written = roundTrip(file);
  const QHash<int, QString> fonts = fontTable(written);
  static const QRegularExpression title(QStringLiteral(R"(\{\\s1\\f(\d+)\\fs32\\cf(\d+) Titre;\})"));
  static const QRegularExpression code(QStringLiteral(R"(\{\\\*\\cs2\\f(\d+)\\cf(\d+) Code;\})"));
  static const QRegularExpression note(QStringLiteral(R"(\{\\f(\d+)\\cf(\d+) note\})"));
  const QString text = QString::fromLatin1(written);
  const auto t = title.match(text);
  const auto c = code.match(text);
  const auto n = note.match(text);
  QVERIFY2(t.hasMatch() && c.hasMatch() && n.hasMatch(), written.constData());
  QCOMPARE(fonts.value(t.captured(1).toInt()), QStringLiteral("Georgia"));
  QCOMPARE(fonts.value(c.captured(1).toInt()), QStringLiteral("Courier New"));
  QCOMPARE(fonts.value(n.captured(1).toInt()), QStringLiteral("Courier New"));

  // Colours by their values in our table.
  static const QRegularExpression colorTable(QStringLiteral(R"(\{\\colortbl;((?:\\red\d+\\green\d+\\blue\d+;)*)\})"));
  const QStringList entries = colorTable.match(text).captured(1).split(u';', Qt::SkipEmptyParts);
  const auto colorAt = [&](int index) { return index >= 1 && index <= entries.size() ? entries.at(index - 1) : QString(); };
  QCOMPARE(colorAt(t.captured(2).toInt()), QStringLiteral("\\red0\\green128\\blue0"));
  QCOMPARE(colorAt(c.captured(2).toInt()), QStringLiteral("\\red0\\green0\\blue255"));
  QCOMPARE(colorAt(n.captured(2).toInt()), QStringLiteral("\\red0\\green0\\blue255"));
}

void KeptTest::sectionBreakEndsItsParagraph()
{
  const QByteArray file = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\sectd\\cols1\\pard\\qc Un\\par "
                          "\\pard Deux\\sect\\sectd\\sbkpage\\cols2{\\header \\pard Haut\\par}\\pard Trois\\par}";
  QTextDocument doc;
  const QByteArray written = roundTrip(file, &doc);
  QCOMPARE(doc.blockCount(), 3);
  QCOMPARE(shownText(doc), QStringLiteral("Un\nDeux\nTrois"));
  // Written where it was: "Deux" is ended by the break, no empty paragraph comes between.
  QVERIFY2(written.contains("Deux\\sect\\sectd\\sbkpage\\cols2{\\header \\pard Haut\\par}"), written.constData());
  QVERIFY2(!written.contains("Deux\\par"), written.constData());
  QTextDocument again;
  QVERIFY(readRtf(written, &again).ok);
  QCOMPARE(again.blockCount(), 3);
  QCOMPARE(again.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  QCOMPARE(writeRtf(&again), written);

  // Joined with the paragraph before, the break is gone; the text does not split again.
  QTextCursor join = doc.find(QStringLiteral("Deux"));
  join.movePosition(QTextCursor::EndOfBlock);
  join.deleteChar();
  const QByteArray joined = writeRtf(&doc);
  QVERIFY2(!joined.contains("\\sect\\") && joined.contains("\\sectd\\sbkpage"), joined.constData());
  QTextDocument rejoined;
  QVERIFY(readRtf(joined, &rejoined).ok);
  QCOMPARE(shownText(rejoined), QStringLiteral("Un\nDeuxTrois"));
}

void KeptTest::pageSettings()
{
  QTextDocument doc;
  QVERIFY(readRtf("{\\rtf1\\ansi\\paperw16838\\paperh11906\\margl1134\\margr567\\margt850\\margb1417\\landscape"
          "\\sectd\\marglsxn1440\\pard Texte\\par}",
          &doc).ok);
  const QTextFrameFormat root = doc.rootFrame()->frameFormat();
  QCOMPARE(root.intProperty(model::PageWidth), 16838);
  QCOMPARE(root.intProperty(model::PageHeight), 11906);
  QCOMPARE(root.intProperty(model::PageMarginLeft), 1440); // the section's over the document's
  QCOMPARE(root.intProperty(model::PageMarginRight), 567);
  QCOMPARE(root.intProperty(model::PageMarginTop), 850);
  QCOMPARE(root.intProperty(model::PageMarginBottom), 1417);
  QVERIFY(root.boolProperty(model::PageLandscape));

  QTextDocument plain;
  QVERIFY(readRtf("{\\rtf1\\ansi\\pard Texte\\par}", &plain).ok);
  QVERIFY(!plain.rootFrame()->frameFormat().hasProperty(model::PageWidth));
}

void KeptTest::footnoteShowsItsNumber()
{
  QTextDocument doc;
  const QByteArray written = roundTrip("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Un{\\super\\chftn}{\\footnote \\pard a}"
                                       " deux{\\super\\chftn}{\\footnote \\pard b}\\par}",
                                       &doc);
  QCOMPARE(shownText(doc), QStringLiteral("Un1 deux2"));
  const QTextCursor two = doc.find(QStringLiteral("2"));
  QVERIFY(two.charFormat().boolProperty(model::FootnoteMark));
  QCOMPARE(two.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
  // Written as the mark, for the reader to number.
  QCOMPARE(written.count("\\chftn"), 2);
  QVERIFY2(!written.contains("1}"), written.constData());
}

void KeptTest::footnotesReadForTheReader_data()
{
  QTest::addColumn<QString>("file"); // in data/, or the RTF itself
  QTest::addColumn<QStringList>("notes"); // each note's text as shown, its mark first
  QTest::newRow("two notes, the second formatted")
      << QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}\\pard Un{\\super\\chftn}"
                        "{\\footnote \\pard {\\super\\chftn} a}"
                        " deux{\\super\\chftn}{\\footnote \\pard\\plain {\\super\\chftn} {\\f1\\b b} \\'e9t\\'e9\\par}\\par}")
      << QStringList{QStringLiteral("1 a"), QStringLiteral("2 b été")};
  QTest::newRow("AbiWord") << QStringLiteral("abiword-footnote-bookmark-header-page-info.rtf")
                           << QStringList{QStringLiteral("1Contenu de la note.")};
  QTest::newRow("LibreOffice") << QStringLiteral("libreoffice-header-footnote-comment-bookmark-page-info.rtf")
                               << QStringList{QStringLiteral("1\tTexte de la note de bas de page."),
                                              QStringLiteral("2\tDeuxième note, accentuée : é à ç.")};
  QTest::newRow("Word") << QStringLiteral("word-style-handwritten-header-footnote-comment-bookmark-page-info-section.rtf")
                        << QStringList{QStringLiteral("1 Note de bas de page, avec АБВ en cyrillique.")};
}

void KeptTest::footnotesReadForTheReader()
{
  QFETCH(QString, file);
  QFETCH(QStringList, notes);
  QByteArray rtf = file.toLatin1();
  if (!file.startsWith(u'{')) {
    QFile in(QStringLiteral(TESMO_TEST_DATA "/") + file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    rtf = in.readAll();
  }
  QTextDocument doc;
  QVERIFY(readRtf(rtf, &doc).ok);
  const QByteArray before = writeRtf(&doc);
  const QList<tesmo::rtf::Footnote> found = tesmo::rtf::footnotes(doc);
  QStringList texts;
  for (const tesmo::rtf::Footnote &note : found) {
    texts << note.text->toPlainText();
    // The note under each character of its mark, and none just before it.
    for (int at = note.markPosition; at < note.markPosition + note.mark.size(); ++at)
      QCOMPARE(tesmo::rtf::footnoteAt(doc, at).text->toPlainText(), texts.last());
    QVERIFY(!tesmo::rtf::footnoteAt(doc, note.markPosition - 1).text);
  }
  QCOMPARE(texts.join(u'|'), notes.join(u'|'));

  // On paper the notes follow the text; the document itself is the same.
  QTextDocument printed;
  QVERIFY(readRtf(rtf, &printed).ok);
  tesmo::rtf::appendFootnotes(printed);
  QVERIFY2(printed.toPlainText().endsWith(notes.join(u'\n')), qPrintable(printed.toPlainText()));
  QVERIFY(printed.toPlainText().startsWith(doc.toPlainText()));
  QCOMPARE(writeRtf(&doc), before);
}

void KeptTest::anchoredGroupsMoveCopyAndDelete()
{
  QTextDocument doc;
  QVERIFY(readRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Avant {\\*\\bkmkstart ici}mot{\\*\\bkmkend ici} apr\\'e8s\\par}", &doc).ok);
  // Text typed before the group moves it along.
  QTextCursor(&doc).insertText(QStringLiteral("Tout "));
  QByteArray written = writeRtf(&doc);
  QVERIFY2(written.contains("Tout Avant {\\*\\bkmkstart ici}mot{\\*\\bkmkend ici}"), written.constData());

  // Copied with its text into another document.
  QTextCursor select = doc.find(QStringLiteral("Avant"));
  select.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  QTextDocument copy;
  QTextCursor(&copy).insertFragment(select.selection());
  QVERIFY2(writeRtf(&copy).contains("{\\*\\bkmkstart ici}mot{\\*\\bkmkend ici}"), writeRtf(&copy).constData());

  // Deleted with the text it stood in.
  QTextCursor word = doc.find(QStringLiteral("Avant"));
  word.setPosition(doc.find(QStringLiteral("après")).selectionStart(), QTextCursor::KeepAnchor);
  word.removeSelectedText();
  written = writeRtf(&doc);
  QVERIFY2(!written.contains("bkmk"), written.constData());
  QCOMPARE(shownText(doc), QStringLiteral("Tout après"));
}

void KeptTest::shapeShowsItsPicture()
{
  // A floating picture: the shape is kept whole; its picture for older readers is shown, and
  // written only inside the shape.
  const QByteArray png = tinyPng();
  const QByteArray shape = "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright600\\shpbottom600{\\sp{\\sn pib}{\\sv "
                           "{\\pict\\pngblip " + png + "}}}}{\\shprslt\\par\\pard {\\pict\\pngblip\\picw2\\pich2 " + png + "}\\par}}";
  QTextDocument doc;
  const QByteArray once = roundTrip("{\\rtf1\\ansi\\pard A" + shape + "B\\par}", &doc);
  QCOMPARE(shownText(doc), QStringLiteral("AB"));
  int pictures = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      pictures += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
  QCOMPARE(pictures, 1);
  QVERIFY2(once.contains(shape), once.constData());
  QCOMPARE(once.count("\\pict"), 2);
  QTextDocument again;
  QCOMPARE(roundTrip(once, &again), once);
}

void KeptTest::realDocuments_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QStringList>("kept"); // destinations or words that must come back
  const QDir dir(QStringLiteral(TESMO_TEST_DATA));
  const QStringList files = dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
  QVERIFY(!files.isEmpty());
  for (const QString &file : files) {
    QStringList kept;
    // Each file says in its name what it holds.
    if (file.contains(u"header"))
      kept << QStringLiteral("\\header") << QStringLiteral("\\footer");
    if (file.contains(u"footnote"))
      kept << QStringLiteral("\\footnote") << QStringLiteral("\\chftn");
    if (file.contains(u"comment"))
      kept << QStringLiteral("\\annotation");
    if (file.contains(u"bookmark"))
      kept << QStringLiteral("\\bkmkstart") << QStringLiteral("\\bkmkend");
    if (file.contains(u"page"))
      kept << QStringLiteral("\\paperw") << QStringLiteral("\\margl");
    if (file.contains(u"info"))
      kept << QStringLiteral("\\info") << QStringLiteral("\\title");
    if (file.contains(u"section"))
      kept << QStringLiteral("\\sect") << QStringLiteral("\\sectd");
    QTest::newRow(qPrintable(file)) << dir.filePath(file) << kept;
  }
}

void KeptTest::realDocuments()
{
  QFETCH(QString, path);
  QFETCH(QStringList, kept);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray original = file.readAll();
  QTextDocument first;
  const tesmo::rtf::ReadResult result = readRtf(original, &first);
  QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(u'\n')));
  const QByteArray once = writeRtf(&first);
  for (const QString &word : std::as_const(kept)) {
    QVERIFY2(original.contains(word.toLatin1()), qPrintable(QStringLiteral("the file lacks %1").arg(word)));
    QVERIFY2(once.contains(word.toLatin1()), qPrintable(QStringLiteral("%1 lost").arg(word)));
  }
  // Every kept destination of the file is back, as many times.
  for (const char *destination : {"\\footnote", "\\annotation", "\\bkmkstart", "\\header", "\\footer", "\\info", "\\sectd", "\\shp"})
    QCOMPARE(once.count(destination), original.count(destination));

  QTextDocument second;
  QVERIFY(readRtf(once, &second).ok);
  QCOMPARE(shownText(second), shownText(first));
  QCOMPARE(writeRtf(&second), once);
}

// --- text read whole -----------------------------------------------------------------------------

void KeptTest::runEndsFlushTheConverter_data()
{
  QTest::addColumn<int>("codepage");
  QTest::addColumn<QString>("sample");
  QTest::addColumn<QByteArray>("shape"); // %1 stands for the sample's bytes
  const struct {
    int codepage;
    const char16_t *sample;
  } pages[] = {
      {874, u"สวัสดี"},   {437, u"çüé"},    {850, u"ÿçÉ"},      {932, u"日本語"},  {936, u"中文字"},
      {949, u"한국어"},    {950, u"中文字"}, {1250, u"Łódź"},    {1251, u"абв"},   {1252, u"café"},
      {1253, u"αβγ"},     {1254, u"ığş"},   {1255, u"שלום"},    {1256, u"سلام"},  {1257, u"ąčę"},
      {1258, u"Việt Nam"}, {10000, u"café"}, {1361, u"한국어"},
  };
  const struct {
    const char *name;
    const char *shape;
  } shapes[] = {
      {"group end", "{\\b %1}\\par}"},
      {"paragraph end", "%1\\par}"},
      {"file end", "%1}"},
      {"before a Unicode character", "%1\\u8364?\\par}"},
  };
  for (const auto &page : pages)
    for (const auto &shape : shapes)
      QTest::addRow("%d, %s", page.codepage, shape.name) << page.codepage << QString::fromUtf16(page.sample) << QByteArray(shape.shape);
}

void KeptTest::runEndsFlushTheConverter()
{
  QFETCH(int, codepage);
  QFETCH(QString, sample);
  QFETCH(QByteArray, shape);
  const QByteArray bytes = encoded(sample, codepage);
  if (bytes.isEmpty())
    QSKIP("the system's converter lacks this code page");
  QByteArray file = "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(codepage) + "{\\fonttbl{\\f0 Arial;}}\\pard ";
  file += QByteArray(shape).replace("%1", bytes);
  QTextDocument doc;
  QVERIFY(readRtf(file, &doc).ok);
  QString expected = sample;
  if (shape.contains("\\u8364"))
    expected += QChar(0x20AC);
  QCOMPARE(shownText(doc), expected.normalized(QString::NormalizationForm_C));
}

void KeptTest::controlsStayOut()
{
  // \u0, other control characters and a lone object mark carry nothing a writer could give
  // back: they do not enter the document, so a round trip does not change the text.
  QTextDocument doc;
  QVERIFY(readRtf("{\\rtf1\\ansi\\uc1 a\\u0?b\\u7?c\\'01d\\'1fe\\u31?f\\u65532?g\\tab h\\line i\\u9?j\x02k}", &doc).ok);
  const QString text = doc.toRawText();
  QCOMPARE(text, QStringLiteral("abcdefg\th\u2028i\tjk"));
  QTextDocument again;
  QVERIFY(readRtf(writeRtf(&doc), &again).ok);
  QCOMPARE(again.toRawText(), text);
}

void KeptTest::pictureSizesClamped()
{
  const QByteArray file = "{\\rtf1\\ansi{\\pict\\pngblip\\picw2147483647\\pich2147483647\\picwgoal2147483647"
                          "\\pichgoal2147483647\\picscalex2147483647\\picscaley2147483647 " + tinyPng() + "}}";
  QTextDocument doc;
  QVERIFY(readRtf(file, &doc).ok);
  const QByteArray written = writeRtf(&doc);
  static const QRegularExpression word(QStringLiteral(R"(\\(picw|pich|picwgoal|pichgoal|picscalex|picscaley)(-?\d+))"));
  auto it = word.globalMatch(QString::fromLatin1(written));
  int found = 0;
  while (it.hasNext()) {
    const auto m = it.next();
    ++found;
    const qint64 value = m.captured(2).toLongLong();
    QVERIFY2(value >= 0 && value <= 1000000, qPrintable(m.captured(0)));
  }
  QVERIFY(found >= 4);
}

void KeptTest::shapesShowAtTheirSize_data()
{
  QTest::addColumn<QByteArray>("shape");
  QTest::addColumn<QSize>("shown"); // pixels; empty: nothing shown
  const QByteArray box = "{\\shp{\\*\\shpinst\\shpleft100\\shptop0\\shpright1600\\shpbottom750\\shpwr3"
                         "{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Bo\\'eete\\par}}}";
  QTest::newRow("text box") << box << QSize(100, 50);
  QTest::newRow("drawing object's text box")
      << QByteArray("{\\*\\do\\dobxcolumn\\dobypara\\dodhgt8192\\dptxbx{\\dptxbxtext\\pard Texte\\par}\\dpx0\\dpy0\\dpxsize1500\\dpysize300}")
      << QSize(100, 20);
  QTest::newRow("picture property") << "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright300\\shpbottom150{\\sp{\\sn shapeType}{\\sv 75}}"
                                       "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip " + tinyPng() + "}}}}}"
                                    << QSize(20, 10);
  QTest::newRow("object in the result")
      << "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright600\\shpbottom600}{\\shprslt{\\object\\objemb\\objw600\\objh600"
         "{\\*\\objclass Paint.Picture}{\\*\\objdata 0105}{\\result{\\pict\\pngblip\\picw2\\pich2 " + tinyPng() + "}}}}}"
      << QSize(40, 40);
  QTest::newRow("line") << QByteArray("{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1500\\shpbottom0{\\sp{\\sn shapeType}{\\sv 20}}}}")
                        << QSize();
  QTest::newRow("group of shapes") << QByteArray("{\\shpgrp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1500\\shpbottom1500}"
                                                 "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright150\\shpbottom150}}}")
                                   << QSize();
  QTest::newRow("hostile size") << QByteArray("{\\shp{\\*\\shpinst\\shpleft-2147483647\\shptop0\\shpright2147483647\\shpbottom2147483647"
                                              "{\\sp{\\sn shapeType}{\\sv 1}}}}")
                                << QSize(2000, 2000); // as large as the document shows any picture
}

// A shape stands inline where it is anchored, as a picture of its size; the file it was read
// from comes back unchanged, without the picture.
void KeptTest::shapesShowAtTheirSize()
{
  QFETCH(QByteArray, shape);
  QFETCH(QSize, shown);
  QTextDocument doc;
  const QByteArray once = roundTrip("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard A" + shape + "B\\par}", &doc);
  QCOMPARE(shownText(doc), QStringLiteral("AB"));
  QList<QSize> pictures;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat()) {
        const QTextImageFormat image = f.toImageFormat();
        pictures << QSizeF(image.width(), image.height()).toSize();
        QVERIFY(!doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().isNull());
      }
  QCOMPARE(pictures, shown.isEmpty() ? QList<QSize>() : QList<QSize>{shown});
  QVERIFY2(once.contains("A" + shape.replace("\\'ee", "\\u238 ?") + "B"), once.constData());
  QTextDocument again;
  QCOMPARE(roundTrip(once, &again), once);
}

QTEST_GUILESS_MAIN(KeptTest)
#include "tst_kept.moc"
