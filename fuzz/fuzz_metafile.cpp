// Any bytes as a WMF and as an EMF: the checks, the image and the painter must neither crash,
// hang, leak nor misbehave, and what they refuse is refused by all three alike.
#include "metafile/Metafile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  using namespace tesmo::metafile;
  const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  for (const MetafileKind kind : {MetafileKind::Wmf, MetafileKind::Emf}) {
    const bool sound = inspectMetafile(input, kind).has_value();
    const QImage image = renderMetafile(input, kind, QSize(48, 32));
    if (!sound && !image.isNull())
      std::abort(); // drawn although the checks refused it
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    if (drawMetafile(&painter, QRectF(2, 2, 36, 36), input, kind) && !sound)
      std::abort();
  }
  return 0;
}
