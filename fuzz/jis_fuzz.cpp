// JisToShiftJis over arbitrary bytes: never reads past the input's NUL, never writes more
// than the input's length plus the NUL.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "import/jis_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exactly sized blocks, so ASan sees any step past either end.
    char *input = (char *)malloc(size + 1);
    memcpy(input, data, size);
    input[size] = 0;
    size_t length = strlen(input);
    char *output = (char *)malloc(length + 1);
    char *end = JisToShiftJis(input, output);
    if (end < output || (size_t)(end - output) > length || *end != 0)
        abort();
    free(output);
    free(input);
    return 0;
}
