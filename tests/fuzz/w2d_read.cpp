// The W2D stream reader on arbitrary bytes: it either fills the sheet or throws OdError;
// it never crashes, never reads out of bounds, never hangs and never expands compressed
// runs past its budget. The sheet that was read is placed on its paper afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwf/W2dReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  dwf::Paper paper;
  paper.width = 297;
  paper.height = 210;
  dwf::SheetBuilder sheet(*db, paper);
  std::size_t budget = std::size_t(8) << 20;
  dwf::W2dOptions options;
  options.expansionBudget = &budget;
  try {
    dwf::readW2d(data, size, sheet, options);
  } catch (const OdError&) {
  }
  if (budget > (std::size_t(8) << 20)) std::abort();
  OdDbBlockTableRecord* block = db->findBlock("*Paper_Space");
  if (!block) std::abort();
  auto layout = OdRxObjectImpl<OdDbLayout>::createObject();
  sheet.commit(*block, *layout, dwf::Affine{0, 0, 0, 0, 0, 0});
  for (const auto& e : block->entities)
    if (!e->layer) std::abort();
  return 0;
}
