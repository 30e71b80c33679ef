#pragma once
// Bounds shared by the checks and the renderer.

#include <QtGlobal>

namespace tesmo::metafile {

constexpr qint64 kMaxRecords = 1'000'000;     // more records than any real picture holds
constexpr int kMaxRenderSide = 8192;           // the largest image drawn, in pixels

} // namespace tesmo::metafile
