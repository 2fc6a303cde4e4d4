// TEditSession: the document, its life, view, tool input and grid of one image window.
#include "editor/editsession.h"

#include <algorithm>

#include "document/cgs.h"
#include "services/kvsettings.h"

namespace kv {

TEditSession::TEditSession(TDocLifeHost& Host) : Document(std::make_unique<TFrameList>()), Life(Host)
{
    // Life gets a plain pointer while Document keeps ownership, so the pointer has to follow each
    // replacement of the document.
    Life.Document = Document.get();
    View.FitOnZoom = Fit;
    View.PixelGrid = GridEnabled ? 1 : 0;
    GridSet.Reset();
    // The qualifier reaches the namespace variable that the member of the same name hides; without
    // it the member would be assigned to itself.
    CustomGridVisible = kv::CustomGridVisible;
}

void TEditSession::TakeDocument(std::unique_ptr<TFrameList> Value)
{
    // The move destroys the previous document, so Life.Document dangles until the next line
    // repoints it.
    Document = std::move(Value);
    Life.Document = Document.get();
}

TFastLayerList* TEditSession::CurrentLayers() const
{
    const int frame = Life.RememberedFrame;
    if (!Document || frame < 0 || frame >= Document->GetCount())
        return nullptr;
    return Document->GetFrame(frame)->Layers.get();
}

int TEditSession::CurrentLayerIndex() const
{
    const TFastLayerList* layers = CurrentLayers();
    if (!layers || layers->GetRealCount() == 0)
        return -1;
    const int last = layers->GetRealCount() - 1;
    // With three real layers, row -1 and a stale row 7 both become row 2, and row 1 stays.
    const int row = Life.RememberedLayer < 0 ? last : std::min(Life.RememberedLayer, last);
    return layers->IndexOfRealLayer(row);
}

int TEditSession::FrameCount() const { return Document ? Document->GetCount() : 0; }

bool TEditSession::FrameMarked(int Index) const
{
    const std::vector<int>& marked = Life.SelectedFrames;
    return Index == Life.RememberedFrame || std::find(marked.begin(), marked.end(), Index) != marked.end();
}

void TEditSession::RememberActiveFrame()
{
    if (!Document || Document->GetCount() == 0)
        return;
    // The empty case has left above because clamp needs its upper bound, here count - 1, to be no
    // less than 0.
    Life.RememberedFrame = std::clamp(Document->GetActiveIndex(), 0, Document->GetCount() - 1);
}

void TEditSession::SyncInput()
{
    if (ToolInput)
        ToolInput->TakeWindowState(Document.get(), CurrentLayers(), CurrentLayerIndex(), &GridSet, SnapEnabled);
}

}  // namespace kv
