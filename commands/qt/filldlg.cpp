// The fill dialog.
#include "commands/qt/filldlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/fillstroke.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/livepreviewqt.h"
#include "commands/qt/strokedlg.h"
#include "commands/qt/transcolorbox.h"
#include "document/cgs.h"
#include "formats/dialogs/selectfile.h"
#include "formats/filefilters.h"
#include "platform/clipboard.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

QSlider* Bar(QWidget* Parent, const char* Name)
{
    auto* b = new QSlider(Qt::Horizontal, Parent);
    b->setObjectName(Name);
    b->setRange(1, 255);
    return b;
}

std::string FillText(const char* Key, const std::string& Fallback) { return LangText("Fill", Key, Fallback); }

}  // namespace

TFormFillSel::TFormFillSel(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormFillSel");
    setWindowTitle(Q(StripAccelerator(LangText("Common", "Fill", "Fill"))));

    auto* groupContents = new QGroupBox(Q(FillText("Contents", "Contents")), this);
    ComboMode = new QComboBox(groupContents);
    ComboMode->setObjectName("ComboMode");
    for (auto [key, text] : {std::pair{"CurrentColor", "Current Color"}, std::pair{"PatternFile", "Pattern(File)"},
                             std::pair{"PatternClipboard", "Pattern(Clipboard)"}, std::pair{"Gradient", "Gradation"},
                             std::pair{"Clear", "Clear"}})
        ComboMode->addItem(Q(StripAccelerator(FillText(key, text))));
    ComboFile = new TSelectFileCombo(groupContents);
    ComboFile->setObjectName("ComboFile");
    auto* gc = new QVBoxLayout(groupContents);
    gc->addWidget(ComboMode);
    gc->addWidget(ComboFile);

    // The arrangement of a pattern, one page each.
    auto* groupArrange = new QGroupBox(Q(FillText("Arrangement", "Arrangement")), this);
    ComboArrange = new QComboBox(groupArrange);
    ComboArrange->setObjectName("ComboArrange");
    for (auto [key, text] : {std::pair{"Tile", "Tile"}, std::pair{"Brick", "Brick"}, std::pair{"Random", "Random"},
                             std::pair{"9slicing", "9-slicing"}})
        ComboArrange->addItem(Q(FillText(key, text)));
    NoteArrange = new QStackedWidget(groupArrange);
    const std::string clipText = FillText("AllowDrawingPartOfAnImage", "Clipping");
    for (int i = 0; i < 2; ++i) {
        auto* page = new QWidget(NoteArrange);
        auto* g = new QGridLayout(page);
        SpinSpaceX[i] = SpinEdit(page, -32767, 32767, 0);
        SpinSpaceY[i] = SpinEdit(page, -32767, 32767, 0);
        SpinOffsetX[i] = SpinEdit(page, -2000, 2000, 0);
        SpinOffsetY[i] = SpinEdit(page, -2000, 2000, 0);
        CheckClip[i] = new QCheckBox(Q(clipText), page);
        g->addWidget(new QLabel(Q(FillText("ColumnSpacing", "Column spacing")), page), 0, 0);
        g->addWidget(SpinSpaceX[i], 0, 1);
        g->addWidget(new QLabel(Q(FillText("RowSpacing", "Row spacing")), page), 0, 2);
        g->addWidget(SpinSpaceY[i], 0, 3);
        g->addWidget(new QLabel(Q(FillText("OffsetX", "Offset X")), page), 1, 0);
        g->addWidget(SpinOffsetX[i], 1, 1);
        g->addWidget(new QLabel(Q(FillText("OffsetY", "Offset Y")), page), 1, 2);
        g->addWidget(SpinOffsetY[i], 1, 3);
        g->addWidget(CheckClip[i], 2, 0, 1, 4);
        NoteArrange->addWidget(page);
    }
    {
        auto* page = new QWidget(NoteArrange);
        auto* g = new QGridLayout(page);
        SpinRandomAmount = new QDoubleSpinBox(page);
        SpinRandomAmount->setObjectName("SpinRandomAmount");
        SpinRandomAmount->setRange(0, 1000);
        CheckClip[2] = new QCheckBox(Q(clipText), page);
        CheckRandomSnap = new QCheckBox(Q(FillText("Snap", "Snap")), page);
        ComboSnapPos = new QComboBox(page);
        for (int i = 1; i <= 9; ++i)
            ComboSnapPos->addItem(Q(FillText(("SnapMode" + std::to_string(i)).c_str(), std::to_string(i))));
        SpinSnapWidth = SpinEdit(page, 2, 1000, 32);
        SpinSnapHeight = SpinEdit(page, 2, 1000, 32);
        CheckRandomSnapEmptyOnly = new QCheckBox(Q(FillText("SnapEmptyCellOnly", "Empty cells only")), page);
        BtnRegenerate = DialogButton(page, "BtnRegenerate", FillText("Regenerate", "Re&generate"));
        g->addWidget(new QLabel(Q(FillText("Amount", "Amount")), page), 0, 0);
        g->addWidget(SpinRandomAmount, 0, 1);
        g->addWidget(CheckClip[2], 0, 2, 1, 2);
        g->addWidget(CheckRandomSnap, 1, 0);
        g->addWidget(ComboSnapPos, 1, 1);
        g->addWidget(new QLabel(Q(FillText("SnapGridWidth", "Grid width")), page), 2, 0);
        g->addWidget(SpinSnapWidth, 2, 1);
        g->addWidget(new QLabel(Q(FillText("SnapGridHeight", "Grid height")), page), 2, 2);
        g->addWidget(SpinSnapHeight, 2, 3);
        g->addWidget(CheckRandomSnapEmptyOnly, 3, 0, 1, 2);
        g->addWidget(BtnRegenerate, 3, 3);
        NoteArrange->addWidget(page);
    }
    {
        auto* page = new QWidget(NoteArrange);
        auto* g = new QGridLayout(page);
        const char* names[4] = {"Left", "Right", "Top", "Bottom"};
        g->addWidget(new QLabel(Q(FillText("Borders", "Borders")), page), 0, 0);
        for (int i = 0; i < 4; ++i) {
            SpinBorder[i] = SpinEdit(page, 0, 32767, 0);
            g->addWidget(new QLabel(names[i], page), 1 + i / 2, (i % 2) * 2);
            g->addWidget(SpinBorder[i], 1 + i / 2, (i % 2) * 2 + 1);
        }
        Combo9slicingMode = new QComboBox(page);
        Combo9slicingMode->addItem(Q(FillText("Stretch", "Stretch")));
        Combo9slicingMode->addItem(Q(FillText("Tiled", "Tiled")));
        g->addWidget(new QLabel(Q(FillText("DrawMode", "Draw mode")), page), 3, 0);
        g->addWidget(Combo9slicingMode, 3, 1);
        NoteArrange->addWidget(page);
    }
    auto* ga = new QVBoxLayout(groupArrange);
    ga->addWidget(ComboArrange);
    ga->addWidget(NoteArrange);

    GroupGradient = new QGroupBox(Q(FillText("Gradient", "Gradation")), this);
    BtnColor1 = new QToolButton(GroupGradient);
    BtnColor1->setObjectName("BtnColor1");
    BtnColor2 = new QToolButton(GroupGradient);
    BtnColor2->setObjectName("BtnColor2");
    BarOpa1 = Bar(GroupGradient, "BarOpa1");
    BarOpa2 = Bar(GroupGradient, "BarOpa2");
    ComboType = new QComboBox(GroupGradient);
    ComboType->setObjectName("ComboType");
    for (const char* t : {"Top to bottom", "Bottom to top", "Left to right", "Right to left", "Centre outward",
                          "Outside inward"})
        ComboType->addItem(t);
    auto* gg = new QGridLayout(GroupGradient);
    gg->addWidget(new QLabel(Q(FillText("Color1", "Color 1")), GroupGradient), 0, 0);
    gg->addWidget(BtnColor1, 0, 1);
    gg->addWidget(new QLabel(Q(FillText("Opacity1", "Opacity 1")), GroupGradient), 0, 2);
    gg->addWidget(BarOpa1, 0, 3);
    gg->addWidget(new QLabel(Q(FillText("Color2", "Color 2")), GroupGradient), 1, 0);
    gg->addWidget(BtnColor2, 1, 1);
    gg->addWidget(new QLabel(Q(FillText("Opacity2", "Opacity 2")), GroupGradient), 1, 2);
    gg->addWidget(BarOpa2, 1, 3);
    gg->addWidget(new QLabel(Q(FillText("Type", "Type")), GroupGradient), 2, 0);
    gg->addWidget(ComboType, 2, 1, 1, 3);

    auto* groupBlend = new QGroupBox(Q(FillText("Blending", "Blending")), this);
    CheckTrans = new QCheckBox(Q(LangCaption("Common", "PreserveTransparency", "Preserve Transparency", 'P')),
                               groupBlend);
    LabelOpa = new QLabel(Q(LangCaption("Common", "Opacity", "Opacity", 'O', true)), groupBlend);
    BarOpa = Bar(groupBlend, "BarOpa");
    auto* gb = new QGridLayout(groupBlend);
    gb->addWidget(CheckTrans, 0, 0, 1, 2);
    gb->addWidget(LabelOpa, 1, 0);
    gb->addWidget(BarOpa, 1, 1);

    CheckPreview = new QCheckBox(Q(FillText("Preview", "Preview")), this);
    CheckPreview->setObjectName("CheckPreview");
    BtnOk = DialogButton(this, "BtnOk", LangText("Common", "Ok", "OK"));
    BtnOk->setDefault(true);
    btnCancel = DialogButton(this, "btnCancel", LangText("Common", "Cancel", "Cancel"));
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addWidget(groupContents);
    main->addWidget(groupArrange);
    main->addWidget(GroupGradient);
    main->addWidget(groupBlend);
    main->addLayout(ButtonRow({CheckPreview}, {BtnOk, btnCancel}));

    timer_ = new TPreviewTimer(this, [this] { UpdatePreview(false); }, [this] { return PreviewEnabled(); });
    SetUpPatternFileCombo(*ComboFile);
    ShowParams(FillSettings);

    // Every change renders; the random placement's values only within the live limit.
    auto any = [this] { changed(false); };
    auto randomPart = [this] { changed(true); };
    connect(ComboMode, &QComboBox::currentIndexChanged, this, [this] { contentsChanged(); });
    connect(ComboArrange, &QComboBox::currentIndexChanged, this, [this] {
        NoteArrange->setCurrentIndex(ComboArrange->currentIndex());
        changed(false);
    });
    for (int i = 0; i < 2; ++i)
        for (QSpinBox* s : {SpinSpaceX[i], SpinSpaceY[i], SpinOffsetX[i], SpinOffsetY[i]})
            connect(s, &QSpinBox::valueChanged, this, any);
    for (int i = 0; i < 2; ++i)
        connect(CheckClip[i], &QCheckBox::toggled, this, any);
    connect(CheckClip[2], &QCheckBox::toggled, this, randomPart);
    connect(SpinRandomAmount, &QDoubleSpinBox::valueChanged, this, randomPart);
    connect(CheckRandomSnap, &QCheckBox::toggled, this, [this] {
        ComboSnapPos->setEnabled(CheckRandomSnap->isChecked());
        SpinSnapWidth->setEnabled(CheckRandomSnap->isChecked());
        SpinSnapHeight->setEnabled(CheckRandomSnap->isChecked());
        changed(true);
    });
    connect(ComboSnapPos, &QComboBox::currentIndexChanged, this, randomPart);
    connect(SpinSnapWidth, &QSpinBox::valueChanged, this, randomPart);
    connect(SpinSnapHeight, &QSpinBox::valueChanged, this, randomPart);
    connect(CheckRandomSnapEmptyOnly, &QCheckBox::toggled, this, randomPart);
    connect(BtnRegenerate, &QPushButton::clicked, this, [this] { UpdatePreview(false); });
    for (QSpinBox* s : SpinBorder)
        connect(s, &QSpinBox::valueChanged, this, any);
    connect(Combo9slicingMode, &QComboBox::currentIndexChanged, this, any);
    for (QSlider* b : {BarOpa1, BarOpa2, BarOpa})
        connect(b, &QSlider::valueChanged, this, any);
    connect(ComboType, &QComboBox::currentIndexChanged, this, any);
    connect(CheckTrans, &QCheckBox::toggled, this, any);
    connect(BtnColor1, &QToolButton::clicked, this, [this] {
        if (ChooseColor(this, color1_)) {
            showColor(BtnColor1, color1_);
            changed(false);
        }
    });
    connect(BtnColor2, &QToolButton::clicked, this, [this] {
        if (ChooseColor(this, color2_)) {
            showColor(BtnColor2, color2_);
            changed(false);
        }
    });
    connect(CheckPreview, &QCheckBox::toggled, this, [this](bool On) {
        if (On) {
            UpdatePreview(false);
        } else {
            if (OnRestore)
                OnRestore();
        }
    });
    ComboFile->OnChange = [this](QObject*) {
        updateOk();
        changed(false);
    };
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateOk(); });
}

TFormFillSel::~TFormFillSel() = default;

int TFormFillSel::contents() const
{
    // Without Clear in the list the indexes are the contents all the same (Clear is the last).
    return ComboMode->currentIndex();
}

void TFormFillSel::setContents(int Value) { ComboMode->setCurrentIndex(std::clamp(Value, 0, ComboMode->count() - 1)); }

void TFormFillSel::showColor(QToolButton* Button, TColor Color)
{
    QImage img(24, 16, QImage::Format_RGB32);
    img.fill(QColorFromBBGGRR(Color));
    // A line of the inverted colour at the bottom.
    const QColor inverted = QColorFromBBGGRR(TColor(~uint32_t(Color) & 0xFFFFFF));
    for (int x = 0; x < img.width(); ++x)
        img.setPixelColor(x, img.height() - 1, inverted);
    Button->setIcon(QIcon(QPixmap::fromImage(img)));
    Button->setIconSize(img.size());
}

void TFormFillSel::ShowParams(const TFillParams& P)
{
    updating_ = true;
    setContents(P.Contents);
    CheckTrans->setChecked(P.Preserve);
    BarOpa->setValue(P.Opacity);
    if (!P.FileName.empty())
        ComboFile->SetText(P.FileName);
    ComboArrange->setCurrentIndex(std::clamp(P.Arrange, 0, 3));
    NoteArrange->setCurrentIndex(ComboArrange->currentIndex());
    for (int i = 0; i < 2; ++i) {
        SpinSpaceX[i]->setValue(P.SpaceX[i]);
        SpinSpaceY[i]->setValue(P.SpaceY[i]);
        SpinOffsetX[i]->setValue(P.OffsetX[i]);
        SpinOffsetY[i]->setValue(P.OffsetY[i]);
    }
    for (int i = 0; i < 3; ++i)
        CheckClip[i]->setChecked(P.Clip[i]);
    SpinRandomAmount->setValue(P.RandomAmount);
    CheckRandomSnap->setChecked(P.SnapPos != 0);
    ComboSnapPos->setCurrentIndex(P.SnapPos > 0 ? P.SnapPos - 1 : 4);
    ComboSnapPos->setEnabled(P.SnapPos != 0);
    SpinSnapWidth->setValue(P.SnapWidth);
    SpinSnapHeight->setValue(P.SnapHeight);
    CheckRandomSnapEmptyOnly->setChecked(P.EmptyOnly);
    color1_ = P.Color1;
    color2_ = P.Color2;
    showColor(BtnColor1, color1_);
    showColor(BtnColor2, color2_);
    BarOpa1->setValue(P.Opacity1);
    BarOpa2->setValue(P.Opacity2);
    ComboType->setCurrentIndex(std::clamp(P.GradientType, 0, 5));
    Combo9slicingMode->setCurrentIndex(P.SliceMode ? 1 : 0);
    SpinBorder[0]->setValue(P.Borders.Left);
    SpinBorder[1]->setValue(P.Borders.Right);
    SpinBorder[2]->setValue(P.Borders.Top);
    SpinBorder[3]->setValue(P.Borders.Bottom);
    CheckPreview->setChecked(P.Preview);
    updating_ = false;
    contentsChanged();
}

TFillParams TFormFillSel::Params() const
{
    TFillParams p;
    p.Contents = contents();
    p.Preserve = CheckTrans->isChecked();
    p.Opacity = BarOpa->value();
    p.FileName = ComboFile->GetText();
    p.Arrange = ComboArrange->currentIndex();
    for (int i = 0; i < 2; ++i) {
        p.SpaceX[i] = SpinSpaceX[i]->value();
        p.SpaceY[i] = SpinSpaceY[i]->value();
        p.OffsetX[i] = SpinOffsetX[i]->value();
        p.OffsetY[i] = SpinOffsetY[i]->value();
    }
    for (int i = 0; i < 3; ++i)
        p.Clip[i] = CheckClip[i]->isChecked();
    p.RandomAmount = SpinRandomAmount->value();
    p.SnapPos = CheckRandomSnap->isChecked() ? ComboSnapPos->currentIndex() + 1 : 0;
    p.SnapWidth = SpinSnapWidth->value();
    p.SnapHeight = SpinSnapHeight->value();
    p.EmptyOnly = CheckRandomSnapEmptyOnly->isChecked();
    p.Color1 = color1_;
    p.Color2 = color2_;
    p.Opacity1 = BarOpa1->value();
    p.Opacity2 = BarOpa2->value();
    p.GradientType = ComboType->currentIndex();
    p.SliceMode = Combo9slicingMode->currentIndex();
    p.Borders = TSliceBorders{SpinBorder[0]->value(), SpinBorder[1]->value(), SpinBorder[2]->value(),
                              SpinBorder[3]->value()};
    p.Preview = CheckPreview->isChecked();
    return p;
}

void TFormFillSel::SetLayer(const TCustomLayer* Layer, TDIBSurface* Saved)
{
    layer_ = Layer;
    saved_ = Saved;
    alpha_ = Layer && Layer->HasAlpha();
    if (!alpha_ && ComboMode->count() > FillClear) {
        const bool wasClear = contents() == FillClear;
        updating_ = true;
        ComboMode->removeItem(FillClear);
        if (wasClear)
            ComboMode->setCurrentIndex(0);
        updating_ = false;
    }
    CheckRandomSnapEmptyOnly->setEnabled(Layer && (alpha_ || Layer->GetTransColor() != NoPixelValue));
    contentsChanged();
}

void TFormFillSel::contentsChanged()
{
    const int c = contents();
    ComboFile->setVisible(c == FillPatternFile);
    CheckTrans->setVisible(c != FillClear);
    ComboArrange->parentWidget()->setVisible(c == FillPatternFile || c == FillPatternClipboard);
    GroupGradient->setVisible(c == FillGradient);
    LabelOpa->setVisible(alpha_ && c != FillGradient);
    BarOpa->setVisible(alpha_ && c != FillGradient);
    updateOk();
    changed(false);
}

void TFormFillSel::changed(bool RandomPart)
{
    if (updating_)
        return;
    if (RandomPart && layer_ && layer_->GetSurface() &&
        !RandomChangeRenders(Params(), layer_->GetSurface()->Width, layer_->GetSurface()->Height))
        return;
    RequestPreview();
}

void TFormFillSel::RequestPreview() { timer_->Request(); }

bool TFormFillSel::PreviewEnabled() const { return CheckPreview->isChecked(); }

bool TFormFillSel::OkEnabled() const
{
    return FillContentsReady(contents(), ComboFile->GetText(), Clipboard().HasFormat(std::string(ClipNameDIB)));
}

void TFormFillSel::updateOk() { BtnOk->setEnabled(OkEnabled()); }

void TFormFillSel::UpdatePreview(bool Force)
{
    if (!OnPreview || (!Force && !PreviewEnabled()))
        return;
    QElapsedTimer clock;
    clock.start();
    const TFillParams p = Params();
    Guarded([&] {
        // A pattern that is not there shows the target as it was.
        if (FillContentsReady(p.Contents, p.FileName, Clipboard().HasFormat(std::string(ClipNameDIB))))
            OnPreview(p);
        else if (OnRestore)
            OnRestore();
    });
    LastRenderTime = clock.elapsed();
}

void TFormFillSel::done(int Result)
{
    if (Result == QDialog::Accepted) {
        if (!OkEnabled())
            return;
        TFillParams p = Params();
        p.RandomAmount = std::min(p.RandomAmount, 100.0);
        // A slow render starts the next dialog with Preview off.
        p.Preview = p.Preview && LastRenderTime < 1000;
        FillSettings = p;
        std::vector<std::string> list = PatternFiles(*ComboFile);
        if (p.Contents == FillPatternFile)
            MoveFileToTop(list, p.FileName);
        StoreFillImages(list);
    }
    timer_->Stop();
    TFormLang::done(Result);
}

}  // namespace kv
