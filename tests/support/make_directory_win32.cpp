// MakeDirectory on Windows, through the "A" call: the path's bytes are in the ANSI code page.
#include "tests/support/test_support.h"

#include <windows.h>

bool MakeDirectory(const std::string &path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}
