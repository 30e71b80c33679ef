#include "MainUnit.h"

// Placeholder bodies, replaced as the commands are built.
void TMainForm::BoldExecute() {}
void TMainForm::ItalicExecute() {}
void TMainForm::UnderlineExecute() {}
void TMainForm::AlignButtonsExecute(QAction *) {}
void TMainForm::TextColorExecute() {}
void TMainForm::BulletsExecute() {}
void TMainForm::EditFontSizeChange() {}
void TMainForm::ComboBoxFontsChange() {}
