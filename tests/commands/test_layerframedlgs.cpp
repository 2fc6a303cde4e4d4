// The layer, frame and image dialogs of the main window, offscreen, through their actions:
// Combine Visible and Combine Down with their options dialog, Layer Properties with its live
// preview, the same-name form and the values of a new layer, Frame Properties in its units and
// modes with stepping, the values of a new frame, and the image properties.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QTest>

#include "commands/qt/combinelayersqt.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/imagepropsqt.h"
#include "commands/qt/layerframeprops.h"
#include "commands/qt/propdialogs.h"
#include "commands/qt/selpal.h"
#include "commands/qt/transcolorbox.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/paletbox.h"
#include "editor/qt/pntbox.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "editor/toolhost.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/document/doc_fixtures.h"
#include "tests/msgbox_recorder.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Frames "F0" and "F1" of 8 x 6 at Depth bits: frame 0 "Back", "Ink", "Top"; frame 1 "Ink",
// "Back".
std::unique_ptr<TFrameList> MakeDoc(int Depth)
{
    // The document is handed out through a unique_ptr and OpenDoc passes it on to the edit window.
    // Only frame 0 is given its size and depth here; the tests rely on frame 1 being 8 x 6 as
    // well.
    auto d = std::make_unique<TFrameList>();
    d->AddFrame(false)->Layers->SetSize(8, 6, Depth);
    d->AddFrame(false);
    const std::vector<std::vector<std::string>> names = {{"Back", "Ink", "Top"}, {"Ink", "Back"}};
    for (int f = 0; f < 2; ++f) {
        TFastLayerList& s = *d->GetFrame(f)->Layers;
        d->GetFrame(f)->Name = "F" + std::to_string(f);
        // Layers are added until the count matches the names, so it does not matter how many
        // layers a new frame already has.
        while (s.GetRealCount() < int(names[size_t(f)].size()))
            s.AddLayer(true, false);
        for (int n = 0; n < s.GetRealCount(); ++n) {
            s.GetRealLayer(n)->Name = names[size_t(f)][size_t(n)];
            // Layer n covers columns n and n + 1 with the value n + 1, so each layer overlaps the
            // one below by a column. In frame 0 the composite reads 1, 2, 3, 3 in columns 0 to 3;
            // the columns from 4 on hold no layer's fill.
            s.GetRealLayer(n)->GetSurface()->FillRect(TRect{n, 0, n + 2, 6}, uint32_t(n + 1));
            s.GetRealLayer(n)->SetTransColor(0);
        }
        s.UpdateComposite();
    }
    // Cleared last, because the building steps above must not count as unsaved changes.
    d->Modified = false;
    return d;
}

// Joins the names from the bottom layer up, so one string checks the count, the order and the
// names together: frame 0 gives "Back,Ink,Top".
std::string Names(const TFastLayerList& S)
{
    std::string out;
    for (int n = 0; n < S.GetRealCount(); ++n)
        out += (n ? "," : "") + S.GetRealLayer(n)->Name;
    return out;
}

class LayerFrameDialogs : public TMainWindowTest {
protected:
    LayerFrameDialogs() : TMainWindowTest(true) {}
    // Gives back a window that is the main window's current one, with its panels filled and its
    // actions up to date. The returned pointer is not owned by the test.
    TFormEdit* OpenDoc(int Depth = 24)
    {
        TFormEdit* e = CreateEditWindow(*form);
        e->SetDocument(MakeDoc(Depth));
        e->Life.RememberedLayer = -1;  // the top layer, as a new document has it
        // The child is taken off and set again after the document is in place, so the main window
        // binds to the window with this document and not to the state it had when it was created.
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(e);
        // Queued events run before the actions are updated, since the tests read Enabled straight
        // after OpenDoc returns.
        QApplication::processEvents();
        form->UpdateActions();
        return e;
    }
    // In these tests a row number equals the layer's index in the stack: row 0 is the bottom
    // layer, and the last row is the top one.
    TMvLayerListBoxModel& Rows() { return PanelsOf(*form)->LayerListBox->Model; }
};

}  // namespace

// The pattern of the tests below: WhenShown registers what to do with the dialog before Trigger
// opens it, and the handler must end in accept or reject. Trigger comes back after the dialog has
// closed, so the results can be checked on the next line.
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
        // The box opens ticked, as the cancelled dialog above showed, so one Space clears it and
        // the originals are kept.
        QTest::keyClick(d.CheckDelete, Qt::Key_Space);
        d.accept();
    });
    Trigger("actLayerCombine");
    TFastLayerList& s = *e->GetCurrentLayers();
    EXPECT_EQ(Names(s), "Back,Ink,Top,Combined");
    EXPECT_EQ(Rows().GetCount(), 4);
    EXPECT_EQ(Rows().GetActiveIndex(), 3);
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    // The command works on the current frame only, so frame 1 keeps both layers although they
    // share names with frame 0's.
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
    // The current layer "Top" and the one under it, "Ink", become a single layer that keeps the
    // upper name. It sits at index 1, so the list goes from three rows to two and the active row
    // from 2 to 1.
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
    // One layer is left in the frame, so there is nothing to combine with and both actions must go
    // grey.
    EXPECT_FALSE(Enabled("actLayerCombine"));
    EXPECT_FALSE(Enabled("actLayerCombineDown"));
}

// What the window shows after Combine Visible, its undo and its redo is the layers' picture,
// whichever originals go: a brush preview stamped into the composite under the idle pen is
// not taken into the combined layer or left on the screen.
TEST_F(LayerFrameDialogs, CombineVisibleShowsTheLayersPictureThroughUndoAndRedo)
{
    // Each round opens its own window and closes it at the end, so the second starts from a fresh
    // document with an empty undo list.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the originals" : "deleting the originals");
        TFormEdit* e = OpenDoc();
        // At 800 percent each image pixel covers 8 x 8 screen pixels, which gives the 64 in the
        // count checked by expectScreen.
        e->SetZoom(800);
        QApplication::processEvents();
        TFastLayerList& s = *e->GetCurrentLayers();
        s.UpdateComposite();
        // The picture is taken before the brush preview is stamped in. It is the reference for the
        // combined layer and for every screen check, so moving it below ShowBrushPreview would
        // make the green pixels part of what is expected.
        std::vector<uint32_t> picture;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                picture.push_back(s.GetBaseSurface()->GetPixel(x, y) & 0xFFFFFF);
        const std::string before = NativeBytes(*e->Document);
        // Every screen pixel over the image shows its pixel of the picture.
        auto expectScreen = [&](const char* When) {
            SCOPED_TRACE(When);
            const QImage shot = e->PaintBox->grab().toImage();
            int wrong = 0, seen = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const TPoint p = e->View.ClientToImage(TPoint{x, y});
                    if (p.X < 0 || p.Y < 0 || p.X >= 8 || p.Y >= 6)
                        continue;
                    ++seen;
                    const uint32_t want = picture[size_t(p.Y * 8 + p.X)];
                    // The counter goes up on every mismatch, but only the first four are reported
                    // one by one. A wholly wrong screen thus gives a short log and still the full
                    // number at the end.
                    if ((shot.pixel(x, y) & 0xFFFFFF) != want && ++wrong < 5)
                        ADD_FAILURE() << x << "," << y << " (" << p.X << "," << p.Y << "): " << std::hex
                                      << shot.pixel(x, y) << " for " << want;
                }
            // Guards against a check that passes because it looked at nothing: 48 image pixels of
            // 64 screen pixels each make 3072, so the whole image must be in view.
            EXPECT_EQ(seen, 8 * 6 * 64);
            EXPECT_EQ(wrong, 0);
        };
        TDefaultToolHost pens;
        pens.TileDepth = 24;
        const TTileDIB* tile = pens.BuildTileDIB(0x00FF00, 0xFFFFFF, true);
        ASSERT_NE(tile, nullptr);
        TDIBSurface pen;
        MakeMask(pen, 3, 3, true);
        e->ShowBrushPreview(TPoint{3, 2}, pen, TPoint{-1, -1}, *tile, 255);
        // Proves that the preview really is in the composite; without it the rest would pass even
        // if the stamp had never happened. The pixel at 3,2 held the value 3 from "Top" before.
        ASSERT_EQ(s.GetBaseSurface()->GetPixel(3, 2), 0x00FF00u);
        WhenShown<TFormCombine>([&](TFormCombine& d) {
            if (keep)
                QTest::keyClick(d.CheckDelete, Qt::Key_Space);
            d.accept();
        });
        Trigger("actLayerCombine");
        QApplication::processEvents();
        ASSERT_EQ(Names(s), keep ? "Back,Ink,Top,Combined" : "Top");
        TCustomLayer& result = *s.GetRealLayer(keep ? 3 : 0);
        // The stamp covered pixels around 3,2, so a combine that read the composite as it stood
        // would show green here.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(result.GetSurface()->GetPixel(x, y), picture[size_t(y * 8 + x)]) << x << "," << y;
        expectScreen("after the command");
        const std::string after = NativeBytes(*e->Document);
        // The second round starts from a state reached by redo, so it also shows that undo and
        // redo can be repeated without the bytes or the screen drifting.
        for (int round = 0; round < 2; ++round) {
            Trigger("actEditUndo");
            QApplication::processEvents();
            EXPECT_EQ(NativeBytes(*e->Document), before);
            expectScreen("after undo");
            Trigger("actEditRedo");
            QApplication::processEvents();
            EXPECT_EQ(NativeBytes(*e->Document), after);
            expectScreen("after redo");
        }
        // The command and its redo leave the document changed; the flag is cleared so that the
        // close finds nothing unsaved.
        e->Document->Modified = false;
        e->parentWidget()->close();
        QApplication::processEvents();
    }
}

// ---- Layer properties ----

TEST_F(LayerFrameDialogs, TheOpacityShowsOnTheLayerAtOnceAndCancelTakesItBack)
{
    TFormEdit* e = OpenDoc();
    ASSERT_TRUE(Enabled("actLayerProp"));
    TCustomLayer& top = *e->GetCurrentLayers()->GetRealLayer(2);
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormLayerProp>([&top](TFormLayerProp& d) {
        EXPECT_EQ(d.GetLayerName(), "Top");
        EXPECT_EQ(d.GetAlpha(), 255);
        EXPECT_TRUE(d.TrackAlpha->isEnabled());
        // Moving the slider sends its change signal at once, so the number box, the percentage and
        // the layer itself must all have followed by the next line, while the dialog is still
        // open.
        d.TrackAlpha->setValue(100);
        EXPECT_EQ(d.UpDownAlpha->value(), 100);
        // 100 of 255 is 0.3922, shown with one decimal.
        EXPECT_EQ(d.LabelPerc->text().toStdString(), "39.2%");
        EXPECT_EQ(top.GetAlpha(), 100);
        d.reject();
    });
    Trigger("actLayerProp");
    // The live preview wrote 100 into the layer itself, so Cancel has to put the old value back,
    // and it must do so without leaving an undo entry.
    EXPECT_EQ(top.GetAlpha(), 255);
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    EXPECT_EQ(NativeBytes(*e->Document), before);
}

// Three OKs make two entries. The first changes nothing but is recorded; the second changes name
// and opacity and is an entry of its own; the third changes the same two properties again and
// joins the second. It sets them in the other order, which makes no difference to the merge.
TEST_F(LayerFrameDialogs, OkRecordsOneEntryAndASecondOkRightAfterMergesIntoIt)
{
    TFormEdit* e = OpenDoc();
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) { d.accept(); });
    Trigger("actLayerProp");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) {
        d.SetLayerName("Ink2");
        d.UpDownAlpha->setValue(80);
        d.accept();
    });
    Trigger("actLayerProp");
    TCustomLayer& top = *e->GetCurrentLayers()->GetRealLayer(2);
    // A different change is a step of its own; the unchanged OK stays the first entry.
    EXPECT_EQ(top.Name, "Ink2");
    EXPECT_EQ(top.GetAlpha(), 80);
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) {
        d.UpDownAlpha->setValue(90);
        d.SetLayerName("Ink3");
        d.accept();
    });
    Trigger("actLayerProp");
    EXPECT_EQ(top.Name, "Ink3");
    EXPECT_EQ(top.GetAlpha(), 90);
    EXPECT_EQ(e->Document->GetUndoCount(), 2) << "the same change right after merges";
    TUndoChanges ch = 0;
    e->Document->Undo(ch);
    // The second undo reaches the starting bytes only if the merged entry kept the oldest values,
    // "Top" and 255. Had it taken over the values between the two dialogs, the first undo would
    // stop at "Ink2" and 80.
    e->Document->Undo(ch);
    EXPECT_EQ(NativeBytes(*e->Document), before);
}

TEST_F(LayerFrameDialogs, TheTransparentColourSwitchTakesTheTopLeftPixelAndALayerWithAlphaHasNoOpacity)
{
    TFormEdit* e = OpenDoc();
    TCustomLayer& top = *e->GetCurrentLayers()->GetRealLayer(2);
    // MakeDoc gave the layer a transparent colour; it is removed so that the switch starts off and
    // the click below turns it on. The pixel at 0,0 gets a value found nowhere else in the
    // document, so the dialog can only have read it from there.
    top.SetTransColor(NoPixelValue);
    top.GetSurface()->SetPixel(0, 0, 0x123456);
    top.GetSurface()->CreateAlphaPlane();
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) {
        EXPECT_FALSE(d.TrackAlpha->isEnabled());
        EXPECT_FALSE(d.UpDownAlpha->isEnabled());
        // isVisibleTo asks whether the control would show if the dialog did, so the answer depends
        // on the control's own state and not on when the window is painted.
        EXPECT_FALSE(d.Trans->ShapeTrans->isVisibleTo(&d));
        EXPECT_FALSE(d.Trans->btnPick->isVisibleTo(&d));
        d.Trans->CheckTrans->click();
        EXPECT_TRUE(d.Trans->ShapeTrans->isVisibleTo(&d));
        EXPECT_EQ(d.GetTransColor(), 0x123456);
        d.accept();
    });
    Trigger("actLayerProp");
    EXPECT_EQ(top.GetTransColor(), 0x123456);
}

TEST_F(LayerFrameDialogs, WithTheSameNameEveryLayerOfThatNameInAllFramesChanges)
{
    TFormEdit* e = OpenDoc();
    PanelsOf(*form)->LayerListBox->Model.SetActiveButton(PanelsOf(*form)->LayerListBox->Model.GetButton(1));  // "Ink"
    form->UpdateActions();
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) {
        EXPECT_EQ(d.GetLayerName(), "Ink");
        d.UpDownAlpha->setValue(128);
        d.accept();
    });
    Trigger("actLayerPropAll");
    EXPECT_EQ(Names(*e->Document->GetFrame(0)->Layers), "Back,Ink,Top");
    // "Ink" is at index 1 in frame 0 and at index 0 in frame 1, so the layers are matched by name
    // and not by position. Frame 1's "Back", which is at index 1, keeps 255.
    EXPECT_EQ(e->Document->GetFrame(0)->Layers->GetRealLayer(1)->GetAlpha(), 128);
    EXPECT_EQ(e->Document->GetFrame(1)->Layers->GetRealLayer(0)->GetAlpha(), 128);
    EXPECT_EQ(e->Document->GetFrame(1)->Layers->GetRealLayer(1)->GetAlpha(), 255);
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    TUndoChanges ch = 0;
    e->Document->Undo(ch);
    EXPECT_EQ(NativeBytes(*e->Document), before);
}

TEST_F(LayerFrameDialogs, ANewLayerTakesTheDialogsValues)
{
    // Puts the real dialogs behind the add commands. The hook is global, so it is taken out again
    // at the end of the test; otherwise later tests that add a layer or a frame would be asked
    // too.
    InstallPropertyDialogs();
    TFormEdit* e = OpenDoc(8);
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) {
        // The frame has three layers, so the suggested name carries the number 4. At 8 bits the
        // transparent colour is a palette index, hence the 7 below and not an RGB value.
        EXPECT_EQ(d.GetLayerName(), "Layer4");
        EXPECT_TRUE(d.Trans->Indexed);
        d.SetLayerName("Shade");
        d.SetTransColor(7);
        d.UpDownAlpha->setValue(64);
        d.accept();
    });
    Trigger("actLayerAdd");
    TCustomLayer& added = *e->GetCurrentLayers()->GetRealLayer(3);
    EXPECT_EQ(added.Name, "Shade");
    EXPECT_EQ(added.GetTransColor(), 7);
    EXPECT_EQ(added.GetAlpha(), 64);
    // Cancel adds nothing.
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) { d.reject(); });
    Trigger("actLayerAdd");
    EXPECT_EQ(e->GetCurrentLayers()->GetRealCount(), 4);
    SetPropertiesDialogs(nullptr);
}

// ---- Frame properties ----

TEST_F(LayerFrameDialogs, TheDelayInEachUnitAndOkWithoutAChangeRecordsNothing)
{
    // The delay unit is a global that outlives the dialog, so the test sets it first; 0 is the
    // 60-fps unit.
    Delay = 0;
    TFormEdit* e = OpenDoc();
    e->Document->GetFrame(0)->Delay = 75;
    ASSERT_TRUE(Enabled("actFrameProp"));
    WhenShown<TFormFrameProp>([](TFormFrameProp& d) {
        EXPECT_EQ(d.TabControl->count(), 2);  // the current frame, all frames
        // 75 ms is 4.5 sixtieths of a second and is shown as 4; in hundredths it is 7.5 and is
        // shown as 7. The fraction is cut off, not rounded, while the label keeps the exact time.
        EXPECT_EQ(d.UpDownDelay->value(), 4);
        EXPECT_EQ(d.LabelMS->text().toStdString(), "75 ms");
        d.ComboDelay->setCurrentIndex(1);
        EXPECT_EQ(d.UpDownDelay->value(), 7);
        d.ComboDelay->setCurrentIndex(2);
        EXPECT_EQ(d.UpDownDelay->value(), 75);
        EXPECT_FALSE(d.LabelMS->isVisibleTo(&d));
        d.ComboDelay->setCurrentIndex(0);
        d.accept();
    });
    Trigger("actFrameProp");
    // The delay is not worked out again from the 4 in the box, which would give about 67 ms. A
    // delay that does not fit the unit therefore survives an OK that changed nothing, whichever
    // units were looked at in between.
    EXPECT_EQ(e->Document->GetFrame(0)->Delay, 75);
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    // 3 in the 60-fps unit is 50 ms; the unit stays for the next dialog.
    WhenShown<TFormFrameProp>([](TFormFrameProp& d) {
        d.UpDownDelay->setValue(3);
        EXPECT_EQ(d.LabelMS->text().toStdString(), "50 ms");
        // The list index is the disposal value itself, so index 3 is stored as 3. Delay and
        // disposal change in one OK and make one undo entry.
        d.ComboDis->setCurrentIndex(3);
        d.accept();
    });
    Trigger("actFrameProp");
    EXPECT_EQ(e->Document->GetFrame(0)->Delay, 50);
    EXPECT_EQ(e->Document->GetFrame(0)->Disposal, 3);
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    EXPECT_EQ(Delay, 0);
}

TEST_F(LayerFrameDialogs, AllFramesMultiplyTheirDelays)
{
    TFormEdit* e = OpenDoc();
    e->Document->GetFrame(0)->Delay = 100;
    e->Document->GetFrame(1)->Delay = 33;
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormFrameProp>([](TFormFrameProp& d) {
        d.TabControl->setCurrentIndex(1);
        EXPECT_EQ(d.GetMode(), FrameModeAll);
        EXPECT_TRUE(d.CheckName->isVisibleTo(&d));
        // For all frames the dialog starts with every property on "no change". In the disposal
        // list that is the extra entry at index 4, after the values 0 to 3, and the name stays
        // disabled until its box is ticked.
        EXPECT_TRUE(d.Trans->IsNoChange());
        EXPECT_EQ(d.ComboDis->currentIndex(), 4);
        EXPECT_FALSE(d.ComboName->isEnabled());
        // The delay is applied only when its box is ticked. The name's box is left alone, so frame
        // 1 is still called "F1" afterwards.
        d.CheckDelay->click();
        d.ComboDelay->setCurrentIndex(DelayUnitMultiply);
        EXPECT_TRUE(d.SpinMul->isVisibleTo(&d));
        EXPECT_FALSE(d.UpDownDelay->isVisibleTo(&d));
        d.SpinMul->setValue(1.5);
        d.accept();
    });
    Trigger("actFrameProp");
    EXPECT_EQ(e->Document->GetFrame(0)->Delay, 150);
    // 33 times 1.5 is 49.5, stored as 50: the product is rounded, unlike the display in units,
    // which cuts off.
    EXPECT_EQ(e->Document->GetFrame(1)->Delay, 50);
    EXPECT_EQ(e->Document->GetFrame(1)->Name, "F1");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    TUndoChanges ch = 0;
    e->Document->Undo(ch);
    EXPECT_EQ(NativeBytes(*e->Document), before);
    // The operations are not a unit to keep.
    EXPECT_EQ(Delay, 0);
}

TEST_F(LayerFrameDialogs, ForwardAppliesTheFrameLeftAndTheCurrentFrameFollows)
{
    TFormEdit* e = OpenDoc();
    WhenShown<TFormFrameProp>([](TFormFrameProp& d) {
        EXPECT_FALSE(d.actBack->isEnabled());
        EXPECT_TRUE(d.actNext->isEnabled());
        d.SetFrameName("First");
        // Going forward first applies the frame being left, so "First" is stored and recorded
        // before the dialog loads frame 1. With two frames, this is also the last one, so the
        // forward action goes grey.
        d.actNext->trigger();
        EXPECT_EQ(d.GetFrameName(), "F1");
        EXPECT_TRUE(d.actBack->isEnabled());
        EXPECT_FALSE(d.actNext->isEnabled());
        d.SetFrameName("Second");
        d.reject();
    });
    Trigger("actFrameProp");
    EXPECT_EQ(e->Document->GetFrame(0)->Name, "First");
    EXPECT_EQ(e->Document->GetFrame(1)->Name, "F1") << "Cancel keeps only what was applied";
    EXPECT_EQ(e->Life.RememberedFrame, 1);
    EXPECT_EQ(PanelsOf(*form)->FrameListBox->Model.GetActiveIndex(), 1);
    // The one entry comes from the forward step; the name "Second", typed and then cancelled, adds
    // none.
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
}

TEST_F(LayerFrameDialogs, ANewFrameTakesTheDialogsValues)
{
    InstallPropertyDialogs();
    TFormEdit* e = OpenDoc();
    WhenShown<TFormFrameProp>([](TFormFrameProp& d) {
        // A frame still being made is not in the document, so there is no tab for all frames and
        // nothing to apply to before OK.
        EXPECT_EQ(d.TabControl->count(), 1);
        EXPECT_FALSE(d.actApply->isEnabled());
        d.SetFrameName("Jump");
        d.ComboDelay->setCurrentIndex(DelayUnit100);
        d.UpDownDelay->setValue(12);
        d.accept();
    });
    Trigger("actFrameAdd");
    ASSERT_EQ(e->Document->GetCount(), 3);
    EXPECT_EQ(e->Document->GetFrame(2)->Name, "Jump");
    // 12 hundredths of a second, stored in milliseconds.
    EXPECT_EQ(e->Document->GetFrame(2)->Delay, 120);
    SetPropertiesDialogs(nullptr);
}

// ---- Image properties ----

TEST_F(LayerFrameDialogs, ImagePropertiesShowTheDocumentAndOkAlwaysRecordsAStep)
{
    TFormEdit* e = OpenDoc();
    ASSERT_TRUE(Enabled("actFileProperty"));
    // Two delays of 100 ms add up to the 0.200 s expected in the frame label.
    for (int f = 0; f < 2; ++f)
        e->Document->GetFrame(f)->Delay = 100;
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormProp>([](TFormProp& d) {
        EXPECT_EQ(d.LabelWidth->text().toStdString(), "8");
        EXPECT_EQ(d.LabelHeight->text().toStdString(), "6");
        EXPECT_EQ(d.LabelBits->text().toStdString(), "24");
        EXPECT_EQ(d.LabelFrame->text().toStdString(),
                  "2 " + LangText("Common", "Frames", "frames") + "  (0.200 " + LangText("Properties", "Second", "s") + ")");
        // At 24 bits there is no palette to choose the background from. The list for the common
        // palette stays hidden until the sync box is ticked.
        EXPECT_FALSE(d.BtnBGColPal->isEnabled());
        EXPECT_TRUE(d.ComboSyncPal->isHidden());
        d.accept();
    });
    Trigger("actFileProperty");
    // Unlike the frame dialog, this one records a step even when nothing was changed.
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    EXPECT_EQ(NativeBytes(*e->Document), before);
    WhenShown<TFormProp>([](TFormProp& d) {
        d.SetBGColor(TColor(0x00FF00));
        QTest::keyClick(d.CheckNoBG, Qt::Key_Space);
        d.accept();
    });
    // Read after the handler is registered but before Trigger runs it, so it still holds the value
    // from before the dialog.
    const bool notFill = e->Document->NotFillBG;
    Trigger("actFileProperty");
    EXPECT_EQ(e->Document->BGColor, TColor(0x00FF00));
    EXPECT_EQ(e->Document->NotFillBG, !notFill);
    EXPECT_EQ(e->Document->GetUndoCount(), 2);
    TUndoChanges ch = 0;
    e->Document->Undo(ch);
    e->Document->Undo(ch);
    EXPECT_EQ(NativeBytes(*e->Document), before);
    // Cancel records nothing.
    WhenShown<TFormProp>([](TFormProp& d) { d.reject(); });
    Trigger("actFileProperty");
    // The two undone steps are still there for redo, so the position in the list is checked:
    // Cancel must leave it at 0.
    EXPECT_EQ(e->Document->UndoPosition, 0);
}

TEST_F(LayerFrameDialogs, MergingMoreColoursInUseThanTheDepthHoldsIsRefused)
{
    TFormEdit* e = OpenDoc(4);
    TFrameList& d = *e->Document;
    d.SyncPal = false;
    // Ten colours in each frame, each frame's own: twenty in use over a 16-colour depth.
    for (int f = 0; f < 2; ++f) {
        TFastLayerList& s = *d.GetFrame(f)->Layers;
        // TRGBQuad starts with blue, then green, then red. Green is 0 in frame 0 and 100 in frame
        // 1, so no colour of one frame occurs in the other, and 10 + 10 colours cannot share 16
        // entries.
        TColorTable table{};
        for (int i = 0; i < 16; ++i)
            table[size_t(i)] = TRGBQuad{uint8_t(i * 10), uint8_t(f * 100), 50, 0};
        for (int n = 0; n < s.GetRealCount(); ++n) {
            TDIBSurface& p = *s.GetRealLayer(n)->GetSurface();
            p.ColorTable = table;
            p.ApplyColorTable();
            // The ten indexes go into row 0, x 0 to 7, and row 1, x 0 and 1. MakeDoc's fills use
            // only 1 to 3, so they add no further colour.
            for (int i = 0; i < 10; ++i)
                p.SetPixel(i % 8, i / 8, uint32_t(i));
            // Index 0 was transparent in each layer; with that removed it counts as a colour in
            // use like the others.
            s.GetRealLayer(n)->SetTransColor(NoPixelValue);
        }
        s.GetBaseSurface()->ColorTable = table;
        s.GetBaseSurface()->ApplyColorTable();
        // The pixels and palettes were written straight into the surfaces, so the stack has to be
        // told that its composite is out of date before it is rebuilt.
        s.Dirty = true;
        s.UpdateComposite();
    }
    TRecordingBoxes boxes;
    for (const int source : {0, 1, 2}) {
        SCOPED_TRACE(source);
        boxes.Clear();
        bool closed = false;
        WhenShown<TFormProp>([&](TFormProp& p) {
            EXPECT_TRUE(p.BtnBGColPal->isEnabled());
            EXPECT_TRUE(p.ComboSyncPal->isHidden());
            p.CheckSyncPal->click();
            EXPECT_FALSE(p.ComboSyncPal->isHidden());
            p.ComboSyncPal->setCurrentIndex(source);
            p.accept();
            // A refused OK leaves the dialog open after its message, as happens for choice 0. The
            // handler must then cancel it, or Trigger would never return.
            closed = !p.isVisible();
            if (!closed)
                p.reject();
        });
        Trigger("actFileProperty");
        EXPECT_EQ(closed, source != 0);
        EXPECT_EQ(boxes.Shown.size(), source == 0 ? 1u : 0u);
        if (source != 0) {
            EXPECT_TRUE(d.SyncPal);
            TUndoChanges ch = 0;
            // Undo also prepares the next round: the sync box starts cleared again, so the single
            // click in the handler ticks it.
            d.Undo(ch);
            EXPECT_FALSE(d.SyncPal);
        }
    }
}

TEST_F(LayerFrameDialogs, AOneFrameDocumentNeverOffersThePaletteChoice)
{
    TFormEdit* e = NewImageWindow(*form, 4, 4, 8);
    ASSERT_NE(e, nullptr);
    e->Document->SyncPal = false;
    // The checks sit in the handler, so without this flag the test would pass if the dialog never
    // opened.
    bool shown = false;
    WhenShown<TFormProp>([&shown](TFormProp& d) {
        shown = true;
        // With a single frame there is only one palette, so even a ticked box offers no choice of
        // source.
        d.CheckSyncPal->click();
        EXPECT_TRUE(d.ComboSyncPal->isHidden());
        d.reject();
    });
    Trigger("actFileProperty");
    EXPECT_TRUE(shown);
}

TEST_F(LayerFrameDialogs, ThePickerAtZoom4TakesThePixelUnderTheClickAndKeepsItsZoom)
{
    TFormEdit* e = OpenDoc();
    TCustomLayer& top = *e->GetCurrentLayers()->GetRealLayer(2);
    top.GetSurface()->SetPixel(2, 1, 0x0A0B0C);
    BGColorZoom = 4;
    WhenShown<TFormLayerProp>([](TFormLayerProp& d) {
        ASSERT_TRUE(d.Trans->btnPick->isEnabled());
        d.Trans->btnPick->click();
        ASSERT_NE(d.Trans->Picker, nullptr);
        EXPECT_TRUE(d.Trans->Picker->IsPoppedUp());
        EXPECT_EQ(d.Trans->Picker->ComboZoom->currentText().toStdString(), "x4");
        EXPECT_EQ(d.Trans->Picker->PaintBox->width(), 32);
        // Outside the picture nothing is picked.
        QTest::mouseClick(d.Trans->Picker->PaintBox, Qt::LeftButton, {}, QPoint(40, 5));
        // At zoom 4 the click at 9,5 falls on pixel 2,1, as 9 / 4 is 2 and 5 / 4 is 1. The click
        // at 40 before it lay beyond the 32 pixels of the picture and left the picker open, or
        // this one would have nothing to hit.
        QTest::mouseClick(d.Trans->Picker->PaintBox, Qt::LeftButton, {}, QPoint(9, 5));
        EXPECT_FALSE(d.Trans->Picker->IsPoppedUp());
        EXPECT_FALSE(d.Trans->btnPick->isChecked());
        EXPECT_EQ(d.GetTransColor(), 0x0A0B0C);
        d.accept();
    });
    Trigger("actLayerProp");
    EXPECT_EQ(top.GetTransColor(), 0x0A0B0C);
    EXPECT_EQ(BGColorZoom, 4);
    TPoint px{};
    EXPECT_TRUE(TPickView::PixelAt(QPoint(9, 5), 4, 8, 6, px));
    EXPECT_EQ(px, (TPoint{2, 1}));
    // The 8 columns take x 0 to 31, so 32 is the first position outside. The -1 below needs a test
    // of its own, because integer division turns -1 / 4 into 0, which would pass for column 0.
    EXPECT_FALSE(TPickView::PixelAt(QPoint(32, 5), 4, 8, 6, px));
    EXPECT_FALSE(TPickView::PixelAt(QPoint(-1, 5), 4, 8, 6, px));
}

TEST_F(LayerFrameDialogs, PaletteColoursArePickedFromThePaletteDialog)
{
    TFormEdit* e = OpenDoc(8);
    TFastLayerList& s = *e->GetCurrentLayers();
    const TColorTable table = s.GetBaseSurface()->ColorTable;
    const std::string caption = LangText("Common", "ColorPalette", "Color palette");
    // The transparent colour of a layer: the dialog starts at the layer's index, OK sets the
    // chosen one.
    s.GetRealLayer(2)->SetTransColor(3);
    WhenShown<TFormLayerProp>([&](TFormLayerProp& d) {
        // Both start at -1, a value the palette dialog never reports here, so the checks after the
        // click also prove that it opened. Its handler is registered inside the outer one, before
        // the click that shows it.
        int shownIndex = -1, shownCount = -1;
        WhenShown<TFormSelPal>([&](TFormSelPal& p) {
            EXPECT_EQ(p.windowTitle().toStdString(), caption);
            shownIndex = p.GetColorIndex();
            shownCount = p.PaletBox->Grid.GetColorCount();
            p.SetColorIndex(5);
            p.accept();
        });
        d.Trans->ShapeTrans->click();
        EXPECT_EQ(shownIndex, 3);
        EXPECT_EQ(shownCount, 256);
        EXPECT_EQ(d.GetTransColor(), 5);
        // Cancel keeps the index.
        WhenShown<TFormSelPal>([](TFormSelPal& p) {
            p.SetColorIndex(9);
            p.reject();
        });
        d.Trans->ShapeTrans->click();
        EXPECT_EQ(d.GetTransColor(), 5);
        d.accept();
    });
    Trigger("actLayerProp");
    EXPECT_EQ(s.GetRealLayer(2)->GetTransColor(), 5);
    // The background colour of the image: the dialog starts at the entry nearest the colour,
    // OK takes the chosen entry's colour.
    const TRGBQuad& q7 = table[7];
    // TColor has red in the lowest byte and blue in the third, the reverse of TRGBQuad's order, so
    // the colour is put together byte by byte. It is exactly entry 7's colour, so the nearest
    // entry must be 7.
    e->Document->BGColor = TColor(uint32_t(q7.rgbRed) | uint32_t(q7.rgbGreen) << 8 | uint32_t(q7.rgbBlue) << 16);
    const TRGBQuad& q12 = table[12];
    const TColor chosen = TColor(uint32_t(q12.rgbRed) | uint32_t(q12.rgbGreen) << 8 | uint32_t(q12.rgbBlue) << 16);
    WhenShown<TFormProp>([&](TFormProp& d) {
        int shownIndex = -1;
        WhenShown<TFormSelPal>([&](TFormSelPal& p) {
            EXPECT_EQ(p.windowTitle().toStdString(), caption);
            shownIndex = p.GetColorIndex();
            p.SetColorIndex(12);
            p.accept();
        });
        d.BtnBGColPal->click();
        EXPECT_EQ(shownIndex, 7);
        EXPECT_EQ(d.GetBGColor(), chosen);
        d.accept();
    });
    Trigger("actFileProperty");
    EXPECT_EQ(e->Document->BGColor, chosen);
}

TEST_F(LayerFrameDialogs, TheImagePropertiesPickerTakesTheBackgroundColourFromFrameZero)
{
    TFormEdit* e = OpenDoc();
    TFastLayerList& s = *e->Document->GetFrame(0)->Layers;
    s.GetRealLayer(2)->GetSurface()->SetPixel(3, 2, 0x123456);
    // The picker of this dialog shows the frame's picture, so the composite is rebuilt after the
    // direct write to the top layer.
    s.Dirty = true;
    s.UpdateComposite();
    e->Document->BGColor = TColor(0xFFFFFF);
    BGColorZoom = 2;
    WhenShown<TFormProp>([](TFormProp& d) {
        ASSERT_TRUE(d.btnPick->isEnabled());
        d.btnPick->click();
        ASSERT_NE(d.Picker, nullptr);
        EXPECT_TRUE(d.Picker->IsPoppedUp());
        EXPECT_TRUE(d.btnPick->isChecked());
        EXPECT_EQ(d.Picker->PaintBox->width(), 16);
        // A right click closes without a choice; a left click on a pixel takes its colour.
        QTest::mouseClick(d.Picker->PaintBox, Qt::RightButton, {}, QPoint(7, 5));
        EXPECT_FALSE(d.Picker->IsPoppedUp());
        EXPECT_EQ(d.GetBGColor(), TColor(0xFFFFFF));
        // The right click closed the picker, so it has to be opened again. At zoom 2 the position
        // 7,5 is pixel 3,2, the one set above.
        d.btnPick->click();
        QTest::mouseClick(d.Picker->PaintBox, Qt::LeftButton, {}, QPoint(7, 5));
        EXPECT_FALSE(d.Picker->IsPoppedUp());
        EXPECT_FALSE(d.btnPick->isChecked());
        // 0x123456 is red 0x12, green 0x34, blue 0x56: as 0x00BBGGRR.
        EXPECT_EQ(d.GetBGColor(), TColor(0x563412));
        d.accept();
    });
    Trigger("actFileProperty");
    EXPECT_EQ(e->Document->BGColor, TColor(0x563412));
}
