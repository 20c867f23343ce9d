/*
 * Runs a table of texts through ParseListenAddress and checks either the address and port it
 * yields or the error it reports. A port alone means loopback, and host names are refused, so an
 * accepted text already holds the literal address. Each row is traced by its own text, so a
 * failure names its input.
 */
#include "http/listen_address.h"

#include <gtest/gtest.h>

namespace {

TEST(ListenAddress, TakesAPortAloneForLoopbackAndOnlyLiteralAddressesOtherwise)
{
    struct Case {
        const char* text;
        const char* address;   // nullptr: refused
        quint16 port;
    };
    // The port bounds are tried on both sides: 65535 is taken and 65536 refused, as is 0. An IPv6
    // address needs brackets, since in "::1:9464" the last colon could belong to either part.
    const Case cases[] = {
        {":9464", "127.0.0.1", 9464},
        {"127.0.0.1:9464", "127.0.0.1", 9464},
        {"0.0.0.0:80", "0.0.0.0", 80},
        {"192.168.1.20:65535", "192.168.1.20", 65535},
        {"[::1]:9464", "::1", 9464},
        {"[::]:9464", "::", 9464},
        {"9464", nullptr, 0},
        {":", nullptr, 0},
        {"", nullptr, 0},
        {":0", nullptr, 0},
        {":65536", nullptr, 0},
        {":99999999999", nullptr, 0},
        {":-1", nullptr, 0},
        {":+80", nullptr, 0},
        {": 80", nullptr, 0},
        {"localhost:9464", nullptr, 0},
        {"::1:9464", nullptr, 0},
        {"[fe80::1%eth0]:9464", nullptr, 0},
        {"300.1.1.1:9464", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ListenAddress parsed = ParseListenAddress(QString::fromUtf8(c.text));
        if (c.address == nullptr) {
            EXPECT_FALSE(parsed.ok());
            // The message names what was given and the form expected.
            EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.text))) << parsed.error.toStdString();
            EXPECT_TRUE(parsed.error.contains(QStringLiteral(":PORT"))) << parsed.error.toStdString();
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.address, QHostAddress(QString::fromUtf8(c.address)));
        EXPECT_EQ(parsed.port, c.port);
    }
}

}  // namespace
