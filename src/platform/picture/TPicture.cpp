#include "picture/TPicture.h"

#include "Error.h"
#include "com/Ole.h"
#include "metafile/Metafile.h"
#include "rtf/Units.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  int code = 0;
};

void jpegErrorExit(j_common_ptr info)
{
  auto *error = reinterpret_cast<JpegError *>(info->err);
  error->code = info->err->msg_code;
  std::longjmp(error->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Returns the libjpeg error code, 0 on success. No C++ object with a destructor lives
// between setjmp and longjmp here.
int decodeJpeg(const QByteArray &data, QImage *image)
{
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return error.code ? error.code : -1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  // Pictures beyond what memory allows are refused before decoding.
  if (quint64(info.image_width) * info.image_height > 100'000'000ull) {
    jpeg_destroy_decompress(&info);
    return JERR_IMAGE_TOO_BIG;
  }
  jpeg_start_decompress(&info);
  *image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
  if (image->isNull()) {
    jpeg_destroy_decompress(&info);
    return JERR_OUT_OF_MEMORY;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

QByteArray readFile(const QString &fileName)
{
  QFile file(fileName);
  if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly))
    throw tesmo::Error(QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(QFileInfo(fileName).fileName()));
  return file.readAll();
}

QString damaged(const QString &fileName)
{
  return QStringLiteral("Le fichier image %1 est endommagé ou illisible.").arg(QFileInfo(fileName).fileName());
}

QImage readImage(const QByteArray &data, const char *format, const QString &error)
{
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAllocationLimit(512);
  const QImage image = reader.read();
  if (image.isNull())
    throw tesmo::Error(error);
  return image;
}

} // namespace

QImage DecodeJpeg(const QByteArray &data)
{
  QImage image;
  const int code = decodeJpeg(data, &image);
  if (code)
    throw tesmo::Error(QStringLiteral("Erreur JPEG #%1").arg(code));
  return image.convertToFormat(QImage::Format_RGB32);
}

const QList<TPicture::FileFormat> &TPicture::FileFormats()
{
  static const QList<FileFormat> formats = {
      {QStringLiteral("bmp"), QStringLiteral("Bitmaps"), Kind::Bitmap},
      {QStringLiteral("ico"), QStringLiteral("Icônes"), Kind::Icon},
      {QStringLiteral("wmf"), QStringLiteral("MétaFichiers"), Kind::Metafile},
      {QStringLiteral("emf"), QStringLiteral("MétaFichiers évolués"), Kind::Metafile},
      {QStringLiteral("jpg"), QStringLiteral("Fichier image JPEG"), Kind::Jpeg},
      {QStringLiteral("jpeg"), QStringLiteral("Fichier image JPEG"), Kind::Jpeg},
  };
  return formats;
}

void TPicture::LoadFromFile(const QString &fileName)
{
  const QString extension = QFileInfo(fileName).suffix().toLower();
  const FileFormat *format = nullptr;
  for (const FileFormat &candidate : FileFormats()) {
    if (candidate.extension == extension)
      format = &candidate;
  }
  if (!format)
    throw tesmo::Error(QStringLiteral("Extension de fichier graphique inconnue (.%1)").arg(extension));
  const QByteArray data = readFile(fileName);
  TPicture loaded;
  loaded.m_kind = format->kind;
  switch (format->kind) {
  case Kind::Bitmap:
    loaded.m_image = readImage(data, "bmp", damaged(fileName));
    break;
  case Kind::Icon:
    loaded.m_image = readImage(data, "ico", damaged(fileName));
    break;
  case Kind::Jpeg:
    try {
      loaded.m_image = DecodeJpeg(data);
    } catch (const tesmo::Error &) {
      throw tesmo::Error(damaged(fileName));
    }
    break;
  case Kind::Metafile: {
    using tesmo::metafile::MetafileKind;
    loaded.m_enhanced = extension == QLatin1String("emf");
    const MetafileKind kind = loaded.m_enhanced ? MetafileKind::Emf : MetafileKind::Wmf;
    const auto info = tesmo::metafile::inspectMetafile(data, kind);
    if (!info)
      throw tesmo::Error(damaged(fileName));
    loaded.m_metafile = data;
    // The bitmap flavour at the picture's own size (96 dpi), within reason.
    QSize size(qRound(tesmo::units::himetricToPixels(info->sizeHimetric.width())),
               qRound(tesmo::units::himetricToPixels(info->sizeHimetric.height())));
    if (size.isEmpty())
      size = info->frame.size().toSize();
    if (size.isEmpty())
      size = QSize(96, 96);
    size = size.boundedTo(QSize(4096, 4096));
    loaded.m_image = tesmo::metafile::renderMetafile(data, kind, size);
    break;
  }
  case Kind::None: break;
  }
  *this = loaded;
}

void TPicture::CopyToClipboard() const
{
  QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                        : nullptr;
  if (!clipboard)
    throw tesmo::Error(QStringLiteral("Ne peut ouvrir le Presse-papiers"));
  clipboard->clear();
  if (m_kind == Kind::Icon)
    throw tesmo::Error(QStringLiteral("Le Presse-papiers ne supporte pas les icônes"));
  if (m_kind == Kind::None)
    return;
  auto *mime = new QMimeData; // the clipboard takes it
  if (m_kind == Kind::Metafile) {
    const QStringList &names = m_enhanced ? tesmo::com::emfMimeTypes() : tesmo::com::wmfMimeTypes();
    for (const QString &name : names)
      mime->setData(name, m_metafile);
  }
  if (!m_image.isNull())
    mime->setImageData(m_image);
  clipboard->setMimeData(mime);
}
