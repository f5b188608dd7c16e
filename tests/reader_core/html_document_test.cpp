// The document layer over fixture pages: every operation the reading engine
// and the display controls use, as a table of named cases.
#include "ReaderTestSupport.h"
#include "RowNames.h"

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

// Each row names a fixture page, an operation to run on it and the string that operation must
// return. Run turns whatever it checks, such as positions, text, counts or colours, into one
// string, so a single test body serves the whole table. The helpers below do the formatting and
// place ranges, and expected positions in page.htm follow the map above.
struct TDocCase {
    const char *Name;
    const char *Page;
    // Gets a freshly loaded document, so a row may select, resize or recolour without disturbing
    // the next one.
    std::function<QString(const TDocPtr &)> Run;
    // UTF-16, so that accented letters can be written as escapes and do not depend on the encoding
    // of the source file.
    const char16_t *Expected;
};

// Writes the range half open, as the positions are counted: [3,9) takes in 3 to 8, and [9,9) is
// empty.
QString Pos(const TTxtRange &R)
{
    return QStringLiteral("[%1,%2)").arg(R.Start()).arg(R.End());
}

QString PosText(const TTxtRange &R)
{
    return Pos(R) + u' ' + R.Text();
}

// Gives an empty range at a position by counting characters from the start of the page. This
// relies on nothing being selected: with a selection, CreateRange returns the selected range and
// the count would begin there.
TTxtRange At(const TDocPtr &D, int Pos)
{
    TTxtRange r = D->Selection().CreateRange();
    r.Move(QStringLiteral("character"), Pos);
    return r;
}

// Writes an absent value as "null", so that no answer differs from a size of 0.
QString Value(const std::optional<int> &V)
{
    return V ? QString::number(*V) : QStringLiteral("null");
}

// Grows an empty range to the word around it. The position may lie anywhere in the word: 5, inside
// "gatto", gives [3,9), with the blank after the word.
TTxtRange WordAt(const TDocPtr &D, int Pos)
{
    TTxtRange r = At(D, Pos);
    r.Expand(QStringLiteral("word"));
    return r;
}

const TDocCase Cases[] = {
    // Selection and ranges.
    {"EmptySelectionRangeLiesAtTheStart", "page.htm",
     [](const TDocPtr &D) { return Pos(D->Selection().CreateRange()) + u' ' + D->Selection().Type(); }, u"[0,0) None"},
    {"SelectedRangeIsTheSelection", "page.htm",
     [](const TDocPtr &D) {
         // The selection belongs to the document, so it outlives this temporary range, and
         // CreateRange on the next line gets it back.
         TTxtRange(D, 11, 16).Select();
         return PosText(D->Selection().CreateRange()) + u' ' + D->Selection().Type();
     },
     u"[11,16) sulla Text"},
    {"EmptyRemovesTheSelection", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange(D, 11, 16).Select();
         // Afterwards a new range lies at 0, not where the selection was at 11.
         D->Selection().Empty();
         return Pos(D->Selection().CreateRange());
     },
     u"[0,0)"},
    // Expand.
    {"ExpandWordTakesTrailingBlank", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 5)); },
     u"[3,9) gatto "},
    {"ExpandWordFromTheBlankAfterIt", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 8)); },
     u"[3,9) gatto "},
    {"ExpandWordAccentedLetter", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 9)); }, u"[9,11) \u00E8 "},
    {"ExpandWordOnALineBreak", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 23)); }, u"[23,24) \r\n"},
    {"ExpandWordOnAnImage", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 44)); }, u"[44,46)  "},
    {"ExpandWordElision", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 50)); }, u"[46,58) un'immagine "},
    {"ExpandWordDecimalNumber", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 106)); },
     u"[105,109) 3,5 "},
    {"ExpandWordQuotedWord", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 118)); },
     u"[115,125) \u00ABsempre\u00BB. "},
    {"ExpandWordOfASelectionEndingInsideAWord", "page.htm",
     [](const TDocPtr &D) {
         // The range starts inside "sulla" and ends inside "sedia.", so both ends must move
         // outward, 12 to 11 and 19 to 23. The break at 23 is a word of its own and stays out.
         TTxtRange r(D, 12, 19);
         r.Expand(QStringLiteral("word"));
         return PosText(r);
     },
     u"[11,23) sulla sedia."},
    {"ExpandCharacter", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = At(D, 36);
         r.Expand(QStringLiteral("character"));
         return PosText(r);
     },
     u"[36,37) \u00F9"},
    {"ExpandTextEdit", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = At(D, 50);
         r.Expand(QStringLiteral("textedit"));
         return Pos(r);
     },
     u"[0,125)"},
    // Moves: a break, an image and a cell marker are one character each.
    {"MoveCharacterOverALineBreak", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 24)); },
     u"[24,28) Poi "},
    {"MoveCharacterUnitInAnyCase", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = D->Selection().CreateRange();
         // The 46 steps pass the break at 23, the paragraph end at 38 and the image at 44, one
         // step for each, and stop at the "u" of "un'immagine". Both unit names are in unusual
         // case on purpose.
         const int moved = r.Move(QStringLiteral("Character"), 46);
         r.Expand(QStringLiteral("WORD"));
         return QString::number(moved) + u' ' + PosText(r);
     },
     u"46 [46,58) un'immagine "},
    {"MoveCharacterIntoATableCell", "page.htm", [](const TDocPtr &D) { return PosText(WordAt(D, 74)); },
     u"[74,77) due"},
    {"MoveCharacterStopsAtTheEnd", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = At(D, 120);
         // The return value is the distance really moved: from 120 to the end at 125 is 5, not the
         // 1000 asked for.
         const int moved = r.MoveEnd(QStringLiteral("character"), 1000);
         return QString::number(moved) + u' ' + Pos(r);
     },
     u"5 [120,125)"},
    {"MoveWordForward", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = D->Selection().CreateRange();
         // The words start at 0, 3, 9 and 11, so three steps forward from 0 reach "sulla".
         const int moved = r.Move(QStringLiteral("word"), 3);
         r.Expand(QStringLiteral("word"));
         return QString::number(moved) + u' ' + PosText(r);
     },
     u"3 [11,17) sulla "},
    {"MoveWordBackward", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = At(D, 18);
         // From inside "sedia." the first step back goes to the start of that word, 17, and the
         // second to 11. Steps back are returned as a negative number.
         const int moved = r.Move(QStringLiteral("word"), -2);
         return QString::number(moved) + u' ' + Pos(r);
     },
     u"-2 [11,11)"},
    {"MoveStartByWordThenWiden", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = WordAt(D, 17); // "sedia."
         // The word is [17,23), so moving its start by one word puts it on its own end and leaves
         // an empty range at 23. Expanding there takes the break, not the word just left.
         r.MoveStart(QStringLiteral("word"), 1);
         r.Expand(QStringLiteral("word"));
         return PosText(r);
     },
     u"[23,24) \r\n"},
    {"MoveEndByTextEditReachesTheEnd", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r = WordAt(D, 91);
         // Moves the end alone, so the range still begins at 91.
         r.MoveEnd(QStringLiteral("textedit"), 1);
         return PosText(r);
     },
     u"[91,125) Citt\u00E0, perch\u00E9 3,5 volte \u00ABsempre\u00BB. "},
    {"MoveStartPastTheEndDragsIt", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange r(D, 3, 5);
         // The start goes from 3 to 13, past the end at 5. The end follows it, so the range is
         // empty and never runs backwards.
         r.MoveStart(QStringLiteral("character"), 10);
         return Pos(r);
     },
     u"[13,13)"},
    {"CollapseToStartAndEnd", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange a(D, 3, 9), b(D, 3, 9);
         a.Collapse(true);
         b.Collapse(false);
         return Pos(a) + Pos(b);
     },
     u"[3,3)[9,9)"},
    // Text and HTML of ranges.
    {"TextHasCrLfAtBreaksAndNoImage", "page.htm", [](const TDocPtr &D) { return TTxtRange(D, 20, 50).Text(); },
     u"ia.\r\nPoi salta gi\u00F9.\r\nEcco  un'i"},
    {"TableCellsAreBreaks", "page.htm", [](const TDocPtr &D) { return TTxtRange(D, 69, 91).Text(); },
     u"\r\nUno\r\ndue\r\ntre\r\nquattro\r\n\r\n"},
    {"HtmlTextHasAnImgTagPerImage", "page.htm",
     [](const TDocPtr &D) {
         // Lower case makes the search independent of how the tags are written. The range holds
         // the image at 44.
         const QString html = TTxtRange(D, 39, 50).HtmlText().toLower();
         return QString::number(html.count(QStringLiteral("<img"))) +
                (html.contains(QStringLiteral("punto.png")) ? QStringLiteral(" punto.png") : QString());
     },
     u"1 punto.png"},
    {"BodyInnerTextIsThePageText", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange all = D->Selection().CreateRange();
         all.Expand(QStringLiteral("textedit"));
         // The leading 1 is the result of the comparison. The 30 characters count CR LF as two: 23
         // for the first line, 2 for the break and 5 for "Poi s".
         return QString::number(D->Body().InnerText() == all.Text()) + u' ' + D->Body().InnerText().left(30);
     },
     u"1 Il gatto \u00E8 sulla sedia.\r\nPoi s"},
    {"DuplicateIsACopy", "page.htm",
     [](const TDocPtr &D) {
         TTxtRange a(D, 3, 9);
         TTxtRange b = a.Duplicate();
         // Moves the copy alone; the original must stay at [3,9). The move counts from the start
         // of the range and leaves it empty, so it gives 9. Counting from the end would give 11.
         b.Move(QStringLiteral("word"), 1);
         return Pos(a) + Pos(b);
     },
     u"[3,9)[9,9)"},
    {"CompareEndPoints", "page.htm",
     [](const TDocPtr &D) {
         // The ends are 9, 9 and 20 and the starts 3, 0 and 0. The sign tells how the calling
         // range lies to the other: 0 when equal, -1 when before, 1 when after.
         TTxtRange a(D, 3, 9), b(D, 0, 9), c(D, 0, 20);
         return QStringLiteral("%1 %2 %3 %4")
             .arg(a.CompareEndPoints(QStringLiteral("EndToEnd"), b))
             .arg(a.CompareEndPoints(QStringLiteral("EndToEnd"), c))
             .arg(c.CompareEndPoints(QStringLiteral("endtoend"), a))
             .arg(a.CompareEndPoints(QStringLiteral("StartToStart"), b));
     },
     u"0 -1 1 1"},
    // Counts from the page index.
    {"CountsOfImagesAndBreaks", "page.htm",
     [](const TDocPtr &D) {
         // The end is not counted in, so the image at 44 is missing from [0,44) and present in
         // [0,45). The eight breaks are those at 23, 38, 69, 73, 77, 81, 89 and 90: line and
         // paragraph ends together with the table's markers.
         const TTextCounts all = D->CountsBetween(0, PageLength), head = D->CountsBetween(0, 44),
                           after = D->CountsBetween(0, 45);
         return QStringLiteral("%1/%2 %3/%4 %5/%6")
             .arg(all.Images)
             .arg(all.Breaks)
             .arg(head.Images)
             .arg(head.Breaks)
             .arg(after.Images)
             .arg(after.Breaks);
     },
     u"1/8 0/2 1/2"},
    // Document properties.
    {"Title", "page.htm", [](const TDocPtr &D) { return D->Title(); }, u"Pagina di prova"},
    {"PageColours", "colors.htm", [](const TDocPtr &D) { return D->FgColor() + u' ' + D->BgColor(); },
     u"#1a1a1a #fffdf5"},
    {"DefaultColours", "plain.htm", [](const TDocPtr &D) { return D->FgColor() + u' ' + D->BgColor(); },
     u"#000000 #ffffff"},
    {"BodyTextColourIsShown", "colors.htm",
     [](const TDocPtr &D) {
         QTextCursor c(&D->TextDocument());
         // charFormat describes the character just before the cursor, so position 1 reads the
         // first character of the page.
         c.setPosition(1);
         return c.charFormat().foreground().color().name();
     },
     u"#1a1a1a"},
    {"ElementsWithInlineStyles", "sizes.htm",
     [](const TDocPtr &D) {
         QStringList out;
         TElementCollection all = D->All();
         // Sizes come back as the page wrote them, in points, pixels or words, without conversion.
         // An element with no inline size gives an empty string and is skipped.
         for (int i = 0; i < all.Length(); ++i)
             if (!all.Item(i).Style().FontSize().isEmpty())
                 out << all.Item(i).TagName() + u'=' + all.Item(i).Style().FontSize();
         return out.join(u' ') + u' ' + all.Item(0).TagName() + u' ' + D->Body().TagName();
     },
     u"P=12pt P=14px P=large HTML BODY"},
    {"ElementText", "sizes.htm",
     [](const TDocPtr &D) {
         TElementCollection all = D->All();
         for (int i = 0; i < all.Length(); ++i)
             if (all.Item(i).Style().FontSize() == u"14px")
                 return all.Item(i).InnerText() + u' ' + all.Item(i).Style().Color();
         // Reached when no element has that size; the empty string then fails the comparison.
         return QString();
     },
     u"Quattordici #333333"},
    // The FontSize command on the HTML scale.
    {"FontSizeValues", "sizes.htm",
     [](const TDocPtr &D) {
         QStringList out;
         // A word without a size of its own answers 3, the normal step, and the last position has
         // no size to report at all.
         for (int pos : {0, 30, 34, 38, 45, 49})
             out << Value(WordAt(D, pos).QueryCommandValue(QStringLiteral("FontSize")));
         return out.join(u' ');
     },
     u"3 1 3 5 6 null"},
    {"FontSizeEnabledOnTextOnly", "sizes.htm",
     [](const TDocPtr &D) {
         // The command needs a word with text in it. The empty range at 30 is refused although the
         // word around the same position is accepted.
         return QStringLiteral("%1 %2 %3")
             .arg(WordAt(D, 30).QueryCommandEnabled(QStringLiteral("Fontsize")))
             .arg(WordAt(D, 12).QueryCommandEnabled(QStringLiteral("Fontsize")))
             .arg(At(D, 30).QueryCommandEnabled(QStringLiteral("Fontsize")));
     },
     u"1 0 0"},
    {"FontSizeExecuteClampsToTheScale", "sizes.htm",
     [](const TDocPtr &D) {
         // The scale runs from 1 to 7, so 8 becomes 7 and 0 becomes 1. The word at 38 is read as
         // well, to show that its size of 5 is left alone.
         TTxtRange w = WordAt(D, 45);
         w.ExecCommand(QStringLiteral("FontSize"), true, 8);
         TTxtRange u = WordAt(D, 30);
         u.ExecCommand(QStringLiteral("fontsize"), true, 0);
         return Value(w.QueryCommandValue(QStringLiteral("FontSize"))) + u' ' +
                Value(u.QueryCommandValue(QStringLiteral("FontSize"))) + u' ' +
                Value(WordAt(D, 38).QueryCommandValue(QStringLiteral("FontSize")));
     },
     u"7 1 5"},
    {"SizeThreeIsTwelvePoints", "sizes.htm",
     [](const TDocPtr &D) { return QString::number(D->TextDocument().defaultFont().pointSize()); }, u"12"},
    // Writing an inline style re-renders the page; text and command sizes stay.
    {"InlineSizeWriteRenders", "sizes.htm",
     [](const TDocPtr &D) {
         // The command size is set before the inline style is written, because the row checks that
         // it survives the new rendering.
         WordAt(D, 30).ExecCommand(QStringLiteral("FontSize"), true, 5);
         TElementCollection all = D->All();
         for (int i = 0; i < all.Length(); ++i)
             if (all.Item(i).Style().FontSize() == u"12pt")
                 all.Item(i).Style().SetFontSize(QStringLiteral("14"));
         // The cursor is made after the style is written, so it reads the new rendering.
         QTextCursor c(&D->TextDocument());
         c.setPosition(1);
         return QString::number(c.charFormat().fontPointSize()) + u' ' +
                Value(WordAt(D, 30).QueryCommandValue(QStringLiteral("FontSize"))) + u' ' +
                QString::number(D->TextLength());
     },
     u"14 5 55"},
    {"BodyInlineColoursRender", "colors.htm",
     [](const TDocPtr &D) {
         // These are the page's own two colours swapped round, so a page that ignored the write
         // could not pass. The background is checked both in the rendered root frame and in what
         // the document reports.
         D->Body().Style().SetColor(QStringLiteral("#fffdf5"));
         D->Body().Style().SetBackgroundColor(QStringLiteral("#1a1a1a"));
         QTextCursor c(&D->TextDocument());
         c.setPosition(1);
         return c.charFormat().foreground().color().name() + u' ' +
                D->TextDocument().rootFrame()->frameFormat().background().color().name() + u' ' +
                D->ShownBackground().name();
     },
     u"#fffdf5 #1a1a1a #1a1a1a"},
    // A page with no words at all.
    {"BlankPageHasOnlyBlankWords", "blank.htm",
     [](const TDocPtr &D) {
         // The page has two positions, and the word at each of them must count as blank. The two
         // answers are printed side by side as 11.
         return QString::number(D->TextLength()) + u' ' + QString::number(D->IsBlankWord(0)) +
                QString::number(D->IsBlankWord(1));
     },
     u"2 11"},
};

using orve::testing::PrintTo;

class DocumentTest : public ::testing::TestWithParam<TDocCase> {};

// Loads the page anew for each row and compares the string its operation returns.
TEST_P(DocumentTest, Operation)
{
    const TDocCase &c = GetParam();
    TDocPtr doc = LoadFixture(QString::fromLatin1(c.Page));
    // Stops here if the page did not load, because the operations use the document without
    // checking it.
    ASSERT_TRUE(doc) << c.Page;
    const QString got = c.Run(doc);
    EXPECT_EQ(Show(got), Show(QString::fromUtf16(c.Expected))) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Operations, DocumentTest, ::testing::ValuesIn(Cases), orve::testing::RowName);

// A unit, end point or command that is not known raises an error instead of doing nothing, so a
// misspelt name cannot pass unnoticed.
TEST(DocumentErrors, FailingOperationsRaise)
{
    TDocPtr d = LoadFixture(QStringLiteral("page.htm"));
    ASSERT_TRUE(d);
    TTxtRange r = d->Selection().CreateRange();
    EXPECT_THROW(r.Move(QStringLiteral("sentence"), 1), THtmlError);
    EXPECT_THROW(r.Expand(QStringLiteral("paragraph")), THtmlError);
    EXPECT_THROW(r.CompareEndPoints(QStringLiteral("Middle"), r), THtmlError);
    EXPECT_THROW(r.ExecCommand(QStringLiteral("Bold"), false, 1), THtmlError);
    // Items run from 0 to Length() - 1, so Length() is the first index outside.
    EXPECT_THROW(d->All().Item(d->All().Length()), THtmlError);
    // The same page loaded twice gives two documents. Their ranges cannot be compared, even though
    // the text and positions are equal.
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
        // InnerText writes a break as CR LF; without the CR it is one character, as it is on the
        // page.
        handed.remove(u'\r');
        // The raw text keeps one character for each position, with U+FFFC where an image stands,
        // so an index into it is a page position.
        const QString raw = d->TextDocument().toRawText();
        int offset = 0;
        for (int pos = 0; pos < raw.size(); ++pos) {
            if (raw[pos] == QChar(0xFFFC))
                continue;
            EXPECT_EQ(d->PositionOfTextOffset(0, offset), pos) << page << " offset " << offset;
            ++offset;
        }
        // The walk must use up the handed text exactly, or some character would have no position.
        EXPECT_EQ(offset, handed.size()) << page;
        // From a later start too (a selection or a resumed reading).
        EXPECT_EQ(d->PositionOfTextOffset(40, 6), page == std::string("page.htm") ? 47 : 46) << page;
    }
}
} // namespace
