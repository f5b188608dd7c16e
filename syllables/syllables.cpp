/*
 * Cuts running text into words and words into syllables with the hyphenation patterns of a
 * language. A syllabifier is made from a locale, from a Windows language identifier that is turned
 * into a locale, or from a pattern file; all these ways end in FromFile and give null on failure.
 * Split builds a TSplitter for the call, which reads the text through TBytes or TWide, gathers a
 * word's lower-case letters, looks up the breaks and maps them back to places in the original
 * text. Marked uses that result to insert a mark at the breaks. Starts and lengths count bytes for
 * 8-bit text and UTF-16 units for wide text.
 */
#include "syllables.h"

#include "encoding.h"
#include "italian.h"
#include "patterns.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <bitset>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace syllables {

namespace {

// Pattern files are some 100 KB; anything far larger is no pattern file.
constexpr std::uintmax_t MaxPatternFileBytes = 16 * 1024 * 1024;

using TCorrection = void (*)(std::u32string_view, std::vector<bool> &);

// Compares with the lower-case code, the form ParseLocale yields. Null means the breaks of the
// patterns are used as they are.
TCorrection CorrectionFor(std::string_view Language)
{
    if (Language == "it")
        return italian::Correct;
    return nullptr;
}

// The 8-bit text: UTF-8 where valid, else one Windows-1252 character a byte.
struct TBytes {
    std::string_view Text;
    std::size_t size() const { return Text.size(); }
    char32_t Decode(std::size_t At, std::size_t &Size) const
    {
        const platform::encoding::TCharacter c = platform::encoding::ReadUtf8OrWindows1252(Text, At);
        // The loops in TSplitter move on by Size, so it must not be 0 or they would never end.
        Size = c.Length;
        return c.CodePoint;
    }
};

struct TWide {
    std::u16string_view Text;
    std::size_t size() const { return Text.size(); }
    char32_t Decode(std::size_t At, std::size_t &Size) const
    {
        const char16_t c = Text[At];
        Size = 1;
        if (c >= 0xD800 && c <= 0xDBFF && At + 1 < Text.size()) {
            const char16_t low = Text[At + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                Size = 2;
                // The pair D835 DC00 gives 0x10000 + (0x35 << 10) + 0 = 0x1D400.
                return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        // A surrogate without its partner becomes the replacement character, which is neither
        // letter, digit nor mark and so ends a word.
        if (c >= 0xD800 && c <= 0xDFFF)
            return 0xFFFD;
        return c;
    }
};

// ASCII is most of any page: answered without ICU.
bool IsLetter(char32_t C)
{
    // Setting bit 0x20 folds A to Z onto a to z; the neighbours @ and [ land just outside the
    // range.
    if (C < 0x80)
        return (C | 0x20) >= U'a' && (C | 0x20) <= U'z';
    return u_isUAlphabetic(static_cast<UChar32>(C));
}

bool IsDigit(char32_t C)
{
    if (C < 0x80)
        return C >= U'0' && C <= U'9';
    return u_isdigit(static_cast<UChar32>(C));
}

char32_t ToLower(char32_t C)
{
    if (C < 0x80)
        return C >= U'A' && C <= U'Z' ? C + 0x20 : C;
    // The simple mapping gives one code point for one, which keeps the units of a word in step
    // with the code points of FWord.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(C)));
}

// Combining marks and invisible format characters (soft hyphen, joiners)
// belong to the letter before them.
bool IsAttached(char32_t C)
{
    if (C < 0x80)
        return false;
    switch (u_charType(static_cast<UChar32>(C))) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        return true;
    default:
        return false;
    }
}

bool IsApostrophe(char32_t C)
{
    return C == U'\'' || C == U'\u2019' || C == U'\u02BC';
}

// One letter of the current word and where it starts in the original text. Breaks are found as
// indexes into the units, and Start leads back to the text.
struct TUnit {
    char32_t Lower;
    std::size_t Start;
};

// Works on TBytes and TWide alike, as it needs only size and Decode. The buffers and the table of
// known words live as long as the splitter, which is one call of TSyllabifier::Split.
class TSplitter {
public:
    TSplitter(const TPatterns &Patterns, TCorrection Correction) : FPatterns(Patterns), FCorrection(Correction) {}

    template <typename TText> std::vector<TSyllable> Split(const TText &Text)
    {
        std::vector<TSyllable> out;
        std::size_t at = 0;
        while (at < Text.size()) {
            std::size_t size;
            const char32_t c = Text.Decode(at, size);
            // Word takes in at least this character, so the loop moves on in either branch.
            if (IsLetter(c) || IsDigit(c))
                at = Word(Text, at, out);
            else
                at += size;
        }
        return out;
    }

private:
    // Reads the word at Start and adds its syllables; answers where it ends.
    // Apostrophes between letters ("l'amico") and a point or comma between
    // digits ("3,5") stay inside a word.
    template <typename TText> std::size_t Word(const TText &Text, std::size_t Start, std::vector<TSyllable> &Out)
    {
        FUnits.clear();
        bool hasDigit = false;
        // These tell what the last letter or digit was. Attached characters leave both alone, so
        // an apostrophe after a letter with a combining accent still follows a letter.
        bool afterLetter = false;
        bool afterDigit = false;
        std::size_t at = Start;
        while (at < Text.size()) {
            std::size_t size;
            const char32_t c = Text.Decode(at, size);
            if (IsLetter(c)) {
                FUnits.push_back({ToLower(c), at});
                afterLetter = true, afterDigit = false;
            } else if (IsDigit(c)) {
                hasDigit = true;
                afterLetter = false, afterDigit = true;
            } else if (IsAttached(c)) {
            } else if (IsApostrophe(c) && afterLetter) {
                std::size_t nextSize;
                // In "po' di" no letter follows directly, so the apostrophe ends the word and
                // stays outside it.
                if (at + size >= Text.size() || !IsLetter(Text.Decode(at + size, nextSize)))
                    break;
            } else if ((c == U'.' || c == U',') && afterDigit) {
                std::size_t nextSize;
                // In "3,5." the comma is kept, while the final point ends the word.
                if (at + size >= Text.size() || !IsDigit(Text.Decode(at + size, nextSize)))
                    break;
            } else {
                break;
            }
            at += size;
        }
        const std::size_t firstOut = Out.size();
        // The length stays 0 until the starts of all syllables in the word are known.
        Out.push_back({Start, 0, true});
        // A word with a digit in it, such as "mp3", stays one syllable.
        if (!hasDigit)
            Syllables(Out);
        // Each syllable runs up to the next start, so apostrophes and attached characters fall to
        // the syllable before the break and the lengths add up to the whole word.
        for (std::size_t i = firstOut; i + 1 < Out.size(); ++i)
            Out[i].Length = Out[i + 1].Start - Out[i].Start;
        Out.back().Length = at - Out.back().Start;
        return at;
    }

    // Adds a syllable for every break inside the word in FUnits.
    void Syllables(std::vector<TSyllable> &Out)
    {
        FWord.clear();
        for (const TUnit &unit : FUnits)
            platform::encoding::AppendUtf8(FWord, unit.Lower);
        // This limit also keeps the indexes inside TBreaks, since a word has no more code points
        // than bytes.
        if (FWord.size() > MaxWordBytes)
            return; // no word; left whole
        // A page says the same words again and again: each is cut once.
        auto known = FKnown.find(FWord);
        if (known == FKnown.end()) {
            // Breaks gives FStarts one entry for each unit, which the correction and the copy
            // below rely on.
            FPatterns.Breaks(FWord, FUnits.size(), FStarts);
            if (FCorrection != nullptr) {
                FLower.clear();
                for (const TUnit &unit : FUnits)
                    FLower += unit.Lower;
                FCorrection(FLower, FStarts);
            }
            TBreaks breaks;
            for (std::size_t i = 1; i < FUnits.size(); ++i)
                breaks[i] = FStarts[i];
            // The table is emptied whole when full, and before the new entry goes in, so that
            // known stays valid below.
            if (FKnown.size() >= MaxKnownWords)
                FKnown.clear();
            known = FKnown.emplace(FWord, breaks).first;
        }
        // Index 0 is left out because Word has already added the first syllable. In "l'amico" the
        // units spell "lamico", so a break at index 2 is the m, which starts at 3 in the text.
        for (std::size_t i = 1; i < FUnits.size(); ++i)
            if (known->second[i])
                Out.push_back({FUnits[i].Start, 0, false});
    }

    using TBreaks = std::bitset<MaxWordBytes + 1>;
    static constexpr std::size_t MaxKnownWords = 50000;

    // Only referred to, so the patterns must outlive the splitter.
    const TPatterns &FPatterns;
    TCorrection FCorrection;
    // Kept between words so a page costs no allocation a word.
    std::vector<TUnit> FUnits;
    std::string FWord;
    std::u32string FLower;
    std::vector<bool> FStarts;
    // Breaks are kept as unit indexes, not text positions, so an entry fits the word wherever it
    // occurs.
    std::unordered_map<std::string, TBreaks> FKnown;
};

std::string ReadFile(const std::string &Path, std::string &Error)
{
    std::error_code failure;
    // The size is checked first, so an oversized file is refused before it is read into memory.
    const std::uintmax_t size = std::filesystem::file_size(Path, failure);
    if (failure) {
        Error = "cannot read " + Path + ": " + failure.message();
        return {};
    }
    if (size > MaxPatternFileBytes) {
        Error = Path + " is too large for a pattern file";
        return {};
    }
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes: inserting nothing sets the fail bit of text, not of in, and
    // TPatterns::Load then reports the file as empty.
    if (!in) {
        Error = "cannot read " + Path;
        return {};
    }
    return text.str();
}

bool AllOf(std::string_view Text, int (*Test)(int))
{
    // The character tests take an unsigned char value; a negative char would be undefined
    // behaviour.
    return std::all_of(Text.begin(), Text.end(), [&](char C) { return Test(static_cast<unsigned char>(C)) != 0; });
}

// The parts of a locale name: language, script, region; false when Locale is
// no locale name (so no outside text ever becomes part of a path).
bool ParseLocale(std::string_view Locale, std::string &Language, std::string &Script, std::string &Region)
{
    // Cuts off the encoding and modifier: "de_DE.UTF-8" becomes "de_DE".
    Locale = Locale.substr(0, Locale.find_first_of(".@"));
    Language.clear(), Script.clear(), Region.clear();
    std::size_t part = 0;
    // The first pass runs even for an empty name, so that it fails the length check instead of
    // being accepted.
    while (!Locale.empty() || part == 0) {
        const std::size_t end = Locale.find_first_of("_-");
        const std::string_view piece = Locale.substr(0, end);
        Locale.remove_prefix(end == std::string_view::npos ? Locale.size() : end + 1);
        std::string text(piece);
        if (part == 0) {
            if (text.size() < 2 || text.size() > 3 || !AllOf(text, isalpha))
                return false;
            std::transform(text.begin(), text.end(), text.begin(), [](char C) { return char(std::tolower(C)); });
            Language = text;
        } else if (part == 1 && text.size() == 4 && AllOf(text, isalpha)) {
            std::transform(text.begin(), text.end(), text.begin(), [](char C) { return char(std::tolower(C)); });
            // The pieces get the case used in the file names: "sr-latn-rs" gives "sr", "Latn" and
            // "RS".
            text[0] = char(std::toupper(text[0]));
            Script = text;
        } else if (Region.empty() &&
                   ((text.size() == 2 && AllOf(text, isalpha)) || (text.size() == 3 && AllOf(text, isdigit)))) {
            std::transform(text.begin(), text.end(), text.begin(), [](char C) { return char(std::toupper(C)); });
            Region = text;
        } else {
            // Anything else makes the whole name invalid, such as a second region or a variant.
            return false;
        }
        ++part;
    }
    return true;
}

} // namespace

// Tries the most specific name first: for "sr_Latn_RS" these are sr_Latn_RS, sr_RS, sr_Latn and
// sr. Empty when the locale is no locale name or no file fits.
std::string PatternFileFor(std::string_view Locale, const std::string &Folder)
{
    std::string language, script, region;
    if (!ParseLocale(Locale, language, script, region))
        return {};
    std::vector<std::string> names;
    if (!script.empty() && !region.empty())
        names.push_back(language + "_" + script + "_" + region);
    if (!region.empty())
        names.push_back(language + "_" + region);
    if (!script.empty())
        names.push_back(language + "_" + script);
    names.push_back(language);
    std::error_code failure;
    for (const std::string &name : names) {
        const std::filesystem::path path = std::filesystem::path(Folder) / ("hyph_" + name + ".dic");
        if (std::filesystem::is_regular_file(path, failure))
            return path.string();
    }
    // Another country's patterns of the same language, the first by name.
    std::vector<std::string> others;
    // The closing underscore keeps out longer language codes that begin with the same letters.
    const std::string prefix = "hyph_" + language + "_";
    // A folder that cannot be opened sets failure, which ends the loop with no files found.
    for (std::filesystem::directory_iterator entry(Folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".dic") &&
            std::filesystem::is_regular_file(entry->path(), failure))
            others.push_back(entry->path().string());
    }
    // Directory order is unspecified, so sorting makes the choice repeatable: with only de_AT and
    // de_DE present, "de_LU" gets de_AT.
    std::sort(others.begin(), others.end());
    return others.empty() ? std::string() : others.front();
}

std::unique_ptr<TSyllabifier> TSyllabifier::ForLocale(std::string_view Locale, const std::string &Folder)
{
    const std::string path = PatternFileFor(Locale, Folder);
    if (path.empty())
        return nullptr;
    std::string language, script, region;
    // Cannot fail here, as PatternFileFor gives a path only for a name that parses. The language
    // is needed to choose the correction.
    ParseLocale(Locale, language, script, region);
    return FromFile(path, language);
}

std::unique_ptr<TSyllabifier> TSyllabifier::ForLcid(int32_t Lcid, const std::string &Folder)
{
    if (Lcid <= 0)
        return nullptr;
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    // One byte is held back so that the name stays zero-terminated even when it fills the space.
    // 1040 gives "it_IT".
    const int32_t length = uloc_getLocaleForLCID(static_cast<uint32_t>(Lcid), name, sizeof name - 1, &status);
    if (U_FAILURE(status) || length <= 0)
        return nullptr;
    return ForLocale(name, Folder);
}

std::unique_ptr<TSyllabifier> TSyllabifier::FromFile(const std::string &Path, std::string_view Language,
                                                     std::string *Error)
{
    std::string reason;
    std::unique_ptr<TPatterns> patterns;
    const std::string text = ReadFile(Path, reason);
    // A filled reason is the sign of a failed read, since an empty text alone could also be an
    // empty file.
    if (reason.empty())
        patterns = TPatterns::Load(text, reason);
    if (patterns == nullptr) {
        // Written on failure only, and the caller may pass null.
        if (Error != nullptr)
            *Error = reason.empty() ? Path + ": no patterns" : reason;
        return nullptr;
    }
    return std::unique_ptr<TSyllabifier>(new TSyllabifier(std::move(patterns), Path, std::string(Language)));
}

TSyllabifier::TSyllabifier(std::unique_ptr<TPatterns> Patterns, std::string PatternFile, std::string Language)
    : FPatterns(std::move(Patterns)), FPatternFile(std::move(PatternFile)), FLanguage(std::move(Language))
{}

TSyllabifier::~TSyllabifier() = default;

std::vector<TSyllable> TSyllabifier::Split(std::string_view Text) const
{
    // With a new splitter for each call, the buffers and known words are not shared between calls
    // and this object stays unchanged.
    return TSplitter(*FPatterns, CorrectionFor(FLanguage)).Split(TBytes{Text});
}

std::vector<TSyllable> TSyllabifier::Split(std::u16string_view Text) const
{
    return TSplitter(*FPatterns, CorrectionFor(FLanguage)).Split(TWide{Text});
}

std::string TSyllabifier::Marked(std::string_view Text, std::string_view Mark) const
{
    std::string out;
    std::size_t copied = 0;
    for (const TSyllable &syllable : Split(Text)) {
        // Nothing is copied at a word start; the text up to there goes along with the next piece.
        // "casa" with a break at 2 and the mark "-" gives "ca", "-" and finally "sa".
        if (syllable.WordStart)
            continue;
        out.append(Text.substr(copied, syllable.Start - copied));
        out.append(Mark);
        copied = syllable.Start;
    }
    out.append(Text.substr(copied));
    return out;
}

} // namespace syllables
