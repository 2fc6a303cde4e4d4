// Pixel access, bit-count change, greyscale, inversion, progress and the palette cache
// of TDIB (placeholder until the services land).
#include "platform/sysutils.h"
#include "raster/dibshared.h"

namespace kv {

uint32_t TDIB::GetPixel(int, int) { throw EInvalidGraphicOperation("not available yet"); }
void TDIB::SetPixel(int, int, uint32_t) { throw EInvalidGraphicOperation("not available yet"); }
uint32_t TDIB::GetPixelFast(int X, int Y) { return GetPixel(X, Y); }
void TDIB::SetPixelFast(int X, int Y, uint32_t V) { SetPixel(X, Y, V); }
void TDIB::SetBitCount(int) { throw EInvalidGraphicOperation("not available yet"); }
void TDIB::Greyscale(int) { throw EInvalidGraphicOperation("not available yet"); }
void TDIB::InvertColors() { throw EInvalidGraphicOperation("not available yet"); }
void TDIB::StartProgress(const std::string&) {}
void TDIB::UpdateProgress(int) {}
void TDIB::EndProgress() {}

struct TPaletteManager::Item {};
HPALETTE TPaletteManager::Acquire(const TRGBQuad*, int) { return 0; }
void TPaletteManager::Release(HPALETTE&) {}
int TPaletteManager::GetEntries(HPALETTE, TPaletteEntry*, int) const { return 0; }
TPaletteManager::~TPaletteManager() = default;
TPaletteManager& PaletteManager()
{
    static TPaletteManager m;
    return m;
}

}  // namespace kv
