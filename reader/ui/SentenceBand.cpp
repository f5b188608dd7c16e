/*
 * Marks places in a page with coloured backgrounds, drawn as extra selections of the text view.
 * ShowFor and ShowPaused check that the document is the one in the view, record the sentence, the
 * paused word and the document, then call Draw, which works out the colours afresh and replaces
 * the view's whole list of extra selections. ShowFor reads that list back to learn whether the
 * band is still there, so the band has to be its first entry. Clear resets the record and empties
 * the list.
 */
#include "SentenceBand.h"

#include "HtmlDocument.h"
#include "ReadableColors.h"
#include "WebBrowser.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

QColor Mix(const QColor &From, const QColor &To, double Weight)
{
    // Adding 0.5 before the cast rounds to the nearest step: from 255 to 0 at weight 0.45 gives
    // 140.25, so 140.
    const auto mix = [Weight](int A, int B) { return static_cast<int>(A + (B - A) * Weight + 0.5); };
    return QColor(mix(From.red(), To.red()), mix(From.green(), To.green()), mix(From.blue(), To.blue()));
}

} // namespace

TSentenceBand::TSentenceBand(QTextEdit *View, QObject *Parent) : QObject(Parent), FView(View) {}

void TSentenceBand::SetEnabled(bool Enabled)
{
    // Switching off also removes a paused word's mark; switching on draws nothing until the next
    // ShowFor or ShowPaused.
    FEnabled = Enabled;
    if (!Enabled)
        Clear();
}

QColor TSentenceBand::ColorFor(const QColor &Background, const QColor &Text)
{
    // Toward the highlight's yellow on a light page; toward a dark amber on a
    // dark (inverted) page, so that light text stays readable on it.
    const bool light = ReadableColors::Luminance(Background) >= 0.18;
    const QColor tint = light ? TWebBrowser::HighlightColor() : QColor(0x8A, 0x6E, 0x00);
    // The strongest tint is tried first and weakened by 0.05 until the text is readable on it. If
    // no weight passes, the plain background comes back and the band cannot be seen.
    for (double weight = light ? 0.45 : 0.55; weight > 0.0; weight -= 0.05) {
        const QColor band = Mix(Background, tint, weight);
        if (ReadableColors::ContrastRatio(band, Text) >= ReadableColors::MinimumRatio)
            return band;
    }
    return Background;
}

void TSentenceBand::ShowFor(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End)
{
    // The null test on View() is needed: if FView is no IPageView the cast gives null, and two
    // nulls would compare equal.
    if (!FEnabled || !Doc || Doc->View() == nullptr || Doc->View() != dynamic_cast<IPageView *>(FView))
        return;
    Q_UNUSED(End);
    const std::pair<int, int> band = Doc->SentenceAt(Start);
    // Redrawn when the sentence changes, or when a new rendering of the page
    // (a size or colour change) dropped the band.
    const QList<QTextEdit::ExtraSelection> shown = FView->extraSelections();
    // Only the first entry is compared, since Draw puts the band there before any recoloured text
    // or paused word.
    const bool intact = !shown.isEmpty() && shown.first().cursor.selectionStart() == band.first &&
                        shown.first().cursor.selectionEnd() == band.second;
    // Words of one sentence share a band: with the sentence at 0 to 40, going from word 12-16 to
    // 17-20 returns here. A paused word still marked forces a redraw, which takes its mark away.
    if (band == FBand && FDoc.lock() == Doc && intact && FPausedWord.second <= FPausedWord.first)
        return;
    FPausedWord = {0, 0};
    FBand = band;
    FDoc = Doc;
    Draw(*Doc);
}

QColor TSentenceBand::PausedColorFor(const QColor &Background, const QColor &Text, const QColor &Band)
{
    const bool light = ReadableColors::Luminance(Background) >= 0.18;
    const QColor calm = light ? QColor(0x6C, 0xA6, 0xD9) : QColor(0x1F, 0x4E, 0x79);
    for (double weight = 0.6; weight > 0.0; weight -= 0.05) {
        const QColor mark = Mix(Background, calm, weight);
        if (ReadableColors::ContrastRatio(mark, Text) >= ReadableColors::MinimumRatio && mark != Band)
            return mark;
    }
    return Background;
}

void TSentenceBand::ShowPaused(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End)
{
    if (!Doc || End <= Start || Doc->View() == nullptr || Doc->View() != dynamic_cast<IPageView *>(FView))
        return;
    // With the band off the empty range sends Draw down its short path, which marks the word
    // alone.
    FBand = FEnabled ? Doc->SentenceAt(Start) : std::pair<int, int>{0, 0};
    FPausedWord = {Start, End};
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
    if (FBand.second <= FBand.first) {
        // Paused with the band off: the word's mark alone.
        AddPausedWord(Doc, pageText, selections);
        FView->setExtraSelections(selections);
        return;
    }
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
            // The fragment is cut to the band: a band 10 to 50 and a fragment 40 to 60 give 40 to
            // 50, while a fragment 0 to 10 gives nothing.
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
    AddPausedWord(Doc, pageText, selections);
    FView->setExtraSelections(selections);
}

void TSentenceBand::AddPausedWord(THtmlDocument &Doc, const QColor &PageText, QList<QTextEdit::ExtraSelection> &To)
{
    if (FPausedWord.second <= FPausedWord.first)
        return;
    // The mark must differ from what lies behind the word, which is the band if there is one, else
    // the page. Draw has set FColor by now.
    const QColor under = FBand.second > FBand.first ? FColor : Doc.ShownBackground();
    FPausedColor = PausedColorFor(Doc.ShownBackground(), PageText, under);
    QTextEdit::ExtraSelection word;
    word.cursor = QTextCursor(&Doc.TextDocument());
    word.cursor.setPosition(FPausedWord.first);
    word.cursor.setPosition(FPausedWord.second, QTextCursor::KeepAnchor);
    word.format.setBackground(FPausedColor);
    word.format.setForeground(ReadableColors::Readable(PageText, FPausedColor));
    To << word;
}

void TSentenceBand::Clear()
{
    FBand = {0, 0};
    FPausedWord = {0, 0};
    FDoc.reset();
    // The whole list goes, as this class treats the view's extra selections as its own.
    if (!FView->extraSelections().isEmpty())
        FView->setExtraSelections({});
}
