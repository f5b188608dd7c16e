#include "SwapCore.h"

#include <algorithm>
#include <cstring>

namespace htmswap {

namespace {

// Finds the next position holding either of two bytes. Each byte's next
// position is remembered until the caller passes it, so a byte that is rare
// (or missing) is not searched for again at every call: the whole text costs
// two memchr passes at most.
class TTwoByteFinder {
public:
    TTwoByteFinder(std::string_view Text, unsigned char A, unsigned char B)
        : FText(Text), FA(A), FB(B), FNextA(Find(A, 0)), FNextB(A == B ? FNextA : Find(B, 0))
    {}

    // The first position >= From holding A or B, or the text's size.
    std::size_t Next(std::size_t From)
    {
        if (FNextA < From)
            FNextA = Find(FA, From);
        if (FA == FB)
            return FNextA;
        if (FNextB < From)
            FNextB = Find(FB, From);
        return std::min(FNextA, FNextB);
    }

private:
    std::size_t Find(unsigned char C, std::size_t From) const
    {
        if (From >= FText.size())
            return FText.size();
        const void *Hit = std::memchr(FText.data() + From, C, FText.size() - From);
        return Hit ? static_cast<std::size_t>(static_cast<const char *>(Hit) - FText.data()) : FText.size();
    }

    std::string_view FText;
    unsigned char FA, FB;
    std::size_t FNextA, FNextB;
};

unsigned char LowerOf(unsigned char Folded)
{
    return (Folded >= 'A' && Folded <= 'Z') ? static_cast<unsigned char>(Folded + ('a' - 'A')) : Folded;
}

} // namespace

TLineReplacer::TLineReplacer(std::string_view Search, std::string_view Replacement, std::size_t WorkAllowance,
                             TCase Case)
    : FSearch(Search), FReplacement(Replacement), FWorkAllowance(WorkAllowance), FFold(Case == TCase::Ignored)
{
    FPattern.resize(FSearch.size());
    std::transform(FSearch.begin(), FSearch.end(), FPattern.begin(),
                   [this](char C) { return static_cast<char>(Fold(static_cast<unsigned char>(C))); });

    // Border table of the folded pattern (Knuth-Morris-Pratt).
    FBorder.assign(FPattern.size(), 0);
    std::size_t K = 0;
    for (std::size_t I = 1; I < FPattern.size(); ++I) {
        while (K > 0 && FPattern[I] != FPattern[K])
            K = FBorder[K - 1];
        if (FPattern[I] == FPattern[K])
            ++K;
        FBorder[I] = static_cast<std::uint32_t>(K);
    }

    // Would the inserted text always hold a new occurrence?
    if (!FPattern.empty()) {
        std::size_t State = 0;
        for (unsigned char C : FReplacement) {
            State = Step(State, C);
            if (State == FPattern.size()) {
                FSearchInserted = false;
                break;
            }
        }
    }
}

std::size_t TLineReplacer::Step(std::size_t State, unsigned char C) const
{
    const char F = static_cast<char>(Fold(C));
    while (State > 0 && FPattern[State] != F)
        State = FBorder[State - 1];
    if (FPattern[State] == F)
        ++State;
    return State;
}

TLineReplacer::TResult TLineReplacer::ReplaceLine(std::string_view Line, std::string &Out)
{
    const std::size_t M = FPattern.size();
    if (M == 0 || Line.size() < M) {
        Out.append(Line);
        return TResult::Done;
    }

    // The line being changed is Out[Base..] followed by the pending text:
    // the unread rest of inserted copies of the new string (a stack, the
    // newest in front) and then the unread rest of Line. Out[Base..] never
    // holds a whole occurrence, so the first occurrence of the changed line
    // is the one that ends at the byte just moved into Out.
    const std::size_t Base = Out.size();
    const std::size_t Limit = FWorkAllowance + WorkPerByte * Line.size();
    std::size_t Work = 0;
    std::vector<std::size_t> Inserted; // read offsets into FReplacement
    const unsigned char First = static_cast<unsigned char>(FPattern[0]);
    TTwoByteFinder Candidates(Line, First, FFold ? LowerOf(First) : First);
    std::size_t I = 0;
    std::size_t State = 0;

    for (;;) {
        unsigned char C;
        if (!Inserted.empty()) {
            std::size_t &At = Inserted.back();
            C = static_cast<unsigned char>(FReplacement[At++]);
            if (At == FReplacement.size())
                Inserted.pop_back();
        } else {
            if (I == Line.size())
                break;
            if (State == 0) {
                // Nothing can start before the next byte equal to the first
                // of the pattern: copy up to it in one go.
                const std::size_t Next = Candidates.Next(I);
                Out.append(Line.substr(I, Next - I));
                I = Next;
                if (I == Line.size())
                    break;
            }
            C = static_cast<unsigned char>(Line[I++]);
        }
        Out.push_back(static_cast<char>(C));
        State = Step(State, C);
        if (State < M)
            continue;

        Out.resize(Out.size() - M);
        ++FReplaced;
        if (!FSearchInserted) {
            Out.append(FReplacement);
            State = 0;
            continue;
        }
        if (!FReplacement.empty())
            Inserted.push_back(0);
        // The matcher's state for what is left of Out: only its last M-1
        // bytes can start an occurrence.
        const std::size_t From = std::max(Base, Out.size() - std::min(Out.size(), M - 1));
        State = 0;
        for (std::size_t K = From; K < Out.size(); ++K)
            State = Step(State, static_cast<unsigned char>(Out[K]));
        Work += M + FReplacement.size() + (Out.size() - From);
        if (Work > Limit)
            return TResult::Runaway;
    }
    return TResult::Done;
}

TConvertResult ConvertText(std::string_view Text, std::span<TLineReplacer> Replacers, std::string &Out)
{
    if (const void *Zero = std::memchr(Text.data(), 0, Text.size()))
        Text = Text.substr(0, static_cast<std::size_t>(static_cast<const char *>(Zero) - Text.data()));

    TConvertResult Result;
    Result.FirstChanged.assign(Replacers.size(), 0);
    Out.reserve(Out.size() + Text.size() + Text.size() / 16 + 2);
    TTwoByteFinder Ends(Text, '\r', '\n');
    std::string Pass[2]; // a line between two replacers
    std::size_t Pos = 0;
    std::size_t LineNo = 0;
    while (Pos < Text.size()) {
        const std::size_t End = Ends.Next(Pos);
        ++LineNo;
        std::string_view Line = Text.substr(Pos, End - Pos);
        for (std::size_t R = 0; R < Replacers.size(); ++R) {
            // The last replacer writes straight into Out.
            std::string &Into = R + 1 == Replacers.size() ? Out : Pass[R % 2];
            if (&Into != &Out)
                Into.clear();
            const std::size_t ReplacedBefore = Replacers[R].Replaced();
            if (Replacers[R].ReplaceLine(Line, Into) != TLineReplacer::TResult::Done) {
                Result.Ok = false;
                Result.FailedLine = LineNo;
                Result.FailedRule = R;
                return Result;
            }
            if (Result.FirstChanged[R] == 0 && Replacers[R].Replaced() != ReplacedBefore)
                Result.FirstChanged[R] = LineNo;
            Line = Into;
        }
        if (Replacers.empty())
            Out.append(Line);
        Out.append("\r\n");
        if (End == Text.size())
            break;
        Pos = End + ((Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n') ? 2 : 1);
    }
    return Result;
}

} // namespace htmswap
