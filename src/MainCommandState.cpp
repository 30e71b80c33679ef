#include "MainUnit.h"

// Placeholder bodies, replaced as the commands are built.
void TMainForm::ActionListUpdate() {}
void TMainForm::UndoExecute() {}
void TMainForm::SelectExecute() {}
