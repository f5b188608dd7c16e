// A file of replacements for one run: one "search<TAB>new" pair per line, in
// UTF-8, applied in their order to each page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace htmswap {

struct TRule {
    std::string Search;
    std::string Replacement;
};

// Reads the pairs of a rule file. A line is split at its first tab (the new
// string may hold more tabs); lines end at CR LF, CR or LF; empty lines are
// skipped and a UTF-8 byte-order mark at the start is ignored. A line without
// a tab, with an empty search string, with a zero byte or not in UTF-8, and a
// file with no pair at all, are errors: false, with Error saying which line
// and why (in Italian).
bool ParseRules(std::string_view Bytes, std::vector<TRule> &Rules, std::string &Error);

} // namespace htmswap
