#include "MainUnit.h"

// Placeholder bodies, replaced as the commands are built.
void TMainForm::HelpAppExecute() {}
void TMainForm::HelpAboutExecute() {}
