// TFormLang: the base form of the main window and of every dialog. When a form is made it takes
// the language's proportional font at the screen's scale. The shell's hooks that need the
// display (the screen's pixels per inch, the system menu font) are set up here.
#pragma once

#include <QDialog>

class QFileDialog;
class QString;
class QWidget;

namespace kv {

// Reads the screen's horizontal pixels per inch into ScreenPixelsPerInch (96 without a screen)
// and the system menu font into SystemMenuFont. Called once after the
// application object exists.
void InitShellDisplay();

// The language's font (ProportionalFont at TLangManager::GetScaledFontSize pixels) on Form; the
// application's font stays where no language manager exists yet.
void ApplyFormLanguage(QWidget* Form);

// Installs the toolkit's own translation ("qtbase" from the toolkit's translations folder) for
// the current language, so that its file and message dialogs and standard buttons speak it; a
// translation of an earlier call is removed first. English (language 0) takes none. Returns
// whether one was installed. The default locale follows the language too (Japanese for 1, else
// English: the system's own when that is English), so that the numbers and dates the toolkit
// formats read as the language writes them.
bool InstallToolkitTranslations();

// The file list of a toolkit file dialog shows its dates and sizes in the default locale (the
// toolkit formats them in the system's). Every file dialog of the program goes through this.
void ShowInProgramLocale(QFileDialog& Dialog);

// The toolkit's folder dialog (non-native, in the program's locale); empty when cancelled.
QString ExecFolderDialog(QWidget* Parent, const QString& Title, const QString& Start);

// A check box or radio button gets the width of its caption (accelerator mark removed) plus 20;
// any other control the width 20.
void FitCheckBoxWidth(QWidget* Control);

class TFormLang : public QDialog {
    Q_OBJECT
public:
    explicit TFormLang(QWidget* Parent = nullptr);
};

}  // namespace kv
