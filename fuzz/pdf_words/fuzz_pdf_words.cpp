// Invented pages of word boxes through the reading order and the voice's
// text: any boxes (overlapping, empty, huge, not finite), any text (ligatures,
// soft hyphens, combining marks, blanks). Every word of the voice's text must
// lie where its offsets say, in order, with a box on a page of the range, and
// no box may come out that no input word gave.
//
// Input: one byte for the page count (1-4), then words of 13 bytes: page,
// x, y and width (16 bits each, tenths of a point; the width less 2 points),
// height (tenths), flags (bit 0: no space after; bits 1-3: letters, up to 4;
// bits 6-7: a box not finite), and 4 bytes of text, each a symbol of a small
// alphabet chosen to reach the rules.
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "PdfText.h"

namespace {

const char16_t Alphabet[] = {u'a',      u'b',      u'e',      u'i', u'l',      u'A',      u'N',
                             u'1',      u'2',      u'-',      u'.', u',',      u'\u00AD', u'\uFB01',
                             u'\uFB02', u'\u2010', u'\u0301', u' ', u'\u200B', u'\u00E0'};

double Tenths(const uint8_t *Data)
{
    return (Data[0] | (Data[1] << 8)) / 10.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int pageCount = 1 + data[0] % 4;
    std::vector<PdfText::TPageWords> book(pageCount, PdfText::TPageWords{QSizeF(595, 842), {}});
    std::size_t inputWords = 0;
    for (std::size_t at = 1; at + 13 <= size && inputWords < 2000; at += 13, ++inputWords) {
        const uint8_t *w = data + at;
        PdfText::TWordBox word;
        QRectF box(Tenths(w + 1), Tenths(w + 3), (w[5] | (w[6] << 8)) / 10.0 - 2, w[7] / 10.0);
        // A few boxes a damaged file could give.
        if (w[8] & 0x80)
            box.setLeft(w[8] & 0x40 ? std::numeric_limits<double>::quiet_NaN()
                                    : std::numeric_limits<double>::infinity());
        word.Box = box;
        word.SpaceAfter = !(w[8] & 1);
        const int letters = (w[8] >> 1) % 5;
        for (int i = 0; i < letters; ++i)
            word.Text += QChar(Alphabet[w[9 + i] % (sizeof(Alphabet) / sizeof(Alphabet[0]))]);
        book[w[0] % pageCount].Words.push_back(word);
    }

    const std::vector<PdfText::TPageText> pages = PdfText::ReadingOrder(book);
    if (int(pages.size()) != pageCount)
        std::abort();
    std::size_t outputBoxes = 0;
    for (const PdfText::TPageText &page : pages)
        for (const PdfText::TReadWord &word : page.Words) {
            if (word.Text.isEmpty() || word.Boxes.empty() || word.Text.contains(QChar(0x00AD)) ||
                word.Text.contains(QChar(0xFB01)) || word.Text != PdfText::Normalize(word.Text))
                std::abort();
            outputBoxes += word.Boxes.size();
        }
    if (outputBoxes > inputWords)
        std::abort();

    const int first = 1 + data[0] / 4 % pageCount;
    const PdfText::TSpokenText spoken = PdfText::SpokenText(pages, first, pageCount);
    int end = 0;
    for (const PdfText::TSpokenWord &word : spoken.Words) {
        if (word.Start < end || word.Length <= 0 || word.Start + word.Length > spoken.Text.size() || word.Parts.empty())
            std::abort();
        for (const PdfText::TWordPart &part : word.Parts)
            if (part.Page < first || part.Page > pageCount || !std::isfinite(part.Box.left()))
                std::abort();
        end = word.Start + word.Length;
    }
    return 0;
}
