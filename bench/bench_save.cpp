// Saving a big document while the interface stays alive: the file is opened in the editor, a
// 10 ms timer ticks in the program's event loop, and Save (SaveDocumentFile, as the Save
// command calls it) writes the document to a temporary file. Reported: the wall time of the
// save, the longest the event loop went without a tick during it (what a user sees as a frozen
// window) and the ticks the loop served.
//
// Usage: bench_save file.rtf [runs]   (offscreen unless QT_QPA_PLATFORM says otherwise)

#include "CommonCtrls.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  TesmoApplication app(appArgc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_save file.rtf [runs]\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  TRichEdit edit;
  edit.resize(900, 700);
  edit.show();
  edit.Lines().LoadFromFile(file);
  QCoreApplication::processEvents();
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("saved.rtf"));

  std::printf("%s (%.1f MB)\n", qPrintable(QFileInfo(file).fileName()), double(QFileInfo(file).size()) / 1e6);
  std::printf("%-6s %12s %16s %8s\n", "run", "save (ms)", "longest gap (ms)", "ticks");
  for (int run = 1; run <= runs; ++run) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longest = std::max(longest, now - last);
      last = now;
      ++ticks;
    });
    ticker.start();
    clock.start();
    const bool saved = SaveDocumentFile(edit.Lines(), target, false);
    const qint64 total = clock.elapsed();
    longest = std::max(longest, total - last);
    ticker.stop();
    std::printf("%-6d %12lld %16lld %8d%s\n", run, total, longest, ticks, saved ? "" : "  (failed)");
  }
  std::printf("written: %.1f MB\n", double(QFileInfo(target).size()) / 1e6);
  return 0;
}
