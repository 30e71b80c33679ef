// Commands over the whole of a big document, as the main window runs them: Select all then
// Gras, Copy, Cut, Paste into a new window, and the Undo of each. Each is timed from the
// command to the end of the events it causes (the repaint and the windows' synchronisation),
// with the open of the file for comparison, and the process's peak memory and heap in use after
// each step.
//
// Usage: bench_commands [file.rtf]   (offscreen by default; the default file is the
// 20,000-paragraph benchmark document: bench_rtf --generate bench-20000-paragraphs.rtf)

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "layout/DocumentLayout.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QToolButton>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

// The heap in use now: what a step keeps (its undo record), where the peak tells only the most
// the process ever held.
double heapMegabytes()
{
  return double(mallinfo2().uordblks) / 1e6;
}

long peakMegabytes()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void settle(TRichEdit *edit)
{
  QCoreApplication::processEvents();
  if (auto *own = qobject_cast<tesmo::richedit::DocumentLayout *>(edit->document()->documentLayout()))
    own->layOutAll();
  QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  TesmoApplication app(appArgc, argv);
  const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench-20000-paragraphs.rtf");
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  QCoreApplication::processEvents();

  std::printf("%s (%.1f MB), %s layout\n", qPrintable(QFileInfo(file).fileName()), double(QFileInfo(file).size()) / 1e6,
              tesmo::richedit::DocumentLayout::wanted() ? "own" : "Qt's");
  std::printf("%-28s %10s %14s %10s\n", "step", "ms", "peak RSS (MB)", "heap (MB)");
  auto step = [](const char *name, TRichEdit *edit, const std::function<void()> &run) {
    QElapsedTimer clock;
    clock.start();
    run();
    QCoreApplication::processEvents(); // the repaint and the windows' synchronisation
    const qint64 ms = clock.elapsed();
    std::printf("%-28s %10lld %14ld %10.1f\n", name, ms, peakMegabytes(), heapMegabytes());
    settle(edit); // idle corrections are not the command's
  };

  QElapsedTimer clock;
  clock.start();
  form.OpenDocumentWindow(file);
  TRichEdit *edit = form.activeDocumentWindow()->EditMDI;
  // A big file is read on in slices after its first screen: the open ends with its last one,
  // before which the document refuses every command.
  while (edit->Loading())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  const qint64 opened = clock.elapsed();
  settle(edit);
  std::printf("%-28s %10lld %14ld %10.1f\n", "open", opened, peakMegabytes(), heapMegabytes());
  // The text's hash, not the text: a copy held here would count in the heap of every step.
  const auto textOf = [](const TRichEdit *e) { return qHash(e->document()->toPlainText()); };
  const size_t text = textOf(edit);

  auto trigger = [&form](const char *name) {
    form.ActionListUpdate();
    if (auto *action = form.findChild<QAction *>(QLatin1String(name)))
      action->trigger();
  };
  step("Select all + Gras", edit, [&] {
    trigger("Select");
    form.ActionListUpdate();
    form.ToolBold->click();
  });
  step("Undo (Gras)", edit, [&] { trigger("Undo"); });
  step("Select all + Copy", edit, [&] {
    trigger("Select");
    trigger("EditCopy");
  });
  step("Cut", edit, [&] { trigger("EditCut"); });
  const bool cut = edit->document()->isEmpty();
  step("Undo (Cut)", edit, [&] { trigger("Undo"); });
  const bool cutUndone = textOf(edit) == text;
  form.NewExecute();
  TRichEdit *other = form.activeDocumentWindow()->EditMDI;
  settle(other);
  step("Paste into a new window", other, [&] { trigger("EditPaste"); });
  const bool pasted = textOf(other) == text;
  step("Undo (Paste)", other, [&] { trigger("Undo"); });
  // A command the editor refused would be timed as if it were fast.
  if (!cut || !cutUndone || !pasted || !other->document()->isEmpty()) {
    std::fprintf(stderr, "a command did not give the document expected (cut %d, undone %d, pasted %d, paste undone %d)\n",
                 cut, cutUndone, pasted, other->document()->isEmpty());
    return 1;
  }
  return 0;
}
