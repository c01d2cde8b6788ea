// The image kit's stream over an open stdio file, through which the TIFF encoder reads
// and writes a multi-page file. The stream never closes the file: its owner does.
#pragma once

#include <cstdint>
#include <cstdio>

class StdioImageStream {
 public:
  explicit StdioImageStream(std::FILE* file);
  ~StdioImageStream();
  StdioImageStream(const StdioImageStream&) = delete;
  StdioImageStream& operator=(const StdioImageStream&) = delete;

  std::FILE* file() const { return m_file; }
  // Bytes read or written; short counts at the end of the file or on errors.
  size_t read(void* buffer, size_t size);
  size_t write(const void* buffer, size_t size);
  // whence as for fseek; false when the position cannot be set.
  bool seek(int64_t offset, int whence);
  int64_t tell();
  // Size of the file in bytes, -1 when unknown; the position is kept.
  int64_t size();
  bool flush();

 private:
  enum class LastOp { None, Read, Write };
  void switchTo(LastOp op);

  std::FILE* m_file;
  LastOp m_lastOp = LastOp::None;
};
