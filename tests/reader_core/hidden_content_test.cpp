// What a browser would not show is neither shown nor counted: each case is a
// small page and the text the reader gets from it.
#include "ReaderTestSupport.h"
#include "RowNames.h"

#include <gtest/gtest.h>

namespace {

// One row holds a small page and its expected text, and the two table-driven suites below share
// the type. HiddenContentTest puts Head and Body into a page and compares the text with Text.
// ChoicesTest reads just Body and Text, so a Head given in its table would have no effect. Rows
// are filled by position, so a new field belongs at the end, or the rows must change with it.
struct THiddenCase {
    const char *Name;
    const char *Head; // inside <head>, after the title
    const char *Body;
    // Each CR LF becomes one bar before the comparison, so an empty line shows as two bars in a
    // row.
    const char *Text; // the page's text, breaks as "|"
};

using orve::testing::PrintTo;

// The fixture keeps no state: a case builds its own document from its row, so rows can be added,
// removed or reordered freely.
class HiddenContentTest : public ::testing::TestWithParam<THiddenCase> {};

// Builds the page from the row and reads its text in two ways, as a range of positions and as the
// body's inner text. Both must leave out the same parts.
TEST_P(HiddenContentTest, LeavesOutWhatABrowserWouldNotShow)
{
    const THiddenCase &c = GetParam();
    TestApp();
    // The two-argument form of arg fills both places in one pass, so a percent sign inside a style
    // sheet in Head is not taken for a place to fill.
    const QString html = QStringLiteral("<html><head><title>Prova</title>%1</head><body>%2</body></html>")
                             .arg(QString::fromUtf8(c.Head), QString::fromUtf8(c.Body));
    const auto doc = THtmlDocument::FromHtml(html, QUrl::fromLocalFile(Fixture(QStringLiteral("x.htm"))));
    QString text = doc->TextOf(0, doc->TextLength());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    EXPECT_EQ(text, QString::fromUtf8(c.Text));
    // The replacement works on the temporary string that InnerText returns, so the document itself
    // is not changed.
    EXPECT_EQ(doc->Body().InnerText().replace(QStringLiteral("\r\n"), QStringLiteral("|")), text);
    // Head follows the title, so even a sheet that never closes its braces, as in BrokenSheet,
    // must leave the title readable.
    EXPECT_EQ(doc->Title(), QStringLiteral("Prova"));
}

// With the div hidden the text is "Prima.|Dopo.". With it shown, each hr adds an empty line of its
// own, which gives "Prima.||Pag. 2||Dopo.", so a half-hidden block would show up as extra bars.
const char *const PageBreak = "<p>Prima.</p><div class=\"salto\"><hr>Pag. 2<hr></div><p>Dopo.</p>";

// Where rules compete, the rows fix the winner. In MoreSpecificRuleWins the later p.x rule loses
// to #y, so "a" stays, while "b" matches p.x alone and goes. In TableRow the bars of "|a||c" are
// the start of the cell, the end of the table and the end of the empty line after it; the hidden
// row adds none. In BrokenSheet the .x rule is still read, but .z, inside the unfinished @media,
// hides nothing. In UnclosedElement the second p ends the first, so "b" is outside .x.
INSTANTIATE_TEST_SUITE_P(
    Pages, HiddenContentTest,
    ::testing::Values(
        THiddenCase{"Shown", "", "<p>uno</p><p>due</p>", "uno|due"},
        THiddenCase{"InlineDisplayNone", "", "<p>uno</p><p style=\"display: none\">due</p><p>tre</p>", "uno|tre"},
        THiddenCase{"InlineDisplayNoneAnyCase", "", "<p>uno</p><p STYLE=\"Display:NONE\">due</p><p>tre</p>", "uno|tre"},
        THiddenCase{"InsideAWord", "", "<p>gat<span style=\"display:none\">XX</span>to</p>", "gatto"},
        THiddenCase{"RuleOnClass", "<style>.salto { display: none }</style>", PageBreak, "Prima.|Dopo."},
        THiddenCase{"RuleOnTagAndClass", "<style>div.salto{display:none}</style>", PageBreak, "Prima.|Dopo."},
        THiddenCase{"RuleOnOtherTagHidesNothing", "<style>span.salto{display:none}</style>", PageBreak,
                    "Prima.||Pag. 2||Dopo."},
        THiddenCase{"ClassAmongOthers", "<style>.salto{display:none}</style>",
                    "<p>uno</p><p class=\"nota  salto pag\">due</p>", "uno"},
        THiddenCase{"ClassOfAnyCase", "<style>.SALTO{display:none}</style>", PageBreak, "Prima.|Dopo."},
        THiddenCase{"RuleOnId", "<style>#p2 { display:none }</style>", "<p>uno</p><p id=\"p2\">due</p>", "uno"},
        THiddenCase{"RuleOnTag", "<style>h6 { display:none }</style>", "<h6>nascosto</h6><p>uno</p>", "uno"},
        THiddenCase{"GroupOfSelectors", "<style>h6, .x, #y { display:none }</style>",
                    "<h6>a</h6><p class=x>b</p><p id=y>c</p><p>d</p>", "d"},
        THiddenCase{"Descendant", "<style>div.note p { display:none }</style>",
                    "<div class=note><div><p>a</p></div></div><p>b</p>", "b"},
        THiddenCase{"ChildOnly", "<style>div.note > p { display:none }</style>",
                    "<div class=note><p>a</p><blockquote><p>b</p></blockquote></div>", "b"},
        THiddenCase{"InnerElementsGoWithTheirHiddenParent", "<style>.x{display:none}</style>",
                    "<div class=x><p>a</p><p style=\"display:block\">b</p><img src=\"punto.png\"></div><p>c</p>", "c"},
        THiddenCase{"LaterRuleWins", "<style>.x{display:none} .x{display:block}</style>", "<p class=x>a</p>", "a"},
        THiddenCase{"MoreSpecificRuleWins", "<style>#y{display:block} p.x{display:none}</style>",
                    "<p class=x id=y>a</p><p class=x>b</p>", "a"},
        THiddenCase{"ImportantRuleWins", "<style>.x{display:none !important} #y{display:block}</style>",
                    "<p class=x id=y>a</p><p>b</p>", "b"},
        THiddenCase{"StyleAttributeAboveRules", "<style>.x{display:none}</style>",
                    "<p class=x style=\"display:block\">a</p>", "a"},
        THiddenCase{"ImportantRuleAboveStyleAttribute", "<style>.x{display:none!important}</style>",
                    "<p class=x style=\"display:block\">a</p><p>b</p>", "b"},
        THiddenCase{"HiddenAttribute", "", "<p>uno</p><p hidden>due</p><p hidden=\"hidden\">tre</p>", "uno"},
        THiddenCase{"HiddenAttributeShownByARule", "<style>.x{display:block}</style>", "<p class=x hidden>a</p>", "a"},
        THiddenCase{"ScriptNoscriptTemplate", "<script>var a = '<p>x</p>';</script>",
                    "<p>uno</p><script>document.write('due')</script><noscript>tre</noscript>"
                    "<template><p>quattro</p></template><p>cinque</p>",
                    "uno|cinque"},
        THiddenCase{"IframeFallback", "",
                    "<p>uno</p><iframe src=\"altra.htm\">Il tuo programma non mostra i riquadri.</iframe><p>due</p>",
                    "uno|due"},
        THiddenCase{"Comments", "", "<p>uno<!-- due --> tre</p><!--<p>quattro</p>--><p>cinque</p>", "uno tre|cinque"},
        THiddenCase{"MediaPrintIsNotTheScreen", "<style>@media print { .x{display:none} } .y{display:none}</style>",
                    "<p class=x>a</p><p class=y>b</p>", "a"},
        THiddenCase{"MediaScreen", "<style>@media screen and (min-width: 10px) { .x{display:none} }</style>",
                    "<p class=x>a</p><p>b</p>", "b"},
        THiddenCase{"PrintSheet", "<style media=\"print\">.x{display:none}</style>", "<p class=x>a</p>", "a"},
        THiddenCase{"CommentsInTheSheet", "<style>/* .x{display:none} */ .y{display:none}</style>",
                    "<p class=x>a</p><p class=y>b</p>", "a"},
        THiddenCase{"SelectorsNotReadHideNothing",
                    "<style>a:hover, p[lang], p + p, p ~ p, ::before { display:none }</style>",
                    "<p lang=it>a</p><p>b</p>", "a|b"},
        THiddenCase{"UnclosedElement", "<style>.x{display:none}</style>", "<p class=x>a<p>b", "b"},
        THiddenCase{"TableRow", "<style>tr.x{display:none}</style>",
                    "<table><tr><td>a</td></tr><tr class=x><td>b</td></tr></table><p>c</p>", "|a||c"},
        THiddenCase{"BodyIsNeverHidden", "<style>body{display:none}</style>", "<p>a</p>", "a"},
        THiddenCase{"BrokenSheet", "<style>.x{display:none; .y{ }} }{ @media { .z{display:none</style>",
                    "<p class=x>a</p><p class=z>b</p><p>c</p>", "b|c"}),
    orve::testing::RowName);

// The choices of a list box are words of their own, as a browser shows them
// apart, and the text around the box does not run into them.
class ChoicesTest : public ::testing::TestWithParam<THiddenCase> {};

// Checks the gaps between choices twice: in the text as a whole, and by asking for the word at the
// first choice.
TEST_P(ChoicesTest, AreSeparateWords)
{
    const THiddenCase &c = GetParam();
    TestApp();
    const QString html =
        QStringLiteral("<html><head><title>Prova</title></head><body>%1</body></html>").arg(QString::fromUtf8(c.Body));
    const auto doc = THtmlDocument::FromHtml(html, QUrl::fromLocalFile(Fixture(QStringLiteral("x.htm"))));
    QString text = doc->TextOf(0, doc->TextLength());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    // simplified() turns a run of blanks into one and trims the ends, so the number of blanks
    // around a choice is left open, but "ScegliUno" would fail. A CR LF between choices would fail
    // too, because it has already become a bar, which is not a blank.
    EXPECT_EQ(text.simplified(), QString::fromUtf8(c.Text));
    // An index into this string serves as a page position because a break is one bar here and one
    // character on the page, and these forms hold no images, which would take a position without
    // adding text. The word may bring its trailing blank along, hence trimmed(). The search finds
    // the U of "Uno", so a new row needs that word and no earlier capital U.
    EXPECT_EQ(doc->TextOf(doc->WordAt(text.indexOf(u'U')).first, doc->WordAt(text.indexOf(u'U')).second).trimmed(),
              QStringLiteral("Uno"));
}

// In UnclosedOptions a new option ends the one before it. In Groups the labels "a" and "b" must
// stay out of the text, and the two choices must stay apart although they lie in different groups.
INSTANTIATE_TEST_SUITE_P(
    Forms, ChoicesTest,
    ::testing::Values(
        THiddenCase{"Options", "", "<p><select><option>Uno</option><option>Due</option></select></p>", "Uno Due"},
        THiddenCase{"UnclosedOptions", "", "<p><select name=n><option value=1>Uno<option selected>Due</select></p>",
                    "Uno Due"},
        THiddenCase{"TextAround", "", "<p>Scegli<select><option>Uno</option><option>Due</option></select>poi</p>",
                    "Scegli Uno Due poi"},
        THiddenCase{"Groups", "",
                    "<p><select><optgroup label=a><option>Uno</option></optgroup><optgroup label=b><option>Due"
                    "</option></optgroup></select></p>",
                    "Uno Due"}),
    [](const auto &info) { return std::string(info.param.Name); });

// The hidden parts are left out before anything is counted: the image inside
// a hidden block is not an image of the page, and a word after the block
// lies where the page shows it.
TEST(HiddenContent, HiddenPartsAreNotCounted)
{
    TestApp();
    // The same image stands once in the hidden block and once in the shown paragraph, so a count
    // of 2 would mean the hidden one was taken in.
    const QString html = QStringLiteral("<html><head><style>.salto{display:none}</style></head><body>"
                                        "<p>uno</p><div class=salto>Pag. <img src=\"punto.png\"> 2</div>"
                                        "<p>due <img src=\"punto.png\"> tre</p></body></html>");
    const auto doc = THtmlDocument::FromHtml(html, QUrl::fromLocalFile(Fixture(QStringLiteral("x.htm"))));
    EXPECT_EQ(doc->CountsBetween(0, doc->TextLength()).Images, 1);
    // The two blanks between "due" and "tre" are those on either side of the image, which adds no
    // text itself.
    EXPECT_EQ(doc->TextOf(0, doc->TextLength()), QStringLiteral("uno\r\ndue  tre"));
    // "uno" takes positions 0 to 2 and the break 3, so "due" starts at 4. If the hidden block
    // still took up positions, 4 would fall inside it. The word includes the blank after it.
    EXPECT_EQ(doc->TextOf(doc->WordAt(4).first, doc->WordAt(4).second), QStringLiteral("due "));
}

} // namespace
