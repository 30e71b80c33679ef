#pragma once
// Objects in RTF: the {\object …} group, the OLE1 wrapper its \objdata holds, and a structural
// check of the compound file inside an embedded object's native data. Byte work only: making
// a live object of the data is the object layer's job, above this engine.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QTextCharFormat;
class QTextFormat;

namespace tesmo::rtf {

// The OLE1 object record (version, format, class, topic, item, then the embedded object's
// native data or the link's network name and update option).
struct Ole1Object {
  enum Format : quint32 { Linked = 1, Embedded = 2 };
  quint32 version = 0x0501;
  quint32 format = Embedded;
  QByteArray className;   // without its terminating zero
  QByteArray topic;       // a link's file path
  QByteArray item;
  QByteArray nativeData;  // embedded only: for OLE2 objects a compound file
  QByteArray networkName; // linked only
  quint32 linkUpdate = 0;
};

// Parses the record at the start of data; the presentation that may follow is not needed.
// Lengths are checked against the bytes present, never trusted. On failure returns nothing and
// says why in error.
std::optional<Ole1Object> parseOle1(QByteArrayView data, QString *error = nullptr);
// The same, its native data referring to data, which must outlive the record: a look at a
// record as big as its file without a copy of it.
std::optional<Ole1Object> peekOle1(QByteArrayView data, QString *error = nullptr);
// The record for an object, followed by an empty presentation.
QByteArray writeOle1(const Ole1Object &object);

// A link's path as the topic of its record, which has bytes of the document's code page only
// (the writer's is Windows-1252): the path in that code page when it holds every character,
// else a file URL of the path's UTF-8 bytes, percent-encoded (file:///home/u/%D7%90.txt),
// which reads back exactly. A path that itself begins with "file:" takes the URL form too.
QByteArray linkTopic(const QString &path);
// The path a topic in that code page stands for.
QString linkPathFromTopic(QByteArrayView topic, int codepage);

inline constexpr QByteArrayView kCompoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
bool looksLikeCompoundFile(QByteArrayView data);
// Checks what a compound-file reader walks: the header, the sector allocation chains (in
// range, without cycles), the directory tree and every stream's chain against its size.
// Empty when sound, else a French description of the first fault.
QString checkCompoundFile(QByteArrayView data);

// Reads the object's own words from a whole {\object …} group as it came (its \result is the
// reader's business) and sets the object properties of the document model on format. Returns
// warnings about data that could not be read; the object then stays as its result picture with
// its bytes kept. Codepage is the document's, in which the record's strings are. Kept, when
// given, receives the group to keep (ObjectRtf): as it came, but for an \objdata of hex digits
// or \bin data, held in ObjectData alone, whose place is kObjectDataMark.
QStringList describeObject(QByteArrayView group, QTextCharFormat *format, int codepage = 1252,
                           QByteArray *kept = nullptr);

// In a kept object group (ObjectRtf), the empty \objdata group the writer fills with ObjectData.
inline constexpr char kObjectDataMark[] = "{\\*\\objdata}";

// For an object the editor made (no kept group of its own): the start of its group up to and
// including "{\result", after which the writer puts the presentation picture and closes two
// groups. Empty for anything else.
QByteArray objectGroupStart(const QTextFormat &format);

// A document whose objects live in an editor has one of these as a direct child: the writer
// has it bring each object's format up to date before writing it.
class ObjectSource : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual void refresh(QTextFormat *format) const = 0;
};

} // namespace tesmo::rtf
