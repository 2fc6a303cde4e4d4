// The base form that takes the language's font, and the shell's display hooks.
#include "shell/qt/formlang.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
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
    if (!LangManager->ProportionalFont.empty())
        f.setFamily(QString::fromStdString(LangManager->ProportionalFont));
    f.setPixelSize(std::max(1, LangManager->GetScaledFontSize()));
    Form->setFont(f);
}

bool InstallToolkitTranslations()
{
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (!LangManager || !QCoreApplication::instance())
        return false;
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

void FitCheckBoxWidth(QWidget* Control)
{
    if (!Control)
        return;
    auto* button = qobject_cast<QAbstractButton*>(Control);
    if (!button || !(qobject_cast<QCheckBox*>(Control) || qobject_cast<QRadioButton*>(Control))) {
        Control->setFixedWidth(20);
        return;
    }
    // The caption as shown: without its accelerator mark, "&&" drawn as one "&".
    QString caption = QString::fromStdString(StripAccelerator(button->text().toStdString()));
    caption.replace("&&", "&");
    Control->setFixedWidth(QFontMetrics(Control->font()).horizontalAdvance(caption) + 20);
}

TFormLang::TFormLang(QWidget* Parent) : QDialog(Parent) { ApplyFormLanguage(this); }

}  // namespace kv
