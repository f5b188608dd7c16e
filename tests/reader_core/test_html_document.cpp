// The document layer over fixture pages: every operation the reading engine
// and the display controls use, as a table of named cases.
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {
using TDocPtr = std::shared_ptr<THtmlDocument>;

// Positions in page.htm (as Qt lays the page out):
//   0 "Il gatto è sulla sedia." 23 <br> 24 "Poi salta giù." 38 <p>
//  39 "Ecco " 44 <img> 45 " un'immagine e l'albero." 69 table: cells at 69,
//  73, 77, 81 ("Uno", "due", "tre", "quattro"), end 89, 90 <p>
//  91 "Città, perché 3,5 volte «sempre». " 125 end
constexpr int PageLength = 125;

// One row of the table. Run turns all it observes (positions, text, return values) into a single
// string, so one comparison with Expected covers the lot and a new case needs no new test body.
struct TDocCase {
    const char *Name;
    const char *Page;
    std::function<QString(const TDocPtr &)> Run;
    const char16_t *Expected;
};

// The end is exclusive: "[3,9)" covers positions 3 to 8, and "[3,3)" is an empty range.
QString Pos(const TTxtRange &r)
{
    return QStringLiteral("[%1,%2)").arg(r.Start()).arg(r.End());
}

QString PosText(const TTxtRange &r)
{
    return Pos(r) + u' ' + r.Text();
}

// Makes an empty range at a page position. It counts from the start of the page, which holds
// because CreateRange gives [0,0) while nothing is selected; with a selection in place the count
// would begin elsewhere.
TTxtRange At(const TDocPtr &d, int pos)
{
    TTxtRange r = d->Selection().CreateRange();
    r.Move(QStringLiteral("character"), pos);
    return r;
}

// Writes a missing value as "null", so that a case can tell no answer from a number.
QString Value(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// Puts an empty range at the position and widens it to the word there, blanks after the word
// included. With page.htm, positions 5 and 8 both give [3,9), "gatto " with its blank.
TTxtRange WordAt(const TDocPtr &d, int pos)
{
    TTxtRange r = At(d, pos);
    r.Expand(QStringLiteral("word"));
    return r;
}

const TDocCase Cases[] = {
    // Selection and ranges.
    {"EmptySelectionRangeLiesAtTheStart", "page.htm",
     [](const TDocPtr &d) { return Pos(d->Selection().CreateRange()) + u' ' + d->Selection().Type(); }, u"[0,0) None"},
    {"SelectedRangeIsTheSelection", "page.htm",
     [](const TDocPtr &d) {
         // CreateRange after Select must hand back the same stretch, and the selection type
         // changes from None to Text.
         TTxtRange(d, 11, 16).Select();
         return PosText(d->Selection().CreateRange()) + u' ' + d->Selection().Type();
     },
     u"[11,16) sulla Text"},
    {"EmptyRemovesTheSelection", "page.htm",
     [](const TDocPtr &d) {
         TTxtRange(d, 11, 16).Select();
         // With the selection gone, a new range starts at the top of the page again and not where
         // the selection had been.
         d->Selection().Empty();
         return Pos(d->Selection().CreateRange());
     },
     u"[0,0)"},
    // Expand.
    {"ExpandWordTakesTrailingBlank", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 5)); },
     u"[3,9) gatto "},
    {"ExpandWordFromTheBlankAfterIt", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 8)); },
     u"[3,9) gatto "},
    {"ExpandWordAccentedLetter", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 9)); }, u"[9,11) \u00E8 "},
    {"ExpandWordOnALineBreak", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 23)); }, u"[23,24) \r\n"},
    {"ExpandWordOnAnImage", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 44)); }, u"[44,46)  "},
    {"ExpandWordElision", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 50)); }, u"[46,58) un'immagine "},
    {"ExpandWordDecimalNumber", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 106)); },
     u"[105,109) 3,5 "},
    {"ExpandWordQuotedWord", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 118)); },
     u"[115,125) \u00ABsempre\u00BB. "},
    {"ExpandWordOfASelectionEndingInsideAWord", "page.htm",
     [](const TDocPtr &d) {
         // Both ends lie inside words: 12 in "sulla" and 19 in "sedia.". The start goes back to 11
         // and the end forward to 23, stopping before the line break, which is a word of its own.
         TTxtRange r(d, 12, 19);
         r.Expand(QStringLiteral("word"));
         return PosText(r);
     },
     u"[11,23) sulla sedia."},
    {"ExpandCharacter", "page.htm",
     [](const TDocPtr &d) {
         // An empty range grows to the one character that follows it, here the accented letter at
         // 36.
         TTxtRange r = At(d, 36);
         r.Expand(QStringLiteral("character"));
         return PosText(r);
     },
     u"[36,37) \u00F9"},
    {"ExpandTextEdit", "page.htm",
     [](const TDocPtr &d) {
         // From any place in the page this unit takes in the whole text, up to PageLength.
         TTxtRange r = At(d, 50);
         r.Expand(QStringLiteral("textedit"));
         return Pos(r);
     },
     u"[0,125)"},
    // Moves: a break, an image and a cell marker are one character each.
    {"MoveCharacterOverALineBreak", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 24)); },
     u"[24,28) Poi "},
    {"MoveCharacterUnitInAnyCase", "page.htm",
     [](const TDocPtr &d) {
         // The unit names are given in mixed and upper case on purpose. The 46 steps cross the
         // break at 23, the paragraph end at 38 and the image at 44, one step each, and land on
         // the "u" of "un'immagine".
         TTxtRange r = d->Selection().CreateRange();
         const int moved = r.Move(QStringLiteral("Character"), 46);
         r.Expand(QStringLiteral("WORD"));
         return QString::number(moved) + u' ' + PosText(r);
     },
     u"46 [46,58) un'immagine "},
    {"MoveCharacterIntoATableCell", "page.htm", [](const TDocPtr &d) { return PosText(WordAt(d, 74)); },
     u"[74,77) due"},
    {"MoveCharacterStopsAtTheEnd", "page.htm",
     [](const TDocPtr &d) {
         // The return value is the distance covered and not the one asked for: from 120 there are
         // 5 characters left before 125.
         TTxtRange r = At(d, 120);
         const int moved = r.MoveEnd(QStringLiteral("character"), 1000);
         return QString::number(moved) + u' ' + Pos(r);
     },
     u"5 [120,125)"},
    {"MoveWordForward", "page.htm",
     [](const TDocPtr &d) {
         // The words start at 0, 3, 9 and 11, so three steps from 0 reach 11. Move leaves an empty
         // range, which is why Expand follows.
         TTxtRange r = d->Selection().CreateRange();
         const int moved = r.Move(QStringLiteral("word"), 3);
         r.Expand(QStringLiteral("word"));
         return QString::number(moved) + u' ' + PosText(r);
     },
     u"3 [11,17) sulla "},
    {"MoveWordBackward", "page.htm",
     [](const TDocPtr &d) {
         // Going back from inside a word, the first step reaches that word's own start, 17, and
         // the second reaches 11. The count returned is negative for a backward move.
         TTxtRange r = At(d, 18);
         const int moved = r.Move(QStringLiteral("word"), -2);
         return QString::number(moved) + u' ' + Pos(r);
     },
     u"-2 [11,11)"},
    {"MoveStartByWordThenWiden", "page.htm",
     [](const TDocPtr &d) {
         // The word is [17,23). Moving its start on by one word brings it to 23, where it meets
         // the end, so the range is empty and Expand then takes the break that stands there.
         TTxtRange r = WordAt(d, 17); // "sedia."
         r.MoveStart(QStringLiteral("word"), 1);
         r.Expand(QStringLiteral("word"));
         return PosText(r);
     },
     u"[23,24) \r\n"},
    {"MoveEndByTextEditReachesTheEnd", "page.htm",
     [](const TDocPtr &d) {
         // Only the end moves: it goes from the end of the first word to 125 while the start stays
         // at 91.
         TTxtRange r = WordAt(d, 91);
         r.MoveEnd(QStringLiteral("textedit"), 1);
         return PosText(r);
     },
     u"[91,125) Citt\u00E0, perch\u00E9 3,5 volte \u00ABsempre\u00BB. "},
    {"MoveStartPastTheEndDragsIt", "page.htm",
     [](const TDocPtr &d) {
         // The start goes to 3 + 10 = 13, beyond the end at 5. The end is pulled along, so a range
         // cannot have its start after its end.
         TTxtRange r(d, 3, 5);
         r.MoveStart(QStringLiteral("character"), 10);
         return Pos(r);
     },
     u"[13,13)"},
    {"CollapseToStartAndEnd", "page.htm",
     [](const TDocPtr &d) {
         // Two equal ranges, since collapsing changes the range it is called on: true keeps the
         // start, false the end.
         TTxtRange a(d, 3, 9), b(d, 3, 9);
         a.Collapse(true);
         b.Collapse(false);
         return Pos(a) + Pos(b);
     },
     u"[3,3)[9,9)"},
    // Text and HTML of ranges.
    {"TextHasCrLfAtBreaksAndNoImage", "page.htm", [](const TDocPtr &d) { return TTxtRange(d, 20, 50).Text(); },
     u"ia.\r\nPoi salta gi\u00F9.\r\nEcco  un'i"},
    {"TableCellsAreBreaks", "page.htm", [](const TDocPtr &d) { return TTxtRange(d, 69, 91).Text(); },
     u"\r\nUno\r\ndue\r\ntre\r\nquattro\r\n\r\n"},
    {"HtmlTextHasAnImgTagPerImage", "page.htm",
     [](const TDocPtr &d) {
         // The range takes in the image at 44. Lower-casing makes the search independent of how
         // the tag is written, and the file name shows that the image's source is carried along.
         const QString html = TTxtRange(d, 39, 50).HtmlText().toLower();
         return QString::number(html.count(QStringLiteral("<img"))) +
                (html.contains(QStringLiteral("punto.png")) ? QStringLiteral(" punto.png") : QString());
     },
     u"1 punto.png"},
    {"BodyInnerTextIsThePageText", "page.htm",
     [](const TDocPtr &d) {
         // The leading 1 says that the body's text equals the text of a range over the whole page.
         // The 30 characters shown are 23 of the first line, 2 for the CR LF and 5 of "Poi s": a
         // break is one position but two characters of text.
         TTxtRange all = d->Selection().CreateRange();
         all.Expand(QStringLiteral("textedit"));
         return QString::number(d->Body().InnerText() == all.Text()) + u' ' + d->Body().InnerText().left(30);
     },
     u"1 Il gatto \u00E8 sulla sedia.\r\nPoi s"},
    {"DuplicateIsACopy", "page.htm",
     [](const TDocPtr &d) {
         // Moving the copy takes it from 3 to the next word start, 9, and collapses it there. The
         // first range must still be [3,9).
         TTxtRange a(d, 3, 9);
         TTxtRange b = a.Duplicate();
         b.Move(QStringLiteral("word"), 1);
         return Pos(a) + Pos(b);
     },
     u"[3,9)[9,9)"},
    {"CompareEndPoints", "page.htm",
     [](const TDocPtr &d) {
         // The result is the sign of this range's point against the argument's: the ends 9 and 9
         // give 0, 9 against 20 gives -1, the reverse gives 1, and the starts 3 against 0 give 1.
         TTxtRange a(d, 3, 9), b(d, 0, 9), c(d, 0, 20);
         return QStringLiteral("%1 %2 %3 %4")
             .arg(a.CompareEndPoints(QStringLiteral("EndToEnd"), b))
             .arg(a.CompareEndPoints(QStringLiteral("EndToEnd"), c))
             .arg(c.CompareEndPoints(QStringLiteral("endtoend"), a))
             .arg(a.CompareEndPoints(QStringLiteral("StartToStart"), b));
     },
     u"0 -1 1 1"},
    // Counts from the page index.
    {"CountsOfImagesAndBreaks", "page.htm",
     [](const TDocPtr &d) {
         // The end of the span is exclusive: the image at 44 is missing from [0,44) and counted in
         // [0,45). The eight breaks are those at 23, 38, 69, 73, 77, 81, 89 and 90, so table cell
         // markers count as breaks too.
         const TPageCounts all = d->CountsBetween(0, PageLength), head = d->CountsBetween(0, 44),
                           after = d->CountsBetween(0, 45);
         return QStringLiteral("%1/%2 %3/%4 %5/%6")
             .arg(all.Images)
             .arg(all.LineBreaks)
             .arg(head.Images)
             .arg(head.LineBreaks)
             .arg(after.Images)
             .arg(after.LineBreaks);
     },
     u"1/8 0/2 1/2"},
    // Document properties.
    {"Title", "page.htm", [](const TDocPtr &d) { return d->Title(); }, u"Pagina di prova"},
    {"PageColours", "colors.htm", [](const TDocPtr &d) { return d->FgColor() + u' ' + d->BgColor(); },
     u"#1a1a1a #fffdf5"},
    {"DefaultColours", "plain.htm", [](const TDocPtr &d) { return d->FgColor() + u' ' + d->BgColor(); },
     u"#000000 #ffffff"},
    {"BodyTextColourIsShown", "colors.htm",
     [](const TDocPtr &d) {
         // A cursor's charFormat describes the character before it, so position 1 reads the first
         // letter of the page.
         QTextCursor c(&d->TextDocument());
         c.setPosition(1);
         return c.charFormat().foreground().color().name();
     },
     u"#1a1a1a"},
    {"ElementsWithInlineStyles", "sizes.htm",
     [](const TDocPtr &d) {
         // Gathers the inline sizes in document order and as the page writes them, in points,
         // pixels or a keyword, without conversion. Item 0 is the HTML element itself.
         QStringList out;
         TElementCollection all = d->All();
         for (int i = 0; i < all.Length(); ++i)
             if (!all.Item(i).Style().FontSize().isEmpty())
                 out << all.Item(i).TagName() + u'=' + all.Item(i).Style().FontSize();
         return out.join(u' ') + u' ' + all.Item(0).TagName() + u' ' + d->Body().TagName();
     },
     u"P=12pt P=14px P=large HTML BODY"},
    {"ElementText", "sizes.htm",
     [](const TDocPtr &d) {
         // The element is found by its inline size, and its text and colour are then read from the
         // same item. An empty string, which fails the comparison, means that no element has that
         // size.
         TElementCollection all = d->All();
         for (int i = 0; i < all.Length(); ++i)
             if (all.Item(i).Style().FontSize() == u"14px")
                 return all.Item(i).InnerText() + u' ' + all.Item(i).Style().Color();
         return QString();
     },
     u"Quattordici #333333"},
    // The FontSize command on the HTML scale.
    {"FontSizeValues", "sizes.htm",
     [](const TDocPtr &d) {
         // One word is queried per position; the last one has no size to give, which Value shows
         // as "null".
         QStringList out;
         for (int pos : {0, 30, 34, 38, 45, 49})
             out << Value(WordAt(d, pos).QueryCommandValue(QStringLiteral("FontSize")));
         return out.join(u' ');
     },
     u"3 1 3 5 6 null"},
    {"FontSizeEnabledOnTextOnly", "sizes.htm",
     [](const TDocPtr &d) {
         // The first and third queries share position 30, but the third range is empty, and the
         // command is disabled where there is no text to act on. The unit's odd capitals also show
         // that the command's name is matched in any case.
         return QStringLiteral("%1 %2 %3")
             .arg(WordAt(d, 30).QueryCommandEnabled(QStringLiteral("Fontsize")))
             .arg(WordAt(d, 12).QueryCommandEnabled(QStringLiteral("Fontsize")))
             .arg(At(d, 30).QueryCommandEnabled(QStringLiteral("Fontsize")));
     },
     u"1 0 0"},
    {"FontSizeExecuteClampsToTheScale", "sizes.htm",
     [](const TDocPtr &d) {
         // 8 is held to 7 and 0 to 1, the ends of the HTML scale. The word at 38 is read as well,
         // to show that it keeps its 5 while other words change.
         TTxtRange w = WordAt(d, 45);
         w.ExecCommand(QStringLiteral("FontSize"), true, 8);
         TTxtRange u = WordAt(d, 30);
         u.ExecCommand(QStringLiteral("fontsize"), true, 0);
         return Value(w.QueryCommandValue(QStringLiteral("FontSize"))) + u' ' +
                Value(u.QueryCommandValue(QStringLiteral("FontSize"))) + u' ' +
                Value(WordAt(d, 38).QueryCommandValue(QStringLiteral("FontSize")));
     },
     u"7 1 5"},
    {"SizeThreeIsTwelvePoints", "sizes.htm",
     [](const TDocPtr &d) { return QString::number(d->TextDocument().defaultFont().pointSize()); }, u"12"},
    // Writing an inline style re-renders the page; text and command sizes stay.
    {"InlineSizeWriteRenders", "sizes.htm",
     [](const TDocPtr &d) {
         // The command's size is set before the inline one is written, so the render that follows
         // has an earlier change it could lose. The word must still answer 5 afterwards.
         WordAt(d, 30).ExecCommand(QStringLiteral("FontSize"), true, 5);
         TElementCollection all = d->All();
         for (int i = 0; i < all.Length(); ++i)
             if (all.Item(i).Style().FontSize() == u"12pt")
                 all.Item(i).Style().SetFontSize(QStringLiteral("14"));
         QTextCursor c(&d->TextDocument());
         c.setPosition(1);
         // The bare "14" shows as 14 points in the first letter. The word at 30 is looked up
         // afresh, and the length must come out as 55, so the positions still hold after the
         // render.
         return QString::number(c.charFormat().fontPointSize()) + u' ' +
                Value(WordAt(d, 30).QueryCommandValue(QStringLiteral("FontSize"))) + u' ' +
                QString::number(d->TextLength());
     },
     u"14 5 55"},
    {"BodyInlineColoursRender", "colors.htm",
     [](const TDocPtr &d) {
         // Swaps the page's own pair, #1a1a1a on #fffdf5, through inline styles. The background is
         // then read from the root frame and from ShownBackground, and the two must agree.
         d->Body().Style().SetColor(QStringLiteral("#fffdf5"));
         d->Body().Style().SetBackgroundColor(QStringLiteral("#1a1a1a"));
         QTextCursor c(&d->TextDocument());
         c.setPosition(1);
         return c.charFormat().foreground().color().name() + u' ' +
                d->TextDocument().rootFrame()->frameFormat().background().color().name() + u' ' +
                d->ShownBackground().name();
     },
     u"#fffdf5 #1a1a1a #1a1a1a"},
    // A page with no words at all.
    {"BlankPageHasOnlyBlankWords", "blank.htm",
     [](const TDocPtr &d) {
         // The length is 2, and the two flags printed together as "11" say that both positions
         // count as blank words.
         return QString::number(d->TextLength()) + u' ' + QString::number(d->IsBlankWord(0)) +
                QString::number(d->IsBlankWord(1));
     },
     u"2 11"},
};

// GoogleTest finds this through the argument's namespace, so it must stay beside TDocCase;
// otherwise failures would print the row as raw bytes.
void PrintTo(const TDocCase &c, std::ostream *os)
{
    *os << c.Name;
}

class DocumentTest : public ::testing::TestWithParam<TDocCase> {};

TEST_P(DocumentTest, Operation)
{
    const TDocCase &c = GetParam();
    TDocPtr doc = LoadFixture(QString::fromLatin1(c.Page));
    // Stops here when the page did not load, because Run uses the document without checking it.
    ASSERT_TRUE(doc) << c.Page;
    const QString got = c.Run(doc);
    EXPECT_EQ(Show(got), Show(QString::fromUtf16(c.Expected))) << c.Name;
}

// The row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Operations, DocumentTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.Name); });

// Bad requests must raise THtmlError and not pass quietly: unknown units, an unknown comparison,
// an unsupported command, an index out of range and a range from another document.
TEST(DocumentErrors, FailingOperationsRaise)
{
    TDocPtr d = LoadFixture(QStringLiteral("page.htm"));
    ASSERT_TRUE(d);
    TTxtRange r = d->Selection().CreateRange();
    EXPECT_THROW(r.Move(QStringLiteral("sentence"), 1), THtmlError);
    EXPECT_THROW(r.Expand(QStringLiteral("paragraph")), THtmlError);
    EXPECT_THROW(r.CompareEndPoints(QStringLiteral("Middle"), r), THtmlError);
    EXPECT_THROW(r.ExecCommand(QStringLiteral("Bold"), false, 1), THtmlError);
    // Items are numbered from 0, so Length() is the first index past the last one.
    EXPECT_THROW(d->All().Item(d->All().Length()), THtmlError);
    // The same page loaded once more is still another document, and positions in two documents
    // cannot be compared even when their texts match.
    TDocPtr other = LoadFixture(QStringLiteral("page.htm"));
    EXPECT_THROW(r.CompareEndPoints(QStringLiteral("EndToEnd"), other->Selection().CreateRange()), THtmlError);
}

// Every word's place in the text handed to the library maps back onto the
// word's page position (images stepped over, a break as one character).
TEST(DocumentIndex, TextOffsetsMapOntoPagePositions)
{
    for (const char *page : {"page.htm", "help.htm", "sizes.htm"}) {
        TDocPtr d = LoadFixture(QString::fromLatin1(page));
        ASSERT_TRUE(d);
        QString handed = d->Body().InnerText();
        // Without the CRs a break is one character, as it is one position in the page, and the two
        // counts can run side by side.
        handed.remove(u'\r');
        // Unlike plain text, the raw text keeps a character for an image and for the block ends,
        // so an index into it is also a page position.
        const QString raw = d->TextDocument().toRawText();
        int offset = 0;
        for (int pos = 0; pos < raw.size(); ++pos) {
            // U+FFFC stands for an image, which has no character in the text handed over. Its
            // position is passed without counting: in page.htm offset 43 is position 43, but
            // offset 44 is position 45.
            if (raw[pos] == QChar(0xFFFC))
                continue;
            // The first argument is the page position at which the text begins. Counting from 40
            // in page.htm, offset 6 is position 47, since the image at 44 is stepped over; in the
            // other two pages it is 46.
            EXPECT_EQ(d->PositionOfTextOffset(0, offset), pos) << page << " offset " << offset;
            ++offset;
        }
        // The walk must use up the text exactly. A difference would mean that one side has
        // characters the other lacks, even though the single offsets agreed.
        EXPECT_EQ(offset, handed.size()) << page;
        // From a later start too (a selection or a resumed reading).
        EXPECT_EQ(d->PositionOfTextOffset(40, 6), page == std::string("page.htm") ? 47 : 46) << page;
    }
}
} // namespace
