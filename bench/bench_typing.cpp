// A long document in the editor, with Qt's document layout and with our own side by side, in one
// run and one table:
//   - CPU per typed key at the top, middle and end (the whole key: event, edit, relayout, paint;
//     and the edit with its layout alone, made through a cursor); and per Enter and Backspace,
//     which make and join paragraphs (in a long list, every later number changes);
//   - the time to the first screen and to an answered Ctrl+End, from the start of a process that
//     starts as the program does, the file on its command line (this program started again for it);
//   - Page Down from the top to the end: the mean and the longest wait for one key;
//   - AbiWord's conversion of the same file (abiword --to=odt), the yardstick for opening.
// Optionally a third column: Qt's layout with the paragraphs' directions cleared, so that it
// scans each paragraph's text for its direction.
// Also what a recovery copy of the document costs: its snapshot on the main thread and its RTF,
// written in a worker thread. Copies are made as the program makes them (after a 2-second pause,
// at least every 10 seconds), or every MS milliseconds of typing with --recovery-every MS.
//
// Usage: bench_typing [file.rtf] [keys per place] [--runs N] [--scanned] [--only qt|own]
//   [--recovery-every MS]
//   (offscreen by default; the default file is the 20,000-paragraph benchmark document:
//   bench_rtf --generate bench-20000-paragraphs.rtf). --runs: process starts per layout, the
//   fastest counts (default 3).
// Inner use: bench_typing --open file.rtf --since NS starts the program as its main does (runTesmo)
// with the file on its command line and prints "screen=S end=S", seconds since NS (CLOCK_REALTIME,
// nanoseconds: when the caller started this process).

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "layout/DocumentLayout.h"
#include "recovery/Recovery.h"
#include "recovery/Snapshot.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double cpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

qint64 realtimeNs()
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
  QCoreApplication::processEvents(); // the repaint and whatever else follows the key
}

void typeKey(TRichEdit *edit, QChar c)
{
  sendKey(edit, Qt::Key_X, Qt::NoModifier, QString(c));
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

// The editor picks its layout from TESMO_DOCUMENT_LAYOUT: "own" for ours, "qt" for Qt's (either
// may be the default; both are named here so that the bench does not depend on which).
struct Layout {
  const char *title;
  const char *variable;
  bool scanned;
};
const Layout kLayouts[] = {{"Qt's layout", "qt", false}, {"own layout", "own", false}, {"Qt's, scanned", "qt", true}};

bool ownLayoutIn(const QTextDocument *document)
{
  return qobject_cast<const tesmo::richedit::DocumentLayout *>(document->documentLayout()) != nullptr;
}

// The child process: the program started as its main does, with the file on its command line.
// The first screen is the first paint of the document's editor; then Ctrl+End, answered at the
// next paint. Each is counted once the paint is done (at the next turn of the event loop).
class OpenWatch : public QObject {
public:
  explicit OpenWatch(qint64 since) : m_since(since) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() != QEvent::Paint || m_painted)
      return false;
    auto *viewport = qobject_cast<QWidget *>(watched);
    auto *edit = viewport ? qobject_cast<TRichEdit *>(viewport->parentWidget()) : nullptr;
    if (!edit || edit->viewport() != viewport || edit->document()->isEmpty())
      return false;
    m_painted = true;
    QMetaObject::invokeMethod(this, [this, edit] { m_screen < 0 ? screenShown(edit) : endShown(edit); },
                              Qt::QueuedConnection);
    return false;
  }

private:
  double secondsSinceStart() const { return double(realtimeNs() - m_since) / 1e9; }

  void screenShown(TRichEdit *edit)
  {
    m_screen = secondsSinceStart();
    m_painted = false;
    // A big file is still being read in slices at its first screen: Ctrl+End goes to the end of
    // what is read so far, which the slices built after the key then move on from.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(edit, &press);
    QCoreApplication::sendEvent(edit, &release);
    m_atEnd = edit->textCursor().atEnd();
    QCoreApplication::processEvents();
  }

  void endShown(TRichEdit *edit)
  {
    const double end = secondsSinceStart();
    const bool atEnd = m_atEnd;
    std::printf("screen=%.3f end=%.3f atend=%d own=%d\n", m_screen, end, atEnd ? 1 : 0,
                ownLayoutIn(edit->document()) ? 1 : 0);
    std::fflush(stdout);
    edit->setModified(false);
    QCoreApplication::exit(atEnd ? 0 : 1);
  }

  qint64 m_since;
  double m_screen = -1;
  bool m_painted = false;
  bool m_atEnd = false;
};

int openOnly(char *file, qint64 since)
{
  char name[] = "bench_typing";
  char *argv[] = {name, file, nullptr};
  std::unique_ptr<OpenWatch> watch;
  return runTesmo(2, argv, [&] {
    watch = std::make_unique<OpenWatch>(since);
    qApp->installEventFilter(watch.get());
    // Whatever happens, the process ends.
    QTimer::singleShot(60'000, qApp, [] { QCoreApplication::exit(1); });
  });
}

struct Times {
  double screen = NAN;
  double end = NAN;
};

// The fastest of runs starts of this program in its --open mode, with the layout's variable.
Times openFromStart(const QString &file, const Layout &layout, int runs)
{
  Times best;
  for (int i = 0; i < runs; ++i) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESMO_DOCUMENT_LAYOUT"), QLatin1String(layout.variable));
    process.setProcessEnvironment(environment);
    const qint64 since = realtimeNs();
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--open"), file, QStringLiteral("--since"), QString::number(since)});
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) {
      std::fprintf(stderr, "open with %s failed: %s\n", layout.variable, process.readAllStandardError().constData());
      continue;
    }
    double screen = NAN, end = NAN;
    int atEnd = 0, own = 0;
    if (std::sscanf(process.readAllStandardOutput().constData(), "screen=%lf end=%lf atend=%d own=%d", &screen, &end,
                    &atEnd, &own) == 4) {
      if ((own == 1) != (QLatin1String(layout.variable) == QLatin1String("own")))
        std::fprintf(stderr, "TESMO_DOCUMENT_LAYOUT=%s opened the file with the other layout\n", layout.variable);
      if (std::isnan(best.screen) || screen < best.screen)
        best.screen = screen;
      if (std::isnan(best.end) || end < best.end)
        best.end = end;
    }
  }
  return best;
}

// The fastest of runs conversions of the file by AbiWord, wall clock; NaN without AbiWord.
double abiwordSeconds(const QString &file, int runs)
{
  const QString abiword = QStandardPaths::findExecutable(QStringLiteral("abiword"));
  if (abiword.isEmpty())
    return NAN;
  QTemporaryDir dir;
  double best = NAN;
  for (int i = 0; i < runs; ++i) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(abiword, {QStringLiteral("--to=odt"), QStringLiteral("-o"), dir.filePath(QStringLiteral("out.odt")), file});
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
      return NAN;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (std::isnan(best) || seconds < best)
      best = seconds;
  }
  return best;
}

// Lets the event loop run until the editor has no more work of its own (a layout's background
// passes, which wait for a pause of 300 ms after input or an open): 500 ms in which it spent
// less than 5 ms of CPU. Gives the CPU seconds spent.
double settle()
{
  const double start = cpuSeconds();
  QElapsedTimer total;
  total.start();
  while (total.elapsed() < 60'000) {
    const double before = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    if (cpuSeconds() - before < 0.005)
      break;
  }
  return cpuSeconds() - start;
}

struct Column {
  double key[3] = {};
  double enter[3] = {}; // Enter then Backspace, per key
  double editOnly[3] = {};
  int pages = 0;
  double pageMean = 0;
  double pageLongest = 0;
  double background = 0; // CPU seconds of work after the open, until the editor is idle
  double snapshot = 0;   // wall ms: the recovery copy's snapshot, on the main thread
  double copyWrite = 0;  // wall ms: the snapshot written as RTF, in the copy's worker thread
  double sliced = 0;     // wall ms: the snapshot made a slice at a time, as the program makes it
  double sliceLongest = 0; // wall ms: the longest the event loop waited for one of its slices
  Times open;
};

// Typing and paging in one window of this process.
void typeAndPage(TMainForm *form, const QString &file, int keys, const Layout &layout, Column *column)
{
  qputenv("TESMO_DOCUMENT_LAYOUT", layout.variable);
  form->OpenDocumentWindow(file);
  QCoreApplication::processEvents();
  TRichEdit *edit = form->activeDocumentWindow()->EditMDI;
  QTextDocument *document = edit->document();
  if (ownLayoutIn(document) != (QLatin1String(layout.variable) == QLatin1String("own")))
    std::fprintf(stderr, "TESMO_DOCUMENT_LAYOUT=%s opened the file with the other layout\n", layout.variable);
  if (layout.scanned)
    clearDirections(document);
  column->background = settle();
  {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QTextDocument> snapshot(tesmo::recovery::snapshotDocument(document));
    column->snapshot = timer.nsecsElapsed() / 1e6;
    timer.restart();
    (void)tesmo::rtf::writeRtf(snapshot.get());
    column->copyWrite = timer.nsecsElapsed() / 1e6;
    // As the program makes it: a slice at a time from the event loop.
    bool done = false;
    timer.restart();
    new tesmo::recovery::SnapshotBuilder(
        document,
        [&done](QTextDocument *copy) {
          delete copy;
          done = true;
        },
        nullptr);
    QElapsedTimer turn;
    while (!done) {
      turn.start();
      QCoreApplication::processEvents();
      column->sliceLongest = std::max(column->sliceLongest, turn.nsecsElapsed() / 1e6);
    }
    column->sliced = timer.nsecsElapsed() / 1e6;
  }
  const int blocks[3] = {0, document->blockCount() / 2, document->blockCount() - 1};
  for (int place = 0; place < 3; ++place) {
    QTextCursor cursor(document->findBlockByNumber(blocks[place]));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    typeKey(edit, u'w'); // warm up: lay out and paint around the place
    settle();
    const double start = cpuSeconds();
    for (int i = 0; i < keys; ++i)
      typeKey(edit, QChar(u'a' + i % 26));
    column->key[place] = (cpuSeconds() - start) * 1000.0 / keys;
    // Paragraphs made and joined again: Enter, then Backspace, at the same place.
    const double split = cpuSeconds();
    for (int i = 0; i < keys / 2; ++i) {
      sendKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      sendKey(edit, Qt::Key_Backspace, Qt::NoModifier);
    }
    column->enter[place] = (cpuSeconds() - split) * 1000.0 / std::max(1, keys / 2 * 2);
  }
  // The layout's share: the same edit made through a cursor, and the edited paragraph's
  // rectangle asked for, without a key event, a repaint or the windows' synchronisation.
  for (int place = 0; place < 3; ++place) {
    QTextCursor cursor(document->findBlockByNumber(blocks[place]));
    cursor.movePosition(QTextCursor::EndOfBlock);
    const double start = cpuSeconds();
    for (int i = 0; i < keys; ++i) {
      cursor.insertText(QString(QChar(u'a' + i % 26)));
      (void)document->documentLayout()->blockBoundingRect(cursor.block());
    }
    column->editOnly[place] = (cpuSeconds() - start) * 1000.0 / keys;
  }
  // Page Down from the top to the end, wall clock per key.
  edit->moveCursor(QTextCursor::Start);
  edit->ensureCursorVisible();
  QCoreApplication::processEvents();
  double total = 0;
  while (edit->textCursor().block() != document->lastBlock() && column->pages < 100000) {
    QElapsedTimer key;
    key.start();
    sendKey(edit, Qt::Key_PageDown, Qt::NoModifier);
    const double ms = key.nsecsElapsed() / 1e6;
    column->pageLongest = std::max(column->pageLongest, ms);
    total += ms;
    ++column->pages;
  }
  column->pageMean = total / std::max(1, column->pages);
  edit->setModified(false);
  form->activeDocumentWindow()->close();
  QCoreApplication::processEvents();
}

QString cell(double value, const char *format = "%.2f")
{
  return std::isnan(value) ? QStringLiteral("-") : QString::asprintf(format, value);
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QString file = QStringLiteral("bench-20000-paragraphs.rtf");
  int keys = 100;
  int runs = 3;
  bool scanned = false;
  QString only; // one layout's variable: qt or own
  char *open = nullptr;
  qint64 since = 0;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg = argv[i];
    if (arg == "--open" && i + 1 < argc)
      open = argv[++i];
    else if (arg == "--since" && i + 1 < argc)
      since = QByteArray(argv[++i]).toLongLong();
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--recovery-every" && i + 1 < argc) {
      // Recovery copies this often while typing goes on, to see what they cost the keys.
      const int ms = std::max(1, std::atoi(argv[++i]));
      tesmo::recovery::RecoveryStore::setIntervals(ms, ms);
    } else if (arg == "--scanned")
      scanned = true;
    else if (arg == "--only" && i + 1 < argc)
      only = QString::fromLocal8Bit(argv[++i]);
    else if (positional++ == 0)
      file = QString::fromLocal8Bit(arg);
    else
      keys = std::max(1, arg.toInt());
  }
  if (open)
    return openOnly(open, since);
  if (!QFileInfo(file).isFile()) {
    std::fprintf(stderr, "No %s: write it with bench_rtf --generate %s\n", qPrintable(file), qPrintable(file));
    return 1;
  }
  file = QFileInfo(file).absoluteFilePath();

  std::vector<Layout> layouts;
  for (const Layout &layout : kLayouts) {
    if ((!layout.scanned || scanned) && (only.isEmpty() || only == QLatin1String(layout.variable)))
      layouts.push_back(layout);
  }
  std::vector<Column> columns(layouts.size());
  int appArgc = 1;
  TesmoApplication app(appArgc, argv);
  // Starts first, while this process is small.
  for (std::size_t i = 0; i < layouts.size(); ++i)
    columns[i].open = openFromStart(file, layouts[i], runs);
  const double abiword = abiwordSeconds(file, runs);
  {
    auto form = std::make_unique<TMainForm>();
    form->resize(1000, 700);
    form->show();
    for (std::size_t i = 0; i < layouts.size(); ++i)
      typeAndPage(form.get(), file, keys, layouts[i], &columns[i]);
  }

  std::printf("%s (%.1f MB): %d keys per place, fastest of %d process starts, offscreen\n",
              qPrintable(QFileInfo(file).fileName()), QFileInfo(file).size() / 1e6, keys, runs);
  std::printf("%-46s", "");
  for (const Layout &layout : layouts)
    std::printf(" %14s", layout.title);
  std::printf(" %14s\n", "goal");
  const auto row = [&](const char *label, auto value, const QString &goal, const char *format = "%.2f") {
    std::printf("%-46s", label);
    for (const Column &column : columns)
      std::printf(" %14s", qPrintable(cell(value(column), format)));
    std::printf(" %14s\n", qPrintable(goal));
  };
  const char *places[] = {"top", "middle", "end"};
  for (int place = 0; place < 3; ++place) {
    const QByteArray label = QByteArray("typed key, ms of CPU, whole key: ") + places[place];
    row(label.constData(), [place](const Column &c) { return c.key[place]; }, QStringLiteral("<= 2"));
  }
  for (int place = 0; place < 3; ++place) {
    const QByteArray label = QByteArray("Enter or Backspace, ms of CPU: ") + places[place];
    row(label.constData(), [place](const Column &c) { return c.enter[place]; }, QStringLiteral("<= 2"));
  }
  for (int place = 0; place < 3; ++place) {
    const QByteArray label = QByteArray("  typed key's edit + layout: ") + places[place];
    row(label.constData(), [place](const Column &c) { return c.editOnly[place]; }, QString());
  }
  row("first screen, s from process start", [](const Column &c) { return c.open.screen; },
      std::isnan(abiword) ? QString() : QStringLiteral("<= %1").arg(abiword / 20, 0, 'f', 2));
  row("Ctrl+End answered, s from process start", [](const Column &c) { return c.open.end; },
      std::isnan(abiword) ? QString() : QStringLiteral("<= %1").arg(abiword / 20, 0, 'f', 2));
  row("  first screen / AbiWord's conversion", [abiword](const Column &c) { return c.open.screen / abiword; },
      QStringLiteral("<= 0.05"), "%.3f");
  row("  Ctrl+End / AbiWord's conversion", [abiword](const Column &c) { return c.open.end / abiword; },
      QStringLiteral("<= 0.05"), "%.3f");
  row("work after the open until idle, s of CPU", [](const Column &c) { return c.background; }, QString());
  row("recovery copy: snapshot in one go, ms", [](const Column &c) { return c.snapshot; }, QString());
  row("  made in slices, ms until whole", [](const Column &c) { return c.sliced; }, QString());
  row("  longest slice, ms (main thread)", [](const Column &c) { return c.sliceLongest; }, QStringLiteral("<= 16"));
  row("recovery copy: RTF written, ms (worker)", [](const Column &c) { return c.copyWrite; }, QString());
  row("Page Down to the end: keys", [](const Column &c) { return double(c.pages); }, QString(), "%.0f");
  row("  mean wait, ms", [](const Column &c) { return c.pageMean; }, QString());
  row("  longest wait, ms", [](const Column &c) { return c.pageLongest; }, QStringLiteral("<= 16"));
  std::printf("%-46s %14s\n", "AbiWord, abiword --to=odt, s", qPrintable(cell(abiword)));
  return 0;
}
