// The Palette menu's commands on the main window.
#include "commands/qt/palettecmdsqt.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>

#include "commands/palettecmds.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/guarded.h"
#include "commands/qt/paldlgs.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/paletbox.h"
#include "editor/qt/pntbox.h"
#include "formats/dialogs/openvasks.h"
#include "formats/palman.h"
#include "platform/clipboard.h"
#include "platform/msgbox.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Command numbers whose titles caption the steps.
constexpr int CmdPasteRGB = 115, CmdLoad = 116, CmdGrad = 119, CmdUnify = 143;

// The fallback is used only while there is no LangManager; with one, its title is returned as it
// is, even if it is empty.
std::string Title(int Command, const char* Fallback)
{
    return LangManager ? LangManager->GetCommandTitle(Command) : std::string(Fallback);
}

// The grid keeps blue in the low byte, while a TColor keeps red there, so a grid value must pass
// through here before it is used as a colour.
TColor EntryColor(const TPaletBoxGrid& Grid, int Index)
{
    return TColor(RGBQuadToColor(Grid.GetColor(Index)));
}

// Splits a TColor, red in the low byte, into a palette entry. For example 0x00102030 gives blue
// 0x10, green 0x20 and red 0x30.
TRGBQuad ColorQuad(TColor Color)
{
    const uint32_t c = uint32_t(Color);
    return TRGBQuad{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
}

// The object is a child of the draw state and is deleted with it. It keeps no copy of the current
// image: S(), C() and Edit() look it up on each call, so a command acts on whatever is active when
// it runs.
class TPaletteCommands : public QObject {
public:
    TPaletteCommands(TFormMain& AForm, TMainDrawState& AOwner) : QObject(&AOwner), Form(AForm), Owner(AOwner) {}
    TFormMain& Form;
    TMainDrawState& Owner;
    TDrawState& S() { return Owner.State; }
    const TCommandContext& C() { return Form.Context; }
    // Decides between the two paths that most commands take. True means the image has its own
    // palette of 1 to 8 bits and changes go to the document; false covers both deeper images and
    // no image at all, and changes then go to Form.HighColorTable.
    bool Palette() { return C().ActiveLayers && S().GetDepth() >= 1 && S().GetDepth() <= 8; }
    TFormEdit* Edit() { return Owner.ActiveImageWindow(); }

    // What follows a palette change: the grid, the view, the thumbnails, the actions.
    void Refresh(bool Reselect = false)
    {
        Owner.UpdatePaletteBox(Reselect);
        // The image window and the panels may both be absent, in which case only the grid and the
        // action states are renewed.
        if (TFormEdit* e = Edit())
            e->RefreshView();
        if (TMainPanels* p = PanelsOf(Form))
            p->RefreshThumbnails();
        Form.RequestUpdate();
    }

    // The grid's entries (or the true-colour table) over HighColorTable, from First on.
    void ToHighTable(int First, int Count)
    {
        // The range is cut at 256 entries, but First is not checked and must not be negative. The
        // colours are read back from the grid, so callers change the grid first.
        for (int i = First; i < First + Count && i < 256; ++i) {
            const uint32_t e = S().PaletBox.GetColor(i);
            Form.HighColorTable[size_t(i)] = TRGBQuad{uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), 0};
        }
    }

    // The result is shorter than Count when the range passes the end of the table: First 250 with
    // Count 10 gives six entries, 250 to 255.
    std::vector<TRGBQuad> GridEntries(int First, int Count)
    {
        std::vector<TRGBQuad> out;
        for (int i = First; i < First + Count && i < 256; ++i) {
            const uint32_t e = S().PaletBox.GetColor(i);
            out.push_back(TRGBQuad{uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), 0});
        }
        return out;
    }

    void Copy(bool Range)
    {
        TPaletBoxGrid& g = S().PaletBox;
        std::vector<TColor> colors;
        if (!Range) {
            // Above 8 bits the drawing colour need not be one of the grid's cells, so it is taken
            // from the shape. In the other case a missing selection, index -1, falls back to entry
            // 0.
            colors.push_back(S().GetDepth() > 8 ? S().ShapeFirst.Color : EntryColor(g, std::max(0, g.GetItemIndex())));
        } else {
            // The two selected cells can stand in either order, and the copy always runs upwards:
            // first 9 and second 4 copy entries 4 to 9, six colours. The ends are also kept within
            // the grid's colours.
            const int a = std::max(0, std::min(g.GetItemIndex(), g.GetSecondIndex()));
            const int b = std::min(g.GetColorCount() - 1, std::max(g.GetItemIndex(), g.GetSecondIndex()));
            for (int i = a; i <= b; ++i)
                colors.push_back(EntryColor(g, i));
        }
        CopyColors(Clipboard(), colors);
    }

    void Paste()
    {
        const std::vector<TColor> colors = ReadClipboardColors(Clipboard());
        if (colors.empty() || !C().ActiveLayers)
            return;
        // A single colour goes to the first colour without a question; the dialog opens only when
        // the clipboard holds several.
        int way = PasteToFirst;
        if (colors.size() > 1) {
            TFormPasteColor dialog(int(colors.size()), &Form);
            if (dialog.exec() != QDialog::Accepted)
                return;
            way = dialog.GetWay();
        }
        TPaletBoxGrid& g = S().PaletBox;
        // Both loops below read colors[i] for every i under t.Count without a check, so
        // PasteTarget must never return a count above the number of colours it is given here.
        const TPasteTarget t =
            PasteTarget(way, std::max(0, g.GetItemIndex()), std::max(0, g.GetSecondIndex()), g.GetColorCount(),
                        int(colors.size()));
        if (Palette()) {
            std::vector<TRGBQuad> entries;
            for (int i = 0; i < t.Count; ++i)
                entries.push_back(ColorQuad(colors[size_t(i)]));
            // The target is noted before the palette is written, so that the one in use can be
            // selected again at the end.
            const int target = S().ColorTarget;
            // When the write fails, the paste ends here with the grid, the view and the selected
            // colours as they were.
            if (!Guarded([&] {
                    WritePaletteEntries(*C().ActiveFrames, C().CurFrameIndex, t.First, entries,
                                        Title(CmdPasteRGB, "Paste RGB Value"));
                }))
                return;
            Refresh();
            // Both colours are set again to their own pixel values, because the entries behind
            // those values may have just been rewritten. This has to follow the refresh, which
            // brings the new entries into the grid.
            S().SetFirstColor(S().GetFirstColor());
            S().SetSecondColor(S().GetSecondColor());
            S().SelectTarget(target != 0 ? 1 : 0);
            return;
        }
        // Without a palette image a range replaces cells of the grid, packed with blue in the low
        // byte, and ToHighTable then copies these cells into the form's table. The order matters,
        // since ToHighTable reads the grid.
        if (way == PasteToRange) {
            for (int i = 0; i < t.Count; ++i)
                g.SetColor(t.First + i, uint32_t(ColorQuad(colors[size_t(i)]).rgbBlue) |
                                            uint32_t(ColorQuad(colors[size_t(i)]).rgbGreen) << 8 |
                                            uint32_t(ColorQuad(colors[size_t(i)]).rgbRed) << 16);
            ToHighTable(t.First, t.Count);
        } else {
            // Any other way sets one drawing colour and leaves the grid's entries alone. The
            // target is selected before the colour is announced, so that the colour lands on the
            // intended one of the two.
            S().SelectTarget(way == PasteToFirst ? 0 : 1);
            if (S().OnPanelColor)
                S().OnPanelColor(colors.front());
            S().PanelChanged(colors.front());
        }
        Refresh();
    }

    void Load()
    {
        TPaletBoxGrid& g = S().PaletBox;
        TFormLoadPal dialog(&Form);
        dialog.SetColorCount(g.GetColorCount());
        TColorTable current{};
        // The dialog starts from the grid's present colours, so an accepted dialog without changes
        // gives the same palette back.
        g.GetColors(current);
        dialog.SetDestPalette(current);
        dialog.SetImageDepth(S().GetDepth());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const TColorTable table = dialog.GetPalette();
        const int n = dialog.GetColorCount();
        // The grid takes the new colours on both paths. Without a palette image this must come
        // before ToHighTable, which copies from the grid.
        g.SetColors(0, n, table.data());
        if (!Palette()) {
            ToHighTable(0, n);
            Refresh();
            return;
        }
        // For a palette image the document is changed as well, and the dialog's choice decides
        // whether the pixels are matched to the new entries. The refresh below runs even if this
        // fails.
        Guarded([&] {
            LoadPalette(*C().ActiveFrames, C().CurFrameIndex, table, n, dialog.GetMatchPixels(),
                        Title(CmdLoad, "Load Palette"));
        });
        Refresh();
    }

    void Save()
    {
        auto t = [](const char* Key, const char* Fallback) { return LangText("Common", Key, Fallback); };
        TMvSaveDialog dialog(&Form,
                             t("Palette", "Palette") + " (*.pal)|*.pal|Adobe " + t("ColorTable", "Color Table") +
                                 " (*.act)|*.act|" + "D-Pixed " + t("Palette", "Palette") + " (*.dpf)|*.dpf",
                             "pal");
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const std::string name = dialog.selectedFiles().front().toStdString();
        // What is saved is the content of the grid, not the image's palette read afresh. The
        // chosen filter is not passed on: SaveToFile gets the file name alone.
        Guarded([&] {
            TPaletteMan pal;
            S().PaletBox.GetColors(pal.Colors);
            pal.ColorCount = S().PaletBox.GetColorCount();
            pal.SaveToFile(name);
        });
    }

    void DefaultPalette()
    {
        if (ShowMessageBox(MessageText("InitColorPalette"), "Korvelle", TMsgDlgType::Information, mbOKCancel, mrOk) !=
            mrOk)
            return;
        // Only the form's true-colour table is replaced. The action is enabled just for images
        // deeper than 8 bits, so no document palette is involved.
        Form.HighColorTable = DefaultHighColorTable();
        Refresh();
    }

    void Gradation()
    {
        if (ShowMessageBox(MessageText("MakeGradation"), "Korvelle", TMsgDlgType::Information, mbOKCancel, mrOk) != mrOk)
            return;
        TPaletBoxGrid& g = S().PaletBox;
        // The gradation is worked out in the grid itself; the lines below carry the grid's result
        // to the image's palette as one write from entry 0, or to all 256 entries of the form's
        // table.
        g.Gradate();
        if (Palette())
            Guarded([&] {
                WritePaletteEntries(*C().ActiveFrames, C().CurFrameIndex, 0, GridEntries(0, g.GetColorCount()),
                                    Title(CmdGrad, "Make Gradation"));
            });
        else
            ToHighTable(0, 256);
        Refresh();
    }

    void Uniform()
    {
        std::vector<TUniformItem> items;
        // All open image windows are offered, not only the active one, as long as their document
        // has 1 to 8 bits per pixel.
        for (QMdiSubWindow* sub : Form.GetMdiArea()->subWindowList())
            if (auto* e = dynamic_cast<TFormEdit*>(sub->widget());
                e && e->Document && e->Document->GetBpp() >= 1 && e->Document->GetBpp() <= 8)
                items.push_back(TUniformItem{e->Life.FileName, e->Document.get(), e});
        TFormUniform dialog(items, &Form);
        if (dialog.exec() != QDialog::Accepted)
            return;
        TColorTable table{};
        dialog.GetPalette(table);
        S().PaletBox.SetColors(0, 256, table.data());
        // Each chosen document is changed in its own Guarded call, so a failure in one does not
        // keep the remaining ones from being changed.
        for (int i = 0; i < dialog.GetSelCount(); ++i) {
            TFrameList* d = dialog.GetSelectedDocument(i);
            auto* e = dynamic_cast<TFormEdit*>(dialog.GetSelectedImage(i));
            if (!d || !e)
                continue;
            Guarded([&] { UniformPalette(*d, table, Title(CmdUnify, "Uniform Color")); });
            e->RefreshView();
        }
        Refresh();
    }

    void Remove(bool Unite)
    {
        if (!Palette())
            return;
        TFormUnusedColor dialog(&Form);
        if (Unite)
            dialog.SetUniteMode();
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Both commands share this path: Unite selects the uniting of equal colours instead of the
        // removal of unused ones, and the fill colour comes from the same dialog.
        Guarded([&] { RemoveColors(*C().ActiveFrames, C().CurFrameIndex, Unite, dialog.GetFillColor()); });
        Refresh();
    }

    void Step(bool Next)
    {
        TPaletBoxGrid& g = S().PaletBox;
        const int n = g.GetColorCount();
        // The grid must hold the new index before ChangeIndex is called, since that call is told
        // only which of the two indexes changed and not its value.
        g.SetItemIndex(Next ? NextPaletteIndex(g.GetItemIndex(), n) : PrevPaletteIndex(g.GetItemIndex(), n));
        S().ChangeIndex(ciFirst);
        S().SelectTarget(0);
        ResendMouseMove();
    }

    // The image window's brush outline follows the new colour.
    void ResendMouseMove()
    {
        TFormEdit* e = Edit();
        if (!e)
            return;
        // A mouse move is made up at the pointer's present position, with the buttons and keys now
        // held. The position can lie outside the paint box. sendEvent delivers it at once and does
        // not take ownership, so the event may live on the stack.
        const QPoint p = e->PaintBox->mapFromGlobal(QCursor::pos());
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QCursor::pos(), Qt::NoButton, QApplication::mouseButtons(),
                         QApplication::keyboardModifiers());
        QApplication::sendEvent(e->PaintBox, &move);
    }

    void Merge()
    {
        TFormMergeColor dialog(S().ShapeFirst.Color, S().ShapeSecond.Color, &Form);
        // The handler runs while the dialog is still open inside exec, and looks up the image at
        // that moment.
        dialog.OnApply = [this](int Which, TColor Color) {
            if (!C().ActiveLayers)
                return;
            if (!Palette()) {
                const uint32_t c = uint32_t(Color);
                // A true-colour image has no entry to change, so the colour is turned into a pixel
                // value of the base surface's format and becomes the first or second drawing
                // colour. The shifts take red, green and blue out of the TColor in that order.
                const TPixelKey v = C().ActiveLayers->Base->Surface->RGBToPixel(uint8_t(c), uint8_t(c >> 8),
                                                                                 uint8_t(c >> 16));
                Which == 0 ? S().SetFirstColor(v) : S().SetSecondColor(v);
                return;
            }
            TPaletBoxGrid& g = S().PaletBox;
            // In a palette image the mixed colour overwrites the entry selected as first or
            // second; with no such selection nothing happens.
            const int index = Which == 0 ? g.GetItemIndex() : g.GetSecondIndex();
            if (index < 0)
                return;
            (Which == 0 ? S().ShapeFirst : S().ShapeSecond).Color = Color;
            TFrameList& d = *C().ActiveFrames;
            if (!Guarded([&] {
                    // The entry is not written directly: the undo step carries the index and the
                    // new colour, and PushAndRedo applies it, which makes the change undoable.
                    TFrame& f = RequireFrame(d, C().CurFrameIndex);
                    PushAndRedo(d, std::make_unique<TPaletteColorUndo>(&d, f, index, Color));
                }))
                return;
            g.SetColor(index, ColorToRGBQuad(uint32_t(Color)));
            Refresh();
        };
        dialog.exec();
    }

    // ---- The grid: double click edits an entry, a drag copies or exchanges entries ----
    // The palette window's grid (watched for its double clicks); compared as an object only,
    // since it is also watched while it is taken down.
    TPaletBox* Box = nullptr;

    void DoubleClick()
    {
        TPaletBoxGrid& g = S().PaletBox;
        const QColor start = QColorFromBBGGRR(S().ShapeFirst.Color);
        const QColor chosen = QColorDialog::getColor(start, &Form, QString(), QColorDialog::DontUseNativeDialog);
        // An invalid colour means the dialog was cancelled. The index is tested as well because it
        // is used below as a position in the grid and in the table.
        if (!chosen.isValid() || g.GetItemIndex() < 0)
            return;
        // Packs the colour with red in the low byte: red 255, green 128 and blue 0 give
        // 0x000080FF.
        const TColor color = TColor(uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16);
        // The cell changes even when no image is open; the steps after it need one.
        g.SetColor(g.GetItemIndex(), ColorToRGBQuad(uint32_t(color)));
        if (!C().ActiveLayers)
            return;
        if (!Palette()) {
            Form.HighColorTable[size_t(g.GetItemIndex())] = ColorQuad(color);
            return;
        }
        S().ShapeFirst.Color = color;
        Guarded([&] { EditPaletteEntry(*C().ActiveFrames, C().CurFrameIndex, g.GetItemIndex(), color); });
        Refresh();
    }

    // The cursor of a drag: Shift moves the pixels with the entries (palette images), Ctrl copies.
    void Dragging(Qt::KeyboardModifiers Mods)
    {
        if (!Box)
            return;
        // Shift is tested before Ctrl, so with both held a palette image shows the link cursor. On
        // other images Shift has no effect and Ctrl alone decides between copy and move.
        Box->setCursor(Mods & Qt::ShiftModifier && Palette() ? Qt::DragLinkCursor
                       : Mods & Qt::ControlModifier          ? Qt::DragCopyCursor
                                                             : Qt::DragMoveCursor);
    }

    void Drop(int Cell, Qt::KeyboardModifiers Mods)
    {
        TPaletBoxGrid& g = S().PaletBox;
        const int from = g.GetItemIndex();
        // A drop outside the colours, without a selected entry or back onto the same cell does
        // nothing.
        if (!C().ActiveLayers || Cell < 0 || Cell >= g.GetColorCount() || from < 0 || Cell == from)
            return;
        const bool copy = Mods & Qt::ControlModifier;
        // Both colours are read before either cell is written, otherwise the exchange would lose
        // one. With A in cell 3 and B in cell 7, dragging 3 onto 7 leaves B in 3 and A in 7; with
        // Ctrl both hold A.
        const uint32_t a = g.GetColor(from), b = g.GetColor(Cell);
        g.SetColor(Cell, a);
        if (!copy)
            g.SetColor(from, b);
        if (Palette()) {
            Guarded([&] {
                DragPaletteEntry(*C().ActiveFrames, C().CurFrameIndex, from, Cell, copy,
                                 (Mods & Qt::ShiftModifier) != 0);
            });
            Owner.UpdatePaletteBox(false);
            if (TFormEdit* e = Edit())
                e->RefreshView();
            if (TMainPanels* p = PanelsOf(Form))
                p->RefreshThumbnails();
            return;
        }
        // A copy leaves the source cell as it was, so only an exchange has to write it to the
        // table.
        if (!copy)
            ToHighTable(from, 1);
        ToHighTable(Cell, 1);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (!Box || Watched != static_cast<QObject*>(Box))
            return false;
        if (Event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
            // Returning true keeps the double click from reaching the grid itself; all other
            // events pass through.
            DoubleClick();
            return true;
        }
        return false;
    }
};

}  // namespace

void InstallPaletteCommands(TFormMain& Form, TMainDrawState& State)
{
    // The draw state owns the object as its parent, and the action handlers below keep the plain
    // pointer, so they must not be called after the state is gone.
    auto* c = new TPaletteCommands(Form, State);
    if (State.Window) {
        c->Box = State.Window->PaletBox;
        c->Box->installEventFilter(c);
        // The grid keeps these callbacks and may outlive the commands object, so they hold a
        // guarded pointer that turns null when the object is deleted.
        const QPointer<TPaletteCommands> commands(c);
        c->Box->OnCellDrag = [commands](int, int, Qt::KeyboardModifiers Keys) {
            if (commands)
                commands->Dragging(Keys);
        };
        c->Box->OnCellDrop = [commands](int, int To, Qt::KeyboardModifiers Keys) {
            if (commands)
                commands->Drop(To, Keys);
        };
        // Clears the pointer when the grid goes first. With c as the context, the connection ends
        // by itself if c goes first.
        QObject::connect(c->Box, &QObject::destroyed, c, [c] { c->Box = nullptr; });
    }
    TFormMain* form = &Form;
    auto withChild = [form](QAction& A) { A.setEnabled(form->GetEditableChild() != nullptr); };
    auto withPalette = [c](QAction& A) { A.setEnabled(c->Palette()); };
    Form.SetActionHandler("actPalCopyRGB", [c](QAction&) { c->Copy(false); }, withChild);
    Form.SetActionHandler("actPalCopyRGBs", [c](QAction&) { c->Copy(true); }, withChild);
    Form.SetActionHandler("actPalPasteRGB", [c](QAction&) { c->Paste(); }, [c](QAction& A) {
        A.setEnabled(c->C().ActiveLayers && CanPasteColors(Clipboard()));
    });
    Form.SetActionHandler("actPalLoad", [c](QAction&) { c->Load(); }, withChild);
    Form.SetActionHandler("actPalSave", [c](QAction&) { c->Save(); }, withChild);
    Form.SetActionHandler("actPalInit", [c](QAction&) { c->DefaultPalette(); }, [c](QAction& A) {
        A.setEnabled(c->C().ActiveLayers && c->S().GetDepth() > 8);
    });
    Form.SetActionHandler("actPalGrad", [c](QAction&) { c->Gradation(); }, [c, form](QAction& A) {
        const TPaletBoxGrid& g = c->S().PaletBox;
        // There must be at least one entry between the two selected ones: indexes 3 and 5 enable
        // the command, 3 and 4 do not.
        A.setEnabled(form->GetEditableChild() && std::abs(g.GetItemIndex() - g.GetSecondIndex()) > 1);
    });
    for (int tag : {0, 1})
        Form.SetActionHandler(tag == 0 ? "actPalSelTrans1" : "actPalSelTrans2", [c, tag](QAction&) {
            const TCommandContext& x = c->C();
            if (!x.ActiveFrames || !x.ActiveLayers)
                return;
            // The transparent colour is looked up for the current frame and layer, and becomes the
            // first drawing colour for tag 0 or the second for tag 1.
            const TPixelKey v = TransparentColorPick(*x.ActiveFrames, x.CurFrameIndex, x.CurLayerIndex);
            tag == 0 ? c->S().SetFirstColor(v) : c->S().SetSecondColor(v);
        }, withChild);
    // This stays enabled without an active image, since the dialog makes its own list of the open
    // palette images.
    Form.SetActionHandler("actPalUnify", [c](QAction&) { c->Uniform(); }, [](QAction& A) { A.setEnabled(true); });
    Form.SetActionHandler("actPalUnused", [c](QAction&) { c->Remove(false); }, withPalette);
    Form.SetActionHandler("actPalDupli", [c](QAction&) { c->Remove(true); }, withPalette);
    Form.SetActionHandler("actPalNext", [c](QAction&) { c->Step(true); }, withChild);
    Form.SetActionHandler("actPalPrev", [c](QAction&) { c->Step(false); }, withChild);
    Form.SetActionHandler("actPalMergeColor", [c](QAction&) { c->Merge(); }, withChild);
}

}  // namespace kv
