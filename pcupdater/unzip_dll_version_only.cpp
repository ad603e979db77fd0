// A library with the version entry point but no UnzDllExec: the loader must refuse it.
#include "unzip_dll.h"

extern "C" UNZ_EXPORT int32_t GetUnzDllVersion(void) { return kUnzDllVersion; }
