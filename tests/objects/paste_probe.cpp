// The editor part of the X clipboard test: an editor with a host callback pastes whatever the
// clipboard holds, then reports what came in, one "name=value" line each, and saves it as RTF.
// Usage: paste_probe OUTPUT.rtf [--after-owner-quits]
#include "ObjectHost.h"

#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  if (argc < 2)
    return 2;
  TRichEdit edit;
  const ComPtr<HostCallback> callback = tesmo::com::makeObject<HostCallback>();
  edit.Perform(EM_SETOLECALLBACK, 0, reinterpret_cast<qintptr>(static_cast<IRichEditOleCallback *>(callback.get())));
  edit.show();
  // --after-owner-quits: the clipboard is looked at (as the window's Paste command state does),
  // its owner quits (the test says so on standard input), then Ctrl+V is pressed.
  const bool afterOwnerQuits = argc > 2 && qstrcmp(argv[2], "--after-owner-quits") == 0;
  QTimer::singleShot(0, &app, [&] {
    if (afterOwnerQuits) {
      std::printf("hasText=%d\n", int(QApplication::clipboard()->mimeData()->hasText()));
      std::fflush(stdout);
      char line[8];
      if (!std::fgets(line, sizeof line, stdin))
        return app.exit(3);
      QElapsedTimer settle; // the server's notice that the owner is gone comes in meanwhile
      settle.start();
      while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
      QApplication::sendEvent(&edit, &press);
    } else {
      edit.PasteFromClipboard();
    }
    int objects = 0, pictures = 0;
    QStringList bold;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (f.objectType() == tesmo::model::OleObject)
          objects += it.fragment().length();
        else if (f.isImageFormat())
          pictures += it.fragment().length();
        else if (f.fontWeight() >= QFont::Bold)
          bold.append(it.fragment().text());
      }
    std::printf("formats=%s\n", qPrintable(QApplication::clipboard()->mimeData()->formats().join(u',')));
    std::printf("objects=%d\npictures=%d\nstorages=%d\naccepted=%d\n", objects, pictures, callback->log.newStorage,
                callback->log.queryAccept);
    std::printf("bold=%s\n", qPrintable(bold.join(u'|')));
    std::printf("text=%s\n", edit.Text().simplified().toUtf8().constData());
    edit.Lines().SaveToFile(QString::fromLocal8Bit(argv[1]));
    app.quit();
  });
  return app.exec();
}
