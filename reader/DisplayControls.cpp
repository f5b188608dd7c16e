/*
 * Changes the font sizes and colours of the page shown and steps the engine's range through it by
 * character or word. Each handler first takes the engine's current document and does nothing
 * without one. They share FRange, FCurrentText and FSelection with the engine, so a change made
 * here is what the engine sees next. ChangeSize handles two kinds of size: the elements' inline
 * styles and the HTML-scale size of each word.
 */
#include "DisplayControls.h"

#include "quelvox.h"

#include <climits>

TDisplayControls::TDisplayControls(TReadingEngine &Engine, IReaderForm &Form) : FEngine(Engine), FForm(Form) {}

// Reads the number at the front and stops at the first character that is no digit: "12pt" gives
// 12, "0x1F" gives 31 and "large" gives 0.
int TDisplayControls::LeadingInteger(const QString &Value)
{
    int i = 0;
    const int n = static_cast<int>(Value.size());
    while (i < n && Value[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (Value[i] == u'-' || Value[i] == u'+')) {
        negative = Value[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (Value[i] == u'$' || Value[i] == u'x' || Value[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && Value[i] == u'0' && (Value[i + 1] == u'x' || Value[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    long long number = 0;
    for (; i < n; ++i) {
        const int digit = Value[i].isDigit() && Value[i].unicode() < 128 ? Value[i].unicode() - u'0'
                          : base == 16 && Value[i].toLower() >= u'a' && Value[i].toLower() <= u'f'
                              ? Value[i].toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0)
            break;
        number = number * base + digit;
        // Cutting at every step keeps the next multiplication well inside long long, however many
        // digits follow.
        if (number > INT_MAX)
            number = INT_MAX; // sizes that large mean nothing anyway
    }
    // The sign counts only for a value that is the number alone.
    if (negative && i == n)
        number = -number;
    return static_cast<int>(number);
}

// Growth stops at INT_MAX and shrinking at 2: size 3 with step -2 gives 2.
int TDisplayControls::NewInlineSize(int Size, int Step)
{
    if (Step > 0)
        return Size > INT_MAX - Step ? INT_MAX : Size + Step;
    return std::max(Size + Step, 2);
}

int TDisplayControls::NewCommandSize(int Size, int Step)
{
    // The result may pass 7; ExecCommand cuts it to the scale.
    return NewInlineSize(Size, Step);
}

void TDisplayControls::ChangeSize(int Step)
{
    const std::shared_ptr<THtmlDocument> doc = FEngine.FDocument;
    if (!doc)
        return;
    // Only the low byte of the answer counts. While speech runs the change covers the whole page,
    // because the cleared FCurrentText leads into the branch for an empty text.
    if ((QV_IsTalking() & 0xFF) != 0) {
        FEngine.ButtonStopClick();
        FEngine.FCurrentText.clear();
        // The range of the last highlighted word; a fresh one if it belongs
        // to a page no longer shown.
        if (!FEngine.FRange || &FEngine.FRange->Document() != doc.get())
            FEngine.FRange = doc->Selection().CreateRange();
    } else {
        FEngine.FRange = doc->Selection().CreateRange();
        FEngine.FCurrentText = FEngine.FRange->Text();
    }
    TTxtRange &range = *FEngine.FRange;
    if (FEngine.FCurrentText.isEmpty()) {
        // The whole page: first the elements' own sizes...
        TElementCollection all = doc->All();
        for (int i = 0; i < all.Length(); ++i) {
            THtmlElement &element = all.Item(i);
            const int size = LeadingInteger(element.Style().FontSize());
            // The number is written without a unit; the document adds the element's own unit when
            // it renders.
            if (size > 0)
                element.Style().SetFontSize(QString::number(NewInlineSize(size, Step)));
        }
        range.Collapse(true);
        // Expand asks for the text length, which renders the pending styles before the words are
        // visited.
        range.Expand(QStringLiteral("textedit"));
    }
    // ...then every word's size on the HTML scale.
    TTxtRange word = range.Duplicate();
    word.Collapse(true);
    for (;;) {
        word.Expand(QStringLiteral("word"));
        if (word.QueryCommandEnabled(QStringLiteral("Fontsize"))) {
            const std::optional<int> size = word.QueryCommandValue(QStringLiteral("FontSize"));
            if (size)
                word.ExecCommand(QStringLiteral("FontSize"), true, NewCommandSize(*size, Step));
        }
        // This leaves word empty at the next word's start, ready for the next Expand. The loop
        // ends once that point reaches the end of range.
        word.MoveStart(QStringLiteral("word"), 1);
        if (word.CompareEndPoints(QStringLiteral("EndToEnd"), range) >= 0)
            break;
    }
    doc->Selection().Empty();
}

void TDisplayControls::ButtonInvertClick()
{
    const std::shared_ptr<THtmlDocument> doc = FEngine.FDocument;
    if (!doc)
        return;
    if ((QV_IsTalking() & 0xFF) != 0)
        FEngine.ButtonStopClick();
    // The page's own colours are used only where no inline colour is set. The swapped pair is
    // written inline, so a second click swaps it back.
    THtmlStyle &style = doc->Body().Style();
    QString text = style.Color();
    QString background = style.BackgroundColor();
    if (text.isEmpty())
        text = doc->FgColor();
    if (background.isEmpty())
        background = doc->BgColor();
    style.SetColor(background);
    style.SetBackgroundColor(text);
}

void TDisplayControls::spSkinSpinEdit1Change()
{
    const std::shared_ptr<THtmlDocument> doc = FEngine.FDocument;
    if (!doc)
        return;
    // An empty selection makes CreateRange start at position 0, so the spin value counts from the
    // start of the page.
    doc->Selection().Empty();
    FEngine.FSelection = doc->Selection();
    FEngine.FRange = FEngine.FSelection->CreateRange();
    FEngine.FRange->Collapse(true);
    FEngine.FRange->Move(QStringLiteral("character"), FForm.SpinEdit1Value());
    FEngine.FRange->Expand(QStringLiteral("character"));
    FEngine.FCurrentText = FEngine.FRange->Text();
    FEngine.FRange->Select();
}

void TDisplayControls::Button1Click()
{
    const std::shared_ptr<THtmlDocument> doc = FEngine.FDocument;
    if (!doc)
        return;
    // A range left from an earlier page holds positions of another text and cannot be moved here.
    if (!FEngine.FRange || &FEngine.FRange->Document() != doc.get())
        FEngine.FRange = doc->Selection().CreateRange();
    FEngine.FRange->Move(QStringLiteral("word"), 1);
    FEngine.FRange->Expand(QStringLiteral("word"));
    FEngine.FRange->Select();
}
