/*
 * Checks both directions between bytes and program text: bytes that are valid UTF-8 are read as
 * such and others as Windows-1250, while text going out becomes Windows-1250.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

struct EncodingCase {
    const char* name;
    QByteArray bytes;
    QString shown;
};

TEST(TextEncoding, DisplaysUtf8AsUtf8AndOtherBytesAsWindows1250)
{
    // In "Kil\xE9p", E9 would open a three-byte UTF-8 sequence, but p cannot continue it, so the
    // bytes are read as Windows-1250.
    const EncodingCase cases[] = {
        {"ascii", "Szerver 1", QStringLiteral("Szerver 1")},
        {"utf-8 accents", "Kil\xC3\xA9p\xC3\xA9s", QStringLiteral("Kilépés")},
        {"windows-1250 accents", "Kil\xE9p\xE9s", QStringLiteral("Kilépés")},
        {"windows-1250 o double acute", "\xF5r", QStringLiteral("őr")},
        {"degree sign", "23,5 C\xB0", QStringLiteral("23,5 C°")},
        {"byte-order mark stays", "\xEF\xBB\xBFN\xC3\xA9v", QStringLiteral("\uFEFFNév")},
        {"empty", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.bytes), c.shown);
    }
}

TEST(TextEncoding, ProgramTextsBecomeWindows1250Bytes)
{
    EXPECT_EQ(ToWindows1250(QStringLiteral("--- C°")), QByteArray("--- C\xB0"));
    EXPECT_EQ(ToWindows1250(QStringLiteral("Szűrő")), QByteArray("Sz\xFBr\xF5"));
    EXPECT_EQ(ToWindows1250(QStringLiteral("2026. 12. 15.")), QByteArray("2026. 12. 15."));
    // The literal is split because b is a hex digit and would be taken into the escape before it.
    EXPECT_EQ(ToWindows1250(QStringLiteral("a€€b")), QByteArray("a\x80\x80" "b"));
    EXPECT_EQ(ToWindows1250(QStringLiteral("中")), QByteArray("?"));
}
