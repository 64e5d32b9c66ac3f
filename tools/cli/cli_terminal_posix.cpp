// Whether standard error is a terminal, on Linux.
#include <unistd.h>

#include <cstdio>

#include "cli_app.h"

bool StandardErrorIsTerminal() { return ::isatty(fileno(stderr)) == 1; }
