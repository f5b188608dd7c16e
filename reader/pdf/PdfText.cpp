// PdfText.cpp - reading order, running lines and the voice's text of PDF pages.
#include "PdfText.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace PdfText {
namespace {

// Layout thresholds, in multiples of the text's height (a word box's height,
// about 1.1 times the font size).
constexpr double SameLine = 0.35;             // centres this close: one line
constexpr double Gutter = 0.75;               // a gap this wide in a line splits it
constexpr double JoinGap = 0.3;               // pieces of one word this close join
constexpr double LineSpacing = 0.7;           // lines this close (box to box) stack into a block
constexpr double EdgeBand = 0.15;             // the top and bottom part of a page a running line lies in
constexpr double SameHeightPt = 3.0;          // a running line comes back at this height, give or take
constexpr int RunningEdgeLines = 2;           // lines from the edge that may be running lines
constexpr std::size_t MaxOrderedBlocks = 400; // beyond, blocks go top to bottom (keeps the order quadratic at worst)

// A word after its pieces were joined and its text normalised.
struct TWord {
    QString Text;
    QRectF Box;
    bool LineEndHyphen = false; // the raw text ends with a hyphen after a letter
};

struct TLine {
    std::vector<TWord> Words; // left to right
    QRectF Box;
};

// Part of a line between gutters.
struct TPiece {
    std::vector<TWord> Words;
    QRectF Box;
    double Height = 0;
};

struct TBlock {
    std::vector<int> Pieces; // top to bottom
    QRectF Box;
};

double XOverlap(const QRectF &A, const QRectF &B)
{
    return std::min(A.right(), B.right()) - std::max(A.left(), B.left());
}

bool IsHyphen(QChar C)
{
    return C == u'-' || C == QChar(0x2010) || C == QChar(0x00AD);
}

bool EndsWithLineHyphen(const QString &Raw)
{
    const int n = Raw.size();
    return n >= 2 && IsHyphen(Raw[n - 1]) && Raw[n - 2].isLetter();
}

bool StartsLowercase(const QString &Text)
{
    return !Text.isEmpty() && Text[0].isLower();
}

// Text that may end a sentence: closing punctuation, maybe inside quotes or brackets.
bool EndsSentence(const QString &Text)
{
    for (int i = Text.size() - 1; i >= 0; --i) {
        const QChar c = Text[i];
        if (c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u';' || c == QChar(0x2026))
            return true;
        if (c != u'"' && c != u')' && c != u']' && c != QChar(0x00BB) && c != QChar(0x201D) && c != QChar(0x2019) &&
            c != u'\'')
            return false;
    }
    return false;
}

QRectF Unite(const QRectF &A, const QRectF &B)
{
    if (A.isNull())
        return B;
    return A.united(B);
}

// A box PDF text can give that the layout cannot use: not finite, or of no
// height at all.
bool Usable(const QRectF &Box)
{
    const auto finite = [](double v) { return std::isfinite(v) && std::abs(v) < 1e7; };
    return finite(Box.left()) && finite(Box.top()) && finite(Box.width()) && finite(Box.height()) &&
           Box.height() > 0.01 && Box.width() >= 0;
}

// The page's words in lines, top to bottom; pieces of one word joined.
std::vector<TLine> Lines(const TPageWords &Page)
{
    struct TRaw {
        const TWordBox *Word;
        QRectF Box;
    };
    std::vector<TRaw> raw;
    raw.reserve(Page.Words.size());
    for (const TWordBox &w : Page.Words) {
        const QRectF box = w.Box.normalized();
        if (Usable(box) && !w.Text.isEmpty())
            raw.push_back({&w, box});
    }
    std::stable_sort(raw.begin(), raw.end(),
                     [](const TRaw &a, const TRaw &b) { return a.Box.center().y() < b.Box.center().y(); });

    std::vector<TLine> lines;
    std::vector<std::vector<const TRaw *>> members;
    double lineMid = 0;
    double lineHeight = 0;
    for (const TRaw &r : raw) {
        const double h = r.Box.height();
        if (members.empty() || std::abs(r.Box.center().y() - lineMid) > SameLine * std::min(h, lineHeight)) {
            members.emplace_back();
            lineMid = r.Box.center().y();
            lineHeight = h;
        }
        members.back().push_back(&r);
    }
    for (auto &m : members) {
        std::stable_sort(m.begin(), m.end(),
                         [](const TRaw *a, const TRaw *b) { return a->Box.left() < b->Box.left(); });
        TLine line;
        QString raw;
        QRectF box;
        bool open = false; // the last word's text may continue in the next box
        for (std::size_t i = 0; i < m.size(); ++i) {
            const TRaw &r = *m[i];
            const bool joins = open && r.Box.left() - box.right() < JoinGap * r.Box.height();
            if (!joins && !raw.isEmpty()) {
                line.Words.push_back({Normalize(raw), box, EndsWithLineHyphen(raw)});
                raw.clear();
                box = QRectF();
            }
            raw += r.Word->Text;
            box = Unite(box, r.Box);
            open = !r.Word->SpaceAfter;
        }
        if (!raw.isEmpty())
            line.Words.push_back({Normalize(raw), box, EndsWithLineHyphen(raw)});
        std::erase_if(line.Words, [](const TWord &w) { return w.Text.isEmpty(); });
        for (const TWord &w : line.Words)
            line.Box = Unite(line.Box, w.Box);
        if (!line.Words.empty())
            lines.push_back(std::move(line));
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TLine &a, const TLine &b) { return a.Box.center().y() < b.Box.center().y(); });
    return lines;
}

// The wide gaps of a line: [right of a word, left of the next) where that is
// wider than a gutter.
std::vector<std::pair<double, double>> WideGaps(const TLine &Line)
{
    std::vector<std::pair<double, double>> gaps;
    for (std::size_t i = 1; i < Line.Words.size(); ++i) {
        const QRectF &a = Line.Words[i - 1].Box;
        const QRectF &b = Line.Words[i].Box;
        if (b.left() - a.right() > Gutter * std::max(a.height(), b.height()))
            gaps.push_back({a.right(), b.left()});
    }
    return gaps;
}

// The lines' words cut into pieces at gutters: wide gaps that a neighbouring
// line has too (a column gutter runs down the page; a justified line
// stretched wide does not). The words are moved out of the lines.
std::vector<TPiece> Pieces(std::vector<TLine> &Lines)
{
    const int count = int(Lines.size());
    std::vector<std::vector<std::pair<double, double>>> gaps(count);
    for (int l = 0; l < count; ++l)
        gaps[l] = WideGaps(Lines[l]);
    const auto confirmed = [&](int l, double x1, double x2) {
        const double h = Lines[l].Box.height();
        for (int n : {l - 1, l + 1}) {
            if (n < 0 || n >= count ||
                std::abs(Lines[n].Box.center().y() - Lines[l].Box.center().y()) >
                    2.5 * std::max(h, Lines[n].Box.height()))
                continue;
            for (const auto &[n1, n2] : gaps[n])
                if (std::min(x2, n2) - std::max(x1, n1) >= 0.5 * h)
                    return true;
        }
        return false;
    };
    std::vector<TPiece> pieces;
    for (int l = 0; l < count; ++l) {
        bool first = true;
        for (TWord &w : Lines[l].Words) {
            bool cut = first;
            if (!cut) {
                const double x1 = pieces.back().Words.back().Box.right();
                const double x2 = w.Box.left();
                cut = x2 - x1 > Gutter * std::max(w.Box.height(), pieces.back().Words.back().Box.height()) &&
                      confirmed(l, x1, x2);
            }
            first = false;
            if (cut)
                pieces.emplace_back();
            TPiece &p = pieces.back();
            p.Box = Unite(p.Box, w.Box);
            p.Height = std::max(p.Height, w.Box.height());
            p.Words.push_back(std::move(w));
        }
    }
    return pieces;
}

// Digits masked, so that a header carrying the page or chapter number
// matches itself on every page.
QString Masked(const QString &Text)
{
    QString masked = Text;
    for (QChar &c : masked)
        if (c.isDigit())
            c = u'#';
    return masked;
}

bool IsRoman(const QString &Text)
{
    if (Text.isEmpty() || Text.size() > 7)
        return false;
    const QString lower = Text.toLower();
    if (lower != Text && Text.toUpper() != Text)
        return false;
    return std::all_of(lower.begin(), lower.end(), [](QChar c) { return QStringView(u"ivxlcdm").contains(c); });
}

// A page number as printed: "12", "- 12 -", "xiv", "Pagina 12", "12 / 300".
bool IsPageNumber(const QString &Text)
{
    QString t = Text.simplified();
    for (const QString &word : {QStringLiteral("pagina"), QStringLiteral("pag."), QStringLiteral("p.")})
        if (t.startsWith(word, Qt::CaseInsensitive))
            t = t.mid(word.size());
    t.remove(u' ');
    while (!t.isEmpty() && (IsHyphen(t.front()) || t.front() == QChar(0x2013) || t.front() == QChar(0x2014)))
        t.remove(0, 1);
    while (!t.isEmpty() && (IsHyphen(t.back()) || t.back() == QChar(0x2013) || t.back() == QChar(0x2014)))
        t.chop(1);
    const int slash = t.indexOf(u'/');
    if (slash > 0)
        t.truncate(slash);
    if (t.isEmpty())
        return false;
    if (t.size() <= 5 && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        return true;
    return IsRoman(t);
}

// Words [First, End) of a line near the top or bottom edge of its page,
// between wide gaps, that may run on other pages.
struct TEdgePiece {
    int Line;
    int First;
    int End;
    bool Top;
    QString Masked;
    double Y;
    bool Number;
};

// The edge lines cut at every wide gap (a number apart at the end of a header
// is a page number).
std::vector<TEdgePiece> EdgePieces(const std::vector<TLine> &Lines, double PageHeight)
{
    std::vector<TEdgePiece> found;
    const int count = int(Lines.size());
    // A running line stands apart from the body: a line's height or more
    // from the next line toward the middle of the page.
    const auto apart = [&](int From, int Toward) {
        if (Toward < 0 || Toward >= count)
            return true;
        const QRectF &a = Lines[From].Box;
        const QRectF &b = Lines[Toward].Box;
        const double gap = Toward > From ? b.top() - a.bottom() : a.top() - b.bottom();
        return gap >= std::min(a.height(), b.height());
    };
    for (int l = 0; l < count; ++l) {
        const bool top = l < RunningEdgeLines && Lines[l].Box.bottom() <= EdgeBand * PageHeight && apart(l, l + 1);
        const bool bottom = l >= count - RunningEdgeLines && Lines[l].Box.top() >= (1 - EdgeBand) * PageHeight &&
                            !top && apart(l, l - 1);
        if (!top && !bottom)
            continue;
        const std::vector<TWord> &words = Lines[l].Words;
        int first = 0;
        for (int i = 1; i <= int(words.size()); ++i) {
            if (i < int(words.size()) && words[i].Box.left() - words[i - 1].Box.right() <=
                                             Gutter * std::max(words[i].Box.height(), words[i - 1].Box.height()))
                continue;
            QString text;
            QRectF box;
            for (int w = first; w < i; ++w) {
                if (!text.isEmpty())
                    text += u' ';
                text += words[w].Text;
                box = Unite(box, words[w].Box);
            }
            found.push_back({l, first, i, top, Masked(text), box.center().y(), IsPageNumber(text)});
            first = i;
        }
    }
    return found;
}

// Blocks of a page: pieces stacked one below the other with nothing beside
// them that touches either (a piece with two pieces under it, or over it,
// ends a block: columns start or end there).
std::vector<TBlock> Blocks(const std::vector<TPiece> &Pieces)
{
    const int n = int(Pieces.size());
    std::vector<std::vector<int>> below(n), above(n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            if (a == b)
                continue;
            const TPiece &pa = Pieces[a];
            const TPiece &pb = Pieces[b];
            const double h = std::min(pa.Height, pb.Height);
            const double gap = pb.Box.top() - pa.Box.bottom();
            if (pb.Box.center().y() > pa.Box.center().y() && gap < LineSpacing * h && gap > -0.5 * h &&
                XOverlap(pa.Box, pb.Box) > 0 && std::max(pa.Height, pb.Height) < 1.3 * h) {
                below[a].push_back(b);
                above[b].push_back(a);
            }
        }
    std::vector<int> blockOf(n, -1);
    std::vector<TBlock> blocks;
    for (int p = 0; p < n; ++p) { // pieces come top to bottom
        if (blockOf[p] >= 0)
            continue;
        TBlock block;
        int at = p;
        while (true) {
            blockOf[at] = int(blocks.size());
            block.Pieces.push_back(at);
            block.Box = Unite(block.Box, Pieces[at].Box);
            if (below[at].size() != 1)
                break;
            const int next = below[at][0];
            if (above[next].size() != 1 || blockOf[next] >= 0)
                break;
            at = next;
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Blocks in reading order: one before another when they share columns and it
// is higher, or when it lies wholly to the left with nothing between them
// (in height) that reaches across both.
std::vector<int> BlockOrder(const std::vector<TBlock> &Blocks)
{
    const int n = int(Blocks.size());
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    const auto topLeft = [&](int a, int b) {
        const QRectF &ra = Blocks[a].Box;
        const QRectF &rb = Blocks[b].Box;
        return std::pair(ra.top(), ra.left()) < std::pair(rb.top(), rb.left());
    };
    if (Blocks.size() > MaxOrderedBlocks) {
        std::stable_sort(order.begin(), order.end(), topLeft);
        return order;
    }
    std::vector<std::vector<int>> after(n);
    std::vector<int> pending(n, 0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            if (a == b)
                continue;
            const QRectF &ra = Blocks[a].Box;
            const QRectF &rb = Blocks[b].Box;
            bool before = false;
            if (XOverlap(ra, rb) > 0) {
                before =
                    ra.center().y() < rb.center().y() || (ra.center().y() == rb.center().y() && ra.left() < rb.left());
            } else if (ra.right() <= rb.left()) {
                const double from = std::min(ra.top(), rb.top());
                const double to = std::max(ra.bottom(), rb.bottom());
                before = true;
                for (int c = 0; c < n && before; ++c) {
                    if (c == a || c == b)
                        continue;
                    const QRectF &rc = Blocks[c].Box;
                    const double y = rc.center().y();
                    if (y > from && y < to && XOverlap(rc, ra) > 0 && XOverlap(rc, rb) > 0)
                        before = false;
                }
            }
            if (before) {
                after[a].push_back(b);
                ++pending[b];
            }
        }
    std::vector<int> result;
    std::vector<bool> done(n, false);
    result.reserve(n);
    while (int(result.size()) < n) {
        // The highest, then leftmost, block that nothing still comes before;
        // should the rules ever loop, the highest left.
        int pick = -1;
        for (int b = 0; b < n; ++b)
            if (!done[b] && pending[b] == 0 && (pick < 0 || topLeft(b, pick)))
                pick = b;
        if (pick < 0)
            for (int b = 0; b < n; ++b)
                if (!done[b] && (pick < 0 || topLeft(b, pick)))
                    pick = b;
        done[pick] = true;
        result.push_back(pick);
        for (int b : after[pick])
            --pending[b];
    }
    return result;
}

// A word ending a line with a hyphen and the first word of the next line
// make one word when that one starts in lower case.
bool JoinsAcrossLines(const TReadWord &Last, const QString &Next)
{
    return Last.Hyphenated && StartsLowercase(Next);
}

QString WithoutHyphen(const QString &Text)
{
    return Text.left(Text.size() - 1);
}

// The running lines of a book whose pages' lines were found.
TRunningLines RunningLinesOf(const std::vector<TPageWords> &Book, const std::vector<std::vector<TLine>> &PageLines)
{
    TRunningLines running;
    const int pages = int(Book.size());
    if (pages < 2)
        return running;
    const int need = std::min(3, pages);
    // Per text and edge, the heights it was seen at, with the page.
    std::map<std::pair<QString, bool>, std::vector<std::pair<double, int>>> seen;
    for (int page = 0; page < pages; ++page) {
        for (const TEdgePiece &e : EdgePieces(PageLines[page], Book[page].Size.height()))
            seen[{e.Masked, e.Top}].push_back({e.Y, page});
    }
    for (auto &[key, places] : seen) {
        if (int(places.size()) < need)
            continue;
        std::sort(places.begin(), places.end());
        // Pages seen within the same height as each place, counted once each.
        for (std::size_t i = 0; i < places.size(); ++i) {
            std::set<int> onPages;
            for (std::size_t j = 0; j < places.size(); ++j)
                if (std::abs(places[j].first - places[i].first) <= SameHeightPt)
                    onPages.insert(places[j].second);
            if (int(onPages.size()) >= need)
                running.Add(key.first, key.second, places[i].first);
        }
    }
    return running;
}

} // namespace

bool TRunningLines::Contains(const QString &Masked, bool Top, double Y) const
{
    const int from = int(std::floor(Y - SameHeightPt));
    auto it = FLines.lower_bound({Masked, Top, from});
    return it != FLines.end() && std::get<0>(*it) == Masked && std::get<1>(*it) == Top &&
           std::get<2>(*it) <= Y + SameHeightPt;
}

QString Normalize(const QString &Text)
{
    // Most words are ASCII or Latin-1 letters, which NFKC leaves as they are.
    const bool plain = std::all_of(Text.begin(), Text.end(), [](QChar c) {
        return (c.unicode() >= 0x20 && c.unicode() < 0x7F) || (c.unicode() >= 0xC0 && c.unicode() <= 0xFF);
    });
    if (plain)
        return Text.trimmed();
    // Invisible format characters out before NFKC, which may then compose
    // across where they were.
    QString kept;
    kept.reserve(Text.size());
    for (QChar c : Text) {
        const auto category = c.category();
        if (category != QChar::Other_Format && category != QChar::Other_Control)
            kept += c;
    }
    QString out = kept.normalized(QString::NormalizationForm_KC);
    for (QChar &c : out)
        if (c.isSpace())
            c = u' ';
    return out.trimmed();
}

TRunningLines FindRunningLines(const std::vector<TPageWords> &Book)
{
    std::vector<std::vector<TLine>> lines;
    lines.reserve(Book.size());
    for (const TPageWords &page : Book)
        lines.push_back(Lines(page));
    return RunningLinesOf(Book, lines);
}

namespace {
TPageText Ordered(std::vector<TLine> PageLines, double PageHeight, const TRunningLines &Running);
} // namespace

TPageText ReadingOrder(const TPageWords &Page, const TRunningLines &Running)
{
    return Ordered(Lines(Page), Page.Size.height(), Running);
}

namespace {

TPageText Ordered(std::vector<TLine> lines, double PageHeight, const TRunningLines &Running)
{
    // Running lines and page numbers out first.
    const std::vector<TEdgePiece> edge = EdgePieces(lines, PageHeight);
    bool removed = false;
    for (auto e = edge.rbegin(); e != edge.rend(); ++e)
        if (e->Number || Running.Contains(e->Masked, e->Top, e->Y)) {
            std::vector<TWord> &words = lines[e->Line].Words;
            words.erase(words.begin() + e->First, words.begin() + e->End);
            removed = true;
        }
    if (removed) {
        std::erase_if(lines, [](const TLine &l) { return l.Words.empty(); });
        for (TLine &line : lines) {
            line.Box = QRectF();
            for (const TWord &w : line.Words)
                line.Box = Unite(line.Box, w.Box);
        }
    }
    std::vector<TPiece> pieces = Pieces(lines);
    const std::vector<TBlock> blocks = Blocks(pieces);

    TPageText text;
    for (int b : BlockOrder(blocks)) {
        for (int p : blocks[b].Pieces) {
            const std::vector<TWord> &words = pieces[p].Words;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const TWord &w = words[i];
                // Only a line piece's last word can be hyphenated at the line
                // end; a soft hyphen there was removed with the others, so a
                // hyphen is put back to join on (or to be seen if nothing joins).
                const bool hyphenated = w.LineEndHyphen && i + 1 == words.size();
                QString spoken = w.Text;
                if (hyphenated && !IsHyphen(spoken.back()))
                    spoken += u'-';
                if (i == 0 && !text.Words.empty() && JoinsAcrossLines(text.Words.back(), spoken)) {
                    TReadWord &last = text.Words.back();
                    last.Text = WithoutHyphen(last.Text) + spoken;
                    last.Boxes.push_back(w.Box);
                    last.Hyphenated = hyphenated;
                    last.BlockEnd = false;
                } else {
                    if (!text.Words.empty())
                        text.Words.back().Hyphenated = false;
                    text.Words.push_back({spoken, {w.Box}, false, hyphenated});
                }
            }
        }
        if (!text.Words.empty())
            text.Words.back().BlockEnd = true;
    }
    // The last word of the page keeps its hyphen mark: the next page's first
    // word may continue it.
    return text;
}

} // namespace

std::vector<TPageText> ReadingOrder(const std::vector<TPageWords> &Book)
{
    std::vector<std::vector<TLine>> lines;
    lines.reserve(Book.size());
    for (const TPageWords &page : Book)
        lines.push_back(Lines(page));
    const TRunningLines running = RunningLinesOf(Book, lines);
    std::vector<TPageText> pages;
    pages.reserve(Book.size());
    for (std::size_t p = 0; p < Book.size(); ++p)
        pages.push_back(Ordered(std::move(lines[p]), Book[p].Size.height(), running));
    return pages;
}

TSpokenText SpokenText(const std::vector<TPageText> &Pages, int FirstPage, int LastPage)
{
    TSpokenText spoken;
    FirstPage = std::max(FirstPage, 1);
    LastPage = std::min(LastPage, int(Pages.size()));
    const TReadWord *previous = nullptr;
    int previousPage = 0;
    for (int page = FirstPage; page <= LastPage; ++page) {
        for (const TReadWord &w : Pages[page - 1].Words) {
            if (previous && previousPage == page - 1 && &w == &Pages[page - 1].Words.front() &&
                JoinsAcrossLines(*previous, w.Text)) {
                // The word hyphenated at the end of the previous page goes on here.
                TSpokenWord &last = spoken.Words.back();
                spoken.Text.chop(1);
                spoken.Text += w.Text;
                last.Length = int(spoken.Text.size()) - last.Start;
                for (const QRectF &box : w.Boxes)
                    last.Parts.push_back({page, box});
                previous = &w;
                previousPage = page;
                continue;
            }
            if (previous)
                spoken.Text += previous->BlockEnd && (EndsSentence(previous->Text) || !StartsLowercase(w.Text))
                                   ? QStringLiteral("\r\n")
                                   : QStringLiteral(" ");
            TSpokenWord word;
            word.Start = int(spoken.Text.size());
            spoken.Text += w.Text;
            word.Length = int(w.Text.size());
            for (const QRectF &box : w.Boxes)
                word.Parts.push_back({page, box});
            spoken.Words.push_back(std::move(word));
            previous = &w;
            previousPage = page;
        }
    }
    return spoken;
}

} // namespace PdfText
