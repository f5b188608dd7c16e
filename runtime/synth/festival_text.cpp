/*
 * Turns a chunk of UTF-8 speech text into the single-byte text that Festival voices read, and
 * relates spoken words back to places in it. MakeFestivalText decodes the chunk into a Builder,
 * which stores each byte with the source range it stands for and then blanks out token shapes the
 * voices fail on. SplitFestivalSentences cuts the result into byte ranges, and
 * MakeFestivalSentence copies one range with an origin for each byte. Places survive because marks
 * are overwritten with blanks, not removed. FestivalTokenCursor and FestivalPartStarts both search
 * forward, so names and offsets have to come in text order.
 */
#include "festival_text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

namespace runtime {

namespace {

// The accented letters the Italian voices read without failing (checked one
// by one against lp_diphone and pc_diphone); capitals are read in lower case.
constexpr const char *ItalianLetters = "\xE0\xE1\xE8\xE9\xEC\xED\xF2\xF3\xF9\xFA\xE7\xF1\xEF\xFC\xF6\xEB\xFF\xE3";

// The ordinary space is not in this list: it reaches the default case of Builder::Ascii, which
// writes a blank as well. The range from 0x7F to 0xA0 takes in the no-break space.
bool IsBlankCp(char32_t C)
{
    return C < 0x20 || (C >= 0x7F && C <= 0xA0) || (C >= 0x2000 && C <= 0x200A) || C == 0x2028 || C == 0x2029 ||
           C == 0x202F || C == 0x205F || C == 0x3000;
}

// Soft hyphens, zero-width characters and the byte order mark. They must not become blanks, or a
// word with a soft hyphen inside would be read as two.
bool IsInvisible(char32_t C)
{
    return C == 0xAD || (C >= 0x200B && C <= 0x200D) || C == 0x2060 || C == 0xFEFF;
}

bool IsAsciiLetter(char32_t C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

bool IsAsciiDigit(unsigned char C)
{
    return C >= '0' && C <= '9';
}

// Works on Latin-1 bytes, not on UTF-8: from 0xC0 up all are letters except the multiplication
// sign (0xD7) and the division sign (0xF7).
bool IsLetterOrDigitByte(unsigned char C)
{
    return IsAsciiLetter(C) || IsAsciiDigit(C) || (C >= 0xC0 && C != 0xD7 && C != 0xF7);
}

// Declared early because the two overloads call each other: the range version shapes a copy and
// puts it back. Shaping keeps the length, so the caller's indexes stay valid after the replace.
void ShapeTokens(std::string &B);
void ShapeTokens(std::string &B, size_t From, size_t To)
{
    std::string part = B.substr(From, To - From);
    ShapeTokens(part);
    B.replace(From, To - From, part);
}

// Spellings of letters that have no base letter of their own.
const char *SpecialFold(char32_t C)
{
    switch (C) {
    case 0xDF:
        return "ss";
    case 0xE6:
        return "ae";
    case 0xC6:
        return "Ae";
    case 0x153:
        return "oe";
    case 0x152:
        return "Oe";
    case 0xF8:
        return "o";
    case 0xD8:
        return "O";
    case 0xF0:
        return "d";
    case 0xD0:
        return "D";
    case 0xFE:
        return "th";
    case 0xDE:
        return "Th";
    case 0x142:
        return "l";
    case 0x141:
        return "L";
    case 0x111:
        return "d";
    case 0x110:
        return "D";
    case 0x131:
        return "i";
    default:
        return nullptr;
    }
}

// Looked up once and owned by ICU, so it is not to be freed. Null when ICU cannot supply its data;
// BaseOf then returns the letter unchanged.
const UNormalizer2 *Nfd()
{
    static const UNormalizer2 *n = [] {
        UErrorCode err = U_ZERO_ERROR;
        const UNormalizer2 *p = unorm2_getNFDInstance(&err);
        return U_SUCCESS(err) ? p : nullptr;
    }();
    return n;
}

const UNormalizer2 *Nfc()
{
    static const UNormalizer2 *n = [] {
        UErrorCode err = U_ZERO_ERROR;
        const UNormalizer2 *p = unorm2_getNFCInstance(&err);
        return U_SUCCESS(err) ? p : nullptr;
    }();
    return n;
}

// The first code point of C's canonical decomposition (C itself when it has none).
char32_t BaseOf(char32_t C)
{
    const UNormalizer2 *nfd = Nfd();
    if (!nfd)
        return C;
    // Eight UTF-16 units are enough for a letter with several marks. A longer decomposition makes
    // ICU report an error and a letter without one gives a negative length; both return C itself.
    UChar buffer[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = unorm2_getDecomposition(nfd, static_cast<UChar32>(C), buffer, 8, &err);
    if (U_FAILURE(err) || n <= 0)
        return C;
    UChar32 first;
    int32_t i = 0;
    // Reads a whole code point, joining a surrogate pair if the decomposition starts with one.
    U16_NEXT(buffer, i, n, first);
    return static_cast<char32_t>(first);
}

// Writes the output one code point at a time: Add for each in text order, then Finish once. Bytes,
// Begin, End and Spelt of the output run in parallel, one entry per byte, so whatever adds or
// removes a byte has to do so in all four.
class Builder {
public:
    Builder(FestivalText &Out, const FestivalTextRules &Rules) : FOut(Out), FRules(Rules) {}

    void Add(char32_t C, uint32_t Begin, uint32_t End)
    {
        // Writes nothing but stretches the previous byte's range over the character. FLast stays
        // set, so a combining mark that follows can still join the letter before.
        if (IsInvisible(C)) {
            Extend(End);
            return;
        }
        if (IsBlankCp(C)) {
            Put(' ', Begin, End);
            return;
        }
        // Has to come before the letter and symbol tests below, where a mark would end up as a
        // blank and split the word.
        if (C >= 0x300 && C <= 0x36F) {
            Combine(C, End);
            return;
        }
        if (C < 0x80) {
            Ascii(static_cast<char>(C), Begin, End);
            return;
        }
        switch (C) {
        // Typographic apostrophes, primes and the acute accent go through Ascii rather than
        // straight to Put, so that the rule for an apostrophe after a digit holds for them too.
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201B:
        case 0x2032:
        case 0x02BC:
        case 0xB4:
            Ascii('\'', Begin, End);
            return;
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x201F:
        case 0x2033:
        case 0xAB:
        case 0xBB:
        case 0x2039:
        case 0x203A:
            Put('"', Begin, End);
            return;
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2015:
        case 0x2212:
            Put('-', Begin, End);
            return;
        case 0x2026:
            // One source character becomes three bytes, all with the same range, so any of them
            // leads back to the ellipsis.
            for (int i = 0; i < 3; ++i)
                Put('.', Begin, End);
            return;
        case 0x20AC:
            Spell(FRules.Euro, Begin, End);
            return;
        case 0xB0:
            Spell(FRules.Degrees, Begin, End);
            return;
        default:
            break;
        }
        // Digits of other scripts become ASCII digits: U+0663, the Arabic-Indic three, is written
        // as '3'.
        if (u_isdigit(static_cast<UChar32>(C))) {
            const int32_t v = u_charDigitValue(static_cast<UChar32>(C));
            Put(v >= 0 && v <= 9 ? static_cast<char>('0' + v) : ' ', Begin, End);
            return;
        }
        if (u_isalpha(static_cast<UChar32>(C)))
            Letter(C, Begin, End);
        else
            Put(' ', Begin, End);
    }

    // A dash with blanks (or nothing) on both sides is a pause, not a minus sign.
    void Finish()
    {
        // In "a - b" the dash becomes a comma, while "-5" and "well-known" keep theirs. This runs
        // before ShapeTokens, so it judges a dash by the blanks of the text itself and not by
        // those that shaping puts in.
        std::string &b = FOut.Bytes;
        for (size_t i = 0; i < b.size(); ++i) {
            if (b[i] != '-')
                continue;
            const bool before = i == 0 || b[i - 1] == ' ';
            const bool after = i + 1 == b.size() || b[i + 1] == ' ';
            if (before && after)
                b[i] = ',';
        }
        ShapeTokens(b);
    }

private:
    void Put(char B, uint32_t Begin, uint32_t End, bool Spelt = false)
    {
        FOut.Bytes += B;
        FOut.Begin.push_back(Begin);
        FOut.End.push_back(End);
        FOut.Spelt.push_back(Spelt ? 1 : 0);
        // Clears the pending letter, so a caller that writes a letter sets FLast after Put, not
        // before.
        FLast = 0;
    }

    // Widens the last byte's range and cannot shrink it. With no byte written yet there is nothing
    // to widen, and the character is dropped.
    void Extend(uint32_t End)
    {
        if (!FOut.End.empty())
            FOut.End.back() = std::max(FOut.End.back(), End);
    }

    void Ascii(char C, uint32_t Begin, uint32_t End)
    {
        const unsigned char u = static_cast<unsigned char>(C);
        if (IsAsciiLetter(u)) {
            Put(C, Begin, End);
            // Letters are remembered and digits are not: a mark after a digit only extends the
            // digit's range.
            FLast = u;
            return;
        }
        if (IsAsciiDigit(u)) {
            Put(C, Begin, End);
            return;
        }
        switch (C) {
        case '.':
        case ',':
        case ';':
        case ':':
        case '!':
        case '?':
        case '(':
        case ')':
        case '"':
        case '-':
        case '/':
            Put(C, Begin, End);
            return;
        case '[':
        case '{':
            Put('(', Begin, End);
            return;
        case ']':
        case '}':
            Put(')', Begin, End);
            return;
        case '\'':
        case '`':
            // The voices' number rules fail on an apostrophe after a digit ("1'30").
            Put(!FOut.Bytes.empty() && IsAsciiDigit(static_cast<unsigned char>(FOut.Bytes.back())) ? ' ' : '\'', Begin,
                End);
            return;
        case '%':
            Spell(FRules.Percent, Begin, End);
            return;
        case '&':
            Spell(FRules.And, Begin, End);
            return;
        case '+':
            Spell(FRules.Plus, Begin, End);
            return;
        // The plain space lands here, and so do symbols without a spelling, such as '*', '=' and
        // '@'.
        default:
            Put(' ', Begin, End);
            return;
        }
    }

    // Words for a symbol, set apart by blanks so that they never join the
    // number before them into one token the voice cannot read.
    void Spell(const std::string &Words, uint32_t Begin, uint32_t End)
    {
        if (Words.empty()) {
            Put(' ', Begin, End);
            return;
        }
        // Every byte, the two blanks included, carries the symbol's own range and is marked as
        // spelt. With "per cento" for the percent sign, "5%" becomes "5 per cento ", where the
        // last eleven bytes all point at the sign.
        Put(' ', Begin, End, true);
        // Copied as they are, without going through Letter, so the words in the rules must already
        // be in the voice's single-byte coding.
        for (char c : Words)
            Put(c, Begin, End, true);
        Put(' ', Begin, End, true);
    }

    bool Allowed(char32_t C) const
    {
        if (C < 0x80)
            return IsAsciiLetter(C);
        // strchr would also find the terminating zero, but C is at least 0x80 here, so a hit is a
        // letter of the list.
        if (FRules.Alphabet == FestivalAlphabet::Italian && C <= 0xFF)
            return std::strchr(ItalianLetters, static_cast<char>(C)) != nullptr;
        return false;
    }

    // Tries the closest spelling first: the letter itself, then a special spelling, then its base
    // letter, and at last a blank. For a voice without accented letters U+00E9 ends up as 'e'; for
    // the Italian ones it is kept as byte 0xE9.
    void Letter(char32_t C, uint32_t Begin, uint32_t End)
    {
        char32_t c = C;
        // Latin-1 capitals that the voices know only in lower case.
        if (FRules.Alphabet == FestivalAlphabet::Italian && c >= 0xC0 && c <= 0xDE && c != 0xD7 && Allowed(c + 0x20))
            c += 0x20;
        if (Allowed(c)) {
            Put(static_cast<char>(c), Begin, End);
            // The letter as it came in, not the byte written, so that a following mark is composed
            // with the true letter, capital or accent included.
            FLast = C;
            return;
        }
        // FLast stays 0 after these spellings. Combine takes back exactly one byte, which would
        // leave half of a spelling such as "ss" behind.
        if (const char *s = SpecialFold(C)) {
            for (const char *p = s; *p; ++p)
                Put(*p, Begin, End);
            return;
        }
        const char32_t base = BaseOf(C);
        // The decomposition is complete, so a letter with two marks such as U+1EC7 also comes down
        // to its plain 'e'.
        if (base != C && base < 0x80 && IsAsciiLetter(base)) {
            Put(static_cast<char>(base), Begin, End);
            FLast = C;
            return;
        }
        if (base != C && Allowed(base)) {
            Put(static_cast<char>(base), Begin, End);
            FLast = C;
            return;
        }
        // A letter of another script: nothing the voice could say.
        Put(' ', Begin, End);
    }

    // A combining mark after a letter: the composed letter when the voice
    // knows it, else the letter alone; the mark's place joins the letter.
    void Combine(char32_t Mark, uint32_t End)
    {
        // FLast is nonzero only right after a single-byte letter, so that byte can be withdrawn
        // and written anew. For 'e' followed by U+0300 the pair composes to 0xE8: the 'e' is
        // popped from all four arrays, and Letter writes the new letter with a range from the 'e'
        // to the end of the mark. When no composed letter exists ICU returns a negative value, and
        // the mark only extends the range.
        if (FLast != 0 && Nfc()) {
            const UChar32 composed = unorm2_composePair(Nfc(), static_cast<UChar32>(FLast), static_cast<UChar32>(Mark));
            if (composed > 0) {
                const uint32_t begin = FOut.Begin.back();
                const uint32_t end = std::max(FOut.End.back(), End);
                FOut.Bytes.pop_back();
                FOut.Begin.pop_back();
                FOut.End.pop_back();
                FOut.Spelt.pop_back();
                Letter(static_cast<char32_t>(composed), begin, end);
                return;
            }
        }
        Extend(End);
    }

    // Both are references, so the text and the rules must outlive the builder.
    FestivalText &FOut;
    const FestivalTextRules &FRules;
    char32_t FLast = 0; // the letter the last byte stands for, while a mark may still join it
};

char32_t DecodeUtf8(const std::string &S, size_t &I)
{
    const unsigned char c = static_cast<unsigned char>(S[I++]);
    if (c < 0x80)
        return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For C3 A8 that is 3, then 3 * 64 + 0x28 = 0xE8.
    char32_t cp = c & (0x3F >> more);
    for (; more > 0 && I < S.size(); --more) {
        const unsigned char d = static_cast<unsigned char>(S[I]);
        if ((d & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (d & 0x3F);
        ++I;
    }
    return more == 0 ? cp : 0xFFFD;
}

bool IsOpening(char C)
{
    return C == '(' || C == '"';
}

// The double quote counts as opening and as closing, since the text no longer tells the two apart.
// Apostrophes, dashes and slashes are in neither set and so stay part of the token's core.
bool IsClosing(char C)
{
    return C == ')' || C == '"' || C == '.' || C == ',' || C == ';' || C == ':' || C == '!' || C == '?';
}

// Number shapes the voices' number rules read: integers, thousands, decimals, times, dates.
bool ReadableNumber(const std::string &Core)
{
    // Compiled once, as this runs for many tokens. "1.234.567,89", "12:30" and "1/2/2024" match;
    // "1.2.3" and "12:30:15" do not and are taken apart by ShapeTokens.
    static const std::regex shape(
        R"(^(-?\d+|-?\d+[.,]\d+|\d{1,3}(\.\d{3})+(,\d+)?|\d{1,2}:\d{2}|\d{1,2}/\d{1,2}(/\d{2,4})?)$)",
        std::regex::optimize);
    return std::regex_match(Core, shape);
}

// Token shapes that make the voices' rules fail are taken apart (bytes
// become blanks, so every place stays): marks that stand inside a token
// rather than at its edges, and numbers of no shape the rules know.
void ShapeTokens(std::string &B)
{
    const size_t n = B.size();
    size_t start = 0;
    while (start < n) {
        while (start < n && B[start] == ' ')
            ++start;
        size_t end = start;
        while (end < n && B[end] != ' ')
            ++end;
        size_t first = start;
        // [first, last) is the core of the token. Marks at its edges are left alone, so "(ciao),"
        // passes unchanged; only the core is examined below.
        while (first < end && IsOpening(B[first]))
            ++first;
        size_t last = end;
        while (last > first && IsClosing(B[last - 1]))
            --last;
        bool split = false;
        for (size_t i = first; i < last; ++i) {
            const char c = B[i];
            if (c == '(' || c == ')' || c == '"' || c == ';' || c == '!' || c == '?') {
                B[i] = ' ';
                split = true;
            }
        }
        // The recursion ends because each level has turned at least one mark into a blank. "a(b)c"
        // comes back as the three tokens "a b c".
        if (split) {
            // The pieces are tokens of their own now: each gets the same treatment.
            ShapeTokens(B, start, end);
        } else {
            bool digits = false;
            bool marks = false;
            for (size_t i = first; i < last; ++i) {
                digits = digits || IsAsciiDigit(static_cast<unsigned char>(B[i]));
                marks = marks || B[i] == '.' || B[i] == ',' || B[i] == ':' || B[i] == '/';
            }
            // The whole core has to be a readable number. In "1.2.3," the core is "1.2.3", so the
            // token becomes "1 2 3," and keeps its closing comma.
            if (digits && marks && !ReadableNumber(B.substr(first, last - first))) {
                for (size_t i = first; i < last; ++i)
                    if (B[i] == '.' || B[i] == ',' || B[i] == ':' || B[i] == '/')
                        B[i] = ' ';
            }
            if (digits) {
                // An apostrophe in a token with digits fails their rules ("1l'", "0'").
                for (size_t i = first; i < last; ++i)
                    if (B[i] == '\'')
                        B[i] = ' ';
            } else if (marks) {
                // Between letters only the dot (abbreviations, addresses) and the slash are read.
                for (size_t i = first; i < last; ++i)
                    if (B[i] == ',' || B[i] == ':')
                        B[i] = ' ';
            }
        }
        start = end;
    }
}

bool ClosesSentence(char C)
{
    return C == '"' || C == ')' || C == '\'';
}

} // namespace

FestivalTextRules FestivalTextRulesFor(const std::string &LanguageTag)
{
    FestivalTextRules rules;
    // Only the part before the first hyphen counts, so "en-gb" gives "en". Without a hyphen find
    // returns npos and substr takes the whole tag. Any other language keeps the default rules.
    const std::string language = LanguageTag.substr(0, LanguageTag.find('-'));
    if (language == "it") {
        rules.Alphabet = FestivalAlphabet::Italian;
        rules.Percent = "per cento";
        rules.And = "e";
        // Latin-1, not UTF-8, because Spell copies the bytes unchanged.
        rules.Plus = "pi\xF9";
        rules.Euro = "euro";
        rules.Degrees = "gradi";
    } else if (language == "en") {
        rules.Percent = "percent";
        rules.And = "and";
        rules.Plus = "plus";
        rules.Euro = "euro";
        rules.Degrees = "degrees";
    }
    return rules;
}

FestivalText MakeFestivalText(const SpeechChunk &Chunk, const FestivalTextRules &Rules)
{
    FestivalText out;
    out.Bytes.reserve(Chunk.Utf8.size());
    Builder builder(out, Rules);
    size_t i = 0;
    size_t index = 0;
    // Begin and End hold one entry per code point, not per byte, so index advances once per
    // decoded character while i advances by its bytes. If the arrays are shorter than the text,
    // the rest of the text is left out.
    while (i < Chunk.Utf8.size() && index < Chunk.Begin.size() && index < Chunk.End.size()) {
        const char32_t c = DecodeUtf8(Chunk.Utf8, i);
        builder.Add(c, Chunk.Begin[index], Chunk.End[index]);
        ++index;
    }
    builder.Finish();
    return out;
}

// Returns [first, last) byte ranges into Text, in order. A range without a letter or digit, such
// as a lone "...", is dropped, so the ranges need not cover the whole text.
std::vector<std::pair<size_t, size_t>> SplitFestivalSentences(const std::string &Text, size_t MaxBytes)
{
    std::vector<std::pair<size_t, size_t>> sentences;
    // A floor of 16 keeps a zero or tiny limit from producing empty pieces, which would stop the
    // outer loop from advancing.
    MaxBytes = std::max<size_t>(MaxBytes, 16);
    auto keep = [&](size_t First, size_t Last) {
        // A cut falls before the blank that follows a sentence, so each later range starts with
        // one to be skipped.
        while (First < Last && Text[First] == ' ')
            ++First;
        for (size_t i = First; i < Last; ++i) {
            if (IsLetterOrDigitByte(static_cast<unsigned char>(Text[i]))) {
                sentences.emplace_back(First, Last);
                return;
            }
        }
    };
    size_t start = 0;
    const size_t n = Text.size();
    while (start < n) {
        size_t end = n;
        size_t comma = 0;
        size_t blank = 0;
        for (size_t i = start; i < n; ++i) {
            const char c = Text[i];
            if (i - start >= MaxBytes) {
                // Too long for one call: after the last comma, else at the last blank.
                end = comma > start ? comma : blank > start ? blank : i;
                break;
            }
            if (c == ' ')
                blank = i;
            // The mark must be followed by a blank, so the comma in "3,5" is no place to cut. The
            // cut lies after the mark, which stays with the first piece.
            if ((c == ',' || c == ';' || c == ':') && i + 1 < n && Text[i + 1] == ' ')
                comma = i + 1;
            if (c == '.' || c == '!' || c == '?') {
                // Takes in the whole run of end marks and closing quotes. In "Ciao. Come?" the
                // first range is [0, 5) and the second, after its blank is skipped, [6, 11).
                size_t j = i + 1;
                while (j < n && (Text[j] == '.' || Text[j] == '!' || Text[j] == '?' || ClosesSentence(Text[j])))
                    ++j;
                if (j >= n) {
                    end = n;
                    break;
                }
                if (Text[j] == ' ' && j - start <= MaxBytes) {
                    end = j;
                    break;
                }
                // No blank follows, as in "3.14", so the sentence goes on; the loop's own
                // increment then resumes at j.
                i = j - 1;
            }
        }
        keep(start, end);
        start = end;
    }
    return sentences;
}

FestivalSentence MakeFestivalSentence(const FestivalText &Text, size_t First, size_t Last,
                                      const FestivalTextRules &Rules)
{
    FestivalSentence out;
    // Last is clamped first and First against it, so bounds past the end give an empty sentence.
    Last = std::min(Last, Text.Bytes.size());
    First = std::min(First, Last);
    out.Bytes = Text.Bytes.substr(First, Last - First);
    out.Origin.resize(out.Bytes.size());
    for (size_t i = 0; i < out.Bytes.size(); ++i)
        out.Origin[i] = First + i;
    if (Rules.Alphabet != FestivalAlphabet::Italian)
        return out;
    // Looks for an Italian sentence whose one letter or digit is 0xE8. Any other letter or digit,
    // or a second 0xE8, returns the plain copy.
    size_t letter = std::string::npos;
    for (size_t i = 0; i < out.Bytes.size(); ++i) {
        if (!IsLetterOrDigitByte(static_cast<unsigned char>(out.Bytes[i])))
            continue;
        if (letter != std::string::npos || out.Bytes[i] != '\xE8')
            return out;
        letter = i;
    }
    if (letter != std::string::npos) {
        // Its punctuation goes too: as a question ("è'?") it crashes them as well.
        for (char &c : out.Bytes)
            if (c != '\xE8')
                c = ' ';
        // The apostrophe gets the letter's own origin, so Origin stays as long as Bytes and both
        // bytes lead back to the same place.
        out.Bytes.insert(letter + 1, 1, '\'');
        out.Origin.insert(out.Origin.begin() + static_cast<std::ptrdiff_t>(letter) + 1, out.Origin[letter]);
    }
    return out;
}

// Digits are blanked too, and apostrophes stay: "l'8, x" becomes "l'" and "x" with three blanks
// between. No byte is removed, so Origin still fits.
void KeepLettersOnly(FestivalSentence &Sentence)
{
    for (char &c : Sentence.Bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(IsAsciiLetter(u) || u >= 0xC0) || u == 0xD7 || u == 0xF7)
            c = c == '\'' ? c : ' ';
    }
}

size_t FestivalTokenCursor::Find(const std::string &Name)
{
    // A miss leaves the cursor where it was, so one name that is not in the text does not spoil
    // the search for the next.
    if (Name.empty() || FAt >= FTo)
        return npos;
    const size_t at = FText.find(Name, FAt);
    if (at == std::string::npos || at + Name.size() > FTo)
        return npos;
    // Moves past the match so that a repeated word finds its next occurrence: in "la la" the first
    // call for "la" gives 0 and the second 3.
    FAt = at + Name.size();
    return at;
}

// Returns the offset of the blank after the first LeadWords words, or Last when no letter or digit
// follows. With two lead words "uno due tre" gives 7. A word is any run of non-blanks, and a count
// below one acts as one.
size_t FestivalLeadEnd(const std::string &Text, size_t First, size_t Last, int LeadWords)
{
    Last = std::min(Last, Text.size());
    int words = 0;
    bool inWord = false;
    for (size_t i = First; i < Last; ++i) {
        const bool blank = Text[i] == ' ' || Text[i] == '\t' || Text[i] == '\n' || Text[i] == '\r';
        if (!blank && !inWord)
            ++words;
        if (blank && inWord && words >= LeadWords) {
            // Only when a word follows: a lead that is the whole sentence is no lead.
            for (size_t j = i; j < Last; ++j)
                if (IsLetterOrDigitByte(static_cast<unsigned char>(Text[j])))
                    return i;
            return Last;
        }
        inWord = !blank;
    }
    return Last;
}

namespace {
// Lowers ASCII letters only and drops all marks, so "L'Aquila" becomes "laquila". The letters
// passed to FestivalPartStarts have to be in this form for names to match.
std::string LettersOf(const std::string &Name)
{
    std::string out;
    for (const char c : Name) {
        const auto u = static_cast<unsigned char>(c);
        if (IsLetterOrDigitByte(u))
            out += u < 0x80 ? static_cast<char>(std::tolower(u)) : c;
    }
    return out;
}
} // namespace

// Gives one start per offset, in the same order, with -1 where no word was found. Offsets must
// ascend, since nextWord only moves forward.
std::vector<double> FestivalPartStarts(const std::string &Letters, const std::vector<size_t> &Offsets,
                                       const std::vector<FestivalSpokenWord> &Words)
{
    // Which letters each word covers: [From, To) of Letters, empty for a word
    // said for something not written as letters (a number, a sign).
    struct TCover {
        size_t From = 0, To = 0;
    };
    std::vector<TCover> covers(Words.size());
    size_t at = 0;
    for (size_t w = 0; w < Words.size(); ++w) {
        const std::string name = LettersOf(Words[w].Name);
        // Only a name that stands exactly at the current place takes letters. With "ciaomondo" the
        // words "ciao" and "mondo" cover [0, 4) and [4, 9); an unmatched word takes an empty range
        // and leaves at unmoved. As at grows only by matched lengths, it cannot pass the end,
        // where compare would throw.
        if (!name.empty() && Letters.compare(at, name.size(), name) == 0) {
            covers[w] = {at, at + name.size()};
            at += name.size();
        } else {
            covers[w] = {at, at};
        }
    }
    std::vector<double> out;
    double last = -1;
    size_t nextWord = 0; // the first word the next part may begin with
    for (const size_t offset : Offsets) {
        double start = -1;
        // The word that covers the part's first letter...
        for (size_t w = nextWord; w < Words.size() && start < 0 && covers[w].From <= offset; ++w) {
            const TCover &c = covers[w];
            const auto &segments = Words[w].Segments;
            if (segments.empty() || offset < c.From || offset >= c.To)
                continue;
            // Spreads the segments evenly over the letters: the third letter of a five-letter word
            // with four segments gives 2 * 4 / 5 = 1, the second segment. An empty cover was
            // skipped above, so the divisor is not zero.
            const size_t share = (offset - c.From) * segments.size() / (c.To - c.From);
            start = segments[std::min(share, segments.size() - 1)];
            // Stays on this word, as the next part may begin inside it too; the search below moves
            // on past the word it uses.
            nextWord = w;
        }
        // ...else the next word said for what is not written as it sounds (a
        // sign such as "." or "@" that it is not: the part's first word is no sign).
        for (size_t w = nextWord; w < Words.size() && start < 0; ++w) {
            if (covers[w].To > covers[w].From || Words[w].Segments.empty() || LettersOf(Words[w].Name).empty())
                continue;
            start = Words[w].Segments.front();
            nextWord = w + 1;
        }
        // Starts that were found do not run backwards: an earlier one is raised to the last. A
        // part without a start leaves last untouched.
        if (start >= 0 && start < last)
            start = last;
        if (start >= 0)
            last = start;
        out.push_back(start);
    }
    return out;
}

} // namespace runtime
