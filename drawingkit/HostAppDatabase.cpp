// The host services' database operations: reading a drawing file (recognised by
// content by the registered readers) and making a new database.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/DbReaders.h"
#include "drawingkit/db/OdDbDatabase.h"

namespace {

// Files up to this size are read into one buffer that the process keeps from one
// reading to the next; larger ones are mapped. Mapping a file and unmapping it again
// costs page-table work for every page each time, which for a drawing of a few
// megabytes weighs as much as the reading itself, and fresh memory costs as much on
// its first touch: a kept buffer pays that once for all the drawings of a run.
// Formats read in places (DWG) are mapped whatever their size and their pages brought
// in as the reader reaches them: such a reading passes over most of the file.
constexpr size_t kMaxBufferedFile = size_t(16) << 20;

struct KeptBuffer {
  std::mutex mutex;
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
};

KeptBuffer& keptBuffer() {
  static KeptBuffer* b = new KeptBuffer;  // never destroyed: readings may run at exit
  return *b;
}

// The whole content of a file, in memory for the time of the reading: in the kept
// buffer (small files read from end to end, when no other reading holds it) or mapped.
class FileContent {
 public:
  explicit FileContent(const OdString& path) {
    const std::string name = path.toNarrow(CP_THREAD_ANSI);
    if (name.empty()) throw OdError_FileException(eNoFileName, path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) throw OdError_FileNotFound(path);
      throw OdError_FileException(eCantOpenFile, path);
    }
    try {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw OdError_FileException(eCantOpenFile, path);
      const size_t size = static_cast<size_t>(st.st_size);
      if (size > 0 && readsInPlaces(fd, size))
        map(fd, size, path, false);
      else if (size > 0 && !(size <= kMaxBufferedFile && readIntoKeptBuffer(fd, size, path)))
        map(fd, size, path, true);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  ~FileContent() {
    if (m_mapped) ::munmap(const_cast<char*>(m_data), m_size);
  }
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  const char* data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  // False when another reading holds the buffer.
  bool readIntoKeptBuffer(int fd, size_t size, const OdString& path) {
    KeptBuffer& kept = keptBuffer();
    std::unique_lock<std::mutex> lock(kept.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (kept.capacity < size) {
      kept.data.reset();
      kept.capacity = 0;
      const size_t grain = size_t(256) << 10;
      const size_t capacity = (size + grain - 1) / grain * grain;
      kept.data.reset(new char[capacity]);
      kept.capacity = capacity;
    }
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, kept.data.get() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OdError_FileException(eFileReadError, path);
      if (n == 0) break;  // the file became shorter since it was opened: read what it has
      got += static_cast<size_t>(n);
    }
    m_data = kept.data.get();
    m_size = got;
    m_lock = std::move(lock);
    return true;
  }

  static bool readsInPlaces(int fd, size_t size) {
    char head[kDbReaderHeadBytes];
    const ssize_t n = ::pread(fd, head, std::min(size, sizeof head), 0);
    return n > 0 && odDbReadsInPlaces(head, static_cast<size_t>(n));
  }

  // `whole`: the reading goes through all of the file, which is then brought in at
  // once (one pass over the file beats a page fault per page).
  void map(int fd, size_t size, const OdString& path, bool whole) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (whole ? MAP_POPULATE : 0), fd, 0);
    if (p == MAP_FAILED) throw OdError_FileException(eFileReadError, path);
    if (whole) ::madvise(p, size, MADV_SEQUENTIAL);
    m_data = static_cast<const char*>(p);
    m_size = size;
    m_mapped = true;
  }

  const char* m_data = nullptr;
  size_t m_size = 0;
  bool m_mapped = false;
  std::unique_lock<std::mutex> m_lock;  // holds the kept buffer while it is read from
};

}  // namespace

OdDbDatabasePtr ExHostAppServices::readDrawingFile(const OdString& path, bool, bool, std::uint32_t,
                                                   const OdString&) {
  odDbRegisterAllReaders();
  FileContent file(path);
  OdDbDatabasePtr db = OdDbDatabase::createEmpty(this);
  db->setFilename(path);
  odDbReadDrawingData(*db, file.data(), file.size());
  return db;
}

OdDbDatabasePtr ExHostAppServices::newDatabase(bool createDefault, int measurement) {
  return createDefault ? OdDbDatabase::createWithDefaults(this, measurement)
                       : OdDbDatabase::createEmpty(this);
}
