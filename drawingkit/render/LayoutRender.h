#pragma once
// Page set-up of a layout: the model layout fitted to what model space draws; a paper
// layout on its paper sheet with every viewport showing model space at its own view,
// clipped to it.
#include <cstdint>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/render/DisplayList.h"
#include "drawingkit/render/Frontend.h"

namespace render {

// Extent of what a block draws, in world x-y (plan view); empty when it draws nothing.
Box2 blockExtents(const OdDbDatabase& db, const OdDbBlockTableRecord& block);

// Maps the world box onto the page, centred, uniform scale, with a margin in pixels.
Mat2x4 fitView(const Box2& world, int width, int height, double margin);

// The paper sheet of a paper layout in paper-space units, or an empty box when the
// layout's plot settings give none.
Box2 paperSheet(const OdDbLayout& layout);

// Draws the layout (null: the model space without a layout object) onto the page.
// `palette` holds 256 colours with entry 0 the page background. Returns the number of
// shapes left out because their shape file or shape was not found.
size_t drawLayoutPage(const OdDbDatabase& db, const OdDbLayout* layout, DisplayList& page,
                      const uint32_t* palette);

}  // namespace render
