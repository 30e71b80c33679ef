#pragma once
// The picture container: loads a picture file by its extension among the registered kinds
// (bitmap, icon, metafile, JPEG) and puts it on the clipboard.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class TPicture {
public:
  enum class Kind { None, Bitmap, Icon, Metafile, Jpeg };

  // A registered kind: the extension (lower case, no dot) and its description.
  struct FileFormat {
    QString extension;
    QString description;
    Kind kind;
  };
  static const QList<FileFormat> &FileFormats();

  // Loads the file, replacing what the container held. Throws tesmo::Error with
  // "Extension de fichier graphique inconnue (.%s)" for an extension no kind handles, and a
  // message naming the file when it cannot be opened or its picture is damaged.
  void LoadFromFile(const QString &fileName);
  // Empties the clipboard, then puts the picture on it: a bitmap (with its palette) for
  // bitmaps and JPEG pictures; the metafile (with a bitmap for programs that cannot read one)
  // for metafiles. Throws "Le Presse-papiers ne supporte pas les icônes" for an icon (the
  // clipboard is empty by then) and "Ne peut ouvrir le Presse-papiers" without a clipboard.
  void CopyToClipboard() const;

  Kind kind() const { return m_kind; }
  QImage image() const { return m_image; }           // bitmaps, icons, JPEG; metafiles drawn
  QByteArray metafile() const { return m_metafile; } // WMF or EMF bytes as read
  bool enhanced() const { return m_enhanced; }

private:
  Kind m_kind = Kind::None;
  QImage m_image;
  QByteArray m_metafile;
  bool m_enhanced = false;
};

// Decodes JPEG data with libjpeg; throws tesmo::Error("Erreur JPEG #%d") with libjpeg's code.
QImage DecodeJpeg(const QByteArray &data);
