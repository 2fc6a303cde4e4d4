// A stand-in desktop for the window tests: each answer is a function the test sets, and an
// answer left unset is the desktop's own. It is the desktop in use while it lives.
#pragma once

#include <functional>
#include <vector>

#include <QUrl>

#include "uibase/desktop.h"

namespace kvtest {

class TStandInDesktop : public kv::TDesktop {
public:
    TStandInDesktop() : previous_(kv::SetDesktop(this)) {}
    ~TStandInDesktop() override { kv::SetDesktop(previous_); }
    TStandInDesktop(const TStandInDesktop&) = delete;
    TStandInDesktop& operator=(const TStandInDesktop&) = delete;

    int ExecDialog(QDialog& Dialog) override { return OnDialog ? OnDialog(Dialog) : TDesktop::ExecDialog(Dialog); }
    QPoint CursorPos() override { return OnCursor ? OnCursor() : TDesktop::CursorPos(); }
    Qt::DropAction ExecDrag(QDrag& Drag) override { return OnDrag ? OnDrag(Drag) : TDesktop::ExecDrag(Drag); }
    // Records every address instead of opening it, unless OnOpenUrl answers.
    bool OpenUrl(const QUrl& Url) override
    {
        Opened.push_back(Url);
        return OnOpenUrl ? OnOpenUrl(Url) : true;
    }

    std::function<int(QDialog&)> OnDialog;
    std::function<QPoint()> OnCursor;
    std::function<Qt::DropAction(QDrag&)> OnDrag;
    std::function<bool(const QUrl&)> OnOpenUrl;
    std::vector<QUrl> Opened;

private:
    kv::TDesktop* previous_;
};

}  // namespace kvtest
