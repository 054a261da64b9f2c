// Arranging the child windows in the frame's MDI area: tile and cascade are
// Qt's; arrange icons lines the minimised child windows up along the bottom
// of the area, left to right and row by row upwards, in the area's window
// order. The window list is a menu section of numbered entries, one per child
// window, the active one checked; choosing one brings that window to the
// front (restoring it when minimised). Main thread only.
#pragma once

class QMdiArea;
class QMenu;

namespace kv::platform::qt {

void ArrangeIcons(QMdiArea* area);

// Appends a separator and the window list to `menu` (nothing when the area
// has no child windows).
void AddWindowList(QMenu* menu, QMdiArea* area);

}  // namespace kv::platform::qt
