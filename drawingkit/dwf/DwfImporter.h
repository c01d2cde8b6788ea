// The importer of the DWF import module. Its properties:
//   "Database"             the OdDbDatabase to fill (any other object is refused with
//                          OdError_NotThatKindOfClass)
//   "DwfPath"              the file to import
//   "Password"             the package's password (packages with encrypted entries)
//   "PaperWidth", "PaperHeight"
//                          paper of a sheet whose file gives none, in millimetres
//   "PreserveColorIndices" colour numbers kept where the file's colour map is the kit's
//                          standard table
//   "LayoutNumber"         -1 every 2D sheet, else the 2D sheet of that number (from 0)
//   "ImportW3d"            accepted; 3D sections are skipped with a progress line
//
// runImport reads DWF 6 packages ("(DWF V06.xx)" followed by a zip archive) and classic
// single-stream files ("(DWF V00.xx)", "(DWF V06.00)" or "(W2D V06.00)" followed by W2D
// opcodes). Each imported 2D sheet becomes a paper layout named after the sheet's title,
// in package order, the first of them active; the default paper layouts go when a sheet
// was imported. A file that cannot be opened raises OdError_FileException; a file that
// is not a DWF file gives bad_file, and nothing imported gives fail, the database keeping
// its content; damaged packages and streams, and files that would make more than an
// import may (entities and vertices, sheets, expanded bytes) raise OdError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drawingkit/core/OdDwfImport.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwf/DwfSheet.h"

class DwfImporter : public OdDwfImport {
  ODRX_DECLARE_MEMBERS(DwfImporter);

 public:
  DwfImporter();
  OdRxDictionaryPtr importerProperties() override { return m_properties; }
  ImportResult runImport() override;

  // Imports DWF content held in memory (the file's bytes) under the current properties.
  ImportResult importData(const uint8_t* data, size_t size, const std::string& title);
  // What the last import read and skipped, by opcode.
  const dwf::W2dCounts& counts() const { return m_counts; }

 private:
  OdDbDatabasePtr m_database;
  OdString m_path, m_password;
  double m_paperWidth = 297.0, m_paperHeight = 210.0;
  bool m_preserveColorIndices = true;
  int32_t m_layoutNumber = -1;
  bool m_importW3d = true;
  OdRxDictionaryPtr m_properties;
  dwf::W2dCounts m_counts;
};

namespace dwf {
// Bytes that the compressed parts of a file of `fileSize` bytes may expand to in all:
// a multiple of the file's size, at least a floor, never more than a ceiling.
size_t expansionLimit(size_t fileSize);
}  // namespace dwf
