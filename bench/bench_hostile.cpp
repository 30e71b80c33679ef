// Opening hostile files through the program's own open path: a huge paragraph, huge words,
// thousands of huge picture placeholders, a huge font table, 300 MB of binary data in a
// destination the editor does not know. For each: the time to read and show the first screen,
// and the time until Ctrl+End is answered (the whole document laid out). Run one shape under
// /usr/bin/time -v for the program's peak memory.
//
// Usage: bench_hostile [shape-name ...]   (offscreen by default; all shapes without names)

#include "../tests/hostile/HostileFiles.h"

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace tesmo::hostile;

namespace {

QString documentText(const QTextDocument *document)
{
  // Paragraphs the editor split for its layout are one paragraph of the file.
  QString text;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin())
      text += block.charFormat().boolProperty(tesmo::model::ContinuedParagraph) ? QString() : QStringLiteral("\n");
    text += block.text();
  }
  return text;
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  TesmoApplication app(appArgc, argv);
  QStringList wanted;
  for (int i = 1; i < argc; ++i)
    wanted << QString::fromLocal8Bit(argv[i]);
  std::vector<QString> files; // files named on the command line are opened as they are
  for (const QString &name : std::as_const(wanted))
    if (QFileInfo(name).isFile())
      files.push_back(name);

  struct Case {
    const char *name;
    std::function<Shape()> make;
  };
  std::vector<Case> cases = {
      {"paragraph-140M", [] { return longParagraph(140'000'000); }},
      {"word-300k", [] { return longWord(300'000); }},
      {"word-1M", [] { return longWord(1'000'000); }},
      {"placeholders-20000", [] { return hugePlaceholders(20'000, 100'000); }},
      {"fonts-100000", [] { return hugeFontTable(100'000); }},
      {"bin-unknown-300M", [] { return binaryInUnknownDestination(300'000'000); }},
      {"object-bin-100M", [] { return binaryObject(100'000'000); }},
  };

  for (const QString &file : files) {
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QByteArray data = in.readAll();
    const QByteArray name = QFileInfo(file).fileName().toLocal8Bit();
    cases.push_back({qstrdup(name.constData()), [data] { return Shape{"file", data, QString()}; }});
    wanted << QString::fromLocal8Bit(name);
  }

  // A damaged file's message box would wait for a click that never comes: it is answered.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (QWidget *box = QApplication::activeModalWidget())
      box->close();
  });
  answer.start(200);

  QTemporaryDir dir;
  std::printf("%-20s %10s %14s %14s %8s\n", "shape", "file MB", "first screen s", "Ctrl+End s", "text");
  for (const Case &c : cases) {
    if (!wanted.isEmpty() && !wanted.contains(QLatin1String(c.name)))
      continue;
    Shape shape = c.make();
    const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".rtf"));
    if (!writeFile(path, shape.rtf)) {
      std::printf("%-20s cannot be written\n", c.name);
      continue;
    }
    const double fileMegabytes = shape.rtf.size() / 1e6;
    shape.rtf = QByteArray(); // the program's peak memory (/usr/bin/time -v) is then its own
    auto form = std::make_unique<TMainForm>();
    form->resize(1000, 700);
    form->show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    form->OpenDocumentWindow(path);
    QCoreApplication::processEvents(); // the first paint
    const double firstScreen = timer.nsecsElapsed() / 1e9;
    TMDIChildForm *child = form->activeDocumentWindow();
    TRichEdit *edit = child->EditMDI;
    // A big file is read on in slices: Ctrl+End counts once it is all in.
    while (edit->Loading())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    edit->moveCursor(QTextCursor::End);
    edit->ensureCursorVisible();
    QCoreApplication::processEvents();
    const double end = timer.nsecsElapsed() / 1e9;
    const bool intact = documentText(edit->document()) == shape.text;
    std::printf("%-20s %10.1f %14.2f %14.2f %8s\n", c.name, fileMegabytes, firstScreen, end,
                shape.text.isNull() ? "-" : intact ? "intact" : "CHANGED"); // a file named has no text to compare
    std::fflush(stdout);
    QFile::remove(path);
  }
  return 0;
}
