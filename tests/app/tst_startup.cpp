// Start-up with files named on the command line: each opens in its own window, in order.

#include "AppFixture.h"
#include "ModalAnswer.h"
#include "richedit/DocumentPrefetch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir *folder = nullptr;
QString inFolder(const char *name) { return folder->filePath(QString::fromUtf8(name)); }
} // namespace

class TestStartup : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void commandLineFilesOpenInOrder();
};

void TestStartup::commandLineFilesOpenInOrder()
{
  ModalAnswer answer;
  auto form = std::make_unique<TMainForm>();
  QVERIFY(form->documentWindows().isEmpty()); // nothing opens before the window is shown
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  const QStringList expected = qobject_cast<TesmoApplication *>(qApp)->documentArguments();
  QTRY_COMPARE(captions(*form), expected);
  // Arguments that look like Qt's options are documents too, and Qt never saw them.
  QCOMPARE(QCoreApplication::arguments().size(), 1);
  QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  QCOMPARE(answer.seen.size(), 0);

  const QList<TMDIChildForm *> windows = form->documentWindows();
  QVERIFY(windows[0]->EditMDI->Text().contains(QStringLiteral("Second paragraphe.")));
  QCOMPARE(windows[1]->EditMDI->Text(), QString()); // the missing one: empty, no message
  QVERIFY(windows[2]->EditMDI->Text().contains(QStringLiteral("Deuxième document.")));
  QCOMPARE(windows[3]->EditMDI->Text(), windows[0]->EditMDI->Text()); // named twice, opened twice
  QCOMPARE(windows[4]->EditMDI->Text(), QString());
  for (TMDIChildForm *w : windows)
    QVERIFY(!w->EditMDI->Modified());
  QCOMPARE(form->activeDocumentWindow(), windows.last());
  // The files had been read while the window was built: each of the three opens took its own.
  QCOMPARE(qobject_cast<TesmoApplication *>(qApp)->prefetch()->takenCount(), 3);
  QCOMPARE(form->StatusBar->Panels[1]->Text(), QString());
  // Shown again later, the window opens nothing more.
  form->hide();
  form->show();
  QCoreApplication::processEvents();
  QCOMPARE(form->documentWindows().size(), expected.size());
}

// The program's own arguments: the test files, as a user would name them on the command line.
int main(int argc, char **argv)
{
  QTemporaryDir dir;
  folder = &dir;
  const QString data = QStringLiteral(TESMO_TEST_DATA "/");
  if (!QFile::copy(data + QStringLiteral("a.rtf"), inFolder("a doc.rtf"))
      || !QFile::copy(data + QStringLiteral("b.rtf"), inFolder("b.rtf")))
    return 1;
  const QList<QByteArray> files = {inFolder("a doc.rtf").toUtf8(), inFolder("absent.rtf").toUtf8(),
                                   inFolder("b.rtf").toUtf8(), inFolder("a doc.rtf").toUtf8(),
                                   "-reverse", "-platform", "xcb"};
  QDir::setCurrent(dir.path()); // where the names without a folder would be
  std::vector<char *> appArgv{argv[0]};
  for (const QByteArray &f : files)
    appArgv.push_back(const_cast<char *>(f.constData()));
  appArgv.push_back(nullptr);
  int appArgc = int(files.size()) + 1;
  TesmoApplication app(appArgc, appArgv.data());
  TestStartup test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
