// The layer, frame and image dialogs of the main window, offscreen, through their actions:
// Combine Visible and Combine Down with their options dialog.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include "commands/qt/combinelayersqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/document/doc_fixtures.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Frames of 8 x 6 at Depth bits: frame 0 "Back", "Ink", "Top"; frame 1 "Ink", "Back".
std::unique_ptr<TFrameList> MakeDoc(int Depth)
{
    auto d = std::make_unique<TFrameList>();
    d->AddFrame(false)->Layers->SetSize(8, 6, Depth);
    d->AddFrame(false);
    const std::vector<std::vector<std::string>> names = {{"Back", "Ink", "Top"}, {"Ink", "Back"}};
    for (int f = 0; f < 2; ++f) {
        TFastLayerList& s = *d->GetFrame(f)->Layers;
        while (s.GetRealCount() < int(names[size_t(f)].size()))
            s.AddLayer(true, false);
        for (int n = 0; n < s.GetRealCount(); ++n) {
            s.GetRealLayer(n)->Name = names[size_t(f)][size_t(n)];
            s.GetRealLayer(n)->GetSurface()->FillRect(TRect{n, 0, n + 2, 6}, uint32_t(n + 1));
            s.GetRealLayer(n)->SetTransColor(0);
        }
        s.UpdateComposite();
    }
    d->Modified = false;
    return d;
}

std::string Names(const TFastLayerList& S)
{
    std::string out;
    for (int n = 0; n < S.GetRealCount(); ++n)
        out += (n ? "," : "") + S.GetRealLayer(n)->Name;
    return out;
}

class LayerFrameDialogs : public TMainWindowTest {
protected:
    TFormEdit* OpenDoc(int Depth = 24)
    {
        TFormEdit* e = CreateEditWindow(*form);
        e->SetDocument(MakeDoc(Depth));
        e->RememberedLayer = -1;  // the top layer, as a new document has it
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(e);
        QApplication::processEvents();
        form->UpdateActions();
        return e;
    }
    TMvLayerListBoxModel& Rows() { return MainPanels->LayerListBox->Model; }
};

}  // namespace

TEST_F(LayerFrameDialogs, CombineVisibleAsksItsOptionsAndMakesOneStep)
{
    TFormEdit* e = OpenDoc();
    ASSERT_TRUE(Enabled("actLayerCombine"));
    ASSERT_TRUE(Enabled("actLayerCombineDown"));
    const std::string before = NativeBytes(*e->Document);
    // Cancel records nothing.
    WhenShown<TFormCombine>([](TFormCombine& d) {
        EXPECT_TRUE(d.CheckDelete->isChecked());
        EXPECT_TRUE(d.CheckAlpha->isEnabled());
        EXPECT_FALSE(d.CheckAlpha->isChecked());
        d.reject();
    });
    Trigger("actLayerCombine");
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    EXPECT_EQ(NativeBytes(*e->Document), before);
    // Keeping the originals: "Combined" above the current layer, and it becomes current.
    WhenShown<TFormCombine>([](TFormCombine& d) {
        QTest::keyClick(d.CheckDelete, Qt::Key_Space);
        d.accept();
    });
    Trigger("actLayerCombine");
    TFastLayerList& s = *e->GetCurrentLayers();
    EXPECT_EQ(Names(s), "Back,Ink,Top,Combined");
    EXPECT_EQ(Rows().GetCount(), 4);
    EXPECT_EQ(Rows().GetActiveIndex(), 3);
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    EXPECT_EQ(Names(*e->Document->GetFrame(1)->Layers), "Ink,Back");
}

TEST_F(LayerFrameDialogs, CombineDownIsCaptionedForItselfAndAt8BitsOffersNoAlpha)
{
    TFormEdit* e = OpenDoc(8);
    WhenShown<TFormCombine>([](TFormCombine& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), LangStripped("ActionName", "LayerCombineDown", "Combine Down"));
        EXPECT_FALSE(d.CheckAlpha->isEnabled());
        EXPECT_FALSE(d.CheckAlpha->isChecked());
        d.accept();
    });
    Trigger("actLayerCombineDown");
    EXPECT_EQ(Names(*e->GetCurrentLayers()), "Back,Top");
    EXPECT_EQ(Rows().GetActiveIndex(), 1);
    EXPECT_EQ(Rows().GetCount(), 2);
}

TEST_F(LayerFrameDialogs, WithNotAskCombineLayerNoDialogShowsAndTheOriginalsGo)
{
    NotAskCombineLayer = true;
    TFormEdit* e = OpenDoc();
    Trigger("actLayerCombine");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Names(*e->GetCurrentLayers()), "Top");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    EXPECT_FALSE(Enabled("actLayerCombine"));
    EXPECT_FALSE(Enabled("actLayerCombineDown"));
}
