// The option dialogs of the file types.
#include "formats/dialogs/optdlgs.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QTextCursor>
#include <algorithm>

#include "formats/openvaskrules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

// ---- TVaskMemo --------------------------------------------------------------------------------

TVaskMemo::TVaskMemo(QWidget* Parent) : QPlainTextEdit(Parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without this, Tab would insert a tab character and the keyboard could not leave the memo by
    // it.
    setTabChangesFocus(true);
}

// The editor separates lines by a bare LF, so each one is widened here: "a", LF, "b" is returned
// as four characters with CR LF in the middle. A CR found in the text is dropped, so that no line
// end gets two. An empty memo gives an empty string, and no line end is added after the last line.
std::string TVaskMemo::GetText() const
{
    std::string s = toPlainText().toStdString(), out;
    for (char c : s) {
        if (c == '\n')
            out += "\r\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// CR LF, a lone CR and a lone LF each count as one line break. A text with mixed line ends
// therefore comes back from GetText with CR LF throughout, not as it was given.
void TVaskMemo::SetText(const std::string& Text)
{
    std::string s;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            s += '\n';
            // The LF of a pair is skipped, or CR LF would leave an empty line between two lines.
            // The length test keeps the look ahead inside the text when it ends in a CR.
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
        } else {
            s += Text[i];
        }
    }
    setPlainText(Q(s));
}

void TVaskMemo::keyPressEvent(QKeyEvent* Event)
{
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    // The keypad modifier is not among those tested, so Enter on the number pad counts as plain
    // too.
    if (enter && !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        // The break replaces a selection, as typing would. The cursor is a copy, but its edits go
        // to the memo's own document.
        textCursor().insertText("\n");
        Event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(Event);
}

// ---- The common frame -----------------------------------------------------------------------

TFormOptionBase::TFormOptionBase(const std::string& Caption, int Width, int Height, QWidget* Parent)
    : TFormLang(Parent)
{
    setWindowTitle(Q(Caption));
    // The controls stand at absolute positions without a layout, so nothing would follow if the
    // window could be resized.
    setFixedSize(Width, Height);
    Bevel = new QFrame(this);
    Bevel->setObjectName("Bevel");
    Bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The bevel is made before the controls of the derived dialogs, so these lie above it. At a
    // height of 220 it spans 8 to 178, and the buttons start at 186.
    Bevel->setGeometry(8, 8, Width - 16, Height - 50);
    BtnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    BtnOk->setObjectName("BtnOk");
    // Both buttons hang on the right edge: at a width of 300, OK covers 134 to 209 and Cancel 217
    // to 292, which leaves gaps of 8 pixels.
    BtnOk->setGeometry(Width - 166, Height - 34, 75, 25);
    BtnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel", "Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(Width - 83, Height - 34, 75, 25);
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(1); });
    // Cancel's result is not zero either, so a caller must compare with 1 and not just test for
    // nonzero.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

// The dialog owns the box as its child; the caller only keeps the pointer. It starts checked, so
// alpha is on unless the caller or the user clears it.
QCheckBox* TFormOptionBase::MakeAlphaBox(int X, int Y)
{
    auto* box = new QCheckBox(Q(LangCaption("Common", "WithAlphaCh", "With alpha channel", 'A')), this);
    box->setObjectName("CheckAlpha");
    box->move(X, Y);
    box->setChecked(true);
    box->adjustSize();
    return box;
}

// ---- GIF and TGA --------------------------------------------------------------------------------

TFormGif::TFormGif(QWidget* Parent) : TFormOptionBase("GIF", 300, 220, Parent)
{
    CheckInt = new QCheckBox(Q(LangCaption("Common", "Interlaced", "Interlaced", 'I')), this);
    CheckInt->setObjectName("CheckInt");
    CheckInt->move(20, 18);
    CheckInt->setChecked(true);
    CheckInt->adjustSize();
    LabelCom = new QLabel(Q(LangCaption("Common", "Comment", "Comment", 'C')), this);
    LabelCom->setObjectName("LabelCom");
    LabelCom->move(20, 46);
    LabelCom->adjustSize();
    MemoCom = new TVaskMemo(this);
    MemoCom->setObjectName("MemoCom");
    MemoCom->setGeometry(20, 66, 260, 96);
    LabelCom->setBuddy(MemoCom);
}

TFormTga::TFormTga(QWidget* Parent) : TFormOptionBase("TGA", 240, 130, Parent)
{
    CheckComp = new QCheckBox(Q(LangCaption("Common", "Compressed", "Compressed", 'C')), this);
    CheckComp->setObjectName("CheckComp");
    CheckComp->move(20, 20);
    CheckComp->setChecked(true);
    CheckComp->adjustSize();
    CheckAlpha = MakeAlphaBox(20, 48);
}

// ---- One alpha box ---------------------------------------------------------------------------

TFormAlphaOption::TFormAlphaOption(const std::string& Caption, QWidget* Parent)
    : TFormOptionBase(Caption, 240, 100, Parent)
{
    CheckAlpha = MakeAlphaBox(20, 22);
}

TFormBmp::TFormBmp(QWidget* Parent) : TFormAlphaOption("BMP", Parent) {}
TFormIcoOpt::TFormIcoOpt(QWidget* Parent) : TFormAlphaOption(LangStripped("Common", "Icon", "Icon"), Parent) {}
TFormPng::TFormPng(QWidget* Parent) : TFormAlphaOption("PNG", Parent) {}
TFormTiff::TFormTiff(QWidget* Parent) : TFormAlphaOption("TIFF", Parent) {}

// ---- Cursor -------------------------------------------------------------------------------------

TFormCur::TFormCur(QWidget* Parent) : TFormOptionBase(LangStripped("Common", "Cursor", "Cursor"), 240, 150, Parent)
{
    // Label and Edit are references to the members, so each call fills one pair of them. The
    // edit's object name is derived from the label's: "LabelX" gives "UpDownX".
    auto row = [&](const char* Name, const char* Key, const char* English, int Y, QLabel*& Label, QSpinBox*& Edit) {
        Label = new QLabel(Q(LangText("Cursor", Key, English)), this);
        Label->setObjectName(QString(Name));
        Label->move(20, Y + 3);
        Label->adjustSize();
        Edit = new QSpinBox(this);
        Edit->setObjectName(QString(Name).replace("Label", "UpDown"));
        Edit->setRange(0, 100);
        Edit->setValue(0);
        Edit->setWrapping(false);
        Edit->setGroupSeparatorShown(false);
        // The edits follow the label's length in the language: 8 pixels after its end.
        const int textEnd = 20 + QFontMetrics(Label->font()).horizontalAdvance(Label->text());
        // A label 60 pixels wide ends at 80, so its edit starts at 88. The two edits need not line
        // up with each other.
        Edit->setGeometry(textEnd + 8, Y, 60, 22);
        Label->setBuddy(Edit);
    };
    row("LabelX", "HotSpotX", "Hot spot x", 18, LabelX, UpDownX);
    row("LabelY", "HotSpotY", "Hot spot y", 46, LabelY, UpDownY);
    CheckAlpha = MakeAlphaBox(20, 76);
}

// A spin box clamps to its range, so the limit must be raised first: with the initial limit of
// 100, a hot spot of (120, 5) becomes (100, 5).
void TFormCur::SetHotSpot(const TPoint& Value)
{
    UpDownX->setValue(Value.X);
    UpDownY->setValue(Value.Y);
}

// A negative limit counts as 0, which leaves 0 as the only value. Lowering a limit also pulls down
// a value already above it.
void TFormCur::SetHotSpotLimit(int MaxX, int MaxY)
{
    UpDownX->setMaximum(std::max(0, MaxX));
    UpDownY->setMaximum(std::max(0, MaxY));
}

// ---- Native format ---------------------------------------------------------------------------

TFormVsk::TFormVsk(QWidget* Parent) : TFormOptionBase("Vask", 280, 150, Parent)
{
    auto label = [&](const char* Name, const char* Key, const char* English, char Letter, int Y) {
        auto* l = new QLabel(Q(LangCaption("Common", Key, English, Letter, true)), this);
        l->setObjectName(Name);
        l->move(20, Y + 3);
        l->adjustSize();
        return l;
    };
    Label1 = label("Label1", "Compression", "Compression", 'C', 18);
    ComboComp = new QComboBox(this);
    ComboComp->setObjectName("ComboComp");
    ComboComp->setGeometry(120, 18, 140, 22);
    // The compression kind is stored as the item's data, so lookups depend neither on the
    // translated text nor on the position in the list.
    ComboComp->addItem(Q(LangStripped("Compression", "No", "No")), 1);
    ComboComp->addItem(Q(LangStripped("Compression", "Nonreversible", "Nonreversible")), 2);
    Label1->setBuddy(ComboComp);
    Label2 = label("Label2", "Quality", "Quality", 'Q', 46);
    SpinLevel = new QSpinBox(this);
    SpinLevel->setObjectName("SpinLevel");
    SpinLevel->setGeometry(120, 46, 60, 22);
    SpinLevel->setRange(1, 100);
    SpinLevel->setValue(1);
    Label2->setBuddy(SpinLevel);
    LabelCode = label("LabelCode", "Code", "Code", 'O', 74);
    ComboCode = new QComboBox(this);
    ComboCode->setObjectName("ComboCode");
    ComboCode->setEditable(true);
    ComboCode->setGeometry(120, 74, 140, 22);
    for (const std::string& code : FileCodeList)
        ComboCode->addItem(Q(code));
    LabelCode->setBuddy(ComboCode);
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, SpinLevel, LabelCode, ComboCode})
        w->setVisible(false);
    // This signal comes only from a choice by the user; code that changes the selection has to
    // call UpdateVisibility itself, as SetCompression and SetImageDepth do.
    connect(ComboComp, &QComboBox::activated, this, [this] { UpdateVisibility(); });
    SetCompression(1);
}

uint8_t TFormVsk::GetCompression() const
{
    return ComboComp->currentIndex() < 0 ? 0 : uint8_t(ComboComp->currentData().toInt());
}

void TFormVsk::SetCompression(uint8_t Kind)
{
    const int i = ComboComp->findData(int(Kind));
    // A kind not in the list falls back to the first item. After SetImageDepth(8), asking for kind
    // 2 selects kind 1, and GetCompression then reports 1.
    ComboComp->setCurrentIndex(i < 0 ? 0 : i);
    UpdateVisibility();
}

void TFormVsk::UpdateVisibility()
{
    const bool lossy = GetCompression() == 2;
    // Hiding the quality does not reset it: GetQuality still returns the spin box's value under
    // kind 1, so the kind must be looked at first.
    Label2->setVisible(lossy);
    SpinLevel->setVisible(lossy);
    LabelCode->setVisible(false);
    ComboCode->setVisible(false);
}

uint32_t TFormVsk::GetCode() const
{
    if (ComboCode->isHidden())
        return 0;
    return PackFileCode(ComboCode->currentText().toStdString());
}

void TFormVsk::SetCode(uint32_t Value) { ComboCode->setEditText(Q(UnpackFileCode(Value))); }

void TFormVsk::SetImageDepth(int Bits)
{
    depth_ = Bits;
    // The item is removed for the life of the dialog; a later call with 24 bits does not put it
    // back. A second call with a low depth finds nothing and removes nothing.
    if (Bits <= 23) {
        const int i = ComboComp->findData(2);
        if (i >= 0)
            ComboComp->removeItem(i);
    }
    // Removing the selected item moves the selection without the combo's signal, so the quality
    // row is brought in line here.
    UpdateVisibility();
}

}  // namespace kv
