#pragma once
// What a peer word processor made of a document, reduced to what both sides can show:
// paragraphs with their alignment, indents and list kind, and runs with their character format.
// Read from LibreOffice's flat ODF, AbiWord's native XML, or one of our QTextDocuments.

#include <QList>
#include <QString>

class QTextDocument;

namespace interop {

struct PeerRun {
  QString text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  double points = 0;
  QString color; // "#rrggbb", empty for the automatic colour
  QString font;
  // Of right-to-left and other complex-script text, where the peer keeps them apart (0: the same).
  double complexPoints = 0;
  bool complexBold = false;
  bool complexItalic = false;
  QString complexFont;
};

struct PeerParagraph {
  enum List { NoList, Bullet, Numbered };
  QString text;
  QString align = QStringLiteral("left"); // left, center, right, justify: left and right as the start and end
  QString direction;                      // "ltr", "rtl", or "page" for the page's
  int leftTwips = 0;
  int firstTwips = 0; // first line relative to the others
  int rightTwips = 0;
  List list = NoList;
  bool pageBreakBefore = false;
  QList<PeerRun> runs;
};

struct PeerDocument {
  QList<PeerParagraph> paragraphs; // those in table cells too, in reading order
  QStringList cells;               // the text of each table cell, row by row
  QList<int> pictureWidthsTwips;   // each picture's shown width
  QList<int> pictureHeightsTwips;  // and height
  QStringList links;               // each hyperlink's target
};

// Flat ODF (.fodt) as LibreOffice writes it.
PeerDocument readFlatOdf(const QByteArray &xml, QString *error);
// AbiWord's .abw.
PeerDocument readAbiWord(const QByteArray &xml, QString *error);
// One of ours, with the same conventions as the editor's.
PeerDocument fromTextDocument(const QTextDocument &document);

// The file converted by LibreOffice (`soffice`, with its profile and HOME in `workDir`) with the
// given filter ("fodt", "pdf", "txt:Text (encoded):UTF8"); the converted file's bytes, read from
// `workDir` under the file's name with `suffix`, or nothing when LibreOffice did not make it.
QByteArray convertWithLibreOffice(const QString &soffice, const QString &workDir, const QString &path,
                                  const QString &filter, const QString &suffix);

// Lengths as the peers write them ("0.5in", "1.27cm", "12pt") in twips.
int lengthToTwips(QStringView length);

} // namespace interop
