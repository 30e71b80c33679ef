// Picture insertion on a real X clipboard: an X server of the test's own, the editor on the
// xcb platform, and xclip reading the clipboard as another program would.

#include "OleOperations.h"
#include "metafile/Metafile.h"
#include "richedit/TRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString g_display;

struct Output {
  int exitCode = -1;
  QByteArray data;
};

// Runs xclip while this process goes on serving the clipboard it owns.
Output xclip(const QStringList &arguments)
{
  QProcess process;
  process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + arguments);
  Output out;
  if (!process.waitForStarted())
    return out;
  QElapsedTimer timer;
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  out.exitCode = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
  out.data = process.readAllStandardOutput();
  return out;
}

QStringList targets()
{
  const Output out = xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
  return out.exitCode == 0 ? QString::fromLatin1(out.data).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

} // namespace

class TestInsertClipboard : public QObject {
  Q_OBJECT
private:
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<TRichEdit> m_edit;
  QString picture(const QString &name, QColor colour)
  {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(colour);
    image.save(m_dir->filePath(name));
    return m_dir->filePath(name);
  }

private Q_SLOTS:
  void init()
  {
    QVERIFY2(!g_display.isEmpty(), "no X server");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_dir = std::make_unique<QTemporaryDir>();
    m_edit = std::make_unique<TRichEdit>();
    SetRichEditOleCallback(m_edit.get(), TRichEditOleCallback::Create());
    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    QCOMPARE(xclip({QStringLiteral("-o")}).data, QByteArray("avant"));
  }
  void cleanup() { m_edit.reset(); }

  void otherProgramsReadTheLastPicture()
  {
    InsertPictures(m_edit.get(), {picture(QStringLiteral("rouge.bmp"), Qt::red), picture(QStringLiteral("bleu.bmp"), Qt::blue)});
    QCOMPARE(m_edit->Text().size(), 2);
    QVERIFY(targets().contains(QStringLiteral("image/png")));
    QVERIFY(!targets().contains(QStringLiteral("UTF8_STRING"))); // the text from before is gone
    const QImage image = QImage::fromData(xclip({QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")}).data);
    QCOMPARE(image.size(), QSize(10, 10));
    QCOMPARE(image.pixel(5, 5), qRgb(0, 0, 255));
  }

  void metafileGoesAsItselfAndAsABitmap()
  {
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    const QByteArray wmf = tesmo::metafile::iconAndLabelMetafile(icon, QStringLiteral("dessin"), QFont());
    const QString path = m_dir->filePath(QStringLiteral("dessin.wmf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wmf);
    file.close();
    InsertPictures(m_edit.get(), {path});
    const QStringList offered = targets();
    QVERIFY2(offered.contains(QStringLiteral("image/x-wmf")) && offered.contains(QStringLiteral("image/png")),
             qPrintable(offered.join(QLatin1Char(' '))));
    QCOMPARE(xclip({QStringLiteral("-t"), QStringLiteral("image/x-wmf"), QStringLiteral("-o")}).data, wmf);
  }

  void iconLeavesTheClipboardEmpty()
  {
    const QString icon = picture(QStringLiteral("icone.ico"), Qt::yellow);
    QVERIFY_THROWS_EXCEPTION(tesmo::Error, InsertPictures(m_edit.get(), {icon}));
    QVERIFY(m_edit->Text().isEmpty());
    const QStringList offered = targets();
    QVERIFY2(!offered.contains(QStringLiteral("UTF8_STRING")) && !offered.contains(QStringLiteral("image/png")),
             qPrintable(offered.join(QLatin1Char(' '))));
  }
};

int main(int argc, char **argv)
{
  // The server picks a free display itself and names it on its standard output.
  QProcess server;
  if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
      !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    if (server.waitForStarted()) {
      while (!server.canReadLine() && server.waitForReadyRead(20000)) {
      }
      const QByteArray number = server.readLine().trimmed();
      if (!number.isEmpty())
        g_display = QStringLiteral(":") + QString::fromLatin1(number);
    }
  }
  if (!g_display.isEmpty()) {
    qputenv("DISPLAY", g_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  int result = 1;
  {
    QApplication app(argc, argv);
    TestInsertClipboard test;
    result = QTest::qExec(&test, argc, argv);
  }
  server.terminate();
  server.waitForFinished(5000);
  return result;
}

#include "tst_insertclipboard.moc"
