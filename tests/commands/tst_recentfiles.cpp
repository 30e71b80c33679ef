// The recent files of the file menu (the user's settings and the desktop's recently-used.xbel)
// and files dropped on the main window, on the offscreen platform. The settings and data
// folders are a temporary folder of the test's own.

#include "ChildWinUnit.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "RecentFiles.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QAction>
#include <QClipboard>
#include <QDomDocument>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QMenu>
#ifdef TESMO_QT_PRIVATE
// Drops go through the platform's own drag and drop, as a file manager's drop arrives.
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#endif

#include <memory>

namespace {

// Parses with namespace processing on, which the elementsByTagNameNS lookups on the result need.
// When the list cannot be opened, the result is an empty document, for which bookmarks() returns
// an empty list.
QDomDocument readXbel()
{
  QDomDocument doc;
  QFile file(tesmo::DesktopRecentFilesPath());
  if (file.open(QIODevice::ReadOnly))
    doc.setContent(&file, true);
  return doc;
}

// Walks only the direct children of the root, in file order, so index 0 is the entry that stands
// first in the file. A null root ends the loop at once.
QList<QDomElement> bookmarks(const QDomDocument &doc)
{
  QList<QDomElement> list;
  for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("bookmark")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("bookmark")))
    list.append(e);
  return list;
}

// Counts object characters, not fragments: neighbouring characters with equal formats share one
// fragment, so two such objects side by side form a fragment of length 2 and must count as 2.
int oleObjects(TRichEdit *edit)
{
  int count = 0;
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == tesmo::model::OleObject)
        count += it.fragment().length();
  return count;
}

} // namespace

// QtTest runs init() before and cleanup() after each test function, so every test starts with new
// folders and a new main window and none sees the list another one left. The slots share state
// only through the three members below.
class TestRecentFiles : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_home;
  // Holds the documents the tests write, apart from the settings and data under m_home.
  std::unique_ptr<QTemporaryDir> m_dir;
  // Declared after the folders, so it is destroyed before them if cleanup() has not already reset
  // it.
  std::unique_ptr<TMainForm> m_form;

  QString path(const QString &name) const { return m_dir->filePath(name); }
  // The text goes into the RTF unescaped, so it must not hold stray braces or backslashes. Leaving
  // the function closes the file, which puts its content on disk before the caller opens it. An
  // empty path is returned when the file cannot be created.
  QString writeRtf(const QString &name, const QByteArray &text = "Essai")
  {
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly))
      return {};
    file.write("{\\rtf1\\ansi " + text + "\\par}");
    return file.fileName();
  }
  // Clears the modified flag first, so that each document closes as an unchanged one. What gets
  // closed is the child's parent, the subwindow in the MDI area, not the child form itself.
  void closeAll()
  {
    for (TMDIChildForm *child : m_form->documentWindows()) {
      child->EditMDI->setModified(false);
      qobject_cast<QWidget *>(child->parent())->close();
    }
    idle();
  }
  // Reads each action's own visible flag, so the menu need not be open. Hidden entries are
  // skipped, and an empty list means that no recent file is offered.
  QStringList menuTexts() const
  {
    QStringList texts;
    for (QAction *a : m_form->MRecentFiles)
      if (a->isVisible())
        texts << a->text();
    return texts;
  }

private Q_SLOTS:
  void initTestCase() { SetUpApplication(*qApp); }

  void init()
  {
    // The new settings folder is what makes the recent list start empty. Both variables must be
    // set before the main form is built, so that it finds this folder and not the one of the
    // previous test.
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("data")).toUtf8());
    m_dir = std::make_unique<QTemporaryDir>();
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    idle();
    closeAll(); // whatever this test's own command line named
  }

  // Runs after a failed check too, when documents may still be open and modified. The form goes
  // here, before the next init() replaces the folders.
  void cleanup()
  {
    closeAll();
    m_form.reset();
  }

  // Opened and saved files go first, once each, eight at most; the menu shows them as
  // "&1 name" with the full path as hint, and the next run finds them again.
  void listOrderLimitAndMenu()
  {
    QVERIFY(menuTexts().isEmpty());
    QVERIFY(!m_form->MFile->findChild<QAction *>(QStringLiteral("MRecentSeparator"))->isVisible());
    // After the loop the eight newest are doc10 down to doc3; doc1 and doc2 have fallen off.
    // Opening doc4 again moves it to the front and keeps the other seven in order. Saving a&b.rtf
    // then adds a ninth, which pushes out doc3.
    for (int i = 1; i <= 10; ++i)
      m_form->OpenDocumentWindow(writeRtf(QStringLiteral("doc%1.rtf").arg(i)));
    m_form->OpenDocumentWindow(path(QStringLiteral("doc4.rtf"))); // again: moves up, not twice
    closeAll();
    m_form->NewExecute();
    idle();
    ModalAnswers answers;
    // Queued before the trigger, because the save dialog is modal and must find its answer while
    // trigger() is still running. Nothing pending afterwards shows that the answer was used.
    answers.choose(path(QStringLiteral("a&b.rtf")));
    m_form->FileSaveAs->trigger();
    QCOMPARE(answers.pending(), 0);

    const QStringList expected = {path("a&b.rtf"), path("doc4.rtf"), path("doc10.rtf"), path("doc9.rtf"),
                                  path("doc8.rtf"), path("doc7.rtf"), path("doc6.rtf"), path("doc5.rtf")};
    QCOMPARE(tesmo::RecentFiles::list(), expected);
    // The single ampersand marks the digit as the shortcut key. The one in the file name is
    // doubled, so that the menu shows it as a character.
    QCOMPARE(menuTexts(), QStringList({"&1 a&&b.rtf", "&2 doc4.rtf", "&3 doc10.rtf", "&4 doc9.rtf", "&5 doc8.rtf",
                                       "&6 doc7.rtf", "&7 doc6.rtf", "&8 doc5.rtf"}));
    QCOMPARE(m_form->MRecentFiles.at(1)->statusTip(), path("doc4.rtf"));
    QCOMPARE(m_form->MRecentFiles.at(1)->property("Hint").toString(), path("doc4.rtf"));
    QVERIFY(m_form->MFile->findChild<QAction *>(QStringLiteral("MRecentSeparator"))->isVisible());
    QVERIFY(QFile::exists(tesmo::RecentFiles::settingsFile()));

    // A new main window (the next run) shows the same list, and an entry opens its file.
    closeAll();
    // The new form is built before the assignment destroys the old one, so both exist for a
    // moment. It is never shown, which menuTexts() does not need.
    m_form = std::make_unique<TMainForm>();
    QCOMPARE(menuTexts().size(), 8);
    QCOMPARE(m_form->MRecentFiles.at(2)->text(), QStringLiteral("&3 doc10.rtf"));
    m_form->MRecentFiles.at(2)->trigger();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    QVERIFY(child);
    QCOMPARE(child->Caption(), path("doc10.rtf"));
    QVERIFY(child->EditMDI->Text().startsWith(QStringLiteral("Essai")));
    QVERIFY(!child->EditMDI->Modified());
    // Opening from the menu counts as a use: doc10 moves from third place to first.
    QCOMPARE(tesmo::RecentFiles::list().first(), path("doc10.rtf"));
  }

  // A file gone since: the load error's message, no window, and it leaves the list.
  void missingFileShowsTheLoadErrorAndLeavesTheList()
  {
    m_form->OpenDocumentWindow(writeRtf(QStringLiteral("parti.rtf")));
    m_form->OpenDocumentWindow(writeRtf(QStringLiteral("reste.rtf")));
    closeAll();
    QVERIFY(QFile::remove(path("parti.rtf")));
    // Rebuilding the menu does not drop a missing file: parti.rtf is still second, behind
    // reste.rtf, which was opened last. It goes when opening it fails.
    m_form->UpdateRecentFilesMenu();
    QCOMPARE(m_form->MRecentFiles.at(1)->text(), QStringLiteral("&2 parti.rtf"));
    ModalAnswers answers;
    answers.press(QMessageBox::Ok);
    m_form->MRecentFiles.at(1)->trigger();
    QCOMPARE(answers.shown().size(), 1);
    QVERIFY2(answers.shown().at(0).text.startsWith(QStringLiteral("Tesmo ne peut ouvrir : parti.rtf\nMessage d'erreur : ")),
             qPrintable(answers.shown().at(0).text));
    QVERIFY(m_form->documentWindows().isEmpty());
    QCOMPARE(tesmo::RecentFiles::list(), QStringList({path("reste.rtf")}));
    QCOMPARE(menuTexts(), QStringList({"&1 reste.rtf"}));
  }

  // The desktop's list gets an entry as GTK writes it; what other programs put there stays.
  void desktopListKeepsOtherEntries()
  {
    const QString xbel = tesmo::DesktopRecentFilesPath();
    // The data folder is new for this test, so the list's own folder may not exist yet.
    QVERIFY(QDir().mkpath(QFileInfo(xbel).absolutePath()));
    // An entry of another program with a use count of 3, so that a lost entry or a changed count
    // shows up below.
    const QByteArray other =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xbel version=\"1.0\"\n"
        "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
        "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n"
        "  <bookmark href=\"file:///tmp/autre%20fichier.txt\" added=\"2026-12-01T10:00:00.000000Z\" "
        "modified=\"2026-12-01T10:00:00.000000Z\" visited=\"2026-12-01T10:00:00.000000Z\">\n"
        "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
        "        <mime:mime-type type=\"text/plain\"/>\n"
        "        <bookmark:applications>\n"
        "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
        "modified=\"2026-12-01T10:00:00.000000Z\" count=\"3\"/>\n"
        "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n</xbel>\n";
    QFile file(xbel);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(other);
    // Closed here so that the content is on disk before the program reads and rewrites the list.
    file.close();

    // The accented name tests the encoding: é is the two bytes C3 A9 in UTF-8, hence %C3%A9 in the
    // href.
    const QString doc = writeRtf(QStringLiteral("été.rtf"));
    // Opened twice on purpose: that must give one bookmark with a count of 2, not two bookmarks.
    // With the other program's entry the list then holds two.
    m_form->OpenDocumentWindow(doc);
    m_form->OpenDocumentWindow(doc);
    const QDomDocument read = readXbel();
    QCOMPARE(read.documentElement().tagName(), QStringLiteral("xbel"));
    const QList<QDomElement> entries = bookmarks(read);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).attribute("href"), QStringLiteral("file:///tmp/autre%20fichier.txt"));
    QCOMPARE(entries.at(0).elementsByTagNameNS("http://www.freedesktop.org/standards/desktop-bookmarks", "application")
                 .at(0).toElement().attribute("count"),
             QStringLiteral("3"));
    const QDomElement ours = entries.at(1);
    QCOMPARE(QUrl(ours.attribute("href")).toLocalFile(), doc);
    QVERIFY(ours.attribute("href").contains(QStringLiteral("%C3%A9t%C3%A9.rtf"))); // encoded as a URI
    QVERIFY(QDateTime::fromString(ours.attribute("visited"), Qt::ISODateWithMs).isValid());
    const QDomElement mime =
        ours.elementsByTagNameNS("http://www.freedesktop.org/standards/shared-mime-info", "mime-type").at(0).toElement();
    QCOMPARE(mime.attribute("type"), QStringLiteral("application/rtf"));
    const QDomElement app =
        ours.elementsByTagNameNS("http://www.freedesktop.org/standards/desktop-bookmarks", "application").at(0).toElement();
    QCOMPARE(app.attribute("name"), QStringLiteral("Tesmo"));
    QCOMPARE(app.attribute("count"), QStringLiteral("2"));
    QVERIFY(app.attribute("exec").contains(QStringLiteral("%u")));

    // A list that is not one (half written by another program) is left as it is.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Breaks off inside a tag, so it cannot be parsed as XML. The later comparison is byte for
    // byte, so even a harmless rewrite would fail it.
    file.write("<xbel version=\"1.0\"><bookmark href=");
    file.close();
    m_form->OpenDocumentWindow(writeRtf(QStringLiteral("autre.rtf")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("<xbel version=\"1.0\"><bookmark href="));
    QCOMPARE(tesmo::RecentFiles::list().first(), path("autre.rtf")); // the program's own list goes on
  }

  // Files dropped on the frame or on a document's ruler open, one window each; dropped in
  // the text, a picture is inserted as a picture and another file as a linked file.
  void droppedFilesOpenOrInsert()
  {
#ifndef TESMO_QT_PRIVATE
    QSKIP("drops are sent through Qt's platform interface, which this build does not include");
#else
    const QString a = writeRtf(QStringLiteral("un.rtf"), "Premier");
    const QString b = writeRtf(QStringLiteral("deux.rtf"), "Second");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QWindow *window = m_form->windowHandle();
    // Window system events carry positions within the top-level window, so each drop point is
    // mapped from its widget to the main form.
    const QPoint onFrame = m_form->MdiArea->viewport()->mapTo(m_form.get(), QPoint(20, 20));
    // The drag must come before the drop: Qt hands a drop to the widget that accepted the drag
    // before it.
    QWindowSystemInterface::handleDrag(window, &files, onFrame, Qt::CopyAction, Qt::LeftButton, {});
    const QPlatformDropQtResponse response =
        QWindowSystemInterface::handleDrop(window, &files, onFrame, Qt::CopyAction, Qt::LeftButton, {});
    QVERIFY(response.isAccepted());
    // Polls, since the windows may open only after handleDrop has returned.
    QTRY_COMPARE(m_form->documentWindows().size(), 2);
    QCOMPARE(m_form->documentWindows().at(0)->Caption(), a);
    QCOMPARE(m_form->documentWindows().at(1)->Caption(), b);
    QVERIFY(m_form->documentWindows().at(1)->EditMDI->Text().startsWith(QStringLiteral("Second")));
    closeAll();

    m_form->NewExecute();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    QVERIFY(child);
    // Maximised, the document fills the MDI area, so the points on its ruler and in its text are
    // not hidden or outside the frame.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget()))
      sub->showMaximized();
    idle();
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(a)});
    const QPoint onRuler = child->Ruler->mapTo(m_form.get(), QPoint(100, 5));
    QWindowSystemInterface::handleDrag(window, &one, onRuler, Qt::CopyAction, Qt::LeftButton, {});
    QVERIFY(QWindowSystemInterface::handleDrop(window, &one, onRuler, Qt::CopyAction, Qt::LeftButton, {}).isAccepted());
    QTRY_COMPARE(m_form->documentWindows().size(), 2);
    QCOMPARE(m_form->activeDocumentWindow()->Caption(), a);
    // The ruler drop left the other document active. This one must be in front again, or the next
    // drop would land on the window covering it.
    m_form->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(child->parentWidget()));
    idle();

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path("rouge.bmp")));
    QFile text(path("notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("notes");
    text.close();
    // Emptied so that the red pixel found at the end can only come from this drop.
    QGuiApplication::clipboard()->clear();
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(path("rouge.bmp")), QUrl::fromLocalFile(path("notes.txt"))});
    const QPoint inText = child->EditMDI->viewport()->mapTo(m_form.get(), QPoint(40, 20));
    QWindowSystemInterface::handleDrag(window, &mixed, inText, Qt::CopyAction, Qt::LeftButton, {});
    QVERIFY(QWindowSystemInterface::handleDrop(window, &mixed, inText, Qt::CopyAction, Qt::LeftButton, {}).isAccepted());
    // One object for the picture and one for the linked file.
    QTRY_COMPARE(oleObjects(child->EditMDI), 2);
    QCOMPARE(m_form->documentWindows().size(), 2); // nothing opened
    // The picture came in as the picture command brings it, through the clipboard.
    QCOMPARE(qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData()).pixel(1, 1), qRgb(255, 0, 0));
#endif
  }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file and not in
// a header.
QTEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
