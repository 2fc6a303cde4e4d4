// THistoryList: the contents of the main window's History tool window, the list of the active
// document's undo steps. Line 0 is "(" + the start text + ")"; line k holds step k - 1. Applied
// steps are drawn in black, undone ones in a pale blue, the line of the undo position selected.
#pragma once

#include <functional>

#include <QListWidget>

namespace kv {

class TCustomUndo;
class TFormMain;
class TFrameList;

class THistoryList : public QListWidget {
    Q_OBJECT
public:
    explicit THistoryList(QWidget* Parent = nullptr);

    // The lines of Document (null: none), the selection on its undo position.
    void Rebuild(TFrameList* Document);
    void AddStep(TCustomUndo* Step);
    void RemoveStep(TCustomUndo* Step);
    // The selected line := Position.
    void SelectPosition(int Position);
    // The step a line holds (null for the start line).
    TCustomUndo* StepOf(int Row) const;
    // The document the lines show (null: none).
    TFrameList* Document = nullptr;
    // A click on a line (the row clicked).
    std::function<void(int Row)> OnLineClick;
};

// The history list of Form's History tool window, made there on the first call; null when
// the window has no History tool window.
THistoryList* InstallHistoryList(TFormMain& Form);
// Form's history list once it is made; null before.
THistoryList* HistoryListOf(const TFormMain& Form);

}  // namespace kv
