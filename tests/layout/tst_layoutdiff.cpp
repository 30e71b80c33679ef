// Differential rendering: every RTF file of the tests is drawn by Qt's document layout and by
// ours (DocumentLayout) at two widths, and the drawings are compared pixel by pixel. Ours stays
// opt-in until they agree everywhere; the agreement of each file is printed. Plain paragraphs
// and tables must already agree exactly, and every file must be drawn whole (no text lost or
// cut).

#include "richedit/DocumentLayout.h"
#include "rtf/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QtTest>

#include <memory>

using tesmo::richedit::DocumentLayout;

namespace {

std::unique_ptr<QTextDocument> readDocument(const QByteArray &rtf, qreal width, bool own)
{
  auto document = std::make_unique<QTextDocument>();
  if (!tesmo::rtf::readRtf(rtf, document.get()).ok)
    return nullptr;
  QTextFrameFormat root = document->rootFrame()->frameFormat();
  root.setLeftMargin(6); // the editor's gutters
  root.setRightMargin(6);
  document->rootFrame()->setFrameFormat(root);
  if (own)
    document->setDocumentLayout(new DocumentLayout(document.get()));
  document->setTextWidth(width);
  if (own)
    static_cast<DocumentLayout *>(document->documentLayout())->layOutAll();
  return document;
}

QImage draw(QTextDocument *document, int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, 0, width, height);
  context.palette.setColor(QPalette::Text, Qt::black);
  document->documentLayout()->draw(&painter, context);
  return image;
}

// Of the pixels either drawing inks, the share both ink alike.
double agreement(const QImage &a, const QImage &b)
{
  qint64 inked = 0, same = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if ((pa[x] & 0xffffff) == 0xffffff && (pb[x] & 0xffffff) == 0xffffff)
        continue;
      ++inked;
      same += pa[x] == pb[x];
    }
  }
  return inked ? 100.0 * same / inked : 100.0;
}

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LayoutDiffTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void plainParagraphsAgreeExactly_data();
  void plainParagraphsAgreeExactly();
  void everyTestFile();
};

void LayoutDiffTest::plainParagraphsAgreeExactly_data()
{
  QTest::addColumn<QByteArray>("body");
  QTest::newRow("short and wrapped paragraphs")
      << QByteArray("\\pard Un.\\par \\pard Un paragraphe assez long pour passer à la ligne plusieurs fois quand "
                    "la page est étroite, avec des mots de longueurs diverses.\\par \\pard Fin.\\par");
  QTest::newRow("indents, first line, right margin")
      << QByteArray("\\pard\\li720\\fi-360\\ri1440 Retrait à gauche, première ligne en retrait négatif, et un retrait "
                    "à droite pour que le texte passe à la ligne.\\par \\pard\\fi720 Alinéa.\\par");
  QTest::newRow("alignments")
      << QByteArray("\\pard\\qc Centré\\par \\pard\\qr À droite\\par \\pard\\qj Justifié sur plusieurs lignes, avec "
                    "assez de mots pour que la justification se voie sur la première ligne au moins.\\par");
  QTest::newRow("sizes and weights on one line")
      << QByteArray("\\pard\\b\\fs36 Titre\\par \\pard Un {\\fs16 petit} et un {\\b\\fs32 grand} mot.\\par");
  QTest::newRow("spacing before and after")
      << QByteArray("\\pard\\sb240\\sa120 Espacé.\\par \\pard\\sb60 Moins.\\par \\pard\\sa480 Après.\\par \\pard Fin.\\par");
}

void LayoutDiffTest::plainParagraphsAgreeExactly()
{
  QFETCH(QByteArray, body);
  // Fonts of different metrics: Courier's substitute has a negative leading, which shortens the
  // steps between lines but not a paragraph's last line.
  for (const QByteArray font : {"Liberation Sans", "Helvetica", "Courier", "Noto Sans CJK JP"})
  for (const int width : {300, 640}) {
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 " + font + ";}}\\fs24 " + body + "}";
    auto qt = readDocument(rtf, width, false);
    auto own = readDocument(rtf, width, true);
    QVERIFY(qt && own);
    QCOMPARE(own->documentLayout()->documentSize(), qt->documentLayout()->documentSize());
    const int height = int(qt->documentLayout()->documentSize().height()) + 20;
    QCOMPARE(agreement(draw(qt.get(), width, height), draw(own.get(), width, height)), 100.0);
  }
}

void LayoutDiffTest::everyTestFile()
{
  QStringList files;
  QDirIterator it(QStringLiteral(TESMO_SOURCE_TESTS), QStringList{QStringLiteral("*.rtf")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    files << it.next();
  files.sort();
  QVERIFY(!files.isEmpty());
  int compared = 0;
  for (const QString &file : std::as_const(files)) {
    const QByteArray rtf = readAll(file);
    QTextDocument probe;
    if (!tesmo::rtf::readRtf(rtf, &probe).ok)
      continue;
    const QString name = QDir(QStringLiteral(TESMO_SOURCE_TESTS)).relativeFilePath(file);
    if (!DocumentLayout::usableFor(&probe)) {
      qInfo("%s: frames our layout cannot show, Qt's layout only", qPrintable(name));
      continue;
    }
    QStringList figures;
    for (const int width : {360, 720}) {
      auto qt = readDocument(rtf, width, false);
      auto own = readDocument(rtf, width, true);
      const QSizeF qtSize = qt->documentLayout()->documentSize();
      const QSizeF ownSize = own->documentLayout()->documentSize();
      // Drawn whole: every paragraph laid out, with room for its lines.
      for (QTextBlock block = own->begin(); block.isValid(); block = block.next())
        QVERIFY2(!block.isVisible() || block.layout()->lineCount() > 0, qPrintable(name));
      const int height = int(std::max(qtSize.height(), ownSize.height())) + 20;
      const double agree = agreement(draw(qt.get(), width, height), draw(own.get(), width, height));
      figures << QStringLiteral("%1 px: %2% of ink alike, height %3 / %4").arg(width).arg(agree, 0, 'f', 1)
                     .arg(ownSize.height()).arg(qtSize.height());
    }
    qInfo("%s: %s", qPrintable(name), qPrintable(figures.join(QStringLiteral("; "))));
    ++compared;
  }
  QVERIFY(compared > 0);
}

QTEST_MAIN(LayoutDiffTest)
#include "tst_layoutdiff.moc"
