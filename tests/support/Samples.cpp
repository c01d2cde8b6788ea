/*
 * Locates the sample drawings and lists those with chosen extensions. The folder comes from
 * CAD2TIFF_SAMPLES, taken relative to the source folder unless absolute, or defaults to
 * shared/samples beside it, and each function reads it afresh. haveSamples needs that folder to
 * exist and hold something. sampleFiles walks it recursively, ignores filesystem errors and
 * returns the matches sorted.
 */
#include "support/Samples.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

fs::path samplesFolder() {
  const fs::path root = CAD2TIFF_SOURCE_DIR;
  const char* env = std::getenv("CAD2TIFF_SAMPLES");
  if (env == nullptr || env[0] == '\0') return root / ".." / "shared" / "samples";
  const fs::path given = env;
  return given.is_absolute() ? given : root / given;
}

bool haveSamples() {
  std::error_code ec;
  return fs::is_directory(samplesFolder(), ec) && !fs::is_empty(samplesFolder(), ec) && !ec;
}

std::string missingSamplesMessage() {
  return "no sample drawings at " + samplesFolder().string() +
         " (set CAD2TIFF_SAMPLES to the folder of sample drawings)";
}

std::vector<fs::path> sampleFiles(std::initializer_list<const char*> extensions) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(samplesFolder(), ec), end;
  // Increment with an error code so an unreadable subfolder ends the walk instead of throwing.
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Extensions are given without their dot and the file's is lower-cased first, so "dwf" matches
    // both "a.dwf" and "B.DWF".
    for (const char* wanted : extensions)
      if (ext == std::string(".") + wanted) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testsupport
