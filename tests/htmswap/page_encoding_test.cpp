// The encoding htmswap takes a page in is the one the reader shows it in:
// each page is decoded by the reader's own decoder and by htmswap's decision,
// and the two texts must agree.
#include "PageDecoder.h"
#include "PageEncoding.h"
#include "RowNames.h"
#include "encoding.h"

#include <gtest/gtest.h>

#include <QString>

namespace htmswap {
namespace {

// Turns the page into text by the encoding htmswap chose, so that it can be compared with the
// reader's text. A UTF-16 page that cannot be converted gives an empty string.
QString AsHtmswapReadsIt(const std::string &Bytes, const TPageEncoding &Page)
{
    switch (Page.Encoding) {
    case TTextEncoding::Windows1252:
        return QString::fromStdU16String(platform::encoding::Windows1252ToUtf16(Bytes));
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        const auto Text = Utf16PageToText(Bytes, Page.Encoding == TTextEncoding::Utf16BE);
        return Text ? QString::fromUtf8(*Text) : QString();
    }
    case TTextEncoding::Utf8:
        break;
    }
    // The three bytes of the mark are dropped because they are not part of the text. A byte that
    // is not UTF-8 becomes a replacement character here, so the reader must show one too.
    return QString::fromUtf8(Bytes.starts_with("\xEF\xBB\xBF") ? Bytes.substr(3) : Bytes);
}

struct TPageCase {
    const char *Name;
    std::string Bytes;
    TTextEncoding Encoding;
    bool Noted; // a note says the page disagrees with what it declares
};

// Only the name is printed: the bytes may hold zeros or thousands of spaces.
std::ostream &operator<<(std::ostream &Os, const TPageCase &Case)
{
    return Os << Case.Name;
}

class HtmswapPageEncoding : public ::testing::TestWithParam<TPageCase> {};

// The encoding is checked against the row as well as the text against the reader, since equal
// texts alone would not show a wrong choice on a page that reads the same in both encodings.
TEST_P(HtmswapPageEncoding, AgreesWithTheReader)
{
    const TPageCase &Case = GetParam();
    const TPageEncoding Page = DecidePageEncoding(Case.Bytes);
    EXPECT_EQ(Page.Encoding, Case.Encoding);
    EXPECT_EQ(!Page.Note.empty(), Case.Noted) << Page.Note;
    // The size is passed because UTF-16 rows hold zero bytes, where a length found by scanning
    // would stop.
    const QByteArray Bytes(Case.Bytes.data(), static_cast<qsizetype>(Case.Bytes.size()));
    EXPECT_EQ(AsHtmswapReadsIt(Case.Bytes, Page), PageDecoder::DecodePage(Bytes));
}

// The same word twice: its last letter is C3 A0 in UTF-8 and E0 in Windows-1252. E0 followed by
// "<" is not valid UTF-8, so the second text cannot be mistaken for it.
const std::string Utf8Text = "<p>citt\xc3\xa0</p>";
const std::string Latin1Text = "<p>citt\xe0</p>";

// The UTF-16 rows give their length, 10 bytes for the mark and four characters, or the literal
// would end at its first zero. The 8200 spaces put a declaration too far down to count, so that
// page is judged by its bytes, without a note.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmswapPageEncoding,
    ::testing::Values(
        TPageCase{"NothingDeclaredUtf8", Utf8Text, TTextEncoding::Utf8, false},
        TPageCase{"NothingDeclaredWindows1252", Latin1Text, TTextEncoding::Windows1252, false},
        TPageCase{"DeclaredUtf8", "<META CHARSET='UTF-8'>" + Utf8Text, TTextEncoding::Utf8, false},
        TPageCase{"HttpEquivWindows1252",
                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">" + Latin1Text,
                  TTextEncoding::Windows1252, false},
        TPageCase{"DeclaredIso88591", "<meta charset=iso-8859-1>" + Latin1Text, TTextEncoding::Windows1252, false},
        TPageCase{"DeclaredAsciiHoldingUtf8", "<meta charset=us-ascii>" + Utf8Text, TTextEncoding::Windows1252, true},
        TPageCase{"Utf8ByteOrderMark", "\xef\xbb\xbf<meta charset=windows-1252>" + Utf8Text, TTextEncoding::Utf8, true},
        TPageCase{"Utf16LittleEndian", std::string("\xff\xfe<\0p\0>\0\xe0\0", 10), TTextEncoding::Utf16LE, false},
        TPageCase{"Utf16BigEndian", std::string("\xfe\xff\0<\0p\0>\0\xe0", 10), TTextEncoding::Utf16BE, false},
        // The reader's own rule where the bytes disagree with the page.
        TPageCase{"DeclaredUtf8WithAStrayByte", "<meta charset=\"utf-8\">" + Utf8Text + "\xff", TTextEncoding::Utf8,
                  true},
        TPageCase{"DeclarationAfterTheHead", std::string(8200, ' ') + "<meta charset=utf-8>" + Latin1Text,
                  TTextEncoding::Windows1252, false},
        TPageCase{"DeclarationOutsideMeta", "<p>charset=utf-8</p>" + Latin1Text, TTextEncoding::Windows1252, false}),
    orve::testing::RowName);

TEST(HtmswapUtf16Page, EveryUnitComesBack)
{
    // Each unit value, paired surrogates, unpaired ones at the start, in the
    // middle and at the end, in both byte orders.
    std::u16string Units = u"\xDC00x\xD800\xDC00\xDBFF\xDFFF\xD800y";
    // The steps of 7 run from 1 to 0xFFFF exactly (1 + 7 * 9362) and leave out zero. The counter
    // is wider than a unit because a 16-bit one would wrap and never reach the limit.
    for (char32_t Unit = 1; Unit < 0x10000; Unit += 7)
        Units.push_back(static_cast<char16_t>(Unit));
    // A high surrogate with nothing after it.
    Units.push_back(0xD83D);
    for (const bool BigEndian : {false, true}) {
        std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t Unit : Units) {
            const char High = static_cast<char>(Unit >> 8), Low = static_cast<char>(Unit & 0xFF);
            Bytes += BigEndian ? std::string{High, Low} : std::string{Low, High};
        }
        const auto Text = Utf16PageToText(Bytes, BigEndian);
        // Stops the test here on failure, because the next check dereferences Text.
        ASSERT_TRUE(Text);
        EXPECT_EQ(TextToUtf16Page(*Text, BigEndian), Bytes);
        EXPECT_FALSE(Utf16PageToText(Bytes + "x", BigEndian)) << "an odd byte is a page cut short";
    }
}

} // namespace
} // namespace htmswap
