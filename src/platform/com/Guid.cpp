#include "com/Com.h"

#include <QUuid>
#include <QtEndian>

namespace tesmo::com {

namespace {

GUID fromUuid(const QUuid &uuid)
{
  GUID guid;
  guid.Data1 = uuid.data1;
  guid.Data2 = uuid.data2;
  guid.Data3 = uuid.data3;
  for (int i = 0; i < 8; ++i)
    guid.Data4[i] = uuid.data4[i];
  return guid;
}

QUuid toUuid(const GUID &guid)
{
  return QUuid(guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
               guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

} // namespace

QString guidToString(const GUID &guid)
{
  return toUuid(guid).toString(QUuid::WithBraces).toUpper();
}

bool guidFromString(const QString &text, GUID *guid)
{
  const QString trimmed = text.trimmed();
  const QUuid uuid = QUuid::fromString(trimmed);
  // QUuid answers the null id for anything it cannot read; the null id's own text is fine.
  QString bare = trimmed;
  bare.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
  if (uuid.isNull() && bare != QLatin1String("00000000-0000-0000-0000-000000000000"))
    return false;
  *guid = fromUuid(uuid);
  return true;
}

QByteArray guidToBytes(const GUID &guid)
{
  QByteArray bytes(16, '\0');
  qToLittleEndian<quint32>(guid.Data1, bytes.data());
  qToLittleEndian<quint16>(guid.Data2, bytes.data() + 4);
  qToLittleEndian<quint16>(guid.Data3, bytes.data() + 6);
  std::memcpy(bytes.data() + 8, guid.Data4, 8);
  return bytes;
}

GUID guidFromBytes(const char *bytes16)
{
  GUID guid;
  guid.Data1 = qFromLittleEndian<quint32>(bytes16);
  guid.Data2 = qFromLittleEndian<quint16>(bytes16 + 4);
  guid.Data3 = qFromLittleEndian<quint16>(bytes16 + 6);
  std::memcpy(guid.Data4, bytes16 + 8, 8);
  return guid;
}

GUID guidFromName(const QByteArray &name)
{
  // The program's own name space, so its derived ids meet no one else's.
  static const QUuid space(QStringLiteral("{6c0e7a52-3f1d-4d8e-9b0a-7e5d2c4f1a93}"));
  return fromUuid(QUuid::createUuidV5(space, name));
}

} // namespace tesmo::com
