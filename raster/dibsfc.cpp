// TDIBSurface: life, size, pixel values and colours, copying and the alpha plane
// (placeholder until the surface lands).
#include "platform/sysutils.h"
#include "raster/dibsfc.h"

namespace kv {

TDIBSurface::TDIBSurface() = default;
TDIBSurface::~TDIBSurface() = default;
void TDIBSurface::Clear() { TDIB::Clear(); AlphaPlane.reset(); }
void TDIBSurface::SetSize(int AWidth, int AHeight, int Depth) { TDIB::SetSize(AWidth, AHeight, Depth == 15 ? 16 : Depth); }

}  // namespace kv
