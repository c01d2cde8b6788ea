/*
 * Byte sources that read at absolute offsets, from memory or from a stdio file. Both refuse ranges
 * past the known size, and the file source seeks only when a read does not continue where the last
 * one stopped.
 */
#include "imagekit/codecs/Codecs.h"

#include <sys/stat.h>

#include <cstring>

bool CxMemorySource::readAt(uint64_t offset, void* dst, size_t n) {
  if (offset > m_size || n > m_size - offset) return false;
  if (n != 0) std::memcpy(dst, m_data + offset, n);
  return true;
}

CxFileSource::CxFileSource(std::FILE* file) : m_file(file) {
  struct stat st {};
  if (file != nullptr && fstat(fileno(file), &st) == 0 && st.st_size > 0) {
    m_size = static_cast<uint64_t>(st.st_size);
    m_regular = S_ISREG(st.st_mode);
  }
}

bool CxFileSource::readAt(uint64_t offset, void* dst, size_t n) {
  if (offset > m_size || n > m_size - offset) return false;
  if (n == 0) return true;
  if (m_pos != offset) {
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) {
      // UINT64_MAX marks the position as unknown, forcing a seek on the next read.
      m_pos = UINT64_MAX;
      return false;
    }
  }
  const size_t got = std::fread(dst, 1, n, m_file);
  m_pos = offset + got;
  return got == n;
}
