// The address range a search is given: CIDR blocks, from–to ranges and
// single addresses, and the limit on how many addresses one search asks.
#include "discovery/address_range.h"

#include <gtest/gtest.h>

namespace {

// Turns a dotted address into the number the ranges hold. It uses EXPECT_TRUE because a fatal
// ASSERT cannot stand in a function that returns a value; a bad text is reported and the test goes
// on.
std::uint32_t Address(const char* text)
{
    std::uint32_t address = 0;
    EXPECT_TRUE(ParseIpv4(QString::fromLatin1(text), address)) << text;
    return address;
}

} // namespace

TEST(AddressRange, ReadsTheFormsAUserTypes)
{
    // A block drops its first and last address, so /22 gives 1024 - 2 = 1022, except for /31 and
    // /32, which keep all they have. A from–to range keeps both ends even where they end in 0 or
    // 255: 10 to 40 is 40 - 10 + 1 = 31 addresses.
    const struct {
        const char* text;
        const char* first;
        const char* last;
        std::size_t count;
    } cases[] = {
        {"192.168.1.0/24", "192.168.1.1", "192.168.1.254", 254},          // no network or broadcast address
        {"192.168.1.77/24", "192.168.1.1", "192.168.1.254", 254},         // any address of the block names it
        {"10.0.0.0/22", "10.0.0.1", "10.0.3.254", 1022},
        {"10.0.0.8/30", "10.0.0.9", "10.0.0.10", 2},
        {"10.0.0.8/31", "10.0.0.8", "10.0.0.9", 2},                       // a point-to-point pair: both
        {"10.0.0.8/32", "10.0.0.8", "10.0.0.8", 1},
        {"192.168.1.10-192.168.1.40", "192.168.1.10", "192.168.1.40", 31},
        {"192.168.1.10-40", "192.168.1.10", "192.168.1.40", 31},
        {" 192.168.1.10 \u2013 192.168.1.40 ", "192.168.1.10", "192.168.1.40", 31},   // an en dash, blanks
        {"10.0.0.255-10.0.1.2", "10.0.0.255", "10.0.1.2", 4},             // across an octet
        {"10.0.0.0-10.0.3.255", "10.0.0.0", "10.0.3.255", 1024},          // the most one search asks
        {"127.0.0.2", "127.0.0.2", "127.0.0.2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AddressRange range = ParseAddressRange(QString::fromUtf8(c.text));
        // Both checks are fatal because front() and back() below need a vector that is not empty.
        ASSERT_TRUE(range.ok()) << range.error.toStdString();
        ASSERT_EQ(range.addresses.size(), c.count);
        EXPECT_EQ(range.addresses.front(), Address(c.first));
        EXPECT_EQ(range.addresses.back(), Address(c.last));
        // Each address is one more than the last, so nothing is skipped, repeated or out of order.
        for (std::size_t i = 1; i < range.addresses.size(); ++i)
            ASSERT_EQ(range.addresses[i], range.addresses[i - 1] + 1);
    }
}

TEST(AddressRange, RefusesWhatItCannotSearchAndSaysWhatToType)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "192.168.1.0/24"},
        {"192.168.1", "192.168.1.0/24"},
        {"192.168.1.256", "192.168.1.0/24"},
        {"192.168.1.0/33", "192.168.1.0/24"},
        {"192.168.1.0/", "192.168.1.0/24"},
        {"szerverterem/24", "192.168.1.0/24"},
        {"192.168.1.1-2-3", "192.168.1.0/24"},
        {"192.168.1.10-300", "192.168.1.0/24"},
        {"10.0.0.0/21", "legfeljebb 1024"},
        {"10.0.0.0-10.0.4.0", "legfeljebb 1024"},
        {"0.0.0.0/0", "legfeljebb 1024"},
        {"192.168.1.40-10", "kisebb a kezdőcíménél"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AddressRange range = ParseAddressRange(QString::fromUtf8(c.text));
        EXPECT_FALSE(range.ok());
        EXPECT_TRUE(range.addresses.empty());
        EXPECT_TRUE(range.error.contains(QString::fromUtf8(c.says))) << range.error.toStdString();
    }
}
