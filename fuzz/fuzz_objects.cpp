// Any bytes as an object's data: the OLE1 record, the compound-file check, the storage layer's
// reading of what the check lets through (as the editor does), and the reader's \object group.
// None of them may crash, hang, leak or allocate by a size the data claims.
#include "com/Storage.h"
#include "rtf/RtfObjects.h"
#include "rtf/RtfReader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Walks what a storage holds, as loading an object would.
void walk(IStorage *storage, int depth)
{
  QList<STATSTG> elements;
  if (depth > 8 || FAILED(storage->EnumElements(&elements)))
    return;
  for (const STATSTG &element : elements) {
    const std::u16string name = tesmo::com::wide(element.pwcsName);
    if (element.type == STGTY_STREAM) {
      QByteArray content;
      tesmo::com::readStream(storage, element.pwcsName, &content);
    } else if (element.type == STGTY_STORAGE) {
      ComPtr<IStorage> child;
      if (SUCCEEDED(storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, child.put())))
        walk(child.get(), depth + 1);
    }
  }
}

void compoundFile(const QByteArray &bytes)
{
  if (!tesmo::rtf::checkCompoundFile(bytes).isEmpty())
    return;
  if (const ComPtr<IStorage> storage = tesmo::com::storageFromBytes(bytes))
    walk(storage.get(), 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  const QByteArray input = QByteArray(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
  switch (data[0] % 3) {
  case 0: // an OLE1 record, and the compound file it may carry
    if (const auto record = tesmo::rtf::parseOle1(input))
      compoundFile(record->nativeData);
    break;
  case 1: // a compound file alone
    compoundFile(input);
    break;
  default: { // the whole object group through the reader
    QTextDocument document;
    (void)tesmo::rtf::readRtf("{\\rtf1{\\object\\objemb\\objw100\\objh100{\\*\\objclass Fuzz}{\\*\\objdata "
                            + input.toHex() + "}{\\result{\\pict\\pngblip 00}}}}",
                        &document);
    break;
  }
  }
  return 0;
}
