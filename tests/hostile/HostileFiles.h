#pragma once
// Files that once crashed or froze the editor on opening, written on demand (they are far too
// big to keep in the tree): huge paragraphs, huge words, huge picture placeholders, huge font
// tables. Shared by the hostile-file tests and bench/bench_hostile.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace tesmo::hostile {

struct Shape {
  const char *name;
  QByteArray rtf;
  QString text;        // the document's text, paragraphs joined by '\n' (pictures as U+FFFC)
};

// One paragraph of words ("mot0 mot1 …") of the given length in characters.
inline Shape longParagraph(qsizetype characters)
{
  QString text;
  text.reserve(characters);
  const QString word = QStringLiteral("texte ");
  while (text.size() + word.size() <= characters)
    text += word;
  text += QString(characters - text.size(), u'x');
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ";
  rtf.reserve(characters + 64);
  rtf += text.toLatin1();
  rtf += "\\par}";
  return {"long-paragraph", rtf, text};
}

// One paragraph holding a single word (no blank) of the given length.
inline Shape longWord(qsizetype characters)
{
  QString text;
  text.reserve(characters);
  const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  while (text.size() < characters)
    text += letters.left(characters - text.size());
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ";
  rtf += text.toLatin1();
  rtf += "\\par}";
  return {"long-word", rtf, text};
}

// Pictures whose data cannot be drawn (so they show as placeholders) claiming a huge size.
inline Shape hugePlaceholders(int count, int pixels)
{
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ";
  const QByteArray picture = "{\\pict\\pngblip\\picw" + QByteArray::number(pixels) + "\\pich" +
                             QByteArray::number(pixels) + " 0102030405}";
  QString text;
  for (int i = 0; i < count; ++i) {
    rtf += "image " + QByteArray::number(i) + " " + picture + "\\par\r\n";
    text += QStringLiteral("image %1 ").arg(i) + QChar(QChar::ObjectReplacementCharacter);
    if (i + 1 < count)
      text += u'\n';
  }
  rtf += "}";
  return {"huge-placeholders", rtf, text};
}

// A font table of fonts no system has, every one of them used by a run of text.
inline Shape hugeFontTable(int fonts)
{
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (int i = 0; i < fonts; ++i)
    rtf += "{\\f" + QByteArray::number(i) + "\\fswiss Police inconnue " + QByteArray::number(i) + ";}";
  rtf += "}\\pard ";
  QString text;
  for (int i = 0; i < fonts; ++i) {
    rtf += "{\\f" + QByteArray::number(i) + " mot" + QByteArray::number(i) + " }";
    text += QStringLiteral("mot%1 ").arg(i);
    if (i % 20 == 19 && i + 1 < fonts) {
      rtf += "\\par\r\n";
      text += u'\n';
    }
  }
  rtf += "\\par}";
  return {"huge-font-table", rtf, text};
}

// Binary data of a destination the editor does not know, between two paragraphs: kept, and held
// once.
inline Shape binaryInUnknownDestination(qsizetype bytes)
{
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard avant\\par{\\*\\inconnu \\bin" + QByteArray::number(bytes) + " ";
  const qsizetype start = rtf.size();
  rtf.resize(start + bytes);
  for (qsizetype i = 0; i < bytes; ++i)
    rtf[start + i] = static_cast<char>(i % 251);
  rtf += "}\\pard apr\\'e8s\\par}";
  // The kept group is an object of the paragraph after it.
  return {"binary-in-unknown-destination", rtf, QStringLiteral("avant\n\uFFFCapr\u00e8s")};
}

// An embedded object whose record (an OLE1 record of a package) is given as binary data.
inline Shape binaryObject(qsizetype bytes)
{
  QByteArray record = QByteArray::fromHex("0105000002000000080000005061636b616765000100000000010000000000000000");
  const qsizetype native = record.size();
  record.resize(native + bytes);
  for (qsizetype i = 0; i < bytes; ++i)
    record[native + i] = static_cast<char>(1 + i % 251);
  const quint32 size = quint32(bytes);
  for (int k = 0; k < 4; ++k)
    record[native - 4 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard avant {\\object\\objemb{\\*\\objclass Package}"
                   "\\objw1000\\objh1000{\\*\\objdata \\bin" + QByteArray::number(record.size()) + " " + record +
                   "}} apr\\'e8s\\par}";
  return {"binary-object", rtf, QStringLiteral("avant \uFFFC apr\u00e8s")};
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

} // namespace tesmo::hostile
