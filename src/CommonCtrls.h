#pragma once
// Editor utilities shared by the main window and the document windows.

#include <QString>

class QComboBox;
class QMessageBox;
class TRichEdit;
class TRichEditStrings;
class TStatusBar;
class TTextAttributes;
namespace tesmo::richedit {
class DocumentPrefetch;
}

TTextAttributes &CurrentTextAttributes(TRichEdit *editor, bool useDefaultWhenNoSelection);
void ShowCaretPosition(TRichEdit *editor, TStatusBar *statusBar);
QString CaretPositionText(int line, int column); // "Line: %3d   Col: %3d", one-based
// readAhead, when given, may already hold the file's document (DocumentPrefetch.h).
bool LoadDocumentFile(TRichEditStrings &lines, const QString &fileName,
                      tesmo::richedit::DocumentPrefetch *readAhead = nullptr);
bool SaveDocumentFile(TRichEditStrings &lines, const QString &fileName, bool confirmOverwrite);
void FillFontList(QComboBox *comboBox);
QString PlainFaceName(const QString &family); // a font family's name without Qt's "[foundry]"
QString FileNameWithoutFolder(const QString &fileName);
// Makes a message box wide enough for the window manager to show its whole caption.
void FitCaption(QMessageBox &box);
