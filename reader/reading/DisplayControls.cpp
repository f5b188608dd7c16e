#include "DisplayControls.h"

#include "FontSizes.h"

#include <algorithm>
#include <climits>

TDisplayControls::TDisplayControls(std::function<bool()> HoldVoice, std::function<void()> GoOn, QObject *Parent)
    : QObject(Parent), FHoldVoice(std::move(HoldVoice)), FGoOn(std::move(GoOn))
{}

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
        if (number > INT_MAX)
            number = INT_MAX; // sizes that large mean nothing anyway
    }
    // The sign counts only for a value that is the number alone.
    if (negative && i == n)
        number = -number;
    return static_cast<int>(number);
}

int TDisplayControls::NewInlineSize(int Size, int Step)
{
    if (Step > 0)
        return Size > INT_MAX - Step ? INT_MAX : Size + Step;
    // Never below 2, and never larger: smaller text that is already below
    // the floor stays as it is.
    return std::min(Size, std::max(Size + Step, 2));
}

void TDisplayControls::ChangeSize(int Step)
{
    const std::shared_ptr<THtmlDocument> doc = FDocument;
    if (!doc)
        return;
    // While a reading runs the selection is its spoken word: the reading is
    // held and the whole page is sized.
    const bool held = FHoldVoice && FHoldVoice();
    TTxtRange range = held ? TTxtRange(doc, 0, 0) : doc->Selection().CreateRange();
    const QString text = held ? QString() : range.Text();
    SizeRange(*doc, range, text.isEmpty(), Step);
    doc->Selection().Empty();
    if (text.isEmpty())
        Q_EMIT WholePageSized(Step > 0 ? +1 : -1);
    if (held && FGoOn)
        FGoOn();
}

void TDisplayControls::SizeRange(THtmlDocument &Doc, TTxtRange &Range, bool WholePage, int Step)
{
    if (WholePage) {
        // The whole page: first the elements' own sizes...
        TElementCollection all = Doc.All();
        for (int i = 0; i < all.Length(); ++i) {
            THtmlElement &element = all.Item(i);
            const QString value = element.Style().FontSize();
            const int size = LeadingInteger(value);
            // A relative size (1.5em, 120%) follows the text around it; its
            // number stepped by 2 would not.
            if (size > 0 && !FontSizes::IsRelative(value))
                element.Style().SetFontSize(QString::number(NewInlineSize(size, Step)));
        }
        Range.Collapse(true);
        Range.Expand(QStringLiteral("textedit"));
    }
    // ...then every word's size on the HTML scale.
    TTxtRange word = Range.Duplicate();
    word.Collapse(true);
    for (;;) {
        word.Expand(QStringLiteral("word"));
        if (word.QueryCommandEnabled(QStringLiteral("Fontsize"))) {
            const std::optional<int> size = word.QueryCommandValue(QStringLiteral("FontSize"));
            if (size)
                word.ExecCommand(QStringLiteral("FontSize"), true, NewInlineSize(*size, Step));
        }
        word.MoveStart(QStringLiteral("word"), 1);
        if (word.CompareEndPoints(QStringLiteral("EndToEnd"), Range) >= 0)
            break;
    }
}

void TDisplayControls::ApplyLook(int SizeSteps, bool Inverted)
{
    const std::shared_ptr<THtmlDocument> doc = FDocument;
    if (!doc)
        return;
    // N clicks in one pass: stepping a size by 2 N times and by 2N once give
    // the same size, the floor of 2 and the scale's ends included.
    if (SizeSteps != 0) {
        TTxtRange range(doc, 0, 0);
        SizeRange(*doc, range, true, SizeSteps * SizeStep);
        doc->Selection().Empty();
    }
    if (Inverted)
        SwapColours(*doc);
}

void TDisplayControls::OnInvert()
{
    const std::shared_ptr<THtmlDocument> doc = FDocument;
    if (!doc)
        return;
    const bool held = FHoldVoice && FHoldVoice();
    SwapColours(*doc);
    Q_EMIT ColoursSwapped();
    if (held && FGoOn)
        FGoOn();
}

void TDisplayControls::SwapColours(THtmlDocument &Doc)
{
    THtmlStyle &style = Doc.Body().Style();
    QString text = style.Color();
    QString background = style.BackgroundColor();
    if (text.isEmpty())
        text = Doc.FgColor();
    if (background.isEmpty())
        background = Doc.BgColor();
    style.SetColor(background);
    style.SetBackgroundColor(text);
    // Links, bullets and borders keep their colours for the old background;
    // the page makes them readable on the new one while it stays swapped.
    Doc.SetColorsInverted(!Doc.ColorsInverted());
}
