// The desktop clipboard and the Qt single-shot timer, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>

#include "platform/clipboard.h"
#include "uibase/qshottimer.h"
#include "uibase/qtclipboard.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

// Checks that the program's clipboard formats come back unchanged through its own interface and
// through Qt's, that a foreign image can be read as a bitmap, and that the shot timer fires once.
// BmpOf supplies complete BMP files as payload, with pixels computed from their position so that a
// misplaced one shows. The desktop clipboard is one for the whole process, so the clipboard tests
// begin by clearing it or by replacing its content. App has to run before Qt's clipboard or timers
// are used.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_qtclipboard";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The plugin is chosen while QApplication is constructed, so setting the variable later
        // would have no effect.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// F gives the raw pixel value for a position; the result is the whole file as SaveToStream writes
// it, headers included.
std::vector<uint8_t> BmpOf(int W, int H, int Bits, const std::function<uint32_t(int, int)>& F)
{
    TDIBSurface d;
    d.SetAllowSwap(false);
    d.SetSize(W, H, Bits);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            d.SetPixel(x, y, F(x, y));
    TMemoryStream s;
    d.SaveToStream(s);
    return s.Bytes();
}

}  // namespace

TEST(QtClipboard, OwnFormatsAddUpAndTheBitmapIsAlsoAnImage)
{
    App();
    TQtClipboard board;
    board.Clear();
    EXPECT_FALSE(board.HasFormat(std::string(ClipNameLayer)));
    // The 0 in the middle shows that the block is kept by its length and not cut like a C string.
    const std::vector<uint8_t> block = {1, 2, 3, 0, 255};
    const std::vector<uint8_t> bmp = BmpOf(3, 2, 24, [](int x, int y) { return 0x102030u * uint32_t(x + 2 * y + 1); });
    ASSERT_TRUE(board.SetData(std::string(ClipNameDIB), bmp));
    // The second format joins the first and does not replace it; both are read back below.
    ASSERT_TRUE(board.SetData(std::string(ClipNameLayer), block));
    EXPECT_EQ(board.GetData(std::string(ClipNameLayer)), block);
    EXPECT_EQ(board.GetData(std::string(ClipNameDIB)), bmp);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasImage());
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    EXPECT_EQ(image.width(), 3);
    // At (1, 1) the factor is 1 + 2 * 1 + 1 = 4, so the pixel is 0x4080C0.
    EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0x102030u * 4 & 0xFFFFFF);

    board.Clear();
    EXPECT_FALSE(board.HasFormat(std::string(ClipNameLayer)));
    // Asking for a format that is not there gives an empty vector.
    EXPECT_TRUE(board.GetData(std::string(ClipNameDIB)).empty());
}

// Bytes handed over shared (the standard bitmap as a part of the layer block) read back the
// same through the program's side and through Qt's: the private block, the BMP file and the
// image other programs are offered, made only when asked for.
TEST(QtClipboard, SharedFormatsReadBackAsTheyWereHandedOver)
{
    App();
    TQtClipboard board;
    board.Clear();
    const std::vector<uint8_t> bmp = BmpOf(5, 3, 24, [](int x, int y) { return 0x0A0B0Cu * uint32_t(x + 3 * y + 1); });
    // Four bytes before the bitmap and one after it make a wrong offset or length visible in the
    // part taken from the block.
    std::vector<uint8_t> blockBytes = {9, 9, 9, 9};
    blockBytes.insert(blockBytes.end(), bmp.begin(), bmp.end());
    blockBytes.push_back(7);
    const TClipData block = TClipData::Take(blockBytes);
    // Offset 4 skips the four 9s, and the length ends the part just before the closing 7.
    ASSERT_TRUE(board.SetSharedData(std::string(ClipNameDIB), block.Part(4, bmp.size())));
    ASSERT_TRUE(board.SetSharedData(std::string(ClipNameLayer), block));
    EXPECT_TRUE(board.HasFormat(std::string(ClipNameLayer)));
    EXPECT_EQ(board.GetData(std::string(ClipNameLayer)), blockBytes);
    EXPECT_EQ(board.GetData(std::string(ClipNameDIB)), bmp);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    // The length is passed along, so the name needs no terminating zero.
    const QByteArray qtBmp = mime->data(QString::fromLatin1(ClipNameDIB.data(), qsizetype(ClipNameDIB.size())));
    EXPECT_EQ(std::vector<uint8_t>(qtBmp.begin(), qtBmp.end()), bmp);
    const QByteArray qtBlock = mime->data(QString::fromLatin1(ClipNameLayer.data(), qsizetype(ClipNameLayer.size())));
    EXPECT_EQ(std::vector<uint8_t>(qtBlock.begin(), qtBlock.end()), blockBytes);
    ASSERT_TRUE(mime->hasImage());
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(image.width(), 5);
    ASSERT_EQ(image.height(), 3);
    // The factor runs from 1 to 4 + 3 * 2 + 1 = 11; the largest pixel is 0x6E7984, so no channel
    // carries into the next.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, 0x0A0B0Cu * uint32_t(x + 3 * y + 1) & 0xFFFFFF) << x << ',' << y;
    EXPECT_FALSE(mime->hasFormat("application/x-test"));
    board.Clear();
    EXPECT_FALSE(board.HasFormat(std::string(ClipNameDIB)));
}

TEST(QtClipboard, AnImageOfAnotherProgramIsReadAsABitmap)
{
    App();
    TQtClipboard board;
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 255));
    image.setPixel(1, 0, qRgba(40, 50, 60, 0));
    image.setPixel(0, 1, qRgba(70, 80, 90, 128));
    image.setPixel(1, 1, qRgba(1, 2, 3, 255));
    QGuiApplication::clipboard()->setImage(image);
    ASSERT_TRUE(board.HasFormat(std::string(ClipNameDIB)));
    TDIBSurface got;
    const std::vector<uint8_t> bytes = board.GetData(std::string(ClipNameDIB));
    TBytesStream s(bytes.data(), int64_t(bytes.size()));
    got.LoadFromStream(s);
    ASSERT_EQ(got.BitCount, 32);
    // The alpha sits in the top byte, followed by red 10, green 20 and blue 30 as 0A, 14 and 1E.
    EXPECT_EQ(got.GetPixel(0, 0), 0xFF0A141Eu);
    // For the transparent and the half transparent pixel only the alpha is compared, so their
    // colours are not pinned down here.
    EXPECT_EQ(got.GetPixel(1, 0) >> 24, 0u);
    EXPECT_EQ(got.GetPixel(0, 1) >> 24, 128u);
    // A program's own formats are gone once another program took the clipboard.
    board.SetData("application/x-test", {7});
    QGuiApplication::clipboard()->setText("other");
    // This write has to begin a new set: the text replaced the earlier content, and x-test must
    // not come back with the second format.
    board.SetData("application/x-second", {8});
    EXPECT_FALSE(board.HasFormat("application/x-test"));
    EXPECT_TRUE(board.HasFormat("application/x-second"));
}

TEST(QtShotTimer, FiresOnceAfterItsTime)
{
    App();
    TQtShotTimer timer;
    int shots = 0;
    timer.OnTimer = [&] { ++shots; };
    timer.SetPrecise(true);
    // The time is taken before Arm, so the difference covers the full 20 of the wait. Being
    // unsigned, it also stays right when the counter wraps.
    const uint32_t start = timer.Now();
    timer.Arm(20);
    EXPECT_TRUE(timer.Armed());
    QElapsedTimer wait;
    wait.start();
    // The shot is delivered by the event loop, so events must be processed while waiting. The
    // limit of 5000 ends the test with a failure if no shot comes.
    while (shots == 0 && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(shots, 1);
    EXPECT_GE(timer.Now() - start, 20u);
    EXPECT_FALSE(timer.Armed());
    timer.Arm(10);
    // No events run between Arm and Disarm, so this shot is cancelled before it could fire.
    timer.Disarm();
    EXPECT_FALSE(timer.Armed());
}
