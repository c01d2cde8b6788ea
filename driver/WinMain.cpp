#include "driver/WinMain.h"

#include "driver/CommandLine.h"
#include "driver/ConversionSettings.h"
#include "driver/InputList.h"
#include "driver/MergedConversion.h"
#include "driver/SingleConversion.h"
#include "platform/folders.h"
#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace {

// The temporary BMPs of one run go to a folder of the run's own inside the system's
// temporary folder: its name cannot be guessed and only this account may enter it, so no
// other account can plant a file or a link under a page's temporary name. The names of
// the BMPs inside it are unchanged. The folder goes with everything in it when the run
// ends, whatever became of the drawings.
class RunTempFolder {
 public:
  RunTempFolder() {
    copyText(m_shared, sizeof m_shared, g_settings.tempFolder);
    m_made = makePrivateFolder(m_shared, sizeof g_settings.tempFolder, g_settings.tempFolder) > 0;
  }
  ~RunTempFolder() {
    if (m_made) removeFolderTree(g_settings.tempFolder);
    copyText(g_settings.tempFolder, sizeof g_settings.tempFolder, m_shared);
  }
  RunTempFolder(const RunTempFolder&) = delete;
  RunTempFolder& operator=(const RunTempFolder&) = delete;

  bool made() const { return m_made; }

 private:
  char m_shared[kPathBufferSize];
  bool m_made = false;
};

// Hands the input list to the run mode that the merge flag and merge name select.
void convertInputs(std::size_t count) {
  if (g_settings.merge == 0) {
    for (const std::string& entry : g_inputList) {
      // Each entry goes to the conversion as a copy of at most 255 characters;
      // a longer one, which a folder listing can yield, is skipped.
      char path[kInputValueSize];
      if (copyText(path, sizeof path, entry.c_str())) convertDrawing(path);
    }
  } else if (g_settings.mergeName[0] == '\0') {
    convertMergedPerDrawing(static_cast<std::int32_t>(count));
  } else {
    convertMergedAll(static_cast<std::int32_t>(count));
  }
}

}  // namespace

int WinMain(const char* argumentText) {
  resetSettings();
  g_inputValues.clear();
  g_inputList.clear();

  char working[kWorkingTextSize];
  if (argumentText == nullptr) return 0;
  if (!copyText(working, sizeof working, argumentText)) {
    // Refused as a whole; still not an empty command line.
    return 1;
  }
  trimBlanks(working);
  if (working[0] == '\0') return 0;

  scanArguments(working);

  for (const std::string& input : g_inputValues) {
    char value[kInputValueSize];
    if (copyText(value, sizeof value, input.c_str())) collectInput(value);
  }
  const std::size_t count = g_inputList.size();
  const int prepared = prepareOutputFolder(g_settings.outputFolder);

  if (count > 0 && prepared > 0) {
    // Without a folder of its own the run would have to put its pages in the shared
    // folder: nothing is converted then.
    RunTempFolder tempFolder;
    if (tempFolder.made()) convertInputs(count);
  }

  g_inputValues.clear();
  g_inputList.clear();
  return 1;
}
