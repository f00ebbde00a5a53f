// Sizes and places on the screen that hold at every scale (100 %, 150 %, ...):
// the program is DPI aware, so the system no longer scales pixels for it.
#pragma once

#include <windows.h>

namespace tolvane {

// A length given in pixels at 96 dpi, at the screen's dpi.
int ScaleToScreen(int pixelsAt96);

// Where a window of this size is best put near (x, y), whole on the work area
// of the monitor nearest to it.
POINT KeepOnWorkArea(int x, int y, int width, int height);

} // namespace tolvane
