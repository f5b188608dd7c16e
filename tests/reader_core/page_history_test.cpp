// The page history behind Back and Forward, and the sentences of a page.
#include "PageHistory.h"
#include "ReaderTestSupport.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QUrl Page(const char *Name)
{
    return QUrl(QStringLiteral("file:///corso/") + QString::fromLatin1(Name));
}

// Steps: "v name" visit (a plain navigation), "b name" / "f name" arrive from
// Back / Forward at name; then where Back and Forward would go.
struct THistoryCase {
    const char *Label;
    std::vector<const char *> Steps;
    const char *Current;
    const char *BackTo;    // "" = Back does nothing
    const char *ForwardTo; // "" = Forward does nothing
};
using orve::testing::PrintTo;

class PageHistoryTest : public ::testing::TestWithParam<THistoryCase> {};

TEST_P(PageHistoryTest, GoesBackAndForwardBetweenPagesVisited)
{
    const THistoryCase &row = GetParam();
    TPageHistory history;
    for (const char *step : row.Steps) {
        const QString s = QString::fromLatin1(step);
        const int kind = s.startsWith(u'b') ? -1 : s.startsWith(u'f') ? 1 : 0;
        history.Arrived(Page(step + 2), kind);
    }
    const auto name = [](const QUrl &Url) { return Url.fileName(); };
    EXPECT_EQ(name(history.Current()), QString::fromLatin1(row.Current));
    EXPECT_EQ(name(history.Target(-1)), QString::fromLatin1(row.BackTo));
    EXPECT_EQ(name(history.Target(+1)), QString::fromLatin1(row.ForwardTo));
    EXPECT_EQ(history.CanGoBack(), *row.BackTo != 0);
    EXPECT_EQ(history.CanGoForward(), *row.ForwardTo != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageHistoryTest,
    ::testing::Values(
        THistoryCase{"nothing_visited_yet", {}, "", "", ""},
        THistoryCase{"first_page_only", {"v index.htm"}, "index.htm", "", ""},
        THistoryCase{"two_pages", {"v index.htm", "v acqua.htm"}, "acqua.htm", "index.htm", ""},
        THistoryCase{
            "back_then_forward_is_open", {"v index.htm", "v acqua.htm", "b index.htm"}, "index.htm", "", "acqua.htm"},
        THistoryCase{"forward_again",
                     {"v index.htm", "v acqua.htm", "b index.htm", "f acqua.htm"},
                     "acqua.htm",
                     "index.htm",
                     ""},
        // A new page visited after going back drops the pages ahead.
        THistoryCase{"visit_after_back_drops_forward",
                     {"v index.htm", "v acqua.htm", "b index.htm", "v stagioni.htm"},
                     "stagioni.htm",
                     "index.htm",
                     ""},
        // A place in the page, or a course document opened through one, is
        // no new page: Back leaves the page.
        THistoryCase{"place_in_page_is_not_a_page",
                     {"v index.htm", "v acqua.htm", "v acqua.htm#fine", "v acqua.htm#doc#scheda.txt@"},
                     "acqua.htm",
                     "index.htm",
                     ""},
        // A Back whose page never came (the navigation was refused) leaves
        // the history; what came instead is a visit.
        THistoryCase{"arrival_elsewhere_after_back_is_a_visit",
                     {"v index.htm", "v acqua.htm", "b stagioni.htm"},
                     "stagioni.htm",
                     "acqua.htm",
                     ""},
        THistoryCase{"same_page_twice_is_one_entry", {"v index.htm", "v index.htm"}, "index.htm", "", ""}),
    orve::testing::RowName);

TEST(PageHistoryLimit, KeepsTheLatestPagesOfALongSession)
{
    TPageHistory history;
    // 250 pages visited; the README promises the last 200.
    for (int i = 0; i < 250; ++i)
        history.Arrived(QUrl(QStringLiteral("file:///corso/p%1.htm").arg(i)));
    EXPECT_EQ(history.Count(), 200);
    EXPECT_EQ(history.Current().fileName(), QStringLiteral("p249.htm"));
    EXPECT_EQ(history.Target(-1).fileName(), QStringLiteral("p248.htm"));
}

// The sentence around a word: Italian abbreviations and numbers do not end
// one, paragraphs and table cells do; trailing blanks are not part of it.
struct TSentenceCase {
    const char *Label;
    const char *Html;
    const char *Word;     // first occurrence in the page's text
    const char *Sentence; // the sentence's text
};
class SentenceTest : public ::testing::TestWithParam<TSentenceCase> {};

TEST_P(SentenceTest, FindsTheSentenceOfAWord)
{
    TestApp();
    const TSentenceCase &row = GetParam();
    const auto doc = THtmlDocument::FromHtml(QString::fromUtf8(row.Html), QUrl());
    const QString text = doc->TextOf(0, doc->TextLength()).remove(u'\r').replace(u'\n', u' ');
    const int at = static_cast<int>(text.indexOf(QString::fromUtf8(row.Word)));
    ASSERT_GE(at, 0);
    const auto [start, end] = doc->SentenceAt(at);
    EXPECT_EQ(doc->TextOf(start, end), QString::fromUtf8(row.Sentence));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SentenceTest,
    ::testing::Values(
        TSentenceCase{"middle_sentence", "<p>Il gatto dorme. Il cane abbaia forte! Poi tace.</p>", "abbaia",
                      "Il cane abbaia forte!"},
        TSentenceCase{"first_word_of_page", "<p>Il gatto dorme. Il cane abbaia.</p>", "Il", "Il gatto dorme."},
        TSentenceCase{"last_sentence_without_stop", "<p>Prima frase. Ultima senza punto</p>", "senza",
                      "Ultima senza punto"},
        TSentenceCase{"abbreviation_does_not_end_it", "<p>Arriva il Sig. Rossi con il libro. Poi va.</p>", "libro",
                      "Arriva il Sig. Rossi con il libro."},
        TSentenceCase{"decimal_number", "<p>Costa 3.50 euro al chilo. Poi basta.</p>", "euro",
                      "Costa 3.50 euro al chilo."},
        TSentenceCase{"question_and_quote", "<p>Chi era? \xC2\xABNon lo so\xC2\xBB, disse. Fine.</p>", "disse",
                      "\xC2\xABNon lo so\xC2\xBB, disse."},
        TSentenceCase{"paragraph_ends_a_title", "<h1>Il ciclo dell'acqua</h1><p>L'acqua evapora.</p>", "ciclo",
                      "Il ciclo dell'acqua"},
        TSentenceCase{"table_cells_are_apart", "<table><tr><td>Nome</td><td>Luca Bianchi</td></tr></table>", "Luca",
                      "Luca Bianchi"}),
    orve::testing::RowName);

} // namespace
