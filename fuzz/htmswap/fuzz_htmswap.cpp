// Feeds arbitrary search strings, new strings and text to the replacement.
// Input: one byte for the search length, one for the new string's length,
// then the two strings, then the text. Checks the results against the rule
// written out the slow way.
#include "SwapCore.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::string Fold(std::string S)
{
    for (char &C : S)
        C = static_cast<char>(htmswap::FoldByte(static_cast<unsigned char>(C)));
    return S;
}

// Replace the first occurrence, search again from the start; nullopt when it
// has not settled after MaxSteps.
std::optional<std::string> Literal(const std::string &Search, const std::string &Replacement, std::string Line,
                                   int MaxSteps)
{
    const std::string Pattern = Fold(Search);
    for (int Step = 0; Step < MaxSteps; ++Step) {
        const std::size_t At = Fold(Line).find(Pattern);
        if (At == std::string::npos)
            return Line;
        Line.replace(At, Search.size(), Replacement);
    }
    return std::nullopt;
}

std::string ReplaceAll(const std::string &Search, const std::string &Replacement, const std::string &Line)
{
    const std::string Folded = Fold(Line), Pattern = Fold(Search);
    std::string Out;
    std::size_t From = 0;
    for (std::size_t At; (At = Folded.find(Pattern, From)) != std::string::npos; From = At + Search.size())
        Out += Line.substr(From, At - From) + Replacement;
    return Out + Line.substr(From);
}

void Check(bool Ok)
{
    if (!Ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size < 2)
        return 0;
    const std::size_t SearchLength = Data[0] % 9, ReplacementLength = Data[1] % 9;
    Data += 2;
    Size -= 2;
    if (Size < SearchLength + ReplacementLength)
        return 0;
    const std::string Search(reinterpret_cast<const char *>(Data), SearchLength);
    const std::string Replacement(reinterpret_cast<const char *>(Data) + SearchLength, ReplacementLength);
    const std::string Text(reinterpret_cast<const char *>(Data) + SearchLength + ReplacementLength,
                           Size - SearchLength - ReplacementLength);

    // Enough allowance for every line the literal rule settles in 4000 steps.
    htmswap::TLineReplacer Replacer(Search, Replacement, 1 << 17);
    std::string Out;
    const auto Result = Replacer.ReplaceLine(Text, Out);
    if (Search.empty()) {
        Check(Result == htmswap::TLineReplacer::TResult::Done && Out == Text);
    } else if (!Replacer.SearchesInsertedText()) {
        Check(Result == htmswap::TLineReplacer::TResult::Done && Out == ReplaceAll(Search, Replacement, Text));
    } else {
        // Settled: no occurrence is left, and a short line agrees with the
        // literal rule whenever that settles.
        if (Result == htmswap::TLineReplacer::TResult::Done)
            Check(Fold(Out).find(Fold(Search)) == std::string::npos);
        if (Text.size() <= 64)
            if (const auto Expected = Literal(Search, Replacement, Text, 4000))
                Check(Result == htmswap::TLineReplacer::TResult::Done && Out == *Expected);
    }

    // The same bytes as a whole file: every line ends with CR LF (unless the
    // new string brings line ends of its own).
    std::string File;
    htmswap::TLineReplacer Whole(Search, Replacement, 1 << 16);
    if (htmswap::ConvertText(Text, Whole, File).Ok &&
        Replacement.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) {
        Check(File.empty() || File.compare(File.size() - 2, 2, "\r\n") == 0);
        for (std::size_t I = 0; I < File.size(); ++I) {
            if (File[I] == '\n')
                Check(I > 0 && File[I - 1] == '\r');
            if (File[I] == '\r')
                Check(I + 1 < File.size() && File[I + 1] == '\n');
        }
    }
    return 0;
}
