/* The version fixture's one export: a library needs some code to link. */
__declspec(dllexport) int VersionFixtureVersion(void) { return 1; }
