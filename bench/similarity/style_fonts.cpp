// For each drawing given: how many text entities it holds (TEXT, ATTRIB, ATTDEF, MTEXT,
// in every block) and the fonts each of its text styles resolves to through the drawing's
// host services and the fallback chain. One line per style:
//   <drawing> TAB <text count> TAB <style> TAB <font file> [+ big font] TAB <resolved>
// A drawing that cannot be read prints one line with "unreadable".
#include <cstdio>
#include <string>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/render/TextFont.h"

int main(int argc, char** argv) {
  OdStaticRxObject<ExHostAppServices> services;
  services.setProgressOutput(nullptr);
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    OdDbDatabasePtr db;
    try {
      db = services.readDrawingFile(OdString::fromUtf8(path));
    } catch (const OdError&) {
      std::printf("%s\t-\tunreadable\t\t\n", path.c_str());
      continue;
    }
    size_t texts = 0;
    for (OdDbObjectId id : db->blockTable()->recordIds())
      for (const auto& e : db->objectAs<OdDbBlockTableRecord>(id)->entities) {
        if (e->type == DbEntityType::Text || e->type == DbEntityType::AttDef ||
            e->type == DbEntityType::MText)
          ++texts;
        if (e->type == DbEntityType::Insert)
          texts += static_cast<const DbInsert&>(*e).attributes.size();
      }
    for (OdDbObjectId id : db->textStyleTable()->recordIds()) {
      const auto* style = db->objectAs<OdDbTextStyleTableRecord>(id);
      if (!style || style->isShapeFile()) continue;
      const render::FontChain& chain = render::FontRegistry::instance().chainFor(*db, style);
      std::string named = style->fontFile.empty() ? style->fontFamily : style->fontFile;
      if (!style->bigFontFile.empty()) named += " + " + style->bigFontFile;
      std::printf("%s\t%zu\t%s\t%s\t%s\n", path.c_str(), texts, style->name().c_str(),
                  named.c_str(), chain.describe().c_str());
    }
  }
  return 0;
}
