// Byte streams over files: OdStreamBuf is the kit's stream interface, OdWrFileBuf writes
// a file through a buffer, OdRdFileBuf reads a whole file into memory at open.
#pragma once

#include <cstdint>
#include <vector>

#include "drawingkit/core/OdRxObject.h"

// Access, share and disposition codes of openFileStream (the Windows CreateFile values).
namespace FileMode {
enum FileAccessMode : std::uint32_t { kFileRead = 0x80000000u, kFileWrite = 0x40000000u };
enum FileShareMode : std::uint32_t {
  kShareDenyReadWrite = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNo = 0x40,
};
enum FileCreationDisposition : std::uint32_t {
  kCreateNew = 1,
  kCreateAlways = 2,
  kOpenExisting = 3,
  kOpenAlways = 4,
  kTruncateExisting = 5,
};
}  // namespace FileMode

class OdStreamBuf : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdStreamBuf);

 public:
  enum SeekType { kSeekFromStart, kSeekFromCurrent, kSeekFromEnd };

  virtual OdString fileName() const = 0;
  virtual std::uint64_t length() const = 0;
  virtual std::uint64_t tell() const = 0;
  // Moves the position; a position before 0 throws OdError(eInvalidInput).
  virtual void seek(std::int64_t offset, SeekType from) = 0;
  virtual bool isEof() const = 0;
  // Reads exactly `count` bytes; fewer available throws OdError(eEndOfFile).
  virtual void readBytes(void* buffer, std::uint64_t count);
  // Appends `count` bytes at the position; a stream that cannot write throws
  // OdError(eNotApplicable), a failed write OdError(eFileWriteError).
  virtual void writeBytes(const void* buffer, std::uint64_t count);
  // Writes what the stream holds back; a failure throws OdError(eFileWriteError). The
  // release of the last reference also writes it, but cannot report a failure.
  virtual void flush() {}
};
using OdStreamBufPtr = OdSmartPtr<OdStreamBuf>;

// Write stream over a file. Small writes collect in a buffer that goes to the file before
// the next large write, on flush() and when the last reference is dropped. After a failed
// write the buffered rest is discarded, so the close does not retry it.
class OdWrFileBuf : public OdStreamBuf {
  ODRX_DECLARE_MEMBERS(OdWrFileBuf);

 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Opens `path` for writing with a disposition code (FileMode::FileCreationDisposition);
  // throws OdError(eNoFileName) for an empty path, OdError_FileException(eCantOpenFile)
  // when the file cannot be opened or created. Regular files and devices are accepted;
  // a pipe is refused rather than waited on.
  static OdSmartPtr<OdWrFileBuf> open(const OdString& path, std::uint32_t disposition);
  ~OdWrFileBuf() override;

  OdString fileName() const override { return m_path; }
  std::uint64_t length() const override;
  std::uint64_t tell() const override { return m_pos; }
  void seek(std::int64_t offset, SeekType from) override;
  bool isEof() const override { return m_pos >= length(); }
  void readBytes(void* buffer, std::uint64_t count) override;
  void writeBytes(const void* buffer, std::uint64_t count) override;
  // Writes the buffered bytes; throws OdError(eFileWriteError) when the file refuses them.
  void flush() override;

 protected:
  OdWrFileBuf(int fd, const OdString& path);

 private:
  void writeRaw(const std::uint8_t* data, std::uint64_t count);

  int m_fd;
  OdString m_path;
  std::uint64_t m_pos = 0;      // logical position (file position + buffered bytes)
  std::uint64_t m_filePos = 0;  // where the buffered bytes go
  std::vector<std::uint8_t> m_buffer;
  bool m_failed = false;
};
using OdWrFileBufPtr = OdSmartPtr<OdWrFileBuf>;

// Read stream over a file whose whole content is read into memory at open, so that the
// drawing readers can also take it as one block (data() and length()). Reading never goes
// past the end: a short read throws OdError(eEndOfFile).
class OdRdFileBuf : public OdStreamBuf {
  ODRX_DECLARE_MEMBERS(OdRdFileBuf);

 public:
  // Throws OdError(eNoFileName) for an empty path, OdError_FileNotFound when the file
  // does not exist, OdError_FileException(eCantOpenFile) when it is not a readable regular
  // file, OdError_FileException(eFileReadError) when reading fails, and
  // OdError(eFileTooLarge) when it does not fit in memory.
  static OdSmartPtr<OdRdFileBuf> open(const OdString& path);
  // A read stream over bytes already in memory (tests and in-memory packages).
  static OdSmartPtr<OdRdFileBuf> fromBytes(std::vector<std::uint8_t> bytes,
                                           const OdString& name = OdString());

  OdString fileName() const override { return m_path; }
  std::uint64_t length() const override { return m_bytes.size(); }
  std::uint64_t tell() const override { return m_pos; }
  void seek(std::int64_t offset, SeekType from) override;
  bool isEof() const override { return m_pos >= m_bytes.size(); }
  void readBytes(void* buffer, std::uint64_t count) override;

  const std::uint8_t* data() const { return m_bytes.data(); }
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

 protected:
  OdRdFileBuf(std::vector<std::uint8_t> bytes, const OdString& path)
      : m_path(path), m_bytes(std::move(bytes)) {}

 private:
  OdString m_path;
  std::vector<std::uint8_t> m_bytes;
  std::uint64_t m_pos = 0;
};
using OdRdFileBufPtr = OdSmartPtr<OdRdFileBuf>;
