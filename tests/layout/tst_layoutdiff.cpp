// Differential rendering: every RTF file of the tests is drawn by Qt's document layout and by
// ours (DocumentLayout, the editor's) at two widths, and the drawings are compared pixel by pixel;
// the agreement of each file is printed. Plain paragraphs
// and tables must already agree exactly, and every file must be drawn whole (no text lost or
// cut). Files with list labels, borders or shading are also shown in an editor with each
// layout, where the labels and borders are painted over the text from the layout's answers.

#include "layout/DocumentLayout.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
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

// Drawn with a caret at cursor and a selection from anchor to cursor when they are given.
QImage draw(QTextDocument *document, int width, int height, int cursor = -1, int anchor = -1)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, 0, width, height);
  context.palette.setColor(QPalette::Text, Qt::black);
  context.cursorPosition = cursor;
  if (anchor >= 0) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(document);
    selection.cursor.setPosition(anchor);
    selection.cursor.setPosition(cursor, QTextCursor::KeepAnchor);
    selection.format.setBackground(Qt::darkBlue);
    selection.format.setForeground(Qt::white);
    context.selections.append(selection);
  }
  document->documentLayout()->draw(&painter, context);
  return image;
}

// Documents with tables built the way files and edits can make them, for both layouts.
using Build = std::function<void(QTextDocument *)>;

std::unique_ptr<QTextDocument> built(const Build &build, qreal width, bool own)
{
  auto document = std::make_unique<QTextDocument>();
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(13);
  document->setDefaultFont(font);
  build(document.get());
  if (own)
    document->setDocumentLayout(new DocumentLayout(document.get()));
  document->setTextWidth(width);
  if (own)
    static_cast<DocumentLayout *>(document->documentLayout())->layOutAll();
  return document;
}

QTextTable *tableWith(QTextCursor &cursor, int rows, int columns, QTextTableFormat format, const QStringList &texts)
{
  QTextTable *table = cursor.insertTable(rows, columns, format);
  for (int i = 0; i < texts.size() && i < rows * columns; ++i)
    table->cellAt(i / columns, i % columns).firstCursorPosition().insertText(texts.at(i));
  cursor.movePosition(QTextCursor::End);
  return table;
}

QTextTableFormat readerLike()
{
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setBorderCollapse(true);
  format.setCellSpacing(0);
  format.setCellPadding(0);
  format.setMargin(0);
  return format;
}

const QString kLong = QStringLiteral("Un texte assez long pour passer à la ligne dans une cellule étroite.");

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

// Every RTF file of the tests, in a stable order.
QStringList testFiles()
{
  QStringList files;
  QDirIterator it(QStringLiteral(TESMO_SOURCE_TESTS), QStringList{QStringLiteral("*.rtf")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    files << it.next();
  files.sort();
  return files;
}

// Qt's layout has no row height (\trrh): its rows are as tall as their cells, ours at least
// as tall as the file says (the look tests measure them against LibreOffice). The two are
// compared on the files without it.
QByteArray withoutRowHeights(QByteArray rtf)
{
  static const QRegularExpression rowHeight(QStringLiteral("\\\\trrh-?[0-9]+ ?"));
  if (rtf.contains("\\trrh"))
    rtf = QString::fromLatin1(rtf).remove(rowHeight).toLatin1();
  return rtf;
}

// Every frame under frame, parents before their children.
QList<QTextFrame *> framesIn(const QTextFrame *frame)
{
  QList<QTextFrame *> frames;
  for (QTextFrame *child : frame->childFrames())
    frames << child << framesIn(child);
  return frames;
}

QByteArray readAll(const QString &path)
{
  QFile file(path);
  return withoutRowHeights(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

} // namespace

class LayoutDiffTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void plainParagraphsAgreeExactly_data();
  void plainParagraphsAgreeExactly();
  void tablesAgreeExactly_data();
  void tablesAgreeExactly();
  void caretThroughCells_data();
  void caretThroughCells();
  void editInCellLaysOutItsTableOnly();
  void tablesComeAndGoWithUndo();
  void everyTestFile();
  void editorPicturesAgree();
  void editsLayOutOnlyWhatTheyTouch_data();
  void editsLayOutOnlyWhatTheyTouch();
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
  QTest::newRow("line spacing exact, at least, multiple")
      << QByteArray("\\pard\\sl-480\\slmult0 Interligne exact, sur plusieurs lignes quand la page est étroite et que "
                    "les mots sont nombreux.\\par \\pard\\sl480\\slmult0 Au moins, sur plusieurs lignes quand la "
                    "page est étroite.\\par \\pard\\sl-200\\slmult0 Serré.\\par \\pard\\sl360\\slmult1 Une ligne "
                    "et demie, sur plusieurs lignes quand la page est étroite.\\par");
  QTest::newRow("right-to-left paragraphs with margins")
      << QByteArray("\\pard\\rtlpar\\qr\\li720\\ri1440\\fi360 Texte de droite à gauche assez long pour passer à "
                    "la ligne.\\par \\pard\\rtlpar\\ql\\li360 À gauche.\\par");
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

void LayoutDiffTest::tablesAgreeExactly_data()
{
  QTest::addColumn<Build>("build");
  QTest::newRow("spans across columns and rows") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    c.insertText(QStringLiteral("Avant le tableau."));
    c.insertBlock();
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 90), QTextLength(QTextLength::FixedLength, 120),
                                      QTextLength(QTextLength::FixedLength, 70)});
    QTextTable *t = tableWith(c, 4, 3, format,
                              {QStringLiteral("Titre sur deux colonnes"), {}, QStringLiteral("A"), QStringLiteral("B"), kLong,
                               QStringLiteral("Sur trois lignes"), QStringLiteral("C"), QStringLiteral("D"), {}, QStringLiteral("E"),
                               QStringLiteral("F")});
    t->mergeCells(0, 0, 1, 2);
    t->mergeCells(1, 2, 3, 1);
    c.insertText(QStringLiteral("Après le tableau."));
  });
  QTest::newRow("lines of each side: widths, styles, colours") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::FixedLength, 100),
                                      QTextLength(QTextLength::FixedLength, 100)});
    QTextTable *t = tableWith(c, 3, 3, format, {"un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"});
    const auto side = [&](int r, int col, auto setter) {
      QTextTableCellFormat f = t->cellAt(r, col).format().toTableCellFormat();
      setter(f);
      t->cellAt(r, col).setFormat(f);
    };
    side(0, 0, [](QTextTableCellFormat &f) {
      f.setTopBorder(4);
      f.setTopBorderStyle(QTextFrameFormat::BorderStyle_Double);
      f.setTopBorderBrush(Qt::darkRed);
      f.setLeftPadding(5);
    });
    side(1, 1, [](QTextTableCellFormat &f) {
      f.setBorder(3);
      f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      f.setBorderBrush(Qt::blue);
      f.setBackground(QColor(255, 240, 200));
      f.setTopPadding(4);
      f.setBottomPadding(6);
    });
    side(2, 2, [](QTextTableCellFormat &f) {
      f.setLeftBorder(2);
      f.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Dotted);
      f.setBottomBorder(6);
      f.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Double);
      f.setRightBorder(3);
      f.setRightBorderStyle(QTextFrameFormat::BorderStyle_Dashed);
      f.setRightBorderBrush(Qt::darkGreen);
    });
    side(2, 0, [](QTextTableCellFormat &f) {
      f.setRightBorder(5);
      f.setRightBorderStyle(QTextFrameFormat::BorderStyle_Groove);
      f.setTopBorder(4);
      f.setTopBorderStyle(QTextFrameFormat::BorderStyle_Outset);
    });
  });
  QTest::newRow("percentage, variable and fixed columns") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setCellPadding(3);
    format.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 30), QTextLength(),
                                      QTextLength(QTextLength::FixedLength, 80)});
    tableWith(c, 2, 3, format, {kLong, "court", kLong, "x", kLong + kLong, "y"});
    QTextTableFormat whole = readerLike();
    whole.setWidth(QTextLength(QTextLength::PercentageLength, 80));
    whole.setBorder(0);
    tableWith(c, 1, 2, whole, {"sans lignes", kLong});
  });
  QTest::newRow("separate borders, spacing, table background, centred") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format;
    format.setBorder(2);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Outset);
    format.setBorderBrush(Qt::darkGray);
    format.setCellSpacing(3);
    format.setCellPadding(4);
    format.setBackground(QColor(230, 240, 255));
    format.setAlignment(Qt::AlignHCenter);
    format.setWidth(QTextLength(QTextLength::FixedLength, 220));
    tableWith(c, 2, 2, format, {"a", "b", kLong, "d"});
    QTextTableFormat right = readerLike();
    right.setAlignment(Qt::AlignRight);
    right.setMargin(5);
    right.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 60), QTextLength(QTextLength::FixedLength, 60)});
    tableWith(c, 1, 2, right, {"droite", "fin"});
  });
  QTest::newRow("vertical alignment, backgrounds, paragraphs in cells") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 110), QTextLength(QTextLength::FixedLength, 110),
                                      QTextLength(QTextLength::FixedLength, 130)});
    QTextTable *t = tableWith(c, 1, 3, format, {"haut", "milieu", {}});
    const auto align = [&](int col, QTextCharFormat::VerticalAlignment a, QColor back) {
      QTextTableCellFormat f = t->cellAt(0, col).format().toTableCellFormat();
      f.setVerticalAlignment(a);
      f.setBackground(back);
      t->cellAt(0, col).setFormat(f);
    };
    align(1, QTextCharFormat::AlignMiddle, QColor(220, 255, 220));
    align(2, QTextCharFormat::AlignBottom, QColor(255, 220, 220));
    QTextCursor in = t->cellAt(0, 2).firstCursorPosition();
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setBottomMargin(6);
    in.setBlockFormat(centred);
    in.insertText(QStringLiteral("Centré, marge après"));
    QTextBlockFormat indented;
    indented.setLeftMargin(12);
    indented.setTextIndent(-8);
    indented.setTopMargin(4);
    indented.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    in.insertBlock(indented);
    in.insertText(kLong);
    in.insertBlock(QTextBlockFormat());
    QTextListFormat list;
    list.setStyle(QTextListFormat::ListDisc);
    list.setIndent(1);
    in.createList(list);
    in.insertText(QStringLiteral("puce"));
    QTextBlockFormat shaded;
    shaded.setBackground(QColor(255, 255, 150));
    t->cellAt(0, 0).firstCursorPosition().setBlockFormat(shaded);
    c.insertText(QStringLiteral("Fin."));
  });
  QTest::newRow("tables moved left and right of the margin") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    c.insertText(QStringLiteral("Marges."));
    c.insertBlock();
    QTextTableFormat format = readerLike();
    format.setLeftMargin(-5.4);
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 70.3), QTextLength(QTextLength::FixedLength, 95.6)});
    tableWith(c, 2, 2, format, {"gauche", kLong, "c", "d"});
    format.setLeftMargin(31.7);
    tableWith(c, 1, 2, format, {"retrait", "e"});
  });
  QTest::newRow("too wide for the page, words broken anywhere as the editor wraps") << Build([](QTextDocument *d) {
    QTextOption option = d->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    d->setDefaultTextOption(option);
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 50), QTextLength(QTextLength::FixedLength, 250),
                                      QTextLength()});
    tableWith(c, 2, 3, format, {"Anticonstitutionnellement", kLong, "variable", "x", "y", "Intergouvernementalisations"});
  });
  QTest::newRow("empty paragraphs before and after, two tables") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    tableWith(c, 2, 2, format, {"1", "2", "3", "4"});
    tableWith(c, 1, 3, format, {"a", "b", "c"});
  });

  // Tables in cells, as the reader makes them of \itap2 … \nestrow.
  QTest::newRow("nested: two levels, the inner table among text, in variable columns") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    c.insertText(QStringLiteral("Avant."));
    c.insertBlock();
    QTextTableFormat padded = readerLike();
    padded.setCellPadding(3);
    QTextTable *outer = tableWith(c, 2, 2, padded, {"Au-dessus", "deux", "trois", kLong});
    QTextCursor in = outer->cellAt(0, 0).lastCursorPosition();
    in.insertBlock();
    QTextBlockFormat spaced;
    spaced.setTopMargin(5);
    spaced.setBottomMargin(4);
    in.setBlockFormat(spaced);
    QTextTable *inner = tableWith(in, 2, 2, readerLike(), {"In1", "Un peu plus long", "In3", {}});
    in = inner->cellAt(0, 0).firstCursorPosition();
    QTextCursor after(d);
    after.setPosition(inner->lastPosition() + 1);
    after.insertText(QStringLiteral("Au-dessous du tableau intérieur"));
    after.insertBlock(spaced);
    after.insertText(QStringLiteral("Fin de cellule"));
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("Après."));
  });
  QTest::newRow("nested: the inner table at the start of a cell and at its end, fixed columns") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 200), QTextLength(QTextLength::FixedLength, 120)});
    QTextTable *outer = tableWith(c, 1, 2, format, {{}, "Texte"});
    QTextTableFormat inner = readerLike();
    inner.setCellPadding(2);
    inner.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 60), QTextLength(QTextLength::PercentageLength, 50)});
    QTextCursor in = outer->cellAt(0, 0).firstCursorPosition();
    tableWith(in, 2, 2, inner, {"a", kLong, "c", "d"});
    in = outer->cellAt(0, 1).lastCursorPosition();
    in.insertBlock();
    tableWith(in, 1, 1, inner, {"fin"});
  });
  QTest::newRow("nested: in a merged cell, shaded, aligned right and centred") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 110), QTextLength(QTextLength::FixedLength, 110),
                                      QTextLength(QTextLength::FixedLength, 90)});
    QTextTable *outer = tableWith(c, 3, 3, format, {"Fusionnée", {}, "x", {}, {}, "y", "z", "w", "v"});
    outer->mergeCells(0, 0, 2, 2);
    QTextTableCellFormat shade = outer->cellAt(0, 0).format().toTableCellFormat();
    shade.setBackground(QColor(230, 240, 255));
    shade.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    outer->cellAt(0, 0).setFormat(shade);
    QTextCursor in = outer->cellAt(0, 0).lastCursorPosition();
    in.insertBlock();
    QTextTableFormat right = readerLike();
    right.setAlignment(Qt::AlignRight);
    right.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 50), QTextLength(QTextLength::FixedLength, 50)});
    QTextTable *inner = tableWith(in, 1, 2, right, {"droite", "2"});
    QTextTableCellFormat red = inner->cellAt(0, 1).format().toTableCellFormat();
    red.setBackground(QColor(255, 220, 220));
    red.setBorder(2);
    red.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    inner->cellAt(0, 1).setFormat(red);
    in.setPosition(inner->lastPosition() + 1);
    in.insertText(QStringLiteral("Entre"));
    in.insertBlock();
    QTextTableFormat centred;
    centred.setBorder(1);
    centred.setCellSpacing(2);
    centred.setCellPadding(2);
    centred.setAlignment(Qt::AlignHCenter);
    tableWith(in, 1, 2, centred, {"centre", "sép"});
  });
  QTest::newRow("nested: three levels") << Build([](QTextDocument *d) {
    QTextCursor c(d);
    QTextTableFormat format = readerLike();
    format.setCellPadding(4);
    QTextTable *outer = tableWith(c, 1, 2, format, {"Niveau un", kLong});
    QTextCursor in = outer->cellAt(0, 0).lastCursorPosition();
    in.insertBlock();
    QTextTable *middle = tableWith(in, 2, 2, format, {"Niveau deux", "b", "c", "d"});
    in = middle->cellAt(1, 1).lastCursorPosition();
    in.insertBlock();
    QTextTable *inner = tableWith(in, 1, 2, readerLike(), {"Trois", "niveaux"});
    in.setPosition(inner->lastPosition() + 1);
    in.insertText(QStringLiteral("Sous le troisième"));
  });
}

void LayoutDiffTest::tablesAgreeExactly()
{
  QFETCH(Build, build);
  for (const int width : {280, 640}) {
    auto qt = built(build, width, false);
    auto own = built(build, width, true);
    QVERIFY(DocumentLayout::usableFor(qt.get()));
    QCOMPARE(own->documentLayout()->documentSize(), qt->documentLayout()->documentSize());
    const int height = int(qt->documentLayout()->documentSize().height()) + 20;
    const int w = int(qt->documentLayout()->documentSize().width()) + 20;
    QCOMPARE(agreement(draw(qt.get(), w, height), draw(own.get(), w, height)), 100.0);

    // Every paragraph's lines where Qt's layout has them; the tables' frames alike.
    for (QTextBlock a = qt->begin(), b = own->begin(); a.isValid(); a = a.next(), b = b.next()) {
      const QRectF qtRect = qt->documentLayout()->blockBoundingRect(a);
      const QRectF ownRect = own->documentLayout()->blockBoundingRect(b);
      QCOMPARE(b.layout()->lineCount(), a.layout()->lineCount());
      for (int i = 0; i < a.layout()->lineCount(); ++i)
        QCOMPARE(ownRect.topLeft() + b.layout()->lineAt(i).position(), qtRect.topLeft() + a.layout()->lineAt(i).position());
    }
    const QList<QTextFrame *> qtFrames = qt->rootFrame()->childFrames();
    const QList<QTextFrame *> ownFrames = own->rootFrame()->childFrames();
    const QList<QTextFrame *> qtAll = framesIn(qt->rootFrame()), ownAll = framesIn(own->rootFrame());
    QCOMPARE(ownAll.size(), qtAll.size());
    for (qsizetype i = 0; i < qtAll.size(); ++i)
      QCOMPARE(own->documentLayout()->frameBoundingRect(ownAll.at(i)), qt->documentLayout()->frameBoundingRect(qtAll.at(i)));

    // Clicks over the tables land where they land with Qt's layout. (Its rectangle for a table
    // starts where the first cell's text does, a few pixels in.)
    for (QTextFrame *frame : qtFrames) {
      const QRectF rect = qt->documentLayout()->frameBoundingRect(frame);
      for (qreal y = rect.top() - 3; y < rect.bottom() - 14; y += 3.7)
        for (qreal x = rect.left(); x < rect.right() - 14; x += 7.3)
          for (const auto accuracy : {Qt::FuzzyHit, Qt::ExactHit})
            QVERIFY2(own->documentLayout()->hitTest({x, y}, accuracy) == qt->documentLayout()->hitTest({x, y}, accuracy),
                     qPrintable(QStringLiteral("at %1, %2 (%3): %4, Qt's %5").arg(x).arg(y).arg(accuracy)
                                    .arg(own->documentLayout()->hitTest({x, y}, accuracy)).arg(qt->documentLayout()->hitTest({x, y}, accuracy))));
    }

    // A caret in a cell, a selection within one cell, and one of several cells; of the innermost
    // table too.
    for (const QTextFrame *frame : {qtFrames.first(), qtAll.last()}) {
      const QTextTable *table = qobject_cast<const QTextTable *>(frame);
      const int inCell = table->cellAt(0, 0).lastPosition();
      const int lastCell = table->cellAt(table->rows() - 1, table->columns() - 1).firstPosition();
      // (In a cell, the caret before an inner table: over its border when the paragraph is empty.)
      const int before = frame->parentFrame() == qt->rootFrame() ? inCell : table->firstPosition() - 1;
      const std::pair<int, int> cases[] = {{inCell, -1}, {inCell, table->cellAt(0, 0).firstPosition()}, {lastCell, inCell}, {before, -1}};
      for (const auto &[cursor, anchor] : cases)
        QVERIFY2(agreement(draw(qt.get(), w, height, cursor, anchor), draw(own.get(), w, height, cursor, anchor)) == 100.0,
                 qPrintable(QStringLiteral("%1 px wide, caret at %2, anchor %3").arg(width).arg(cursor).arg(anchor)));
    }
  }
}

// Keys and clicks in an editor move the caret through the cells as they do with Qt's layout.
void LayoutDiffTest::caretThroughCells_data()
{
  QTest::addColumn<Build>("build");
  QTest::addColumn<int>("start");
  QTest::addColumn<QList<int>>("keys");
  const Build flat = [](QTextDocument *d) {
    QTextCursor c(d);
    c.insertText(QStringLiteral("Avant le tableau, une ligne."));
    c.insertBlock();
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 90), QTextLength(QTextLength::FixedLength, 120)});
    tableWith(c, 3, 2, format, {"un", kLong, "trois", "quatre", {}, "six"});
    c.insertText(QStringLiteral("Après le tableau, une autre ligne."));
  };
  // Tables two and three levels deep: one starting a cell, one among its text.
  const Build nested = [](QTextDocument *d) {
    QTextCursor c(d);
    c.insertText(QStringLiteral("Avant le tableau, une ligne."));
    c.insertBlock();
    QTextTableFormat format = readerLike();
    format.setCellPadding(2);
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 200), QTextLength(QTextLength::FixedLength, 120)});
    QTextTable *outer = tableWith(c, 2, 2, format, {{}, kLong, "trois", "quatre"});
    QTextCursor in = outer->cellAt(0, 0).firstCursorPosition();
    QTextTable *middle = tableWith(in, 2, 2, readerLike(), {"un", "deux mots", kLong, "quatre"});
    in.setPosition(middle->lastPosition() + 1);
    in.insertText(QStringLiteral("Sous le tableau intérieur"));
    in = middle->cellAt(1, 1).lastCursorPosition();
    in.insertBlock();
    QTextTable *inner = tableWith(in, 1, 2, readerLike(), {"a", "b"});
    in.setPosition(inner->lastPosition() + 1);
    in.insertText(QStringLiteral("fin"));
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("Après le tableau, une autre ligne."));
  };
  const QList<int> downs(8, Qt::Key_Down);
  const QList<int> ups(8, Qt::Key_Up);
  QTest::newRow("down from above the table, through a wrapped cell") << flat << 3 << downs;
  QTest::newRow("up from below the table") << flat << -1 << ups;
  QTest::newRow("right and left across cells") << flat << 3 << QList<int>{Qt::Key_Down, Qt::Key_End, Qt::Key_Right, Qt::Key_Right,
                                                                           Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Down,
                                                                           Qt::Key_Home, Qt::Key_Left, Qt::Key_Up};
  QTest::newRow("nested: down into the inner tables and out") << nested << 3 << QList<int>(16, Qt::Key_Down);
  QTest::newRow("nested: up from below") << nested << -1 << QList<int>(16, Qt::Key_Up);
  QTest::newRow("nested: right and left through the inner cells")
      << nested << 3 << (QList<int>{Qt::Key_Down} + QList<int>(14, Qt::Key_Right) + QList<int>(9, Qt::Key_Left) + QList<int>{Qt::Key_End, Qt::Key_Down});
}

void LayoutDiffTest::caretThroughCells()
{
  QFETCH(Build, build);
  QFETCH(int, start);
  QFETCH(QList<int>, keys);
  QTextEdit qt, own;
  for (QTextEdit *edit : {&qt, &own}) {
    edit->resize(420, 320);
    QTextDocument *document = edit->document();
    build(document);
    if (edit == &own)
      document->setDocumentLayout(new DocumentLayout(document));
    edit->show();
  }
  QVERIFY(QTest::qWaitForWindowExposed(&own));
  QCOMPARE(own.document()->documentLayout()->documentSize(), qt.document()->documentLayout()->documentSize());
  for (QTextEdit *edit : {&qt, &own}) {
    QTextCursor cursor(edit->document());
    cursor.setPosition(start < 0 ? edit->document()->characterCount() - 1 : start);
    edit->setTextCursor(cursor);
  }
  for (const int key : std::as_const(keys)) {
    QTest::keyClick(&qt, Qt::Key(key));
    QTest::keyClick(&own, Qt::Key(key));
    QCOMPARE(own.textCursor().position(), qt.textCursor().position());
    QCOMPARE(own.cursorRect(), qt.cursorRect());
  }
  // Clicks at the middle of every cell, and beside the text of a cell, in every table.
  for (const QTextFrame *frame : framesIn(qt.document()->rootFrame())) {
    const QTextTable *table = qobject_cast<const QTextTable *>(frame);
    for (int r = 0; r < table->rows(); ++r) {
      for (int c = 0; c < table->columns(); ++c) {
        const QTextBlock block = qt.document()->findBlock(table->cellAt(r, c).firstPosition());
        const QRectF rect = qt.document()->documentLayout()->blockBoundingRect(block);
        for (const QPointF at : {rect.center(), rect.topRight() + QPointF(-2, 3)}) {
          const QPoint point = at.toPoint() - QPoint(qt.horizontalScrollBar()->value(), qt.verticalScrollBar()->value());
          QTest::mouseClick(qt.viewport(), Qt::LeftButton, {}, point);
          QTest::mouseClick(own.viewport(), Qt::LeftButton, {}, point);
          QCOMPARE(own.textCursor().position(), qt.textCursor().position());
        }
      }
    }
  }
}

// Typing in a cell lays out that table again, not the paragraphs after it, which move with it.
void LayoutDiffTest::editInCellLaysOutItsTableOnly()
{
  const Build build = [](QTextDocument *d) {
    QTextCursor c(d);
    c.insertText(QStringLiteral("Avant."));
    c.insertBlock();
    QTextTableFormat format = readerLike();
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 90), QTextLength(QTextLength::FixedLength, 90)});
    QTextTable *outer = tableWith(c, 2, 2, format, {"un", "deux", "trois", "quatre"});
    // A table in a cell: typing in it lays out its outer table again, the row growing.
    QTextCursor in = outer->cellAt(0, 1).lastCursorPosition();
    in.insertBlock();
    tableWith(in, 1, 2, readerLike(), {"in", "tér"});
    for (int i = 0; i < 300; ++i) {
      c.insertText(QStringLiteral("Paragraphe %1 après le tableau.").arg(i));
      c.insertBlock();
    }
  };
  auto qt = built(build, 400, false);
  auto own = built(build, 400, true);
  // A mark on the last paragraph's line that laying it out again would wipe.
  const QTextBlock last = own->lastBlock().previous();
  const QPointF laidOut = last.layout()->lineAt(0).position();
  const auto type = [](QTextDocument *document, const QString &text, bool inner) {
    const QTextTable *table = qobject_cast<QTextTable *>(document->rootFrame()->childFrames().first());
    if (inner)
      table = qobject_cast<QTextTable *>(table->childFrames().first());
    QTextCursor cursor = table->cellAt(inner ? 0 : 1, 0).lastCursorPosition();
    cursor.insertText(text);
  };
  for (const bool inner : {false, true}) {
    for (const QString &text : {QStringLiteral(" et encore des mots pour passer à la ligne"), QStringLiteral("!")}) {
      last.layout()->lineAt(0).setPosition(QPointF(77, 0));
      type(qt.get(), text, inner);
      type(own.get(), text, inner);
      QCOMPARE(last.layout()->lineAt(0).position().x(), 77.0);
      last.layout()->lineAt(0).setPosition(laidOut);
      QCOMPARE(own->documentLayout()->blockBoundingRect(last).top(), qt->documentLayout()->blockBoundingRect(qt->lastBlock().previous()).top());
      QCOMPARE(own->documentLayout()->documentSize(), qt->documentLayout()->documentSize());
      const int height = int(qt->documentLayout()->documentSize().height()) + 20;
      QCOMPARE(agreement(draw(qt.get(), 420, height), draw(own.get(), 420, height)), 100.0);
    }
  }
}

// Tables inserted in a document shown by our layout, removed, brought back by undo and redo.
void LayoutDiffTest::tablesComeAndGoWithUndo()
{
  QTextDocument document;
  document.setDocumentLayout(new DocumentLayout(&document));
  document.setTextWidth(300);
  QTextCursor cursor(&document);
  cursor.insertText(QStringLiteral("Texte."));
  QTextTable *table = tableWith(cursor, 2, 2, readerLike(), {"a", "b", "c", "d"});
  const qreal withTable = document.documentLayout()->documentSize().height();
  QVERIFY(document.documentLayout()->frameBoundingRect(table).height() > 0);
  QTextCursor all(&document);
  all.select(QTextCursor::Document);
  all.removeSelectedText();
  QVERIFY(document.documentLayout()->documentSize().height() < withTable);
  for (int i = 0; i < 3; ++i) {
    document.undo();
    QCOMPARE(document.documentLayout()->documentSize().height(), withTable);
    QVERIFY(document.documentLayout()->hitTest(QPointF(20, withTable / 2), Qt::FuzzyHit) >= 0);
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    document.documentLayout()->draw(&painter, {});
    document.redo();
    QVERIFY(document.documentLayout()->documentSize().height() < withTable);
  }
  // A table pasted into a cell: laid out inside it, the outer table growing to hold it.
  document.undo();
  table = qobject_cast<QTextTable *>(document.rootFrame()->childFrames().first());
  QTextCursor inCell = table->cellAt(1, 1).lastCursorPosition();
  inCell.insertTable(1, 2, readerLike());
  QVERIFY(document.documentLayout()->documentSize().height() > withTable);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    QVERIFY(!document.documentLayout()->blockBoundingRect(block).isNull());
  QVERIFY(document.documentLayout()->hitTest(QPointF(200, withTable - 5), Qt::FuzzyHit) >= 0);
  QImage image(320, 200, QImage::Format_RGB32);
  QPainter painter(&image);
  document.documentLayout()->draw(&painter, {});
}

void LayoutDiffTest::everyTestFile()
{
  const QStringList files = testFiles();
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
    bool alike = true;
    for (const int width : {360, 720}) {
      auto qt = readDocument(rtf, width, false);
      auto own = readDocument(rtf, width, true);
      const QSizeF qtSize = qt->documentLayout()->documentSize();
      const QSizeF ownSize = own->documentLayout()->documentSize();
      // Drawn whole: every paragraph laid out, with room for its lines.
      for (QTextBlock block = own->begin(); block.isValid(); block = block.next())
        QVERIFY2(!block.isVisible() || block.layout()->lineCount() > 0, qPrintable(name));
      // Paragraphs outside tables are where Qt's layout says: what is painted over them (labels,
      // borders) and the view's moves rest on it.
      for (QTextBlock a = qt->begin(), b = own->begin(); a.isValid(); a = a.next(), b = b.next())
        if (a.isVisible() && !qobject_cast<QTextTable *>(QTextCursor(a).currentFrame()))
          QVERIFY2(own->documentLayout()->blockBoundingRect(b) == qt->documentLayout()->blockBoundingRect(a),
                   qPrintable(QStringLiteral("%1, paragraph %2").arg(name).arg(a.blockNumber())));
      const int height = int(std::max(qtSize.height(), ownSize.height())) + 20;
      const double agree = agreement(draw(qt.get(), width, height), draw(own.get(), width, height));
      alike &= agree == 100.0;
      figures << QStringLiteral("%1 px: %2% of ink alike, height %3 / %4").arg(width).arg(agree, 0, 'f', 1)
                     .arg(ownSize.height()).arg(qtSize.height());
    }
    qInfo("%s: %s", qPrintable(name), qPrintable(figures.join(QStringLiteral("; "))));
    QVERIFY2(alike, qPrintable(name + QStringLiteral(": drawn otherwise than by Qt's layout")));
    ++compared;
  }
  QVERIFY(compared > 0);
}

void LayoutDiffTest::editorPicturesAgree()
{
  const QStringList files = testFiles();
  const QByteArray chosen = qgetenv("TESMO_DOCUMENT_LAYOUT");
  const auto restore = qScopeGuard([&] {
    if (chosen.isNull())
      qunsetenv("TESMO_DOCUMENT_LAYOUT");
    else
      qputenv("TESMO_DOCUMENT_LAYOUT", chosen);
  });
  int compared = 0;
  for (const QString &file : std::as_const(files)) {
    QTextDocument probe;
    if (!tesmo::rtf::readRtf(readAll(file), &probe).ok || !DocumentLayout::usableFor(&probe))
      continue;
    bool decorated = false;
    for (QTextBlock block = probe.begin(); block.isValid() && !decorated; block = block.next())
      decorated = block.textList() || block.blockFormat().hasProperty(tesmo::model::ParagraphBorders) ||
                  block.blockFormat().background().style() != Qt::NoBrush;
    if (!decorated)
      continue;
    const QString name = QDir(QStringLiteral(TESMO_SOURCE_TESTS)).relativeFilePath(file);
    // The file as both layouts can show it (withoutRowHeights).
    QString comparable = file;
    QTemporaryDir dir;
    if (QFile original(file); original.open(QIODevice::ReadOnly) && original.readAll().contains("\\trrh")) {
      comparable = dir.filePath(QFileInfo(file).fileName());
      QFile copy(comparable);
      QVERIFY(copy.open(QIODevice::WriteOnly));
      copy.write(readAll(file));
    }
    for (const int width : {360, 720}) {
      QImage pictures[2];
      for (const bool own : {false, true}) {
        qputenv("TESMO_DOCUMENT_LAYOUT", own ? "own" : "qt");
        TRichEdit edit;
        edit.resize(width, 700);
        edit.Lines().LoadFromFile(comparable);
        QCOMPARE(qobject_cast<DocumentLayout *>(edit.document()->documentLayout()) != nullptr, own);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QCoreApplication::processEvents();
        pictures[own] = edit.grab().toImage().convertToFormat(QImage::Format_RGB32);
      }
      QVERIFY2(pictures[0] == pictures[1],
               qPrintable(QStringLiteral("%1 at %2 px: %3% of ink alike").arg(name).arg(width)
                              .arg(agreement(pictures[0], pictures[1]), 0, 'f', 1)));
    }
    qInfo("%s: the editor's pictures alike at 360 and 720 px", qPrintable(name));
    ++compared;
  }
  QVERIFY(compared > 0);
}

void LayoutDiffTest::editsLayOutOnlyWhatTheyTouch_data()
{
  // An edit at the top of a long document, given as the cursor moves that make it.
  QTest::addColumn<int>("paragraph"); // where the caret starts: the paragraph's first character
  QTest::addColumn<QString>("edit");
  QTest::newRow("type a letter") << 2 << QStringLiteral("type");
  QTest::newRow("delete a paragraph's first letter") << 2 << QStringLiteral("delete");
  QTest::newRow("join with the paragraph before") << 2 << QStringLiteral("backspace");
  QTest::newRow("split the paragraph") << 2 << QStringLiteral("enter");
  QTest::newRow("split the first paragraph") << 0 << QStringLiteral("enter");
  QTest::newRow("split the first paragraph twice") << 0 << QStringLiteral("enter twice");
  QTest::newRow("Enter before a paragraph's first letter") << 5 << QStringLiteral("enter at start");
  QTest::newRow("Enter at a paragraph's end") << 5 << QStringLiteral("enter at end");
  QTest::newRow("undo a letter typed at the start") << 2 << QStringLiteral("undo");
  QTest::newRow("redo it") << 2 << QStringLiteral("redo");
  QTest::newRow("delete a selection of two paragraphs") << 2 << QStringLiteral("selection");
  // Two short paragraphs joined make one line: the paragraph keeps its height, and those
  // below move up all the same.
  QTest::newRow("join two short paragraphs") << 6 << QStringLiteral("backspace");
  QTest::newRow("delete a short paragraph's end") << 5 << QStringLiteral("delete at end");
}

void LayoutDiffTest::editsLayOutOnlyWhatTheyTouch()
{
  QFETCH(int, paragraph);
  QFETCH(QString, edit);
  QByteArray body;
  for (int i = 0; i < 3000; ++i)
    body += i == 5 || i == 6 ? QByteArray("\\pard\\qc Court.\\par ")
                             : "\\pard Paragraphe " + QByteArray::number(i) + " d'un long document, assez long pour tenir sur deux lignes.\\par ";
  const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\fs24 " + body + "}";
  auto qt = readDocument(rtf, 400, false);
  auto own = std::make_unique<QTextDocument>();
  QVERIFY(tesmo::rtf::readRtf(rtf, own.get()).ok);
  QTextFrameFormat root = own->rootFrame()->frameFormat();
  root.setLeftMargin(6);
  root.setRightMargin(6);
  own->rootFrame()->setFrameFormat(root);
  own->setDocumentLayout(new DocumentLayout(own.get()));
  own->setTextWidth(400);
  draw(own.get(), 400, 300); // the first screen only

  const auto apply = [&](QTextDocument *document) {
    QTextCursor cursor(document->findBlockByNumber(paragraph));
    if (edit == QLatin1String("type")) {
      cursor.insertText(QStringLiteral("x"));
    } else if (edit.startsWith(QLatin1String("delete"))) {
      if (edit.endsWith(QLatin1String("at end")))
        cursor.movePosition(QTextCursor::EndOfBlock);
      cursor.deleteChar();
    } else if (edit == QLatin1String("backspace")) {
      cursor.deletePreviousChar();
    } else if (edit.startsWith(QLatin1String("enter"))) {
      if (edit.endsWith(QLatin1String("at end")))
        cursor.movePosition(QTextCursor::EndOfBlock);
      else if (!edit.endsWith(QLatin1String("at start")))
        cursor.movePosition(QTextCursor::NextWord);
      cursor.insertBlock();
      if (edit.endsWith(QLatin1String("twice")))
        cursor.insertBlock();
    } else if (edit == QLatin1String("undo") || edit == QLatin1String("redo")) {
      cursor.insertText(QStringLiteral("x"));
      document->undo();
      if (edit == QLatin1String("redo"))
        document->redo();
    } else {
      cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 2);
      cursor.removeSelectedText();
    }
  };
  const auto firstScreen = [](QTextDocument *document) {
    QList<QRectF> rects;
    for (QTextBlock block = document->begin(); block.isValid() && rects.size() < 10; block = block.next())
      rects << document->documentLayout()->blockBoundingRect(block);
    return rects;
  };
  apply(qt.get());
  const QList<QRectF> before = firstScreen(own.get());
  QSignalSpy updates(own->documentLayout(), &QAbstractTextDocumentLayout::update);
  apply(own.get());
  const QList<QRectF> after = firstScreen(own.get());

  // What moved or changed on screen is drawn again.
  QRectF updated;
  for (const QList<QVariant> &arguments : std::as_const(updates))
    updated |= arguments.at(0).toRectF();
  for (int i = 0; i < before.size(); ++i)
    if (before[i] != after[i])
      QVERIFY2(updated.contains(before[i]) && updated.contains(after[i]), qPrintable(QStringLiteral("paragraph %1").arg(i)));
  // Far below, nothing was laid out again: the edit cost what it touched.
  for (int number : {1000, 2000, 2900})
    QVERIFY2(own->findBlockByNumber(number).layout()->lineCount() == 0, qPrintable(edit));
  QCOMPARE(agreement(draw(qt.get(), 400, 300), draw(own.get(), 400, 300)), 100.0);
}

QTEST_MAIN(LayoutDiffTest)
#include "tst_layoutdiff.moc"
