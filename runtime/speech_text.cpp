/*
 * Turns a caller's text into pieces for the espeak-ng worker, with each code point keeping its
 * place in the caller's text. Next pulls code points through the virtual Read into a queue,
 * chooses a cut and writes UTF-8 with one begin and one end offset per code point; the worker
 * calls it until a piece is marked Last. Utf16Text follows pitch tags and entities as it reads,
 * while BytesText decodes UTF-8 and falls back to Windows-1252 for single bytes. AnsiToUtf16 and
 * Utf16Offsets use the same byte reader, so they agree with the spoken text on where characters
 * begin and end.
 */
#include "speech_text.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace runtime {

namespace {

// One code point of the caller's text, with its place and the pitch in force.
struct Unit {
    char32_t Cp;
    // Begin and End are a half-open range in the caller's own units: UTF-16 units for Utf16Text,
    // bytes for BytesText. An entity or a surrogate pair is one Unit that covers several of them.
    uint32_t Begin;
    uint32_t End;
    int Pitch;
    // When set, Pitch replaces the pitch of the voice settings instead of adding to it. The worker
    // computes 50 + Pitch * 5 in that case, so 4 gives 70 whatever the settings say.
    bool Absolute;
};

bool IsSpace(char32_t C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == 0x0B || C == 0x0C || C == 0xA0 || C == 0x2028 ||
           C == 0x2029 || C == 0x3000;
}

bool EndsSentence(char32_t C)
{
    return C == '.' || C == '!' || C == '?' || C == ';' || C == ':' || C == 0x2026 || C == 0x3002 || C == '\n';
}

void AppendUtf8(std::string &Out, char32_t C)
{
    // The worker passes the piece on as a zero-terminated string, so a zero inside it would end
    // the speech early. It becomes a blank rather than being dropped, which keeps one character
    // per offset entry.
    if (C == 0)
        C = ' ';
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        // Surrogate values would be encoded here like any other number; callers have to replace
        // them first, as both Read methods and Utf16ToAnsi do.
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// Reads code points from a source and cuts them into chunks.
class ChunkedText : public SpeechText {
public:
    // Fills the queue to one code point past the limit, cuts at a pitch change if there is one and
    // otherwise at a good break, then looks ahead again to set Last. Returns false with Chunk
    // untouched when nothing is left to speak, as for an empty text or one made of tags alone.
    bool Next(SpeechChunk &Chunk) override
    {
        const size_t limit = FFirst ? SpeechFirstChunkMax : SpeechChunkMax;
        FFirst = false;
        Fill(limit);
        if (FPending.empty())
            return false;
        size_t cut = std::min(FPending.size(), limit);
        // A change of pitch always ends a piece: one synthesis call, one pitch.
        for (size_t i = 1; i < cut; ++i) {
            if (FPending[i].Pitch != FPending[0].Pitch || FPending[i].Absolute != FPending[0].Absolute) {
                cut = i;
                break;
            }
        }
        // A cut shortened by a pitch change stays as it is. BestCut looks at the code point just
        // behind the limit, so it may run only when more than limit code points are waiting.
        if (cut == limit && FPending.size() > cut)
            cut = BestCut(cut);

        // The worker hands in the same chunk again and again, so the previous piece's content has
        // to be emptied before appending.
        Chunk.Utf8.clear();
        Chunk.Begin.clear();
        Chunk.End.clear();
        Chunk.Pitch = FPending[0].Pitch;
        Chunk.PitchAbsolute = FPending[0].Absolute;
        for (size_t i = 0; i < cut; ++i) {
            AppendUtf8(Chunk.Utf8, FPending[i].Cp);
            Chunk.Begin.push_back(FPending[i].Begin);
            Chunk.End.push_back(FPending[i].End);
        }
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(cut));
        // Only reading on can tell whether this piece is the last: closing tags at the end of the
        // text yield no code point, so an unread remainder does not mean there is more to speak.
        Fill(1);
        Chunk.Last = FPending.empty();
        return true;
    }

protected:
    // Appends the next code point of the source to Out; false at the end.
    virtual bool Read(Unit &Out) = 0;

    // Characters that stand before it are read but not spoken.
    uint32_t FFrom = 0;

private:
    // Reads ahead until Limit + 1 code points wait (one more than a piece
    // takes, to see whether the text goes on) or the text ends.
    void Fill(size_t Limit)
    {
        Unit u;
        while (FPending.size() <= Limit && !FDone) {
            // Skipped characters still pass through Read, so pitch tags that stand before FFrom
            // are in force for the first character spoken. A character that begins before FFrom is
            // dropped whole, even if it ends behind it.
            if (!Read(u))
                FDone = true;
            else if (u.Begin >= FFrom)
                FPending.push_back(u);
        }
    }

    // Where to end a full piece: after the last sentence end (and the blanks
    // after it), else after the last blank, else at the limit.
    size_t BestCut(size_t Limit) const
    {
        // Breaks in the first quarter are ignored so that a piece does not become very short. The
        // result is always above this floor, hence at least 1, and Next makes progress with each
        // piece.
        const size_t floor = Limit / 4;
        // Example with a limit of 12 and "Hi there. Go on": the blank at 12 follows an "o" and
        // does not count, the one at 9 follows the full stop, and Through moves the cut over it to
        // 10. The piece is "Hi there. " and the next begins with "Go".
        for (size_t i = Limit; i > floor; --i) {
            if (IsSpace(FPending[i].Cp) && !IsSpace(FPending[i - 1].Cp)) {
                size_t j = i - 1;
                if (EndsSentence(FPending[j].Cp) || FPending[i].Cp == '\n')
                    return Through(i, Limit);
            }
        }
        for (size_t i = Limit; i > floor; --i)
            if (IsSpace(FPending[i - 1].Cp))
                return i;
        return Limit;
    }

    // Extends a cut over the blanks that follow it, up to the limit.
    size_t Through(size_t I, size_t Limit) const
    {
        while (I < Limit && IsSpace(FPending[I].Cp))
            ++I;
        return I;
    }

    // Code points read but not yet handed out. They carry the pitch that was in force when they
    // were read, since the reader may already be past later tags.
    std::deque<Unit> FPending;
    bool FDone = false;
    bool FFirst = true;
};

class Utf16Text : public ChunkedText {
public:
    Utf16Text(std::u16string Text, bool Xml, uint32_t From) : FText(std::move(Text)), FXml(Xml) { FFrom = From; }

protected:
    // Yields one code point per call and passes over tags without yielding anything. With FXml
    // off, '<' and '&' are ordinary characters.
    bool Read(Unit &Out) override
    {
        while (FPos < FText.size()) {
            const char16_t c = FText[FPos];
            // TakeTag moves FPos only on success; otherwise the '<' falls through and is spoken as
            // text, as in "a < b".
            if (FXml && c == u'<' && TakeTag())
                continue;
            Out.Pitch = FPitch.empty() ? 0 : FPitch.back().first;
            Out.Absolute = !FPitch.empty() && FPitch.back().second;
            Out.Begin = static_cast<uint32_t>(FPos);
            if (FXml && c == u'&' && TakeEntity(Out.Cp)) {
                Out.End = static_cast<uint32_t>(FPos);
                return true;
            }
            if (c >= 0xD800 && c <= 0xDBFF && FPos + 1 < FText.size() && FText[FPos + 1] >= 0xDC00 &&
                FText[FPos + 1] <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                Out.Cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (FText[FPos + 1] - 0xDC00);
                FPos += 2;
            } else {
                // A surrogate without its partner is no character and has no UTF-8 form, so U+FFFD
                // takes its place and still covers one unit.
                Out.Cp = (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
                FPos += 1;
            }
            Out.End = static_cast<uint32_t>(FPos);
            return true;
        }
        return false;
    }

private:
    static bool IsNameChar(char16_t C)
    {
        return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' ||
               C == u'-' || C == u':';
    }
    static bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }
    // Changes ASCII letters only, which is enough to match tag and attribute names in either case.
    static std::u16string Upper(std::u16string S)
    {
        for (auto &c : S)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 32);
        return S;
    }
    static bool ParseInt(const std::u16string &S, int &Value)
    {
        std::string ascii;
        for (char16_t c : S) {
            if (c > 0x7F)
                return false;
            ascii += static_cast<char>(c);
        }
        char *end = nullptr;
        const long v = std::strtol(ascii.c_str(), &end, 10);
        if (ascii.empty() || *end != '\0')
            return false;
        // Clamped while still a long, so a huge number cannot wrap when narrowed to int. Values
        // far outside the pitch range survive here and are limited after all attributes are added
        // up.
        Value = static_cast<int>(std::clamp(v, -1000L, 1000L));
        return true;
    }

    // At a '<': reads a well-formed tag and applies it; false (nothing read)
    // when what follows is not one.
    bool TakeTag()
    {
        size_t p = FPos + 1;
        const size_t n = FText.size();
        bool closing = false;
        if (p < n && FText[p] == u'/') {
            closing = true;
            ++p;
        }
        const size_t nameStart = p;
        while (p < n && IsNameChar(FText[p]))
            ++p;
        if (p == nameStart)
            return false;
        const std::u16string name = Upper(FText.substr(nameStart, p - nameStart));
        std::vector<std::pair<std::u16string, std::u16string>> attrs;
        for (;;) {
            while (p < n && IsBlank(FText[p]))
                ++p;
            if (p >= n)
                return false;
            if (FText[p] == u'>' || (FText[p] == u'/' && p + 1 < n && FText[p + 1] == u'>'))
                break;
            if (closing)
                return false;
            const size_t an = p;
            while (p < n && IsNameChar(FText[p]))
                ++p;
            if (p == an)
                return false;
            std::u16string attr = Upper(FText.substr(an, p - an));
            while (p < n && IsBlank(FText[p]))
                ++p;
            if (p >= n || FText[p] != u'=')
                return false;
            ++p;
            while (p < n && IsBlank(FText[p]))
                ++p;
            if (p >= n || (FText[p] != u'"' && FText[p] != u'\''))
                return false;
            const char16_t quote = FText[p++];
            const size_t vs = p;
            // Stopping at '<' keeps an unclosed quote from swallowing the tags after it; the tag
            // is then rejected and read as text.
            while (p < n && FText[p] != quote && FText[p] != u'<')
                ++p;
            if (p >= n || FText[p] != quote)
                return false;
            attrs.emplace_back(std::move(attr), FText.substr(vs, p - vs));
            ++p;
        }
        const bool empty = FText[p] == u'/';
        // The first change to FPos, made once the whole tag has proved well-formed, so each
        // earlier return leaves the text unread. Tags other than PITCH are consumed without
        // effect.
        FPos = p + (empty ? 2 : 1);

        if (name != u"PITCH")
            return true;
        if (closing) {
            // A closing tag with no open element is ignored.
            if (!FPitch.empty())
                FPitch.pop_back();
            return true;
        }
        // A new element starts from the pitch around it: MIDDLE="3" inside MIDDLE="5" gives 8.
        // Inside an ABSMIDDLE element the result stays absolute.
        int current = FPitch.empty() ? 0 : FPitch.back().first;
        bool absolute = !FPitch.empty() && FPitch.back().second;
        for (const auto &[attr, value] : attrs) {
            int v = 0;
            // An unreadable value is skipped, but the element still gets its entry below, so that
            // its closing tag does not remove the enclosing one.
            if (!ParseInt(value, v))
                continue;
            if (attr == u"MIDDLE") {
                current += v;
            } else if (attr == u"ABSMIDDLE") {
                current = v;
                absolute = true;
            }
        }
        current = std::clamp(current, -10, 10);
        if (empty) {
            // An empty element changes the pitch for the rest of the enclosing scope.
            if (FPitch.empty())
                FPitch.emplace_back(current, absolute);
            else
                FPitch.back() = {current, absolute};
        } else {
            FPitch.emplace_back(current, absolute);
        }
        return true;
    }

    // At a '&': reads an entity into Cp; false (nothing read) when there is none.
    bool TakeEntity(char32_t &Cp)
    {
        const size_t semi = FText.find(u';', FPos + 1);
        // Limits the body to nine characters, so a lone '&' is not paired with a semicolon far
        // along in the text.
        if (semi == std::u16string::npos || semi - FPos > 10)
            return false;
        const std::u16string body = FText.substr(FPos + 1, semi - FPos - 1);
        static const std::pair<const char16_t *, char32_t> named[] = {
            {u"lt", '<'}, {u"gt", '>'}, {u"amp", '&'}, {u"quot", '"'}, {u"apos", '\''}};
        for (const auto &[entity, value] : named) {
            if (body == entity) {
                Cp = value;
                FPos = semi + 1;
                return true;
            }
        }
        if (body.size() >= 2 && body[0] == u'#') {
            const bool hex = body[1] == u'x' || body[1] == u'X';
            char32_t v = 0;
            size_t i = hex ? 2 : 1;
            if (i >= body.size())
                return false;
            for (; i < body.size(); ++i) {
                const char16_t c = body[i];
                int d;
                if (c >= u'0' && c <= u'9')
                    d = c - u'0';
                else if (hex && c >= u'a' && c <= u'f')
                    d = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F')
                    d = c - u'A' + 10;
                else
                    return false;
                v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
                // Checking after each digit keeps v small enough that the next multiplication
                // cannot overflow 32 bits. For "&#x41;" v goes from 4 to 4 * 16 + 1 = 65, the
                // letter A.
                if (v > 0x10FFFF)
                    return false;
            }
            Cp = (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : v;
            FPos = semi + 1;
            return true;
        }
        return false;
    }

    const std::u16string FText;
    const bool FXml;
    size_t FPos = 0;
    // The open pitch elements, innermost last: the value, from -10 to 10, and whether it is
    // absolute. Empty means no change to the settings' pitch.
    std::vector<std::pair<int, bool>> FPitch;
};

class BytesText : public ChunkedText {
public:
    explicit BytesText(std::string Text, uint32_t From = 0) : FText(std::move(Text)) { FFrom = From; }
    // Gives direct access to the decoder for the conversions below, bypassing the queue and FFrom.
    bool ReadNext(Unit &Out) { return Read(Out); }

protected:
    bool Read(Unit &Out) override
    {
        if (FPos >= FText.size())
            return false;
        Out.Pitch = 0;
        Out.Absolute = false;
        Out.Begin = static_cast<uint32_t>(FPos);
        const auto b0 = static_cast<uint8_t>(FText[FPos]);
        size_t len = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
        }
        // A stray continuation byte leaves len at 0 and a cut-off sequence runs past the end; both
        // fail here, before the loop would read beyond the text.
        bool valid = len > 0 && FPos + len <= FText.size();
        for (size_t i = 1; valid && i < len; ++i) {
            const auto b = static_cast<uint8_t>(FText[FPos + i]);
            if ((b & 0xC0) != 0x80)
                valid = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (valid) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
            if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                valid = false;
        }
        // Only the first byte is taken as Windows-1252, and decoding resumes at the next one. In
        // E9 74 the E9 announces three bytes that are not there, so it becomes U+00E9 and the 74
        // is read as "t".
        if (!valid) {
            len = 1;
            cp = Windows1252ToUnicode(b0);
        }
        Out.Cp = cp;
        FPos += len;
        Out.End = static_cast<uint32_t>(FPos);
        return true;
    }

private:
    const std::string FText;
    size_t FPos = 0;
};

} // namespace

char32_t Windows1252ToUnicode(uint8_t B)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (B >= 0x80 && B < 0xA0)
        return high[B - 0x80];
    return B;
}

std::u16string AnsiToUtf16(const std::string &Text)
{
    std::u16string out;
    // Enough for any input: a unit needs at least one byte, and the four-byte forms give only two
    // units.
    out.reserve(Text.size());
    BytesText reader(Text);
    Unit u;
    while (reader.ReadNext(u)) {
        if (u.Cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((u.Cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((u.Cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(u.Cp);
        }
    }
    return out;
}

// Writes UTF-8, which AnsiToUtf16 reads back.
std::string Utf16ToAnsi(const std::u16string &Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // AppendUtf8 would turn a zero into a blank; here it has to survive as a zero byte.
        if (c == 0) {
            out += '\0';
            continue;
        }
        AppendUtf8(out, c);
    }
    return out;
}

struct Utf16Offsets::Reader {
    // Bytes holds its own copy of the text, so a reader stays usable when the Utf16Offsets object
    // is moved.
    explicit Reader(const std::string &Text) : Bytes(Text) {}
    BytesText Bytes;
};

Utf16Offsets::Utf16Offsets(std::string Text) : FText(std::move(Text)) {}
// The destructor and moves are defined here because Reader is a complete type only in this file.
Utf16Offsets::~Utf16Offsets() = default;
Utf16Offsets::Utf16Offsets(Utf16Offsets &&) noexcept = default;
Utf16Offsets &Utf16Offsets::operator=(Utf16Offsets &&) noexcept = default;

// Counts the UTF-16 units before ByteOffset, going on from where the last call stopped, so rising
// offsets cost one pass in total and a smaller one starts again. An offset inside a character
// counts it whole: in "a" followed by C3 A9, offset 2 gives 2 units. Past the end the result is
// the total.
uint32_t Utf16Offsets::UnitsAt(uint32_t ByteOffset)
{
    if (!FReader || ByteOffset < FBytes) {
        FReader = std::make_unique<Reader>(FText);
        FBytes = 0;
        FUnits = 0;
    }
    Unit u;
    while (FBytes < ByteOffset && FReader->Bytes.ReadNext(u)) {
        FBytes = u.End;
        FUnits += u.Cp >= 0x10000 ? 2 : 1;
    }
    return FUnits;
}

// From is in UTF-16 units of Text, markup included.
std::unique_ptr<SpeechText> MakeUtf16SpeechText(std::u16string Text, bool Xml, uint32_t From)
{
    return std::make_unique<Utf16Text>(std::move(Text), Xml, From);
}

// From is a byte offset, and there is no markup: tags in Text are spoken as they stand.
std::unique_ptr<SpeechText> MakeBytesSpeechText(std::string Text, uint32_t From)
{
    return std::make_unique<BytesText>(std::move(Text), From);
}

} // namespace runtime
