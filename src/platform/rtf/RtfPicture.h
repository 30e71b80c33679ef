#pragma once
// Reads the content of a \pict group: its control words and its hex or \bin data, and turns
// it into an inline image format and the image to register as the document's resource.

#include <QByteArray>
#include <QImage>
#include <QTextImageFormat>

#include <string_view>

namespace tesmo::rtf {

struct ControlWordInfo;

// The largest size (\picw, \picwgoal…, in their units) and scale a picture is read with.
inline constexpr int kMaxPictureSize = 1000000;
inline constexpr int kMaxPictureScale = 10000;

class PictureReader {
public:
  void begin();
  // A control word of the group: info is its table entry (nullptr for a word the table lacks).
  void controlWord(const ControlWordInfo *info, std::string_view word, bool hasParameter, int parameter);
  void addHex(const char *data, std::size_t size); // hex digits; anything else is passed over
  void addBytes(const char *data, qsizetype size); // raw bytes from \bin or \'hh
  // A whole group of the picture's own ({\*\picprop …} with its alternative text and shape
  // words), written back with it.
  void keepGroup(const QByteArray &group);

  // The format named "tesmo-pict:<number>", and in image the picture (or a placeholder of its
  // size). Decoded pictures spend the document's budget of image bytes: once it is spent, the
  // rest are shown as placeholders (their data is kept all the same).
  QTextImageFormat finish(int number, QImage *image, qint64 *budget);
  // Whether the last finish() met bitmap data that is damaged (shown as a placeholder).
  bool unreadable() const { return m_unreadable; }
  // A light grey box standing for what cannot be drawn, sizes in twips.
  static QTextImageFormat placeholder(int number, int widthTwips, int heightTwips, QImage *image, qint64 *budget);

private:
  enum Kind { Unknown, Png, Jpeg, Dib, WBitmap, Wmf, Emf, MacPict, Os2Metafile };

  QImage decode(qint64 budget) const;
  QImage drawMetafile(int width, int height, qint64 budget) const;
  bool tooLargeFor(qint64 budget) const;

  Kind m_kind = Unknown;
  QByteArray m_data;
  QByteArray m_extra;
  int m_pendingNibble = -1;
  int m_picW = 0, m_picH = 0;
  int m_goalW = 0, m_goalH = 0;
  int m_scaleX = 100, m_scaleY = 100;
  int m_bitsPerPixel = 1;
  int m_widthBytes = 0;
  bool m_unreadable = false;
};

} // namespace tesmo::rtf
