// MakeDirectory on POSIX: a path is its bytes.
#include "tests/support/test_support.h"

#include <sys/stat.h>

bool MakeDirectory(const std::string &path)
{
    return mkdir(path.c_str(), 0777) == 0;
}
