#include <gtest/gtest.h>

#include "platform/classes.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"

using namespace kv;

TEST(Pascal, RoundIsHalfToEven)
{
    const struct { long double in; int64_t out; } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.4999L, 2}, {-2.6L, -3}};
    for (auto c : cases)
        EXPECT_EQ(Round(c.in), c.out) << static_cast<double>(c.in);
    EXPECT_EQ(Trunc(-2.9L), -2);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    EXPECT_EQ(Shr(-1, 24), 0xFF);
    EXPECT_THROW(Round(1e30L), std::overflow_error);
}

TEST(Streams, MemoryStreamReadWriteSeekAndShortRead)
{
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.GetSize(), 6);
    EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 4);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    m.SetPosition(5);
    EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
    EXPECT_THROW(TFileStream("/nonexistent/x", TFileMode::fmOpenRead), EFOpenError);
}
