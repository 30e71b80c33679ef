// CPU per typed key at the top, middle and end of a long document, opened through the program's
// own open path and shown: each key goes through the editor (key event, edit, relayout, paint).
// Paragraph directions are first left as read (every paragraph says its own), then cleared, so
// that Qt scans each paragraph's text for it as it did before they were read.
//
// Usage: bench_typing [file.rtf] [keys per place]   (offscreen by default; the default file is
// the 20,000-paragraph benchmark document: bench_rtf --generate bench-20000-paragraphs.rtf)

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double cpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void typeKey(TRichEdit *edit, QChar c)
{
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString(c));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QString(c));
  QCoreApplication::sendEvent(edit, &press);
  QCoreApplication::sendEvent(edit, &release);
  QCoreApplication::processEvents(); // the repaint and whatever else follows the key
}

void clearDirections(QTextDocument *document)
{
  const bool undo = document->isUndoRedoEnabled();
  document->setUndoRedoEnabled(false);
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    if (!format.hasProperty(QTextFormat::LayoutDirection))
      continue;
    format.clearProperty(QTextFormat::LayoutDirection);
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
  }
  cursor.endEditBlock();
  document->setUndoRedoEnabled(undo);
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  TesmoApplication app(appArgc, argv);
  const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench-20000-paragraphs.rtf");
  const int keys = argc > 2 ? std::atoi(argv[2]) : 100;
  if (!QFileInfo(file).isFile()) {
    std::fprintf(stderr, "No %s: write it with bench_rtf --generate %s\n", qPrintable(file), qPrintable(file));
    return 1;
  }

  auto form = std::make_unique<TMainForm>();
  form->resize(1000, 700);
  form->show();
  form->OpenDocumentWindow(file);
  QCoreApplication::processEvents();
  TRichEdit *edit = form->activeDocumentWindow()->EditMDI;
  QTextDocument *document = edit->document();
  edit->moveCursor(QTextCursor::End); // the whole document laid out once
  QCoreApplication::processEvents();
  std::printf("%s: %d paragraphs, %d characters, %d keys per place\n", qPrintable(QFileInfo(file).fileName()),
              document->blockCount(), document->characterCount(), keys);
  std::printf("%-34s %10s %10s %10s\n", "ms of CPU per typed key", "top", "middle", "end");

  for (const bool scanned : {false, true}) {
    if (scanned)
      clearDirections(document);
    double perKey[3] = {};
    const int blocks[3] = {0, document->blockCount() / 2, document->blockCount() - 1};
    for (int place = 0; place < 3; ++place) {
      const QTextBlock block = document->findBlockByNumber(blocks[place]);
      QTextCursor cursor(block);
      cursor.movePosition(QTextCursor::EndOfBlock);
      edit->setTextCursor(cursor);
      edit->ensureCursorVisible();
      typeKey(edit, u'w'); // warm up: lay out and paint around the place
      const double start = cpuSeconds();
      for (int i = 0; i < keys; ++i)
        typeKey(edit, QChar(u'a' + i % 26));
      perKey[place] = (cpuSeconds() - start) * 1000.0 / keys;
    }
    std::printf("%-34s %10.2f %10.2f %10.2f\n",
                scanned ? "Qt's layout, directions scanned" : "Qt's layout, directions as read", perKey[0],
                perKey[1], perKey[2]);
    std::fflush(stdout);
  }
  return 0;
}
