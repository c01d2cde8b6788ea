/*
 * Provides file streams: a writer that buffers small writes and places bytes at tracked offsets
 * with pwrite, and a reader that copies the whole file into memory at open and then serves reads
 * and seeks from that copy. Both share one seek helper, and both refuse pipes and directories. The
 * writer keeps its logical position equal to the file offset plus the buffered bytes. A seek, or a
 * write that does not fit in the buffer, flushes first, and the destructor writes the rest and
 * closes the descriptor.
 */
#include "drawingkit/core/OdStreamBuf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

ODRX_DEFINE_MEMBERS(OdStreamBuf, OdRxObject, L"OdStreamBuf")
ODRX_DEFINE_MEMBERS(OdWrFileBuf, OdStreamBuf, L"OdWrFileBuf")
ODRX_DEFINE_MEMBERS(OdRdFileBuf, OdStreamBuf, L"OdRdFileBuf")

namespace {

// Throws when base plus offset would fall below zero or overflow int64, e.g. position 3 with
// offset -5 from current; a target past the end is left to each stream to judge.
std::uint64_t seekTarget(std::int64_t offset, OdStreamBuf::SeekType from, std::uint64_t pos,
                         std::uint64_t length) {
  std::int64_t base = 0;
  switch (from) {
    case OdStreamBuf::kSeekFromStart: base = 0; break;
    case OdStreamBuf::kSeekFromCurrent: base = static_cast<std::int64_t>(pos); break;
    case OdStreamBuf::kSeekFromEnd: base = static_cast<std::int64_t>(length); break;
  }
  if ((offset < 0 && base < -offset) ||
      (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
    throw OdError(eInvalidInput, OdString(L"seek outside the stream"));
  return static_cast<std::uint64_t>(base + offset);
}

}  // namespace

void OdStreamBuf::readBytes(void*, std::uint64_t) {
  throw OdError(eNotApplicable, OdString(L"stream is not open for reading"));
}

void OdStreamBuf::writeBytes(const void*, std::uint64_t) {
  throw OdError(eNotApplicable, OdString(L"stream is not open for writing"));
}

// ---------------------------------------------------------------------------------------

OdSmartPtr<OdWrFileBuf> OdWrFileBuf::open(const OdString& path, std::uint32_t disposition) {
  if (path.isEmpty()) throw OdError(eNoFileName);
  // Non-blocking open, so that a pipe without a reader fails at once instead of hanging.
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
  // As with CreateFile, kCreateNew fails on an existing file, kOpenExisting and kTruncateExisting
  // fail on a missing one, and kOpenAlways creates the file if needed without truncating it.
  switch (disposition) {
    case FileMode::kCreateNew:
      flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
      break;  // never through a link
    case FileMode::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case FileMode::kOpenExisting: break;
    case FileMode::kOpenAlways: flags |= O_CREAT; break;
    case FileMode::kTruncateExisting: flags |= O_TRUNC; break;
    default: throw OdError(eInvalidInput, OdString(L"unknown file disposition"));
  }
  // Paths reach the C library in the thread locale's 8-bit form, like every other path.
  std::string narrow = path.toNarrow(CP_THREAD_ANSI);
  int fd = ::open(narrow.c_str(), flags, 0666);
  if (fd < 0) throw OdError_FileException(eCantOpenFile, path);
  struct stat st {};
  // A pipe that did have a reader opens but is refused here. O_NONBLOCK is then cleared, so later
  // writes wait instead of failing with EAGAIN.
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    throw OdError_FileException(eCantOpenFile, path);
  }
  return OdSmartPtr<OdWrFileBuf>(new OdRxObjectImpl<OdWrFileBuf>(fd, path), kOdRxObjAttach);
}

OdWrFileBuf::OdWrFileBuf(int fd, const OdString& path) : m_fd(fd), m_path(path) {
  m_buffer.reserve(kBufferSize);
}

OdWrFileBuf::~OdWrFileBuf() {
  // The last reference is gone: write what is buffered (unless a write already failed)
  // and close. A destructor cannot report a failure, so a caller that needs to know
  // calls flush() before letting go.
  if (!m_failed && !m_buffer.empty()) {
    try {
      writeRaw(m_buffer.data(), m_buffer.size());
    } catch (const OdError&) {
    }
  }
  ::close(m_fd);
}

void OdWrFileBuf::writeRaw(const std::uint8_t* data, std::uint64_t count) {
  while (count > 0) {
    // Writing with pwrite at m_filePos leaves the descriptor's own offset unused, so seek needs no
    // lseek; each request is capped at 1 GiB.
    std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 30));
    ssize_t n = ::pwrite(m_fd, data, chunk, static_cast<off_t>(m_filePos));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte result counts as failure so the loop cannot spin, while a partial write just
    // continues. Dropping the buffer keeps the destructor from retrying.
    if (n <= 0) {
      m_failed = true;
      m_buffer.clear();
      throw OdError_FileException(eFileWriteError, m_path);
    }
    data += n;
    count -= static_cast<std::uint64_t>(n);
    m_filePos += static_cast<std::uint64_t>(n);
  }
}

void OdWrFileBuf::flush() {
  if (m_buffer.empty()) return;
  std::vector<std::uint8_t> pending;
  // The bytes leave m_buffer before writing, so it is empty and ready for new writes whether or
  // not writeRaw throws; on failure they are lost.
  pending.swap(m_buffer);
  m_buffer.reserve(kBufferSize);
  writeRaw(pending.data(), pending.size());
}

void OdWrFileBuf::writeBytes(const void* buffer, std::uint64_t count) {
  if (count == 0) return;
  if (!buffer) throw OdError(eNullPtr);
  if (m_failed) throw OdError_FileException(eFileWriteError, m_path);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // With the 64 KiB buffer, 60 KiB held plus an 8 KiB write flushes the 60 KiB and buffers the 8
  // KiB. A write of 64 KiB or more goes straight to the file after the flush, which keeps the
  // bytes in order.
  if (m_buffer.size() + count <= kBufferSize) {
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
  } else {
    flush();
    if (count < kBufferSize)
      m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    else
      writeRaw(bytes, count);
  }
  m_pos += count;
}

std::uint64_t OdWrFileBuf::length() const {
  struct stat st {};
  std::uint64_t onDisk = ::fstat(m_fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Buffered bytes can reach past the size on disk: 10 bytes on disk, m_filePos 8 and 5 buffered
  // give 13. A failing fstat counts as 0.
  return std::max(onDisk, m_filePos + m_buffer.size());
}

void OdWrFileBuf::seek(std::int64_t offset, SeekType from) {
  std::uint64_t target = seekTarget(offset, from, m_pos, length());
  // The flush must come before m_filePos moves, or the buffered bytes would land at the new
  // position.
  flush();
  m_pos = m_filePos = target;
}

void OdWrFileBuf::readBytes(void*, std::uint64_t) {
  throw OdError(eNotApplicable, OdString(L"stream is not open for reading"));
}

// ---------------------------------------------------------------------------------------

OdSmartPtr<OdRdFileBuf> OdRdFileBuf::open(const OdString& path) {
  if (path.isEmpty()) throw OdError(eNoFileName);
  std::string narrow = path.toNarrow(CP_THREAD_ANSI);
  int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) throw OdError_FileNotFound(path);
    throw OdError_FileException(eCantOpenFile, path);
  }
  // Closes the descriptor on every way out, throws included; the finished stream keeps only the
  // bytes.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw OdError_FileException(eCantOpenFile, path);
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint8_t> bytes;
  try {
    // A size too large to allocate, or beyond the vector's maximum, is reported as eFileTooLarge
    // instead of a library exception.
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw OdError(eFileTooLarge, path);
  } catch (const std::length_error&) {
    throw OdError(eFileTooLarge, path);
  }
  std::uint64_t done = 0;
  // Only the size that fstat reported is read, so bytes appended meanwhile are ignored.
  while (done < size) {
    ssize_t n = ::read(fd, bytes.data() + done,
                       static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OdError_FileException(eFileReadError, path);
    if (n == 0) break;  // the file shrank meanwhile: keep what is there
    done += static_cast<std::uint64_t>(n);
  }
  bytes.resize(static_cast<std::size_t>(done));
  return OdSmartPtr<OdRdFileBuf>(new OdRxObjectImpl<OdRdFileBuf>(std::move(bytes), path),
                                 kOdRxObjAttach);
}

OdSmartPtr<OdRdFileBuf> OdRdFileBuf::fromBytes(std::vector<std::uint8_t> bytes,
                                               const OdString& name) {
  return OdSmartPtr<OdRdFileBuf>(new OdRxObjectImpl<OdRdFileBuf>(std::move(bytes), name),
                                 kOdRxObjAttach);
}

void OdRdFileBuf::seek(std::int64_t offset, SeekType from) {
  std::uint64_t target = seekTarget(offset, from, m_pos, m_bytes.size());
  // Seeking exactly to the end is allowed and makes isEof true.
  if (target > m_bytes.size()) throw OdError(eEndOfFile, m_path);
  m_pos = target;
}

void OdRdFileBuf::readBytes(void* buffer, std::uint64_t count) {
  if (count == 0) return;
  if (!buffer) throw OdError(eNullPtr);
  // Subtracting avoids overflow for a huge count, and m_pos never exceeds the size. E.g. at
  // position 8 of 10 bytes, a read of 3 exceeds the 2 left and throws before copying.
  if (count > m_bytes.size() - m_pos) throw OdError(eEndOfFile, m_path);
  std::memcpy(buffer, m_bytes.data() + m_pos, static_cast<std::size_t>(count));
  m_pos += count;
}
