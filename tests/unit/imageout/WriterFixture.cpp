/*
 * Defines the shared test drawing and the WriterTest fixture, which gives each test its own
 * scratch folder named after its suite and test and writes 24-bit BMPs into it.
 */
#include "WriterFixture.h"

namespace testimg {

Rgb drawingPixel(int x, int y) {
  // The checks run in order, so the black block covers the red row, which covers the blue column,
  // which covers the diagonal; e.g. (10, 5) is red.
  if (x >= 24 && x < 32 && y >= 8 && y < 16) return kBlack;
  if (y == 5) return {255, 0, 0};
  if (x == 10) return {0, 0, 255};
  if (x == y) return {0, 160, 0};
  return kWhite;
}

void WriterTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  // Names of parameterised tests contain '/', which is replaced so the folder name stays a single
  // path component.
  for (char& c : name)
    if (c == '/') c = '_';
  dir = freshFolder(name);
}

void WriterTest::TearDown() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove_all(dir, ec);
}

std::string WriterTest::bmp(const std::string& name, int width, int height,
                            const std::function<Rgb(int, int)>& pixel) {
  writeBmp(dir / name, dib24(width, height, pixel));
  return path(name);
}

std::string WriterTest::drawingBmp(const std::string& name) {
  return bmp(name, kDrawingWidth, kDrawingHeight, drawingPixel);
}

}  // namespace testimg
