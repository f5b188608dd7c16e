// A book's spoken text as reader positions: breaks as one position, words
// numbered in reading order, and the boxes a span of the text is shown in
// (a word's letters, a syllable's share of its box, a word hyphenated across
// lines and pages).
#include "PagedText.h"

#include <gtest/gtest.h>

#include "QtTestSupport.h"

namespace {

using PdfText::TSpokenText;

// "La cellula.\r\nIntel-|lettuali e" on two pages: "Intel-" ends page 1
// and "lettuali" starts page 2, boxes 10 points a letter.
TSpokenText Book()
{
    TSpokenText spoken;
    spoken.Text = QStringLiteral("La cellula.\r\nIntellettuali e");
    spoken.Words = {{0, 2, {{1, QRectF(10, 10, 20, 12)}}},
                    {3, 8, {{1, QRectF(40, 10, 80, 12)}}},
                    {13, 13, {{1, QRectF(10, 800, 60, 12)}, {2, QRectF(10, 40, 80, 12)}}},
                    {27, 1, {{2, QRectF(100, 40, 10, 12)}}}};
    return spoken;
}

TEST(PagedText, BreakIsOnePositionAndWordsKeepTheirLetters)
{
    const TPagedText text(Book());
    EXPECT_EQ(text.Raw(), QStringLiteral("La cellula.\u2029Intellettuali e"));
    ASSERT_EQ(text.WordCount(), 4);
    EXPECT_EQ(text.WordLetters(2), std::make_pair(12, 25));
    EXPECT_EQ(text.Raw().mid(12, 13), QStringLiteral("Intellettuali"));
    EXPECT_EQ(text.WordLetters(3), std::make_pair(26, 27));
    // A position in a word's trailing blank or break belongs to that word.
    EXPECT_EQ(text.WordOf(0), 0);
    EXPECT_EQ(text.WordOf(2), 0);
    EXPECT_EQ(text.WordOf(11), 1);
    EXPECT_EQ(text.WordOf(12), 2);
    EXPECT_EQ(text.WordOf(100), 3);
    EXPECT_EQ(text.FirstWordFrom(1), 2);
    EXPECT_EQ(text.FirstWordFrom(2), -1);
}

TEST(PagedText, SpansAreShownAsTheBoxesOfTheirLetters)
{
    const TPagedText text(Book());
    struct TCase {
        const char *Name;
        int Start, End;
        std::vector<TPageBox> Boxes;
    };
    const TCase cases[] = {
        {"a whole word", 3, 11, {{0, QRectF(40, 10, 80, 12)}}},
        {"a word with its trailing blank", 0, 3, {{0, QRectF(10, 10, 20, 12)}}},
        {"a syllable: its letters' share", 5, 8, {{0, QRectF(60, 10, 30, 12)}}},
        {"hyphenated: a box on each page", 12, 25, {{0, QRectF(10, 800, 60, 12)}, {1, QRectF(10, 40, 80, 12)}}},
        // "Intel-" holds five letters and the hyphen: "In" takes two sixths.
        {"hyphenated: a syllable before the break", 12, 14, {{0, QRectF(10, 800, 20, 12)}}},
        {"hyphenated: a syllable after the break", 17, 20, {{1, QRectF(10, 40, 30, 12)}}},
        {"two words",
         3,
         27,
         {{0, QRectF(40, 10, 80, 12)},
          {0, QRectF(10, 800, 60, 12)},
          {1, QRectF(10, 40, 80, 12)},
          {1, QRectF(100, 40, 10, 12)}}},
        {"nothing", 4, 4, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TPageBox> boxes = text.BoxesOf(c.Start, c.End);
        ASSERT_EQ(boxes.size(), c.Boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].Page, c.Boxes[i].Page);
            EXPECT_NEAR(boxes[i].Box.left(), c.Boxes[i].Box.left(), 0.01);
            EXPECT_NEAR(boxes[i].Box.right(), c.Boxes[i].Box.right(), 0.01);
            EXPECT_EQ(boxes[i].Box.top(), c.Boxes[i].Box.top());
        }
    }
}

} // namespace
