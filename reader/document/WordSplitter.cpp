/*
 * Cuts text into words by sorting each QChar into a class and scanning once from left to right.
 * Split() picks a branch by the class at the word's start, lets CoreEnd() find how far joined
 * letters and digits reach, then adds punctuation and blanks. Each branch moves forward by at
 * least one position and the next word starts where it stopped, which is why the words leave no
 * gaps.
 */
#include "WordSplitter.h"

namespace {
enum class TClass { Letter, Apostrophe, Hyphen, NumberJoin, Punct, Blank, Break, Object };

TClass ClassOf(QChar C)
{
    const char16_t u = C.unicode();
    // These must be picked out before the general tests: U+02BC counts as a letter in Unicode, and
    // line breaks count as spaces, so a word would swallow them as trailing blanks.
    switch (u) {
    case u'\'':
    case u'\u2019':
    case u'\u02BC':
        return TClass::Apostrophe;
    case u'-':
    case u'\u2010':
    case u'\u2011':
        return TClass::Hyphen;
    case u'.':
    case u',':
    case u':':
        return TClass::NumberJoin;
    case u'\u2028':
    case u'\u2029':
    case u'\uFDD0':
    case u'\uFDD1':
    case u'\n':
    case u'\r':
    case u'\f':
    case u'\v':
        return TClass::Break;
    case u'\uFFFC':
        return TClass::Object;
    default:
        break;
    }
    // Combining marks count as letters so that an accent stored apart from its letter does not
    // split the word.
    if (C.isLetterOrNumber() || C.category() == QChar::Mark_NonSpacing || C.category() == QChar::Mark_SpacingCombining)
        return TClass::Letter;
    if (C.isSpace() || u < 32 || C.category() == QChar::Other_Format)
        return TClass::Blank;
    return TClass::Punct;
}

bool IsPunct(TClass K)
{
    return K == TClass::Punct || K == TClass::Apostrophe || K == TClass::Hyphen || K == TClass::NumberJoin;
}

// A letter standing alone between word edges or dots: "p" in "S.p.A.".
bool IsInitial(const QString &T, int I)
{
    const auto letter = [&T](int J) { return J >= 0 && J < T.size() && ClassOf(T[J]) == TClass::Letter; };
    return letter(I) && T[I].isLetter() && !letter(I - 1) && !letter(I + 1);
}

// End of the core that starts at i (a letter or digit).
int CoreEnd(const QString &T, int I)
{
    const int n = T.size();
    while (I < n) {
        const TClass k = ClassOf(T[I]);
        if (k == TClass::Letter) {
            ++I;
            continue;
        }
        const bool nextLetter = I + 1 < n && ClassOf(T[I + 1]) == TClass::Letter;
        // "l'11" joins because a letter precedes the apostrophe; "5'30" ends after the apostrophe,
        // and "30" starts the next word.
        if (k == TClass::Apostrophe) {
            // Elision joins; a closing apostrophe ("po'") ends the core.
            if (nextLetter && T[I - 1].isLetter()) {
                I += 1;
                continue;
            }
            return I + 1;
        }
        if (k == TClass::Hyphen && nextLetter) {
            I += 1;
            continue;
        }
        // TClass::Letter covers digits too, hence the isDigit() tests: "3,5" stays whole, while
        // "a,b" becomes "a," and "b".
        if (k == TClass::NumberJoin && nextLetter && T[I - 1].isDigit() && T[I + 1].isDigit()) {
            I += 1;
            continue;
        }
        // Both neighbours must stand alone: "a.Casa" splits after the dot. In "S.p.A." the last
        // dot has no letter after it, so the core ends at 5 and Split() adds the dot as trailing
        // punctuation.
        if (T[I] == u'.' && nextLetter && IsInitial(T, I - 1) && IsInitial(T, I + 1)) {
            // An abbreviation of initials ("S.p.A.", "a.C."), spoken as one.
            I += 1;
            continue;
        }
        return I;
    }
    return I;
}

int SkipBlanks(const QString &T, int I)
{
    while (I < T.size() && ClassOf(T[I]) == TClass::Blank)
        ++I;
    return I;
}
} // namespace

namespace WordSplitter {
std::vector<int> Split(const QString &T)
{
    std::vector<int> starts;
    const int n = T.size();
    int i = 0;
    while (i < n) {
        starts.push_back(i);
        const TClass k = ClassOf(T[i]);
        if (k == TClass::Letter) {
            i = CoreEnd(T, i);
            while (i < n && IsPunct(ClassOf(T[i])))
                ++i;
            i = SkipBlanks(T, i);
        } else if (IsPunct(k)) {
            // Looks ahead with j, since what follows the punctuation decides: "(vedi" is one word,
            // but "- gatto" gives "- " and "gatto".
            int j = i;
            while (j < n && IsPunct(ClassOf(T[j])))
                ++j;
            if (j < n && ClassOf(T[j]) == TClass::Letter) {
                // Opening punctuation goes with the word it opens.
                j = CoreEnd(T, j);
                while (j < n && IsPunct(ClassOf(T[j])))
                    ++j;
            }
            i = SkipBlanks(T, j);
        } else if (k == TClass::Object) {
            i = SkipBlanks(T, i + 1);
        } else {
            // SkipBlanks() stops at a break, so a break after a word lands here and starts a blank
            // word of its own.
            while (i < n && (ClassOf(T[i]) == TClass::Blank || ClassOf(T[i]) == TClass::Break))
                ++i;
        }
    }
    return starts;
}

bool IsBlank(const QString &T, int From, int To)
{
    // An empty range is blank, so IsBlankWord() is true at or past the end of the text.
    for (int i = From; i < To; ++i) {
        const TClass k = ClassOf(T[i]);
        if (k != TClass::Blank && k != TClass::Break && k != TClass::Object)
            return false;
    }
    return true;
}

bool IsBlankText(const QString &Text)
{
    // Stricter than IsBlank(): a no-break space or U+2029 is above 32 and makes the text not
    // blank. CR LF, as TextOf() writes breaks, passes.
    for (QChar c : Text)
        if (c.unicode() > 32)
            return false;
    return true;
}
} // namespace WordSplitter
