// The rows of a table of cases are named by their own Label (or, where the
// table has none, Name) member: that is the row's test name, and what a
// failure prints for GetParam(), rather than the row's bytes.
//
//   INSTANTIATE_TEST_SUITE_P(Group, Suite, ::testing::Values(...), orve::testing::RowName);
//
// and, in the namespace of the case type, `using orve::testing::PrintTo;`
// (GoogleTest looks the printer up beside the type).
#pragma once

#include <ostream>
#include <string>

namespace orve::testing {

// A row with a Label has it for its name (its Name, if any, is the case's data).
template <class T>
concept LabelledRow = requires(const T &Row)
{
    std::string(Row.Label);
};
template <class T>
concept NamedRow = !LabelledRow<T> && requires(const T &Row)
{
    std::string(Row.Name);
};
template <class T>
concept TableRow = LabelledRow<T> || NamedRow<T>;

template <TableRow T> std::string RowNameOf(const T &Row)
{
    if constexpr (LabelledRow<T>)
        return std::string(Row.Label);
    else
        return std::string(Row.Name);
}

// The name generator of INSTANTIATE_TEST_SUITE_P.
struct TRowName {
    template <class TInfo> std::string operator()(const TInfo &Info) const { return RowNameOf(Info.param); }
};
inline constexpr TRowName RowName{};

template <TableRow T> void PrintTo(const T &Row, std::ostream *Out)
{
    *Out << RowNameOf(Row);
}

} // namespace orve::testing
