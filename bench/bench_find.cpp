// Find and replace in a long document, against the time the document takes to open: finding a
// text that stands only in the last paragraph, from the start (through the find dialog, the
// match selected and shown), and replacing every one of a word that stands once in each
// paragraph (one undo step), then undoing it; Qt's layout and ours side by side. Wall clock,
// each until the editor has drawn the result.
//
// Usage: bench_find [file.rtf] [runs]   (offscreen by default; the default file is the
// 20,000-paragraph benchmark document: bench_rtf --generate bench-20000-paragraphs.rtf, whose
// paragraphs each end with "n° <number>.")

#include "ChildWinUnit.h"
#include "FindUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "richedit/DocumentSearch.h"
#include "richedit/TRichEdit.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void drawn(TRichEdit *edit)
{
  edit->viewport()->repaint();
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
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  std::printf("%s, median of %d runs, ms; spelling %s (the user's settings)\n", qPrintable(file), runs,
              StoredSpellingChoice() ? "on" : "off");
  std::printf("%-8s %10s %16s %22s %10s %12s\n", "layout", "open", "find at the end", "replace all (count)",
              "undo", "replace/open");
  for (const char *layout : {"qt", "own"}) {
    qputenv("TESMO_DOCUMENT_LAYOUT", layout);
    std::vector<double> open, find, replace, undo;
    int count = 0;
    for (int run = 0; run < runs; ++run) {
      auto form = std::make_unique<TMainForm>();
      form->resize(1000, 700);
      form->show();
      QCoreApplication::processEvents();
      QElapsedTimer timer;
      timer.start();
      form->OpenDocumentWindow(file);
      TRichEdit *edit = form->activeDocumentWindow()->EditMDI;
      drawn(edit);
      open.push_back(timer.nsecsElapsed() / 1e6);
      const QString last = QStringLiteral("n° %1.").arg(edit->document()->blockCount());

      form->ActionListUpdate();
      form->EditFindExecute();
      form->FindDialog->FindText->setText(last);
      timer.start();
      const bool found = form->FindDialog->FindNext();
      drawn(edit);
      find.push_back(timer.nsecsElapsed() / 1e6);
      if (!found || edit->textCursor().selectedText() != last)
        std::fprintf(stderr, "the last paragraph's \"%s\" was not found\n", qPrintable(last));
      form->FindDialog->hide();

      timer.start();
      {
        const TRichEdit::Command command(edit);
        count = tesmo::richedit::DocumentSearch(QStringLiteral("n°"), {})
                    .replaceAll(edit->document(), QStringLiteral("numéro"));
      }
      drawn(edit);
      replace.push_back(timer.nsecsElapsed() / 1e6);

      timer.start();
      edit->Undo();
      drawn(edit);
      undo.push_back(timer.nsecsElapsed() / 1e6);
      edit->setModified(false);
    }
    std::printf("%-8s %10.0f %16.1f %15.0f (%d) %10.0f %12.2f\n", layout, median(open), median(find),
                median(replace), count, median(undo), median(replace) / median(open));
  }
  return 0;
}
