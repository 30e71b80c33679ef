// Whole-document load and save of TRichEdit.
//
// A file is read into a fresh QTextDocument that no widget shows, and that document then
// replaces the editor's (replaceDocument carries the editor's settings and signals over).
// Reading into the shown document costs about the same (the reader builds in one edit
// block, laid out once and lazily: a 10 MB file loads in about a quarter of a second and the
// first paint after it takes a few milliseconds), but the swap never shows a half-built
// document and starts with an empty undo history for free.

#include "Error.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextDocument>
#include <memory>

using tesmo::Error;

namespace {

// Files past this size are not documents this editor can hold.
constexpr qint64 kMaxFileSize = qint64(1) << 30;

QString folderName(const QString &path)
{
  return QDir::toNativeSeparators(path);
}

// Plain text: UTF-8 when it is valid UTF-8 (or a BOM says otherwise), Windows-1252 if not.
QString decodePlainText(const QByteArray &data)
{
  QString text;
  const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data);
  if (bom && *bom != QStringConverter::Utf8) {
    QStringDecoder decoder(*bom);
    text = decoder(data);
  } else {
    QStringDecoder utf8(QStringConverter::Utf8);
    text = utf8(data);
    if (utf8.hasError()) {
      QStringDecoder cp1252("windows-1252");
      text = cp1252.isValid() ? QString(cp1252(data)) : QString::fromLatin1(data);
    }
  }

  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Control characters and the code points QTextDocument uses for its own structure
  // (frame marks, the object character) would be taken for structure: show them as U+FFFD.
  for (QChar &c : text) {
    const char16_t u = c.unicode();
    if (u == u'\r' || u == QChar::ParagraphSeparator)
      c = u'\n';
    else if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0x7f || (u >= 0x80 && u < 0xa0)
             || u == 0xfdd0 || u == 0xfdd1 || u == QChar::ObjectReplacementCharacter)
      c = QChar::ReplacementCharacter;
  }
  return text;
}

} // namespace

void TRichEditStrings::LoadFromFile(const QString &fileName)
{
  const QFileInfo info(fileName);
  if (fileName.isEmpty() || !info.exists())
    throw Error(QStringLiteral("Le fichier n'existe pas."));
  if (info.isDir())
    throw Error(QStringLiteral("C'est un dossier, pas un fichier."));
  if (!info.isFile())
    throw Error(QStringLiteral("Ce n'est pas un fichier ordinaire."));
  if (info.size() > kMaxFileSize)
    throw Error(QStringLiteral("Le fichier est trop volumineux."));

  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!QFileInfo(fileName).isReadable())
      throw Error(QStringLiteral("Accès refusé : vous n'avez pas le droit de lire ce fichier."));
    throw Error(QStringLiteral("Le fichier ne peut pas être ouvert (%1).").arg(file.errorString()));
  }
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw Error(QStringLiteral("Erreur de lecture du fichier (%1).").arg(file.errorString()));
  file.close();

  QTextDocument *current = m_edit->document();
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(current->defaultFont());
  document->setDefaultTextOption(current->defaultTextOption());
  if (tesmo::rtf::looksLikeRtf(data) && tesmo::rtf::readRtf(data.mid(data.indexOf('{')), document.get()).ok) {
    // The reader reports what it had to repair; the document it built is shown as it is.
  } else {
    document->setPlainText(decodePlainText(data));
  }
  m_edit->replaceDocument(document.release());
}

void TRichEditStrings::SaveToFile(const QString &fileName)
{
  if (fileName.isEmpty())
    throw Error(QStringLiteral("Aucun nom de fichier n'est donné."));
  const QFileInfo info(fileName);
  const QFileInfo folder(info.absolutePath());
  if (!folder.exists())
    throw Error(QStringLiteral("Le dossier « %1 » n'existe pas.").arg(folderName(folder.filePath())));
  if (!folder.isDir())
    throw Error(QStringLiteral("« %1 » n'est pas un dossier.").arg(folderName(folder.filePath())));
  if (info.isDir())
    throw Error(QStringLiteral("« %1 » est un dossier.").arg(info.fileName()));
  if (info.exists() && !info.isWritable())
    throw Error(QStringLiteral("Le fichier est protégé en écriture."));

  const QByteArray rtf = tesmo::rtf::writeRtf(m_edit->document());
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    if (!folder.isWritable())
      throw Error(QStringLiteral("Vous n'avez pas le droit d'écrire dans le dossier « %1 ».")
                      .arg(folderName(folder.filePath())));
    throw Error(QStringLiteral("Le fichier ne peut pas être créé (%1).").arg(file.errorString()));
  }
  const auto fail = [&file](const QString &what) {
    const bool full = file.error() == QFileDevice::ResourceError;
    const QString reason = file.errorString();
    file.cancelWriting();
    if (full)
      throw Error(QStringLiteral("Le disque est plein."));
    throw Error(QStringLiteral("%1 (%2).").arg(what, reason));
  };
  if (file.write(rtf) != rtf.size())
    fail(QStringLiteral("Erreur d'écriture du fichier"));
  if (!file.commit())
    fail(QStringLiteral("Le fichier n'a pas pu être enregistré"));
}

int TRichEditStrings::Count() const
{
  return m_edit->document()->blockCount();
}
