// Printing the editor's document: the document alone on the printer's pages.

#include "richedit/TRichEdit.h"
#include "richedit/TRichEditPrivate.h"
#include "Error.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfFootnotes.h"
#include "rtf/RtfKeptGroups.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextBlock>
#include <QTextFrame>

namespace model = tesmo::model;

void TRichEdit::Print(const QString &title)
{
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) {
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (printers.isEmpty())
      throw tesmo::Error(QStringLiteral("Aucune imprimante n'est installée."));
    info = printers.first();
  }
  QPrinter printer(info, QPrinter::HighResolution);
  if (!printer.isValid())
    throw tesmo::Error(QStringLiteral("L'imprimante « %1 » n'est pas disponible.").arg(info.printerName()));
  printer.setDocName(title);
  // The paper and margins the document's file asked for, if any.
  if (const auto layout = tesmo::rtf::keptPageLayout(*document()))
    printer.setPageLayout(*layout);
  printDocument(&printer);
  if (printer.printerState() == QPrinter::Error)
    throw tesmo::Error(QStringLiteral("L'impression sur « %1 » a échoué.").arg(info.printerName()));
}

void TRichEdit::printDocument(QPagedPaintDevice *printer) const
{
  // Qt's print of a document without a page size adds a page number at the foot of every
  // page. The printout is the document alone: lay out a copy as pages of the printer's size
  // itself, with 2 cm margins, and let Qt print those pages as they are.
  const std::unique_ptr<QTextDocument> copy(document()->clone());
  // The editor shows a footnote over its mark; on paper the notes follow the text.
  tesmo::rtf::appendFootnotes(*copy);
  QAbstractTextDocumentLayout *layout = copy->documentLayout();
  layout->setPaintDevice(printer);
  // The objects drawn by handlers of their own (hidden text, embedded objects) are drawn on
  // paper by the same handlers.
  const QAbstractTextDocumentLayout *screenLayout = document()->documentLayout();
  for (int type = QTextFormat::UserObject; type < QTextFormat::UserObject + 64; ++type) {
    if (QTextObjectInterface *handler = screenLayout->handlerForObject(type))
      if (auto *component = dynamic_cast<QObject *>(handler))
        layout->registerHandler(type, component);
  }
  // Margins are given in screen pixels, which the layout scales to the printer.
  const QScreen *screen = QGuiApplication::primaryScreen();
  const qreal dpiX = screen ? screen->logicalDotsPerInchX() : 96;
  const qreal dpiY = screen ? screen->logicalDotsPerInchY() : 96;
  // A full-page layout carries the document's own margins (Print sets it from the file).
  const QPageLayout page = printer->pageLayout();
  const QMarginsF inches = page.mode() == QPageLayout::FullPageMode
      ? page.margins(QPageLayout::Inch) : QMarginsF(2 / 2.54, 2 / 2.54, 2 / 2.54, 2 / 2.54);
  QTextFrameFormat frame = copy->rootFrame()->frameFormat();
  frame.setLeftMargin(int(inches.left() * dpiX));
  frame.setRightMargin(int(inches.right() * dpiX));
  frame.setTopMargin(int(inches.top() * dpiY));
  frame.setBottomMargin(int(inches.bottom() * dpiY));
  copy->rootFrame()->setFrameFormat(frame);
  copy->setPageSize(QSizeF(printer->width(), printer->height()));
  // Qt's layout scales vertical lengths of paragraphs to the printer but not the horizontal
  // ones: indents would shrink to a few device pixels. Scale those of the copy here.
  const qreal scale = printer->logicalDpiX() / dpiX;
  for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    format.setLeftMargin(format.leftMargin() * scale);
    format.setRightMargin(format.rightMargin() * scale);
    format.setTextIndent(format.textIndent() * scale);
    if (format.hasProperty(model::ListFirstLineOffset))
      format.setProperty(model::ListFirstLineOffset, format.doubleProperty(model::ListFirstLineOffset) * scale);
    QTextCursor(block).setBlockFormat(format);
  }
  // Page by page as Qt prints a paginated document, with the list labels and paragraph borders
  // the editor draws over the layout.
  QPainter painter(printer);
  if (!painter.isActive())
    return;
  const QRectF body(QPointF(0, 0), copy->pageSize());
  tesmo::richedit::BlockDecorations decorations;
  for (int page = 0; page < copy->pageCount(); ++page) {
    if (page > 0)
      printer->newPage();
    const QRectF view(0, page * body.height(), body.width(), body.height());
    painter.save();
    painter.translate(0, -view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    context.palette.setColor(QPalette::Text, Qt::black);
    layout->draw(&painter, context);
    decorations.paint(&painter, copy.get(), view, scale);
    painter.restore();
  }
}
