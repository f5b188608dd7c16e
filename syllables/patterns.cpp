#include "patterns.h"

#include "encoding.h"

#include <hyphen.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace syllables {

namespace {

struct TStringHash {
    using is_transparent = void;
    std::size_t operator()(std::u32string_view Text) const { return std::hash<std::u32string_view>{}(Text); }
};

// Patterns of one level: letters (with '.' for a word edge) to the digit
// between each pair, Digits[i] standing before letter i.
using TLevel = std::unordered_map<std::u32string, std::string, TStringHash, std::equal_to<>>;

struct TLevelText {
    TLevel Patterns;
    std::vector<std::string> KeptLines; // NOHYPHEN
};

std::string_view Trim(std::string_view Text)
{
    const auto blank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
    while (!Text.empty() && blank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && blank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

bool StartsWith(std::string_view Text, std::string_view Word)
{
    return Text.substr(0, Word.size()) == Word;
}

void MergeDigits(std::string &Into, std::string_view Digits, std::size_t At)
{
    for (std::size_t i = 0; i < Digits.size(); ++i)
        Into[At + i] = std::max(Into[At + i], Digits[i]);
}

// Reads one standard pattern ("lo3gi3a."); false when it is not one.
bool ParsePattern(std::string_view Token, std::u32string &Letters, std::string &Digits)
{
    Letters.clear();
    Digits.assign(1, '0');
    for (std::size_t at = 0; at < Token.size();) {
        const char c = Token[at];
        if (c >= '0' && c <= '9') {
            Digits.back() = std::max(Digits.back(), c);
            ++at;
            continue;
        }
        const platform::encoding::TCharacter letter = platform::encoding::ReadUtf8(Token, at);
        if (letter.Length == 0)
            return false;
        Letters += letter.CodePoint;
        Digits += '0';
        at += letter.Length;
    }
    return !Letters.empty();
}

void AppendLevel(std::string &Out, const TLevelText &Level)
{
    for (const std::string &line : Level.KeptLines)
        Out += line + '\n';
    // Every state is a prefix of a pattern; its match is the merge of all
    // patterns that end it.
    std::unordered_set<std::u32string_view, TStringHash, std::equal_to<>> seen;
    seen.reserve(Level.Patterns.size() * 4);
    std::vector<std::pair<std::u32string_view, std::string>> states;
    for (const auto &[letters, digits] : Level.Patterns) {
        for (std::size_t length = 1; length <= letters.size(); ++length) {
            const std::u32string_view state = std::u32string_view(letters).substr(0, length);
            if (!seen.insert(state).second)
                continue;
            std::string merged(length + 1, '0');
            for (std::size_t from = 0; from < length; ++from) {
                const auto found = Level.Patterns.find(state.substr(from));
                if (found != Level.Patterns.end())
                    MergeDigits(merged, found->second, from);
            }
            if (merged.find_first_not_of('0') != std::string::npos)
                states.emplace_back(state, std::move(merged));
        }
    }
    // In a fixed order, so the same patterns always give the same text.
    std::sort(states.begin(), states.end());
    for (const auto &[letters, digits] : states) {
        for (std::size_t i = 0; i <= letters.size(); ++i) {
            if (digits[i] != '0')
                Out += digits[i];
            if (i < letters.size())
                platform::encoding::AppendUtf8(Out, letters[i]);
        }
        Out += '\n';
    }
}

} // namespace

std::string CompletePatterns(std::string_view FileText, std::string &Error)
{
    std::vector<TLevelText> levels(1);
    bool charsetSeen = false;
    std::size_t patternCount = 0;
    std::u32string letters;
    std::string digits;
    while (!FileText.empty()) {
        const std::size_t end = FileText.find('\n');
        std::string_view line = Trim(FileText.substr(0, end));
        FileText.remove_prefix(end == std::string_view::npos ? FileText.size() : end + 1);
        if (line.empty() || line.front() == '%')
            continue;
        if (!charsetSeen) {
            // The first line names the encoding; we read UTF-8 files only.
            charsetSeen = true;
            if (line != "UTF-8" && line != "utf-8") {
                Error = "the pattern file is not in UTF-8 (" + std::string(line.substr(0, 40)) + ")";
                return {};
            }
            continue;
        }
        if (StartsWith(line, "LEFTHYPHENMIN") || StartsWith(line, "RIGHTHYPHENMIN") ||
            StartsWith(line, "COMPOUNDLEFTHYPHENMIN") || StartsWith(line, "COMPOUNDRIGHTHYPHENMIN"))
            continue;
        if (StartsWith(line, "NOHYPHEN")) {
            levels.back().KeptLines.emplace_back(line);
            continue;
        }
        if (StartsWith(line, "NEXTLEVEL")) {
            levels.emplace_back();
            continue;
        }
        while (!line.empty()) {
            const std::size_t space = line.find_first_of(" \t");
            const std::string_view token = line.substr(0, space);
            line = Trim(line.substr(token.size()));
            // Non-standard patterns change the spelling at a break (old German
            // "ck" to "k-k"): no help in finding syllables, and libhyphen would
            // hand us buffers of its own for them. Left out.
            if (token.find('/') != std::string_view::npos)
                continue;
            if (ParsePattern(token, letters, digits)) {
                auto [place, added] = levels.back().Patterns.try_emplace(letters, digits);
                if (!added)
                    MergeDigits(place->second, digits, 0);
                ++patternCount;
            }
        }
    }
    if (patternCount == 0) {
        Error = charsetSeen ? "the pattern file holds no patterns" : "the pattern file is empty";
        return {};
    }
    std::string out = "UTF-8\n";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0)
            out += "NEXTLEVEL\n";
        AppendLevel(out, levels[i]);
    }
    return out;
}

std::unique_ptr<TPatterns> TPatterns::Load(std::string_view FileText, std::string &Error)
{
    std::string completed = CompletePatterns(FileText, Error);
    if (completed.empty())
        return nullptr;
    FILE *file = fmemopen(completed.data(), completed.size(), "r");
    if (file == nullptr) {
        Error = "out of memory reading the patterns";
        return nullptr;
    }
    HyphenDict *dict = hnj_hyphen_load_file(file);
    fclose(file);
    if (dict == nullptr) {
        Error = "libhyphen did not accept the patterns";
        return nullptr;
    }
    return std::unique_ptr<TPatterns>(new TPatterns(dict));
}

TPatterns::~TPatterns()
{
    hnj_hyphen_free(FDict);
}

void TPatterns::Breaks(std::string_view Word, std::size_t CodePoints, std::vector<bool> &Starts) const
{
    Starts.assign(CodePoints, false);
    if (Word.empty() || Word.size() > MaxWordBytes)
        return;
    // libhyphen answers one digit per code point of a UTF-8 word; an odd one
    // is a break after that code point.
    char hyphens[MaxWordBytes + 5] = {};
    // No non-standard pattern is ever loaded, so libhyphen leaves these null.
    char **replacements = nullptr;
    int *positions = nullptr;
    int *cuts = nullptr;
    hnj_hyphen_hyphenate3(FDict, Word.data(), static_cast<int>(Word.size()), hyphens, nullptr, &replacements,
                          &positions, &cuts, 1, 1, 1, 1);
    for (std::size_t i = 0; i + 1 < CodePoints; ++i)
        if (hyphens[i] & 1)
            Starts[i + 1] = true;
}

} // namespace syllables
