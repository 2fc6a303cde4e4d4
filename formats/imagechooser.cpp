// The installed chooser of one image of several, and its default: the first image.
#include "formats/imagechooser.h"

#include <utility>

namespace kv {
namespace {
TImageChooser& Installed()
{
    static TImageChooser chooser;
    return chooser;
}
}  // namespace

void SetImageChooser(TImageChooser Chooser) { Installed() = std::move(Chooser); }

int ChooseImage(const std::vector<TImageChoiceLine>& Lines)
{
    if (Lines.empty() || !Installed())
        return 0;
    const int i = Installed()(Lines);
    return i < 0 || i >= int(Lines.size()) ? 0 : i;
}

}  // namespace kv
