/* The example image plug-in: binary PNM files, "P5" (grey) and "P6" (colour), with up to
 * 65535 levels. Grey images come out as 8-bit images with a grey colour table, colour images
 * as 24-bit images. It is the model for anyone writing a plug-in: three C functions over
 * plain buffers (formats/susieapi.h), no global state, every read of the input checked. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/susieapi.h"

/* Turns a binary PNM image into a bitmap header block and a block of pixel rows. GetPicture
   accepts either a memory block or a file that it reads from an offset to its end, and both ways
   meet in Decode, which has ParseHeader check the header before anything is allocated for the
   image. On SPI_OK the two malloc blocks belong to the caller, who releases them with free; on
   other results the out parameters are left untouched. */
#define PNM_EXPORT __attribute__((visibility("default")))

/* The largest image this plug-in makes: 2^28 pixels, each side at most 32767. */
#define PNM_MAX_SIDE 32767
/* The side limit alone would let through about 2^30 pixels. With this cap the rows of a colour
   image come to some 805 million bytes, which stays below PlugMaxBitsBytes. */
#define PNM_MAX_PIXELS (1LL << 28)

/* The order is what callers index by: two single texts, then pairs of file pattern and type name.
   A new pair goes before the NULL, which GetPluginInfo does not count. */
static const char* const InfoTexts[] = {
    SPI_API_VERSION, "Korvelle example plug-in: binary PNM (P5, P6)", "*.pnm;*.pgm;*.ppm", "PNM", NULL};

PNM_EXPORT int GetPluginInfo(int Index, char* Buffer, int BufferLength)
{
    /* The table has five entries, so indexes 0 to 3 give texts and index 4 returns 0. The helper's
       loop in Load stops at that 0. */
    if (Index < 0 || Index >= (int)(sizeof(InfoTexts) / sizeof(InfoTexts[0])) - 1 || !Buffer || BufferLength <= 0)
        return 0;
    size_t n = strlen(InfoTexts[Index]);
    if (n > (size_t)BufferLength)
        n = (size_t)BufferLength;
    memcpy(Buffer, InfoTexts[Index], n);
    /* A text that fills the buffer gets no terminator, so callers must go by the returned length. */
    if (n < (size_t)BufferLength)
        Buffer[n] = 0;
    return (int)n;
}

static int IsSpace(unsigned char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f'; }

PNM_EXPORT int IsSupported(const char* FileName, const unsigned char* Head)
{
    (void)FileName;
    /* Only the first three bytes decide, so a file accepted here can still be refused by
       ParseHeader. */
    return Head && Head[0] == 'P' && (Head[1] == '5' || Head[1] == '6') && IsSpace(Head[2]);
}

/* The header: magic, width, height, maximum value, each after white space and comments,
 * then exactly one white-space byte before the samples. */
typedef struct {
    int Colour;
    long Width, Height, MaxValue;
    size_t DataOffset;
} PnmHeader;

/* Value and Pos change only on success. Pos then stands on the first byte after the digits, which
   ParseHeader still has to examine. */
static int ReadNumber(const unsigned char* Data, size_t Size, size_t* Pos, long* Value)
{
    size_t p = *Pos;
    for (;;) {
        while (p < Size && IsSpace(Data[p]))
            ++p;
        if (p < Size && Data[p] == '#') {
            while (p < Size && Data[p] != '\n' && Data[p] != '\r')
                ++p;
            /* The line break that ended the comment is skipped as white space on the next round,
               which also allows several comments in a row. */
            continue;
        }
        break;
    }
    if (p >= Size || Data[p] < '0' || Data[p] > '9')
        return 0;
    long v = 0;
    while (p < Size && Data[p] >= '0' && Data[p] <= '9') {
        v = v * 10 + (Data[p] - '0');
        /* Checked after each digit, so v is at most 1000000 before it is multiplied and cannot
           overflow even a 32-bit long, however many digits follow. */
        if (v > 1000000)
            return 0;
        ++p;
    }
    *Value = v;
    *Pos = p;
    return 1;
}

static int ParseHeader(const unsigned char* Data, size_t Size, PnmHeader* H)
{
    if (Size < 3 || Data[0] != 'P' || (Data[1] != '5' && Data[1] != '6'))
        return 0;
    H->Colour = Data[1] == '6';
    size_t p = 2;
    if (!ReadNumber(Data, Size, &p, &H->Width) || !ReadNumber(Data, Size, &p, &H->Height) ||
        !ReadNumber(Data, Size, &p, &H->MaxValue))
        return 0;
    if (p >= Size || !IsSpace(Data[p]))
        return 0;
    /* Just one byte is skipped because a sample may itself have a white-space value such as 10;
       skipping more would swallow pixels. */
    H->DataOffset = p + 1;
    /* Sides above zero also keep inRow in Decode from being zero, where it is a divisor. */
    return H->Width > 0 && H->Height > 0 && H->Width <= PNM_MAX_SIDE && H->Height <= PNM_MAX_SIDE &&
           (long long)H->Width * H->Height <= PNM_MAX_PIXELS && H->MaxValue > 0 && H->MaxValue <= 65535;
}

static void PutU16(unsigned char* P, unsigned V)
{
    P[0] = (unsigned char)V;
    P[1] = (unsigned char)(V >> 8);
}

static void PutU32(unsigned char* P, uint32_t V)
{
    P[0] = (unsigned char)V;
    P[1] = (unsigned char)(V >> 8);
    P[2] = (unsigned char)(V >> 16);
    P[3] = (unsigned char)(V >> 24);
}

/* A sample of Bytes (1 or 2, big-endian) scaled from 0..MaxValue to 0..255, rounded. */
static unsigned char Level(const unsigned char* P, int Bytes, long MaxValue)
{
    unsigned long v = Bytes == 2 ? ((unsigned long)P[0] << 8) | P[1] : P[0];
    /* A sample above the declared maximum would scale past 255 and wrap in the cast. */
    if (v > (unsigned long)MaxValue)
        v = (unsigned long)MaxValue;
    if (MaxValue == 255)
        return (unsigned char)v;
    /* Adding half the divisor rounds to nearest: with MaxValue 100 a sample of 50 gives (12750 +
       50) / 100 = 128. */
    return (unsigned char)((v * 255 + (unsigned long)MaxValue / 2) / (unsigned long)MaxValue);
}

static int Decode(const unsigned char* Data, size_t Size, void** Info, size_t* InfoSize, void** Bits,
                  size_t* BitsSize, SpiProgress Progress, intptr_t User)
{
    PnmHeader h;
    if (!ParseHeader(Data, Size, &h))
        return SPI_BAD_DATA;
    const int channels = h.Colour ? 3 : 1;
    const int sampleBytes = h.MaxValue > 255 ? 2 : 1;
    const size_t inRow = (size_t)h.Width * (size_t)channels * (size_t)sampleBytes;
    /* Dividing the bytes left by the row size avoids a product that could overflow. Surplus bytes
       after the last row are accepted. */
    if (h.DataOffset > Size || (Size - h.DataOffset) / inRow < (size_t)h.Height)
        return SPI_BAD_DATA;

    const int bitCount = h.Colour ? 24 : 8;
    /* Bitmap rows fill whole groups of four bytes: 5 colour pixels are 120 bits, (120 + 31) / 32 =
       4 groups, so 16 bytes for 15 of data. */
    const size_t outRow = (((size_t)h.Width * (size_t)bitCount + 31) / 32) * 4;
    const size_t tableBytes = h.Colour ? 0 : 256 * 4;
    /* calloc matters: the header fields not set below, among them the compression (0: none), and
       the fourth byte of each colour table entry rely on being zero. */
    unsigned char* info = (unsigned char*)calloc(1, 40 + tableBytes);
    unsigned char* bits = (unsigned char*)malloc(outRow * (size_t)h.Height);
    if (!info || !bits) {
        free(info);
        free(bits);
        return SPI_OUT_OF_MEMORY;
    }
    PutU32(info, 40);
    PutU32(info + 4, (uint32_t)h.Width);
    /* A positive height tells readers of the header that the rows are stored bottom-up. */
    PutU32(info + 8, (uint32_t)h.Height);
    PutU16(info + 12, 1);
    PutU16(info + 14, (unsigned)bitCount);
    PutU32(info + 20, (uint32_t)(outRow * (size_t)h.Height));
    PutU32(info + 32, h.Colour ? 0 : 256);
    for (size_t i = 0; i < tableBytes / 4; ++i)
        info[40 + 4 * i] = info[41 + 4 * i] = info[42 + 4 * i] = (unsigned char)i;

    /* PNM rows run top-down, BMP rows bottom-up; colour samples are red, green, blue. */
    for (long y = 0; y < h.Height; ++y) {
        const unsigned char* in = Data + h.DataOffset + (size_t)y * inRow;
        unsigned char* out = bits + (size_t)(h.Height - 1 - y) * outRow;
        if (h.Colour && sampleBytes == 1 && h.MaxValue == 255) {
            for (long x = 0; x < h.Width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else if (h.Colour) {
            const int step = 3 * sampleBytes;
            for (long x = 0; x < h.Width; ++x, in += step, out += 3) {
                out[0] = Level(in + 2 * sampleBytes, sampleBytes, h.MaxValue);
                out[1] = Level(in + sampleBytes, sampleBytes, h.MaxValue);
                out[2] = Level(in, sampleBytes, h.MaxValue);
            }
        } else {
            for (long x = 0; x < h.Width; ++x, in += sampleBytes)
                out[x] = Level(in, sampleBytes, h.MaxValue);
        }
        /* Called after every 256th row, so an image of fewer rows never reports. A nonzero answer
           cancels, and the blocks are freed here because the caller has not been given them yet. */
        if (Progress && (y & 255) == 255 && Progress((int)y + 1, (int)h.Height, User)) {
            free(info);
            free(bits);
            return SPI_ABORTED;
        }
    }
    /* The padding bytes at the end of each row. */
    if (outRow > (size_t)h.Width * (size_t)channels)
        for (long y = 0; y < h.Height; ++y)
            memset(bits + (size_t)y * outRow + (size_t)h.Width * (size_t)channels, 0,
                   outRow - (size_t)h.Width * (size_t)channels);
    *Info = info;
    *InfoSize = 40 + tableBytes;
    *Bits = bits;
    *BitsSize = outRow * (size_t)h.Height;
    return SPI_OK;
}

PNM_EXPORT int GetPicture(const char* Source, int64_t SizeOrOffset, unsigned Flag, void** Info, size_t* InfoSize,
                          void** Bits, size_t* BitsSize, SpiProgress Progress, intptr_t User)
{
    if (!Source || !Info || !InfoSize || !Bits || !BitsSize)
        return SPI_BAD_DATA;
    /* SizeOrOffset is the length of the block here; for a file it is the offset at which the image
       starts. */
    if (Flag == SPI_SOURCE_MEMORY)
        return SizeOrOffset < 0 ? SPI_BAD_DATA
                                : Decode((const unsigned char*)Source, (size_t)SizeOrOffset, Info, InfoSize, Bits,
                                         BitsSize, Progress, User);
    if (Flag != SPI_SOURCE_FILE || SizeOrOffset < 0)
        return SPI_BAD_DATA;

    FILE* f = fopen(Source, "rb");
    if (!f)
        return SPI_BAD_DATA;
    unsigned char* data = NULL;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    int result = SPI_BAD_DATA;
    /* If the size could not be found it is -1, which is below any offset that gets this far, so
       the file is refused. */
    if (size >= SizeOrOffset && fseek(f, (long)SizeOrOffset, SEEK_SET) == 0) {
        const size_t n = (size_t)(size - SizeOrOffset);
        /* malloc(0) may return NULL, which would pass for a lack of memory; an empty rest should
           reach Decode and be refused as bad data. */
        data = (unsigned char*)malloc(n ? n : 1);
        if (!data)
            result = SPI_OUT_OF_MEMORY;
        else if (fread(data, 1, n, f) == n)
            result = Decode(data, n, Info, InfoSize, Bits, BitsSize, Progress, User);
    }
    free(data);
    fclose(f);
    return result;
}
