/* Deliberately bad image plug-ins for the plug-in host's tests, one per compile definition:
 *   refuse      a good plug-in of "*.bad" files that accepts nothing
 *   crash       accepts files starting "P6" and crashes while decoding them
 *   hang        accepts files starting "P6" and never returns from decoding
 *   bigheader   accepts "P6" files and answers a 40-byte header in a 16-byte block
 *   badversion  says "00IM" for index 0
 *   failing     accepts "P6" files and fails to decode them */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "formats/susieapi.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int GetPluginInfo(int Index, char* Buffer, int BufferLength)
{
#ifdef TEST_PLUGIN_badversion
    const char* version = "00IM";
#else
    const char* version = SPI_API_VERSION;
#endif
    const char* texts[] = {version, "test plug-in", "*.bad", "Bad"};
    if (Index < 0 || Index > 3 || BufferLength < 16)
        return 0;
    strcpy(Buffer, texts[Index]);
    return (int)strlen(texts[Index]);
}

EXPORT int IsSupported(const char* FileName, const unsigned char* Head)
{
    (void)FileName;
#ifdef TEST_PLUGIN_refuse
    (void)Head;
    return 0;
#else
    return Head[0] == 'P' && Head[1] == '6';
#endif
}

EXPORT int GetPicture(const char* Source, int64_t SizeOrOffset, unsigned Flag, void** Info, size_t* InfoSize,
                      void** Bits, size_t* BitsSize, SpiProgress Progress, intptr_t User)
{
    (void)Source;
    (void)SizeOrOffset;
    (void)Flag;
    (void)Progress;
    (void)User;
#if defined(TEST_PLUGIN_crash)
    (void)Info;
    (void)InfoSize;
    (void)Bits;
    (void)BitsSize;
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
    return SPI_BAD_DATA;
#elif defined(TEST_PLUGIN_hang)
    (void)Info;
    (void)InfoSize;
    (void)Bits;
    (void)BitsSize;
    for (;;)
        pause();
#elif defined(TEST_PLUGIN_bigheader)
    /* A 40-byte header of a 2 x 2 24-bit image, handed over as 16 bytes. */
    unsigned char* info = (unsigned char*)calloc(1, 64);
    unsigned char* bits = (unsigned char*)calloc(1, 16);
    info[0] = 40;
    info[4] = 2;
    info[8] = 2;
    info[12] = 1;
    info[14] = 24;
    *Info = info;
    *InfoSize = 16;
    *Bits = bits;
    *BitsSize = 16;
    return SPI_OK;
#else
    (void)Info;
    (void)InfoSize;
    (void)Bits;
    (void)BitsSize;
    return SPI_BAD_DATA;
#endif
}
