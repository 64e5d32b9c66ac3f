// The boundary guard now lives with the common layer; this name stays for the window code.
#pragma once
#include "common/boundary_guard.h"
