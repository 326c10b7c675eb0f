// The Windows loader entry routine: the library has no start-up or shut-down
// work, so it answers TRUE for every reason.
#if defined(_WIN32)
extern "C" int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
#endif
