// The host services' database operations: reading a drawing file (DWG or DXF,
// recognised by content) and making a new database.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dxf/DxfReader.h"
#if __has_include("drawingkit/dwg/DwgReader.h")
#include "drawingkit/dwg/DwgReader.h"
#define CAD2TIFF_HAVE_DWG_READER 1
#endif

namespace {

// A read-only view of a whole file, mapped into memory for the time of the reading.
class MappedFile {
 public:
  explicit MappedFile(const OdString& path) {
    const std::string name = path.toNarrow(CP_THREAD_ANSI);
    if (name.empty()) throw OdError_FileException(eNoFileName, path);
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) throw OdError_FileNotFound(path);
      throw OdError_FileException(eCantOpenFile, path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw OdError_FileException(eCantOpenFile, path);
    }
    m_size = static_cast<size_t>(st.st_size);
    if (m_size > 0) {
      // Populated at once: one pass over the file beats a page fault per page.
      void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p == MAP_FAILED) {
        ::close(fd);
        throw OdError_FileException(eFileReadError, path);
      }
      ::madvise(p, m_size, MADV_SEQUENTIAL);
      m_data = static_cast<const char*>(p);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (m_data) ::munmap(const_cast<char*>(m_data), m_size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  const char* m_data = nullptr;
  size_t m_size = 0;
};

bool looksLikeDwg(const char* data, size_t size) {
  // "AC1012" ... "AC1032": the version magic at the very start.
  if (size < 6 || std::memcmp(data, "AC10", 4) != 0) return false;
  return data[4] >= '0' && data[4] <= '3' && data[5] >= '0' && data[5] <= '9';
}

}  // namespace

OdDbDatabasePtr ExHostAppServices::readDrawingFile(const OdString& path, bool, bool, std::uint32_t,
                                                   const OdString&) {
  MappedFile file(path);
  OdDbDatabasePtr db = OdDbDatabase::createEmpty(this);
  db->setFilename(path);
  if (looksLikeDwg(file.data(), file.size())) {
#ifdef CAD2TIFF_HAVE_DWG_READER
    readDwgData(*db, file.data(), file.size());
#else
    throw OdError(eNotADrawing, path);
#endif
  } else if (isDxfData(file.data(), file.size())) {
    readDxfData(*db, file.data(), file.size());
  } else {
    throw OdError(eNotADrawing, path);
  }
  return db;
}

OdDbDatabasePtr ExHostAppServices::newDatabase(bool createDefault, int measurement) {
  return createDefault ? OdDbDatabase::createWithDefaults(this, measurement)
                       : OdDbDatabase::createEmpty(this);
}
