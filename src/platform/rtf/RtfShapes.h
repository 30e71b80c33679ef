#pragma once
// What a drawing shape ({\shp …}) or an older drawing object ({\*\do …}) shows in an editor
// without pages: the shape stands inline where it is anchored, at its size, as a picture made
// here: its own picture (the pib property), its text box's text inside its frame (\shptxt,
// \dptxbx), or the picture or object of its result. The group itself stays kept whole
// (RtfKeptGroups) and is what a writer writes back.

#include "rtf/RtfKeptGroups.h"

#include <QImage>

#include <optional>

namespace tesmo::rtf {

struct ShapeLook {
  QImage image;
  double width = 0, height = 0; // pixels
};

// The look of a kept shape or drawing object, or nothing when it shows nothing we can draw
// (a line, a shape of no size, a group of shapes).
std::optional<ShapeLook> shapeLook(const KeptRtf &shape);

} // namespace tesmo::rtf
