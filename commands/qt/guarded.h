// Running a command handler that may raise, for the main window's actions and the panels' events.
#pragma once

#include <exception>
#include <type_traits>

#include "platform/msgbox.h"
#include "platform/sysutils.h"

namespace kv {

// Runs Command; an error it raises is shown in a box and the command counts as refused. A
// command that answers nothing counts as done when it returns.
template <class F>
bool Guarded(F&& Command)
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            Command();
            return true;
        } else {
            return static_cast<bool>(Command());
        }
    } catch (const Exception& e) {
        ShowMessageBox(TMessageBoxRequest{e.Message(), "Korvelle", TMsgDlgType::Error, mbOK, mrOk});
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageBoxRequest{e.what(), "Korvelle", TMsgDlgType::Error, mbOK, mrOk});
    }
    return false;
}

}  // namespace kv
