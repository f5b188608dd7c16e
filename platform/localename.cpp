#include "localename.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

namespace platform::locale {

namespace {

std::string NameIn(int32_t Lcid, const char *DisplayLocale)
{
    // 0 and the neutral identifiers stand for "the user's / the system's
    // locale" on Windows, not for a language of their own.
    if (Lcid <= 0 || Lcid == 0x400 || Lcid == 0x800)
        return UnknownLocaleName;

    UErrorCode status = U_ZERO_ERROR;
    char id[ULOC_FULLNAME_CAPACITY] = {};
    const int32_t length = uloc_getLocaleForLCID(static_cast<uint32_t>(Lcid), id, sizeof id, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof id))
        return UnknownLocaleName;
    const std::string localeId(id);
    if (localeId == "root" || localeId.rfind("und", 0) == 0)
        return UnknownLocaleName;

    UChar name[256];
    status = U_ZERO_ERROR;
    const int32_t nameLength = uloc_getDisplayName(id, DisplayLocale, name, 256, &status);
    if (U_FAILURE(status) || nameLength <= 0 || nameLength > 256)
        return UnknownLocaleName;

    icu::UnicodeString text(name, nameLength);
    // Display names of many languages start in lower case ("italiano"); an
    // interface shows them capitalised.
    const UChar32 first = text.char32At(0);
    const UChar32 title = u_totitle(first);
    if (title != first)
        text.replace(0, U16_LENGTH(first), title);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string LanguageName(int32_t Lcid)
{
    return NameIn(Lcid, uloc_getDefault());
}

std::string LanguageName(int32_t Lcid, const std::string &DisplayLocale)
{
    return NameIn(Lcid, DisplayLocale.c_str());
}

} // namespace platform::locale
