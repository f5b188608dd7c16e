// Names of Windows locale identifiers, from ICU.
// The file is not called "locale.h": this folder is an include path, and that
// name would hide the C library header.
#pragma once

#include <cstdint>
#include <string>

namespace platform::locale {

// What a locale the system does not know is called.
inline constexpr const char *UnknownLocaleName = "<unknown>";

// The full name of locale Lcid (a Windows locale identifier) in the user's
// locale, capitalised for an interface, e.g. "Italian (Italy)" or
// "Italiano (Italia)" for 1040; "<unknown>" for 0, the neutral identifiers
// 0x400 and 0x800 and anything ICU cannot map.
std::string LanguageName(int32_t Lcid);

// The same, in the locale named DisplayLocale (an ICU locale id such as "it").
std::string LanguageName(int32_t Lcid, const std::string &DisplayLocale);

} // namespace platform::locale
