// BMP streams and clipboard data of TDIB (placeholder until the reader lands).
#include "platform/sysutils.h"
#include "raster/dibshared.h"

namespace kv {

void TDIB::ReadData(TStream&) { throw EInvalidGraphicOperation("BMP reading is not available yet"); }
void TDIB::WriteData(TStream&) const { throw EInvalidGraphicOperation("BMP writing is not available yet"); }
void TDIB::LoadFromStream(TStream&) { throw EInvalidGraphicOperation("BMP reading is not available yet"); }
void TDIB::SaveToStream(TStream&) const { throw EInvalidGraphicOperation("BMP writing is not available yet"); }
void TDIB::LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) { throw EInvalidGraphicOperation("not available yet"); }
void TDIB::SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) const { throw EInvalidGraphicOperation("not available yet"); }
void TDIBSharedImage::ReadFromStream(TStream&) { throw EInvalidGraphicOperation("BMP reading is not available yet"); }
void ExpandRLEPixels(const TDIBSharedImage&, TDIBSharedImage&) { throw EInvalidGraphicOperation("not available yet"); }

}  // namespace kv
