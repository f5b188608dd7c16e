/*
 * Splits a rule file into search and replacement pairs, consuming the bytes line by line and
 * stopping at the first bad line. Rules is emptied at the start and again on failure, so a caller
 * never gets part of a list.
 */
#include "RuleFile.h"

#include "encoding.h"

#include <algorithm>

namespace htmswap {

bool ParseRules(std::string_view Bytes, std::vector<TRule> &Rules, std::string &Error)
{
    Rules.clear();
    if (Bytes.starts_with("\xEF\xBB\xBF"))
        Bytes.remove_prefix(3);
    std::size_t LineNo = 0;
    auto Fail = [&](const std::string &Why) {
        Error = "riga " + std::to_string(LineNo) + ": " + Why;
        Rules.clear();
        return false;
    };
    while (!Bytes.empty()) {
        const std::size_t End = std::min(Bytes.find_first_of("\r\n"), Bytes.size());
        const std::string_view Line = Bytes.substr(0, End);
        std::size_t Next = End;
        // CR LF is taken as one line end; counted as two it would add an empty line and shift the
        // line numbers in the messages.
        if (End < Bytes.size())
            Next += (Bytes[End] == '\r' && End + 1 < Bytes.size() && Bytes[End + 1] == '\n') ? 2 : 1;
        Bytes.remove_prefix(Next);
        // Counted before the empty-line test, so skipped lines still count and messages match an
        // editor's numbering.
        ++LineNo;
        if (Line.empty())
            continue;
        if (Line.find('\0') != std::string_view::npos)
            return Fail("contiene un byte zero");
        if (!platform::encoding::IsValidUtf8(Line))
            return Fail("non è scritta in UTF-8");
        const std::size_t Tab = Line.find('\t');
        if (Tab == std::string_view::npos)
            return Fail("manca il tab tra la stringa da cercare e la nuova");
        if (Tab == 0)
            return Fail("la stringa da cercare è vuota");
        Rules.push_back({std::string(Line.substr(0, Tab)), std::string(Line.substr(Tab + 1))});
    }
    if (Rules.empty()) {
        Error = "nessuna coppia da sostituire";
        return false;
    }
    return true;
}

} // namespace htmswap
