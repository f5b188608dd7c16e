// Feeds arbitrary search strings, new strings and text to the replacement.
// Input: one byte for the search length, one for the new string's length,
// then the two strings, then the text. Checks the results against the rule
// written out the slow way. The whole input is also a page (its encoding
// decided, a UTF-16 page converted there and back) and a rule file.
#include "PageEncoding.h"
#include "RuleFile.h"
#include "SwapCore.h"
#include "encoding.h"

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

// A UTF-16 page comes back unit for unit, and a replacement in its text
// gives a whole UTF-16 page again.
void CheckPage(std::string_view Page, const std::string &Search, const std::string &Replacement)
{
    const htmswap::TPageEncoding Decided = htmswap::DecidePageEncoding(Page);
    const bool BigEndian = Decided.Encoding == htmswap::TTextEncoding::Utf16BE;
    if (!BigEndian && Decided.Encoding != htmswap::TTextEncoding::Utf16LE)
        return;
    const auto Text = htmswap::Utf16PageToText(Page, BigEndian);
    Check(Text.has_value() == (Page.size() % 2 == 0));
    if (!Text)
        return;
    Check(htmswap::TextToUtf16Page(*Text, BigEndian) == Page);
    if (!platform::encoding::IsValidUtf8(Search) || !platform::encoding::IsValidUtf8(Replacement))
        return;
    htmswap::TLineReplacer Replacer(Search, Replacement, 1 << 16);
    std::string Changed;
    if (!htmswap::ConvertText(*Text, Replacer, Changed).Ok)
        return;
    const std::string Copy = htmswap::TextToUtf16Page(Changed, BigEndian);
    Check(Copy.size() % 2 == 0 && Copy.compare(0, 2, BigEndian ? "\xFE\xFF" : "\xFF\xFE") == 0);
}

// The pairs of a rule file, written out again, read back the same.
void CheckRules(std::string_view File)
{
    std::vector<htmswap::TRule> Rules;
    std::string Error;
    if (!htmswap::ParseRules(File, Rules, Error)) {
        Check(!Error.empty() && Rules.empty());
        return;
    }
    std::string Again = "\xEF\xBB\xBF"; // one mark is taken off, a second one belongs to the search string
    for (const htmswap::TRule &Rule : Rules) {
        Check(!Rule.Search.empty() && Rule.Search.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos);
        Check(Rule.Replacement.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        Check(platform::encoding::IsValidUtf8(Rule.Search) && platform::encoding::IsValidUtf8(Rule.Replacement));
        Again += Rule.Search + "\t" + Rule.Replacement + "\r\n";
    }
    std::vector<htmswap::TRule> Back;
    Check(htmswap::ParseRules(Again, Back, Error) && Back.size() == Rules.size());
    for (std::size_t I = 0; I < Rules.size(); ++I)
        Check(Back[I].Search == Rules[I].Search && Back[I].Replacement == Rules[I].Replacement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string_view Input(reinterpret_cast<const char *>(Data), Size);
    CheckRules(Input);
    CheckPage(Input, Size >= 1 ? std::string(1, Input[Size / 2]) : std::string(), "x");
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
    CheckPage(Text, Search, Replacement);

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
