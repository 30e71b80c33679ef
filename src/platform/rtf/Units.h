#pragma once
// The one place where lengths change units.
// The editor works in whole points on screen at 4/3 pixel per point (96 pixels per inch);
// RTF counts in twips (1/20 point). QTextDocument lengths (margins, indents, image sizes)
// are stored in pixels at that scale, so that a value written in points reads back exactly.
// OLE and metafile sizes come in hundredths of a millimetre (HIMETRIC, 2540 to the inch).

#include <cmath>

namespace tesmo::units {

constexpr double kPixelsPerPoint = 4.0 / 3.0;
constexpr double kTwipsPerPoint = 20.0;
constexpr double kTwipsPerPixel = kTwipsPerPoint / kPixelsPerPoint; // 15
constexpr double kPixelsPerInch = 96.0;
constexpr double kTwipsPerInch = 1440.0;
constexpr double kHimetricPerInch = 2540.0;

constexpr double pointsToPixels(double pt) { return pt * kPixelsPerPoint; }
constexpr double pixelsToPoints(double px) { return px / kPixelsPerPoint; }
constexpr double twipsToPixels(double tw) { return tw / kTwipsPerPixel; }
constexpr double pixelsToTwips(double px) { return px * kTwipsPerPixel; }
constexpr double twipsToPoints(double tw) { return tw / kTwipsPerPoint; }
constexpr double himetricToPixels(double hm) { return hm * kPixelsPerInch / kHimetricPerInch; }
constexpr double pixelsToHimetric(double px) { return px * kHimetricPerInch / kPixelsPerInch; }
constexpr double himetricToTwips(double hm) { return hm * kTwipsPerInch / kHimetricPerInch; }

// Whole points from a stored pixel length: the nearest integer, so that
// pixelsToWholePoints(pointsToPixels(n)) == n for every integer n.
inline int pixelsToWholePoints(double px) { return static_cast<int>(std::lround(pixelsToPoints(px))); }
inline int pixelsToWholeTwips(double px) { return static_cast<int>(std::lround(pixelsToTwips(px))); }

// Ruler scale: pixels = truncate(4 * points / 3), toward zero.
constexpr int rulerPixelsFromPoints(int pt) { return (4 * pt) / 3; }

// The exact inverse of rulerPixelsFromPoints: the smallest point value that displays at or
// beyond the given pixel. The scale is strictly increasing, so every displayed pixel maps back
// to the one point value that produced it, and a marker released where it was shown changes
// nothing.
constexpr int rulerPointsFromPixels(int pixels)
{
  int points = (3 * pixels) / 4 - 2;
  while (rulerPixelsFromPoints(points) < pixels)
    ++points;
  return points;
}
static_assert(rulerPointsFromPixels(rulerPixelsFromPoints(29)) == 29 &&
              rulerPointsFromPixels(rulerPixelsFromPoints(-15)) == -15);
static_assert(rulerPointsFromPixels(38) == 29 && rulerPointsFromPixels(58) == 44 && rulerPointsFromPixels(48) == 36);

} // namespace tesmo::units
