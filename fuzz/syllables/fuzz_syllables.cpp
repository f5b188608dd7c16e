// Arbitrary page text cut into syllables with the Italian patterns, as 8-bit
// text and as UTF-16. Syllables must lie inside the text, in order, without
// overlap or gaps inside a word, each word opening with a word start.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "syllables.h"

namespace {

void Check(const std::vector<syllables::TSyllable> &Syllables, size_t Length)
{
    size_t end = 0;
    for (size_t i = 0; i < Syllables.size(); ++i) {
        const syllables::TSyllable &s = Syllables[i];
        if (s.Length == 0 || s.Start + s.Length > Length || s.Start < end)
            std::abort();
        if (i == 0 ? !s.WordStart : (!s.WordStart && s.Start != end))
            std::abort();
        end = s.Start + s.Length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const auto italian = syllables::TSyllabifier::ForLocale("it");
    if (italian == nullptr)
        std::abort(); // hyphen-it is missing: nothing would be tested
    const std::string bytes(reinterpret_cast<const char *>(Data), Size);
    Check(italian->Split(std::string_view(bytes)), bytes.size());
    std::u16string wide(Size / 2, u'\0');
    std::memcpy(wide.data(), Data, wide.size() * 2);
    Check(italian->Split(std::u16string_view(wide)), wide.size());
    return 0;
}
