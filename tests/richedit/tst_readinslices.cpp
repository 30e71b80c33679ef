// A big RTF file is shown from its first paragraphs and read on in slices from the event loop:
// meanwhile it cannot be changed or saved, in the end it is what a read in one go makes of the
// file, and an editor that goes mid-read stops the read.

#include "Error.h"
#include "layout/DocumentLayout.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfMappedFile.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Short paragraphs in mixed bold, italic and colours, a bulleted one every fifty, a table now
// and then: several megabytes, many batches and slices.
QByteArray bigRtf(bool damaged, qsizetype size = 4 * 1024 * 1024, const QByteArray &font = "Times New Roman")
{
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 " + font + ";}{\\f1 Arial;}}"
                   "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green0\\blue160;}\n";
  for (int i = 0; rtf.size() < size; ++i) {
    if (i % 50 == 0)
      rtf += "\\pard\\fi-360\\li720{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}";
    else
      rtf += "\\pard";
    rtf += " Paragraphe " + QByteArray::number(i) + " {\\b gras} {\\i\\cf1 italique rouge} {\\f1\\fs28\\cf2 Arial bleu} caf\\'e9.";
    if (i % 700 == 0)
      rtf += "\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl A\\cell B\\cell\\row\\pard";
    rtf += "\\par\n";
  }
  if (!damaged)
    rtf += "}";
  return rtf;
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &data)
{
  const QString path = dir.filePath(QStringLiteral("gros.rtf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
    return {};
  return path;
}

} // namespace

class TestReadInSlices : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void readOnlyUntilWholeThenAsInOneGo_data();
  void readOnlyUntilWholeThenAsInOneGo();
  void editorGoingMidReadStopsTheRead();
  void smallFileIsWholeAtOnce();
  void mappedFileReadsAsItsBytes();
  void fileCutShortWhileMappedIsDamagedNotFatal();
};

void TestReadInSlices::readOnlyUntilWholeThenAsInOneGo_data()
{
  QTest::addColumn<bool>("damaged");
  QTest::addColumn<QByteArray>("font");
  QTest::newRow("sound file") << false << QByteArray("Times New Roman");
  QTest::newRow("file cut short") << true << QByteArray("Times New Roman");
  // A face whose lines are set as LibreOffice sets them once the whole file is in.
  QTest::newRow("Carlito") << false << QByteArray("Carlito");
}

void TestReadInSlices::readOnlyUntilWholeThenAsInOneGo()
{
  if (!tesmo::richedit::DocumentLayout::wanted())
    QSKIP("Read in slices only with the editor's own document layout");
  QFETCH(bool, damaged);
  QFETCH(QByteArray, font);
  QTemporaryDir dir;
  const QByteArray data = bigRtf(damaged, 4 * 1024 * 1024, font);
  const QString path = writeFile(dir, data);
  QVERIFY(!path.isEmpty());

  TRichEdit edit;
  edit.resize(600, 400);
  edit.show();
  QSignalSpy refused(&edit, &TRichEdit::EditRefused);
  QSignalSpy finished(&edit, &TRichEdit::LoadFinished);
  QSignalSpy progress(&edit, &TRichEdit::LoadProgress);
  edit.Lines().LoadFromFile(path);
  edit.setModified(false);
  QVERIFY(edit.Loading());
  QVERIFY(edit.Lines().Warnings().isEmpty()); // told at the end
  QVERIFY(!edit.document()->isEmpty());       // the first paragraphs are there at once

  // Every way of changing the text is refused and said so; the caret still moves.
  const QString before = edit.document()->toRawText().left(200);
  edit.setFocus();
  QTest::keyClick(&edit, Qt::Key_X);
  QTest::keyClick(&edit, Qt::Key_Return);
  QTest::keyClick(&edit, Qt::Key_Delete);
  edit.setSelText(QStringLiteral("remplacé"));
  edit.SelAttributes().setStyleMember(fsBold, true);
  edit.Paragraph().setAlignment(TParaAttributes::taCenter);
  QCOMPARE(refused.size(), 6);
  QCOMPARE(edit.document()->toRawText().left(200), before);
  QTest::keyClick(&edit, Qt::Key_Right);
  QCOMPARE(edit.textCursor().position(), 1);
  // At the end of what is read so far, the caret stays there as the rest comes in.
  QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
  const int end = edit.textCursor().position();
  QVERIFY(end > 1);
  QVERIFY_THROWS_EXCEPTION(tesmo::Error, edit.Lines().SaveToFile(dir.filePath(QStringLiteral("copie.rtf"))));
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("copie.rtf"))));

  // The document grows while it stays unmodified.
  const int firstBlocks = edit.document()->blockCount();
  QTRY_VERIFY_WITH_TIMEOUT(!edit.Loading() || edit.document()->blockCount() > firstBlocks, 60000);
  QVERIFY(!edit.Modified());
  QTRY_VERIFY_WITH_TIMEOUT(!edit.Loading(), 120000);
  QCOMPARE(finished.size(), 1);
  QVERIFY(progress.size() >= 2);
  QCOMPARE(progress.last().at(0).toInt(), 100);
  QVERIFY(!edit.Modified());
  QVERIFY(!edit.CanUndo());
  QCOMPARE(edit.textCursor().position(), end);
  QCOMPARE(edit.textCursor().anchor(), end); // no selection over what came in after it
  QVERIFY(end < edit.document()->characterCount() / 2);

  QTextDocument oneGo;
  oneGo.setDefaultFont(edit.document()->defaultFont());
  const tesmo::rtf::ReadResult result = tesmo::rtf::readRtf(data, &oneGo);
  QCOMPARE(edit.Lines().Warnings(), result.warnings);
  QCOMPARE(!result.warnings.isEmpty(), damaged);
  QCOMPARE(edit.document()->blockCount(), oneGo.blockCount());
  QCOMPARE(edit.document()->toRawText(), oneGo.toRawText());
  QCOMPARE(tesmo::rtf::writeRtf(edit.document()), tesmo::rtf::writeRtf(&oneGo));
  for (QTextBlock block = edit.document()->begin(), other = oneGo.begin(); block.isValid(); block = block.next(), other = other.next())
    QVERIFY2(block.blockFormat() == other.blockFormat(), qPrintable(QString::number(block.blockNumber())));

  // Then an ordinary document: edits, undo, save.
  QTest::keyClick(&edit, Qt::Key_Y);
  QCOMPARE(refused.size(), 6);
  QVERIFY(edit.Modified());
  QVERIFY(edit.CanUndo());
  edit.Lines().SaveToFile(dir.filePath(QStringLiteral("copie.rtf")));
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("copie.rtf"))));
}

void TestReadInSlices::editorGoingMidReadStopsTheRead()
{
  if (!tesmo::richedit::DocumentLayout::wanted())
    QSKIP("Read in slices only with the editor's own document layout");
  QTemporaryDir dir;
  const QString path = writeFile(dir, bigRtf(false));
  QVERIFY(!path.isEmpty());
  for (int slices : {0, 3}) {
    auto edit = std::make_unique<TRichEdit>();
    edit->show();
    QSignalSpy finished(edit.get(), &TRichEdit::LoadFinished);
    edit->Lines().LoadFromFile(path);
    QVERIFY(edit->Loading());
    for (int i = 0; i < slices; ++i)
      QCoreApplication::processEvents();
    edit.reset(); // joins the reading thread, with nothing told
    QCOMPARE(finished.size(), 0);
  }
  // Another file loaded into the same editor mid-read takes the place of the first.
  TRichEdit edit;
  edit.Lines().LoadFromFile(path);
  QVERIFY(edit.Loading());
  const QString small = dir.filePath(QStringLiteral("petit.rtf"));
  QFile file(small);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("{\\rtf1\\ansi Petit.\\par}");
  file.close();
  edit.Lines().LoadFromFile(small);
  QVERIFY(!edit.Loading());
  QVERIFY(!edit.isReadOnly());
  QCOMPARE(edit.document()->toPlainText(), QStringLiteral("Petit."));
}

void TestReadInSlices::smallFileIsWholeAtOnce()
{
  QTemporaryDir dir;
  QByteArray data = bigRtf(false);
  data.truncate(data.lastIndexOf("\\par\n", tesmo::rtf::kReadInSlicesFrom - 3) + 4);
  data += "}";
  const QString path = writeFile(dir, data);
  TRichEdit edit;
  QSignalSpy progress(&edit, &TRichEdit::LoadProgress);
  edit.Lines().LoadFromFile(path);
  QVERIFY(!edit.Loading());
  QCOMPARE(progress.size(), 0);
  QVERIFY(edit.document()->toRawText().endsWith(QStringLiteral("caf\u00e9.")));
}

QTEST_MAIN(TestReadInSlices)
// A mapped file gives back the pages the read has passed: the document is the same, and the
// bytes are still the file's when looked at again.
void TestReadInSlices::mappedFileReadsAsItsBytes()
{
  QTemporaryDir dir;
  const QByteArray data = bigRtf(false, 24 * 1024 * 1024);
  const QString path = writeFile(dir, data);
  QVERIFY(!path.isEmpty());
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  QVERIFY(fd >= 0);
  const std::shared_ptr<tesmo::rtf::MappedFile> file = tesmo::rtf::MappedFile::map(fd);
  ::close(fd);
  QVERIFY(file);
  QCOMPARE(file->size(), data.size());

  QTextDocument mapped;
  QTextDocument fromBytes;
  const tesmo::rtf::ReadResult mappedResult = tesmo::rtf::readRtf(file, &mapped);
  const tesmo::rtf::ReadResult bytesResult = tesmo::rtf::readRtf(data, &fromBytes);
  QVERIFY(mappedResult.ok);
  QCOMPARE(mappedResult.warnings, bytesResult.warnings);
  QCOMPARE(mapped.toRawText(), fromBytes.toRawText());
  QCOMPARE(tesmo::rtf::writeRtf(&mapped), tesmo::rtf::writeRtf(&fromBytes));
  file->passed(static_cast<std::size_t>(data.size()));
  QVERIFY(file->bytes() == data);

  // And read in slices from it.
  QTextDocument sliced;
  tesmo::rtf::ProgressiveRead read(file, &sliced);
  while (!read.buildFor(std::chrono::milliseconds(5))) {
  }
  QCOMPARE(read.result().warnings, bytesResult.warnings);
  QCOMPARE(sliced.toRawText(), fromBytes.toRawText());
}

// Another program cuts the file short while the editor has it mapped: the pages past the new end
// would stop the program with a bus error; they read as zeros and the read tells of the damage.
void TestReadInSlices::fileCutShortWhileMappedIsDamagedNotFatal()
{
  QTemporaryDir dir;
  const QByteArray data = bigRtf(false, 8 * 1024 * 1024);
  const QString path = writeFile(dir, data);
  QVERIFY(!path.isEmpty());
  const qsizetype kept = 3 * 1024 * 1024 + 123;
  for (const bool sliced : {false, true}) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const std::shared_ptr<tesmo::rtf::MappedFile> file = tesmo::rtf::MappedFile::map(fd);
    QVERIFY(file);
    QCOMPARE(::ftruncate(fd, kept), 0);
    ::close(fd);

    QTextDocument document;
    tesmo::rtf::ReadResult result;
    if (sliced) {
      tesmo::rtf::ProgressiveRead read(file, &document);
      while (!read.buildFor(std::chrono::milliseconds(5))) {
      }
      result = read.result();
    } else {
      result = tesmo::rtf::readRtf(file, &document);
    }
    QVERIFY(file->cutShort());
    QVERIFY2(result.warnings.contains(QStringLiteral("Le fichier a été raccourci par un autre programme pendant sa lecture")),
             qPrintable(result.warnings.join(QLatin1Char('\n'))));
    // What the file still holds is read as it was.
    QTextDocument whole;
    (void)tesmo::rtf::readRtf(data.left(kept), &whole);
    QCOMPARE(document.toPlainText(), whole.toPlainText());
    QVERIFY(writeFile(dir, data) == path); // whole again for the next round
  }
}

#include "tst_readinslices.moc"
