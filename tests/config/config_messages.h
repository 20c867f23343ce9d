/*
 * Holds the exact Hungarian texts the loader tests compare with, a pair for each of three files:
 * one for a file that cannot be read at all, one for a file with a line that cannot be used. Whole
 * strings are compared, so one changed accent fails a test.
 */
#pragma once

// The messages a user sees when a configuration file cannot be used.
namespace messages {

inline constexpr const char* IpUnreadable =
    "Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!";
// Expected for a malformed line of other kinds too, not just an empty one: "h1" without a
// community is refused with this text.
inline constexpr const char* IpBadLine =
    "Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a fájl ne tartalmazzon "
    "felesleges üres sorokat!";
inline constexpr const char* CaptionUnreadable =
    "A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!";
inline constexpr const char* CaptionBadLine =
    "A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a fájl ne tartalmazzon "
    "felesleges üres sorokat!";
inline constexpr const char* ConfigUnreadable =
    "A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!";
inline constexpr const char* ConfigBadLine =
    "A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a fájl ne tartalmazzon "
    "felesleges üres sorokat!";

} // namespace messages
