// Reading order, running lines, hyphen joining, normalisation and the voice's
// text, on pages of invented word boxes (no PDF file involved).
#include "PdfText.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using namespace PdfText;

constexpr double CharWidth = 6;
constexpr double Height = 12;
constexpr QSizeF A4(595, 842);

// A line of words from x at height y, as a text layer would give it: 6 pt a
// character, one character's width between words.
std::vector<TWordBox> Line(double X, double Y, const QString &Text)
{
    std::vector<TWordBox> words;
    for (const QString &word : Text.split(u' ', Qt::SkipEmptyParts)) {
        words.push_back({word, QRectF(X, Y, CharWidth * word.size(), Height), true});
        X += CharWidth * (word.size() + 1);
    }
    return words;
}

void Add(TPageWords &Page, const std::vector<TWordBox> &Words)
{
    Page.Words.insert(Page.Words.end(), Words.begin(), Words.end());
}

QString Spoken(const TPageText &Page)
{
    QStringList words;
    for (const TReadWord &w : Page.Words)
        words << w.Text;
    return words.join(u' ');
}

// Two columns of four lines: left "a1 .. a4", right "b1 .. b4", each line
// two words.
struct TColumns {
    std::vector<std::vector<TWordBox>> Left, Right;
};

TColumns Columns(double Top)
{
    TColumns c;
    for (int i = 1; i <= 4; ++i) {
        c.Left.push_back(Line(60, Top + 16 * (i - 1), QStringLiteral("sinistra%1 riga%1").arg(i)));
        c.Right.push_back(Line(320, Top + 16 * (i - 1), QStringLiteral("destra%1 riga%1").arg(i)));
    }
    return c;
}

const QString LeftThenRight = QStringLiteral("sinistra1 riga1 sinistra2 riga2 sinistra3 riga3 sinistra4 riga4 "
                                             "destra1 riga1 destra2 riga2 destra3 riga3 destra4 riga4");

struct TOrderCase {
    const char *Name;
    TPageWords Page;
    QString Expected;
};

std::vector<TOrderCase> OrderCases()
{
    std::vector<TOrderCase> cases;
    {
        // Stored line by line across both columns, as some files do.
        TOrderCase c{"AcrossColumns", {A4, {}}, LeftThenRight};
        const TColumns cols = Columns(100);
        for (int i = 0; i < 4; ++i) {
            Add(c.Page, cols.Left[i]);
            Add(c.Page, cols.Right[i]);
        }
        cases.push_back(c);
    }
    {
        TOrderCase c{"RightColumnStoredFirst", {A4, {}}, LeftThenRight};
        const TColumns cols = Columns(100);
        for (int i = 3; i >= 0; --i)
            Add(c.Page, cols.Right[i]);
        for (int i = 0; i < 4; ++i)
            Add(c.Page, cols.Left[i]);
        cases.push_back(c);
    }
    {
        // The right column's lines half a line lower than the left's.
        TOrderCase c{"ColumnsOffBaseline", {A4, {}}, LeftThenRight};
        TColumns cols = Columns(100);
        for (int i = 0; i < 4; ++i) {
            for (TWordBox &w : cols.Right[i])
                w.Box.translate(0, 7);
            Add(c.Page, cols.Right[i]);
            Add(c.Page, cols.Left[i]);
        }
        cases.push_back(c);
    }
    {
        // A title across both columns, then columns, a caption across both,
        // columns again: each pair of columns is read before what is below.
        TOrderCase c{"TitleCaptionBetweenColumns",
                     {A4, {}},
                     QStringLiteral("Titolo grande su tutta la pagina ") + LeftThenRight +
                         QStringLiteral(" Figura 1 una didascalia larga quanto la pagina sotto alto1 sotto alto2 "
                                        "sotto basso1 sotto basso2")};
        const TColumns cols = Columns(140);
        Add(c.Page, Line(60, 200 + 16 * 4, QStringLiteral("Figura 1 una didascalia larga quanto la pagina")));
        Add(c.Page, Line(320, 320, QStringLiteral("sotto basso1")));
        Add(c.Page, Line(320, 336, QStringLiteral("sotto basso2")));
        for (int i = 0; i < 4; ++i) {
            Add(c.Page, cols.Left[i]);
            Add(c.Page, cols.Right[i]);
        }
        Add(c.Page, Line(60, 320, QStringLiteral("sotto alto1")));
        Add(c.Page, Line(60, 336, QStringLiteral("sotto alto2")));
        Add(c.Page, Line(60, 100, QStringLiteral("Titolo grande su tutta la pagina")));
        cases.push_back(c);
    }
    {
        // One column whose justified middle line has a wide gap: still read
        // line by line.
        TOrderCase c{"WideGapInOneColumn",
                     {A4, {}},
                     QStringLiteral("la prima riga piena del testo quattro cinque ancora una riga piena")};
        Add(c.Page, Line(60, 100, QStringLiteral("la prima riga piena del testo")));
        Add(c.Page, Line(60, 116, QStringLiteral("quattro")));
        Add(c.Page, Line(60 + 6 * 23, 116, QStringLiteral("cinque")));
        Add(c.Page, Line(60, 132, QStringLiteral("ancora una riga piena")));
        cases.push_back(c);
    }
    {
        // Hyphenation at line ends: joined in lower case, even from the foot
        // of the left column to the head of the right one; kept before a
        // capital; a hyphen inside a line stays; a soft hyphen joins too.
        TOrderCase c{"HyphensAtLineEnds",
                     {A4, {}},
                     QStringLiteral("gli intellettuali socio-economico del Nord- Est una città in fondo sola"
                                    "mente e poi basta")};
        Add(c.Page, Line(60, 100, QStringLiteral("gli intel-")));
        Add(c.Page, Line(60, 116, QStringLiteral("lettuali socio-economico")));
        Add(c.Page, Line(60, 132, QStringLiteral("del Nord-")));
        Add(c.Page, Line(60, 148, QStringLiteral("Est una cit\u00AD")));
        Add(c.Page, Line(60, 164, QStringLiteral("tà in fondo sola-")));
        Add(c.Page, Line(320, 100, QStringLiteral("mente e")));
        Add(c.Page, Line(320, 116, QStringLiteral("poi basta")));
        cases.push_back(c);
    }
    {
        // A change of font inside a word gives two boxes with no space between.
        TOrderCase c{"WordInTwoBoxes", {A4, {}}, QStringLiteral("la città è bella")};
        c.Page.Words = Line(60, 100, QStringLiteral("la cit tà è bella"));
        c.Page.Words[1].SpaceAfter = false;
        c.Page.Words[2].Box.moveLeft(c.Page.Words[1].Box.right());
        cases.push_back(c);
    }
    {
        // Ligatures and compatibility characters are spoken as letters.
        TOrderCase c{"Ligatures", {A4, {}}, QStringLiteral("la fine del flusso fi")};
        c.Page.Words = Line(60, 100, QStringLiteral("la \uFB01ne del \uFB02usso \uFB01"));
        cases.push_back(c);
    }
    {
        // Boxes a damaged file may give are left out, not read.
        TOrderCase c{"UnusableBoxes", {A4, {}}, QStringLiteral("resta")};
        c.Page.Words = Line(60, 100, QStringLiteral("resta"));
        c.Page.Words.push_back({QStringLiteral("nan"), QRectF(qQNaN(), 100, 10, 12), true});
        c.Page.Words.push_back({QStringLiteral("piatta"), QRectF(60, 120, 30, 0), true});
        c.Page.Words.push_back({QStringLiteral("\u00AD"), QRectF(60, 140, 6, 12), true});
        cases.push_back(c);
    }
    return cases;
}

class ReadingOrderTest : public testing::TestWithParam<TOrderCase> {};

TEST_P(ReadingOrderTest, ReadsAsAPerson)
{
    EXPECT_EQ(Spoken(ReadingOrder(GetParam().Page, TRunningLines())), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadingOrderTest, testing::ValuesIn(OrderCases()), orve::testing::RowName);

TEST(ReadingOrder, HyphenatedWordKeepsABoxOnEachLine)
{
    TPageWords page{A4, {}};
    Add(page, Line(60, 100, QStringLiteral("gli intel-")));
    Add(page, Line(60, 116, QStringLiteral("lettuali")));
    const TPageText text = ReadingOrder(page, TRunningLines());
    ASSERT_EQ(text.Words.size(), 2u);
    EXPECT_EQ(text.Words[1].Text, QStringLiteral("intellettuali"));
    ASSERT_EQ(text.Words[1].Boxes.size(), 2u);
    EXPECT_EQ(text.Words[1].Boxes[0], page.Words[1].Box);
    EXPECT_EQ(text.Words[1].Boxes[1], page.Words[2].Box);
}

// A book of Pages pages: a running header at the top with the chapter's
// number, the page number alone at the foot, and a body line of its own.
std::vector<TPageWords> Book(int Pages, double HeaderShift = 0)
{
    std::vector<TPageWords> book;
    for (int p = 1; p <= Pages; ++p) {
        TPageWords page{A4, {}};
        Add(page, Line(60, 100, QStringLiteral("testo della pagina %1").arg(p)));
        Add(page, Line(60, 116, QStringLiteral("e una riga ancora")));
        Add(page, Line(60, 40 + HeaderShift * p, QStringLiteral("Capitolo 3 Le cellule")));
        Add(page, Line(290, 800, QString::number(p + 10)));
        book.push_back(page);
    }
    return book;
}

TEST(RunningLines, HeadersAndPageNumbersAreLeftOut)
{
    struct TCase {
        const char *Name;
        std::vector<TPageWords> Pages;
        QString FirstPage;
    } cases[] = {
        {"FourPages", Book(4), QStringLiteral("testo della pagina 1 e una riga ancora")},
        {"TwoPages", Book(2), QStringLiteral("testo della pagina 1 e una riga ancora")},
        // One page: nothing runs, but a number alone at the foot is a page number.
        {"OnePage", Book(1), QStringLiteral("Capitolo 3 Le cellule testo della pagina 1 e una riga ancora")},
        // The same words at a different height on every page do not run.
        {"NotAtTheSamePlace", Book(4, 10),
         QStringLiteral("Capitolo 3 Le cellule testo della pagina 1 e una riga ancora")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TPageText> pages = ReadingOrder(c.Pages);
        ASSERT_EQ(pages.size(), c.Pages.size());
        EXPECT_EQ(Spoken(pages[0]), c.FirstPage);
    }
}

TEST(RunningLines, PageNumbersAsPrinted)
{
    for (const QString &number : {QStringLiteral("12"), QStringLiteral("- 12 -"), QStringLiteral("xiv"),
                                  QStringLiteral("Pagina 12"), QStringLiteral("12 / 300")}) {
        TPageWords page{A4, {}};
        Add(page, Line(60, 100, QStringLiteral("corpo")));
        Add(page, Line(280, 805, number));
        EXPECT_EQ(Spoken(ReadingOrder(page, TRunningLines())), QStringLiteral("corpo")) << number.toStdString();
    }
    // A word alone at the foot that is no number stays.
    TPageWords page{A4, {}};
    Add(page, Line(60, 100, QStringLiteral("corpo")));
    Add(page, Line(280, 805, QStringLiteral("Fine")));
    EXPECT_EQ(Spoken(ReadingOrder(page, TRunningLines())), QStringLiteral("corpo Fine"));
}

TEST(Normalize, SpokenAsLetters)
{
    const struct {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("\uFB01ne"), QStringLiteral("fine")},
        {QStringLiteral("e\uFB00etto"), QStringLiteral("effetto")},
        {QStringLiteral("cit\u00ADtà"), QStringLiteral("città")},
        {QStringLiteral("x\u00B2"), QStringLiteral("x2")},
        {QStringLiteral("\uFF21"), QStringLiteral("A")},
        {QStringLiteral("perche\u0301"), QStringLiteral("perché")},
        {QStringLiteral("zero\u200Bwidth"), QStringLiteral("zerowidth")},
        // A mark after an invisible character still composes with its letter.
        {QStringLiteral("perche\u200B\u0301"), QStringLiteral("perché")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Normalize(c.In), c.Out);
}

// Two pages: a sentence across the column break, one ending a block, and a
// word hyphenated across the page break.
std::vector<TPageText> TwoPages()
{
    std::vector<TPageWords> book(2, TPageWords{A4, {}});
    Add(book[0], Line(60, 100, QStringLiteral("Il sole")));
    Add(book[0], Line(320, 100, QStringLiteral("scalda. Poi la respi-")));
    Add(book[1], Line(60, 100, QStringLiteral("razione è")));
    Add(book[1], Line(60, 116, QStringLiteral("città")));
    return ReadingOrder(book);
}

TEST(SpokenText, OffsetsPagesAndBoxes)
{
    const std::vector<TPageText> pages = TwoPages();
    const TSpokenText spoken = SpokenText(pages, 1, 2);
    EXPECT_EQ(spoken.Text, QStringLiteral("Il sole scalda. Poi la respirazione è città"));
    const QStringList expected = spoken.Text.split(u' ');
    ASSERT_EQ(spoken.Words.size(), std::size_t(expected.size()));
    for (std::size_t i = 0; i < spoken.Words.size(); ++i) {
        const TSpokenWord &w = spoken.Words[i];
        EXPECT_EQ(spoken.Text.mid(w.Start, w.Length), expected[int(i)]);
        ASSERT_FALSE(w.Parts.empty());
    }
    const TSpokenWord &across = spoken.Words[5];
    ASSERT_EQ(across.Parts.size(), 2u);
    EXPECT_EQ(across.Parts[0].Page, 1);
    EXPECT_EQ(across.Parts[1].Page, 2);
    EXPECT_EQ(across.Parts[0].Box, QRectF(320 + 6 * 15, 100, 6 * 6, 12));
    EXPECT_EQ(across.Parts[1].Box, QRectF(60, 100, 6 * 7, 12));
    EXPECT_EQ(spoken.Words[0].Parts[0].Page, 1);
    EXPECT_EQ(spoken.Words.back().Parts[0].Page, 2);
}

TEST(SpokenText, BlocksAndRanges)
{
    std::vector<TPageWords> book(1, TPageWords{A4, {}});
    Add(book[0], Line(60, 100, QStringLiteral("Titolo")));
    Add(book[0], Line(60, 140, QStringLiteral("Un paragrafo.")));
    Add(book[0], Line(60, 180, QStringLiteral("altro")));
    const std::vector<TPageText> pages = ReadingOrder(book);
    // A heading and a finished sentence end with a break; a block going on in
    // lower case does not.
    EXPECT_EQ(SpokenText(pages, 1, 1).Text, QStringLiteral("Titolo\r\nUn paragrafo.\r\naltro"));
    // A range outside the book is empty; one page of a two-page book stops there.
    EXPECT_TRUE(SpokenText(pages, 2, 5).Words.empty());
    const TSpokenText first = SpokenText(TwoPages(), 1, 1);
    EXPECT_EQ(first.Text, QStringLiteral("Il sole scalda. Poi la respi-"));
    const TSpokenText second = SpokenText(TwoPages(), 2, 2);
    EXPECT_EQ(second.Text, QStringLiteral("razione è città"));
}

} // namespace
