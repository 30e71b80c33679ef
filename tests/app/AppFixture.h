#pragma once
// A shown main window, as the program has it after start-up, and a few ways to reach its
// document windows.

#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "controls/RulerMarker.h"
#include "richedit/TRichEdit.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <memory>

inline std::unique_ptr<TMainForm> shownMainForm()
{
  auto form = std::make_unique<TMainForm>();
  form->resize(1000, 700);
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get()))
    qWarning("main window not exposed");
  QCoreApplication::processEvents(); // the deferred first-show work
  return form;
}

inline QMdiSubWindow *subWindowOf(TMDIChildForm *child)
{
  return qobject_cast<QMdiSubWindow *>(child->parentWidget());
}

inline QStringList captions(const TMainForm &form)
{
  QStringList names;
  for (TMDIChildForm *w : form.documentWindows())
    names << w->Caption();
  return names;
}

// A new untitled document, active, its editor focused.
inline TMDIChildForm *newDocument(TMainForm &form)
{
  form.NewExecute();
  form.ActionListUpdate(); // what the next idle moment does: the document commands come on
  TMDIChildForm *child = form.activeDocumentWindow();
  if (child)
    child->EditMDI->setFocus();
  return child;
}

// Gives a document window's ruler the given client width.
inline void setRulerWidth(TMDIChildForm *child, int width)
{
  QMdiSubWindow *sub = subWindowOf(child);
  const int frame = sub->width() - child->width();
  sub->resize(width + frame, sub->height());
  QCoreApplication::processEvents();
}

// A test program with no command-line files, whatever the test runner was given.
#define TESMO_APP_TEST_MAIN(TestClass)                                                             \
  int main(int argc, char **argv)                                                                \
  {                                                                                              \
    int appArgc = 1;                                                                             \
    TesmoApplication app(appArgc, argv);                                                         \
    TestClass test;                                                                              \
    return QTest::qExec(&test, argc, argv);                                                      \
  }
