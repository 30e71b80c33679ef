#pragma once
// The candidate renderers, one per library, for the agreement benchmark; the program itself
// goes through renderMetafile and drawMetafile, which pick the library measured best.

#include "metafile/Metafile.h"

#include <QByteArray>

class QPainter;

namespace tesmo::metafile::renderers {

// libwmf's player drawing through Qt (MetafileQtDevice.cpp), at the painter's resolution.
bool wmfThroughQt(const QByteArray &wmf, QPainter *painter, const QRectF &target);
QImage wmfThroughQt(const QByteArray &wmf, QSize size);
// libwmf's bitmap device: the WMF drawn by libwmf into its own true-colour image.
QImage wmfThroughGd(const QByteArray &wmf, QSize size);
// libwmf's SVG device, the SVG then drawn by Qt SVG.
QByteArray wmfToSvg(const QByteArray &wmf);
// libemf2svg (EMF and EMF+), the SVG then drawn by Qt SVG.
QByteArray emfToSvg(const QByteArray &emf, bool emfPlus);
// An SVG drawn into a transparent image of the given size.
QImage svgToImage(const QByteArray &svg, QSize size);

} // namespace tesmo::metafile::renderers
