// Cost of one caret move with the selection synchronisation, in a document of many
// paragraphs: the move must not cost more at the end of the document than at its start.
//
// Usage: bench_caret [paragraphs] [moves]   (offscreen by default)

#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTextCursor>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  TesmoApplication app(appArgc, argv);
  const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int moves = argc > 2 ? std::atoi(argv[2]) : 2000;

  auto form = std::make_unique<TMainForm>();
  form->resize(1000, 700);
  form->show();
  form->NewExecute();
  TMDIChildForm *child = form->activeDocumentWindow();
  TRichEdit *edit = child->EditMDI;

  QString text;
  text.reserve(paragraphs * 48);
  for (int i = 0; i < paragraphs; ++i)
    text += QStringLiteral("Paragraphe %1 : du texte pour remplir une ligne.\n").arg(i);
  edit->setPlainText(text);
  QCoreApplication::processEvents();

  const int length = int(edit->Text().size());
  struct Place {
    const char *name;
    int position;
  };
  const Place places[] = {{"start", 10}, {"middle", length / 2}, {"end", length - 10}};
  std::printf("%d paragraphs, %d characters, %d caret moves per place\n", paragraphs, length, moves);
  for (const Place &place : places) {
    edit->setSelStart(place.position); // warm up: lay out around the place
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < moves; ++i) {
      // Back and forth by one character: each move raises the selection change and runs the
      // synchronisation, as a user's arrow key does.
      edit->setSelStart(place.position + (i % 2));
    }
    const double us = double(timer.nsecsElapsed()) / 1000.0 / moves;
    // The status bar shows that each move went through the synchronisation.
    std::printf("%-6s  %8.2f us per caret move   [%s]\n", place.name, us,
                qPrintable(form->StatusBar->Panels[0]->Text()));
  }
  return 0;
}
