// Rich edit control timings: the caret's line in a long document (run on every caret move)
// and the load of a large file. Prints one line per measure; run on the offscreen platform.

#include "richedit/TRichEdit.h"
#include "rtf/RtfWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

namespace {

void report(const char *what, double microseconds)
{
  std::printf("%-58s %12.1f us\n", what, microseconds);
}

// Mean cost of the status bar's caret query (line, then that line's start) at a position.
double caretQuery(TRichEdit &edit, int position, int rounds)
{
  QElapsedTimer timer;
  timer.start();
  int sink = 0;
  for (int i = 0; i < rounds; ++i) {
    const int line = edit.LineFromChar(position - (i & 1));
    sink += position - edit.LineIndex(line);
  }
  const double us = timer.nsecsElapsed() / 1000.0 / rounds;
  if (sink < 0)
    std::printf("?");
  return us;
}

QString paragraphs(int count)
{
  QStringList lines;
  lines.reserve(count);
  for (int i = 0; i < count; ++i)
    lines << QStringLiteral("Paragraphe %1 : un peu de texte pour remplir la ligne, et même un peu plus que "
                            "cela pour que certaines lignes passent à la ligne suivante.").arg(i);
  return lines.join(u'\n');
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TRichEdit edit;
  edit.resize(800, 600);
  edit.show();

  edit.setPlainText(paragraphs(20000));
  const int end = edit.document()->characterCount() - 1;
  QElapsedTimer timer;
  timer.start();
  edit.LineFromChar(end);
  report("first caret query at the end (lays out 20,000 paragraphs)", timer.nsecsElapsed() / 1000.0);
  report("caret query at the end, 20,000 paragraphs", caretQuery(edit, end, 2000));
  report("caret query at the start, 20,000 paragraphs", caretQuery(edit, 1, 2000));

  // Typing at the end, then the query: the edit touches one paragraph.
  QTextCursor cursor(edit.document());
  timer.restart();
  const int rounds = 500;
  for (int i = 0; i < rounds; ++i) {
    cursor.setPosition(edit.document()->characterCount() - 1);
    cursor.insertText(QStringLiteral("x"));
    edit.LineFromChar(cursor.position());
  }
  report("type a character at the end + caret query", timer.nsecsElapsed() / 1000.0 / rounds);
  timer.restart();
  for (int i = 0; i < rounds; ++i) {
    cursor.setPosition(edit.document()->characterCount() - 1);
    cursor.insertText(QStringLiteral("y"));
  }
  report("type a character at the end, no query (Qt's own cost)", timer.nsecsElapsed() / 1000.0 / rounds);
  timer.restart();
  for (int i = 0; i < 50; ++i) {
    cursor.setPosition(edit.document()->characterCount() - 1);
    cursor.insertText(QStringLiteral("\n"));
    edit.LineFromChar(cursor.position());
  }
  report("new paragraph at the end + caret query", timer.nsecsElapsed() / 1000.0 / 50);

  // A 10 MB RTF file and a 10 MB text file.
  QTemporaryDir dir;
  QTextDocument big;
  QTextCursor writer(&big);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  const QString sentence = QStringLiteral("Une phrase ordinaire avec quelques mots accentués, déjà vus. ");
  while (big.characterCount() < 8'000'000) {
    writer.insertText(QStringLiteral("Titre "), bold);
    writer.insertText(sentence.repeated(6), QTextCharFormat());
    writer.insertBlock();
  }
  const QByteArray rtf = tesmo::rtf::writeRtf(&big);
  const QString rtfPath = dir.filePath(QStringLiteral("big.rtf"));
  QFile rtfFile(rtfPath);
  rtfFile.open(QIODevice::WriteOnly);
  rtfFile.write(rtf);
  rtfFile.close();
  const QString textPath = dir.filePath(QStringLiteral("big.txt"));
  QFile textFile(textPath);
  textFile.open(QIODevice::WriteOnly);
  textFile.write(big.toPlainText().toUtf8());
  textFile.close();

  for (const QString &path : {rtfPath, textPath}) {
    timer.restart();
    edit.Lines().LoadFromFile(path);
    const double load = timer.nsecsElapsed() / 1000.0;
    timer.restart();
    app.processEvents(); // the first paint after the load
    const double paint = timer.nsecsElapsed() / 1000.0;
    std::printf("%s: %.1f MB\n", qPrintable(QFileInfo(path).fileName()), QFileInfo(path).size() / 1e6);
    report("  LoadFromFile", load);
    report("  first event round after it", paint);
    report("  caret query at the start", caretQuery(edit, 1, 2000));
  }
  return 0;
}
