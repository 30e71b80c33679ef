// The file dialogs of the commands: the name completion's list goes with the dialog, so that
// the keyboard comes back to the window (a name typed in full, then Enter, leaves it open).

#include "MainCommands.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestFileDialogPopup : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void completionListGoesWithTheDialog();
};

void TestFileDialogPopup::completionListGoesWithTheDialog()
{
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("image.bmp")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  QFileDialog dialog(nullptr, QStringLiteral("Ouvrir"), dir.path());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QCompleter *completer = nullptr;
  QTimer::singleShot(0, &dialog, [&] {
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    completer = name ? name->completer() : nullptr;
    if (completer) {
      name->setText(file.fileName());
      completer->complete(); // the list as typing shows it
    }
    static_cast<QDialog &>(dialog).accept();
  });
  QVERIFY(ExecuteFileDialog(&dialog));
  QVERIFY(completer && completer->popup());
  QVERIFY(!completer->popup()->isVisible());
}

QTEST_MAIN(TestFileDialogPopup)
#include "tst_filedialogpopup.moc"
