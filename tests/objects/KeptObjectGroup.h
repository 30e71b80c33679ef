#pragma once
// What the RTF tests compare of a kept object: its group, with the data the reader holds apart
// put back in place.

#include "rtf/DocumentModel.h"
#include "rtf/RtfObjects.h"

#include <QByteArray>
#include <QTextFormat>

// An object's group as kept, its data (held apart) back in place as one line of hex.
inline QByteArray keptObjectGroup(const QTextFormat &format)
{
  QByteArray group = format.property(tesmo::model::ObjectRtf).toByteArray();
  const QByteArray data = format.property(tesmo::model::ObjectData).toByteArray();
  const QByteArray mark(tesmo::rtf::kObjectDataMark);
  if (const qsizetype at = group.indexOf(mark); at >= 0 && !data.isEmpty())
    group.replace(at, mark.size(), "{\\*\\objdata " + data.toHex() + '}');
  return group;
}
