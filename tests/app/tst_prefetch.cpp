// Documents read ahead at start-up: a window opened from one shows what a normal open shows, a
// file changed since is read anew, and the reading stops cleanly with the program.

#include "AppFixture.h"
#include "ModalAnswer.h"
#include "richedit/DocumentPrefetch.h"
#include "rtf/RtfWriter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include <sys/stat.h>

using tesmo::richedit::DocumentPrefetch;

namespace {

QString dataFile(const char *relative) { return QStringLiteral(TESMO_TEST_DATA "/") + QString::fromUtf8(relative); }

// Paragraphs in bold, a list and colours, beyond the size read in slices.
QByteArray bigRtf()
{
  QByteArray rtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red200\\green0\\blue0;}\n");
  for (int i = 0; rtf.size() < 3 * 1024 * 1024; ++i)
    rtf += (i % 20 == 0 ? "\\pard\\fi-360\\li720{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}" : "\\pard") +
           QByteArray("{\\b Paragraphe} {\\cf1 num\\'e9ro} ") + QByteArray::number(i) + " avec du texte.\\par\n";
  return rtf + "}";
}

bool writeFile(const QString &path, const QByteArray &content)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// What the user gets from opening a file in a new window.
struct Opened {
  QString text;
  QByteArray rtf;
  QStringList warnings;
  QStringList messages;
  bool modified = true;
  bool undo = true;
  QString panel;
};

Opened openWindow(TMainForm &form, const QString &path, DocumentPrefetch *readAhead = nullptr)
{
  ModalAnswer answer;
  form.OpenDocumentWindow(path, readAhead);
  QCoreApplication::processEvents(); // the damaged-file message, told once the window shows
  Opened opened;
  TMDIChildForm *child = form.activeDocumentWindow();
  if (!child)
    return opened;
  TRichEdit *edit = child->EditMDI;
  // A big file is read on in slices: what it shows in the end.
  for (QDeadlineTimer deadline(120000); edit->Loading() && !deadline.hasExpired();)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::processEvents();
  opened.text = edit->Text();
  opened.rtf = tesmo::rtf::writeRtf(edit->document());
  opened.warnings = edit->Lines().Warnings();
  for (const SeenBox &box : answer.seen)
    opened.messages << box.caption + QLatin1Char('|') + box.text;
  opened.modified = edit->Modified();
  opened.undo = edit->document()->isUndoAvailable();
  opened.panel = form.StatusBar->Panels[1]->Text();
  return opened;
}

// The text of a load, or the message of its failure.
QString loadResult(const QString &path, DocumentPrefetch *readAhead = nullptr)
{
  TRichEdit edit;
  try {
    edit.Lines().LoadFromFile(path, readAhead);
    return edit.Text();
  } catch (const std::exception &error) {
    return QStringLiteral("erreur : ") + QString::fromUtf8(error.what());
  }
}

} // namespace

class TestPrefetch : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void prefetchedOpenShowsTheNormalOpen_data();
  void prefetchedOpenShowsTheNormalOpen();
  void onlyTheSameUnchangedFileIsTaken_data();
  void onlyTheSameUnchangedFileIsTaken();
  void stopsCleanlyWhileReading();
};

void TestPrefetch::prefetchedOpenShowsTheNormalOpen_data()
{
  QTest::addColumn<QString>("source"); // a fixture, or none for content
  QTest::addColumn<QByteArray>("content");
  QTest::newRow("formats, lists, tabs") << dataFile("mise-en-page.rtf") << QByteArray();
  QTest::newRow("pictures and metafiles") << dataFile("../../metafile/data/libreoffice-metafiles.rtf") << QByteArray();
  QTest::newRow("objects") << dataFile("../../objects/data/foreign-objects.rtf") << QByteArray();
  QTest::newRow("tables") << dataFile("../../look/data/libreoffice-tables.rtf") << QByteArray();
  QTest::newRow("damaged") << QString() << QByteArray("{\\rtf1 {\\b gras} {\\pict\\pngblip 89504e47zz} reste");
  QTest::newRow("plain text, Windows-1252") << QString() << QByteArray("Texte brut\r\nd\xe9j\xe0 lu\r\n");
  QTest::newRow("big, read in slices") << QString() << bigRtf();
}

void TestPrefetch::prefetchedOpenShowsTheNormalOpen()
{
  QFETCH(QString, source);
  QFETCH(QByteArray, content);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.rtf"));
  QVERIFY(source.isEmpty() ? writeFile(path, content) : QFile::copy(source, path));

  auto form = shownMainForm();
  const Opened normal = openWindow(*form, path);
  Opened prefetched;
  {
    DocumentPrefetch prefetch({path});
    prefetched = openWindow(*form, path, &prefetch);
    QCOMPARE(prefetch.takenCount(), 1);
  }
  QVERIFY(!normal.text.isEmpty());
  QCOMPARE(prefetched.text, normal.text);
  QCOMPARE(prefetched.rtf, normal.rtf);
  QCOMPARE(prefetched.warnings, normal.warnings);
  QCOMPARE(prefetched.messages, normal.messages);
  QCOMPARE(normal.messages.size(), QTest::currentDataTag() == QByteArray("damaged") ? 1 : 0);
  QCOMPARE(prefetched.modified, false);
  QCOMPARE(prefetched.undo, false);
  QCOMPARE(prefetched.panel, normal.panel);
  for (TMDIChildForm *child : form->documentWindows())
    child->EditMDI->setModified(false);
}

void TestPrefetch::onlyTheSameUnchangedFileIsTaken_data()
{
  QTest::addColumn<QString>("change");
  QTest::addColumn<bool>("taken");
  QTest::addColumn<QString>("expected");
  QTest::newRow("unchanged") << QString() << true << QStringLiteral("premier");
  QTest::newRow("named through a link") << QStringLiteral("link") << true << QStringLiteral("premier");
  QTest::newRow("rewritten, same size") << QStringLiteral("rewrite") << false << QStringLiteral("dernier");
  QTest::newRow("replaced by another file") << QStringLiteral("replace") << false << QStringLiteral("remplacé");
  QTest::newRow("removed") << QStringLiteral("remove") << false
                           << QStringLiteral("erreur : Le fichier n'existe pas.");
  QTest::newRow("another file asked for") << QStringLiteral("other") << false << QStringLiteral("autre");
}

void TestPrefetch::onlyTheSameUnchangedFileIsTaken()
{
  QFETCH(QString, change);
  QFETCH(bool, taken);
  QFETCH(QString, expected);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.rtf"));
  QVERIFY(writeFile(path, "{\\rtf1 premier}"));
  DocumentPrefetch prefetch({path});
  QTRY_COMPARE(prefetch.readCount(), 1);

  QString asked = path;
  if (change == QLatin1String("link")) {
    asked = dir.filePath(QStringLiteral("lien.rtf"));
    QVERIFY(QFile::link(path, asked));
  } else if (change == QLatin1String("rewrite")) {
    QVERIFY(writeFile(path, "{\\rtf1 dernier}"));
  } else if (change == QLatin1String("replace")) {
    const QString other = dir.filePath(QStringLiteral("nouveau.rtf"));
    QVERIFY(writeFile(other, "{\\rtf1 remplac\\'e9}"));
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
  } else if (change == QLatin1String("remove")) {
    QVERIFY(QFile::remove(path));
  } else if (change == QLatin1String("other")) {
    asked = dir.filePath(QStringLiteral("autre.rtf"));
    QVERIFY(writeFile(asked, "{\\rtf1 autre}"));
  }
  QCOMPARE(loadResult(asked, &prefetch), expected);
  QCOMPARE(prefetch.takenCount(), taken ? 1 : 0);
  if (change == QLatin1String("other"))
    QCOMPARE(loadResult(path, &prefetch), QStringLiteral("premier")); // still there for its own file
}

void TestPrefetch::stopsCleanlyWhileReading()
{
  QTemporaryDir dir;
  QByteArray big("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}");
  for (int i = 0; i < 4000; ++i)
    big += "{\\b Paragraphe} num\\'e9ro " + QByteArray::number(i) + " avec du texte pour le remplir.\\par\n";
  big += "}";
  // A named pipe first: it is no file to read, and must not hold the reading.
  QStringList files{dir.filePath(QStringLiteral("tube"))};
  QCOMPARE(::mkfifo(QFile::encodeName(files[0]).constData(), 0600), 0);
  // Big files too, whose reading begins ahead of the editor's.
  for (int i = 0; i < 2; ++i) {
    files << dir.filePath(QStringLiteral("enorme%1.rtf").arg(i));
    QVERIFY(writeFile(files.last(), bigRtf()));
  }
  for (int i = 0; i < 4; ++i) {
    files << dir.filePath(QStringLiteral("grand%1.rtf").arg(i));
    QVERIFY(writeFile(files.last(), big));
  }
  // At once, while the first files are read; then with two read and the rest held back.
  { DocumentPrefetch prefetch(files); }
  {
    DocumentPrefetch prefetch(files);
    QTRY_COMPARE(prefetch.readCount(), 3);
  }
  // Whatever the stopped prefetches left, the next opens read as usual.
  QVERIFY(loadResult(files[3]).contains(QStringLiteral("numéro 3999")));
}

TESMO_APP_TEST_MAIN(TestPrefetch)

#include "tst_prefetch.moc"
