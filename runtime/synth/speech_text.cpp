/*
 * Turns a caller's UTF-16 or 8-bit text into pieces for the synthesiser and remembers where each
 * code point stood. Two readers decode one code point at a time through Read; ChunkedText queues
 * what they deliver, and Next cuts pieces off the front of that queue. Markup is consumed while
 * reading and survives only as the pitch stamped on each queued code point. A reader only moves
 * forward, so starting again needs a new one over the same shared text. Utf16Offsets stands apart:
 * it turns byte offsets into UTF-16 ones, decoding with the same function as the 8-bit reader.
 */
#include "speech_text.h"

#include "encoding.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace runtime {

namespace {

// One code point of the caller's text, with its place and the pitch in force.
struct Unit {
    char32_t Cp;
    // Half-open range in code units or bytes, depending on the reader. It can be wider than one
    // unit: "&amp;" standing at 3 gives Begin 3 and End 8.
    uint32_t Begin;
    uint32_t End;
    int Pitch;
    bool Absolute;
};

bool IsSpace(char32_t C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == 0x0B || C == 0x0C || C == 0xA0 || C == 0x2028 ||
           C == 0x2029 || C == 0x3000;
}

bool EndsSentence(char32_t C)
{
    // A newline counts here and in IsSpace as well, so a line break can end a piece without any
    // punctuation.
    return C == '.' || C == '!' || C == '?' || C == ';' || C == ':' || C == 0x2026 || C == 0x3002 || C == '\n';
}

// A piece never holds a NUL: the synthesiser would take it for the end.
void AppendUtf8(std::string &Out, char32_t C)
{
    platform::encoding::AppendUtf8(Out, C == 0 ? U' ' : C);
}

// Reads code points from a source and cuts them into chunks.
class ChunkedText : public SpeechText {
public:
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
        // Only a piece that is full while more text waits needs a good place to end. A cut made by
        // a pitch change is already exact, and the tail of the text goes out whole.
        if (cut == limit && FPending.size() > cut)
            cut = BestCut(cut);

        Chunk.Utf8.clear();
        Chunk.Text.clear();
        Chunk.Begin.clear();
        Chunk.End.clear();
        Chunk.Pitch = FPending[0].Pitch;
        Chunk.PitchAbsolute = FPending[0].Absolute;
        for (size_t i = 0; i < cut; ++i) {
            // Text keeps a NUL that Utf8 shows as a blank; both count as one code point, so index
            // i means the same character in all four members.
            AppendUtf8(Chunk.Utf8, FPending[i].Cp);
            Chunk.Text.push_back(FPending[i].Cp);
            Chunk.Begin.push_back(FPending[i].Begin);
            Chunk.End.push_back(FPending[i].End);
        }
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(cut));
        Fill(1);
        // The look-ahead leaves at least one code point behind unless the source has run dry, so
        // an empty queue here does mean the end of the text.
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
            // Characters before FFrom still pass through Read, because the tags among them set the
            // pitch. A character that starts before FFrom and ends after it is dropped whole.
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
        // Cuts in the first quarter are refused, so an early full stop does not yield a tiny
        // piece: with a limit of 400 the shortest cut made here is 101.
        const size_t floor = Limit / 4;
        for (size_t i = Limit; i > floor; --i) {
            // Searching backwards finds the latest sentence end. The blank is required so that the
            // point in "3.5" does not count. With a full stop at 199, blanks at 200 and 201 and a
            // letter at 202, i stops at 200 and the cut becomes 202. Reading index Limit is valid
            // because the caller has checked that more than Limit code points wait.
            if (IsSpace(FPending[i].Cp) && !IsSpace(FPending[i - 1].Cp)) {
                size_t j = i - 1;
                if (EndsSentence(FPending[j].Cp) || FPending[i].Cp == '\n')
                    return Through(i, Limit);
            }
        }
        // The blank stays at the end of this piece, so the next one starts with whatever follows
        // it.
        for (size_t i = Limit; i > floor; --i)
            if (IsSpace(FPending[i - 1].Cp))
                return i;
        // One unbroken run is split inside a word. The cut is never 0, so Next always makes
        // progress.
        return Limit;
    }

    // Extends a cut over the blanks that follow it, up to the limit.
    size_t Through(size_t I, size_t Limit) const
    {
        while (I < Limit && IsSpace(FPending[I].Cp))
            ++I;
        return I;
    }

    std::deque<Unit> FPending;
    bool FDone = false;
    bool FFirst = true;
};

class Utf16Text : public ChunkedText {
public:
    Utf16Text(std::shared_ptr<const std::u16string> Text, bool Xml, uint32_t From) : FHeld(std::move(Text)), FXml(Xml)
    {
        FFrom = From;
    }

protected:
    bool Read(Unit &Out) override
    {
        while (FPos < FText.size()) {
            const char16_t c = FText[FPos];
            // A tag yields no code point, so the loop goes on to what follows it. When TakeTag
            // refuses, FPos has not moved and the '<' is read below as an ordinary character.
            if (FXml && c == u'<' && TakeTag())
                continue;
            Out.Pitch = FPitch.empty() ? 0 : FPitch.back().first;
            Out.Absolute = !FPitch.empty() && FPitch.back().second;
            // Taken before TakeEntity, which moves FPos past the semicolon.
            Out.Begin = static_cast<uint32_t>(FPos);
            if (FXml && c == u'&' && TakeEntity(Out.Cp)) {
                Out.End = static_cast<uint32_t>(FPos);
                return true;
            }
            if (c >= 0xD800 && c <= 0xDBFF && FPos + 1 < FText.size() && FText[FPos + 1] >= 0xDC00 &&
                FText[FPos + 1] <= 0xDFFF) {
                // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                Out.Cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (FText[FPos + 1] - 0xDC00);
                FPos += 2;
            } else {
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
            // Without this check the narrowing cast below could make a digit of another character:
            // U+0131 would become 0x31, which is '1'.
            if (c > 0x7F)
                return false;
            ascii += static_cast<char>(c);
        }
        char *end = nullptr;
        const long v = std::strtol(ascii.c_str(), &end, 10);
        if (ascii.empty() || *end != '\0')
            return false;
        // Clamped while still a long, so a huge number, which strtol returns as the limit of long,
        // cannot wrap when cast to int.
        Value = static_cast<int>(std::clamp(v, -1000L, 1000L));
        return true;
    }

    // At a '<': reads a well-formed tag and applies it; false (nothing read)
    // when what follows is not one.
    bool TakeTag()
    {
        // The scan uses its own cursor and FPos is set only once the closing '>' is found, so each
        // refusal on the way leaves the text unread.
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
            // A '<' inside a value makes the tag malformed, which also keeps a stray quote from
            // swallowing the markup after it.
            while (p < n && FText[p] != quote && FText[p] != u'<')
                ++p;
            if (p >= n || FText[p] != quote)
                return false;
            attrs.emplace_back(std::move(attr), FText.substr(vs, p - vs));
            ++p;
        }
        const bool empty = FText[p] == u'/';
        FPos = p + (empty ? 2 : 1);

        if (name != u"PITCH")
            return true;
        if (closing) {
            // A closing tag with no open scope is consumed without effect.
            if (!FPitch.empty())
                FPitch.pop_back();
            return true;
        }
        int current = FPitch.empty() ? 0 : FPitch.back().first;
        bool absolute = !FPitch.empty() && FPitch.back().second;
        // Attributes apply in the order written. Inside a pitch of 4, MIDDLE="3" gives 7, while
        // ABSMIDDLE="3" gives 3 and makes it absolute; a MIDDLE nested in that adds to it and
        // stays absolute. Unreadable values are skipped.
        for (const auto &[attr, value] : attrs) {
            int v = 0;
            if (!ParseInt(value, v))
                continue;
            if (attr == u"MIDDLE") {
                current += v;
            } else if (attr == u"ABSMIDDLE") {
                current = v;
                absolute = true;
            }
        }
        // Clamped before it is stored, so nested tags count from the clamped value: 8 with
        // MIDDLE="5" is kept as 10, and an inner MIDDLE="-3" then gives 7.
        current = std::clamp(current, -10, 10);
        if (empty) {
            // An empty element changes the pitch for the rest of the enclosing scope.
            if (FPitch.empty())
                FPitch.emplace_back(current, absolute);
            else
                FPitch.back() = {current, absolute};
        } else {
            // Pushed even when no attribute changed anything, so that the matching closing tag
            // removes this entry and not the enclosing one.
            FPitch.emplace_back(current, absolute);
        }
        return true;
    }

    // At a '&': reads an entity into Cp; false (nothing read) when there is none.
    bool TakeEntity(char32_t &Cp)
    {
        const size_t semi = FText.find(u';', FPos + 1);
        // Leaves room for nine characters between '&' and ';', enough for "#x10FFFF", and stops a
        // plain '&' from pairing with a distant semicolon.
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
                // Checked after every digit, so v is at most 0x10FFFF before the next
                // multiplication and cannot overflow 32 bits.
                if (v > 0x10FFFF)
                    return false;
            }
            Cp = (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : v;
            FPos = semi + 1;
            return true;
        }
        return false;
    }

    // Shared with the caller, who keeps it for a reading that starts again:
    // a long text is never copied for a reading.
    const std::shared_ptr<const std::u16string> FHeld;
    // Must stay declared after FHeld: members are initialised in declaration order, and this binds
    // to the string FHeld points to. The pointer must not be null.
    const std::u16string &FText = *FHeld;
    const bool FXml;
    size_t FPos = 0;
    // Open pitch scopes, innermost last, as value and absolute flag. Empty means the voice's own
    // pitch, relative 0.
    std::vector<std::pair<int, bool>> FPitch;
};

class BytesText : public ChunkedText {
public:
    explicit BytesText(std::shared_ptr<const std::string> Text, uint32_t From = 0) : FHeld(std::move(Text))
    {
        FFrom = From;
    }

protected:
    bool Read(Unit &Out) override
    {
        if (FPos >= FText.size())
            return false;
        // The pitch is the same throughout, so only length and sentence ends divide 8-bit text.
        Out.Pitch = 0;
        Out.Absolute = false;
        Out.Begin = static_cast<uint32_t>(FPos);
        const platform::encoding::TCharacter c = platform::encoding::ReadUtf8OrWindows1252(FText, FPos);
        Out.Cp = c.CodePoint;
        FPos += c.Length;
        Out.End = static_cast<uint32_t>(FPos);
        return true;
    }

private:
    const std::shared_ptr<const std::string> FHeld; // as for Utf16Text
    const std::string &FText = *FHeld;
    size_t FPos = 0;
};

} // namespace

Utf16Offsets::Utf16Offsets(std::string Text) : FText(std::move(Text)) {}

uint32_t Utf16Offsets::UnitsAt(uint32_t ByteOffset)
{
    // The count only runs forwards, so a smaller offset starts over from the beginning. This also
    // happens when an offset inside a character is asked twice, as FBytes already stands past it;
    // the answer is the same.
    if (ByteOffset < FBytes) {
        FBytes = 0;
        FUnits = 0;
    }
    // An offset beyond the text stops at its end and gives the length of the whole text in units.
    while (FBytes < ByteOffset && FBytes < FText.size()) {
        const platform::encoding::TCharacter c = platform::encoding::ReadUtf8OrWindows1252(FText, FBytes);
        FBytes += static_cast<uint32_t>(c.Length);
        FUnits += c.CodePoint >= 0x10000 ? 2 : 1;
    }
    return FUnits;
}

std::unique_ptr<SpeechText> MakeUtf16SpeechText(std::shared_ptr<const std::u16string> Text, bool Xml, uint32_t From)
{
    return std::make_unique<Utf16Text>(std::move(Text), Xml, From);
}

std::unique_ptr<SpeechText> MakeUtf16SpeechText(std::u16string Text, bool Xml, uint32_t From)
{
    return MakeUtf16SpeechText(std::make_shared<const std::u16string>(std::move(Text)), Xml, From);
}

std::unique_ptr<SpeechText> MakeBytesSpeechText(std::shared_ptr<const std::string> Text, uint32_t From)
{
    return std::make_unique<BytesText>(std::move(Text), From);
}

std::unique_ptr<SpeechText> MakeBytesSpeechText(std::string Text, uint32_t From)
{
    return MakeBytesSpeechText(std::make_shared<const std::string>(std::move(Text)), From);
}

} // namespace runtime
