// The program's version: one build constant for the version resource, the about box,
// the splash and the update check.
#pragma once

#define VANTREL_VERSION_MAJOR 0
#define VANTREL_VERSION_MINOR 9
#define VANTREL_VERSION_PATCH 0
#define VANTREL_VERSION_BUILD 0
#define VANTREL_VERSION_TEXT "0.9.0"
#define VANTREL_VERSION_WTEXT L"0.9.0"
