#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using ByteVector = std::vector<std::uint8_t>;

// Bytes of a definite length in its shortest form.
std::size_t BerLengthSize(std::size_t length);
// Bytes of a whole element whose content has the given length.
std::size_t BerElementSize(std::size_t contentLength);

void AppendBerHeader(ByteVector& out, std::uint8_t tag, std::size_t contentLength);

// The content bytes of an OBJECT IDENTIFIER given as dotted decimal text.
// False for text that names no encodable identifier: empty, a character other
// than digits and dots, an empty arc, fewer than two arcs, a first arc above 2,
// a second arc of 40 or more under arcs 0 and 1, an arc above 32 bits, or more
// than MaxOidArcs arcs.
[[nodiscard]] bool EncodeOidContent(std::string_view dotted, ByteVector& content);
