// Arbitrary bytes through the text encodings: what is declared UTF-8 comes
// back unchanged through UTF-16, every Windows-1252 byte survives the way
// through UTF-8, and every conversion result is well formed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding.h"

namespace {

using namespace platform::encoding;

void Check(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

bool HasUnpairedSurrogate(std::u16string_view Text)
{
    for (size_t i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(Data), Size);

    // The check agrees with reading one character after the other.
    bool readable = true;
    for (size_t i = 0; i < bytes.size();) {
        const TCharacter c = ReadUtf8(bytes, i);
        if (c.Length == 0) {
            readable = false;
            break;
        }
        Check(c.Length <= 4 && i + c.Length <= bytes.size());
        i += c.Length;
    }
    const bool valid = IsValidUtf8(bytes);
    Check(valid == readable);

    // Any 8-bit text gives well-formed UTF-16; UTF-8 comes back unchanged.
    const std::u16string wide = Utf8ToUtf16(bytes);
    Check(!HasUnpairedSurrogate(wide));
    const std::string back = Utf16ToUtf8(wide);
    Check(IsValidUtf8(back));
    if (valid)
        Check(back == bytes);
    Check(Utf8ToUtf16(back) == wide);

    // Windows-1252: one character per byte, and back to the same bytes.
    const std::string utf8 = Windows1252ToUtf8(bytes);
    Check(IsValidUtf8(utf8));
    const std::u16string latin = Windows1252ToUtf16(bytes);
    Check(latin.size() == bytes.size() && Utf8ToUtf16(utf8) == latin);
    const auto again = Utf8ToWindows1252(utf8);
    Check(again.has_value() && *again == bytes);

    // The bytes as UTF-16: broken pairs become U+FFFD, pairs survive.
    std::u16string units(Size / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), Data, units.size() * 2);
    const std::string fromUnits = Utf16ToUtf8(units);
    Check(IsValidUtf8(fromUnits));
    if (!HasUnpairedSurrogate(units))
        Check(Utf8ToUtf16(fromUnits) == units);
    return 0;
}
