// Tests of the base form's language font and the display hooks.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// The tests change three globals: the language manager, the screen scale and Qt's default locale.
// TearDown puts them back after a test, so the next one starts without a language, at 96 pixels
// per inch and in the system's locale. The display itself is set up once for the suite.
class FormLangTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitShellDisplay();
    }
    void TearDown() override
    {
        LangManager.reset();
        ScreenPixelsPerInch = 96;
        QLocale::setDefault(QLocale::system());
    }
};

}  // namespace

TEST_F(FormLangTest, DisplayHooks)
{
    EXPECT_GT(ScreenPixelsPerInch, 0);
    EXPECT_FALSE(SystemMenuFont.Name.empty());
    EXPECT_GT(SystemMenuFont.Height, 0);
}

TEST_F(FormLangTest, FormsTakeTheLanguageFontAtScreenScale)
{
    kvtest::TTempFolder t;
    kvtest::WriteFile(t.Path() + "lang/en.lng", "[Lang]\nID=0\nCaption=English\nProportionalFont=DejaVu Sans\nFontSize=15\n");
    ScreenPixelsPerInch = 144;
    LangManager = std::make_unique<TLangManager>(t.Path() + "lang");
    LangManager->ApplyLanguage();
    TFormLang form;
    EXPECT_EQ(form.font().family(), "DejaVu Sans");
    EXPECT_EQ(form.font().pixelSize(), 22);  // 15 x 144 / 96 = 22.5, halves to even
}

// Japanese brings the toolkit's translation along (its buttons and dialogs speak Japanese);
// English takes it away again.
TEST_F(FormLangTest, TheToolkitsOwnTextsFollowTheLanguage)
{
    auto yesText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    };
    auto japanese = [](const QString& Text) {
        // One character from the kana or the common kanji blocks (0x3040 to 0x9FFF) is enough, so
        // a Latin accelerator letter in the caption does no harm; "&Yes" has none and counts as
        // not Japanese.
        return std::any_of(Text.begin(), Text.end(), [](QChar c) { return c.unicode() >= 0x3040 && c.unicode() < 0xA000; });
    };
    EXPECT_FALSE(InstallToolkitTranslations());  // no language yet
    LangManager = std::make_unique<TLangManager>(KORVELLE_LANG_DIR);
    ASSERT_TRUE(LangManager->LoadLanguage(1));
    LangManager->ApplyLanguage();
    ASSERT_TRUE(InstallToolkitTranslations());
    EXPECT_TRUE(japanese(yesText())) << yesText().toStdString();
    EXPECT_TRUE(japanese(QCoreApplication::translate("QFileDialog", "Look in:")));
    ASSERT_TRUE(LangManager->LoadLanguage(0));
    LangManager->ApplyLanguage();
    // False is no failure here: it says that no toolkit translation is in use, and the same call
    // has taken the Japanese one out.
    EXPECT_FALSE(InstallToolkitTranslations());
    EXPECT_EQ(yesText().toStdString(), "&Yes");
}

// The default locale follows the language, and a file dialog's list shows its dates and sizes
// in it (the toolkit formats them in the system's locale, which stays English here).
TEST_F(FormLangTest, TheFileDialogsDatesAndSizesFollowTheLanguage)
{
    kvtest::TTempFolder t;
    kvtest::WriteFile(t.Path() + "a.png", std::string(1536, 'x'));
    {
        QFile f(QString::fromStdString(t.Path() + "a.png"));
        // setFileTime works only on an open file. The fixed time makes the date text predictable.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime));
    }
    // The texts of a.png's row: its size and its date.
    auto rowTexts = [&] {
        QFileDialog dialog(nullptr, QString(), QString::fromStdString(t.Path()));
        // With the platform's own dialog there would be no Qt widgets inside, and "treeView" would
        // not be found.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        ShowInProgramLocale(dialog);
        auto* view = dialog.findChild<QTreeView*>("treeView");
        EXPECT_NE(view, nullptr);
        // The ASSERT macros leave with a plain return, which a lambda with a result cannot do, so
        // a null view is handled by hand.
        if (!view)
            return std::pair<QString, QString>();
        QAbstractItemModel* m = view->model();
        QModelIndex row;
        // The model reads the folder in the background, so the row may come late and its details
        // later still. Waiting also for column 3, the date, keeps the texts below from being read
        // too early.
        const bool listed = QTest::qWaitFor([&] {
            for (int i = 0; i < m->rowCount(view->rootIndex()); ++i)
                if (m->index(i, 0, view->rootIndex()).data().toString() == "a.png")
                    row = m->index(i, 0, view->rootIndex());
            return row.isValid() && !m->index(row.row(), 3, view->rootIndex()).data().toString().isEmpty();
        }, 5000);
        EXPECT_TRUE(listed);
        return std::pair(m->index(row.row(), 1, view->rootIndex()).data().toString(),
                         m->index(row.row(), 3, view->rootIndex()).data().toString());
    };
    LangManager = std::make_unique<TLangManager>(KORVELLE_LANG_DIR);
    ASSERT_TRUE(LangManager->LoadLanguage(1));
    LangManager->ApplyLanguage();
    InstallToolkitTranslations();
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    const auto [sizeJa, dateJa] = rowTexts();
    EXPECT_EQ(dateJa.toStdString(), "2021/03/04 5:06");
    EXPECT_EQ(sizeJa, QLocale(QLocale::Japanese).formattedDataSize(1536));
    ASSERT_TRUE(LangManager->LoadLanguage(0));
    LangManager->ApplyLanguage();
    InstallToolkitTranslations();
    EXPECT_EQ(QLocale().language(), QLocale::English);
    const auto [sizeEn, dateEn] = rowTexts();
    EXPECT_NE(dateEn.toStdString(), "2021/03/04 5:06");
    // The form of the English date depends on Qt's locale data, so only the last digits of the
    // year are looked for.
    EXPECT_NE(dateEn.indexOf("21"), -1) << dateEn.toStdString();
    EXPECT_EQ(sizeEn, QLocale(QLocale::English).formattedDataSize(1536));
}

TEST_F(FormLangTest, CheckBoxesFitTheirCaptions)
{
    QCheckBox box("&Keep && go");
    FitCheckBoxWidth(&box);
    // "&&" shows as one "&" and the single "&" only marks the accelerator, so the measured text is
    // "Keep & go"; 20 pixels are added to it.
    EXPECT_EQ(box.width(), QFontMetrics(box.font()).horizontalAdvance("Keep & go") + 20);
    QRadioButton radio("Radio");
    FitCheckBoxWidth(&radio);
    EXPECT_EQ(radio.width(), QFontMetrics(radio.font()).horizontalAdvance("Radio") + 20);
    QLabel label("A long label text");
    FitCheckBoxWidth(&label);
    EXPECT_EQ(label.width(), 20);
}

TEST(ScaleByDpi, RoundsHalvesToEven)
{
    // 144 / 96 is 1.5: 3 gives 4.5 and goes down to 4, 5 gives 7.5 and goes up to 8. At 120 the
    // factor is 1.25, so 2 gives 2.5 and goes down to 2.
    const struct {
        int dpi, value, expected;
    } cases[] = {{144, 1, 2}, {144, 3, 4}, {144, 5, 8}, {144, 12, 18}, {96, 7, 7}, {120, 2, 2}, {120, 6, 8}};
    for (const auto& c : cases) {
        ScreenPixelsPerInch = c.dpi;
        EXPECT_EQ(ScaleByDpi(c.value), c.expected) << c.dpi << " " << c.value;
    }
    // This test has no fixture, so no TearDown puts the scale back.
    ScreenPixelsPerInch = 96;
}
