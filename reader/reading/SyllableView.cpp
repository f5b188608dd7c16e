#include "SyllableView.h"

#include "HtmlDocument.h"
#include "ReadableColors.h"

#include "syllables.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {
// Characters coloured at once from the first block shown: more than the
// largest window holds at the smallest text size, so what is shown and what
// comes just below it are never drawn without colours.
constexpr int ShownCharacters = 24000;
// Longest turn of the colouring of the rest, in milliseconds, laying out what
// it coloured included: keys, paints and the reading's ticks wait no longer
// than about this.
constexpr int TurnMs = 20;
} // namespace

// The overlay: each block's syllables in alternating colours, set as extra
// formats of the block's layout. What the view shows (and a little below it)
// is coloured at once; the rest a short turn at a time from the event loop,
// following the view wherever it is scrolled, so that a long text is read and
// scrolled while it is being coloured. A change of the page (a new rendering
// after the colours were swapped included) colours the changed blocks again.
class TSyllableColours : public QObject {
public:
    TSyllableColours(QTextDocument *Doc, std::shared_ptr<const syllables::TSyllabifier> Syllables,
                     std::function<QColor()> PageBackground, std::function<int()> ScrollPlace)
        : QObject(Doc),
          FDoc(Doc),
          FSyllables(std::move(Syllables)),
          FPageBackground(std::move(PageBackground)),
          FScrollPlace(std::move(ScrollPlace))
    {
        FTimer.setInterval(0);
        connect(&FTimer, &QTimer::timeout, this, &TSyllableColours::Slice);
        connect(Doc, &QTextDocument::contentsChange, this, &TSyllableColours::Changed);
        Restart();
        ColourShown();
    }

    ~TSyllableColours() override
    {
        FTimer.stop();
        // Colours off (or another page): the page is drawn as it was. A
        // document being destroyed takes its blocks with it.
        if (FDoc.isNull())
            return;
        FPainting = true;
        for (QTextBlock b = FDoc->begin(); b.isValid(); b = b.next())
            if (b.layout() != nullptr && !b.layout()->formats().isEmpty()) {
                b.layout()->clearFormats();
                FDoc->markContentsDirty(b.position(), b.length());
            }
    }

    bool Finished() const { return FLeft == 0; }
    const QTextDocument *Document() const { return FDoc.data(); }
    // Gone without taking its colours off the page (which goes too).
    void Abandon() { FDoc.clear(); }
    // Other syllables: every block coloured again, from what is shown.
    void Recolour(std::shared_ptr<const syllables::TSyllabifier> Syllables)
    {
        FSyllables = std::move(Syllables);
        Restart();
        ColourShown();
    }

private:
    // Every block waits for its colours again.
    void Restart()
    {
        FDone.assign(static_cast<size_t>(FDoc->blockCount()), 0);
        FLeft = FDoc->blockCount();
        FNext = 0;
        FShownPlace = -1;
    }

    // The block at the top of the view, from where it is scrolled to.
    QTextBlock FirstShown() const
    {
        const int place = FScrollPlace ? std::max(FScrollPlace(), 0) : 0;
        QAbstractTextDocumentLayout *layout = FDoc->documentLayout();
        const int position = place > 0 && layout != nullptr ? layout->hitTest(QPointF(0, place), Qt::FuzzyHit) : 0;
        const QTextBlock block = FDoc->findBlock(std::max(position, 0));
        return block.isValid() ? block : FDoc->begin();
    }

    // What is shown, now; the rest from the event loop.
    void ColourShown()
    {
        FShownPlace = FScrollPlace ? FScrollPlace() : 0;
        QTextBlock block = FirstShown();
        for (int characters = 0; block.isValid() && characters < ShownCharacters; block = block.next())
            if (Paint(block))
                characters += block.length();
        Flush();
        FNext = block.isValid() ? block.blockNumber() : 0;
        if (FLeft > 0)
            FTimer.start();
        else
            FTimer.stop();
    }

    void Slice()
    {
        if (FLeft == 0) {
            FTimer.stop();
            return;
        }
        // Scrolled (by the student or by the reading): the new place first.
        if (FScrollPlace && FScrollPlace() != FShownPlace) {
            ColourShown();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const int count = static_cast<int>(FDone.size());
        QTextBlock block = FDoc->findBlockByNumber(FNext);
        // Laying the coloured blocks out again costs more than colouring
        // them: each turn colours as many characters as the last turns show
        // fit into one, both together.
        for (int characters = 0; FLeft > 0 && characters < FTurnCharacters && clock.elapsed() < TurnMs;) {
            if (!block.isValid())
                block = FDoc->begin(); // on from the top, up to where it began
            for (int skipped = 0;
                 block.isValid() && FDone[static_cast<size_t>(block.blockNumber())] != 0 && skipped < count; ++skipped)
                block = block.next().isValid() ? block.next() : FDoc->begin();
            if (Paint(block))
                characters += block.length();
            block = block.next();
        }
        Flush();
        const qint64 took = std::max<qint64>(clock.elapsed(), 1);
        if (took > TurnMs)
            FTurnCharacters = std::max(256, static_cast<int>(FTurnCharacters * TurnMs / took));
        else if (took < TurnMs / 2)
            FTurnCharacters = std::min(1 << 20, FTurnCharacters * 3 / 2);
        FNext = block.isValid() ? block.blockNumber() : 0;
        if (FLeft == 0)
            FTimer.stop();
    }

    // A change of the page's text or formats: the blocks it touched are
    // coloured again, those shown at once.
    void Changed(int From, int Removed, int Added)
    {
        Q_UNUSED(Removed);
        if (FPainting)
            return;
        if (FDoc->blockCount() != static_cast<int>(FDone.size())) {
            Restart();
        } else {
            const QTextBlock first = FDoc->findBlock(From);
            const QTextBlock last = FDoc->findBlock(From + std::max(Added, 0));
            const int end = last.isValid() ? last.blockNumber() : FDoc->blockCount() - 1;
            for (int n = first.isValid() ? first.blockNumber() : 0; n <= end; ++n)
                if (std::exchange(FDone[static_cast<size_t>(n)], 0) != 0)
                    ++FLeft;
        }
        ColourShown();
    }

    // Colours Block (once); true when it was not coloured before.
    bool Paint(const QTextBlock &Block)
    {
        const auto index = static_cast<size_t>(Block.blockNumber());
        if (index >= FDone.size() || FDone[index] != 0)
            return false;
        FDone[index] = 1;
        --FLeft;
        QTextLayout *layout = Block.layout();
        const QString text = Block.text();
        if (layout == nullptr || text.isEmpty())
            return true;
        FPainting = true;
        layout->setFormats(Formats(Block, text));
        FPainting = false;
        // Laid out again once for a run of blocks: each time costs a pass
        // over every block after it.
        const int from = Block.position(), to = from + Block.length();
        if (FDirtyFrom >= 0 && (to < FDirtyFrom || from > FDirtyTo))
            Flush();
        FDirtyFrom = FDirtyFrom < 0 ? from : std::min(FDirtyFrom, from);
        FDirtyTo = std::max(FDirtyTo, to);
        return true;
    }

    // The blocks coloured since the last time are laid out with their colours.
    void Flush()
    {
        if (FDirtyFrom < 0)
            return;
        FPainting = true;
        FDoc->markContentsDirty(FDirtyFrom, FDirtyTo - FDirtyFrom);
        FPainting = false;
        FDirtyFrom = FDirtyTo = -1;
    }

    QList<QTextLayout::FormatRange> Formats(const QTextBlock &Block, const QString &Text) const
    {
        QList<QTextLayout::FormatRange> out;
        const auto [first, second] = TSyllableView::ColoursOn(BackgroundOf(Block));
        QTextCharFormat one;
        one.setForeground(first);
        QTextCharFormat two;
        two.setForeground(second);
        const std::u16string_view text(reinterpret_cast<const char16_t *>(Text.utf16()),
                                       static_cast<size_t>(Text.size()));
        auto add = [&](size_t Start, size_t Length, bool Odd) {
            out.append(QTextLayout::FormatRange{static_cast<int>(Start), static_cast<int>(Length), Odd ? two : one});
        };
        if (FSyllables) {
            // The alternation starts again with each word, so that a word
            // reads the same wherever it stands.
            bool odd = false;
            for (const syllables::TSyllable &s : FSyllables->Split(text)) {
                odd = s.WordStart ? false : !odd;
                add(s.Start, s.Length, odd);
            }
        } else {
            // Words only: they alternate instead.
            bool odd = false, word = false;
            for (size_t i = 0, start = 0; i <= text.size(); ++i) {
                const bool letter = i < text.size() && QChar(text[i]).isLetterOrNumber();
                if (letter && !word)
                    start = i;
                if (!letter && word) {
                    odd = !odd;
                    add(start, i - start, odd);
                }
                word = letter;
            }
        }
        return out;
    }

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

    QPointer<QTextDocument> FDoc;
    std::shared_ptr<const syllables::TSyllabifier> FSyllables;
    std::function<QColor()> FPageBackground;
    std::function<int()> FScrollPlace;
    QTimer FTimer;
    std::vector<char> FDone;    // per block number: coloured
    int FLeft = 0;              // blocks not coloured yet
    int FNext = 0;              // where the colouring of the rest goes on
    int FTurnCharacters = 4096; // characters coloured in one turn, as the last turns show fit
    int FShownPlace = -1;       // the scroll place the shown blocks were coloured for
    bool FPainting = false;     // our own changes, not the page's
    int FDirtyFrom = -1;        // [from, to) coloured, not yet laid out again
    int FDirtyTo = -1;
};

TSyllableView::TSyllableView() = default;

TSyllableView::~TSyllableView()
{
    // The window is going, and its pages with it.
    if (!FColours.isNull())
        FColours->Abandon();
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
    const std::shared_ptr<THtmlDocument> doc = FDocument.lock();
    QTextDocument *text = doc ? &doc->TextDocument() : nullptr;
    if (!FColours.isNull() && FColours->Document() != text) {
        // Its page is no longer shown: left as it is, it goes with the page.
        FColours->Abandon();
        delete FColours.data();
    }
    if (!FColoured || !doc) {
        // An overlay that goes away takes its colours with it.
        delete FColours.data();
        return;
    }
    if (!FColours.isNull()) {
        // Other syllables on the same page: coloured over, from what is shown.
        FColours->Recolour(FSyllables);
        return;
    }
    THtmlDocument *page = doc.get();
    FColours = new TSyllableColours(
        text, FSyllables, [page] { return page->ShownBackground(); },
        [page, text] {
            const IPageView *view = page->View();
            return view != nullptr && view->Shows(*text) ? view->ScrollPlace() : 0;
        });
}

bool TSyllableView::ColouringFinished() const
{
    return FColours.isNull() || FColours->Finished();
}

std::pair<QColor, QColor> TSyllableView::ColoursOn(const QColor &Background)
{
    return {ReadableColors::Readable(QColor(0x1a, 0x5f, 0xb4), Background),
            ReadableColors::Readable(QColor(0xc0, 0x1c, 0x28), Background)};
}
