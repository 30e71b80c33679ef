#pragma once
// Bounds shared by the checks and the renderer.

#include <QtGlobal>

namespace tesmo::metafile {

constexpr qint64 kMaxRecords = 1'000'000;     // more records than any real picture holds
constexpr int kMaxRenderSide = 8192;           // the largest image drawn, in pixels

// The record a WMF function number stands for, as libwmf reads it (by its low byte).
quint16 canonicalFunction(quint16 function);

} // namespace tesmo::metafile
