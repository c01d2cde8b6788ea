#include "driver/WinMain.h"

#include "driver/CommandLine.h"
#include "driver/ConversionSettings.h"
#include "driver/InputList.h"
#include "platform/text.h"

#include <cstring>

int WinMain(const char* argumentText)
{
    resetSettings();
    g_inputSpecs.clear();

    char working[kWorkingTextSize];
    if (argumentText == nullptr)
        return 0;
    if (!copyText(working, sizeof working, argumentText)) {
        // Refused as a whole; still not an empty command line.
        return 1;
    }
    trimBlanks(working);
    if (working[0] == '\0')
        return 0;

    scanArguments(working);

    for (const std::string& spec : g_inputSpecs) {
        char value[kInputValueSize];
        if (copyText(value, sizeof value, spec.c_str()))
            collectInput(value);
    }
    const std::size_t count = g_inputList.size();
    const int prepared = prepareOutputFolder(g_settings.outputFolder);
    (void)count;
    (void)prepared;

    g_inputSpecs.clear();
    g_inputList.clear();
    return 1;
}
