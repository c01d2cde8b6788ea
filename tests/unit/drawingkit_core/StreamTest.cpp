// File streams of the system services: dispositions, buffering, errors, read streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "drawingkit/core/ExSystemServices.h"
#include "unit/drawingkit_core/KitTestSupport.h"

namespace {

using kittest::readFile;
using kittest::writeFile;

// Short names for the access bits used throughout the tests below.
constexpr std::uint32_t kWrite = FileMode::kFileWrite;
constexpr std::uint32_t kRead = FileMode::kFileRead;

class Streams : public ::testing::Test {
 protected:
  OdStreamBufPtr openWrite(const std::string& path, std::uint32_t disposition) {
    return m_services.openFileStream(OdString::fromUtf8(path), kWrite, FileMode::kShareDenyNo,
                                     disposition);
  }
  // The stream is taken by value, so a temporary returned by openWrite is released when this call
  // returns. That release writes the buffered bytes and closes the file before readFile looks at
  // it.
  void write(OdStreamBufPtr s, const std::string& text) { s->writeBytes(text.data(), text.size()); }

  OdStaticRxObject<ExSystemServices> m_services;
  kittest::ScratchDir m_dir;
};

// Each case gets its own 11-byte file, named by the disposition number. Open-always and
// open-existing overwrite from the start but keep the tail. Create-always and truncate-existing
// cut the file to "NEW". Create-new refuses because the file exists.
TEST_F(Streams, DispositionsOnAnExistingLongerFile) {
  struct Case {
    std::uint32_t disposition;
    std::string after;  // file content after writing "NEW"; "!" when the open must fail
  };
  const Case cases[] = {
      {FileMode::kOpenAlways, "NEWold-tail"},  // overwritten from the start, not truncated
      {FileMode::kOpenExisting, "NEWold-tail"}, {FileMode::kCreateAlways, "NEW"},
      {FileMode::kTruncateExisting, "NEW"},     {FileMode::kCreateNew, "!"},
  };
  for (const auto& c : cases) {
    std::string path = m_dir.file("f" + std::to_string(c.disposition));
    writeFile(path, {'o', 'l', 'd', 'o', 'l', 'd', '-', 't', 'a', 'i', 'l'});
    if (c.after == "!") {
      EXPECT_THROW(openWrite(path, c.disposition), OdError_FileException) << c.disposition;
      continue;
    }
    write(openWrite(path, c.disposition), "NEW");
    auto bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after) << c.disposition;
  }
}

// On a missing file, only the three creating dispositions make the file. The other two throw and
// leave no file behind.
TEST_F(Streams, DispositionsOnAMissingFile) {
  struct Case {
    std::uint32_t disposition;
    bool creates;
  };
  const Case cases[] = {{FileMode::kOpenAlways, true},
                        {FileMode::kCreateAlways, true},
                        {FileMode::kCreateNew, true},
                        {FileMode::kOpenExisting, false},
                        {FileMode::kTruncateExisting, false}};
  for (const auto& c : cases) {
    std::string path = m_dir.file("m" + std::to_string(c.disposition));
    if (c.creates) {
      write(openWrite(path, c.disposition), "x");
      EXPECT_EQ(readFile(path).size(), 1u) << c.disposition;
    } else {
      EXPECT_THROW(openWrite(path, c.disposition), OdError_FileException) << c.disposition;
      EXPECT_FALSE(std::filesystem::exists(path)) << c.disposition;
    }
  }
}

// Six bytes stay in the stream's buffer. tell counts them, but the file is still empty until
// flush. The final release writes "tail" and closes the file.
TEST_F(Streams, SmallWritesAreBufferedUntilFlushOrRelease) {
  std::string path = m_dir.file("buffered");
  OdStreamBufPtr s = openWrite(path, FileMode::kOpenAlways);
  write(s, "BM");
  write(s, "1234");
  EXPECT_EQ(s->tell(), 6u);
  EXPECT_EQ(readFile(path).size(), 0u);  // still in the stream's buffer
  s->flush();
  EXPECT_EQ(readFile(path).size(), 6u);
  write(s, "tail");
  s = nullptr;  // the last release writes the rest and closes
  auto bytes = readFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BM1234tail");
}

// The large block is more than twice the buffer size. "head" is still buffered when the block
// arrives, so the file reads correctly only if the buffered bytes go out before the block. The i*7
// pattern makes any shift in position visible.
TEST_F(Streams, LargeWriteAfterSmallOnesKeepsOrder) {
  std::string path = m_dir.file("large");
  std::vector<std::uint8_t> big(OdWrFileBuf::kBufferSize * 2 + 5);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  {
    OdStreamBufPtr s = openWrite(path, FileMode::kCreateAlways);
    write(s, "head");
    s->writeBytes(big.data(), big.size());
    write(s, "end");
  }
  std::vector<std::uint8_t> expected = {'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), big.begin(), big.end());
  expected.insert(expected.end(), {'e', 'n', 'd'});
  EXPECT_EQ(readFile(path), expected);
}

// Writes open with kOpenAlways and reads with kOpenExisting. An empty name gives eNoFileName. A
// folder, a missing folder or a pipe gives eCantOpenFile. Only a missing file opened for reading
// gives eFileNotFound. A pipe opened for writing with no reader must fail instead of blocking.
TEST_F(Streams, OpenErrors) {
  struct Case {
    const char* what;
    std::string path;
    std::uint32_t access;
    OdResult code;
  };
  std::string pipe = m_dir.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Case cases[] = {
      {"empty path", "", kWrite, eNoFileName},
      {"empty path, read", "", kRead, eNoFileName},
      {"missing folder", m_dir.file("no/such/file.bmp"), kWrite, eCantOpenFile},
      {"a folder", m_dir.path(), kWrite, eCantOpenFile},
      {"a folder, read", m_dir.path(), kRead, eCantOpenFile},
      {"a pipe without reader is refused, not waited on", pipe, kWrite, eCantOpenFile},
      {"a pipe is not a file to read", pipe, kRead, eCantOpenFile},
      {"missing file, read", m_dir.file("missing.dwg"), kRead, eFileNotFound},
  };
  for (const auto& c : cases) {
    try {
      m_services.openFileStream(
          OdString::fromUtf8(c.path), c.access, FileMode::kShareDenyNo,
          c.access == kRead ? FileMode::kOpenExisting : FileMode::kOpenAlways);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
    }
  }
  // The failed open under no/such did not create any of the missing folders.
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("no")));
  // The eNoFileName error carries the table's description text.
  try {
    openWrite("", FileMode::kOpenAlways);
  } catch (const OdError& e) {
    EXPECT_EQ(e.description(), L"No filename");
  }
}

// "header" fits in the buffer, so the failure appears only at flush, as eFileWriteError. A later
// write larger than the buffer is refused as well. The final release must neither throw nor retry
// the dropped bytes.
TEST_F(Streams, FailedWriteReportsAndDropsTheBufferedRest) {
  // /dev/full refuses every write as a full disk does.
  OdStreamBufPtr s = openWrite("/dev/full", FileMode::kOpenAlways);
  write(s, "header");  // buffered: not yet refused
  try {
    s->flush();
    FAIL() << "write to a full device succeeded";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eFileWriteError);
    EXPECT_EQ(e.description(), L"File write error");
  }
  std::vector<std::uint8_t> big(OdWrFileBuf::kBufferSize + 1);
  EXPECT_THROW(s->writeBytes(big.data(), big.size()), OdError);
  s = nullptr;  // the release neither throws nor retries
}

// Converting to OdRdFileBufPtr exposes the whole file as one block of length 5. Reads and seeks
// that go outside the data are refused, and a read stream refuses any write.
TEST_F(Streams, ReadStreamHoldsTheWholeFile) {
  std::string path = m_dir.file("plan.dxf");
  writeFile(path, {'0', '\n', 'S', 'E', 'C'});
  OdStreamBufPtr s = m_services.openFileStream(OdString::fromUtf8(path), kRead,
                                               FileMode::kShareDenyNo, FileMode::kOpenExisting);
  OdRdFileBufPtr rd = s;  // the read side, with the bytes as one block
  EXPECT_EQ(rd->length(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rd->data()), 5), "0\nSEC");
  char buf[3];
  rd->readBytes(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "0\nS");
  // Three bytes were requested with two left. The refusal leaves the position at 3.
  EXPECT_THROW(rd->readBytes(buf, 3), OdError);  // only 2 bytes left
  EXPECT_EQ(rd->tell(), 3u);                     // a refused read moves nothing
  // Seeking one byte back from the end and reading it reaches the end of the file.
  rd->seek(-1, OdStreamBuf::kSeekFromEnd);
  rd->readBytes(buf, 1);
  EXPECT_EQ(buf[0], 'C');
  EXPECT_TRUE(rd->isEof());
  EXPECT_THROW(rd->seek(-10, OdStreamBuf::kSeekFromCurrent), OdError);
  EXPECT_THROW(rd->seek(6, OdStreamBuf::kSeekFromStart), OdError);
  EXPECT_THROW(rd->writeBytes(buf, 1), OdError);
}

// An unknown disposition (9), an unknown share mode (0x41) or an empty access mask is refused
// before anything is created on disk.
TEST_F(Streams, UnknownCodesAreRefused) {
  std::string path = m_dir.file("codes");
  EXPECT_THROW(
      m_services.openFileStream(OdString::fromUtf8(path), kWrite, FileMode::kShareDenyNo, 9),
      OdError);
  EXPECT_THROW(m_services.openFileStream(OdString::fromUtf8(path), kWrite, 0x41, 4), OdError);
  EXPECT_THROW(m_services.openFileStream(OdString::fromUtf8(path), 0, FileMode::kShareDenyNo, 4),
               OdError);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
