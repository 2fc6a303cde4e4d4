// The properties dialogs the frame and layer commands ask before they add a frame or a layer,
// behind one interface that the dialogs' library implements and installs. Without it the
// values are taken as they are, as with "FrameNoDialog" and "LayerNoDialog".
#pragma once

namespace kv {

class TFormEdit;
struct TNewFrameValues;
struct TNewLayerValues;

class TPropertiesDialogs {
public:
    virtual ~TPropertiesDialogs() = default;
    // The new frame's values; false (Cancel) ends the command.
    virtual bool NewFrameProperties(TFormEdit& Edit, TNewFrameValues& Values) = 0;
    // The new or duplicated layer's values; false (Cancel) ends the command.
    virtual bool NewLayerProperties(TFormEdit& Edit, TNewLayerValues& Values, bool Duplicate) = 0;
};

// The dialogs in use; null until the dialogs' library installs them.
TPropertiesDialogs* GetPropertiesDialogs();
// Puts Dialogs in use (null: none); returns the ones set before.
TPropertiesDialogs* SetPropertiesDialogs(TPropertiesDialogs* Dialogs);

}  // namespace kv
