#pragma once
// Helpers shared by the main window's command files (catalogue, file commands, command state,
// insertion). Not part of the main window's interface.

#include <QString>
#include <QStringList>

class QAction;
class QDate;
class QFileDialog;
class QTime;
class TMainForm;

// A hint is stored as "tooltip|status text", or as one text serving both.
QString HintTooltip(const QString &hint);    // the part before the first "|", or the whole hint
QString HintStatusText(const QString &hint); // the part after the first "|", or the whole hint

// Caption, image index and hint of an action, each written only when it differs, so that an
// update that changes nothing repaints nothing. The hint goes to property "Hint", its two parts
// to the tooltip and the status tip; the image index to property "ImageIndex" and the icon.
void SetActionLook(TMainForm *form, QAction *action, const QString &caption, int imageIndex,
                   const QString &hint);
void SetActionEnabled(QAction *action, bool enabled);

// Runs a file dialog modally, starting with the name it returned last time. True when accepted.
bool ExecuteFileDialog(QFileDialog *dialog);
QString DialogFileName(const QFileDialog *dialog);   // the first file chosen last time
QStringList DialogFiles(const QFileDialog *dialog);  // every file chosen last time

// Enables each command of the catalogue by its row's rule, from the active document window,
// the focus, the clipboard and the document windows. Run with the command-state update.
void UpdateCommandStates(TMainForm *form);

// Runs the command-state update whenever the event loop is about to wait for events.
void InstallIdleHook(TMainForm *form);

// The texts that the date and time commands insert, in the regional settings.
QString DateText(const QDate &date); // "dddd d mmmm yyyy": lundi 3 janvier 2000
QString TimeText(const QTime &time); // "hh:mm", 24-hour clock: 09:05

// Whether a document window's caption names no file yet: it begins with "Sans Nom", exactly.
bool IsUntitledCaption(const QString &caption);
