// The running program: its own path and opening a document with the desktop's handler.
#pragma once

#include "platform/wintypes.h"

// Writes the resolved path of the running executable into `buffer` of `size` bytes.
// Only the executable itself can be asked for (`module` null). Returns the length; 0,
// with `buffer` empty, when the path cannot be read or does not fit.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// Opens `file` with the desktop's default handler: starts `xdg-open file` detached, in a
// session of its own, with its input and output on /dev/null, when xdg-open is found on
// the PATH; does nothing otherwise. Never waits for the handler. Only the default action
// is offered: a verb, parameters or a working folder make the call do nothing. Returns a
// value above 32 when the handler was started, else 2 (file or handler not found).
HINSTANCE ShellExecuteA(HWND window, const char* verb, const char* file, const char* parameters,
                        const char* folder, int show);
