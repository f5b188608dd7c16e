/*
 * Splits the text of another SpeechText into syllables, or into words when no syllabifier is
 * given, and attaches to each a pause in milliseconds. Next takes one chunk from the inner source,
 * has Cut record where its pieces start and end, then hands out one piece per call until the chunk
 * is used up. Text, positions and UTF-8 bytes are sliced together, so a piece still maps to the
 * caller's text. ScanPauseSamples turns a pause into a sample count that shrinks as the speaking
 * rate grows.
 */
#include "scan_text.h"

#include <algorithm>

#include "espeak_worker.h"
#include "syllables.h"
#include "wave_file.h"

namespace runtime {

namespace {

bool IsBlank(char32_t C)
{
    return C == U' ' || C == U'\t' || C == U'\n' || C == U'\r' || C == U'\f' || C == U'\v' || C == 0xA0 ||
           C == 0x2028 || C == 0x2029 || (C >= 0x2000 && C <= 0x200A) || C == 0x202F || C == 0x3000;
}

// What ends a sentence or a clause, where a reader stops longer.
bool EndsSentence(char32_t C)
{
    return C == U'.' || C == U'!' || C == U'?' || C == U';' || C == U':' || C == 0x2026;
}

class TScanText : public SpeechText {
public:
    TScanText(std::unique_ptr<SpeechText> Inner, std::shared_ptr<const syllables::TSyllabifier> Syllables)
        : FInner(std::move(Inner)), FSyllables(std::move(Syllables))
    {}

    bool Next(SpeechChunk &Chunk) override
    {
        // Both are zero before the first chunk, so the first call also enters here. The loop pulls
        // the next chunk once the current one's pieces are spent.
        while (FPiece >= FStarts.size()) {
            if (FInnerDone || !FInner->Next(FChunk))
                return false;
            // Remembered so that the inner source is not asked again after its last chunk.
            FInnerDone = FChunk.Last;
            Cut();
            FPiece = 0;
            if (FStarts.empty()) {
                // Nothing to split (blanks, punctuation): read as it is.
                Chunk = FChunk;
                Chunk.PauseAfter = 0;
                return true;
            }
        }
        // Pieces leave no gaps: the first takes any leading blanks, and each runs up to the start
        // of the next. With starts 2 and 8 in a text of 13 code points, the pieces are 0 to 8 and
        // 8 to 13.
        const size_t begin = FPiece == 0 ? 0 : FStarts[FPiece];
        const bool lastPiece = FPiece + 1 == FStarts.size();
        const size_t end = lastPiece ? FChunk.Text.size() : FStarts[FPiece + 1];
        Chunk.Text.assign(FChunk.Text, begin, end - begin);
        Chunk.Begin.assign(FChunk.Begin.begin() + static_cast<std::ptrdiff_t>(begin),
                           FChunk.Begin.begin() + static_cast<std::ptrdiff_t>(end));
        Chunk.End.assign(FChunk.End.begin() + static_cast<std::ptrdiff_t>(begin),
                         FChunk.End.begin() + static_cast<std::ptrdiff_t>(end));
        // begin and end count code points, so FBytes converts them to byte offsets. Its extra
        // final entry makes FBytes[end] valid for the last piece too.
        Chunk.Utf8.assign(FChunk.Utf8, FBytes[begin], FBytes[end] - FBytes[begin]);
        Chunk.Pitch = FChunk.Pitch;
        Chunk.PitchAbsolute = FChunk.PitchAbsolute;
        // Only the final piece of the final chunk may carry Last, or the reader would stop early.
        Chunk.Last = lastPiece && FChunk.Last;
        Chunk.Scanned = true;
        if (Chunk.Last) {
            Chunk.PauseAfter = 0;
        } else {
            // The blanks and signs after the syllable tell how long to stop.
            const size_t gapFrom = FPiece < FEnds.size() ? std::min(FEnds[FPiece], end) : end;
            bool sentence = false;
            for (size_t i = gapFrom; i < end; ++i)
                sentence = sentence || EndsSentence(FChunk.Text[i]);
            // lastPiece is tested first because FWordStart has no entry after the last piece.
            const bool wordEnds = lastPiece || FWordStart[FPiece + 1];
            Chunk.PauseAfter = sentence ? ScanSentencePauseMs : wordEnds ? ScanWordPauseMs : ScanSyllablePauseMs;
        }
        ++FPiece;
        return true;
    }

private:
    // Finds where the syllables (or words) of FChunk begin and end, in code points.
    void Cut()
    {
        FStarts.clear();
        FEnds.clear();
        FWordStart.clear();
        // Byte offset of every code point of the piece, and of its end.
        FBytes.clear();
        // Bytes of the form 10xxxxxx continue a code point, so only the others mark a start.
        for (size_t i = 0; i < FChunk.Utf8.size(); ++i)
            if ((static_cast<unsigned char>(FChunk.Utf8[i]) & 0xC0) != 0x80)
                FBytes.push_back(i);
        FBytes.push_back(FChunk.Utf8.size());
        // Returning with FStarts empty makes Next pass the chunk on unsplit.
        if (FBytes.size() != FChunk.Text.size() + 1)
            return; // not the piece it says it is: read it whole

        if (FSyllables) {
            // Turns a syllable's byte offset into a code point index; FBytes is ascending, as the
            // binary search needs.
            auto pointAt = [&](size_t Byte) {
                return static_cast<size_t>(std::lower_bound(FBytes.begin(), FBytes.end(), Byte) - FBytes.begin());
            };
            for (const syllables::TSyllable &s : FSyllables->Split(FChunk.Utf8)) {
                FStarts.push_back(pointAt(s.Start));
                FEnds.push_back(pointAt(s.Start + s.Length));
                FWordStart.push_back(s.WordStart);
            }
        } else {
            for (size_t i = 0; i < FChunk.Text.size(); ++i) {
                if (IsBlank(FChunk.Text[i]))
                    continue;
                const size_t start = i;
                while (i < FChunk.Text.size() && !IsBlank(FChunk.Text[i]))
                    ++i;
                FStarts.push_back(start);
                FEnds.push_back(i);
                FWordStart.push_back(true);
            }
        }
    }

    std::unique_ptr<SpeechText> FInner;
    std::shared_ptr<const syllables::TSyllabifier> FSyllables;
    SpeechChunk FChunk;
    bool FInnerDone = false;
    // FStarts, FEnds and FWordStart run in parallel, one entry per piece, in code points of
    // FChunk.
    std::vector<size_t> FStarts;
    std::vector<size_t> FEnds;
    std::vector<bool> FWordStart;
    std::vector<size_t> FBytes;
    size_t FPiece = 0;
};

} // namespace

std::unique_ptr<SpeechText> MakeScanSpeechText(std::unique_ptr<SpeechText> Inner,
                                               std::shared_ptr<const syllables::TSyllabifier> Syllables)
{
    return std::make_unique<TScanText>(std::move(Inner), std::move(Syllables));
}

uint64_t ScanPauseSamples(int PauseMs, int WordsPerMinute)
{
    if (PauseMs <= 0)
        return 0;
    // The clamp keeps an out-of-range rate from stretching or shrinking the pause beyond what the
    // speech limits allow.
    const int rate = std::clamp(WordsPerMinute, EspeakRateMin, EspeakRateMax);
    // Multiplying in 64 bits before the single division avoids overflow and early rounding. At the
    // default rate 1000 ms gives SpeechSampleRate samples; at twice that rate, if within the
    // limits, half as many.
    return static_cast<uint64_t>(PauseMs) * SpeechSampleRate * EspeakRateDefault / (1000ULL * rate);
}

} // namespace runtime
