/* A VST3 module that links but cannot load: it calls a function that exists nowhere. A host
   must refuse it rather than crash, and the bundle test must notice. */
#if defined(_WIN32)
 #define TAVIK_EXPORT __declspec(dllexport)
#else
 #define TAVIK_EXPORT __attribute__((visibility("default")))
#endif

extern void* tavikFunctionThatIsNowhere (void);

TAVIK_EXPORT void* GetPluginFactory (void) { return tavikFunctionThatIsNowhere(); }
TAVIK_EXPORT int ModuleEntry (void* handle) { (void) handle; return 1; }
TAVIK_EXPORT int ModuleExit (void) { return 1; }
