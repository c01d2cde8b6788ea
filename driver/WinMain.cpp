#include "driver/WinMain.h"

#include "driver/CommandLine.h"
#include "driver/ConversionSettings.h"
#include "driver/InputList.h"
#include "driver/MergedConversion.h"
#include "driver/SingleConversion.h"
#include "platform/text.h"

#include <cstdint>
#include <cstring>

int WinMain(const char* argumentText)
{
    resetSettings();
    g_inputValues.clear();
    g_inputList.clear();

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

    for (const std::string& input : g_inputValues) {
        char value[kInputValueSize];
        if (copyText(value, sizeof value, input.c_str()))
            collectInput(value);
    }
    const std::size_t count = g_inputList.size();
    const int prepared = prepareOutputFolder(g_settings.outputFolder);

    if (count > 0 && prepared > 0) {
        if (g_settings.merge == 0) {
            for (const std::string& entry : g_inputList) {
                // Each entry goes to the conversion as a copy of at most 255 characters;
                // a longer one, which a folder listing can yield, is skipped.
                char path[kInputValueSize];
                if (copyText(path, sizeof path, entry.c_str()))
                    convertDrawing(path);
            }
        } else if (g_settings.mergeName[0] == '\0') {
            convertMergedPerDrawing(static_cast<std::int32_t>(count));
        } else {
            convertMergedAll(static_cast<std::int32_t>(count));
        }
    }

    g_inputValues.clear();
    g_inputList.clear();
    return 1;
}
