// Forms the argument text from argv and hands it to the entry.
#include "driver/WinMain.h"

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  // Arguments joined with one blank each; one that is empty or holds a blank or a tab
  // is wrapped in double quotes, so the scan sees it as one quoted value.
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    const char* arg = argv[i];
    const bool quote = arg[0] == '\0' || std::strpbrk(arg, " \t") != nullptr;
    if (quote) text += '"';
    text += arg;
    if (quote) text += '"';
  }
  // The characters of code 0x20 or below that follow the program's name are not part of
  // the argument text.
  std::size_t lead = 0;
  while (lead < text.size() && static_cast<unsigned char>(text[lead]) <= 0x20) ++lead;
  // A failure outside the per-drawing containment (the kit's start or stop) ends the
  // run with the status of any other run instead of aborting the process.
  try {
    return WinMain(text.c_str() + lead);
  } catch (...) {
    return 1;
  }
}
