// The pages of a document: print preview, page setup, export as PDF; and the zoom of the
// active document window.

#include "MainUnit.h"
#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "controls/Controls.h"
#include "MainCommands.h"
#include "Error.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfKeptGroups.h"

#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QTextDocument>

#include <cstdio>

namespace {

// The printer Print uses: the default one, else the first there is.
QPrinterInfo documentPrinter()
{
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  // With no printer installed the result stays null, and PreparePrinter tests for that before
  // taking a layout from it.
  if (info.isNull()) {
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (!printers.isEmpty())
      info = printers.first();
  }
  return info;
}

// The margins around the text of a document that names none: the printer's own and the
// 2 cm the printout adds inside them.
QPageLayout defaultDocumentLayout(const QPageLayout &printerLayout)
{
  QPageLayout layout = printerLayout;
  // 2 cm in points: 2 / 2.54 * 72 is about 56.7, so a printer margin of 12 points becomes a
  // document margin of about 68.7.
  const double extra = 2 / 2.54 * 72;
  const QMarginsF margins = printerLayout.margins(QPageLayout::Point);
  layout.setMode(QPageLayout::FullPageMode);
  // The units are set before the margins because setMargins reads its numbers in the layout's
  // current units, and these are points.
  layout.setUnits(QPageLayout::Point);
  layout.setMinimumMargins(QMarginsF());
  layout.setMargins(margins + QMarginsF(extra, extra, extra, extra));
  return layout;
}

} // namespace

// Later settings win here: the chosen printer's layout comes first, then the layout the document
// keeps, if it has one. The output format must be set before the call, since the PDF branch
// depends on it. A null child leaves the printer's layout in place.
void TMainForm::PreparePrinter(QPrinter &printer, TMDIChildForm *child)
{
  printer.setDocName(QStringLiteral("Impression"));
  if (const QPrinterInfo info = documentPrinter(); !info.isNull() && printer.outputFormat() == QPrinter::PdfFormat) {
    // A file gets the pages the printer would print: its paper and its margins.
    const QPrinter probe(info, QPrinter::HighResolution);
    printer.setPageLayout(probe.pageLayout());
  }
  if (child)
    if (const auto layout = tesmo::rtf::keptPageLayout(*child->EditMDI->document()))
      printer.setPageLayout(*layout);
}

void TMainForm::FilePrintPreviewExecute()
{
  // The preview runs its own event loop, so the window is held by a QPointer that turns null if
  // the window is destroyed meanwhile.
  const QPointer<TMDIChildForm> child = ActiveChild;
  if (!child)
    return;
  const QPrinterInfo info = documentPrinter();
  QPrinter printer(info, QPrinter::HighResolution);
  PreparePrinter(printer, child);
  QPrintPreviewDialog preview(&printer, this);
  preview.setObjectName(QStringLiteral("PrintPreviewDialog"));
  preview.setWindowTitle(QStringLiteral("Aperçu avant impression"));
  // Emitted each time the preview needs its pages drawn, possibly more than once, so the window is
  // tested at every call and not just at the start.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [child](QPrinter *target) {
    if (child)
      child->EditMDI->printDocument(target);
  });
  // Nine tenths of the main window: 1000 x 800 gives 900 x 720.
  preview.resize(size() * 9 / 10);
  preview.exec();
}

void TMainForm::FilePageSetupExecute()
{
  const QPointer<TMDIChildForm> child = ActiveChild;
  if (!child)
    return;
  const QPrinterInfo info = documentPrinter();
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setFullPage(true);
  const auto kept = tesmo::rtf::keptPageLayout(*child->EditMDI->document());
  // The dialog starts from the document's own layout or, when it names none, from the default
  // printer layout widened by 2 cm on each side.
  const QPageLayout before = kept ? *kept : defaultDocumentLayout(QPrinter(info, QPrinter::HighResolution).pageLayout());
  printer.setPageLayout(before);
  QPageSetupDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PageSetupDialog"));
  dialog.setWindowTitle(QStringLiteral("Mise en page"));
  // The window is tested again because it may have been destroyed while the dialog was open.
  if (dialog.exec() != QDialog::Accepted || !child)
    return;
  QPageLayout after = printer.pageLayout();
  // The document receives a full-page layout, as defaultDocumentLayout makes, whatever mode the
  // printer was left in.
  after.setMode(QPageLayout::FullPageMode);
  if (kept && after.isEquivalentTo(*kept))
    return;
  if (!kept && after.isEquivalentTo(before))
    return; // nothing changed: the document keeps naming no paper
  child->SetPageLayout(after);
}

void TMainForm::FileExportPdfExecute()
{
  const QPointer<TMDIChildForm> child = ActiveChild;
  if (!child)
    return;
  // The dialog starts in the document's folder with its name.
  const QFileInfo source(child->Caption());
  // Only the last suffix is replaced: "lettre.v2.rtf" proposes "lettre.v2.pdf". An untitled
  // document has no folder or name to offer, so the dialog's property is left alone.
  if (!IsUntitledCaption(child->Caption()))
    SaveDialogPdf->setProperty("Files", QStringList(source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".pdf"))));
  if (!ExecuteFileDialog(SaveDialogPdf) || !child)
    return;
  const QString target = DialogFileName(SaveDialogPdf);
  guarded([&] { ExportPdf(child, target); });
}

// Throws tesmo::Error when the file can't be written, so FileExportPdfExecute calls it inside
// guarded.
void TMainForm::ExportPdf(TMDIChildForm *child, const QString &fileName)
{
  // Written beside the file and put in its place once complete: a failed export leaves what
  // was there.
  const QString partial = fileName + QStringLiteral(".part");
  QPrinter printer(QPrinter::HighResolution);
  // Set before PreparePrinter, which gives the printer's paper and margins only to a printer
  // already in PDF format.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(partial);
  PreparePrinter(printer, child);
  // Must follow PreparePrinter, which names every job "Impression"; the PDF takes the document's
  // name instead.
  printer.setDocName(QFileInfo(child->Caption()).completeBaseName());
  printer.setCreator(ApplicationTitle());
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The guard puts the cursor back on every way out, including the throw below.
  const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
  child->EditMDI->printDocument(&printer);
  const bool written = printer.printerState() != QPrinter::Error && QFileInfo(partial).size() > 0;
  // QFileInfo gives size 0 for a missing file, so that counts as a failure too. std::rename is
  // used because QFile::rename refuses a target that exists; the partial file lies in the same
  // folder, so no copy between file systems is needed.
  if (!written || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(fileName).constData()) != 0) {
    QFile::remove(partial);
    throw tesmo::Error(QStringLiteral("%1 ne peut exporter : %2\nMessage d'erreur : le fichier ne peut être écrit.")
                           .arg(ApplicationTitle(), FileNameWithoutFolder(fileName)));
  }
}

// --- Zoom ----------------------------------------------------------------------------------

void TMainForm::ShowZoom(TMDIChildForm *child, int percent)
{
  if (!child)
    return;
  child->SetZoom(percent);
  // The zoom is read back from the window, so the message shows the value in force rather than the
  // one asked for.
  StatusBar->showMessage(QStringLiteral("Zoom : %1 %").arg(child->Zoom()), 2000);
}

void TMainForm::ZoomInExecute()
{
  if (ActiveChild)
    ShowZoom(ActiveChild, TMDIChildForm::NextZoom(ActiveChild->Zoom(), +1));
}

void TMainForm::ZoomOutExecute()
{
  if (ActiveChild)
    ShowZoom(ActiveChild, TMDIChildForm::NextZoom(ActiveChild->Zoom(), -1));
}

void TMainForm::ZoomNormalExecute()
{
  if (ActiveChild)
    ShowZoom(ActiveChild, 100);
}
