#include "imagekit/StdioImageStream.h"

#include <sys/stat.h>

StdioImageStream::StdioImageStream(std::FILE* file) : m_file(file) {}

StdioImageStream::~StdioImageStream() {
  if (m_file != nullptr) std::fflush(m_file);
}

// A stdio file open for update needs a positioning call between a write and a read, and
// between a read and a write; the stream inserts it where the direction changes.
void StdioImageStream::switchTo(LastOp op) {
  if (m_lastOp != LastOp::None && m_lastOp != op) fseeko(m_file, 0, SEEK_CUR);
  m_lastOp = op;
}

size_t StdioImageStream::read(void* buffer, size_t size) {
  if (m_file == nullptr || size == 0) return 0;
  switchTo(LastOp::Read);
  return std::fread(buffer, 1, size, m_file);
}

size_t StdioImageStream::write(const void* buffer, size_t size) {
  if (m_file == nullptr || size == 0) return 0;
  switchTo(LastOp::Write);
  return std::fwrite(buffer, 1, size, m_file);
}

bool StdioImageStream::seek(int64_t offset, int whence) {
  if (m_file == nullptr) return false;
  m_lastOp = LastOp::None;
  return fseeko(m_file, static_cast<off_t>(offset), whence) == 0;
}

int64_t StdioImageStream::tell() {
  if (m_file == nullptr) return -1;
  return static_cast<int64_t>(ftello(m_file));
}

int64_t StdioImageStream::size() {
  if (m_file == nullptr) return -1;
  // Buffered writes are not in the file's size until they are flushed.
  if (m_lastOp == LastOp::Write) {
    std::fflush(m_file);
    m_lastOp = LastOp::None;
  }
  struct stat st {};
  if (fstat(fileno(m_file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool StdioImageStream::flush() {
  if (m_file == nullptr) return false;
  m_lastOp = LastOp::None;
  return std::fflush(m_file) == 0;
}
