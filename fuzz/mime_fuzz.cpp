// The MIME decoders over arbitrary bytes: DecodeHeaderValue, and DecodeBody with each of its
// transfer decodings. No read past the input, no leak, results of the promised sizes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "import/mime_decode.h"
#include "platform/platform.h"

static void CheckBody(const char *text, const char *encoding)
{
    int plain = 0;
    char *body = DecodeBody("text/plain", encoding, text, &plain);
    if (!body || strlen(body) > strlen(text) || !plain)
        abort();
    OsFree(body);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *input = (char *)malloc(size + 1);
    memcpy(input, data, size);
    input[size] = 0;

    char *decoded = DecodeHeaderValue(input);
    if (!decoded)
        abort();
    OsFree(decoded);

    CheckBody(input, "base64");
    CheckBody(input, "quoted-printable");
    if (OsLiveBlocks() != 0)
        abort();
    free(input);
    return 0;
}
