#include "SentenceBand.h"

#include "HtmlDocument.h"
#include "ReadableColors.h"
#include "WebBrowser.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <unicode/ubrk.h>

#include <algorithm>

namespace {

// Sentence starts of one page, found once per page.
struct TSentences {
    std::weak_ptr<THtmlDocument> Doc;
    int Length = -1;
    QString Raw; // one QChar per position
    std::vector<int> Starts;
};

std::vector<int> FindSentenceStarts(QString Text)
{
    // Table-cell markers end a sentence like a paragraph does.
    for (QChar &c : Text)
        if (c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar(0x2029);
    std::vector<int> starts{0};
    UErrorCode status = U_ZERO_ERROR;
    // "ss=standard": ICU's list of Italian abbreviations does not end sentences.
    UBreakIterator *it = ubrk_open(UBRK_SENTENCE, "it@ss=standard", reinterpret_cast<const UChar *>(Text.utf16()),
                                   static_cast<int32_t>(Text.size()), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_SENTENCE, "it", reinterpret_cast<const UChar *>(Text.utf16()),
                       static_cast<int32_t>(Text.size()), &status);
    }
    if (U_FAILURE(status) || it == nullptr)
        return starts; // no rules: the page is one sentence
    for (int32_t b = ubrk_next(it); b != UBRK_DONE && b < Text.size(); b = ubrk_next(it))
        starts.push_back(b);
    ubrk_close(it);
    return starts;
}

// The sentences of the last page asked about (every tick asks about the page
// being read); the text does not change while a page is shown.
const TSentences &SentencesOf(THtmlDocument &Doc)
{
    static TSentences cache;
    const int length = Doc.TextLength();
    if (cache.Doc.lock().get() != &Doc || cache.Length != length) {
        cache.Doc = Doc.shared_from_this();
        cache.Length = length;
        cache.Raw = Doc.TextDocument().toRawText().left(length);
        cache.Starts = FindSentenceStarts(cache.Raw);
    }
    return cache;
}

bool EndsNothing(QChar C)
{
    return C.isSpace() || C == QChar(0x2028) || C == QChar(0x2029) || C == QChar(0xFDD0) || C == QChar(0xFDD1) ||
           C.unicode() < 32;
}

QColor Mix(const QColor &From, const QColor &To, double Weight)
{
    const auto mix = [Weight](int A, int B) { return static_cast<int>(A + (B - A) * Weight + 0.5); };
    return QColor(mix(From.red(), To.red()), mix(From.green(), To.green()), mix(From.blue(), To.blue()));
}

} // namespace

TSentenceBand::TSentenceBand(QTextEdit *View, QObject *Parent) : QObject(Parent), FView(View) {}

void TSentenceBand::SetEnabled(bool Enabled)
{
    FEnabled = Enabled;
    if (!Enabled)
        Clear();
}

std::pair<int, int> TSentenceBand::SentenceAt(THtmlDocument &Doc, int Position)
{
    const TSentences &sentences = SentencesOf(Doc);
    const std::vector<int> &starts = sentences.Starts;
    const QString &text = sentences.Raw;
    const int length = sentences.Length;
    Position = std::clamp(Position, 0, std::max(length - 1, 0));
    const auto next = std::upper_bound(starts.begin(), starts.end(), Position);
    const int start = *(next - 1);
    int end = next == starts.end() ? length : *next;
    while (end > start && end - 1 < text.size() && EndsNothing(text[end - 1]))
        --end;
    return {start, end};
}

QColor TSentenceBand::ColorFor(const QColor &Background, const QColor &Text)
{
    // Toward the highlight's yellow on a light page; toward a dark amber on a
    // dark (inverted) page, so that light text stays readable on it.
    const bool light = ReadableColors::Luminance(Background) >= 0.18;
    const QColor tint = light ? TWebBrowser::HighlightColor() : QColor(0x8A, 0x6E, 0x00);
    for (double weight = light ? 0.45 : 0.55; weight > 0.0; weight -= 0.05) {
        const QColor band = Mix(Background, tint, weight);
        if (ReadableColors::ContrastRatio(band, Text) >= ReadableColors::MinimumRatio)
            return band;
    }
    return Background;
}

void TSentenceBand::ShowFor(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End)
{
    if (!FEnabled || !Doc || Doc->View() == nullptr || Doc->View() != dynamic_cast<IPageView *>(FView))
        return;
    Q_UNUSED(End);
    const std::pair<int, int> band = SentenceAt(*Doc, Start);
    // Redrawn when the sentence changes, or when a new rendering of the page
    // (a size or colour change) dropped the band.
    const QList<QTextEdit::ExtraSelection> shown = FView->extraSelections();
    const bool intact = !shown.isEmpty() && shown.first().cursor.selectionStart() == band.first &&
                        shown.first().cursor.selectionEnd() == band.second;
    if (band == FBand && FDoc.lock() == Doc && intact)
        return;
    FBand = band;
    FDoc = Doc;
    Draw(*Doc);
}

void TSentenceBand::Draw(THtmlDocument &Doc)
{
    QTextDocument &text = Doc.TextDocument();
    const QColor background = Doc.ShownBackground();
    const QColor pageText = FView->palette().color(QPalette::Text);
    FColor = ColorFor(background, pageText);

    QList<QTextEdit::ExtraSelection> selections;
    QTextEdit::ExtraSelection whole;
    whole.cursor = QTextCursor(&text);
    whole.cursor.setPosition(FBand.first);
    whole.cursor.setPosition(FBand.second, QTextCursor::KeepAnchor);
    whole.format.setBackground(FColor);
    selections << whole;
    // Text whose own colour would not stand out from the band (a link, a
    // coloured word) is drawn, inside the band, in the nearest one that does.
    for (QTextBlock block = text.findBlock(FBand.first); block.isValid() && block.position() < FBand.second;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(fragment.position(), FBand.first);
            const int to = std::min(fragment.position() + fragment.length(), FBand.second);
            if (from >= to)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QColor own =
                format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : pageText;
            if (ReadableColors::ContrastRatio(own, FColor) >= ReadableColors::MinimumRatio)
                continue;
            QTextEdit::ExtraSelection part;
            part.cursor = QTextCursor(&text);
            part.cursor.setPosition(from);
            part.cursor.setPosition(to, QTextCursor::KeepAnchor);
            part.format.setBackground(FColor);
            part.format.setForeground(ReadableColors::Readable(own, FColor));
            selections << part;
        }
    }
    FView->setExtraSelections(selections);
}

void TSentenceBand::Clear()
{
    FBand = {0, 0};
    FDoc.reset();
    if (!FView->extraSelections().isEmpty())
        FView->setExtraSelections({});
}
