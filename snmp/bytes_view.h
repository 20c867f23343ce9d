#pragma once

#include <QByteArray>

#include <cstddef>
#include <string_view>

// The encoder and the reply matcher work on std::string_view; Qt hands us
// QByteArray. Shared here so the helper has one definition in a batched build.
inline std::string_view BytesView(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}
