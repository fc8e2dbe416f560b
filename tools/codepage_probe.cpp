// Prints what this Windows (or Wine) does with the code pages the charset table of the MIME
// decoder names, and with the ANSI code page's own conversion from UTF-16, in the text form
// tools/codepage_data_gen reads:
//   page <cp> lacking              IsValidCodePage says no
//   page <cp>                      the code page is there; its lines follow
//   lead <cp> <byte>               a lead byte (IsDBCSLeadByteEx)
//   map <cp> <bytes> : <units>     MultiByteToWideChar(cp, 0) of one byte, and of each lead
//                                  byte with every byte after it (00 included)
//   wide <unit> : <bytes>          WideCharToMultiByte(CP_ACP, 0) of one UTF-16 unit
// All numbers are hex. Run once under Wine by tools/make-codepage-data; not part of any test.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace
{

const unsigned int Pages[] = {28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598,
                              28599, 28600, 28601, 28603, 28604, 28605, 28606, 1250,
                              1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,
                              20866, 21866, 20932, 949,   936,   54936, 950,   932};

void PrintMap(unsigned int page, const unsigned char *bytes, int length)
{
    WCHAR wide[8];
    int count = MultiByteToWideChar(page, 0, (const char *)bytes, length, wide, 8);
    printf("map %u", page);
    for (int i = 0; i < length; i++)
        printf(" %02X", bytes[i]);
    printf(" :");
    for (int i = 0; i < count; i++)
        printf(" %04X", wide[i]);
    printf("\n");
}

} // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
    printf("acp %u\n", GetACP());
    for (unsigned int page : Pages) {
        if (!IsValidCodePage(page)) {
            printf("page %u lacking\n", page);
            continue;
        }
        printf("page %u\n", page);
        for (int b = 1; b < 256; b++)
            if (IsDBCSLeadByteEx(page, (BYTE)b))
                printf("lead %u %02X\n", page, b);
        for (int b = 1; b < 256; b++) {
            unsigned char bytes[2] = {(unsigned char)b, 0};
            PrintMap(page, bytes, 1);
            if (!IsDBCSLeadByteEx(page, (BYTE)b))
                continue;
            for (int t = 0; t < 256; t++) {
                bytes[1] = (unsigned char)t;
                PrintMap(page, bytes, 2);
            }
        }
    }
    for (unsigned int unit = 1; unit < 0x10000; unit++) {
        WCHAR wide = (WCHAR)unit;
        char bytes[8];
        int count = WideCharToMultiByte(CP_ACP, 0, &wide, 1, bytes, sizeof bytes, 0, 0);
        printf("wide %04X :", unit);
        for (int i = 0; i < count; i++)
            printf(" %02X", (unsigned char)bytes[i]);
        printf("\n");
    }
    return 0;
}
