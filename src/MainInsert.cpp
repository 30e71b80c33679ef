#include "MainUnit.h"

// Placeholder bodies, replaced as the commands are built.
void TMainForm::InsertDateExecute() {}
void TMainForm::InsertTimeExecute() {}
void TMainForm::InsertImageExecute() {}
void TMainForm::InsertFileExecute() {}
