#include "picture/TPicture.h"

#include "Error.h"
#include "com/Ole.h"
#include "image/CompleteImage.h"
#include "metafile/Metafile.h"
#include "rtf/Units.h"
#include "shell/RegularFile.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>


namespace {

QByteArray readFile(const QString &fileName)
{
  const QString name = QFileInfo(fileName).fileName();
  QFile file;
  const tesmo::shell::FileRefusal refusal = tesmo::shell::openRegularFile(fileName, file);
  if (refusal == tesmo::shell::FileRefusal::NotRegular)
    throw tesmo::Error(QStringLiteral("Impossible d'ouvrir le fichier %1. %2").arg(name, tesmo::shell::refusalText(refusal)));
  if (refusal != tesmo::shell::FileRefusal::None)
    throw tesmo::Error(QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(name));
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw tesmo::Error(QStringLiteral("Impossible de lire le fichier %1.").arg(name));
  return data;
}

QString damaged(const QString &fileName)
{
  return QStringLiteral("Le fichier image %1 est endommagé ou illisible.").arg(QFileInfo(fileName).fileName());
}

// A picture that does not decode whole is damaged: none of it is taken.
QImage readImage(const QByteArray &data, const char *format, const QString &error)
{
  const QImage image = tesmo::image::readComplete(data, format, qint64(512) << 20);
  if (image.isNull())
    throw tesmo::Error(error);
  return image;
}

} // namespace

QImage DecodeJpeg(const QByteArray &data)
{
  QImage image;
  if (const int code = tesmo::image::decodeJpeg(data, &image))
    throw tesmo::Error(QStringLiteral("Erreur JPEG #%1").arg(code));
  return image;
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
