// Undo and redo in a long document: CPU per Undo (the editor's one-level Undo, which redoes
// when pressed again) after typing a word and after making a word bold, at the top, middle and
// end, with Qt's layout and ours side by side; for ours also the paragraphs it laid out for
// each Undo, which must be those the step changed (and a screenful asked about), not every
// paragraph after them.
//
// Usage: bench_undo [file.rtf] [undos per place]   (offscreen by default; the default file is
// the 20,000-paragraph benchmark document: bench_rtf --generate bench-20000-paragraphs.rtf)

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "layout/DocumentLayout.h"
#include "richedit/TRichEdit.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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

void typeKey(TRichEdit *edit, QChar c)
{
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString(c));
  QCoreApplication::sendEvent(edit, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QString(c));
  QCoreApplication::sendEvent(edit, &release);
}

// Lets the editor finish what it does in idle time (our layout's corrections).
void settle(TRichEdit *edit)
{
  auto *own = qobject_cast<tesmo::richedit::DocumentLayout *>(edit->document()->documentLayout());
  if (own)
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
  const int undos = argc > 2 ? std::atoi(argv[2]) : 20;

  std::printf("%s, %d undos per place and step\n", qPrintable(file), undos);
  std::printf("%-14s %-6s %-14s %12s %18s\n", "layout", "place", "step", "ms per Undo", "paragraphs laid out");
  std::vector<std::unique_ptr<TMainForm>> forms;
  for (const char *layout : {"qt", "own"}) {
    qputenv("TESMO_DOCUMENT_LAYOUT", layout);
    auto form = std::make_unique<TMainForm>();
    form->resize(1000, 700);
    form->show();
    form->OpenDocumentWindow(file);
    TRichEdit *edit = form->activeDocumentWindow()->EditMDI;
    QTextDocument *document = edit->document();
    settle(edit);
    auto *own = qobject_cast<tesmo::richedit::DocumentLayout *>(document->documentLayout());
    const int blocks[3] = {1, document->blockCount() / 2, document->blockCount() - 2};
    const char *places[3] = {"top", "middle", "end"};
    for (int place = 0; place < 3; ++place) {
      for (const bool bold : {false, true}) {
        QTextCursor cursor(document->findBlockByNumber(blocks[place]));
        cursor.movePosition(QTextCursor::EndOfBlock);
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
        if (bold) {
          cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
          edit->setTextCursor(cursor);
          TTextAttributes &attributes = edit->SelAttributes();
          attributes.setStyle(attributes.Style().toInt() ? TFontStyles() : TFontStyles(fsBold));
        } else {
          for (QChar c : QStringLiteral(" mot"))
            typeKey(edit, c);
        }
        settle(edit);
        qsizetype laidOut = 0;
        QMetaObject::Connection counting;
        if (own)
          counting = QObject::connect(own, &tesmo::richedit::DocumentLayout::blockLinesCounted, [&laidOut] { ++laidOut; });
        double cpu = 0;
        qsizetype counted = 0;
        for (int i = 0; i < undos; ++i) {
          const qsizetype before = laidOut;
          const double start = cpuSeconds();
          edit->Undo();
          QCoreApplication::processEvents(); // the repaint and the windows' synchronisation
          cpu += cpuSeconds() - start;
          if (own) {
            counted += laidOut - before;
            own->layOutAll(); // (idle corrections, if any, are not the Undo's)
          }
        }
        std::printf("%-14s %-6s %-14s %12.2f %18s\n", layout, places[place], bold ? "bold a word" : "type a word",
                    cpu * 1000.0 / undos, own ? qPrintable(QString::number(double(counted) / undos, 'f', 1)) : "-");
        QObject::disconnect(counting);
      }
    }
    forms.push_back(std::move(form)); // kept open: closing would ask to save
  }
  return 0;
}
