/* The interface of image plug-ins: a native shared library (file mask "*.spi") exporting
 * three C functions. The editor never loads a plug-in itself: a helper program of ours loads
 * it in a process of its own, asks it these questions and hands the answers back over a pipe,
 * under a time and a memory limit. Every answer is checked by the editor before it is used.
 *
 * Plain C, so that a plug-in can be written in any language with a C interface. The example
 * plug-in formats/plugins/pnm.c implements it. */
#ifndef KORVELLE_SUSIEAPI_H
#define KORVELLE_SUSIEAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* GetPluginInfo is called with a buffer of this many bytes and a length one less. */
#define SPI_INFO_BUFFER 256
#define SPI_INFO_LENGTH 255
/* The API version a plug-in must answer for index 0. */
#define SPI_API_VERSION "00IN"
/* IsSupported sees this many first bytes of the file, zeros after the file's end. */
#define SPI_HEAD_BYTES 2048

/* GetPicture's source: a file (Source is its name, SizeOrOffset the offset of the image in
 * it) or a block of memory (Source points at it, SizeOrOffset is its size). */
#define SPI_SOURCE_FILE 0u
#define SPI_SOURCE_MEMORY 1u

/* GetPicture's answers. */
#define SPI_OK 0
#define SPI_NOT_SUPPORTED 2
#define SPI_ABORTED 3
#define SPI_BAD_DATA 4
#define SPI_OUT_OF_MEMORY 5

/* Progress of a decode: Num of Denom done. The host answers 0 (go on). */
typedef int (*SpiProgress)(int Num, int Denom, intptr_t User);

/* Index 0: the API version "00IN"; 1: a description; 2, 4, 6 ...: extension patterns such
 * as "*.pnm;*.ppm"; 3, 5, 7 ...: the format name of the pattern before. Copies at most
 * BufferLength bytes of text and a terminating zero into Buffer and returns the count of
 * text bytes, or 0 when the index does not exist. */
typedef int (*SpiGetPluginInfo)(int Index, char* Buffer, int BufferLength);

/* Non-zero when the plug-in decodes the file FileName whose first SPI_HEAD_BYTES bytes
 * (zero-filled past the file's end) are at Head. */
typedef int (*SpiIsSupported)(const char* FileName, const unsigned char* Head);

/* Decodes the image. On SPI_OK *Info holds a bitmap header (the 40-byte little-endian
 * BITMAPINFOHEADER of a BMP file, then for 8 bits or less the colour table of 4-byte
 * entries blue, green, red, 0) and *InfoSize its bytes; *Bits holds the pixel rows (bottom
 * row first unless the height is negative, each row padded to a multiple of 4 bytes) and
 * *BitsSize their bytes. Both blocks are allocated with malloc; the host frees them. */
typedef int (*SpiGetPicture)(const char* Source, int64_t SizeOrOffset, unsigned Flag, void** Info,
                             size_t* InfoSize, void** Bits, size_t* BitsSize, SpiProgress Progress, intptr_t User);

#ifdef __cplusplus
}
#endif

#endif /* KORVELLE_SUSIEAPI_H */
