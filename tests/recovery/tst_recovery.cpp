// Nothing lost when the program dies: the program, started as its main starts it (runTesmo) in a
// child process of this test, types into several windows (small and 10 MB documents, titled and
// untitled) and is killed (SIGKILL, or SIGSTOP then SIGKILL) at a random moment; the next start
// offers every document, which comes back with at most the last 10 seconds of typing missing. A
// second instance never offers the copies of one that still runs. A save that rewrites a file
// where it stands, killed while it writes, leaves the new content to be offered. In this
// process: a full or read-only state folder, the question before overwriting a file that another
// program changed, and the question before opening a linked program.

#include "ChildWinUnit.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "OleOperations.h"
#include "TesmoApplication.h"
#include "recovery/Recovery.h"
#include "recovery/Snapshot.h"
#include "rtf/RtfWriter.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using tesmo::recovery::RecoveryStore;

namespace {

const char kChildSwitch[] = "TESMO_RECOVERY_CHILD";

qint64 nowMs()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

QByteArray readFile(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// An RTF document of about `size` bytes of text in paragraphs of a hundred characters.
QByteArray rtfDocument(qsizetype size, const QByteArray &word = "ancien")
{
  QByteArray body;
  body.reserve(size + 4096);
  const QByteArray line = (word + " texte du document ").repeated(6).left(99);
  while (body.size() < size)
    body += line + "\\par\n";
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 " + body + "}";
}

QString documentText(TRichEdit *edit) { return edit->document()->toPlainText(); }

// --- The child processes -------------------------------------------------------------------

// Types a word every 100 ms into each window in turn (the titled ones at their end), and says
// so on standard output: "typed <window> <monotonic ms> <word>".
int typingChild(int argc, char **argv)
{
  const int untitled = qEnvironmentVariableIntValue("TESMO_RECOVERY_UNTITLED");
  const int titled = argc - 1;
  return runTesmo(argc, argv, [untitled, titled] {
    auto *driver = new QTimer(qApp);
    driver->setInterval(100);
    auto seq = std::make_shared<int>(0);
    QObject::connect(driver, &QTimer::timeout, qApp, [driver, seq, untitled, titled] {
      if (!MainForm)
        return;
      QList<TMDIChildForm *> windows = MainForm->documentWindows();
      if (windows.size() < titled)
        return; // the command-line files are still opening
      if (windows.size() < titled + untitled) {
        MainForm->NewExecute();
        return;
      }
      if (*seq == 0) {
        // What each window holds before the typing: its text's length and hash.
        for (int i = 0; i < windows.size(); ++i) {
          windows.at(i)->EditMDI->moveCursor(QTextCursor::End);
          const QString text = documentText(windows.at(i)->EditMDI);
          std::printf("base\t%d\t%lld\t%u\n", i, qlonglong(text.size()), uint(qHash(text)));
        }
        std::printf("ready\n");
      }
      const int i = *seq % int(windows.size());
      const QString word = QStringLiteral("mot%1 ").arg(*seq);
      ++*seq;
      QTest::keyClicks(windows.at(i)->EditMDI, word);
      std::printf("typed\t%d\t%lld\t%s\n", i, nowMs(), qPrintable(word));
      std::fflush(stdout);
      Q_UNUSED(driver);
    });
    driver->start();
  });
}

// Starts as the program does and answers the recovery question (TESMO_RECOVERY_ANSWER: Recover,
// Later or Discard; none: no question expected); writes every window's caption, modified flag
// and text into TESMO_RECOVERY_OUT (window<n>.txt), the questions it saw on standard output, then
// ends as the user would, answering No for every document.
int recoveringChild(int argc, char **argv)
{
  const QString answer = qEnvironmentVariable("TESMO_RECOVERY_ANSWER");
  const QString out = qEnvironmentVariable("TESMO_RECOVERY_OUT");
  std::unique_ptr<ModalAnswers> answers;
  return runTesmo(argc, argv, [&] {
    answers = std::make_unique<ModalAnswers>();
    if (!answer.isEmpty())
      answers->then([answer](QDialog *dialog) {
        if (auto *button = dialog->findChild<QPushButton *>(answer))
          button->click();
        else
          dialog->reject();
      });
    QTimer::singleShot(0, qApp, [&] {
      // Once the main window's start-up (the question, then the files) is over.
      auto *wait = new QTimer(qApp);
      wait->setInterval(50);
      auto since = std::make_shared<QElapsedTimer>();
      QObject::connect(wait, &QTimer::timeout, qApp, [&, wait, since] {
        // The start-up is over once the question (if one is awaited) came and went and the
        // files opened: a while after the window showed, with no dialog open.
        if (!MainForm || !MainForm->isVisible() || QApplication::activeModalWidget())
          return;
        if (!since->isValid())
          since->start();
        if (since->elapsed() < 1000 || (!answer.isEmpty() && answers->shown().isEmpty() && since->elapsed() < 3000))
          return;
        wait->stop();
        for (const ShownDialog &shown : answers->shown())
          std::printf("dialog\t%s\t%s\n", qPrintable(shown.className), qPrintable(shown.title));
        int n = 0;
        for (TMDIChildForm *window : MainForm->documentWindows()) {
          QFile file(out + QStringLiteral("/window%1.txt").arg(n++));
          if (file.open(QIODevice::WriteOnly))
            file.write((window->Caption() + QLatin1Char('\n') + (window->EditMDI->Modified() ? u'1' : u'0') +
                        QLatin1Char('\n') + documentText(window->EditMDI))
                           .toUtf8());
          window->EditMDI->setModified(false);
        }
        std::printf("windows\t%d\n", n);
        std::fflush(stdout);
        MainForm->close();
      });
      wait->start();
    });
  });
}

// Opens the file given, puts new text of TESMO_RECOVERY_SIZE characters in it, says "saving"
// and saves it.
int savingChild(int argc, char **argv)
{
  return runTesmo(argc, argv, [] {
    QTimer::singleShot(0, qApp, [] {
      auto *wait = new QTimer(qApp);
      wait->setInterval(50);
      QObject::connect(wait, &QTimer::timeout, qApp, [wait] {
        // Once the file is in: a big one is read on after its window shows, read-only till then.
        if (!MainForm || MainForm->documentWindows().isEmpty() || MainForm->documentWindows().first()->EditMDI->Loading())
          return;
        wait->stop();
        TMDIChildForm *window = MainForm->documentWindows().first();
        const int size = qEnvironmentVariableIntValue("TESMO_RECOVERY_SIZE");
        const QString paragraph = QStringLiteral("nouveau contenu du document enregistré ").repeated(25) + u'\n';
        QString text;
        text.reserve(size + paragraph.size());
        while (text.size() < size)
          text += paragraph;
        window->EditMDI->selectAll();
        window->EditMDI->setSelText(text);
        std::printf("saving\n");
        std::fflush(stdout);
        MainForm->FileSaveExecute();
        std::printf("saved\n");
        std::fflush(stdout);
        window->EditMDI->setModified(false);
        MainForm->close();
      });
      wait->start();
    });
  });
}

QProcessEnvironment childEnvironment(const QString &mode, const QString &state)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildSwitch), mode);
  env.insert(QStringLiteral("XDG_STATE_HOME"), state);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

struct Recovered {
  QString caption;
  bool modified = false;
  QString text;
};

struct RecoveryRun {
  QStringList dialogs; // class and caption of each dialog shown
  QList<Recovered> windows;
  QString errors;
};

RecoveryRun startAgain(const QString &state, const QString &answer, const QStringList &files = {})
{
  QTemporaryDir out;
  QProcess child;
  QProcessEnvironment env = childEnvironment(QStringLiteral("recover"), state);
  env.insert(QStringLiteral("TESMO_RECOVERY_ANSWER"), answer);
  env.insert(QStringLiteral("TESMO_RECOVERY_OUT"), out.path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), files);
  RecoveryRun run;
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    run.errors = QStringLiteral("the second start did not end");
    return run;
  }
  run.errors = QString::fromUtf8(child.readAllStandardError());
  int count = 0;
  for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.value(0) == QLatin1String("dialog"))
      run.dialogs.append(fields.value(1) + QLatin1Char(' ') + fields.value(2));
    else if (fields.value(0) == QLatin1String("windows"))
      count = fields.value(1).toInt();
  }
  for (int n = 0; n < count; ++n) {
    const QString content = QString::fromUtf8(readFile(out.filePath(QStringLiteral("window%1.txt").arg(n))));
    const qsizetype first = content.indexOf(QLatin1Char('\n'));
    const qsizetype second = content.indexOf(QLatin1Char('\n'), first + 1);
    run.windows.append({content.left(first), content.mid(first + 1, second - first - 1) == QLatin1String("1"),
                        content.mid(second + 1)});
  }
  return run;
}

QStringList copiesUnder(const QString &state)
{
  QStringList found;
  QDir root(state + QStringLiteral("/tesmo/recovery"));
  for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    for (const QString &file : QDir(root.filePath(folder)).entryList({QStringLiteral("*.copy")}, QDir::Files))
      found.append(folder + QLatin1Char('/') + file);
  return found;
}

// A small tmpfs, mounted while the object lives (only where mounting is allowed).
class Tmpfs {
public:
  Tmpfs(const QString &path, int kilobytes, bool readOnly) : m_path(path)
  {
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
    m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                        options.constData()) == 0;
  }
  ~Tmpfs()
  {
    if (m_mounted)
      ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs &) = delete;
  Tmpfs &operator=(const Tmpfs &) = delete;
  bool mounted() const { return m_mounted; }

private:
  QString m_path;
  bool m_mounted = false;
};

} // namespace

class TestRecovery : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<TMainForm> m_form;

  QString path(const QString &name) const { return m_dir->filePath(name); }

  TMDIChildForm *open(const QString &file)
  {
    m_form->OpenDocumentWindow(file);
    idle(); // the commands are enabled
    return m_form->activeDocumentWindow();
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
    QVERIFY(m_dir->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(path(QStringLiteral("state"))));
    RecoveryStore::instance()->finish(); // a store of this test's own
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    idle();
  }

  void cleanup()
  {
    if (m_form)
      for (TMDIChildForm *child : m_form->documentWindows())
        child->EditMDI->setModified(false);
    m_form.reset();
    RecoveryStore::setIntervals(2000, 8000);
    RecoveryStore::instance()->finish();
    m_dir.reset();
  }

  // --- The copy made a slice at a time ------------------------------------------------------

  void snapshotFollowsEdits_data()
  {
    QTest::addColumn<QString>("edit");
    for (const char *edit : {"typing at the start", "typing in the middle", "typing at the end", "Enter and Backspace",
                             "deleting across paragraphs", "bold", "paragraph alignment", "a new list", "undo"})
      QTest::newRow(edit) << QString::fromLatin1(edit);
  }

  // Edited between its slices, the copy is the document as it is when the copy is whole: the
  // same RTF, byte for byte.
  void snapshotFollowsEdits()
  {
    QFETCH(QString, edit);
    m_form->NewExecute();
    idle();
    TRichEdit *editor = m_form->activeDocumentWindow()->EditMDI;
    QTextDocument *document = editor->document();
    {
      QTextCursor cursor(document);
      QTextCharFormat bold;
      bold.setFontWeight(QFont::Bold);
      QTextCharFormat italic;
      italic.setFontItalic(true);
      for (int i = 0; i < 8000; ++i) {
        cursor.insertText(QStringLiteral("Paragraphe %1 ").arg(i));
        cursor.insertText(QStringLiteral("gras "), bold);
        cursor.insertText(QStringLiteral("italique"), italic);
        cursor.insertText(QStringLiteral(" fin"), QTextCharFormat());
        if (i % 50 == 10)
          cursor.createList(QTextListFormat::ListDisc);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
      }
    }
    int step = 0;
    QByteArray expected;
    QByteArray copied;
    bool done = false;
    auto editOnce = [&] {
      ++step;
      QTextCursor cursor(document);
      const int middle = document->characterCount() / 2 + step * 7;
      if (edit == QLatin1String("typing at the start")) {
        cursor.insertText(QStringLiteral("a"));
      } else if (edit == QLatin1String("typing in the middle")) {
        cursor.setPosition(middle);
        cursor.insertText(QStringLiteral("m"));
      } else if (edit == QLatin1String("typing at the end")) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("z"));
      } else if (edit == QLatin1String("Enter and Backspace")) {
        cursor.setPosition(middle);
        cursor.insertBlock();
        if (step % 2)
          cursor.deletePreviousChar();
      } else if (edit == QLatin1String("deleting across paragraphs")) {
        cursor.setPosition(std::max(0, document->characterCount() - 3000 * step));
        cursor.setPosition(cursor.position() + 400, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
      } else if (edit == QLatin1String("bold")) {
        cursor.setPosition(step * 3000 % (document->characterCount() - 100));
        cursor.setPosition(cursor.position() + 50, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontUnderline(step % 2);
        cursor.mergeCharFormat(format);
      } else if (edit == QLatin1String("paragraph alignment")) {
        cursor.setPosition(step * 5000 % (document->characterCount() - 100));
        QTextBlockFormat format;
        format.setAlignment(step % 2 ? Qt::AlignRight : Qt::AlignHCenter);
        cursor.mergeBlockFormat(format);
      } else if (edit == QLatin1String("a new list")) {
        cursor.setPosition(step * 4000 % (document->characterCount() - 100));
        cursor.createList(QTextListFormat::ListDecimal);
      } else if (edit == QLatin1String("undo")) {
        cursor.setPosition(middle);
        cursor.insertText(QStringLiteral("u"));
        if (step % 3 == 0)
          document->undo();
      }
    };
    new tesmo::recovery::SnapshotBuilder(
        document,
        [&](QTextDocument *copy) {
          QVERIFY(copy);
          expected = tesmo::rtf::writeRtf(document);
          copied = tesmo::rtf::writeRtf(copy);
          delete copy;
          done = true;
        },
        editor);
    // An edit at every turn of the event loop, between the slices.
    QTimer edits;
    edits.setInterval(0);
    connect(&edits, &QTimer::timeout, this, [&] {
      if (!done)
        editOnce();
    });
    edits.start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    if (tesmo::recovery::snapshotsInSlices())
      QVERIFY(step > 2); // edited while it was made
    QCOMPARE(copied.size(), expected.size());
    QVERIFY(copied == expected);
  }

  // --- Killed while typing ----------------------------------------------------------------

  void killedWhileTyping_data()
  {
    QTest::addColumn<bool>("frozenFirst");
    QTest::addColumn<int>("typingMs");
    // Moments anywhere from before the first copy to well past several of them; frozen, it has
    // made its first copies (the first is due 8 s after the first change).
    QRandomGenerator random(1919);
    for (int run = 0; run < 18; ++run) {
      const int ms = 500 + int(random.bounded(11500));
      QTest::addRow("SIGKILL after %d ms", ms) << false << ms;
    }
    for (int run = 0; run < 2; ++run) {
      const int ms = 9000 + int(random.bounded(2000));
      QTest::addRow("SIGSTOP after %d ms, a second instance, then SIGKILL", ms) << true << ms;
    }
  }

  // Each run types into a small titled document, a 10 MB titled document and two untitled ones.
  void killedWhileTyping()
  {
    QFETCH(bool, frozenFirst);
    QFETCH(int, typingMs);
    const QString small = path(QStringLiteral("petit.rtf"));
    const QString big = path(QStringLiteral("grand.rtf"));
    QVERIFY(writeFile(small, rtfDocument(200, "petit")));
    QVERIFY(writeFile(big, rtfDocument(10'000'000, "grand")));
    {
      const int run = 0;
      const QString state = path(QStringLiteral("state-%1").arg(run));
      QProcess typing;
      QProcessEnvironment env = childEnvironment(QStringLiteral("type"), state);
      env.insert(QStringLiteral("TESMO_RECOVERY_UNTITLED"), QStringLiteral("2"));
      typing.setProcessEnvironment(env);
      typing.start(QCoreApplication::applicationFilePath(), {small, big});
      QVERIFY(typing.waitForStarted());
      QMap<int, QPair<qsizetype, uint>> base;
      QTRY_VERIFY_WITH_TIMEOUT(typing.canReadLine() || typing.state() != QProcess::Running, 60000);
      while (true) {
        QTRY_VERIFY_WITH_TIMEOUT(typing.canReadLine() || typing.state() != QProcess::Running, 60000);
        const QList<QByteArray> fields = typing.readLine().trimmed().split('\t');
        if (fields.value(0) == "ready")
          break;
        QCOMPARE(fields.value(0), QByteArray("base"));
        base[fields.value(1).toInt()] = {fields.value(2).toLongLong(), fields.value(3).toUInt()};
      }
      QCOMPARE(base.size(), 4);
      // A moment anywhere from before the first copy to well past several of them.
      QTest::qWait(typingMs);
      if (frozenFirst) {
        ::kill(pid_t(typing.processId()), SIGSTOP);
        QTest::qWait(300);
        // The frozen instance still holds its copies: they are not offered to another.
        const RecoveryRun second = startAgain(state, QString());
        QVERIFY2(second.dialogs.isEmpty(), qPrintable(second.dialogs.join(QLatin1Char(','))));
        QVERIFY(!copiesUnder(state).isEmpty());
      }
      const qint64 killedAt = nowMs();
      ::kill(pid_t(typing.processId()), SIGKILL);
      QVERIFY(typing.waitForFinished(10000));

      // What each window was given, and when.
      QMap<int, QList<QPair<qint64, QString>>> typed;
      for (const QByteArray &line : typing.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 4 && fields[0] == "typed")
          typed[fields[1].toInt()].append({fields[2].toLongLong(), QString::fromUtf8(fields[3])});
      }
      const RecoveryRun again = startAgain(state, QStringLiteral("Recover"));
      QVERIFY2(again.errors.isEmpty() || !again.errors.contains(QLatin1String("ASSERT")), qPrintable(again.errors));
      const qint64 kept = 10'500; // the copy at least every 10 s, and the time it takes
      // Windows 0 and 1 are the files, 2 and 3 the untitled documents (Sans Nom3, Sans Nom4).
      const QStringList captions{small, big, QStringLiteral("Sans Nom3"), QStringLiteral("Sans Nom4")};
      for (int window = 0; window < 4; ++window) {
        QString all;
        QString mustHave;
        for (const auto &[at, word] : typed.value(window)) {
          all += word;
          if (at < killedAt - kept)
            mustHave = all;
        }
        const auto found = std::find_if(again.windows.cbegin(), again.windows.cend(),
                                        [&](const Recovered &r) { return r.caption == captions[window]; });
        const QByteArray what = QStringLiteral("run %1, window %2 (%3 ms of typing)")
                                    .arg(run).arg(captions[window]).arg(typingMs).toUtf8();
        QVERIFY2(found != again.windows.cend() || mustHave.isEmpty(), what.constData());
        if (found == again.windows.cend())
          continue;
        QVERIFY2(found->modified, what.constData());
        // The file's own text, then what was typed at its end: all of it up to a few seconds
        // before the kill, nothing that was not typed.
        // What was typed starts with the window's first word.
        const auto [length, hash] = base.value(window);
        const QString first = typed.value(window).isEmpty() ? QString() : typed.value(window).first().second;
        const qsizetype start = first.isEmpty() ? -1 : found->text.indexOf(first, std::max<qsizetype>(0, length - 2));
        const QString text = start < 0 ? QString() : found->text.mid(start);
        QVERIFY2(std::abs((start < 0 ? found->text.size() : start) - length) <= 2, what.constData());
        QVERIFY2(all.startsWith(text), (what + " recovered: " + text.right(80).toUtf8()).constData());
        QVERIFY2(text.size() >= mustHave.size(),
                 (what + " missing: " + all.mid(text.size()).left(200).toUtf8()).constData());
      }
      // Offered once: taken, the copies are this instance's, and it ended normally.
      QVERIFY(copiesUnder(state).isEmpty());
    }
  }

  // "Plus tard" keeps the copies and asks again at the next start, "Supprimer" removes them,
  // and a document named on the command line still opens after the question.
  void laterThenDiscard()
  {
    const QString file = path(QStringLiteral("lettre.rtf"));
    QVERIFY(writeFile(file, rtfDocument(300, "lettre")));
    const QString state = path(QStringLiteral("state"));
    QProcess typing;
    QProcessEnvironment env = childEnvironment(QStringLiteral("type"), state);
    env.insert(QStringLiteral("TESMO_RECOVERY_UNTITLED"), QStringLiteral("1"));
    typing.setProcessEnvironment(env);
    typing.start(QCoreApplication::applicationFilePath(), {file});
    QVERIFY(typing.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(copiesUnder(state).size() == 2, 30000);
    ::kill(pid_t(typing.processId()), SIGKILL);
    QVERIFY(typing.waitForFinished(10000));
    const QByteArray before = readFile(file);

    const RecoveryRun later = startAgain(state, QStringLiteral("Later"), {file});
    QCOMPARE(later.dialogs, QStringList{QStringLiteral("QDialog Tesmo")});
    QCOMPARE(later.windows.size(), 1); // the command-line file, after the question
    QCOMPARE(later.windows[0].caption, file);
    QVERIFY(!later.windows[0].modified);
    QCOMPARE(copiesUnder(state).size(), 2);
    QCOMPARE(readFile(file), before); // the file is not touched by the copies

    const RecoveryRun discard = startAgain(state, QStringLiteral("Discard"));
    QCOMPARE(discard.dialogs, QStringList{QStringLiteral("QDialog Tesmo")});
    QVERIFY(discard.windows.isEmpty());
    QVERIFY(copiesUnder(state).isEmpty());
    QVERIFY(startAgain(state, QString()).dialogs.isEmpty());
  }

  // --- Saves that rewrite a file where it stands ---------------------------------------------

  // A file with a second name is rewritten where it stands; killed as that write begins, the
  // program leaves either the whole new file or a copy of the new content, offered at the next
  // start under the file's name.
  void killedWhileRewritingInPlace()
  {
    const QString file = path(QStringLiteral("lié.rtf"));
    const QString other = path(QStringLiteral("autre-nom.rtf"));
    const QByteArray old = rtfDocument(24'000'000);
    for (int run = 0; run < 3; ++run) {
      QVERIFY(writeFile(file, old));
      QFile::remove(other);
      QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()) == 0);
      struct stat before {};
      QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);
      const QString state = path(QStringLiteral("save-state-%1").arg(run));
      QProcess saving;
      QProcessEnvironment env = childEnvironment(QStringLiteral("save"), state);
      env.insert(QStringLiteral("TESMO_RECOVERY_SIZE"), QString::number(20'000'000));
      saving.setProcessEnvironment(env);
      saving.start(QCoreApplication::applicationFilePath(), {file});
      QVERIFY(saving.waitForStarted());
      // At the first change of the file: the rewrite has begun (nothing else touches it).
      const pid_t child = pid_t(saving.processId());
      for (int spins = 0; spins < 2'000'000 && ::kill(child, 0) == 0; ++spins) {
        struct stat now {};
        ::stat(QFile::encodeName(file).constData(), &now);
        if (now.st_size != before.st_size || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
            now.st_mtim.tv_sec != before.st_mtim.tv_sec)
          break;
        ::usleep(20);
      }
      ::kill(pid_t(saving.processId()), SIGKILL);
      QVERIFY(saving.waitForFinished(10000));
      const QByteArray onDisk = readFile(file);
      const bool whole = onDisk.contains("nouveau contenu") && !onDisk.contains("ancien") && onDisk.trimmed().endsWith('}');
      const RecoveryRun again = startAgain(state, QStringLiteral("Recover"));
      qInfo("run %d: the file is %s; %d document(s) offered", run, whole ? "whole and new" : "cut short",
            int(again.windows.size()));
      if (whole && again.windows.isEmpty())
        continue; // the rewrite was over before the kill
      QCOMPARE(again.windows.size(), 1);
      QCOMPARE(again.windows[0].caption, file);
      QVERIFY(again.windows[0].modified);
      QVERIFY(again.windows[0].text.startsWith(QStringLiteral("nouveau contenu du document enregistré")));
      QVERIFY(again.windows[0].text.size() >= 20'000'000 - 100);
      QVERIFY(!again.windows[0].text.contains(QStringLiteral("ancien")));
    }
  }

  // --- The state folder ----------------------------------------------------------------------

  void unusableStateFolder_data()
  {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full") << "full" << "le disque est plein";
    QTest::newRow("read-only") << "read-only" << "le disque est en lecture seule";
    QTest::newRow("file-size limit") << "fsize" << "le fichier dépasse la taille permise";
  }

  // Copies stop with one hint in the status bar and no message box; saving goes on as before.
  void unusableStateFolder()
  {
    QFETCH(QString, limit);
    QFETCH(QString, reason);
    const bool readOnly = limit == QLatin1String("read-only");
    m_form.reset();
    RecoveryStore::instance()->finish();
    const QString mount = path(QStringLiteral("etat"));
    QVERIFY(QDir().mkpath(mount));
    Tmpfs tmpfs(mount, 64, readOnly);
    if (!tmpfs.mounted())
      QSKIP("no tmpfs can be mounted here");
    qputenv("XDG_STATE_HOME", QFile::encodeName(mount));
    if (limit == QLatin1String("full")) {
      // The folders fit, a copy of a few hundred kilobytes does not.
      QFile filler(mount + QStringLiteral("/remplissage"));
      QVERIFY(filler.open(QIODevice::WriteOnly));
      filler.write(QByteArray(40 * 1024, 'r'));
      filler.close();
    }
    RecoveryStore::setIntervals(50, 200);
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    idle();
    ModalAnswers answers;
    m_form->NewExecute();
    idle();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    struct rlimit unlimited {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    if (limit == QLatin1String("fsize")) {
      const struct rlimit small = {32 * 1024, unlimited.rlim_max};
      QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    auto restore = qScopeGuard([&unlimited] { ::setrlimit(RLIMIT_FSIZE, &unlimited); });
    for (int i = 0; i < 5; ++i) {
      child->EditMDI->setSelText(QString(60'000, QLatin1Char('x')) + QStringLiteral(" fin\n"));
      QTRY_VERIFY(m_form->StatusBar->SimplePanel());
      QTest::qWait(300);
    }
    restore.dismiss();
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    QCOMPARE(answers.shown().size(), 0);
    QVERIFY(m_form->StatusBar->SimpleText().startsWith(QStringLiteral("Les copies de secours ne peuvent pas être écrites dans « ") +
                                                       mount + QStringLiteral("/tesmo/recovery » (")));
    QVERIFY2(m_form->StatusBar->SimpleText().contains(QStringLiteral("recovery » (") + reason + QStringLiteral(") ;")),
             qPrintable(m_form->StatusBar->SimpleText()));
    // Saving works as before.
    const QString saved = path(QStringLiteral("enregistré.rtf"));
    answers.choose(saved);
    m_form->FileSave->trigger();
    QCOMPARE(child->Caption(), saved);
    QVERIFY(!child->EditMDI->Modified());
    QVERIFY(readFile(saved).contains("fin"));
  }

  // --- A file changed behind the editor's back -----------------------------------------------

  void fileChangedOnDisk_data()
  {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("overwritten");
    QTest::newRow("rewritten, Non: nothing written") << "rewritten" << int(QMessageBox::No) << false;
    QTest::newRow("rewritten, Oui: replaced") << "rewritten" << int(QMessageBox::Yes) << true;
    QTest::newRow("replaced by a new file, Non") << "renamed over" << int(QMessageBox::No) << false;
    QTest::newRow("removed: written again, no question") << "removed" << -1 << true;
    QTest::newRow("untouched: no question") << "untouched" << -1 << true;
  }

  void fileChangedOnDisk()
  {
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(bool, overwritten);
    const QString file = path(QStringLiteral("partagé.rtf"));
    QVERIFY(writeFile(file, "{\\rtf1 premier\\par}"));
    TMDIChildForm *child = open(file);
    child->EditMDI->moveCursor(QTextCursor::End);
    child->EditMDI->setSelText(QStringLiteral(" du document"));
    const QByteArray theirs = "{\\rtf1 ecrit par un autre programme\\par}";
    if (change == QLatin1String("rewritten")) {
      QVERIFY(writeFile(file, theirs));
    } else if (change == QLatin1String("renamed over")) {
      QVERIFY(writeFile(file + QStringLiteral(".new"), theirs));
      QVERIFY(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(), QFile::encodeName(file).constData()) == 0);
    } else if (change == QLatin1String("removed")) {
      QVERIFY(QFile::remove(file));
    }
    ModalAnswers answers;
    if (answer >= 0)
      answers.press(QMessageBox::StandardButton(answer));
    m_form->FileSave->trigger();
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(answers.shown().size(), answer >= 0 ? 1 : 0);
    if (answer >= 0) {
      const ShownDialog &question = answers.shown().first();
      QCOMPARE(question.title, QStringLiteral("Confirmation"));
      QCOMPARE(question.text, QStringLiteral("Le fichier partagé.rtf a été modifié par un autre programme depuis "
                                             "son ouverture. Voulez-vous le remplacer ?"));
      QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
      QCOMPARE(question.icon, QMessageBox::NoIcon);
    }
    QCOMPARE(readFile(file) == theirs, !overwritten);
    QCOMPARE(child->EditMDI->Modified(), !overwritten);
    if (overwritten) {
      QVERIFY(readFile(file).contains("du document"));
      // Saved: the next save is ours to make without a question.
      child->EditMDI->setSelText(QStringLiteral(" encore"));
      ModalAnswers none;
      m_form->FileSave->trigger();
      QCOMPARE(none.shown().size(), 0);
    }
  }

  // --- Opening a linked file -----------------------------------------------------------------

  void openingALinkedProgram_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("asked");
    QTest::newRow("executable file") << "outil" << QByteArray("\x7f" "ELF") << true << true;
    QTest::newRow("script without the executable bit") << "lancer" << QByteArray("#!/bin/sh\necho\n") << false << true;
    QTest::newRow("desktop launcher") << "appli.desktop" << QByteArray("[Desktop Entry]\nExec=true\n") << false << true;
    QTest::newRow("shell script by its extension") << "installer.sh" << QByteArray("echo\n") << false << true;
    QTest::newRow("data file: opened at once") << "notes.txt" << QByteArray("des notes\n") << false << false;
  }

  void openingALinkedProgram()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(bool, asked);
    const QString target = path(name);
    QVERIFY(writeFile(target, content));
    if (executable)
      QVERIFY(QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner));
    m_form->NewExecute();
    idle();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    InsertLinkedFiles(child->EditMDI, {target});
    child->EditMDI->setSelStart(0);
    child->EditMDI->setSelLength(1);
    const QString question = QStringLiteral("Le fichier lié %1 est un programme. Voulez-vous vraiment l'ouvrir ?").arg(target);
    // The desktop's opener is asked through Qt's services, which this platform declines aloud.
    const QString handedOver = QStringLiteral("This plugin does not support QPlatformServices::openDocument() for '%1'.")
                                   .arg(QUrl::fromLocalFile(target).toString());
    if (asked) {
      // Non: that question alone, and nothing opened.
      QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(handedOver)));
      ModalAnswers answers;
      answers.press(QMessageBox::No);
      QTest::keyClick(child->EditMDI, Qt::Key_Return);
      QCOMPARE(answers.shown().size(), 1);
      QCOMPARE(answers.shown().at(0).title, QStringLiteral("Confirmation"));
      QCOMPARE(answers.shown().at(0).text, question);
      QCOMPARE(answers.shown().at(0).buttons, QMessageBox::Yes | QMessageBox::No);
      QCOMPARE(answers.shown().at(0).icon, QMessageBox::NoIcon);
      QCOMPARE(child->EditMDI->Text().size(), 1); // Enter asked; it typed no line break
    }
    // Oui, or a data file at once: handed to the desktop's opener (which says it could not).
    QTest::ignoreMessage(QtWarningMsg, qPrintable(handedOver));
    ModalAnswers answers;
    if (asked)
      answers.press(QMessageBox::Yes);
    answers.press(QMessageBox::Ok);
    QTest::keyClick(child->EditMDI, Qt::Key_Return);
    QCOMPARE(answers.shown().value(0).text == question, asked);
    QCOMPARE(child->EditMDI->Text().size(), 1);
  }
};

int main(int argc, char **argv)
{
  const QByteArray mode = qgetenv(kChildSwitch);
  if (mode == "type")
    return typingChild(argc, argv);
  if (mode == "recover")
    return recoveringChild(argc, argv);
  if (mode == "save")
    return savingChild(argc, argv);
  TesmoApplication app(argc, argv);
  TestRecovery test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_recovery.moc"
