// Syllables of words, from hyphenation patterns (libhyphen with the system's
// pattern files) set to find every break, then corrected where a language's
// school rules differ from a typesetter's (Italian: vowels in hiatus).
//
// Offsets are in the caller's units: bytes of 8-bit text, code units of UTF-16
// text, counted from the start of the text handed over. Only words are split:
// blanks and punctuation lie between syllables, and a word with a digit in it
// ("1984", "3,5", "F16") comes back whole, as one syllable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace syllables {

// Where Debian installs the pattern files (hyph_<ll>_<CC>.dic).
inline constexpr const char *DefaultPatternFolder = "/usr/share/hyphen";

struct TSyllable {
    std::size_t Start = 0;
    std::size_t Length = 0;
    // The first syllable of its word.
    bool WordStart = false;

    bool operator==(const TSyllable &) const = default;
};

class TPatterns;

class TSyllabifier {
public:
    // The syllabifier for a locale ("it", "it_IT", "it-IT", "en_GB.UTF-8"),
    // from hyph_<ll>_<CC>.dic, else hyph_<ll>.dic, else any hyph_<ll>_*.dic in
    // Folder. Null when the language has no pattern file ("no syllables": the
    // caller goes on by words) or the name is no locale name.
    static std::unique_ptr<TSyllabifier> ForLocale(std::string_view Locale,
                                                   const std::string &Folder = DefaultPatternFolder);
    // The same for a Windows locale identifier (1040 is Italian).
    static std::unique_ptr<TSyllabifier> ForLcid(int32_t Lcid, const std::string &Folder = DefaultPatternFolder);
    // One pattern file (UTF-8, libhyphen's format); Language ("it", "en") picks
    // the corrections. Null, with the reason in Error when given, when the file
    // cannot be read or holds no patterns.
    static std::unique_ptr<TSyllabifier> FromFile(const std::string &Path, std::string_view Language,
                                                  std::string *Error = nullptr);

    ~TSyllabifier();
    TSyllabifier(const TSyllabifier &) = delete;
    TSyllabifier &operator=(const TSyllabifier &) = delete;

    // The syllables of every word of Text, in order. 8-bit text is read as
    // UTF-8 where it is valid and as Windows-1252 byte by byte where it is not.
    std::vector<TSyllable> Split(std::string_view Text) const;
    // UTF-16 text; an unpaired surrogate is a separator.
    std::vector<TSyllable> Split(std::u16string_view Text) const;

    // Text with Mark put between the syllables of each word ("a-mi-co").
    std::string Marked(std::string_view Text, std::string_view Mark = "-") const;

    const std::string &PatternFile() const { return FPatternFile; }
    const std::string &Language() const { return FLanguage; }

private:
    TSyllabifier(std::unique_ptr<TPatterns> Patterns, std::string PatternFile, std::string Language);

    std::unique_ptr<TPatterns> FPatterns;
    std::string FPatternFile;
    std::string FLanguage;
};

// The pattern file ForLocale would load for Locale; empty when there is none.
std::string PatternFileFor(std::string_view Locale, const std::string &Folder = DefaultPatternFolder);

} // namespace syllables
