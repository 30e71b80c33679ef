#pragma once
// The streams an OLE object keeps in its storage, in their published layouts:
// "\1Ole" (object or link, with the link's file moniker), "\1CompObj" (user type) and
// "\2OlePresNNN" (one cached presentation each).

#include "com/Ole.h"

namespace tesmo::com::streams {

// One cached presentation as "\2OlePresNNN" carries it.
struct Presentation {
  CLIPFORMAT format = 0;   // CF_METAFILEPICT, CF_DIB or CF_ENHMETAFILE; 0 for a connection without data
  DWORD aspect = DVASPECT_CONTENT;
  LONG lindex = -1;
  DWORD advf = 0;
  LONG width = 0;          // HIMETRIC
  LONG height = 0;
  QByteArray data;         // metafile bits (no placeable header), a DIB, or EMF bytes
};

QByteArray writePresentation(const Presentation &presentation);
bool readPresentation(const QByteArray &bytes, Presentation *presentation);

// "\1Ole": a link's stream carries the absolute file moniker of its source.
QByteArray writeOleStream(bool link, const QString &linkPath, const CLSID &linkClass);
bool readOleStream(const QByteArray &bytes, bool *link, QString *linkPath);

// "\1CompObj": the user type and the clipboard format name.
QByteArray writeCompObj(const CLSID &clsid, const QString &userType);

// A DIB (BITMAPINFOHEADER and bits) to and from an image.
QByteArray dibFromImage(const QImage &image);
QImage imageFromDib(const QByteArray &dib);

// The metafile bits without the 22-byte placeable header, when the data has one.
QByteArray withoutPlaceableHeader(const QByteArray &wmf);

} // namespace tesmo::com::streams
