#pragma once
// The one place where lengths change units.
// The editor works in whole points on screen at 4/3 pixel per point (96 pixels per inch);
// RTF counts in twips (1/20 point). QTextDocument lengths (margins, indents, image sizes)
// are stored in pixels at that scale, so that a value written in points reads back exactly.

#include <cmath>

namespace tesmo::units {

constexpr double kPixelsPerPoint = 4.0 / 3.0;
constexpr double kTwipsPerPoint = 20.0;
constexpr double kTwipsPerPixel = kTwipsPerPoint / kPixelsPerPoint; // 15

constexpr double pointsToPixels(double pt) { return pt * kPixelsPerPoint; }
constexpr double pixelsToPoints(double px) { return px / kPixelsPerPoint; }
constexpr double twipsToPixels(double tw) { return tw / kTwipsPerPixel; }
constexpr double pixelsToTwips(double px) { return px * kTwipsPerPixel; }
constexpr double twipsToPoints(double tw) { return tw / kTwipsPerPoint; }
constexpr double pointsToTwips(double pt) { return pt * kTwipsPerPoint; }

// Whole points from a stored pixel length: the nearest integer, so that
// pixelsToWholePoints(pointsToPixels(n)) == n for every integer n.
inline int pixelsToWholePoints(double px) { return static_cast<int>(std::lround(pixelsToPoints(px))); }
inline int pixelsToWholeTwips(double px) { return static_cast<int>(std::lround(pixelsToTwips(px))); }

// Ruler scale: pixels = truncate(4 * points / 3), toward zero; the inverse used when
// a marker is released is the smallest point value that displays at that pixel.
constexpr int rulerPixelsFromPoints(int pt) { return (4 * pt) / 3; }

} // namespace tesmo::units
