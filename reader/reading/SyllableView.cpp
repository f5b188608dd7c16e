#include "SyllableView.h"

#include "HtmlDocument.h"
#include "ReadableColors.h"

#include "syllables.h"

#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <functional>

// The overlay: each block's syllables in alternating colours, recomputed by
// Qt whenever a block changes (a new rendering after the colours were
// swapped included).
class TSyllableColours : public QSyntaxHighlighter {
public:
    TSyllableColours(QTextDocument *Doc, std::shared_ptr<const syllables::TSyllabifier> Syllables,
                     std::function<QColor()> PageBackground)
        : QSyntaxHighlighter(Doc), FSyllables(std::move(Syllables)), FPageBackground(std::move(PageBackground))
    {}

protected:
    void highlightBlock(const QString &Text) override
    {
        if (Text.isEmpty())
            return;
        const QTextBlock block = currentBlock();
        const auto [first, second] = TSyllableView::ColoursOn(BackgroundOf(block));
        QTextCharFormat one;
        one.setForeground(first);
        QTextCharFormat two;
        two.setForeground(second);
        const std::u16string_view text(reinterpret_cast<const char16_t *>(Text.utf16()),
                                       static_cast<size_t>(Text.size()));
        // The alternation starts again with each word, so that a word reads
        // the same wherever it stands.
        bool odd = false;
        auto paint = [&](size_t Start, size_t Length, bool WordStart) {
            odd = WordStart ? false : !odd;
            setFormat(static_cast<int>(Start), static_cast<int>(Length), odd ? two : one);
        };
        if (FSyllables) {
            for (const syllables::TSyllable &s : FSyllables->Split(text))
                paint(s.Start, s.Length, s.WordStart);
        } else {
            // Words only: they alternate instead.
            bool word = false;
            for (size_t i = 0, start = 0; i <= text.size(); ++i) {
                const bool letter = i < text.size() && QChar(text[i]).isLetterOrNumber();
                if (letter && !word)
                    start = i;
                if (!letter && word) {
                    odd = !odd;
                    setFormat(static_cast<int>(start), static_cast<int>(i - start), odd ? two : one);
                }
                word = letter;
            }
        }
    }

private:
    // What the block's text is drawn on: its own background, its table
    // cell's, else the page's.
    QColor BackgroundOf(const QTextBlock &Block) const
    {
        const QBrush own = Block.blockFormat().background();
        if (own.style() != Qt::NoBrush)
            return own.color();
        QTextCursor cursor(Block);
        if (QTextTable *table = cursor.currentTable()) {
            const QBrush cell = table->cellAt(cursor).format().background();
            if (cell.style() != Qt::NoBrush)
                return cell.color();
        }
        return FPageBackground();
    }

    std::shared_ptr<const syllables::TSyllabifier> FSyllables;
    std::function<QColor()> FPageBackground;
};

TSyllableView::TSyllableView() = default;

TSyllableView::~TSyllableView()
{
    delete FColours.data();
}

void TSyllableView::SetLanguage(int32_t Lcid)
{
    if (Lcid == FLcid)
        return;
    FLcid = Lcid;
    FSyllables = Lcid != 0 ? syllables::TSyllabifier::ForLcid(Lcid) : nullptr;
    Refresh();
}

std::pair<int, int> TSyllableView::SyllableAt(const QString &Word, int Offset) const
{
    int end = static_cast<int>(Word.size());
    while (end > 0 && Word[end - 1].isSpace())
        --end;
    if (!FSyllables || Offset < 0 || Offset >= end)
        return {0, end};
    const std::u16string_view text(reinterpret_cast<const char16_t *>(Word.utf16()), static_cast<size_t>(end));
    for (const syllables::TSyllable &s : FSyllables->Split(text)) {
        const int start = static_cast<int>(s.Start);
        if (Offset >= start && Offset < start + static_cast<int>(s.Length))
            return {start, start + static_cast<int>(s.Length)};
    }
    return {0, end};
}

void TSyllableView::SetColoured(bool On)
{
    if (On == FColoured)
        return;
    FColoured = On;
    Refresh();
}

void TSyllableView::ShowOn(const std::shared_ptr<THtmlDocument> &Document)
{
    FDocument = Document;
    Refresh();
}

void TSyllableView::Refresh()
{
    // A highlighter that goes away takes its overlay with it.
    delete FColours.data();
    const std::shared_ptr<THtmlDocument> doc = FDocument.lock();
    if (!FColoured || !doc)
        return;
    THtmlDocument *page = doc.get();
    FColours = new TSyllableColours(&doc->TextDocument(), FSyllables, [page] { return page->ShownBackground(); });
    // At once, not at the next turn of the event loop: the page never shows
    // half its words coloured.
    FColours->rehighlight();
}

std::pair<QColor, QColor> TSyllableView::ColoursOn(const QColor &Background)
{
    return {ReadableColors::Readable(QColor(0x1a, 0x5f, 0xb4), Background),
            ReadableColors::Readable(QColor(0xc0, 0x1c, 0x28), Background)};
}
