// RowName.h - one way to name the rows of a test table.
//
// A row is a struct with a Name or a Label (a C string). Its name is the
// test's name in the table (INSTANTIATE_TEST_SUITE_P(..., RowName())) and
// what a failure message prints for the row, once the test file says
// `using orve_test::PrintTo;` in the namespace of its rows.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orve_test {

template <class Row>
concept NamedRow = requires(const Row &R)
{
    std::string(R.Name);
};

template <class Row>
concept LabelledRow = requires(const Row &R)
{
    std::string(R.Label);
};

template <class Row>
requires NamedRow<Row> || LabelledRow<Row> std::string RowLabel(const Row &R)
{
    if constexpr (NamedRow<Row>)
        return std::string(R.Name);
    else
        return std::string(R.Label);
}

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row> &Info) const
    {
        return RowLabel(Info.param);
    }
};

// gtest's printer for a row: its name, not its bytes.
template <class Row>
requires NamedRow<Row> || LabelledRow<Row>
void PrintTo(const Row &R, std::ostream *Out)
{
    *Out << RowLabel(R);
}

} // namespace orve_test
