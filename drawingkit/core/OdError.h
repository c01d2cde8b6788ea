// Kit errors: the result codes, their message table, and the exception classes that the
// kit throws. Every kit failure reaches the caller as an OdError or a subclass of it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "drawingkit/core/OdString.h"

class OdRxClass;

// Result codes of the kit. The numeric values are part of the kit's interface (callers
// compare them and tests check them), so new codes are only ever appended at free values.
enum OdResult : int {
  eOk = 0,
  eNotImplementedYet = 1,
  eNotApplicable = 2,
  eInvalidInput = 3,
  eOutOfMemory = 5,
  eBufferTooSmall = 6,
  eInvalidIndex = 7,
  eOutOfRange = 8,
  eInvalidContext = 9,
  eKeyNotFound = 10,
  eDuplicateKey = 11,
  eNullPtr = 12,
  eAlreadyInitialized = 13,
  eInvalidOpenState = 20,
  eNullObjectId = 21,
  eWrongDatabase = 22,
  eWasErased = 23,
  ePermanentlyErased = 24,
  eNotOpenForRead = 25,
  eNotOpenForWrite = 26,
  eWrongObjectType = 27,
  eNotThatKindOfClass = 28,
  eInvalidExtents = 29,
  eInvalidView = 30,
  eEndOfFile = 40,
  eUnexpectedEndOfData = 41,
  eFileNotFound = 44,
  eFileAccessError = 45,
  eFileSharingViolation = 46,
  eFileNotOpen = 47,
  eCantOpenFile = 48,
  eFileCloseError = 49,
  eFileWriteError = 50,
  eNoFileName = 51,
  eFileReadError = 52,
  eFileTooLarge = 53,
  eNotADrawing = 60,
  eUnsupportedVersion = 61,
  eBadDwgHeader = 62,
  eDwgCRCError = 63,
  eDwgObjectImproperlyRead = 64,
  eDwgSectionCorrupt = 65,
  eDecompressionError = 66,
  eBadDxfSequence = 67,
  eInvalidDxfGroupCode = 68,
  eBadDxfValue = 69,
  eMissingSection = 70,
  eUnknownHandle = 71,
  eInvalidPassword = 72,
  eNotADwfFile = 80,
  eBadPackage = 81,
  eBadRasterImage = 90,
  eUnsupportedRasterFormat = 91,
  eRasterTooLarge = 92,
  eModuleNotFound = 100,
  eModuleInUse = 101,
  eNotInitializedYet = 253,
};

// The kit's message for `code`, e.g. "Can't open file" for eCantOpenFile; codes outside
// the table give "Unknown error".
const char* odResultMessage(OdResult code);

class OdError : public std::exception {
 public:
  explicit OdError(OdResult code);
  // `detail` names what failed (a file, a key, a class); it is added to what() but does
  // not change description(), which is always the table message of the code.
  OdError(OdResult code, const OdString& detail);
  ~OdError() override;

  OdResult code() const { return m_code; }
  OdString description() const;
  const OdString& detail() const { return m_detail; }
  // description() + ": " + detail() in UTF-8, or description() alone without a detail.
  const char* what() const noexcept override;

 private:
  OdResult m_code;
  OdString m_detail;
  std::string m_what;
};

// A file or module that the kit was asked for does not exist.
class OdError_FileNotFound : public OdError {
 public:
  explicit OdError_FileNotFound(const OdString& fileName);
  const OdString& fileName() const { return detail(); }
};

// A file could not be opened, read or written; the code tells which (eCantOpenFile,
// eFileWriteError, ...).
class OdError_FileException : public OdError {
 public:
  OdError_FileException(OdResult code, const OdString& fileName);
  const OdString& fileName() const { return detail(); }
};

// An object was viewed as a class that it does not belong to.
class OdError_NotThatKindOfClass : public OdError {
 public:
  OdError_NotThatKindOfClass(const OdRxClass* objectClass, const OdRxClass* wantedClass);
  const OdRxClass* objectClass() const { return m_objectClass; }
  const OdRxClass* wantedClass() const { return m_wantedClass; }

 private:
  const OdRxClass* m_objectClass;
  const OdRxClass* m_wantedClass;
};
