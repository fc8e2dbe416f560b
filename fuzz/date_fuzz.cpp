// NormalizeDate over arbitrary values and local offsets: the output always fits its 256
// bytes and is NUL-terminated. The first byte picks the local offset (in steps of 15
// minutes, up to 32 hours either way, so shifts of a day and more are reached).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "import/date_normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    LocalUtcOffset = ((int)data[0] - 128) * 15;
    char *value = (char *)malloc(size);
    memcpy(value, data + 1, size - 1);
    value[size - 1] = 0;
    char out[NormalizedDateSize + 1];
    memset(out, 0x55, sizeof out);
    int result = NormalizeDate(value, out);
    if ((result != 0 && result != -1) || out[NormalizedDateSize] != 0x55 ||
        strlen(out) >= NormalizedDateSize)
        abort();
    free(value);
    return 0;
}
