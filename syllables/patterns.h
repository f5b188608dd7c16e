// One hyphenation pattern file loaded into libhyphen.
//
// libhyphen's matcher only applies the patterns stored on the state it has
// reached, so it needs every pattern that ends a state's string stored on that
// state too. Files are meant to be prepared that way by a script, but some are
// not (Debian's Italian file lacks "lo1g" next to "1g" and "lo3gi3a.", so
// "logo" got no break). We complete the patterns ourselves before loading, the
// same for every file: completing a prepared file changes nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _HyphenDict;

namespace syllables {

// libhyphen's word limit is about 100 bytes; longer "words" are left whole.
inline constexpr std::size_t MaxWordBytes = 95;

// The file text rewritten so that every state carries all the patterns that
// end it, minimum lengths at the word edges dropped (the caller passes 1),
// non-standard patterns (a spelling change at the break) left out, NOHYPHEN
// and NEXTLEVEL kept as they are. Empty, with
// the reason in Error, when the text is not a UTF-8 pattern file with at least
// one pattern.
std::string CompletePatterns(std::string_view FileText, std::string &Error);

class TPatterns {
public:
    // Null, with the reason in Error, when the file text holds no patterns.
    static std::unique_ptr<TPatterns> Load(std::string_view FileText, std::string &Error);
    ~TPatterns();
    TPatterns(const TPatterns &) = delete;
    TPatterns &operator=(const TPatterns &) = delete;

    // Where syllables begin in Word (lower case, UTF-8, CodePoints code
    // points): Starts[i] is set when one begins at code point i. Starts[0]
    // stays false. A word longer than MaxWordBytes gets no breaks.
    void Breaks(std::string_view Word, std::size_t CodePoints, std::vector<bool> &Starts) const;

private:
    explicit TPatterns(_HyphenDict *Dict) : FDict(Dict) {}
    _HyphenDict *FDict;
};

} // namespace syllables
