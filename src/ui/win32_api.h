// The Windows header now lives with the common layer; this name stays for the window code.
#pragma once
#include "common/win32_api.h"
