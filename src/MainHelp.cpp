#include "MainHelp.h"

#include "AboutUnit.h"
#include "MainUnit.h"
#include "shell/ShellOpen.h"

#include <QCoreApplication>
#include <QDir>

QString HelpFilePath()
{
  // Taken from the executable's folder, never the current one, so F1 finds the page
  // wherever the program was started from.
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help/Tesmo.html"));
}

void TMainForm::HelpAppExecute()
{
  // The desktop reports a missing page or handler itself; there is nothing to add.
  tesmo::shell::openFile(HelpFilePath());
}

void TMainForm::HelpAboutExecute()
{
  if (!AboutBox)
    AboutBox = new TAboutBox(this);
  AboutBox->exec(); // the same box each time, as it was left
}
