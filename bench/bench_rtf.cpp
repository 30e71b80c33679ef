// Speed and memory of the RTF engine on a large document: reading, writing, and loading into
// the editor up to its first screen. Each measure runs in a fresh process of its own so that
// its peak memory is its own.
//
//   bench_rtf                     make (or reuse) the 10 MB file, run every measure, print a table
//   bench_rtf --file F            the same on a file of your own
//   bench_rtf --generate F [--own-generator]   only write the file (LibreOffice, else our writer)
//   bench_rtf --measure read|write|load --file F   one measure, one line of key=value results

#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfMappedFile.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace {

constexpr int kParagraphs = 20000;

long peakRssKb()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void printResult(const QString &measure, const std::map<QString, QString> &values)
{
  QString line = QStringLiteral("measure=") + measure;
  for (const auto &[key, value] : values)
    line += u' ' + key + u'=' + value;
  line += QStringLiteral(" maxrss_kb=%1").arg(peakRssKb());
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

QByteArray readFile(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    std::exit(2);
  }
  return file.readAll();
}

QString mbPerSecond(qint64 bytes, double ms)
{
  return QString::number(bytes / 1e6 / (ms / 1e3), 'f', 1);
}

// --- the document --------------------------------------------------------------------------------

const char *const kWords[] = {
    "Le", "rapport", "annuel", "présente", "les", "résultats", "de", "l'exercice", "écoulé", "avec",
    "une", "attention", "particulière", "aux", "coûts", "énergétiques", "et", "à", "la", "trésorerie",
    "qui", "reste", "solide", "malgré", "un", "contexte", "économique", "difficile", "pour", "nos",
    "équipes", "françaises", "comme", "européennes", "dont", "l'engagement", "mérite", "d'être", "salué",
};
constexpr int kWordCount = int(std::size(kWords));

// A paragraph of about 150 characters: plain text with bold, italic, underlined, coloured,
// resized and other-font spans, as office documents have them.
struct Span {
  QString text;
  int style; // 0 plain, 1 bold, 2 italic, 3 underline, 4 colour, 5 size, 6 font, 7 bold italic
};

QList<Span> paragraphSpans(int index)
{
  QList<Span> spans;
  int w = index * 7;
  for (int s = 0; s < 6; ++s) {
    QString text;
    const int words = s % 2 == 0 ? 5 : 3;
    for (int i = 0; i < words; ++i) {
      text += QString::fromUtf8(kWords[w++ % kWordCount]);
      text += u' ';
    }
    spans.append({text, s % 2 == 0 ? 0 : 1 + (s / 2 + index) % 7});
  }
  spans.last().text = QStringLiteral("n° %1.").arg(index + 1);
  return spans;
}

QByteArray generatedHtml()
{
  QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>bench</title></head><body>\n";
  html.reserve(12 << 20);
  bool inList = false;
  for (int p = 0; p < kParagraphs; ++p) {
    const bool listItem = p % 10 >= 7; // three bullets in every ten paragraphs
    if (listItem != inList) {
      html += listItem ? "<ul>\n" : "</ul>\n";
      inList = listItem;
    }
    html += listItem ? "<li>" : p % 10 == 3 ? "<p style=\"text-align:center\">" : p % 10 == 5 ? "<p style=\"text-align:justify; margin-left:0.5in\">" : "<p>";
    for (const Span &s : paragraphSpans(p)) {
      static const char *const open[] = {"", "<b>", "<i>", "<u>", "<span style=\"color:#c00000\">",
                                         "<span style=\"font-size:14pt\">", "<span style=\"font-family:'Courier New'\">", "<b><i>"};
      static const char *const close[] = {"", "</b>", "</i>", "</u>", "</span>", "</span>", "</span>", "</i></b>"};
      html += open[s.style];
      html += s.text.toHtmlEscaped().toUtf8();
      html += close[s.style];
    }
    html += listItem ? "</li>\n" : "</p>\n";
  }
  if (inList)
    html += "</ul>\n";
  html += "</body></html>\n";
  return html;
}

void buildDocument(QTextDocument &doc)
{
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPointSize(12);
  doc.setDefaultFont(font);
  QTextCursor c(&doc);
  QTextCharFormat formats[8];
  formats[1].setFontWeight(QFont::Bold);
  formats[2].setFontItalic(true);
  formats[3].setFontUnderline(true);
  formats[4].setForeground(QColor(0xc0, 0, 0));
  formats[5].setFontPointSize(14);
  formats[6].setFontFamilies({QStringLiteral("Courier New")});
  formats[7].setFontWeight(QFont::Bold);
  formats[7].setFontItalic(true);
  QTextListFormat bullets;
  bullets.setStyle(QTextListFormat::ListDisc);
  QTextList *list = nullptr;
  c.beginEditBlock();
  for (int p = 0; p < kParagraphs; ++p) {
    QTextBlockFormat bf;
    if (p % 10 == 3)
      bf.setAlignment(Qt::AlignHCenter);
    if (p % 10 == 5) {
      bf.setAlignment(Qt::AlignJustify);
      bf.setLeftMargin(48);
    }
    const bool listItem = p % 10 >= 7;
    if (listItem) {
      bf.setLeftMargin(48);
      bf.setProperty(tesmo::model::ListFirstLineOffset, -24.0);
    }
    if (p == 0)
      c.setBlockFormat(bf);
    else
      c.insertBlock(bf);
    if (listItem) {
      if (!list)
        list = c.createList(bullets);
      else
        list->add(c.block());
    } else {
      list = nullptr;
    }
    for (const Span &s : paragraphSpans(p))
      c.insertText(s.text, formats[s.style]);
  }
  c.endEditBlock();
}

bool generateWithLibreOffice(const QString &target)
{
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty())
    return false;
  QTemporaryDir dir;
  const QString html = dir.filePath(QStringLiteral("bench.html"));
  QFile file(html);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(generatedHtml());
  file.close();
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("--convert-to"), QStringLiteral("rtf:Rich Text Format"),
                          QStringLiteral("--outdir"), dir.path(), html});
  if (!process.waitForFinished(600000) || process.exitCode() != 0)
    return false;
  const QString produced = dir.filePath(QStringLiteral("bench.rtf"));
  QFile::remove(target);
  return QFile::copy(produced, target);
}

bool generateOwn(const QString &target)
{
  QTextDocument doc;
  buildDocument(doc);
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(tesmo::rtf::writeRtf(&doc));
  return true;
}

// --- the measures ---------------------------------------------------------------------------------

// The file mapped, as the editor reads a big document (the time counts from the mapping).
int measureRead(const QString &path)
{
  QTextDocument doc;
  QElapsedTimer timer;
  timer.start();
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  const std::shared_ptr<tesmo::rtf::MappedFile> file = tesmo::rtf::MappedFile::map(fd);
  if (fd >= 0)
    ::close(fd);
  if (!file) {
    std::fprintf(stderr, "cannot map %s\n", qPrintable(path));
    return 2;
  }
  const tesmo::rtf::ReadResult result = tesmo::rtf::readRtf(file, &doc);
  const double ms = timer.nsecsElapsed() / 1e6;
  if (!result.ok)
    return 1;
  printResult(QStringLiteral("read"), {{QStringLiteral("ms"), QString::number(ms, 'f', 1)},
                                       {QStringLiteral("bytes"), QString::number(file->size())},
                                       {QStringLiteral("mbps"), mbPerSecond(file->size(), ms)},
                                       {QStringLiteral("paragraphs"), QString::number(doc.blockCount())}});
  return 0;
}

int measureWrite(const QString &path)
{
  QTextDocument doc;
  if (!tesmo::rtf::readRtf(readFile(path), &doc).ok)
    return 1;
  double best = 1e100;
  qsizetype size = 0;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer timer;
    timer.start();
    const QByteArray out = tesmo::rtf::writeRtf(&doc);
    best = std::min(best, timer.nsecsElapsed() / 1e6);
    size = out.size();
  }
  printResult(QStringLiteral("write"), {{QStringLiteral("ms"), QString::number(best, 'f', 1)},
                                        {QStringLiteral("bytes"), QString::number(size)},
                                        {QStringLiteral("mbps"), mbPerSecond(size, best)}});
  return 0;
}

// From the file name to the first screen drawn, as the editor opens a document.
int measureLoad(const QString &path)
{
  TRichEdit edit;
  edit.resize(1024, 768);
  edit.show();
  QCoreApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  try {
    edit.Lines().LoadFromFile(path);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "load failed: %s\n", e.what());
    return 1;
  }
  const double loaded = timer.nsecsElapsed() / 1e6;
  QImage screen(edit.viewport()->size(), QImage::Format_ARGB32);
  edit.viewport()->render(&screen);
  const double firstScreen = timer.nsecsElapsed() / 1e6;
  printResult(QStringLiteral("load"), {{QStringLiteral("ms"), QString::number(firstScreen, 'f', 1)},
                                       {QStringLiteral("read_ms"), QString::number(loaded, 'f', 1)},
                                       {QStringLiteral("paragraphs"), QString::number(edit.Lines().Count())}});
  return 0;
}

std::map<QString, QString> runMeasure(const QString &measure, const QString &file)
{
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), measure, QStringLiteral("--file"), file});
  process.waitForFinished(-1);
  std::map<QString, QString> values;
  const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  for (const QString &pair : out.split(u' ', Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(u'=');
    if (eq > 0)
      values[pair.left(eq)] = pair.mid(eq + 1);
  }
  if (process.exitCode() != 0)
    values[QStringLiteral("error")] = QStringLiteral("exit %1").arg(process.exitCode());
  return values;
}

} // namespace

int main(int argc, char *argv[])
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("RTF engine benchmark"));
  parser.addHelpOption();
  const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("RTF file to measure."), QStringLiteral("path"));
  const QCommandLineOption generateOption(QStringLiteral("generate"), QStringLiteral("Write the benchmark file and stop."), QStringLiteral("path"));
  const QCommandLineOption ownOption(QStringLiteral("own-generator"), QStringLiteral("Write the file with our writer, not LibreOffice."));
  const QCommandLineOption measureOption(QStringLiteral("measure"), QStringLiteral("One measure: read, write or load."), QStringLiteral("name"));
  parser.addOptions({fileOption, generateOption, ownOption, measureOption});
  parser.process(app);

  if (parser.isSet(measureOption)) {
    const QString measure = parser.value(measureOption);
    const QString file = parser.value(fileOption);
    if (measure == u"read")
      return measureRead(file);
    if (measure == u"write")
      return measureWrite(file);
    if (measure == u"load")
      return measureLoad(file);
    std::fprintf(stderr, "unknown measure %s\n", qPrintable(measure));
    return 2;
  }

  QString file = parser.value(fileOption);
  if (parser.isSet(generateOption) || file.isEmpty()) {
    const QString target = parser.isSet(generateOption) ? parser.value(generateOption)
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-20000-paragraphs.rtf"));
    if (parser.isSet(generateOption) || !QFileInfo::exists(target)) {
      const bool libreOffice = !parser.isSet(ownOption) && generateWithLibreOffice(target);
      if (!libreOffice && !generateOwn(target)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return 1;
      }
      std::fprintf(stderr, "wrote %s (%lld bytes) with %s\n", qPrintable(target), QFileInfo(target).size(),
                   libreOffice ? "LibreOffice" : "our writer");
    }
    if (parser.isSet(generateOption))
      return 0;
    file = target;
  }

  std::printf("File: %s (%.1f MB)\n\n", qPrintable(file), QFileInfo(file).size() / 1e6);
  std::printf("%-34s %10s %10s %12s\n", "measure", "time (ms)", "MB/s", "peak RSS (MB)");
  const struct {
    const char *name;
    const char *label;
  } measures[] = {{"read", "read (readRtf)"}, {"write", "write (writeRtf)"}, {"load", "load into TRichEdit + first screen"}};
  for (const auto &m : measures) {
    auto v = runMeasure(QString::fromLatin1(m.name), file);
    if (v.count(QStringLiteral("error"))) {
      std::printf("%-34s %s\n", m.label, qPrintable(v[QStringLiteral("error")]));
      continue;
    }
    std::printf("%-34s %10s %10s %12.1f\n", m.label, qPrintable(v[QStringLiteral("ms")]),
                v.count(QStringLiteral("mbps")) ? qPrintable(v[QStringLiteral("mbps")]) : "-",
                v[QStringLiteral("maxrss_kb")].toDouble() / 1024.0);
  }
  return 0;
}
