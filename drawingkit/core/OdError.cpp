/*
 * Maps result codes to messages through a code-sorted table and builds the kit's exception
 * objects. Each OdError composes its what() text once, from the table message and the optional
 * detail, and the subclasses only choose the code and the detail text.
 */
#include "drawingkit/core/OdError.h"

#include <algorithm>
#include <iterator>

#include "drawingkit/core/OdRxObject.h"

namespace {

// One table row, pairing a result code with its fixed message.
struct ErrorText {
  OdResult code;
  const char* text;
};

// Sorted by code, so that a message is found by binary search.
constexpr ErrorText kErrorTable[] = {
    {eOk, "No error"},
    {eNotImplementedYet, "Not implemented yet"},
    {eNotApplicable, "Not applicable"},
    {eInvalidInput, "Invalid input"},
    {eOutOfMemory, "Out of memory"},
    {eBufferTooSmall, "Buffer is too small"},
    {eInvalidIndex, "Invalid index"},
    {eOutOfRange, "Value out of range"},
    {eInvalidContext, "Invalid context"},
    {eKeyNotFound, "Key not found"},
    {eDuplicateKey, "Duplicate key"},
    {eNullPtr, "Null pointer"},
    {eAlreadyInitialized, "Already initialized"},
    {eInvalidOpenState, "Invalid open state"},
    {eNullObjectId, "Null object id"},
    {eWrongDatabase, "Object belongs to another database"},
    {eWasErased, "Object was erased"},
    {ePermanentlyErased, "Object was permanently erased"},
    {eNotOpenForRead, "Object is not open for read"},
    {eNotOpenForWrite, "Object is not open for write"},
    {eWrongObjectType, "Wrong object type"},
    {eNotThatKindOfClass, "Object is not of the class asked for"},
    {eInvalidExtents, "Invalid extents"},
    {eInvalidView, "Invalid view"},
    {eEndOfFile, "Unexpected end of file"},
    {eUnexpectedEndOfData, "Unexpected end of data"},
    {eFileNotFound, "File not found"},
    {eFileAccessError, "File access error"},
    {eFileSharingViolation, "File sharing violation"},
    {eFileNotOpen, "File is not open"},
    {eCantOpenFile, "Can't open file"},
    {eFileCloseError, "File close error"},
    {eFileWriteError, "File write error"},
    {eNoFileName, "No filename"},
    {eFileReadError, "File read error"},
    {eFileTooLarge, "File too large"},
    {eNotADrawing, "File is not a drawing"},
    {eUnsupportedVersion, "Unsupported drawing version"},
    {eBadDwgHeader, "Bad DWG header"},
    {eDwgCRCError, "DWG CRC error"},
    {eDwgObjectImproperlyRead, "DWG object improperly read"},
    {eDwgSectionCorrupt, "DWG section corrupt"},
    {eDecompressionError, "Decompression error"},
    {eBadDxfSequence, "Bad DXF group sequence"},
    {eInvalidDxfGroupCode, "Invalid DXF group code"},
    {eBadDxfValue, "Bad DXF value"},
    {eMissingSection, "Missing section"},
    {eUnknownHandle, "Unknown handle"},
    {eInvalidPassword, "Invalid password"},
    {eNotADwfFile, "File is not a DWF file"},
    {eBadPackage, "Bad package"},
    {eBadRasterImage, "Bad raster image"},
    {eUnsupportedRasterFormat, "Unsupported raster image format"},
    {eRasterTooLarge, "Raster image too large"},
    {eModuleNotFound, "Module not found"},
    {eModuleInUse, "Module is in use"},
    {eNotInitializedYet, "Not initialized yet"},
};

}  // namespace

// lower_bound finds the first row whose code is not below `code`; a code with no row lands on the
// next higher one.
const char* odResultMessage(OdResult code) {
  auto it = std::lower_bound(std::begin(kErrorTable), std::end(kErrorTable), code,
                             [](const ErrorText& e, OdResult c) { return e.code < c; });
  // An exact match is required. For example, code 4 has no row: the search stops at eOutOfMemory
  // (5), the codes differ, and "Unknown error" is returned.
  if (it != std::end(kErrorTable) && it->code == code) return it->text;
  return "Unknown error";
}

// Delegates with an empty detail, so what() holds the table message alone.
OdError::OdError(OdResult code) : OdError(code, OdString()) {}

// what() is built here once and kept in m_what, so the pointer it returns stays valid for as long
// as the exception object lives.
OdError::OdError(OdResult code, const OdString& detail)
    : m_code(code), m_detail(detail), m_what(odResultMessage(code)) {
  // The detail is appended as UTF-8 after ": ". For example, eFileNotFound with detail "a.dwg"
  // gives "File not found: a.dwg".
  if (!detail.isEmpty()) m_what += ": " + detail.toUtf8();
}

OdError::~OdError() = default;

// Looks the message up again rather than using m_what, so the detail never appears in the
// description.
OdString OdError::description() const { return OdString::fromUtf8(odResultMessage(m_code)); }

const char* OdError::what() const noexcept { return m_what.c_str(); }

// The file name is kept as the detail, which is where fileName() reads it from.
OdError_FileNotFound::OdError_FileNotFound(const OdString& fileName)
    : OdError(eFileNotFound, fileName) {}

OdError_FileException::OdError_FileException(OdResult code, const OdString& fileName)
    : OdError(code, fileName) {}

namespace {
// A null descriptor is shown as "(unknown)". For example, an OdGsModule viewed as
// OdDwfImportModule gives "OdGsModule is not OdDwfImportModule".
OdString castDetail(const OdRxClass* objectClass, const OdRxClass* wantedClass) {
  OdString from = objectClass ? objectClass->name() : OdString(L"(unknown)");
  OdString to = wantedClass ? wantedClass->name() : OdString(L"(unknown)");
  return from + OdString(L" is not ") + to;
}
}  // namespace

// The descriptors are kept as raw pointers; the descriptors that ODRX_DEFINE_MEMBERS makes are
// function-local statics, so they outlive the exception.
OdError_NotThatKindOfClass::OdError_NotThatKindOfClass(const OdRxClass* objectClass,
                                                       const OdRxClass* wantedClass)
    : OdError(eNotThatKindOfClass, castDetail(objectClass, wantedClass)),
      m_objectClass(objectClass),
      m_wantedClass(wantedClass) {}
