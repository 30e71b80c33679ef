// Real RTF files written by LibreOffice, AbiWord and pandoc (and Word-like files written by hand):
// one row per file of data/corpus, each checked against a small table of what it must show.
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

using namespace tesmo;

namespace {

struct Check {
  const char *probe;    // text of the fragment (or block) checked
  const char *property; // see value()
  QVariant expected;
};

struct Expectation {
  const char *file;
  QStringList texts;    // must all appear, in this order
  int images;           // inline images (pictures and objects)
  QSize table;          // rows × columns of the first table; empty: none
  QList<Check> checks;
};

const QVariant kBold = int(QFont::Bold);
const QVariant kLeft = int(Qt::AlignLeft);
const QVariant kCentre = int(Qt::AlignHCenter);
const QVariant kRight = int(Qt::AlignRight);
const QVariant kJustify = int(Qt::AlignJustify);
const QVariant kDisc = int(QTextListFormat::ListDisc);
const QVariant kDecimal = int(QTextListFormat::ListDecimal);

QList<Expectation> expectations()
{
  const QList<Check> htmlSample = {
      {"gras", "weight", kBold},
      {"italique", "italic", true},
      {"souligné", "underline", true},
      {"barré", "strike", true},
      {"rouge", "foreground", QStringLiteral("#ff0000")},
      {"grand", "size", 18.0},
      {"machine", "family", QStringLiteral("Courier New")},
      {"Paragraphe centré", "alignment", kCentre},
      {"Paragraphe à droite", "alignment", kRight},
      {"Paragraphe justifié", "alignment", kJustify},
      {"Paragraphe en retrait", "leftMargin", 96.0},
      {"Premier point", "list", kDisc},
      {"Premier numéro", "list", kDecimal},
      {"Second numéro", "sameListAs", QStringLiteral("Premier numéro")},
      {"A1", "inTable", true},
      {"Accents", "inTable", false},
  };
  const QStringList htmlTexts = {
      QStringLiteral("Texte gras, italique, souligné, barré et rouge, grand, machine."),
      QStringLiteral("Paragraphe centré"), QStringLiteral("Premier point"), QStringLiteral("Second numéro"),
      QStringLiteral("A1"), QStringLiteral("B2"),
      QStringLiteral("Accents : été, naïve, 5 €, « guillemets » — tiret, lien."),
  };
  const QStringList cjkTexts = {
      QStringLiteral("日本語のテキスト、カタカナとひらがな。"), QStringLiteral("中文文本，简体字。"),
      QStringLiteral("Русский текст."), QStringLiteral("Ελληνικό κείμενο."),
  };

  QList<Expectation> list;
  list.append({"libreoffice-sample.rtf", htmlTexts, 1, QSize(2, 2),
               htmlSample + QList<Check>{{"lien", "anchor", QStringLiteral("https://example.org/")},
                                         {"Image", "imageKind", QStringLiteral("png")},
                                         {"Image", "imageSize", QSize(8, 6)}}});
  list.append({"abiword-sample.rtf", htmlTexts, 1, QSize(2, 2),
               htmlSample + QList<Check>{{"lien", "anchor", QStringLiteral("https://example.org/")},
                                         {"Image", "imageKind", QStringLiteral("png")}}});
  list.append({"libreoffice-cjk.rtf", cjkTexts, 0, QSize(), {}});
  list.append({"abiword-cjk.rtf", cjkTexts, 0, QSize(),
               {{"日本語", "family", QStringLiteral("IPAMincho")}, {"中文", "family", QStringLiteral("SimSun")}}});
  const QStringList featureTexts = {
      QStringLiteral("Indice H2O et exposant x2, surligné, pointillé, barré."),
      QStringLiteral("Ligne une\u2028ligne deux, espace\u00a0insécable."),
      QStringLiteral("Double interligne"), QStringLiteral("Espacé avant et après, retrait droit."),
      QStringLiteral("Retrait de première ligne."), QStringLiteral("lettre b"), QStringLiteral("romain deux"),
      QStringLiteral("Après saut de page."), QStringLiteral("Gras en cellule"), QStringLiteral("Trois"),
      QStringLiteral("Fin."),
  };
  const QList<Check> featureChecks = {
      {"2", "valign", int(QTextCharFormat::AlignSubScript)},
      {"surligné", "background", QStringLiteral("#ffff00")},
      {"barré", "strike", true},
      {"Double interligne", "lineHeight", 200.0},
      {"Double interligne", "lineHeightType", int(QTextBlockFormat::ProportionalHeight)},
      {"Espacé", "topMargin", 32.0},
      {"Espacé", "bottomMargin", 16.0},
      {"Espacé", "rightMargin", 96.0},
      {"Retrait de première", "textIndent", 48.0},
      {"Fin.", "pageBreakBefore", false},
      {"Trois", "inTable", true},
      {"romain un", "sameListAs", QStringLiteral("romain deux")},
  };
  list.append({"libreoffice-features.rtf", featureTexts, 0, QSize(1, 3),
               featureChecks + QList<Check>{{"lettre a", "list", int(QTextListFormat::ListLowerAlpha)},
                                            {"romain un", "list", int(QTextListFormat::ListUpperRoman)},
                                            {"pointillé", "underlineStyle", int(QTextCharFormat::SingleUnderline)},
                                            {"Après saut de page", "pageBreakBefore", true},
                                            {"Gras", "weight", kBold}}});
  // LibreOffice reads the dotted underline of the HTML as a plain one. AbiWord writes both lists
  // as decimal numbers and loses the page break and the bold of the cell.
  list.append({"abiword-features.rtf", featureTexts, 0, QSize(1, 3),
               featureChecks + QList<Check>{{"lettre a", "list", kDecimal},
                                            {"pointillé", "underlineStyle", int(QTextCharFormat::SingleUnderline)},
                                            {"Après saut de page", "pageBreakBefore", false}}});
  list.append({"pandoc-sample.rtf",
               {QStringLiteral("Titre"), QStringLiteral("Texte gras, italique, code et un lien."),
                QStringLiteral("•\tPremier point"), QStringLiteral("1.\tPremier numéro"), QStringLiteral("Col A"),
                QStringLiteral("b1"), QStringLiteral("Accents : été, naïve, 5 €.")},
               1, QSize(2, 2),
               {{"Titre", "weight", kBold},
                {"Titre", "size", 18.0},
                {"gras", "weight", kBold},
                {"italique", "italic", true},
                {"code", "family", QStringLiteral("Courier")},
                {"un lien", "anchor", QStringLiteral("https://example.org/")},
                {"Premier point", "leftMargin", 24.0},
                {"Col A", "inTable", true},
                {"Col A", "blockCountOfCell", 1},
                {"Accents", "imageKind", QString()}}});
  list.append({"wordpad-style.rtf",
               {QStringLiteral("Fichier écrit à la main dans le style de WordPad."),
                QStringLiteral("Gras, italique, souligné, rouge, vert."), QStringLiteral("Centré"),
                QStringLiteral("À droite"), QStringLiteral("Premier point"), QStringLiteral("Second point"),
                QStringLiteral("Un"), QStringLiteral("Deux"), QStringLiteral("Retrait de 1 pouce, € et — tiret.")},
               1, QSize(),
               {{"Gras", "weight", kBold},
                {"vert", "foreground", QStringLiteral("#008000")},
                {"vert", "size", 14.0},
                {"Fichier", "size", 10.0},
                {"Centré", "alignment", kCentre},
                {"À droite", "alignment", kRight},
                {"Premier point", "list", kDisc},
                {"Second point", "sameListAs", QStringLiteral("Premier point")},
                {"Premier point", "firstLineOffset", -48.0},
                {"Deux", "list", kDecimal},
                {"Deux", "listSuffix", QStringLiteral(".")},
                {"Retrait", "family", QStringLiteral("Times New Roman")},
                {"Retrait", "leftMargin", 96.0},
                {"Fichier", "lineHeight", 115.0}}});
  list.append({"word-style.rtf",
               {QStringLiteral("Fichier écrit à la main dans le style de Word : gras, italique, rouge et surligné. "
                               "‘Apostrophes’ et “guillemets”."),
                QStringLiteral("Puce un"), QStringLiteral("Puce deux"), QStringLiteral("Numéro un"),
                QStringLiteral("Numéro deux"), QStringLiteral("Lien : exemple."), QStringLiteral("Cellule A1"),
                QStringLiteral("Cellule B2"), QStringLiteral("Image : \ufffc"), QStringLiteral("Objet : \ufffc")},
               2, QSize(2, 2),
               {{"gras", "weight", kBold},
                {"rouge", "foreground", QStringLiteral("#ff0000")},
                {"surligné", "background", QStringLiteral("#ffff00")},
                {"Fichier", "family", QStringLiteral("Calibri")},
                {"Fichier", "size", 11.0},
                {"Fichier", "alignment", kLeft},
                {"Puce un", "list", kDisc},
                {"Puce deux", "sameListAs", QStringLiteral("Puce un")},
                {"Puce un", "leftMargin", 48.0},
                {"Puce un", "firstLineOffset", -24.0},
                {"Numéro deux", "list", kDecimal},
                {"Numéro deux", "listSuffix", QStringLiteral(".")},
                {"exemple", "anchor", QStringLiteral("https://example.org/")},
                {"exemple", "underline", true},
                {"Cellule A2", "weight", kBold},
                {"Cellule A1", "inTable", true},
                {"Image", "imageKind", QStringLiteral("png")},
                {"Image", "imageShown", QSize(8, 6)},
                {"Objet", "objectClass", QStringLiteral("Paint.Picture")},
                {"Objet", "imageShown", QSize(80, 60)}}});
  list.append({"word-japanese-style.rtf",
               {QStringLiteral("日本語のテキスト(Japanese text, hand-written in the style of Word) カタカナ。"),
                QStringLiteral("太字と€日。"), QStringLiteral("中央揃え")},
               0, QSize(),
               {{"日本語", "family", QStringLiteral("ＭＳ 明朝")},
                {"日本語", "size", 10.5},
                {"Japanese", "family", QStringLiteral("Arial")},
                {"太字", "weight", kBold},
                {"太字", "foreground", QStringLiteral("#ff0000")},
                {"中央揃え", "alignment", kCentre},
                {"日本語", "alignment", kJustify}}});
  return list;
}

QTextFragment fragmentWith(const QTextDocument &document, const QString &probe)
{
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(probe))
        return it.fragment();
  return QTextFragment();
}

QTextBlock blockWith(const QTextDocument &document, const QString &probe)
{
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    if (block.text().contains(probe))
      return block;
  return QTextBlock();
}

QTextImageFormat imageIn(const QTextBlock &block)
{
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().charFormat().isImageFormat())
      return it.fragment().charFormat().toImageFormat();
  return QTextImageFormat();
}

QVariant value(const QTextDocument &document, const Check &check)
{
  const QString probe = QString::fromUtf8(check.probe);
  const QString property = QString::fromLatin1(check.property);
  const QTextBlock block = blockWith(document, probe);
  if (!block.isValid())
    return QStringLiteral("<no block with %1>").arg(probe);
  const QTextCharFormat chr = fragmentWith(document, probe).charFormat();
  const QTextBlockFormat par = block.blockFormat();
  if (property == QLatin1String("weight"))
    return chr.fontWeight();
  if (property == QLatin1String("italic"))
    return chr.fontItalic();
  if (property == QLatin1String("underline"))
    return chr.underlineStyle() != QTextCharFormat::NoUnderline;
  if (property == QLatin1String("strike"))
    return chr.fontStrikeOut();
  if (property == QLatin1String("foreground"))
    return chr.hasProperty(QTextFormat::ForegroundBrush) ? chr.foreground().color().name() : QString();
  if (property == QLatin1String("background"))
    return chr.hasProperty(QTextFormat::BackgroundBrush) ? chr.background().color().name() : QString();
  if (property == QLatin1String("size"))
    return chr.fontPointSize();
  if (property == QLatin1String("family"))
    return chr.fontFamilies().toStringList().value(0);
  if (property == QLatin1String("anchor"))
    return chr.isAnchor() ? chr.anchorHref() : QString();
  if (property == QLatin1String("valign"))
    return int(chr.verticalAlignment());
  if (property == QLatin1String("underlineStyle"))
    return int(chr.underlineStyle());
  if (property == QLatin1String("lineHeightType"))
    return par.lineHeightType();
  if (property == QLatin1String("topMargin"))
    return par.topMargin();
  if (property == QLatin1String("bottomMargin"))
    return par.bottomMargin();
  if (property == QLatin1String("rightMargin"))
    return par.rightMargin();
  if (property == QLatin1String("textIndent"))
    return par.textIndent();
  if (property == QLatin1String("pageBreakBefore"))
    return bool(par.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
  if (property == QLatin1String("alignment"))
    return int(par.alignment());
  if (property == QLatin1String("leftMargin"))
    return par.leftMargin();
  if (property == QLatin1String("firstLineOffset"))
    return par.property(model::ListFirstLineOffset).toDouble();
  if (property == QLatin1String("lineHeight"))
    return par.lineHeight();
  if (property == QLatin1String("list"))
    return block.textList() ? int(block.textList()->format().style()) : 0;
  if (property == QLatin1String("listSuffix"))
    return block.textList() ? block.textList()->format().numberSuffix() : QStringLiteral("<no list>");
  if (property == QLatin1String("sameListAs")) {
    const QTextBlock other = blockWith(document, check.expected.toString());
    return block.textList() && block.textList() == other.textList() ? check.expected : QVariant(QStringLiteral("<other list>"));
  }
  if (property == QLatin1String("inTable"))
    return QTextCursor(block).currentTable() != nullptr;
  if (property == QLatin1String("blockCountOfCell")) {
    QTextTable *table = QTextCursor(block).currentTable();
    if (!table)
      return -1;
    const QTextTableCell cell = table->cellAt(block.position());
    int count = 0;
    for (QTextBlock b = document.findBlock(cell.firstPosition()); b.isValid() && b.position() <= cell.lastPosition(); b = b.next())
      ++count;
    return count;
  }
  const QTextImageFormat image = imageIn(block);
  if (property == QLatin1String("imageKind"))
    return image.isValid() ? image.property(model::PictureKind).toString() : QString();
  if (property == QLatin1String("imageShown"))
    return QSize(qRound(image.width()), qRound(image.height()));
  if (property == QLatin1String("imageSize"))
    return document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().size();
  if (property == QLatin1String("objectClass"))
    return image.property(model::ObjectClass).toString();
  return QStringLiteral("<unknown property %1>").arg(property);
}

} // namespace

class CorpusTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void corpus_data();
  void corpus();
};

void CorpusTest::corpus_data()
{
  QTest::addColumn<QString>("path");
  const QDir dir(QStringLiteral(TESMO_TEST_DATA "/corpus"));
  const QStringList files = dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
  QVERIFY(!files.isEmpty());
  for (const QString &file : files)
    QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

void CorpusTest::corpus()
{
  QFETCH(QString, path);
  const QString name = QFileInfo(path).fileName();
  const QList<Expectation> all = expectations();
  const auto expectation = std::find_if(all.begin(), all.end(), [&](const Expectation &e) { return name == QLatin1String(e.file); });
  QVERIFY2(expectation != all.end(), qPrintable(QStringLiteral("no expectations written for %1").arg(name)));

  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QTextDocument document;
  const rtf::ReadResult result = rtf::readRtf(file.readAll(), &document);
  QVERIFY(result.ok);
  QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('\n'))));

  const QString text = document.toRawText();
  qsizetype from = 0;
  for (const QString &expected : expectation->texts) {
    const qsizetype at = text.indexOf(expected, from);
    QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: %1\nin: %2").arg(expected, text)));
    from = at + expected.size();
  }

  int images = 0;
  QTextTable *firstTable = nullptr;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (!firstTable)
      firstTable = QTextCursor(block).currentTable();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (!it.fragment().charFormat().isImageFormat())
        continue;
      images += it.fragment().length();
      const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
      QVERIFY(!document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().isNull());
    }
  }
  QCOMPARE(images, expectation->images);
  QCOMPARE(firstTable ? QSize(firstTable->rows(), firstTable->columns()) : QSize(), expectation->table);

  for (const Check &check : expectation->checks) {
    const QVariant actual = value(document, check);
    QVERIFY2(actual == check.expected,
             qPrintable(QStringLiteral("%1 of \"%2\": %3, expected %4")
                            .arg(QLatin1String(check.property), QString::fromUtf8(check.probe),
                                 actual.toString().isEmpty() ? actual.typeName() : actual.toString(),
                                 check.expected.toString())));
  }
}

QTEST_MAIN(CorpusTest)
#include "tst_corpus.moc"
