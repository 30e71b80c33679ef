#include "MainUnit.h"

// Placeholder bodies, replaced as the commands are built.
void TMainForm::CreateActionList() {}
void TMainForm::CreateMainMenu() {}
void TMainForm::CreateToolBarButtons() {}
void TMainForm::CreatePopupMenu() {}
void TMainForm::CreateDialogs() {}
