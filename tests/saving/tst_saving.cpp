// Documents kept whole by the file commands: a save that fails (full disk, size limit) says so
// and leaves the old file as it was; a save keeps what the file is (owner, group, permissions,
// symbolic and hard links, a folder the user cannot write to); a damaged file opens with one
// message; the hourglass shows only while a file is read or written; a document saved during a
// cancelled quit stays saved.
//
// The saves under faults run the real Save and Save As commands in a child process of this
// program (the same executable, told by TESMO_SAVING_CHILD), so that a file-size limit or an
// unprivileged user binds that child alone.

#include "ChildWinUnit.h"
#include "CommonCtrls.h"
#include "controls/Controls.h"
#include "MainUnit.h"
#include "ModalAnswers.h"
#include "TesmoApplication.h"
#include "richedit/TRichEdit.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
const char kChildSwitch[] = "TESMO_SAVING_CHILD";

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

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

struct stat statOf(const QString &path)
{
  struct stat st {};
  ::stat(encoded(path).constData(), &st);
  return st;
}

// Text of about `size` characters, in words.
QString documentText(int size)
{
  QString text;
  text.reserve(size + 16);
  for (int i = 0; text.size() < size; ++i)
    text += QStringLiteral("mot%1 ").arg(i % 1000);
  return text.left(size);
}

// An old document on disk, in RTF as another program would have left it.
QByteArray oldDocument(int size)
{
  QByteArray body;
  while (body.size() < size)
    body += "ancien contenu du document, ";
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 " + body.left(size) + "\\par}";
}

QStringList entries(const QString &folder)
{
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A small tmpfs of its own, mounted while the object lives (only where mounting is allowed).
class Tmpfs {
public:
  explicit Tmpfs(const QString &path, int kilobytes) : m_path(path)
  {
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
    m_mounted = ::mount("tmpfs", encoded(path).constData(), "tmpfs", 0, options.constData()) == 0;
  }
  ~Tmpfs()
  {
    if (m_mounted)
      ::umount2(encoded(m_path).constData(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs &) = delete;
  Tmpfs &operator=(const Tmpfs &) = delete;
  bool mounted() const { return m_mounted; }

  // Fills the file system up to `free` bytes left (whole pages).
  bool fillLeaving(qint64 free) const
  {
    const QByteArray filler = encoded(m_path + QStringLiteral("/remplissage"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
      return false;
    const QByteArray page(4096, 'r');
    qint64 size = 0;
    while (::write(fd, page.constData(), page.size()) == page.size())
      size += page.size();
    const bool ok = ::ftruncate(fd, size > free ? size - free : 0) == 0;
    ::close(fd);
    struct statvfs fs {};
    return ok && ::statvfs(encoded(m_path).constData(), &fs) == 0 &&
           qint64(fs.f_bavail) * qint64(fs.f_frsize) <= free + 4096;
  }

private:
  QString m_path;
  bool m_mounted = false;
};

// What the child saw and left: the message boxes, the window's modified flag and caption.
struct ChildResult {
  int exitCode = -1;
  QList<QStringList> boxes; // {caption, text}
  bool modified = false;
  QString caption;
  QString errors;
};

struct SaveRun {
  QString open;        // the file the window opens first (empty: a new untitled document)
  QString command;     // "Save" or "SaveAs"
  QString target;      // the name typed into the Save dialog
  int textSize = 1000; // characters of the new text
  qint64 sizeLimit = 0;
  uid_t uid = 0;       // 0: the test's own user
};

ChildResult runChild(const SaveRun &run)
{
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
  env.insert(QStringLiteral("TESMO_SAVING_OPEN"), run.open);
  env.insert(QStringLiteral("TESMO_SAVING_COMMAND"), run.command);
  env.insert(QStringLiteral("TESMO_SAVING_TARGET"), run.target);
  env.insert(QStringLiteral("TESMO_SAVING_TEXT"), QString::number(run.textSize));
  env.insert(QStringLiteral("TESMO_SAVING_FSIZE"), QString::number(run.sizeLimit));
  env.insert(QStringLiteral("TESMO_SAVING_UID"), QString::number(run.uid));
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {});
  ChildResult result;
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished();
    result.errors = QStringLiteral("child did not finish");
    return result;
  }
  result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  result.errors = QString::fromUtf8(child.readAllStandardError());
  const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
  for (const QString &line : lines) {
    QStringList fields = line.split(QLatin1Char('\t'));
    for (QString &field : fields)
      field.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    if (fields.value(0) == QLatin1String("box") && fields.size() == 3)
      result.boxes.append({fields.at(1), fields.at(2)});
    else if (fields.value(0) == QLatin1String("modified"))
      result.modified = fields.value(1) == QLatin1String("1");
    else if (fields.value(0) == QLatin1String("caption"))
      result.caption = fields.value(1);
  }
  return result;
}

// The child: opens a window, replaces its text, runs Save or Save As as the user would (typing
// the name, answering Yes to the overwrite question), reports what it saw on standard output.
int childMain(int argc, char **argv)
{
  const auto number = [](const char *name) { return qEnvironmentVariable(name).toLongLong(); };
  if (const uid_t uid = static_cast<uid_t>(number("TESMO_SAVING_UID")); uid != 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
      std::perror("dropping to the unprivileged user");
      return 3;
    }
  }
  QApplication app(argc, argv);
  SetUpApplication(app);
  app.setQuitOnLastWindowClosed(false);
  TMainForm form;
  form.show();
  idle();
  const QString open = qEnvironmentVariable("TESMO_SAVING_OPEN");
  if (open.isEmpty())
    form.NewExecute();
  else
    form.OpenDocumentWindow(open);
  TMDIChildForm *child = form.activeDocumentWindow();
  if (!child)
    return 4;
  child->EditMDI->selectAll();
  child->EditMDI->setSelText(documentText(int(number("TESMO_SAVING_TEXT"))));
  idle();

  // Every box shown is recorded; those left without an answer (the error message) are closed.
  ModalAnswers answers;
  const bool saveAs = qEnvironmentVariable("TESMO_SAVING_COMMAND") == QLatin1String("SaveAs");
  if (saveAs)
    answers.choose(qEnvironmentVariable("TESMO_SAVING_TARGET")).press(QMessageBox::Yes);
  if (const qint64 limit = number("TESMO_SAVING_FSIZE"); limit > 0) {
    // Writes past the limit fail with EFBIG (as they would on a full disk), root's too: the
    // editor's own set-up keeps the signal from killing it.
    const struct rlimit small = {rlim_t(limit), rlim_t(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
      return 5;
  }
  (saveAs ? form.FileSaveAs : form.FileSave)->trigger();

  for (const ShownDialog &shown : answers.shown()) {
    if (shown.className == QLatin1String("QFileDialog"))
      continue;
    QString text = shown.text;
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("box\t%s\t%s\n", qPrintable(shown.title), qPrintable(text));
  }
  std::printf("modified\t%d\ncaption\t%s\n", child->EditMDI->Modified() ? 1 : 0, qPrintable(child->Caption()));
  std::fflush(stdout);
  child->EditMDI->setModified(false); // the window closes without a question
  return 0;
}

// A POSIX access list in the kernel's form: owner rw, user `uid` rw, group r, mask rw, others r.
QByteArray accessList(quint32 uid)
{
  QByteArray blob;
  const auto le = [&blob](quint32 v, int bytes) {
    for (int b = 0; b < bytes; ++b)
      blob += char((v >> (8 * b)) & 0xFF);
  };
  le(2, 4); // version
  const struct {
    quint16 tag, perm;
    quint32 id;
  } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, uid}, {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
  for (const auto &e : entries)
    le(e.tag, 2), le(e.perm, 2), le(e.id, 4);
  return blob;
}

QByteArray attribute(const QString &path, const char *name)
{
  QByteArray value(4096, '\0');
  const ssize_t n = ::getxattr(encoded(path).constData(), name, value.data(), size_t(value.size()));
  return n < 0 ? QByteArray() : value.left(n);
}

QByteArray pngData()
{
  QImage image(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

QByteArray pictureDocument(const char *kind, const QByteArray &data)
{
  return QByteArray("{\\rtf1 avant {\\pict\\") + kind + "\\picw40\\pich30 " + data.toHex() + "} apr\\'e8s\\par}";
}

QString cannotSave(const QString &name, const QString &message)
{
  return QStringLiteral("Tesmo ne peut enregistrer : %1\nMessage d'erreur : %2").arg(name, message);
}

} // namespace

class TestSaving : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<TMainForm> m_form;

  QString path(const QString &name) const { return m_dir->filePath(name); }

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
    // An unprivileged child must reach the files prepared for it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                     QFile::ExeGroup));
  }

  void cleanup()
  {
    if (m_form)
      for (TMDIChildForm *child : m_form->documentWindows())
        child->EditMDI->setModified(false);
    m_form.reset();
    // Folders made read-only by a test go back to normal, so that they can be removed.
    QDirIterator it(m_dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
      ::chmod(encoded(it.next()).constData(), 0755);
    m_dir.reset();
  }

  // --- Saves that fail -------------------------------------------------------------------------

  void failedSaveKeepsTheOldFile_data()
  {
    QTest::addColumn<QString>("limit"); // "tmpfs": a nearly full disk; "fsize": a file-size limit
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("newName");  // Save As to a name that does not exist yet
    QTest::addColumn<int>("textSize");

    // Qt's write buffer is 16 KB: a smaller document reaches the disk only when the file is
    // committed, a larger one while it is written.
    for (const char *limit : {"tmpfs", "fsize"}) {
      for (const int size : {10000, 100000}) {
        const char *which = size < 16384 ? "smaller than the buffer" : "larger than the buffer";
        QTest::addRow("%s, Save, document %s", limit, which) << limit << "Save" << false << size;
        QTest::addRow("%s, Save As over the file, document %s", limit, which) << limit << "SaveAs" << false << size;
        QTest::addRow("%s, Save As to a new name, document %s", limit, which) << limit << "SaveAs" << true << size;
      }
    }
  }

  void failedSaveKeepsTheOldFile()
  {
    QFETCH(QString, limit);
    QFETCH(QString, command);
    QFETCH(bool, newName);
    QFETCH(int, textSize);

    const QString folder = path(QStringLiteral("disque"));
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<Tmpfs> disk;
    if (limit == QLatin1String("tmpfs")) {
      disk = std::make_unique<Tmpfs>(folder, 256);
      if (!disk->mounted())
        QSKIP("mounting a tmpfs is not permitted here (the file-size rows cover the same writes)");
    }
    const QString file = folder + QStringLiteral("/lettre.rtf");
    const QByteArray old = oldDocument(3000);
    QVERIFY(writeFile(file, old));
    if (disk)
      QVERIFY(disk->fillLeaving(4096)); // "a few kilobytes free"
    const QStringList before = entries(folder);

    SaveRun run;
    run.open = file;
    run.command = command;
    run.target = newName ? folder + QStringLiteral("/copie.rtf") : file;
    run.textSize = textSize;
    run.sizeLimit = disk ? 0 : 4096;
    const ChildResult result = runChild(run);
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));

    const QString reason = disk ? QStringLiteral("Le disque est plein.") : QStringLiteral("Le fichier dépasse la taille permise.");
    const QString shownName = newName ? QStringLiteral("copie.rtf") : QStringLiteral("lettre.rtf");
    QList<QStringList> expected;
    if (command == QLatin1String("SaveAs") && !newName)
      expected.append({QStringLiteral("Confirmation"), QStringLiteral("Ecraser : lettre.rtf")});
    expected.append({QStringLiteral("Tesmo"), cannotSave(shownName, reason)});
    QCOMPARE(result.boxes, expected);
    QVERIFY(result.modified);
    QCOMPARE(result.caption, file);
    QCOMPARE(readFile(file), old);
    QCOMPARE(entries(folder), before); // no temporary file, no empty copy left behind
  }

  // The same child, with room enough, saves: the rows above fail for the reason they name.
  void saveWithRoomSucceeds()
  {
    const QString folder = path(QStringLiteral("disque"));
    QVERIFY(QDir().mkpath(folder));
    Tmpfs disk(folder, 512);
    if (!disk.mounted())
      QSKIP("mounting a tmpfs is not permitted here");
    const QString file = folder + QStringLiteral("/lettre.rtf");
    QVERIFY(writeFile(file, oldDocument(3000)));
    SaveRun run;
    run.open = file;
    run.command = QStringLiteral("Save");
    run.textSize = 100000;
    run.sizeLimit = 1 << 20;
    const ChildResult result = runChild(run);
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QCOMPARE(result.boxes, QList<QStringList>());
    QVERIFY(!result.modified);
    QVERIFY(readFile(file).contains(documentText(100000).right(40).toLatin1()));
    QCOMPARE(entries(folder), QStringList({QStringLiteral("lettre.rtf")}));
  }

  // --- What the file is, kept ------------------------------------------------------------------

  void saveKeepsWhatTheFileIs_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<uint>("uid");
    const struct {
      const char *kind;
      const char *what;
    } cases[] = {
        {"folder-read-only", "writable file in a folder the user cannot write to"},
        {"owner", "owner, group and permissions kept"},
        {"symlink", "symbolic link: its target written, the link kept"},
        {"hardlinks", "file with two names keeps both"},
        {"dangling-symlink", "symbolic link to a file not yet made creates that file"},
        {"attributes", "access list and extended attributes kept"},
    };
    for (const auto &c : cases) {
      QTest::addRow("%s, as the test's user", c.what) << c.kind << 0u;
      QTest::addRow("%s, as an unprivileged user", c.what) << c.kind << uint(kNobody);
    }
  }

  void saveKeepsWhatTheFileIs()
  {
    QFETCH(QString, kind);
    QFETCH(uint, uid);
    if (::geteuid() != 0 && (uid != 0 || kind == QLatin1String("owner")))
      QSKIP("becoming another user or giving files away needs root");
    const uid_t user = uid ? uid_t(uid) : ::geteuid();
    const gid_t group = uid ? gid_t(uid) : ::getegid();

    // A folder the user may write to (the rename could be used), holding the file or its link.
    const QString folder = path(QStringLiteral("dossier"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chown(encoded(folder).constData(), user, group) == 0);
    const QString file = folder + QStringLiteral("/lettre.rtf");
    QString saved = file; // the name the window has
    const QByteArray old = oldDocument(2000);
    if (kind != QLatin1String("dangling-symlink"))
      QVERIFY(writeFile(file, old));
    uid_t owner = user;
    gid_t ownerGroup = group;
    mode_t mode = 0644;
    QString other;

    if (kind == QLatin1String("folder-read-only")) {
      mode = 0664;
      if (::geteuid() == 0)
        QVERIFY(::chown(encoded(folder).constData(), 0, 0) == 0);
      QVERIFY(::chmod(encoded(folder).constData(), 0555) == 0);
    } else if (kind == QLatin1String("owner")) {
      owner = 4321;
      ownerGroup = 4322;
      mode = 0646; // writable by the unprivileged user through "others"
    } else if (kind == QLatin1String("symlink")) {
      const QString real = path(QStringLiteral("ailleurs"));
      QVERIFY(QDir().mkpath(real));
      QVERIFY(QFile::rename(file, real + QStringLiteral("/vrai.rtf")));
      QVERIFY(::symlink("../ailleurs/vrai.rtf", encoded(file).constData()) == 0);
      QVERIFY(::lchown(encoded(file).constData(), user, group) == 0);
      other = real + QStringLiteral("/vrai.rtf");
      mode = 0604;
    } else if (kind == QLatin1String("hardlinks")) {
      other = folder + QStringLiteral("/autre-nom.rtf");
      QVERIFY(::link(encoded(file).constData(), encoded(other).constData()) == 0);
    } else if (kind == QLatin1String("dangling-symlink")) {
      other = folder + QStringLiteral("/a-venir.rtf");
      QVERIFY(::symlink("a-venir.rtf", encoded(file).constData()) == 0);
      QVERIFY(::lchown(encoded(file).constData(), user, group) == 0);
    }
    const QString data = other.isEmpty() || kind == QLatin1String("hardlinks") ? file : other;
    if (QFile::exists(data)) {
      QVERIFY(::chown(encoded(data).constData(), owner, ownerGroup) == 0);
      QVERIFY(::chmod(encoded(data).constData(), mode) == 0);
    }
    const QByteArray acl = accessList(4321);
    if (kind == QLatin1String("attributes")) {
      if (::setxattr(encoded(data).constData(), "user.tesmo", "rouge", 5, 0) != 0 ||
          ::setxattr(encoded(data).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
        QSKIP("this file system keeps no extended attributes");
      mode = statOf(data).st_mode & 07777; // the access list's mask is the group's bits
    }
    const struct stat before = statOf(data);

    SaveRun run;
    run.open = saved;
    run.command = QStringLiteral("Save");
    run.textSize = 30000;
    run.uid = uid;
    const ChildResult result = runChild(run);
    if (result.exitCode == 3)
      QSKIP("this system does not let the test become an unprivileged user");
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QCOMPARE(result.boxes, QList<QStringList>());
    QVERIFY(!result.modified);

    const QByteArray written = readFile(data);
    QVERIFY(written.startsWith("{\\rtf"));
    QVERIFY(written.contains(documentText(30000).right(40).toLatin1()));
    const struct stat after = statOf(data);
    if (kind == QLatin1String("dangling-symlink")) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      QCOMPARE(after.st_uid, user); // a new file is the user's, as any new file
      QCOMPARE(after.st_mode & 07777, 0666 & ~mask);
    } else {
      QCOMPARE(after.st_uid, owner);
      QCOMPARE(after.st_gid, ownerGroup);
      QCOMPARE(after.st_mode & 07777, mode);
      QCOMPARE(after.st_nlink, before.st_nlink);
    }
    if (kind.endsWith(QLatin1String("symlink"))) {
      QVERIFY(QFileInfo(file).isSymLink());
      QCOMPARE(QFileInfo(file).canonicalFilePath(), QFileInfo(other).canonicalFilePath());
    }
    if (kind == QLatin1String("attributes")) {
      QCOMPARE(attribute(data, "user.tesmo"), QByteArray("rouge"));
      QCOMPARE(attribute(data, "system.posix_acl_access"), acl);
    }
    if (kind == QLatin1String("hardlinks")) {
      QCOMPARE(statOf(other).st_ino, after.st_ino);
      QCOMPARE(readFile(other), written);
    }
    const QStringList expectedEntries = kind == QLatin1String("hardlinks")
                                            ? QStringList({QStringLiteral("autre-nom.rtf"), QStringLiteral("lettre.rtf")})
                                        : kind == QLatin1String("dangling-symlink")
                                            ? QStringList({QStringLiteral("a-venir.rtf"), QStringLiteral("lettre.rtf")})
                                            : QStringList({QStringLiteral("lettre.rtf")});
    QCOMPARE(entries(folder), expectedEntries);
  }

  // Where the file must be rewritten where it stands, a write that fails is reported with what
  // became of the file: untouched when the room could not be had, put back when it can be.
  void failedRewriteInPlace_data()
  {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<uint>("uid");
    QTest::addColumn<QString>("consequence"); // empty: the save stopped before a byte changed
    QTest::addColumn<bool>("oldFileKept");

    const QString putBack = QStringLiteral(" Le fichier a dû être réécrit directement, car il porte plusieurs noms "
                                           "(liens physiques), et cette écriture a échoué : son contenu d'avant a été "
                                           "rétabli.");
    const QString lost = QStringLiteral(" Le fichier a dû être réécrit directement, car il porte plusieurs noms "
                                        "(liens physiques), et cette écriture a échoué : il est maintenant incomplet. "
                                        "Le document reste ouvert : enregistrez-le sous un autre nom.");
    QTest::newRow("full disk: no room taken, file untouched") << "tmpfs" << 0u << QString() << true;
    QTest::newRow("limit below the new size: file untouched") << "fsize-grow" << 0u << QString() << true;
    QTest::newRow("limit inside the old file: overwritten part put back") << "fsize-inside" << 0u << putBack << true;
    QTest::newRow("limit inside the old file, as an unprivileged user") << "fsize-inside" << uint(kNobody) << putBack << true;
    QTest::newRow("write-only file cannot be put back: told so") << "fsize-inside-writeonly" << uint(kNobody) << lost << false;
  }

  void failedRewriteInPlace()
  {
    QFETCH(QString, limit);
    QFETCH(uint, uid);
    QFETCH(QString, consequence);
    QFETCH(bool, oldFileKept);
    if (uid != 0 && ::geteuid() != 0)
      QSKIP("becoming an unprivileged user needs root");

    const QString folder = path(QStringLiteral("disque"));
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<Tmpfs> disk;
    if (limit == QLatin1String("tmpfs")) {
      disk = std::make_unique<Tmpfs>(folder, 256);
      if (!disk->mounted())
        QSKIP("mounting a tmpfs is not permitted here");
    }
    const bool inside = limit.startsWith(QLatin1String("fsize-inside"));
    const QString file = folder + QStringLiteral("/lettre.rtf");
    const QString other = folder + QStringLiteral("/autre-nom.rtf");
    const QByteArray old = oldDocument(inside ? 40000 : 3000);
    QVERIFY(writeFile(file, old));
    QVERIFY(::link(encoded(file).constData(), encoded(other).constData()) == 0);
    if (uid != 0) {
      QVERIFY(::chown(encoded(folder).constData(), uid, uid) == 0);
      QVERIFY(::chown(encoded(file).constData(), uid, uid) == 0);
    }
    const bool writeOnly = limit.endsWith(QLatin1String("writeonly"));
    if (writeOnly)
      QVERIFY(::chmod(encoded(file).constData(), 0222) == 0);
    if (disk)
      QVERIFY(disk->fillLeaving(4096));
    const QStringList before = entries(folder);

    SaveRun run;
    // A file the user cannot read is not opened: the new document is saved over it by name.
    run.open = writeOnly ? QString() : file;
    run.command = writeOnly ? QStringLiteral("SaveAs") : QStringLiteral("Save");
    run.target = file;
    run.textSize = 20000;
    run.sizeLimit = disk ? 0 : 8192;
    run.uid = uid;
    const ChildResult result = runChild(run);
    if (result.exitCode == 3)
      QSKIP("this system does not let the test become an unprivileged user");
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));

    const QString reason = disk ? QStringLiteral("Le disque est plein.") : QStringLiteral("Le fichier dépasse la taille permise.");
    QVERIFY(!result.boxes.isEmpty());
    QCOMPARE(result.boxes.last(), QStringList({QStringLiteral("Tesmo"), cannotSave(QStringLiteral("lettre.rtf"), reason + consequence)}));
    QVERIFY(result.modified);
    if (writeOnly)
      QVERIFY(::chmod(encoded(file).constData(), 0644) == 0);
    QCOMPARE(readFile(file) == old, oldFileKept);
    QCOMPARE(statOf(file).st_ino, statOf(other).st_ino);
    QCOMPARE(entries(folder), before);
  }

  // A new file in a folder the user cannot write to is refused with the folder's reason; one
  // that exists but is protected is refused as protected, and stays as it was.
  void refusedSaves_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("new file in a read-only folder")
        << "new" << QStringLiteral("Vous n'avez pas le droit d'écrire dans le dossier « %1 ».");
    QTest::newRow("read-only file in a read-only folder") << "protected" << QStringLiteral("Le fichier est protégé en écriture.");
  }

  void refusedSaves()
  {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Refused to an unprivileged user (root writes anywhere).
    const uid_t uid = ::geteuid() == 0 ? kNobody : 0;
    const QString folder = path(QStringLiteral("lecture"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/lettre.rtf");
    const QByteArray old = oldDocument(2000);
    QVERIFY(writeFile(file, old));
    if (uid)
      QVERIFY(::chown(encoded(file).constData(), uid, uid) == 0);
    QVERIFY(::chmod(encoded(file).constData(), 0444) == 0);
    QVERIFY(::chmod(encoded(folder).constData(), 0555) == 0);

    SaveRun run;
    run.open = file;
    run.command = QStringLiteral("SaveAs");
    run.target = kind == QLatin1String("new") ? folder + QStringLiteral("/neuf.rtf") : file;
    run.uid = uid;
    const ChildResult result = runChild(run);
    if (result.exitCode == 3)
      QSKIP("this system does not let the test become an unprivileged user");
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QVERIFY(!result.boxes.isEmpty());
    QCOMPARE(result.boxes.last().at(1),
             cannotSave(QFileInfo(run.target).fileName(), message.contains(QLatin1String("%1")) ? message.arg(folder) : message));
    QVERIFY(result.modified);
    QCOMPARE(readFile(file), old);
    QCOMPARE(entries(folder), QStringList({QStringLiteral("lettre.rtf")}));
  }

  // --- Damaged files ---------------------------------------------------------------------------

  void damagedFileIsToldOnce_data()
  {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text"); // what still shows
    QTest::newRow("unbalanced braces") << QByteArray("{\\rtf1 {\\b gras} reste") << QStringLiteral("gras reste");
    QTest::newRow("cut off in the middle of a group")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 d\\'e9but {\\i du texte") << QStringLiteral("début du texte");
    QTest::newRow("truncated binary data") << QByteArray("{\\rtf1 avant {\\*\\blob\\bin200 abc}}") << QStringLiteral("avant");
    QTest::newRow("closing brace too many") << QByteArray("{\\rtf1 un}} deux}") << QStringLiteral("un");
    QTest::newRow("picture data cut off") << pictureDocument("pngblip", pngData().left(pngData().size() / 2))
                                          << QStringLiteral("avant");
    QTest::newRow("object data unreadable")
        << QByteArray("{\\rtf1 avant {\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 01050000020000}"
                      "{\\result objet}} apr\\'e8s\\par}")
        << QStringLiteral("avant");
    QTest::newRow("picture data that is no picture") << pictureDocument("jpegblip", QByteArray(300, 'j'))
                                                     << QStringLiteral("avant");
  }

  void damagedFileIsToldOnce()
  {
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    const QString file = path(QStringLiteral("abîmé.rtf"));
    QVERIFY(writeFile(file, content));
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    idle();

    // Told over the document as it was read: shown, and not marked modified.
    ModalAnswers answers;
    QString markWhenTold = QStringLiteral("pas encore");
    answers.then([&](QDialog *box) {
      markWhenTold = m_form->StatusBar->Panels.at(1)->Text();
      box->accept();
    });
    m_form->OpenDocumentWindow(file);
    QTRY_COMPARE(answers.shown().size(), 1);
    QCOMPARE(answers.unexpected(), 0);
    const ShownDialog &told = answers.shown().at(0);
    QCOMPARE(told.title, QStringLiteral("Tesmo"));
    QCOMPARE(told.icon, QMessageBox::NoIcon);
    QCOMPARE(told.buttons, QMessageBox::Ok);
    const QString opening = QStringLiteral("Tesmo a ouvert avec des erreurs : abîmé.rtf\nMessage d'erreur : Le fichier est "
                                           "endommagé ou incomplet. Ce qui a pu être lu est affiché, mais une partie du "
                                           "document peut manquer ou être mal rendue. Si vous l'enregistrez, le fichier "
                                           "sera remplacé par ce qui est affiché.\nDétail : ");
    QVERIFY2(told.text.startsWith(opening), qPrintable(told.text));
    QCOMPARE(markWhenTold, QString());

    // The document is there, not modified: whether to save it over the file is the user's choice.
    TMDIChildForm *child = m_form->activeDocumentWindow();
    QVERIFY(child);
    QCOMPARE(child->Caption(), file);
    QVERIFY2(child->EditMDI->Text().contains(text), qPrintable(child->EditMDI->Text()));
    QVERIFY(!child->EditMDI->Modified());
    QCOMPARE(m_form->StatusBar->Panels.at(1)->Text(), QString());
    QCOMPARE(readFile(file), content);
    m_form->FileSave->trigger();
    QCOMPARE(answers.shown().size(), 1); // nothing asked again
    QVERIFY(readFile(file) != content);
  }

  // Files written by other programs, and a sound picture, open without a word.
  void soundFilesOpenSilently_data()
  {
    QTest::addColumn<QByteArray>("content");
    const QDir corpus(QDir::cleanPath(QStringLiteral(TESMO_TEST_DATA "/../../rtf/data/corpus")));
    const QStringList files = corpus.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files)
      QTest::newRow(qPrintable(name)) << readFile(corpus.filePath(name));
    QTest::newRow("whole picture") << pictureDocument("pngblip", pngData());
  }

  void soundFilesOpenSilently()
  {
    QFETCH(QByteArray, content);
    const QString file = path(QStringLiteral("sain.rtf"));
    QVERIFY(writeFile(file, content));
    auto edit = std::make_unique<TRichEdit>();
    ModalAnswers answers;
    QVERIFY(LoadDocumentFile(edit->Lines(), file));
    QCOMPARE(edit->Lines().Warnings(), QStringList());
    idle();
    QCOMPARE(answers.shown().size(), 0);
  }

  // --- The hourglass ---------------------------------------------------------------------------

  void hourglassOnlyWhileReadingOrWriting()
  {
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    idle();
    const auto cursorNow = [] {
      return QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    };
    QList<Qt::CursorShape> cursors; // at each box, in turn
    const auto record = [&](QMessageBox::StandardButton button) {
      return [&cursors, cursorNow, button](QDialog *dialog) {
        cursors.append(cursorNow());
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (box && box->button(button))
          box->button(button)->click();
        else
          dialog->reject();
      };
    };

    // Reading: the hourglass while the file is read, not over the damaged-file message.
    const QString damaged = path(QStringLiteral("abîmé.rtf"));
    QVERIFY(writeFile(damaged, "{\\rtf1 {\\b gras"));
    auto edit = std::make_unique<TRichEdit>();
    Qt::CursorShape whileReading = Qt::ArrowCursor;
    connect(edit.get(), &TRichEdit::Change, this, [&] { whileReading = cursorNow(); });
    {
      ModalAnswers answers;
      answers.then(record(QMessageBox::Ok));
      QVERIFY(LoadDocumentFile(edit->Lines(), damaged));
      QTRY_COMPARE(answers.shown().size(), 1);
    }
    QCOMPARE(whileReading, Qt::WaitCursor);

    // Writing: not over the overwrite question, the error message or the close question.
    m_form->NewExecute();
    TMDIChildForm *child = m_form->activeDocumentWindow();
    child->EditMDI->setSelText(QStringLiteral("texte"));
    idle();
    {
      ModalAnswers answers;
      answers.choose(damaged).then(record(QMessageBox::Yes));                                 // Ecraser : …
      m_form->FileSaveAs->trigger();
      answers.choose(path(QStringLiteral("absent/doc.rtf"))).then(record(QMessageBox::Ok)); // the folder is missing
      m_form->FileSaveAs->trigger();
      answers.then(record(QMessageBox::Cancel));                                            // Voulez-vous enregistrer…
      child->EditMDI->setSelText(QStringLiteral(" encore"));
      child->parentWidget()->close();
      QCOMPARE(answers.unexpected(), 0);
      QCOMPARE(answers.shown().size(), 5);
      QCOMPARE(answers.shown().at(3).text,
               cannotSave(QStringLiteral("doc.rtf"), QStringLiteral("Le dossier « %1 » n'existe pas.").arg(path(QStringLiteral("absent")))));
    }
    QCOMPARE(cursors, QList<Qt::CursorShape>({Qt::ArrowCursor, Qt::ArrowCursor, Qt::ArrowCursor, Qt::ArrowCursor}));
    QVERIFY(readFile(damaged).contains("texte"));
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // --- Quit cancelled after a save -------------------------------------------------------------

  void quitCancelledKeepsWhatWasSaved_data()
  {
    QTest::addColumn<bool>("untitled");
    QTest::newRow("titled document saved under its name") << false;
    QTest::newRow("untitled document saved under a chosen name") << true;
  }

  void quitCancelledKeepsWhatWasSaved()
  {
    QFETCH(bool, untitled);
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    idle();
    const QString first = path(QStringLiteral("un.rtf"));
    if (untitled) {
      m_form->NewExecute();
    } else {
      QVERIFY(writeFile(first, "{\\rtf1 un\\par}"));
      m_form->OpenDocumentWindow(first);
    }
    TMDIChildForm *saved = m_form->activeDocumentWindow();
    QTest::keyClicks(saved->EditMDI, QStringLiteral("premier "));
    m_form->NewExecute();
    TMDIChildForm *other = m_form->activeDocumentWindow();
    QTest::keyClicks(other->EditMDI, QStringLiteral("second "));
    idle();

    ModalAnswers answers;
    answers.press(QMessageBox::Yes);
    if (untitled)
      answers.choose(first);
    answers.press(QMessageBox::Cancel);
    m_form->Quit->trigger();
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(answers.pending(), 0);
    QVERIFY(m_form->isVisible());
    QVERIFY(readFile(first).contains("premier"));

    // Saved, and seen so: no "Modifié", Undo back to its first look and disabled.
    QVERIFY(!saved->EditMDI->Modified());
    QVERIFY(other->EditMDI->Modified());
    m_form->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(saved->parentWidget()));
    idle();
    QCOMPARE(m_form->StatusBar->Panels.at(1)->Text(), QString());
    QVERIFY(!m_form->Undo->isEnabled());
    QCOMPARE(m_form->Undo->text(), QStringLiteral("&Annuler"));

    // The next Quit asks about the other document alone.
    const QString otherCaption = other->Caption();
    answers.press(QMessageBox::No);
    m_form->Quit->trigger();
    QCOMPARE(answers.unexpected(), 0);
    QCOMPARE(answers.shown().size(), untitled ? 4 : 3);
    QVERIFY(answers.shown().last().text.contains(otherCaption));
    QVERIFY(!m_form->isVisible());
  }
};

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsSet(kChildSwitch))
    return childMain(argc, argv);
  QApplication app(argc, argv);
  TestSaving test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_saving.moc"
