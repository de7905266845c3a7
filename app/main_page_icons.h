// The icons the narrow Mods and Geckos buttons show instead of their labels.
#pragma once

#include "ui/canvas.h"

namespace kvl {

void paint_mods_icon(Canvas& canvas, const Rect& rect, Color colour);
void paint_geckos_icon(Canvas& canvas, const Rect& rect, Color colour);

}  // namespace kvl
