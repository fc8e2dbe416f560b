// The MIME decoders over arbitrary bytes: DecodeHeaderValue (into the ANSI code page and into
// UTF-8), and DecodeBody with each of its
// transfer decodings. No read past the input, no leak, results of the promised sizes; no
// decoded word brings a line break into a header value, a decoded body has CR LF line ends
// only, and a body that is not decoded is the input as it came.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "import/mime_decode.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"

static void CheckBody(const char *text, const char *encoding)
{
    int plain = 0;
    char *body = DecodeBody("text/plain", encoding, text, &plain);
    if (!body)
        abort();
    size_t len = strlen(body);
    if (plain) {
        // Decoding never lengthens the text; the line-end repair at most doubles it.
        if (len > 2 * strlen(text))
            abort();
        for (size_t i = 0; i < len; i++)
            if ((body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) ||
                (body[i] == '\r' && body[i + 1] != '\n'))
                abort();
    } else if (strcmp(body, text) != 0) {
        abort();
    }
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
    // Decoded words bring no line break, however their bytes convert. (The raw text may hold
    // lone CR and LF bytes, and the whole-value JIS pass may shift bytes into them; the
    // importer blanks the finished value.)
    if (!strpbrk(input, "\r\n\x1b") && strpbrk(decoded, "\r\n"))
        abort();
    OsFree(decoded);
    // The same into UTF-8, for a UTF-8 mailbox.
    decoded = DecodeHeaderValueUtf8(input, 0);
    if (!decoded)
        abort();
    if (!strpbrk(input, "\r\n\x1b") && strpbrk(decoded, "\r\n"))
        abort();
    OsFree(decoded);

    CheckBody(input, "base64");
    CheckBody(input, "quoted-printable");
    if (OsLiveBlocks() != 0)
        abort();
    free(input);
    return 0;
}
