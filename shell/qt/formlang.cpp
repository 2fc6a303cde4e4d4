// The base form that takes the language's font, and the shell's display hooks.
#include "shell/qt/formlang.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTranslator>

#include "platform/pascal.h"
#include "services/kvmodules.h"
#include "services/langs.h"

namespace kv {

// Adapts the shell to the screen and the current language: it stores the screen density, 96 if
// unknown, and the menu font, gives forms the language's font, and sets the locale and the
// toolkit's translation. The language manager is the shared source, and the functions that use it
// leave fonts or translation alone without one. InstallToolkitTranslations sets the default locale
// in which the folder dialog's file model writes sizes and dates, so it has to run before such a
// dialog is shown.
void InitShellDisplay()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ScreenPixelsPerInch = screen ? static_cast<int>(Round(screen->logicalDotsPerInchX())) : 96;
    if (ScreenPixelsPerInch <= 0)
        ScreenPixelsPerInch = 96;
    const QFont f = QApplication::font("QMenu");
    SystemMenuFont.Name = f.family().toStdString();
    SystemMenuFont.Height = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
}

void ApplyFormLanguage(QWidget* Form)
{
    if (!Form || !LangManager)
        return;
    QFont f = Form->font();
    // Without a family set for the language the form keeps its own and only the size changes. That
    // size is held at 1 or more, as Qt rejects a pixel size of 0 or less.
    if (!LangManager->ProportionalFont.empty())
        f.setFamily(QString::fromStdString(LangManager->ProportionalFont));
    f.setPixelSize(std::max(1, LangManager->GetScaledFontSize()));
    Form->setFont(f);
}

namespace {

// The locale of a language ID: 1 Japanese, anything else English.
QLocale LanguageLocale(int ID)
{
    if (ID == 1)
        return QLocale(QLocale::Japanese, QLocale::Japan);
    // An English system keeps its regional formats, so a British one still shows day before month;
    // a German system gets US English.
    const QLocale system = QLocale::system();
    return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
}

// The file system model's texts that the toolkit formats in the system's locale (the size and
// date columns), formatted again in the default locale.
class TLocaleFileModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& Index, int Role) const override
    {
        QVariant v = QIdentityProxyModel::data(Index, Role);
        constexpr int sizeColumn = 1, dateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Other roles, empty texts and other source models pass through unchanged.
        if (Role != Qt::DisplayRole || !files || v.toString().isEmpty())
            return v;
        // The file system model's own calls need its own index, not the proxy's.
        const QModelIndex source = mapToSource(Index);
        if (Index.column() == dateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (Index.column() == sizeColumn && !files->isDir(source))
            return QLocale().formattedDataSize(files->size(source));
        return v;
    }
};

}  // namespace

bool InstallToolkitTranslations()
{
    // The application owns the translator and may delete it first; QPointer then turns null and
    // the delete below is skipped.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (!LangManager || !QCoreApplication::instance())
        return false;
    // Set before the return for other languages, as English needs its locale too even though it
    // loads no translation.
    QLocale::setDefault(LanguageLocale(LangManager->GetCurrentID()));
    // The languages by ID: 0 English (the toolkit's own), 1 Japanese.
    if (LangManager->GetCurrentID() != 1)
        return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Japanese), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void ShowInProgramLocale(QFileDialog& Dialog)
{
    // The class has no Q_OBJECT, so qobject_cast could not tell it apart; the test keeps a second
    // call from stacking another model. The dialog owns the new one.
    if (!dynamic_cast<TLocaleFileModel*>(Dialog.proxyModel()))
        Dialog.setProxyModel(new TLocaleFileModel(&Dialog));
}

QString ExecFolderDialog(QWidget* Parent, const QString& Title, const QString& Start)
{
    QFileDialog dialog(Parent, Title, Start);
    // A native dialog would ignore the proxy model set below.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    ShowInProgramLocale(dialog);
    // Cancelling gives an empty string, which callers must take as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void FitCheckBoxWidth(QWidget* Control)
{
    if (!Control)
        return;
    auto* button = qobject_cast<QAbstractButton*>(Control);
    if (!button || !(qobject_cast<QCheckBox*>(Control) || qobject_cast<QRadioButton*>(Control))) {
        // Anything but a check box or radio button gets the bare 20 pixels, with no room for a
        // caption.
        Control->setFixedWidth(20);
        return;
    }
    // The caption as shown: without its accelerator mark, "&&" drawn as one "&".
    QString caption = QString::fromStdString(StripAccelerator(button->text().toStdString()));
    caption.replace("&&", "&");
    // A caption 80 pixels wide gives 100. It is measured in the control's present font, so call
    // this after the font is set.
    Control->setFixedWidth(QFontMetrics(Control->font()).horizontalAdvance(caption) + 20);
}

// The font is set before a derived form adds its controls, which then inherit it.
TFormLang::TFormLang(QWidget* Parent) : QDialog(Parent) { ApplyFormLanguage(this); }

}  // namespace kv
