// Opening a document of many objects against the same document with plain pictures.
// Usage: bench_objects [COUNT] [RUNS]
// Builds both files from one picture object made by pasting a picture (a static picture in a
// compound-file storage), then times LoadFromFile into an editor whose host callback is
// installed first, as a document window's is. Prints the best time of each and their ratio.
#include "ObjectHost.h"

#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfReader.h"

#include <QTextDocument>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QByteArray readAll(const QString &path)
{
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

void writeAll(const QString &path, const QByteArray &data)
{
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(data);
}

std::unique_ptr<TRichEdit> editorWithHost(ComPtr<HostCallback> *callback)
{
  auto edit = std::make_unique<TRichEdit>();
  *callback = tesmo::com::makeObject<HostCallback>();
  edit->Perform(EM_SETOLECALLBACK, 0, reinterpret_cast<qintptr>(static_cast<IRichEditOleCallback *>(callback->get())));
  return edit;
}

double bestLoad(const QString &path, int runs, int *storages)
{
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    ComPtr<HostCallback> callback;
    const auto edit = editorWithHost(&callback);
    QElapsedTimer timer;
    timer.start();
    edit->Lines().LoadFromFile(path);
    best = std::min(best, timer.nsecsElapsed() / 1e6);
    *storages = callback->log.newStorage;
  }
  return best;
}

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  QTemporaryDir dir;

  // One picture object, as pasting makes it, saved once.
  ComPtr<HostCallback> callback;
  auto maker = editorWithHost(&callback);
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(QColor(0x30, 0x70, 0xb0));
  QApplication::clipboard()->setImage(image);
  maker->PasteFromClipboard();
  const QString one = dir.filePath(QStringLiteral("one.rtf"));
  maker->Lines().SaveToFile(one);
  const QByteArray rtf = readAll(one);
  const qsizetype start = rtf.indexOf("{\\object");
  const qsizetype resultAt = rtf.indexOf("{\\result", start);
  const qsizetype end = rtf.indexOf("}}}", resultAt) + 3;
  if (start < 0 || resultAt < 0) {
    std::fprintf(stderr, "no object was made of the pasted picture\n");
    return 1;
  }
  const QByteArray object = rtf.mid(start, end - start);
  const QByteArray picture = rtf.mid(resultAt + 8, end - 2 - (resultAt + 8)); // the {\pict …} group

  // The same pixels as a plain picture stored as the object stores them (a device-independent
  // bitmap), so that both files carry about as many bytes.
  QByteArray bmp;
  {
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
  }
  QByteArray dib = "{\\pict\\dibitmap0\\picw64\\pich48\\picwgoal960\\pichgoal720\r\n";
  const QByteArray hex = bmp.mid(14).toHex();
  for (qsizetype i = 0; i < hex.size(); i += 128)
    dib += hex.mid(i, 128) + "\r\n";
  dib += "}";

  QByteArray objects = rtf.left(start), pictures = rtf.left(start), dibs = rtf.left(start);
  for (int i = 0; i < count; ++i) {
    objects += object + "\\par\r\n";
    pictures += picture + "\\par\r\n";
    dibs += dib + "\\par\r\n";
  }
  objects += "}";
  pictures += "}";
  dibs += "}";
  const QString objectsPath = dir.filePath(QStringLiteral("objects.rtf"));
  const QString picturesPath = dir.filePath(QStringLiteral("pictures.rtf"));
  writeAll(objectsPath, objects);
  writeAll(picturesPath, pictures);
  const QString dibsPath = dir.filePath(QStringLiteral("dibs.rtf"));
  writeAll(dibsPath, dibs);

  int objectStorages = 0, pictureStorages = 0;
  const double withPictures = bestLoad(picturesPath, runs, &pictureStorages);
  const double withObjects = bestLoad(objectsPath, runs, &objectStorages);
  const double withDibs = bestLoad(dibsPath, runs, &pictureStorages);
  // The reader's share alone, without making live objects.
  auto readOnly = [&](const QByteArray &data) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
      QTextDocument doc;
      QElapsedTimer timer;
      timer.start();
      (void)tesmo::rtf::readRtf(data, &doc);
      best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
  };
  std::printf("reader alone: PNG pictures %.1f ms, bitmaps %.1f ms, objects %.1f ms\n", readOnly(pictures), readOnly(dibs),
              readOnly(objects));
  std::printf("%d pictures: %.1f ms (%lld bytes)\n", count, withPictures, static_cast<long long>(pictures.size()));
  std::printf("%d objects:  %.1f ms (%lld bytes, %d storages)\n", count, withObjects,
              static_cast<long long>(objects.size()), objectStorages);
  std::printf("%d pictures as bitmaps like the objects': %.1f ms (%lld bytes)\n", count, withDibs,
              static_cast<long long>(dibs.size()));
  std::printf("ratio objects / pictures of the same bytes: %.2f (at most 2 wanted)\n", withObjects / withDibs);
  std::printf("ratio objects / PNG pictures (50 times fewer bytes): %.2f\n", withObjects / withPictures);
  return 0;
}
