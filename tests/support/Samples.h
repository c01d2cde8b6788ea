// The folder of real sample drawings that some tests and benchmarks read. The drawings
// are not part of the project: the folder comes from the environment variable
// CAD2TIFF_SAMPLES (a relative value is taken from the project root), else
// ../shared/samples beside the project root. Tests that need it skip, naming the folder,
// when it is missing or empty:
//
//     TEST(Area, SomethingOnEverySample) {
//       CAD2TIFF_SKIP_WITHOUT_SAMPLES();
//       for (const auto& entry : std::filesystem::recursive_directory_iterator(
//                testsupport::samplesFolder())) ...
//     }
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// The samples folder as the setting gives it (it may be missing).
std::filesystem::path samplesFolder();

// True when the samples folder exists as a folder with something in it (an empty folder
// is taken as a setting that was not made).
bool haveSamples();

// The reason given for a skipped test: the folder looked for and how to set it.
std::string missingSamplesMessage();

// The regular files below the samples folder (followed into sub-folders) whose extension
// is one of `extensions` ("dxf", "dwg"...; compared without regard to case), sorted;
// empty when the folder is missing. Never throws for a missing or unreadable folder.
std::vector<std::filesystem::path> sampleFiles(std::initializer_list<const char*> extensions);

}  // namespace testsupport

// Ends the test as skipped, naming the folder, when the samples folder is missing (in a
// GoogleTest test body).
#define CAD2TIFF_SKIP_WITHOUT_SAMPLES()                                                        \
  do {                                                                                         \
    if (!::testsupport::haveSamples()) GTEST_SKIP() << ::testsupport::missingSamplesMessage(); \
  } while (false)
