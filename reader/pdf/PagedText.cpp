// PagedText.cpp - reader positions over a book's spoken text, and their boxes.
#include "PagedText.h"

#include "PdfFile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar Break(0x2029);

} // namespace

TPagedText::TPagedText(const PdfText::TSpokenText &Spoken)
{
    // CR LF becomes one break; every other character keeps its place, so
    // offsets move back by one per break before them.
    const QString &text = Spoken.Text;
    FRaw.reserve(text.size());
    std::vector<int> shift; // breaks before each offset of text, at break ends
    std::vector<int> breakEnds;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            FRaw += Break;
            ++i;
            breakEnds.push_back(int(i + 1));
        } else {
            FRaw += text[i];
        }
    }
    const auto position = [&](int Offset) {
        return Offset - int(std::upper_bound(breakEnds.begin(), breakEnds.end(), Offset) - breakEnds.begin());
    };
    FWords.reserve(Spoken.Words.size());
    for (const PdfText::TSpokenWord &spoken : Spoken.Words) {
        TWord word;
        word.Start = position(spoken.Start);
        word.Length = spoken.Length;
        word.Parts = spoken.Parts;
        // The letters each printed part holds, in proportion to its width;
        // a part but the last ends with the hyphen the voice does not get.
        const int parts = int(word.Parts.size());
        double width = 0;
        for (const PdfText::TWordPart &part : word.Parts)
            width += std::max(0.0, part.Box.width());
        int left = word.Length;
        for (int p = 0; p < parts; ++p) {
            int letters = left;
            if (p + 1 < parts) {
                const double share =
                    width > 0 ? std::max(0.0, word.Parts[std::size_t(p)].Box.width()) / width : 1.0 / parts;
                letters = std::clamp(int(std::lround(share * (word.Length + parts - 1))) - 1, 0, left);
            }
            word.PartLetters.push_back(letters);
            left -= letters;
        }
        FWords.push_back(std::move(word));
    }
}

std::pair<int, int> TPagedText::WordLetters(int Index) const
{
    if (Index < 0 || Index >= WordCount())
        return {int(FRaw.size()), int(FRaw.size())};
    const TWord &word = FWords[std::size_t(Index)];
    return {word.Start, word.Start + word.Length};
}

int TPagedText::WordOf(int Pos) const
{
    if (FWords.empty())
        return -1;
    const auto after =
        std::upper_bound(FWords.begin(), FWords.end(), Pos, [](int P, const TWord &W) { return P < W.Start; });
    return std::max(0, int(after - FWords.begin()) - 1);
}

std::vector<TPageBox> TPagedText::BoxesOf(int Start, int End) const
{
    std::vector<TPageBox> boxes;
    if (End <= Start || FWords.empty())
        return boxes;
    for (int w = WordOf(Start); w < WordCount() && FWords[std::size_t(w)].Start < End; ++w) {
        const TWord &word = FWords[std::size_t(w)];
        // Letters of the word the span covers: [from, to) counted in the word.
        const int from = std::clamp(Start - word.Start, 0, word.Length);
        const int to = std::clamp(End - word.Start, 0, word.Length);
        if (to <= from)
            continue;
        int first = 0; // the part's first letter in the word
        for (std::size_t p = 0; p < word.Parts.size(); ++p) {
            const int letters = word.PartLetters[p];
            const int a = std::max(from, first), b = std::min(to, first + letters);
            const QRectF &box = word.Parts[p].Box;
            if (b > a || (letters == 0 && from <= first && first < to)) {
                QRectF part = box;
                // The covered letters' share of the part (its hyphen aside).
                const bool hyphen = p + 1 < word.Parts.size();
                const double glyphs = letters + (hyphen ? 1 : 0);
                if (glyphs > 0 && (a > first || b < first + letters)) {
                    const double each = box.width() / glyphs;
                    part.setLeft(box.left() + each * (a - first));
                    part.setRight(box.left() + each * (b - first));
                }
                boxes.push_back({word.Parts[p].Page - 1, part});
            }
            first += letters;
        }
    }
    return boxes;
}

int TPagedText::FirstWordFrom(int Page) const
{
    for (int w = 0; w < WordCount(); ++w)
        for (const PdfText::TWordPart &part : FWords[std::size_t(w)].Parts)
            if (part.Page - 1 >= Page)
                return w;
    return -1;
}

TBookText ReadBook(const TPdfFile &File, int Threads)
{
    const std::vector<PdfText::TPageWords> words = File.AllWords(Threads);
    TBookText book;
    for (std::size_t page = 0; page < words.size(); ++page)
        if (words[page].Words.empty())
            book.ImagePages.push_back(int(page) + 1);
    const std::vector<PdfText::TPageText> pages = PdfText::ReadingOrder(words);
    book.Text = TPagedText(PdfText::SpokenText(pages, 1, int(pages.size())));
    if (!book.ImagePages.empty())
        book.Words = words;
    return book;
}
