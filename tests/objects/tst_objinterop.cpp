// Our saved objects in LibreOffice and AbiWord: each peer turns the document into a PDF, and
// the pictures in that PDF must be the objects' pictures (a pasted picture object and an object
// of a class the peers do not know, each of a colour of its own).

#include "ObjectHost.h"

#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

constexpr int kTimeoutMs = 180000;

bool run(const QString &dir, const QString &program, const QStringList &arguments, QString *log)
{
  QProcess process;
  process.setWorkingDirectory(dir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir);
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted() || !process.waitForFinished(kTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    *log = program + QStringLiteral(" did not run or finish");
    return false;
  }
  *log = QString::fromLocal8Bit(process.readAll());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The colours at the middle of each picture of the PDF.
QList<QColor> pictureColours(const QString &dir, const QString &pdf, QString *log)
{
  QList<QColor> colours;
  const QString prefix = QDir(dir).filePath(QStringLiteral("img"));
  if (!run(dir, QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix}, log))
    return colours;
  for (const QFileInfo &file : QDir(dir).entryInfoList({QStringLiteral("img*.png")})) {
    const QImage image(file.filePath());
    if (!image.isNull() && image.width() > 4 && image.height() > 4)
      colours.append(image.pixelColor(image.width() / 2, image.height() / 2));
  }
  return colours;
}

bool hasColour(const QList<QColor> &colours, QColor wanted)
{
  for (const QColor &c : colours)
    if (std::abs(c.red() - wanted.red()) < 12 && std::abs(c.green() - wanted.green()) < 12
        && std::abs(c.blue() - wanted.blue()) < 12)
      return true;
  return false;
}

} // namespace

class TestObjInterop : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void peerShowsObjectPictures_data();
  void peerShowsObjectPictures();

private:
  QTemporaryDir m_dir;
  QString m_rtf;
};

const QColor kPasted(0xf0, 0x80, 0x10);
const QColor kOwnClass(0x10, 0xa0, 0x40);

void TestObjInterop::initTestCase()
{
  QVERIFY(m_dir.isValid());
  TRichEdit edit;
  const ComPtr<HostCallback> callback = tesmo::com::makeObject<HostCallback>();
  edit.Perform(EM_SETOLECALLBACK, 0, reinterpret_cast<qintptr>(static_cast<IRichEditOleCallback *>(callback.get())));
  edit.setPlainText(QStringLiteral("Image collée : "));
  edit.setSelStart(edit.Text().size());
  QImage image(90, 60, QImage::Format_RGB32);
  image.fill(kPasted);
  QApplication::clipboard()->setImage(image);
  edit.PasteFromClipboard();
  QCOMPARE(callback->log.newStorage, 1);
  edit.setSelText(QStringLiteral(" et un objet : "));

  IRichEditOle *ole = nullptr;
  edit.Perform(EM_GETOLEINTERFACE, 0, reinterpret_cast<qintptr>(&ole));
  const ComPtr<IRichEditOle> richOle = ComPtr<IRichEditOle>::adopt(ole);
  TREObject reo;
  reo.cp = REO_CP_SELECTION;
  reo.clsid = CLSID_ColourObject;
  reo.poleobj = tesmo::com::makeObject<ColourObject>(kOwnClass, SIZEL{2540, 1693});
  callback->GetNewStorage(reo.pstg.put());
  richOle->GetClientSite(reo.polesite.put());
  QCOMPARE(richOle->InsertObject(&reo), S_OK);

  m_rtf = m_dir.filePath(QStringLiteral("objets.rtf"));
  edit.Lines().SaveToFile(m_rtf);
}

void TestObjInterop::peerShowsObjectPictures_data()
{
  QTest::addColumn<QString>("peer");
  QTest::newRow("LibreOffice") << QStringLiteral("LibreOffice");
  QTest::newRow("AbiWord") << QStringLiteral("AbiWord");
}

void TestObjInterop::peerShowsObjectPictures()
{
  QFETCH(QString, peer);
  const QString program = QStandardPaths::findExecutable(peer == u"LibreOffice" ? QStringLiteral("soffice") : QStringLiteral("abiword"));
  if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
    QSKIP("the peer or pdfimages is not installed (scripts/test installs them)");
  const QString work = m_dir.filePath(peer);
  QVERIFY(QDir().mkpath(work));
  const QString pdf = QDir(work).filePath(QStringLiteral("objets.pdf"));
  QString log;
  if (peer == u"LibreOffice") {
    const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lo-profile"))).toString();
    QVERIFY2(run(work, program, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                 QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                 QStringLiteral("--outdir"), work, m_rtf}, &log),
             qPrintable(log));
  } else {
    QVERIFY2(run(work, program, {QStringLiteral("--to=pdf"), QStringLiteral("-o"), pdf, m_rtf}, &log), qPrintable(log));
  }
  QVERIFY2(QFileInfo(pdf).size() > 0, qPrintable(log));
  const QList<QColor> colours = pictureColours(work, pdf, &log);
  QString seen;
  for (const QColor &c : colours)
    seen += c.name() + u' ';
  qInfo().noquote() << peer << "pictures:" << seen;
  QVERIFY2(hasColour(colours, kPasted), qPrintable(QStringLiteral("pasted picture not shown; pictures: ") + seen + log));
  QVERIFY2(hasColour(colours, kOwnClass), qPrintable(QStringLiteral("object not shown; pictures: ") + seen + log));
}

QTEST_MAIN(TestObjInterop)
#include "tst_objinterop.moc"
