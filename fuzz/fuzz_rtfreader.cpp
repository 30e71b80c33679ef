// Any bytes into the RTF reader: it must neither crash, hang, leak nor misbehave.
#include "rtf/RtfReader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Broken pictures make the image plugins complain on every input; that only slows fuzzing.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  // Most mutations would lose the signature; keep them inside the parser.
  if (!tesmo::rtf::looksLikeRtf(input))
    input = QByteArray("{\\rtf1 ") + input;
  QTextDocument document;
  (void)tesmo::rtf::readRtf(input, &document);
  return 0;
}
