/*
 * Answers questions about positions by binary search in sorted lists built from the raw text. The
 * constructor fills the word, image and break lists once, while the sentence list waits for the
 * first SentenceAt() call, which stores it from a const method. TextOf() is the exception: it
 * walks the span it copies. The lists hold positions in FRaw, so they stay right as long as FRaw
 * is not changed after construction.
 */
#include "TextIndex.h"

#include "WordSplitter.h"

#include <unicode/ubrk.h>

#include <algorithm>

namespace {
// Text is a copy, and each marker is replaced one unit for one, so the boundaries found are also
// positions in the caller's text.
std::vector<int> FindSentenceStarts(QString Text)
{
    // Table-cell markers end a sentence like a paragraph does.
    for (QChar &c : Text)
        if (c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar(0x2029);
    // The 0 is there even for empty text, so SentenceAt() can step back from upper_bound().
    std::vector<int> starts{0};
    UErrorCode status = U_ZERO_ERROR;
    // "ss=standard": ICU's list of Italian abbreviations does not end sentences.
    UBreakIterator *it = ubrk_open(UBRK_SENTENCE, "it@ss=standard", reinterpret_cast<const UChar *>(Text.utf16()),
                                   static_cast<int32_t>(Text.size()), &status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so it must be reset before the second
        // try.
        status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_SENTENCE, "it", reinterpret_cast<const UChar *>(Text.utf16()),
                       static_cast<int32_t>(Text.size()), &status);
    }
    if (U_FAILURE(status) || it == nullptr)
        return starts; // no rules: the text is one sentence
    // The boundary at the end of the text starts no sentence and is left out: "Ciao. Vieni." has
    // boundaries 6 and 12 and gives starts 0 and 6.
    for (int32_t b = ubrk_next(it); b != UBRK_DONE && b < Text.size(); b = ubrk_next(it))
        starts.push_back(b);
    ubrk_close(it);
    return starts;
}

bool EndsNothing(QChar C)
{
    return C.isSpace() || TTextIndex::IsBreak(C) || C.unicode() < 32;
}
} // namespace

bool TTextIndex::IsBreak(QChar C)
{
    const char16_t u = C.unicode();
    return u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

TTextIndex::TTextIndex(QString Raw) : FRaw(std::move(Raw))
{
    const int n = Length();
    FWords = WordSplitter::Split(FRaw);
    for (int i = 0; i < n; ++i) {
        const QChar c = FRaw[i];
        if (IsUnread(c)) {
            FImageAdj.push_back(i - static_cast<int>(FImages.size()));
            FImages.push_back(i);
        } else if (IsBreak(c)) {
            FBreaks.push_back(i);
        }
    }
}

QString TTextIndex::TextOf(int From, int To) const
{
    From = std::clamp(From, 0, Length());
    To = std::clamp(To, From, Length());
    QString out;
    out.reserve(To - From + 8);
    for (int i = From; i < To; ++i) {
        const QChar c = FRaw[i];
        if (IsBreak(c))
            out += QStringLiteral("\r\n");
        else if (!IsUnread(c))
            out += c;
    }
    return out;
}

TTextCounts TTextIndex::CountsBetween(int From, int To) const
{
    if (To <= From)
        return {};
    auto count = [&](const std::vector<int> &V) {
        // Counts positions p with From <= p < To, as both ends use lower_bound().
        return static_cast<int>(std::lower_bound(V.begin(), V.end(), To) - std::lower_bound(V.begin(), V.end(), From));
    };
    return {count(FImages), count(FBreaks)};
}

int TTextIndex::PositionOfTextOffset(int From, int Offset) const
{
    const int n = Length();
    From = std::clamp(From, 0, n);
    const int before = static_cast<int>(std::lower_bound(FImages.begin(), FImages.end(), From) - FImages.begin());
    // Text characters before the wanted one, counted from the start.
    const long target = static_cast<long>(From) - before + std::max(Offset, 0);
    // An image whose adjusted value equals target lies just before the wanted character and is
    // stepped over too. With images at 1 and 3 in a text of 5, FImageAdj is {1, 2}; From 0 and
    // Offset 1 give target 1, k 1 and position 2.
    const long k = std::upper_bound(FImageAdj.begin(), FImageAdj.end(), target,
                                    [](long T, int A) { return T < static_cast<long>(A); }) -
                   FImageAdj.begin();
    return static_cast<int>(std::min<long>(target + k, n));
}

std::pair<int, int> TTextIndex::WordAt(int Pos) const
{
    const int n = Length();
    if (FWords.empty() || Pos >= n)
        return {n, n};
    Pos = std::max(Pos, 0);
    // Stepping back is valid because Split() starts the first word at 0 and Pos is not negative
    // here.
    const auto it = std::upper_bound(FWords.begin(), FWords.end(), Pos) - 1;
    const int end = (it + 1 == FWords.end()) ? n : *(it + 1);
    return {*it, end};
}

bool TTextIndex::IsBlankWord(int Pos) const
{
    const auto [s, e] = WordAt(Pos);
    return WordSplitter::IsBlank(FRaw, s, e);
}

std::pair<int, int> TTextIndex::SentenceAt(int Pos) const
{
    if (FSentences.empty())
        FSentences = FindSentenceStarts(FRaw);
    const int length = Length();
    // Unlike WordAt(), a position past the end gets the last sentence. The inner max() keeps the
    // clamp range valid for empty text.
    Pos = std::clamp(Pos, 0, std::max(length - 1, 0));
    const auto next = std::upper_bound(FSentences.begin(), FSentences.end(), Pos);
    const int start = *(next - 1);
    int end = next == FSentences.end() ? length : *next;
    // Pos itself may lie in the blanks cut off here, beyond the returned end. A sentence of
    // nothing but blanks becomes (start, start).
    while (end > start && EndsNothing(FRaw[end - 1]))
        --end;
    return {start, end};
}
