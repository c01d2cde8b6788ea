// Shared set-up of the image writer's tests: a scratch folder and the test pictures.
#pragma once

#include "TestImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testimg {

// A small drawing: white page, a red row, a blue column, a green diagonal and a black
// block; odd width so that rows are padded.
constexpr int kDrawingWidth = 37;
constexpr int kDrawingHeight = 23;
Rgb drawingPixel(int x, int y);
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Gray value of the image kit's conversion.
inline uint8_t grayOf(Rgb c) { return uint8_t((306 * c.r + 601 * c.g + 117 * c.b) >> 10); }

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a BMP of the given size and colour function into the scratch folder.
  std::string bmp(const std::string& name, int width, int height,
                  const std::function<Rgb(int, int)>& pixel);
  std::string drawingBmp(const std::string& name = "drawing.bmp");
  std::string path(const std::string& name) const { return (dir / name).string(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

  std::filesystem::path dir;
};

}  // namespace testimg
