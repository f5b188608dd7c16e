// Times syllabifying 1 MB of Italian text, as 8-bit (UTF-8) and as UTF-16
// text, and 1 MB of words that never repeat, against libhyphen alone cutting
// the same words with the same file in the same run; and loading the pattern
// files.
//   bench_syllables TEXTFILE REPEAT
// TEXTFILE holds Italian text (UTF-8); it is repeated up to 1 MiB.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <hyphen.h>
#include <unicode/ustring.h>

#include "syllables.h"

namespace {

using TClock = std::chrono::steady_clock;

// Runs Work Repeat times and returns the shortest run in milliseconds; the minimum is the run
// least disturbed by other load. Work's result is dropped, so callers pass lambdas that store what
// they need through reference captures, and the last run's value stays. With Repeat at 0 the 1e30
// start value would come back, which main rules out by passing at least 1.
template <typename TWork> double BestMs(int Repeat, TWork Work)
{
    double best = 1e30;
    for (int i = 0; i < Repeat; ++i) {
        const auto start = TClock::now();
        Work();
        best = std::min(best, std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    }
    return best;
}

// The peer: words as runs of letters (ASCII letters and any byte of a UTF-8
// sequence), lower-cased, each handed to libhyphen.
std::size_t LibhyphenAlone(HyphenDict *Dict, const std::string &Text)
{
    std::string word;
    std::vector<char> hyphens(128);
    std::size_t breaks = 0;
    const auto flush = [&] {
        // The limit counts bytes, not letters. libhyphen needs a few bytes more than the word in
        // its output buffer, so 99 bytes at most fit well within the 128. Longer words are dropped
        // and add no breaks.
        if (!word.empty() && word.size() < 100) {
            char **rep = nullptr;
            int *pos = nullptr;
            int *cut = nullptr;
            hnj_hyphen_hyphenate3(Dict, word.data(), int(word.size()), hyphens.data(), nullptr, &rep, &pos, &cut, 1, 1,
                                  1, 1);
            // libhyphen writes one digit per byte of the word, and an odd digit allows a break
            // after that byte.
            for (std::size_t i = 0; i < word.size(); ++i)
                breaks += hyphens[i] & 1;
        }
        word.clear();
    };
    // "L'Acqua" gives "l" and "acqua", since the apostrophe ends a word. Only ASCII capitals are
    // lowered: the bytes of "È" pass through unchanged.
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || byte >= 0x80)
            word += c;
        else if (byte >= 'A' && byte <= 'Z')
            word += char(byte - 'A' + 'a');
        else
            flush();
    }
    // A text that ends in a letter still has its last word pending here.
    flush();
    return breaks;
}

// 1 MiB of invented Italian-looking words, none twice: the worst case for
// the per-call word memory.
std::string DistinctWords(std::size_t Size)
{
    static const char *const Syllables[] = {
        "a",   "e",    "i",    "o",    "u",   "ba",  "be",  "bi",  "bo",  "ca", "che", "chi", "co",  "cu",  "da",
        "de",  "di",   "do",   "fa",   "fe",  "fi",  "fo",  "ga",  "ghe", "gi", "go",  "la",  "le",  "li",  "lo",
        "ma",  "me",   "mi",   "mo",   "na",  "ne",  "ni",  "no",  "pa",  "pe", "pi",  "po",  "ra",  "re",  "ri",
        "ro",  "sa",   "se",   "si",   "so",  "sta", "ste", "sti", "ta",  "te", "ti",  "to",  "va",  "ve",  "vi",
        "gna", "glio", "scia", "quat", "tro", "ric", "cia", "spe", "zio", "ne", "pro", "tra", "car", "ven", "tor"};
    const std::size_t count = sizeof Syllables / sizeof *Syllables;
    std::string text;
    for (std::size_t n = 1; text.size() < Size; ++n) {
        // Writes the number in base 75 (the table's size), lowest digit first, one syllable a
        // digit. For n = 1, 112648 gives the digits 73, 1 and 20: "venefi".
        for (std::size_t rest = n * 7919 + 104729; rest > 0; rest /= count)
            text += Syllables[rest % count];
        text += ' ';
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_syllables TEXTFILE REPEAT\n");
        return 2;
    }
    // atoi gives 0 for text that is no number, so that too means one run.
    const int repeat = std::max(1, std::atoi(argv[2]));
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string sample = read.str();
    // A file that could not be opened also ends up here, as an empty sample.
    if (sample.empty()) {
        std::fprintf(stderr, "no text in %s\n", argv[1]);
        return 2;
    }
    std::string text;
    const std::size_t size = 1024 * 1024;
    // The newline keeps the last word of one copy from joining the first of the next.
    while (text.size() < size)
        text += sample + "\n";
    // Cutting at a space leaves no half word and no split UTF-8 sequence at the end.
    text.resize(text.rfind(' ', size));

    // UTF-16 never takes more units than UTF-8 takes bytes, so this size is enough; the surplus is
    // cut off after the conversion.
    std::u16string wide(text.size(), u'\0');
    int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(wide.data()), int32_t(wide.size()), &wideLength, text.data(),
                  int32_t(text.size()), &status);
    wide.resize(std::size_t(wideLength));

    std::unique_ptr<syllables::TSyllabifier> italian;
    // The object from the last run is kept and does all the splitting below.
    const double loadItalian = BestMs(repeat, [&] { italian = syllables::TSyllabifier::ForLocale("it"); });
    const double loadEnglish = BestMs(repeat, [&] { syllables::TSyllabifier::ForLocale("en_US"); });
    if (italian == nullptr) {
        std::fprintf(stderr, "no Italian patterns (hyphen-it)\n");
        return 2;
    }
    std::size_t count8 = 0;
    std::size_t count16 = 0;
    const double ours8 = BestMs(repeat, [&] { count8 = italian->Split(std::string_view(text)).size(); });
    const double ours16 = BestMs(repeat, [&] { count16 = italian->Split(std::u16string_view(wide)).size(); });
    const std::string distinct = DistinctWords(size);
    std::size_t countDistinct = 0;
    const double oursDistinct =
        BestMs(repeat, [&] { countDistinct = italian->Split(std::string_view(distinct)).size(); });
    // Loaded outside the timed calls, so the peer's figures hold only the cutting.
    HyphenDict *dict = hnj_hyphen_load(italian->PatternFile().c_str());
    std::size_t breaks = 0;
    const double peer = BestMs(repeat, [&] { breaks = LibhyphenAlone(dict, text); });
    std::size_t breaksDistinct = 0;
    const double peerDistinct = BestMs(repeat, [&] { breaksDistinct = LibhyphenAlone(dict, distinct); });
    hnj_hyphen_free(dict);

    // Lines for run.sh: name milliseconds detail.
    std::printf("load_it %.3f\n", loadItalian);
    std::printf("load_en_US %.3f\n", loadEnglish);
    // The last column is the size of Split's result here but a number of breaks in the libhyphen
    // lines, so the two need not agree.
    std::printf("split_utf8 %.3f %zu\n", ours8, count8);
    std::printf("split_utf16 %.3f %zu\n", ours16, count16);
    std::printf("libhyphen_alone %.3f %zu\n", peer, breaks);
    std::printf("split_distinct %.3f %zu\n", oursDistinct, countDistinct);
    std::printf("libhyphen_distinct %.3f %zu\n", peerDistinct, breaksDistinct);
    std::printf("bytes %zu\n", text.size());
    return 0;
}
