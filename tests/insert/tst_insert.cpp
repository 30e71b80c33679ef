// The insert commands that make objects: pictures through the clipboard and files as links,
// from the menu command to the objects in the text.

#include "../commands/ModalAnswers.h"

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "OleOperations.h"
#include "TesmoApplication.h"
#include "metafile/Metafile.h"
#include "richedit/RichEditOle.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace tesmo::com;
using tesmo::richedit::LiveObject;

namespace {

QList<const LiveObject *> liveObjects(TRichEdit *edit)
{
  QList<const LiveObject *> list;
  const QTextDocument *doc = edit->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.objectType() == tesmo::model::OleObject) {
        for (int i = 0; i < it.fragment().length(); ++i)
          list.append(edit->Objects().find(format.intProperty(tesmo::model::ObjectId)));
      }
    }
  }
  return list;
}

QRgb centreColour(const LiveObject *live)
{
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  queryInterface<IViewObject>(live->object.get())->Draw(DVASPECT_CONTENT, -1, &painter, QRectF(0, 0, 20, 20));
  painter.end();
  return image.pixel(10, 10);
}

CLSID storageClass(IStorage *storage)
{
  STATSTG stat;
  storage->Stat(&stat, STATFLAG_NONAME);
  return stat.clsid;
}

} // namespace

class TestInsert : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TMainForm> m_form;
  std::unique_ptr<QTemporaryDir> m_dir;

  QString path(const QString &name) const { return m_dir->filePath(name); }
  QString picture(const QString &name, QColor colour, const char *format = nullptr)
  {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path(name), format);
    return path(name);
  }
  QString file(const QString &name, const QByteArray &content)
  {
    QFile f(path(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path(name);
  }
  // Pictures whose data stop before their last pixel, and a named pipe named as a picture.
  void damagedPictures()
  {
    QImage image(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgb(x * 4, y * 6, 128));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    file(QStringLiteral("coupe.bmp"), bmp.left(200));
    QByteArray wide = bmp;
    qToLittleEndian<qint32>(600, wide.data() + 18); // the header's width, ten times the data's
    file(QStringLiteral("grand.bmp"), wide);
    // 4 × 2 pixels in RLE8: the first row, then the data end before the second.
    QByteArray rle("BM");
    const QByteArray runs = QByteArray::fromHex("04010000");
    auto put32 = [&rle](quint32 v) { rle.append(reinterpret_cast<const char *>(&v), 4); };
    put32(14 + 40 + 8 + runs.size()); put32(0); put32(14 + 40 + 8);
    put32(40); put32(4); put32(2);
    rle.append(QByteArray::fromHex("01000800")); // one plane, 8 bits
    put32(1); put32(runs.size()); put32(2835); put32(2835); put32(2); put32(0);
    rle.append(QByteArray::fromHex("0000ff00ffffff00")).append(runs);
    file(QStringLiteral("rle.bmp"), rle);
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    image.save(&jpegBuffer, "JPG");
    file(QStringLiteral("coupe.jpg"), jpeg.left(jpeg.size() * 3 / 4));
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("tube.bmp"))).constData(), 0600) == 0);
  }
  TMDIChildForm *newDocument()
  {
    m_form->NewExecute();
    idle();
    return m_form->activeDocumentWindow();
  }
  // Runs a command whose file dialog is answered with the names, then whatever follows.
  void run(QAction *action, QFileDialog *dialog, const QString &names, ModalAnswers &answers)
  {
    answers.choose(names);
    dialog->setDirectory(m_dir->path());
    action->trigger();
  }

private Q_SLOTS:
  void initTestCase()
  {
    SetUpApplication(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
  }
  void init()
  {
    m_dir = std::make_unique<QTemporaryDir>();
    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    idle();
  }
  void cleanup()
  {
    for (TMDIChildForm *child : m_form->documentWindows())
      child->EditMDI->setModified(false);
    m_form.reset();
    m_dir.reset();
  }

  void twoBitmapsGiveTwoObjectsInOrder()
  {
    picture(QStringLiteral("rouge.bmp"), Qt::red);
    picture(QStringLiteral("bleu.bmp"), Qt::blue);
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    run(m_form->InsertImage, m_form->OpenPictureDialog1, QStringLiteral("\"rouge.bmp\" \"bleu.bmp\""), answers);
    QCOMPARE(answers.shown().size(), 1); // the dialog alone: no error
    const QList<const LiveObject *> objects = liveObjects(child->EditMDI);
    QCOMPARE(objects.size(), 2);
    QVERIFY(objects[0] && objects[1]);
    QCOMPARE(centreColour(objects[0]), qRgb(255, 0, 0));
    QCOMPARE(centreColour(objects[1]), qRgb(0, 0, 255));
    // Each object its own compound-file storage, holding a static bitmap.
    QVERIFY(objects[0]->storage.get() != objects[1]->storage.get());
    for (const LiveObject *live : objects)
      QVERIFY(storageClass(live->storage.get()) == CLSID_Picture_Dib);
    // The clipboard holds the second picture; its text from before is gone.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(!mime->hasText());
    QCOMPARE(qvariant_cast<QImage>(mime->imageData()).pixel(2, 2), qRgb(0, 0, 255));
  }

  void jpegAndMetafilePictures()
  {
    picture(QStringLiteral("photo.jpeg"), Qt::green, "JPG");
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    file(QStringLiteral("dessin.WMF"), tesmo::metafile::iconAndLabelMetafile(icon, QStringLiteral("dessin"), QFont()));
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    run(m_form->InsertImage, m_form->OpenPictureDialog1, QStringLiteral("\"photo.jpeg\" \"dessin.WMF\""), answers);
    QCOMPARE(answers.shown().size(), 1);
    const QList<const LiveObject *> objects = liveObjects(child->EditMDI);
    QCOMPARE(objects.size(), 2);
    QCOMPARE(qGreen(centreColour(objects[0])) > 200 && qRed(centreColour(objects[0])) < 60, true);
    QVERIFY(storageClass(objects[0]->storage.get()) == CLSID_Picture_Dib);
    QVERIFY(storageClass(objects[1]->storage.get()) == CLSID_Picture_Metafile); // kept as a metafile
    // The metafile is on the clipboard as itself and as a bitmap for other programs.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime->hasFormat(QStringLiteral("image/x-wmf")));
    QVERIFY(mime->hasImage());
  }

  void errorsEndTheCommand_data()
  {
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("clipboardEmpty");
    QTest::newRow("icon, clipboard emptied") << "icone.ico" << "Le Presse-papiers ne supporte pas les icônes" << true;
    // The picture dialog offers no such file; other callers may pass one.
    QTest::newRow("unknown extension") << "image.png" << "Extension de fichier graphique inconnue (.png)" << false;
    QTest::newRow("damaged JPEG") << "abime.jpg" << "Le fichier image abime.jpg est endommagé ou illisible." << false;
    QTest::newRow("damaged metafile") << "abime.emf" << "Le fichier image abime.emf est endommagé ou illisible." << false;
    // Pictures that Qt's readers would hand back partly filled.
    QTest::newRow("bitmap cut short") << "coupe.bmp" << "Le fichier image coupe.bmp est endommagé ou illisible." << false;
    QTest::newRow("bitmap larger than its data")
        << "grand.bmp" << "Le fichier image grand.bmp est endommagé ou illisible." << false;
    QTest::newRow("run-length bitmap cut short")
        << "rle.bmp" << "Le fichier image rle.bmp est endommagé ou illisible." << false;
    QTest::newRow("JPEG without its last scans")
        << "coupe.jpg" << "Le fichier image coupe.jpg est endommagé ou illisible." << false;
    // A named pipe is refused before anything waits on it.
    QTest::newRow("named pipe")
        << "tube.bmp"
        << "Impossible d'ouvrir le fichier tube.bmp. Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket)."
        << false;
  }
  void errorsEndTheCommand()
  {
    QFETCH(QString, bad);
    QFETCH(QString, message);
    QFETCH(bool, clipboardEmpty);
    picture(QStringLiteral("avant.bmp"), Qt::red);
    picture(QStringLiteral("apres.bmp"), Qt::blue);
    picture(QStringLiteral("icone.ico"), Qt::yellow);
    picture(QStringLiteral("image.png"), Qt::yellow);
    file(QStringLiteral("abime.jpg"), "\xff\xd8\xff pas une photo");
    file(QStringLiteral("abime.emf"), QByteArray(200, '\x01'));
    damagedPictures();
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    const QStringList files = {path(QStringLiteral("avant.bmp")), path(bad), path(QStringLiteral("apres.bmp"))};
    if (bad.endsWith(QLatin1String(".png"))) {
      answers.press(QMessageBox::Ok);
      guarded([&] { InsertPictures(child->EditMDI, files); });
    } else {
      answers.choose(QStringLiteral("\"avant.bmp\" \"%1\" \"apres.bmp\"").arg(bad)).press(QMessageBox::Ok);
      m_form->OpenPictureDialog1->setDirectory(m_dir->path());
      m_form->InsertImage->trigger();
    }
    QCOMPARE(answers.shown().last().text, message);
    QCOMPARE(answers.pending(), 0);
    // The picture before the bad file stays; the one after it is not inserted.
    const QList<const LiveObject *> objects = liveObjects(child->EditMDI);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(centreColour(objects[0]), qRgb(255, 0, 0));
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (clipboardEmpty)
      QVERIFY(!mime || mime->formats().isEmpty());
    else
      QCOMPARE(qvariant_cast<QImage>(mime->imageData()).pixel(1, 1), qRgb(255, 0, 0));
  }

  void everyChosenPictureIsInsertedOrNamed()
  {
    picture(QStringLiteral("vert.bmp"), Qt::green);
    picture(QStringLiteral("photo.png"), Qt::yellow); // a kind the dialog's filter hides
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    answers
        .then([](QDialog *dialog) {
          // Typed once the list shows the folder, as a user does.
          auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
          QVERIFY(view);
          QVERIFY(QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) > 0; }));
          auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
          QApplication::setActiveWindow(dialog);
          edit->setFocus();
          edit->setText(QStringLiteral("\"photo.png\" \"vert.bmp\""));
          dialog->accept();
        })
        .press(QMessageBox::Ok);
    m_form->OpenPictureDialog1->setDirectory(m_dir->path());
    m_form->InsertImage->trigger();
    QCOMPARE(answers.pending(), 0);
    QCOMPARE(answers.shown().size(), 2);
    QCOMPARE(answers.shown().last().text, QStringLiteral("Extension de fichier graphique inconnue (.png)"));
    QCOMPARE(liveObjects(child->EditMDI).size(), 0); // the error ends the command at its first file
  }

  // A minimised window shown again keeps the callback it was given when it first showed.
  void callbackIsInstalledOnce()
  {
    TMDIChildForm *child = newDocument();
    IRichEditOleCallback *first = child->EditMDI->Objects().callback();
    QVERIFY(first);
    auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget());
    sub->showMinimized();
    idle();
    sub->showNormal();
    idle();
    child->hide();
    child->show(); // shown again by the program itself
    QCOMPARE(child->EditMDI->Objects().callback(), first);
  }

  void cancelChangesNothing()
  {
    TMDIChildForm *child = newDocument();
    child->EditMDI->setText(QStringLiteral("abc"));
    child->EditMDI->setModified(false);
    for (QAction *action : {m_form->InsertImage, m_form->InsertFile}) {
      ModalAnswers answers;
      answers.cancel();
      action->trigger();
      QCOMPARE(answers.shown().size(), 1);
    }
    QCOMPARE(child->EditMDI->Text(), QStringLiteral("abc"));
    QVERIFY(!child->EditMDI->Modified());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("avant"));
  }

  void threeFilesGiveThreeLinkedObjects()
  {
    const QStringList names = {QStringLiteral("un.txt"), QStringLiteral("deux.png"), QStringLiteral("trois")};
    file(names[0], "texte\n");
    picture(names[1], Qt::magenta, "PNG");
    file(names[2], QByteArray("\x00\x01\x02", 3));
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    run(m_form->InsertFile, m_form->OpenDialog1, QStringLiteral("\"un.txt\" \"deux.png\" \"trois\""), answers);
    QCOMPARE(answers.shown().size(), 1);
    const QList<const LiveObject *> objects = liveObjects(child->EditMDI);
    QCOMPARE(objects.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const LiveObject *live = objects[i];
      QCOMPARE(linkSource(live->object.get()), path(names[i]));
      QCOMPARE(live->aspect, DVASPECT_ICON);
      CLSID fileClass;
      GetFileClassID(QFile::encodeName(path(names[i])), fileClass);
      QVERIFY(live->clsid == fileClass);
      // Shown as its type's icon with the name below: the icon picture carries the label.
      FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
      STGMEDIUM medium;
      QCOMPARE(queryInterface<IDataObject>(live->object.get())->GetData(&format, &medium), S_OK);
      QVERIFY2(medium.hMetaFilePict->wmf.contains(names[i].toLatin1()), qPrintable(names[i]));
      QVERIFY(!medium.hMetaFilePict->wmf.contains(m_dir->path().toLatin1())); // no folder
      ReleaseStgMedium(&medium);
    }
    QVERIFY(liveObjects(child->EditMDI)[0]->clsid != liveObjects(child->EditMDI)[1]->clsid);
  }

  void linkedFileScrollsTheCaretIntoView()
  {
    file(QStringLiteral("a.txt"), "a");
    TMDIChildForm *child = newDocument();
    QStringList lines;
    for (int i = 0; i < 300; ++i)
      lines << QStringLiteral("ligne %1").arg(i);
    child->EditMDI->setPlainText(lines.join(QLatin1Char('\n')));
    child->EditMDI->setSelStart(child->EditMDI->Text().size());
    child->EditMDI->verticalScrollBar()->setValue(0);
    QVERIFY(!child->EditMDI->viewport()->rect().contains(child->EditMDI->cursorRect()));
    InsertLinkedFiles(child->EditMDI, {path(QStringLiteral("a.txt"))});
    QTRY_VERIFY(child->EditMDI->viewport()->rect().intersects(child->EditMDI->cursorRect()));
  }

  void deletedLinkIsClosedOnceWithoutSaving()
  {
    file(QStringLiteral("a.txt"), "a");
    TMDIChildForm *child = newDocument();
    InsertLinkedFiles(child->EditMDI, {path(QStringLiteral("a.txt"))});
    const ComPtr<IOleObject> object = liveObjects(child->EditMDI).value(0)->object;
    QVERIFY(object);
    child->EditMDI->setFocus();
    child->EditMDI->setSelStart(0);
    child->EditMDI->setSelLength(1);
    QTest::keyClick(child->EditMDI, Qt::Key_Delete);
    QVERIFY(child->EditMDI->Text().isEmpty());
    QCOMPARE(closeCalls(object.get()), QList<DWORD>{OLECLOSE_NOSAVE});
  }

  // Any name the file system allows: those of the file's code page as they are, the others
  // in a form that reads back too.
  void linkedObjectsSurviveTheFile_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("ascii") << QStringLiteral("rapport final.txt");
    QTest::newRow("windows-1252") << QStringLiteral("été notes — œuvre.pdf");
    QTest::newRow("hebrew") << QStringLiteral("דוח שנתי.txt");
    QTest::newRow("beyond the basic plane") << QStringLiteral("日本 🙂.txt");
    QTest::newRow("url characters") << QStringLiteral("Ω 50% #1 ?a=b&c.txt");
    QTest::newRow("control character") << QStringLiteral("deux\nlignes\t.txt");
    QTest::newRow("scheme-like") << QStringLiteral("file:%41.txt");
  }

  void linkedObjectsSurviveTheFile()
  {
    QFETCH(QString, name);
    const QString target = file(name, "texte");
    QVERIFY(QFile::exists(target));
    TMDIChildForm *child = newDocument();
    child->EditMDI->setText(QStringLiteral("Voir "));
    child->EditMDI->setSelStart(5);
    InsertLinkedFiles(child->EditMDI, {target});
    const QString saved = path(QStringLiteral("liens.rtf"));
    child->EditMDI->Lines().SaveToFile(saved);
    QFile rtf(saved);
    QVERIFY(rtf.open(QIODevice::ReadOnly));
    const QByteArray content = rtf.readAll();
    QVERIFY(content.contains("\\objlink"));
    // With its picture as the result, for programs that know no links.
    const qsizetype result = content.indexOf("{\\result");
    QVERIFY(result > 0 && content.indexOf("\\pict", result) > result);

    m_form->OpenDocumentWindow(saved);
    idle();
    TMDIChildForm *reopened = m_form->activeDocumentWindow();
    QVERIFY(reopened != child);
    const QList<const LiveObject *> objects = liveObjects(reopened->EditMDI);
    QCOMPARE(objects.size(), 1);
    QVERIFY(objects[0]->object);
    QCOMPARE(linkSource(objects[0]->object.get()), target);
    QCOMPARE(objects[0]->aspect, DVASPECT_ICON);
    LPOLESTR display = nullptr;
    QCOMPARE(queryInterface<IOleLink>(objects[0]->object.get())->GetSourceDisplayName(&display), S_OK);
    QCOMPARE(QString::fromUtf16(display), target);
    CoTaskMemFree(display);
  }

  // Opening a link is the user's action alone; a link whose file is gone says so.
  void openingALinkWhoseFileIsGone()
  {
    const QString target = file(QStringLiteral("parti.txt"), "a");
    TMDIChildForm *child = newDocument();
    InsertLinkedFiles(child->EditMDI, {target});
    QVERIFY(QFile::remove(target));
    const QString message = QStringLiteral("Le fichier lié %1 n'existe plus.").arg(target);
    child->EditMDI->setFocus();
    child->EditMDI->setSelStart(0);
    child->EditMDI->setSelLength(1);
    {
      ModalAnswers answers;
      answers.press(QMessageBox::Ok);
      QTest::keyClick(child->EditMDI, Qt::Key_Return);
      QCOMPARE(answers.shown().size(), 1);
      QCOMPARE(answers.shown().at(0).text, message);
    }
    {
      ModalAnswers answers;
      answers.press(QMessageBox::Ok);
      const QPoint onObject = child->EditMDI->cursorRect(QTextCursor(child->EditMDI->document())).center() + QPoint(8, 0);
      QTest::mouseDClick(child->EditMDI->viewport(), Qt::LeftButton, {}, onObject);
      QCOMPARE(answers.shown().size(), 1);
      QCOMPARE(answers.shown().at(0).text, message);
    }
    QCOMPARE(child->EditMDI->Text().size(), 1); // the object alone: no line break typed
    // A named pipe in its place is refused in words, not waited on.
    QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    child->EditMDI->setSelStart(0);
    child->EditMDI->setSelLength(1);
    QTest::keyClick(child->EditMDI, Qt::Key_Return);
    QCOMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.shown().at(0).text,
             QStringLiteral("Le fichier lié %1 n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).")
                 .arg(target));
  }

  void failingFileEndsTheLinks()
  {
    file(QStringLiteral("a.txt"), "a");
    file(QStringLiteral("c.txt"), "c");
    TMDIChildForm *child = newDocument();
    try {
      InsertLinkedFiles(child->EditMDI, {path(QStringLiteral("a.txt")), path(QStringLiteral("absent.txt")),
                                         path(QStringLiteral("c.txt"))});
      QFAIL("no error");
    } catch (const EOleSysError &error) {
      QCOMPARE(error.ErrorCode(), STG_E_FILENOTFOUND);
      QCOMPARE(error.message(), QStringLiteral("Impossible de trouver le fichier."));
    }
    const QList<const LiveObject *> objects = liveObjects(child->EditMDI);
    QCOMPARE(objects.size(), 1); // the first file's object stays, the third is not inserted
    QCOMPARE(linkSource(objects[0]->object.get()), path(QStringLiteral("a.txt")));
  }

  // Insertion > Fichier on a named pipe refuses it at once, in words, and inserts nothing.
  void namedPipeIsRefused()
  {
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("tube"))).constData(), 0600) == 0);
    TMDIChildForm *child = newDocument();
    ModalAnswers answers;
    answers.choose(QStringLiteral("tube")).press(QMessageBox::Ok);
    m_form->OpenDialog1->setDirectory(m_dir->path());
    m_form->InsertFile->trigger();
    QCOMPARE(answers.pending(), 0);
    QCOMPARE(answers.shown().last().text,
             QStringLiteral("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket)."));
    QVERIFY(liveObjects(child->EditMDI).isEmpty());
  }
};

// The program's application object, whose default error dialog reports what handlers throw.
int main(int argc, char **argv)
{
  TesmoApplication app(argc, argv);
  TestInsert test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_insert.moc"
