/*
 * Cuts text into display words and reports where each one starts. Split classifies characters with
 * ClassOf, lets CoreEnd find the end of a word's letters, and attaches neighbouring punctuation
 * and trailing blanks. Each piece runs up to the next start, so together the pieces cover the
 * whole text.
 */
#include "WordSplitter.h"

namespace {
enum class TClass { Letter, Apostrophe, Hyphen, NumberJoin, Punct, Blank, Break, Object };

TClass ClassOf(QChar c)
{
    const char16_t u = c.unicode();
    // These cases must precede the general tests, which would class U+02BC as a letter and a
    // newline as a blank.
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
    // Combining marks count as letters, so a decomposed accent does not split its word.
    if (c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining)
        return TClass::Letter;
    if (c.isSpace() || u < 32 || c.category() == QChar::Other_Format)
        return TClass::Blank;
    return TClass::Punct;
}

bool IsPunct(TClass k)
{
    return k == TClass::Punct || k == TClass::Apostrophe || k == TClass::Hyphen || k == TClass::NumberJoin;
}

// End of the core that starts at i (a letter or digit).
int CoreEnd(const QString &t, int i)
{
    // The first character must be a Letter. That moves i forward before any other class is met,
    // which keeps the t[i - 1] reads inside the word.
    const int n = t.size();
    while (i < n) {
        const TClass k = ClassOf(t[i]);
        if (k == TClass::Letter) {
            ++i;
            continue;
        }
        const bool nextLetter = i + 1 < n && ClassOf(t[i + 1]) == TClass::Letter;
        if (k == TClass::Apostrophe) {
            // Elision joins; a closing apostrophe ("po'") ends the core.
            if (nextLetter && t[i - 1].isLetter()) {
                i += 1;
                continue;
            }
            return i + 1;
        }
        if (k == TClass::Hyphen && nextLetter) {
            i += 1;
            continue;
        }
        // Joins only between digits: "3.14" is one core, while "end.Next" stops at the dot, and
        // Split then starts a new word at "Next".
        if (k == TClass::NumberJoin && nextLetter && t[i - 1].isDigit() && t[i + 1].isDigit()) {
            i += 1;
            continue;
        }
        return i;
    }
    return i;
}

int SkipBlanks(const QString &t, int i)
{
    while (i < t.size() && ClassOf(t[i]) == TClass::Blank)
        ++i;
    return i;
}
} // namespace

namespace WordSplitter {
// The text "\"Hello,\" she" gives 0 and 9: the quotes, comma and space stay with the first word.
// Empty text gives no starts. Each branch advances i, so the loop ends.
std::vector<int> Split(const QString &t)
{
    std::vector<int> starts;
    const int n = t.size();
    int i = 0;
    while (i < n) {
        starts.push_back(i);
        const TClass k = ClassOf(t[i]);
        if (k == TClass::Letter) {
            i = CoreEnd(t, i);
            while (i < n && IsPunct(ClassOf(t[i])))
                ++i;
            i = SkipBlanks(t, i);
        } else if (IsPunct(k)) {
            int j = i;
            while (j < n && IsPunct(ClassOf(t[j])))
                ++j;
            if (j < n && ClassOf(t[j]) == TClass::Letter) {
                // Opening punctuation goes with the word it opens.
                j = CoreEnd(t, j);
                while (j < n && IsPunct(ClassOf(t[j])))
                    ++j;
            }
            // Punctuation with no word directly after it forms its own piece, so "a — b" starts at
            // 0, 2 and 4.
            i = SkipBlanks(t, j);
        } else if (k == TClass::Object) {
            i = SkipBlanks(t, i + 1);
        } else {
            // Leading blanks and line breaks form a separate piece; SkipBlanks stops at a break,
            // so a break is never attached to a word.
            while (i < n && (ClassOf(t[i]) == TClass::Blank || ClassOf(t[i]) == TClass::Break))
                ++i;
        }
    }
    return starts;
}

// Checks the half-open range from..to, which must lie within t. Objects count as blank, and an
// empty range returns true.
bool IsBlank(const QString &t, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const TClass k = ClassOf(t[i]);
        if (k != TClass::Blank && k != TClass::Break && k != TClass::Object)
            return false;
    }
    return true;
}

// Uses a plainer test than IsBlank: only code units up to 32 are blank, so a no-break space makes
// this false.
bool IsBlankText(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}
} // namespace WordSplitter
