#include "MainUnit.h"
#include "ChildWinUnit.h"

// Placeholder bodies, replaced as the commands are built.
void TMainForm::OpenExecute() {}
void TMainForm::FileSaveExecute() {}
void TMainForm::FileSaveAsExecute() {}
void TMainForm::PrintMDIExecute() {}
bool TMainForm::SaveDocumentAs(TMDIChildForm *) { return false; }
bool TMDIChildForm::FormCloseQuery() { return true; }
