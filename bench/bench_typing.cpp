// CPU per typed key at the top, middle and end of a long document, opened through the program's
// own open path and shown: each key goes through the editor (key event, edit, relayout, paint).
// Side by side: Qt's layout with paragraph directions as read (every paragraph says its own);
// Qt's layout with them cleared, so that it scans each paragraph's text for it as it did before
// they were read; and our own layout (DocumentLayout, opt-in). Also the time to the first screen
// and to an answered Ctrl+End, from the start of the open.
//
// Usage: bench_typing [file.rtf] [keys per place] [mode]   (offscreen by default; the default file is
// the 20,000-paragraph benchmark document: bench_rtf --generate bench-20000-paragraphs.rtf)

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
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
  const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(); // a mode's name, or part of it
  if (!QFileInfo(file).isFile()) {
    std::fprintf(stderr, "No %s: write it with bench_rtf --generate %s\n", qPrintable(file), qPrintable(file));
    return 1;
  }

  auto form = std::make_unique<TMainForm>();
  form->resize(1000, 700);
  form->show();
  std::printf("%s, %d keys per place\n", qPrintable(QFileInfo(file).fileName()), keys);
  std::printf("%-34s %8s %8s %8s %9s %9s\n", "ms of CPU per typed key", "top", "middle", "end",
              "screen s", "Ctrl+End");

  struct Mode {
    const char *name;
    bool ownLayout;
    bool scanned;
  };
  const Mode modes[] = {{"Qt's layout, directions as read", false, false},
                        {"Qt's layout, directions scanned", false, true},
                        {"own layout (opt-in)", true, false}};
  for (const Mode &mode : modes) {
    if (!only.isEmpty() && !QString::fromLatin1(mode.name).contains(only))
      continue;
    if (mode.ownLayout)
      qputenv("TESMO_DOCUMENT_LAYOUT", "own");
    else
      qunsetenv("TESMO_DOCUMENT_LAYOUT");
    QElapsedTimer wall;
    wall.start();
    form->OpenDocumentWindow(file);
    QCoreApplication::processEvents();
    const double screen = wall.nsecsElapsed() / 1e9;
    TRichEdit *edit = form->activeDocumentWindow()->EditMDI;
    QTextDocument *document = edit->document();
    edit->moveCursor(QTextCursor::End);
    edit->ensureCursorVisible();
    QCoreApplication::processEvents();
    const double end = wall.nsecsElapsed() / 1e9;
    if (mode.scanned)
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
    std::printf("%-34s %8.2f %8.2f %8.2f %9.2f %9.2f\n", mode.name, perKey[0], perKey[1], perKey[2], screen, end);
    // The layout's share: the same edit made through a cursor, and the edited paragraph's
    // rectangle asked for, without a key event, a repaint or the windows' synchronisation.
    double layoutOnly[3] = {};
    for (int place = 0; place < 3; ++place) {
      QTextCursor cursor(document->findBlockByNumber(blocks[place]));
      cursor.movePosition(QTextCursor::EndOfBlock);
      const double start = cpuSeconds();
      for (int i = 0; i < keys; ++i) {
        cursor.insertText(QString(QChar(u'a' + i % 26)));
        (void)document->documentLayout()->blockBoundingRect(cursor.block());
      }
      layoutOnly[place] = (cpuSeconds() - start) * 1000.0 / keys;
    }
    std::printf("%-34s %8.2f %8.2f %8.2f\n", "  of which the edit and its layout", layoutOnly[0], layoutOnly[1], layoutOnly[2]);
    // Page Down from the top to the end: the longest wait for one key, and the mean.
    edit->moveCursor(QTextCursor::Start);
    QCoreApplication::processEvents();
    double longest = 0, total = 0;
    int pages = 0;
    while (edit->textCursor().block() != document->lastBlock() && pages < 100000) {
      QElapsedTimer key;
      key.start();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
      QCoreApplication::sendEvent(edit, &press);
      QCoreApplication::sendEvent(edit, &release);
      QCoreApplication::processEvents();
      const double ms = key.nsecsElapsed() / 1e6;
      longest = std::max(longest, ms);
      total += ms;
      ++pages;
    }
    std::printf("  Page Down to the end: %d keys, %.2f ms each, longest %.2f ms\n", pages, total / std::max(1, pages), longest);
    std::fflush(stdout);
    edit->setModified(false);
    form->activeDocumentWindow()->close();
    QCoreApplication::processEvents();
  }
  return 0;
}
