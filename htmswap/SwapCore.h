// The replacement of one string by another in 8-bit text, letter case of the
// letters a to z ignored (or, on request, every byte matched exactly). No
// file, no window: the folder run and the fuzz target both drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace htmswap {

// Upper-cases the letters a to z; every other byte, accented letters of any
// code page included, stays as it is.
constexpr unsigned char FoldByte(unsigned char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<unsigned char>(C - ('a' - 'A')) : C;
}

// Replaces every occurrence of a search string in single lines.
//
// The first occurrence of the line is replaced first and the search then
// starts again at the beginning of the changed line, so an occurrence that the
// inserted text forms with the text around it is replaced as well: with "aa"
// and "a", the line "aaaa" becomes "a". Only the last (search length - 1)
// bytes before an insertion can take part in such an occurrence, so the work
// is done in one pass and stays linear in the line for every ordinary string.
//
// When the new string itself contains the search string, that search could
// never end. Then the inserted text is not searched again: the search goes on
// right after it, as a plain "replace all" does ("&" by "&amp;" turns "a&b"
// into "a&amp;b").
//
// An empty search string is never found.
class TLineReplacer {
public:
    enum class TCase {
        Ignored, // the letters a to z match in either case
        Matched, // every byte must match exactly
    };

    // WorkAllowance: see WorkPerByte.
    TLineReplacer(std::string_view Search, std::string_view Replacement,
                  std::size_t WorkAllowance = DefaultWorkAllowance, TCase Case = TCase::Ignored);

    enum class TResult {
        Done,
        // The replacements kept forming new occurrences past the work limit
        // (some pairs of strings make a line grow without end, or take time
        // far beyond its length); Out then holds an unfinished line.
        Runaway,
    };

    // Appends the changed Line to Out.
    TResult ReplaceLine(std::string_view Line, std::string &Out);

    // False when the new string contains the search string, so that inserted
    // text is never searched again.
    bool SearchesInsertedText() const { return FSearchInserted; }

    // Occurrences replaced since the replacer was made.
    std::size_t Replaced() const { return FReplaced; }

    std::string_view Search() const { return FSearch; }
    std::string_view Replacement() const { return FReplacement; }

    // The most bytes one line may cost (bytes moved through the matcher),
    // as a multiple of its length plus a fixed allowance. Far above anything
    // an ordinary pair of strings needs.
    static constexpr std::size_t WorkPerByte = 32;
    static constexpr std::size_t DefaultWorkAllowance = std::size_t(1) << 22;

private:
    // One step of the matcher: the length of the longest suffix of the text
    // seen so far that is a prefix of the folded search string.
    std::size_t Step(std::size_t State, unsigned char C) const;
    unsigned char Fold(unsigned char C) const { return FFold ? FoldByte(C) : C; }

    std::string FSearch;                // as typed
    std::string FReplacement;           // as typed
    std::string FPattern;               // the search string, folded unless the case is matched
    std::vector<std::uint32_t> FBorder; // longest proper border of each prefix
    std::size_t FWorkAllowance;
    std::size_t FReplaced = 0;
    bool FFold;
    bool FSearchInserted = true;
};

// Splits Text into lines and hands each to the replacers, in their order
// (each one changes what the one before it left): a zero byte ends the text,
// lines end at CR LF, a lone CR or a lone LF, and every line, the last one
// included, is written to Out followed by CR LF (no lines: nothing).
struct TConvertResult {
    bool Ok = true;
    std::size_t FailedLine = 0; // 1-based line that ran away when !Ok
    std::size_t FailedRule = 0; // 0-based replacer that ran away when !Ok
    // For each replacer, the 1-based first line where it replaced something;
    // 0 when it replaced nothing.
    std::vector<std::size_t> FirstChanged;
};
TConvertResult ConvertText(std::string_view Text, std::span<TLineReplacer> Replacers, std::string &Out);
inline TConvertResult ConvertText(std::string_view Text, TLineReplacer &Replacer, std::string &Out)
{
    return ConvertText(Text, std::span<TLineReplacer>(&Replacer, 1), Out);
}

} // namespace htmswap
