// The MIME decoders over arbitrary bytes: DecodeHeaderValue, and DecodeBody with each of its
// transfer decodings. No read past the input, no leak, results of the promised sizes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "import/mime_decode.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"

static void CheckBody(const char *text, const char *encoding)
{
    MailRecord record;
    memset(&record, 0, sizeof record);
    char contentType[] = "text/plain";
    record.contentType = contentType;
    size_t encodingSize = strlen(encoding) + 1;
    record.encoding = (char *)OsAlloc((long)encodingSize);
    if (!record.encoding)
        abort();
    memcpy(record.encoding, encoding, encodingSize);
    char *body = DecodeBody(&record, text);
    if (!body || strlen(body) > strlen(text) || record.encoding)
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
