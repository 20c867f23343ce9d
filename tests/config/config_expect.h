#pragma once

#include "config/monitor_config.h"
#include "support/print_to.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

// A device as its line of "ip.ini" would give it, for failure output.
inline void PrintTo(const DeviceAddress& device, std::ostream* os)
{
    *os << '"' << device.host.toStdString() << ';' << device.community.toStdString() << ';'
        << device.port.toStdString() << '"';
}

// Why a file is expected to be refused: the file, the line (0 for the file
// as a whole, AnyLine where the line tells the reader nothing) and the exact
// message the user is shown.
inline constexpr int AnyLine = -1;
struct Refusal {
    const char* file;
    int line;
    const char* message;
};

// "file line N: message", so a failed comparison shows every part at once.
inline std::string Described(const ConfigError& error, bool withLine = true)
{
    return error.file.toStdString() + (withLine ? " line " + std::to_string(error.line) : std::string()) + ": " +
           error.message.toStdString();
}

inline std::string Described(const Refusal& refusal)
{
    return std::string(refusal.file) +
           (refusal.line == AnyLine ? std::string() : " line " + std::to_string(refusal.line)) + ": " +
           refusal.message;
}

inline void ExpectRefusal(const ConfigError& error, const Refusal& refusal)
{
    EXPECT_EQ(Described(error, refusal.line != AnyLine), Described(refusal));
    EXPECT_FALSE(error.cause.isEmpty());
}

// The value when the file is expected to be taken; otherwise only the
// refusal counts, since nothing is configured from a refused file.
template <typename T>
void ExpectLoad(const ConfigLoad<T>& load, const std::type_identity_t<T>& value, const std::optional<Refusal>& refusal)
{
    if (refusal) {
        ASSERT_TRUE(load.error.has_value()) << "expected " << Described(*refusal);
        ExpectRefusal(*load.error, *refusal);
    } else {
        EXPECT_FALSE(load.error.has_value()) << Described(*load.error);
        EXPECT_EQ(load.value, value);
    }
}
