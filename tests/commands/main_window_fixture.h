// The full main window for a test, offscreen: program folders of its own, every command
// installed, shown at 900 x 700, a stand-in desktop; everything of it freed and reset after the
// test. A test of commands that open dialogs asks for them to show, and drives them with
// WhenShown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "commands/qt/maincmds.h"
#include "editor/qt/edits.h"
#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/temp_folder.h"
#include "tests/uibase/desktop_standin.h"

namespace kvtest {

// Runs Steps on the modal dialog of type D as soon as it shows (it must end the dialog).
template <class D>
void WhenShown(std::function<void(D&)> Steps)
{
    QTimer::singleShot(0, [Steps] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        Steps(*d);
    });
}

class TMainWindowTest : public ::testing::Test {
protected:
    // ShowDialogs: message boxes and dialogs show, for the steps of WhenShown to answer;
    // otherwise they take their defaults.
    explicit TMainWindowTest(bool ShowDialogs = false) : showDialogs_(ShowDialogs) {}
    static void SetUpTestSuite() { kv::InitShellDisplay(); }
    void SetUp() override
    {
        nonInteractive_ = kv::IsNonInteractive();
        if (showDialogs_)
            kv::SetNonInteractive(false);
        StartProgramFolders(tmp);
        form = std::make_unique<kv::TFormMain>();
        kv::InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        for (QMdiSubWindow* s : form->GetMdiArea()->subWindowList())
            if (auto* e = dynamic_cast<kv::TFormEdit*>(s->widget()); e && e->Document)
                e->Document->Modified = false;
        form.reset();
        kv::LangManager.reset();
        kv::ResetSettings();
        kv::CleanupWorkFolders();
        kv::SetNonInteractive(nonInteractive_);
    }
    std::vector<kv::TFormEdit*> Edits() const
    {
        std::vector<kv::TFormEdit*> r;
        for (QMdiSubWindow* s : form->GetMdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* e = dynamic_cast<kv::TFormEdit*>(s->widget()))
                r.push_back(e);
        return r;
    }
    bool Enabled(const char* Name)
    {
        form->UpdateActions();
        QAction* a = form->FindAction(Name);
        return a && a->isEnabled();
    }
    void Trigger(const char* Name)
    {
        TriggerAction(*form, Name);
        form->UpdateActions();
    }

    TTempFolder tmp;
    std::unique_ptr<kv::TFormMain> form;
    TStandInDesktop desktop;

private:
    bool showDialogs_;
    bool nonInteractive_ = true;
};

}  // namespace kvtest
