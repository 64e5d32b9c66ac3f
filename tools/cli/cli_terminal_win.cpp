// Whether standard error is a console, on Windows. A console answers
// GetConsoleMode; a pipe, a file and the NUL device (also a character device) do not.
#include <windows.h>

#include "cli_app.h"

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
