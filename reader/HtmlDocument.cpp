/*
 * Turns HTML source into a QTextDocument and offers it through elements, inline styles, text
 * ranges and a selection. TWebBrowser::Navigate queues Load, which decodes the file, has FromHtml
 * parse and render it, and passes the page to Show. A style write only marks the page; the next
 * use of the text renders it again. Ranges, the selection and the index share one measure, the
 * character position in the QTextDocument. A rendering drops the index, so code that reads FIndex
 * calls EnsureIndex first.
 */
#include "HtmlDocument.h"

#include "HtmlParse.h"
#include "WordSplitter.h"
#include "encoding.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include <unicode/ucnv.h>

#include <algorithm>

namespace {
constexpr int DefaultPointSize = 12; // size 3 of the HTML scale

// Line and paragraph separators, and the two marks Qt's raw text carries at the borders of frames
// and table cells.
bool IsBreak(QChar C)
{
    const char16_t u = C.unicode();
    return u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

// The object replacement character, which holds the place of an inline image and takes one
// position.
bool IsObject(QChar C)
{
    return C.unicode() == 0xFFFC;
}

bool SameText(const QString &A, const char *B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

enum class TUnit { Character, Word, TextEdit };

// An unknown unit throws, so a misspelt name cannot pass as a move of zero.
TUnit UnitOf(const QString &Unit)
{
    if (SameText(Unit, "character"))
        return TUnit::Character;
    if (SameText(Unit, "word"))
        return TUnit::Word;
    if (SameText(Unit, "textedit"))
        return TUnit::TextEdit;
    throw THtmlError("Invalid text range unit: \"" + Unit.toStdString() + "\"");
}

void CheckFontSizeCommand(const QString &Command)
{
    if (!SameText(Command, "fontsize"))
        throw THtmlError("Unsupported command: \"" + Command.toStdString() + "\"");
}

QString HtmlEscape(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// Brings any colour Qt can read to the form "#rrggbb": " red " gives "#ff0000". Empty or
// unreadable text gives Fallback.
QString ColorName(const QString &Value, const char *Fallback)
{
    const QColor c = QColor::fromString(Value.trimmed());
    return c.isValid() ? c.name() : QString::fromLatin1(Fallback);
}

// A page's QTextDocument: resources (images) resolve against the page and come
// from local files only; nothing is fetched from the network.
class TPageTextDocument : public QTextDocument {
public:
    explicit TPageTextDocument(const QUrl &Page) : FPage(Page) {}

protected:
    QVariant loadResource(int Type, const QUrl &Name) override
    {
        const QUrl url = FPage.resolved(Name);
        if (!url.isLocalFile())
            return {};
        QFile f(url.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        if (Type == QTextDocument::ImageResource) {
            // Image data is decoded here; data that cannot be decoded counts as a missing image.
            // Other resources, such as style sheets, go back as raw bytes.
            QImage image;
            if (image.loadFromData(bytes))
                return image;
            return {};
        }
        return bytes;
    }

private:
    QUrl FPage;
};

// Ok stays false for a charset ICU does not know and for a failed conversion; DecodePage then
// tries the next way of reading.
QString DecodeWithIcu(const QByteArray &Charset, const QByteArray &Bytes, bool *Ok)
{
    *Ok = false;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(Charset.constData(), &status);
    if (U_FAILURE(status) || conv == nullptr)
        return {};
    QString out;
    // Room for two UTF-16 units per byte. If that were too little, ICU would report it in status
    // and the conversion would count as failed.
    out.resize(Bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    const int32_t len = ucnv_toUChars(conv, reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                                      Bytes.constData(), static_cast<int32_t>(Bytes.size()), &status);
    // Closed before status is looked at, so the converter is released on both ways out.
    ucnv_close(conv);
    if (U_FAILURE(status))
        return {};
    out.resize(len);
    *Ok = true;
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// The page index: built once per rendering, it answers every question a tick
// asks (words, images and breaks around a position) without walking the page.
struct THtmlDocument::TIndex {
    QString Raw;               // one QChar per position
    std::vector<int> Words;    // word starts
    std::vector<int> Images;   // image positions
    // Images at 3 and 7 give 3 and 6. The values never fall, so PositionOfTextOffset can search
    // them by halves.
    std::vector<int> ImageAdj; // Images[j] - j: text characters before image j
    std::vector<int> Breaks;   // break positions
};

THtmlDocument::THtmlDocument() = default;

THtmlDocument::~THtmlDocument() = default;

// The order matters: Parse reads FSource, and Render needs the elements and the body colour that
// Parse collects. The page returned is already rendered.
std::shared_ptr<THtmlDocument> THtmlDocument::FromHtml(const QString &Html, const QUrl &Url)
{
    std::shared_ptr<THtmlDocument> doc(new THtmlDocument());
    doc->FUrl = Url;
    doc->FSource = Html;
    doc->Parse();
    doc->Render();
    return doc;
}

// Builds the elements with their offsets into FSource, which lets RenderedSource replace single
// opening tags and leave the rest of the page as it was.
void THtmlDocument::Parse()
{
    const std::vector<HtmlParse::TElement> parsed = HtmlParse::Parse(FSource);
    static const QRegularExpression sizeUnit(QStringLiteral("^\\s*[+-]?[0-9.]+\\s*(pt|px|pc|mm|cm|in|%)"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const HtmlParse::TElement &p : parsed) {
        auto el = std::make_unique<THtmlElement>();
        el->FDocument = this;
        el->FTag = p.Tag;
        el->FTagBegin = p.TagBegin;
        el->FTagEnd = p.TagEnd;
        el->FContentBegin = p.TagEnd;
        // Content never ends before it begins, even when the parser gives an earlier end.
        el->FContentEnd = std::max(p.TagEnd, p.ContentEnd);
        el->FAttributes = p.Attributes;
        el->FStyle.FOwner = el.get();
        for (const auto &[name, value] : p.Attributes) {
            if (name == u"style")
                el->FStyle.FDecls = HtmlParse::ParseStyle(value);
        }
        // "12pt" records "pt"; a size without a unit, or with one not listed such as "1.5em",
        // records "px".
        const auto m = sizeUnit.match(el->FStyle.FontSize());
        el->FOriginalFontSizeUnit = m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("px");
        // The first title with any text wins; later ones are ignored.
        if (p.Tag == u"TITLE" && FTitle.isEmpty())
            FTitle = HtmlParse::DecodeEntities(FSource.mid(p.TagEnd, p.ContentEnd - p.TagEnd)).simplified();
        if (p.Tag == u"BODY" && FBody == nullptr)
            FBody = el.get();
        // FBody points at the element itself, which stays where it is when its owning pointer
        // moves or the vector grows.
        FElements.push_back(std::move(el));
    }
    if (FBody == nullptr) {
        // A page without a body tag still has a body: it starts the page.
        auto el = std::make_unique<THtmlElement>();
        el->FDocument = this;
        el->FTag = QStringLiteral("BODY");
        // Equal tag offsets mark a body that has no tag in the source; RenderedSource then inserts
        // one and replaces nothing.
        el->FTagBegin = el->FTagEnd = el->FContentBegin = 0;
        el->FContentEnd = static_cast<int>(FSource.size());
        el->FStyle.FOwner = el.get();
        el->FOriginalFontSizeUnit = QStringLiteral("px");
        FBody = el.get();
        // Put in front because RenderedSource needs the elements in source order, and this one
        // stands at offset 0.
        FElements.insert(FElements.begin(), std::move(el));
    }
    FBodyText = FBody->Attribute(QStringLiteral("text"));
}

// Copies the source and swaps in a new opening tag for each element whose style was changed.
// copied is the source offset reached so far; it only moves forward, so the elements must come in
// the order of their tags.
QString THtmlDocument::RenderedSource() const
{
    static const QRegularExpression bareInteger(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    QString out;
    out.reserve(FSource.size() + 256);
    int copied = 0;
    for (const auto &el : FElements) {
        if (!el->FStyleChanged)
            continue;
        // A bare integer font size is shown in the unit the page used for
        // that element (twelve points made larger stays in points).
        HtmlParse::TPairs decls;
        for (auto [name, value] : el->FStyle.FDecls) {
            // A size set to "18" on an element that used points becomes "18pt"; a value that
            // already has a unit passes unchanged.
            if (name == u"font-size" && bareInteger.match(value).hasMatch()) {
                if (value.trimmed().toInt() <= 0)
                    continue; // no size at all: the element keeps the page's
                value = value.trimmed() + el->FOriginalFontSizeUnit;
            }
            decls.emplace_back(name, value);
        }
        QString tag = u'<' + el->FTag.toLower();
        // The style attribute is left out here because it is written anew from the declarations
        // below.
        for (const auto &[name, value] : el->FAttributes)
            if (name != u"style")
                tag += u' ' + name + QStringLiteral("=\"") + HtmlParse::EscapeAttribute(value) + u'"';
        tag += QStringLiteral(" style=\"") + HtmlParse::EscapeAttribute(HtmlParse::FormatStyle(decls)) + u'"';
        tag += u'>';
        const bool synthetic = el->FTagBegin == el->FTagEnd;
        out += QStringView(FSource).mid(copied, el->FTagBegin - copied);
        out += tag;
        // An inserted tag uses up no source text, so copying goes on from the same offset.
        copied = synthetic ? el->FTagBegin : el->FTagEnd;
    }
    out += QStringView(FSource).mid(copied);
    return out;
}

// Fills the text document from the current source and styles. On a repeat it first saves what
// setHtml would lose, the command sizes and the scroll position, and puts both back afterwards.
// The selection falls back to position 0 and the index is dropped.
void THtmlDocument::Render()
{
    // Cleared first, so a queued timer finds nothing left to do and a later style change can ask
    // for a new rendering.
    FRenderPending = false;
    const bool first = !FDoc;
    // Sizes set by the FontSize command live in the character formats only;
    // they survive a re-rendering of the page's inline styles.
    struct TRun {
        int Start, End;
        QVariant Adjustment;
    };
    std::vector<TRun> runs;
    int scroll = -1;
    if (!first) {
        // A block left open by ExecCommand is closed before the content is replaced; with the flag
        // cleared, that command's timer does not close it a second time.
        if (FFormatBlockOpen) {
            QTextCursor(FDoc.get()).endEditBlock();
            FFormatBlockOpen = false;
        }
        // Sizes are saved by position and put back at the same positions, which works as long as a
        // style change leaves the text itself alone.
        for (QTextBlock b = FDoc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                const QVariant adj = f.charFormat().property(QTextFormat::FontSizeAdjustment);
                if (adj.isValid())
                    runs.push_back({f.position(), f.position() + f.length(), adj});
            }
        if (FView != nullptr)
            scroll = FView->verticalScrollBar()->value();
    } else {
        FDoc = std::make_unique<TPageTextDocument>(FUrl);
        FDoc->setUndoRedoEnabled(false);
        QFont font = FDoc->defaultFont();
        font.setPointSize(DefaultPointSize);
        FDoc->setDefaultFont(font);
        FDoc->setMetaInformation(QTextDocument::DocumentUrl, FUrl.toString());
    }
    QString sheet;
    // The body's text colour becomes a default style rule, over which the page's inline colours
    // take precedence. It must be set before setHtml, since the sheet is applied while the HTML is
    // read.
    const QColor text = QColor::fromString(FBodyText.trimmed());
    if (text.isValid())
        sheet = QStringLiteral("body { color: %1; }").arg(text.name());
    FDoc->setDefaultStyleSheet(sheet);
    FDoc->setHtml(RenderedSource());
    FDoc->setMetaInformation(QTextDocument::DocumentUrl, FUrl.toString());
    if (!runs.empty()) {
        QTextCursor c(FDoc.get());
        c.beginEditBlock();
        for (const TRun &r : runs) {
            c.setPosition(r.Start);
            c.setPosition(r.End, QTextCursor::KeepAnchor);
            // The format holds this one property, so merging leaves bold, colour and the rest
            // untouched.
            QTextCharFormat f;
            f.setProperty(QTextFormat::FontSizeAdjustment, r.Adjustment);
            c.mergeCharFormat(f);
        }
        c.endEditBlock();
    }
    // The old index describes the replaced text; the next EnsureIndex builds a new one.
    FIndex.reset();
    if (FView != nullptr) {
        // Without an earlier rendering scroll is still -1 and the page starts at the top.
        FView->verticalScrollBar()->setValue(std::max(scroll, 0));
        QPalette pal = FView->palette();
        pal.setColor(QPalette::Base, ShownBackground());
        FView->setPalette(pal);
    }
    FSelStart = FSelEnd = 0;
}

void THtmlDocument::EnsureRendered()
{
    if (FRenderPending)
        Render();
}

// Renders before it looks at FIndex, because a pending rendering would drop the index just found.
void THtmlDocument::EnsureIndex()
{
    EnsureRendered();
    if (FIndex)
        return;
    auto ix = std::make_unique<TIndex>();
    ix->Raw = FDoc->toRawText();
    // toRawText() stops before the document's final paragraph end.
    const int n = static_cast<int>(ix->Raw.size());
    ix->Words = WordSplitter::Split(ix->Raw);
    for (int i = 0; i < n; ++i) {
        const QChar c = ix->Raw[i];
        if (IsObject(c)) {
            // The number of images found so far is this image's own index, so it is read before
            // the image is added.
            ix->ImageAdj.push_back(i - static_cast<int>(ix->Images.size()));
            ix->Images.push_back(i);
        } else if (IsBreak(c)) {
            ix->Breaks.push_back(i);
        }
    }
    FIndex = std::move(ix);
}

QTextDocument &THtmlDocument::TextDocument()
{
    EnsureRendered();
    return *FDoc;
}

// Records the change and queues at most one rendering, however many elements are written in a row.
void THtmlDocument::StyleChanged(THtmlElement *Element)
{
    Element->FStyleChanged = true;
    if (FRenderPending)
        return;
    // Many writes in a row (every element of the page) render once, at the
    // next use of the document or when control returns to the event loop.
    FRenderPending = true;
    // FDoc is the timer's context, so the call is cancelled when the text document goes and never
    // reaches a destroyed page.
    QTimer::singleShot(0, FDoc.get(), [this] { EnsureRendered(); });
}

// An inline background wins over the bgcolor attribute; with neither, the page is white.
QColor THtmlDocument::ShownBackground() const
{
    const QColor inlineColor = QColor::fromString(FBody->Style().BackgroundColor().trimmed());
    return inlineColor.isValid() ? inlineColor : QColor::fromString(BgColor());
}

THtmlElement &THtmlDocument::Body()
{
    return *FBody;
}

QString THtmlDocument::FgColor() const
{
    return ColorName(FBodyText, "#000000");
}

// Looks at the attribute only. A caller that wants the colour shown must ask the body's inline
// style first, as ShownBackground does.
QString THtmlDocument::BgColor() const
{
    const QString attr = FBody->Attribute(QStringLiteral("bgcolor"));
    if (QColor::fromString(attr.trimmed()).isValid())
        return ColorName(attr, "#ffffff");
    return QStringLiteral("#ffffff");
}

int THtmlDocument::TextLength()
{
    EnsureIndex();
    return static_cast<int>(FIndex->Raw.size());
}

// The result can differ in length from the range: a break becomes two characters and an image
// none. "a", a break and "b" are three positions but four characters. Bounds outside the page are
// clamped, and a To before From gives an empty text.
QString THtmlDocument::TextOf(int From, int To)
{
    EnsureIndex();
    const QString &raw = FIndex->Raw;
    From = std::clamp(From, 0, static_cast<int>(raw.size()));
    To = std::clamp(To, From, static_cast<int>(raw.size()));
    QString out;
    out.reserve(To - From + 8);
    for (int i = From; i < To; ++i) {
        const QChar c = raw[i];
        if (IsBreak(c))
            out += QStringLiteral("\r\n");
        else if (!IsObject(c))
            out += c;
    }
    return out;
}

TPageCounts THtmlDocument::CountsBetween(int From, int to)
{
    EnsureIndex();
    if (to <= From)
        return {};
    // Entries below to less entries below From, so From is included and to is not: breaks at 4, 9
    // and 15 between 4 and 15 count as 2.
    auto count = [&](const std::vector<int> &V) {
        return static_cast<int>(std::lower_bound(V.begin(), V.end(), to) - std::lower_bound(V.begin(), V.end(), From));
    };
    return {count(FIndex->Images), count(FIndex->Breaks)};
}

// Finds the position that lies Offset text characters after From, skipping images. A break counts
// as one character here, although TextOf writes two for it. With images at 3 and 7, From 2 and
// Offset 4, target is 6, both images lie before it, and the result is 8.
int THtmlDocument::PositionOfTextOffset(int From, int Offset)
{
    EnsureIndex();
    const int n = static_cast<int>(FIndex->Raw.size());
    From = std::clamp(From, 0, n);
    const auto &imgs = FIndex->Images;
    const int before = static_cast<int>(std::lower_bound(imgs.begin(), imgs.end(), From) - imgs.begin());
    // Text characters before the wanted one, counted from the page start.
    const long target = static_cast<long>(From) - before + std::max(Offset, 0);
    const auto &adj = FIndex->ImageAdj;
    // k is the number of images to step over. An image standing right at the target is stepped
    // over too, so the result falls on text and not on the image.
    const long k =
        std::upper_bound(adj.begin(), adj.end(), target, [](long T, int A) { return T < static_cast<long>(A); }) -
        adj.begin();
    return static_cast<int>(std::min<long>(target + k, n));
}

// A word reaches from its start to the next word's start, so words leave no gaps: with starts 0
// and 6 in 11 characters, position 3 gives 0 to 6 and position 6 gives 6 to 11. At or past the end
// of the page the result is an empty word there.
std::pair<int, int> THtmlDocument::WordAt(int Pos)
{
    EnsureIndex();
    const auto &w = FIndex->Words;
    const int n = static_cast<int>(FIndex->Raw.size());
    if (w.empty() || Pos >= n)
        return {n, n};
    Pos = std::max(Pos, 0);
    // The step back needs a word start at or before Pos, so the first word must begin at 0.
    const auto it = std::upper_bound(w.begin(), w.end(), Pos) - 1;
    const int end = (it + 1 == w.end()) ? n : *(it + 1);
    return {*it, end};
}

bool THtmlDocument::IsBlankWord(int Pos)
{
    // WordAt also builds the index that the next line reads.
    const auto [s, e] = WordAt(Pos);
    return WordSplitter::IsBlank(FIndex->Raw, s, e);
}

// While the widget shows this page its cursor decides, because the user can select text there. The
// stored bounds serve a page without a widget.
std::pair<int, int> THtmlDocument::SelectionBounds() const
{
    if (FView != nullptr && FView->document() == FDoc.get()) {
        const QTextCursor c = FView->textCursor();
        return {c.selectionStart(), c.selectionEnd()};
    }
    return {FSelStart, FSelEnd};
}

void THtmlDocument::SetSelection(int Start, int End, bool ScrollIntoView)
{
    EnsureRendered();
    // characterCount includes the final paragraph end, which is no place for a selection to reach.
    const int n = FDoc->characterCount() - 1;
    Start = std::clamp(Start, 0, n);
    End = std::clamp(End, Start, n);
    // Stored as well as shown, so the bounds remain when the page leaves the widget.
    FSelStart = Start;
    FSelEnd = End;
    if (FView != nullptr && FView->document() == FDoc.get()) {
        QTextCursor c(FDoc.get());
        c.setPosition(Start);
        // The cursor ends at End with its anchor at Start, so scrolling brings the end of the
        // selection into view.
        c.setPosition(End, QTextCursor::KeepAnchor);
        FView->setTextCursor(c);
        if (ScrollIntoView && End > Start)
            FView->ensureCursorVisible();
    }
}

// ---------------------------------------------------------------------------

QString THtmlStyle::Get(const QString &Property) const
{
    const QString p = Property.toLower();
    for (const auto &[name, value] : FDecls)
        if (name == p)
            return value;
    return {};
}

// An empty value removes the declaration; a known property keeps its place in the list and a new
// one goes last. The document is told in each case, even when the value is the same as before.
void THtmlStyle::Set(const QString &Property, const QString &Value)
{
    const QString p = Property.toLower();
    auto it = std::find_if(FDecls.begin(), FDecls.end(), [&](const auto &D) { return D.first == p; });
    if (Value.isEmpty()) {
        if (it != FDecls.end())
            FDecls.erase(it);
    } else if (it != FDecls.end()) {
        it->second = Value;
    } else {
        FDecls.emplace_back(p, Value);
    }
    // A style without an owner or a document just keeps its declarations.
    if (FOwner != nullptr && FOwner->FDocument != nullptr)
        FOwner->FDocument->StyleChanged(FOwner);
}

QString THtmlElement::Attribute(const QString &Name) const
{
    const QString n = Name.toLower();
    for (const auto &[k, v] : FAttributes)
        if (k == n)
            return v;
    return {};
}

// The body's text comes from the rendered page. For other elements the source between the tags is
// rendered by itself, so the result does not depend on the page's positions.
QString THtmlElement::InnerText() const
{
    if (this == FDocument->FBody)
        return FDocument->TextOf(0, FDocument->TextLength());
    const QString inner = FDocument->FSource.mid(FContentBegin, FContentEnd - FContentBegin);
    QString text = QTextDocumentFragment::fromHtml(inner).toRawText();
    QString out;
    for (QChar c : text) {
        if (IsBreak(c))
            out += QStringLiteral("\r\n");
        else if (!IsObject(c))
            out += c;
    }
    return out;
}

int TElementCollection::Length() const
{
    return static_cast<int>(FDoc->FElements.size());
}

// The element belongs to the document; the reference is good only while the document lives.
THtmlElement &TElementCollection::Item(int Index) const
{
    if (Index < 0 || Index >= Length())
        throw THtmlError("Element index out of range: " + std::to_string(Index));
    return *FDoc->FElements[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------

TTxtRange::TTxtRange(std::shared_ptr<THtmlDocument> Doc, int Start, int End)
    : FDoc(std::move(Doc)), FStart(Start), FEnd(End)
{
    // Checked before the first use of FDoc. The clamps then set up what every method keeps: 0 <=
    // FStart <= FEnd <= length of the page.
    Check();
    const int n = FDoc->TextLength();
    FStart = std::clamp(FStart, 0, n);
    FEnd = std::clamp(FEnd, FStart, n);
}

void TTxtRange::Check() const
{
    if (!FDoc)
        throw THtmlError("The text range has no document");
}

THtmlDocument &TTxtRange::Document() const
{
    Check();
    return *FDoc;
}

QString TTxtRange::Text() const
{
    Check();
    return FDoc->TextOf(FStart, FEnd);
}

QString TTxtRange::HtmlText() const
{
    Check();
    if (FEnd <= FStart)
        return {};
    // TextDocument renders pending style changes first, so the HTML shows the current styles.
    QTextCursor c(&FDoc->TextDocument());
    c.setPosition(FStart);
    c.setPosition(FEnd, QTextCursor::KeepAnchor);
    return QTextDocumentFragment(c).toHtml();
}

void TTxtRange::Collapse(bool ToStart)
{
    Check();
    if (ToStart)
        FEnd = FStart;
    else
        FStart = FEnd;
}

// Widens the range to whole units and tells whether it changed. At the end of the page, a
// character or word has nothing to widen to and the range stays as it is.
bool TTxtRange::Expand(const QString &Unit)
{
    Check();
    const int n = FDoc->TextLength();
    int s = FStart, e = FEnd;
    switch (UnitOf(Unit)) {
    case TUnit::Character:
        // Only an empty range grows; one that already holds characters is left alone.
        if (s == e && s < n)
            e = s + 1;
        break;
    case TUnit::Word:
        if (s < n) {
            s = FDoc->WordAt(s).first;
            // FEnd is exclusive, so the last character held decides the last word. With words 0 to
            // 6 and 6 to 11, the range 2 to 6 becomes 0 to 6, while 2 to 7 becomes 0 to 11.
            e = FDoc->WordAt(std::max(s, (e > FStart ? e - 1 : FStart))).second;
            e = std::max(e, FEnd);
        }
        break;
    case TUnit::TextEdit:
        s = 0;
        e = n;
        break;
    }
    const bool changed = s != FStart || e != FEnd;
    FStart = s;
    FEnd = e;
    return changed;
}

// Moves one end of the range, passed by reference, and returns the units really moved, negative
// for backward. At the edges of the page that is less than Count. The caller must restore the
// order of the two ends.
int TTxtRange::MovePoint(int &Point, const QString &Unit, int Count) const
{
    const int n = FDoc->TextLength();
    const int from = Point;
    switch (UnitOf(Unit)) {
    case TUnit::Character: {
        const long target = std::clamp<long>(static_cast<long>(Point) + Count, 0, n);
        Point = static_cast<int>(target);
        return Point - from;
    }
    case TUnit::Word: {
        int moved = 0;
        for (; Count > 0 && Point < n; --Count, ++moved)
            Point = FDoc->WordAt(Point).second;
        for (; Count < 0 && Point > 0; ++Count, --moved) {
            const int s = FDoc->WordAt(Point).first;
            // From inside a word the first step back goes to that word's own start, from a word
            // start to the word before. With words 0 to 6 and 6 to 11, 8 goes to 6 and 6 goes to
            // 0. At the end of the page WordAt gives an empty word, so the position before it is
            // asked.
            Point = (s < Point && Point < n) ? s : FDoc->WordAt(Point - 1).first;
        }
        return moved;
    }
    // The page is a single unit, so any Count moves at most once.
    case TUnit::TextEdit:
        if (Count > 0 && Point < n) {
            Point = n;
            return 1;
        }
        if (Count < 0 && Point > 0) {
            Point = 0;
            return -1;
        }
        return 0;
    }
    return 0;
}

int TTxtRange::Move(const QString &Unit, int Count)
{
    Check();
    // The range is collapsed to its start before moving; its old end has no influence, and the
    // result is always empty.
    FEnd = FStart;
    const int moved = MovePoint(FStart, Unit, Count);
    FEnd = FStart;
    return moved;
}

int TTxtRange::MoveStart(const QString &Unit, int Count)
{
    Check();
    const int moved = MovePoint(FStart, Unit, Count);
    // A start that passes the end takes the end along, leaving an empty range. ChangeSize relies
    // on this to step from word to word.
    if (FStart > FEnd)
        FEnd = FStart;
    return moved;
}

int TTxtRange::MoveEnd(const QString &Unit, int Count)
{
    Check();
    const int moved = MovePoint(FEnd, Unit, Count);
    if (FEnd < FStart)
        FStart = FEnd;
    return moved;
}

void TTxtRange::Select() const
{
    Check();
    FDoc->SetSelection(FStart, FEnd);
}

// How names this range's end first and the other's second. With this end at 6 and the other at 11,
// "EndToEnd" gives -1.
int TTxtRange::CompareEndPoints(const QString &How, const TTxtRange &Other) const
{
    Check();
    // Positions of two documents have no common measure, so comparing them throws.
    if (Other.FDoc != FDoc)
        throw THtmlError("The text ranges belong to different documents");
    int mine, theirs;
    if (SameText(How, "StartToStart")) {
        mine = FStart;
        theirs = Other.FStart;
    } else if (SameText(How, "StartToEnd")) {
        mine = FStart;
        theirs = Other.FEnd;
    } else if (SameText(How, "EndToStart")) {
        mine = FEnd;
        theirs = Other.FStart;
    } else if (SameText(How, "EndToEnd")) {
        mine = FEnd;
        theirs = Other.FEnd;
    } else {
        throw THtmlError("Invalid end point comparison: \"" + How.toStdString() + "\"");
    }
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

// A size makes sense only for visible text, so a range of blanks, or an empty one, reports false.
bool TTxtRange::QueryCommandEnabled(const QString &Command) const
{
    Check();
    CheckFontSizeCommand(Command);
    FDoc->EnsureIndex();
    return !WordSplitter::IsBlank(FDoc->FIndex->Raw, FStart, FEnd);
}

// Gives the one HTML size that all visible text in the range shares. Nothing is returned when
// sizes differ or when the range holds only blanks.
std::optional<int> TTxtRange::QueryCommandValue(const QString &Command) const
{
    Check();
    CheckFontSizeCommand(Command);
    FDoc->EnsureIndex();
    const QString &raw = FDoc->FIndex->Raw;
    // FDoc can be used directly because EnsureIndex has just rendered what was pending.
    QTextDocument &doc = *FDoc->FDoc;
    std::optional<int> value;
    QTextBlock b = doc.findBlock(FStart);
    for (; b.isValid() && b.position() < FEnd; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // A fragment can reach beyond the range, so only the shared part is judged, and blank
            // parts do not count.
            const int fs = std::max(f.position(), FStart);
            const int fe = std::min(f.position() + f.length(), FEnd);
            if (fs >= fe || WordSplitter::IsBlank(raw, fs, fe))
                continue;
            // Qt stores the size as a distance from 3. Text without the property reads as 0 and so
            // as size 3.
            const int size = f.charFormat().property(QTextFormat::FontSizeAdjustment).toInt() + 3;
            if (value && *value != size)
                return std::nullopt;
            value = size;
        }
    }
    return value;
}

// Sets the size of the range's characters and returns false for an empty range. Only formats
// change, not the text, so the index stays valid.
bool TTxtRange::ExecCommand(const QString &Command, bool /*showUI*/, int Value)
{
    Check();
    CheckFontSizeCommand(Command);
    if (FEnd <= FStart)
        return false;
    QTextDocument &doc = FDoc->TextDocument();
    if (!FDoc->FFormatBlockOpen) {
        // A pass over every word of a page would re-lay it out once per word;
        // the changes are grouped and laid out once control returns.
        QTextCursor(&doc).beginEditBlock();
        FDoc->FFormatBlockOpen = true;
        THtmlDocument *owner = FDoc.get();
        // The flag is tested again because a rendering may have closed the block already. The text
        // document is the context, so the timer ends with it and owner is not used after that.
        QTimer::singleShot(0, &doc, [owner, &doc] {
            if (owner->FFormatBlockOpen) {
                owner->FFormatBlockOpen = false;
                QTextCursor(&doc).endEditBlock();
            }
        });
    }
    QTextCursor c(&doc);
    c.setPosition(FStart);
    c.setPosition(FEnd, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    // Value is cut to 1 to 7 and stored as its distance from 3: 9 becomes 7 and is stored as 4.
    f.setProperty(QTextFormat::FontSizeAdjustment, std::clamp(Value, 1, 7) - 3);
    c.mergeCharFormat(f);
    return true;
}

// ---------------------------------------------------------------------------

TTxtRange TSelectionObject::CreateRange() const
{
    if (!FDoc)
        throw THtmlError("The selection has no document");
    const auto [s, e] = FDoc->SelectionBounds();
    // An empty selection gives a range at the start of the page, wherever the caret stands.
    if (s == e)
        return TTxtRange(FDoc, 0, 0);
    return TTxtRange(FDoc, s, e);
}

void TSelectionObject::Empty() const
{
    if (!FDoc)
        throw THtmlError("The selection has no document");
    const auto [s, e] = FDoc->SelectionBounds();
    (void)e;
    // The selection shrinks to its start without scrolling, so the reader keeps the place on the
    // page.
    FDoc->SetSelection(s, s, false);
}

QString TSelectionObject::Type() const
{
    if (!FDoc)
        throw THtmlError("The selection has no document");
    const auto [s, e] = FDoc->SelectionBounds();
    return s == e ? QStringLiteral("None") : QStringLiteral("Text");
}

// ---------------------------------------------------------------------------

TWebBrowser::TWebBrowser(QWidget *Parent) : QTextBrowser(Parent)
{
    // The widget must not open links itself; a click goes through Navigate, where a listener of
    // BeforeNavigate2 can cancel it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    // The spoken word must stay visible when another window has the focus.
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, HighlightColor());
        pal.setColor(g, QPalette::HighlightedText, HighlightTextColor());
    }
    setPalette(pal);
    // An empty document owned by the widget, shown before the first page and put back when the
    // widget is destroyed.
    FBlank = new QTextDocument(this);
    setDocument(FBlank);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &Link) { Navigate(FUrl.resolved(Link).toString()); });
}

// The page can outlive the widget when others share it, so it forgets the widget, and the widget
// lets go of the page's text before FDocument is released.
TWebBrowser::~TWebBrowser()
{
    if (FDocument)
        FDocument->FView = nullptr;
    setDocument(FBlank);
}

void TWebBrowser::changeEvent(QEvent *Event)
{
    QTextBrowser::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        // The base class has just given the widget's font to the document. The point size is set
        // back, so page text keeps its base size.
        QFont font = document()->defaultFont();
        font.setPointSize(DefaultPointSize);
        document()->setDefaultFont(font);
    }
}

QColor TWebBrowser::HighlightColor()
{
    return QColor(0xFF, 0xD4, 0x00);
}

QColor TWebBrowser::HighlightTextColor()
{
    return QColor(0x00, 0x00, 0x00);
}

QUrl TWebBrowser::Resolve(const QString &UrlOrPath) const
{
    const QString s = UrlOrPath.trimmed();
    const QUrl asUrl(s);
    // A scheme of one letter is taken for a drive letter, so such text goes on as a path.
    if (asUrl.scheme().size() > 1)
        return asUrl;
    // A local path: what follows its first '#' is a place within the page.
    const int hash = static_cast<int>(s.indexOf(u'#'));
    const QString path = hash < 0 ? s : s.left(hash);
    QUrl url;
    if (path.startsWith(u'/') || !FUrl.isValid()) {
        url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        if (path.isEmpty() && FUrl.isValid())
            url = FUrl.adjusted(QUrl::RemoveFragment);
    } else {
        // The path is a file name and not an escaped URL, so "50%.htm" must become "50%25.htm" to
        // keep its percent sign.
        url = FUrl.resolved(QUrl(QString(path).replace(u'%', QStringLiteral("%25"))));
    }
    if (hash >= 0)
        url.setFragment(s.mid(hash + 1), QUrl::DecodedMode);
    return url;
}

// Asks the listeners first; they cancel by setting the flag through the pointer before the signal
// returns. A cancelled call leaves an earlier queued one in force, since the number is raised only
// afterwards.
void TWebBrowser::Navigate(const QString &UrlOrPath)
{
    const QUrl url = Resolve(UrlOrPath);
    bool cancel = false;
    Q_EMIT BeforeNavigate2(url, &cancel);
    if (cancel)
        return;
    const quint64 id = ++FNavigationId;
    // Loading waits for the event loop, so the page is not replaced while a click on it is still
    // being handled.
    QTimer::singleShot(0, this, [this, id, url] { Load(id, url); });
}

// Tries the surest sign first: a byte order mark, then the charset the page declares, then valid
// UTF-8, and at last Windows-1252.
QString TWebBrowser::DecodePage(const QByteArray &Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        const bool le = Bytes[0] == '\xFF';
        QString out;
        // Each pair of bytes gives one unit, in the order the mark announced; a single byte left
        // at the end is dropped.
        for (qsizetype i = 2; i + 1 < Bytes.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(Bytes[le ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(Bytes[le ? i + 1 : i]);
            out += QChar(static_cast<char16_t>(lo | (hi << 8)));
        }
        return out;
    }
    const QByteArray cs = HtmlParse::DeclaredCharset(Bytes);
    if (cs == "utf-8" || cs == "utf8")
        return QString::fromUtf8(Bytes);
    if (cs == "windows-1252" || cs == "cp1252" || cs == "iso-8859-1" || cs == "latin1" || cs == "iso8859-1" ||
        cs == "us-ascii" || cs == "ascii" || cs == "x-cp1252" || cs == "iso_8859-1")
        return HtmlParse::FromWindows1252(Bytes);
    // An unknown charset or a failed conversion is not final: the bytes go on to the UTF-8 test.
    if (!cs.isEmpty()) {
        bool ok = false;
        QString s = DecodeWithIcu(cs, Bytes, &ok);
        if (ok)
            return s;
    }
    if (platform::encoding::IsValidUtf8(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size()))))
        return QString::fromUtf8(Bytes);
    return HtmlParse::FromWindows1252(Bytes);
}

// Builds the page for a URL and shows it. A file that cannot be opened or shown also gets a page,
// with a message, so both completion signals are sent in every case except that of a replaced
// navigation.
void TWebBrowser::Load(quint64 Id, const QUrl &Url)
{
    if (Id != FNavigationId)
        return; // a later navigation replaced this one
    const QUrl page = Url.adjusted(QUrl::RemoveFragment);
    if (FDocument && Url.hasFragment() && page == FUrl.adjusted(QUrl::RemoveFragment)) {
        // A place within the page shown: no reload.
        FUrl = Url;
        scrollToAnchor(Url.fragment());
        Q_EMIT NavigateComplete2(Url);
        Q_EMIT DocumentComplete(Url);
        return;
    }
    auto message = [&](const QString &Title, const QString &Text) {
        // Both texts go in with a single arg call, so a "%2" inside the title is not taken for a
        // place to fill.
        return QStringLiteral("<html><head><title>%1</title></head><body><h2>%1</h2><p>%2</p></body></html>")
            .arg(HtmlEscape(Title), HtmlEscape(Text));
    };
    QString html;
    bool isHtml = true;
    if (!Url.isLocalFile()) {
        html = message(QStringLiteral("Pagina non disponibile"),
                       QStringLiteral("Il lettore apre soltanto le pagine del corso: ") + Url.toDisplayString());
    } else {
        const QString path = Url.toLocalFile();
        QFile f(path);
        if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
            html =
                message(QStringLiteral("Pagina non trovata"), QStringLiteral("Impossibile aprire la pagina ") + path);
        } else {
            const QByteArray bytes = f.readAll();
            const QString suffix = QFileInfo(path).suffix().toLower();
            static const QStringList htmlSuffixes = {QStringLiteral("htm"), QStringLiteral("html"),
                                                     QStringLiteral("xhtml"), QStringLiteral("shtml")};
            static const QStringList imageSuffixes = {QStringLiteral("png"), QStringLiteral("jpg"),
                                                      QStringLiteral("jpeg"), QStringLiteral("gif"),
                                                      QStringLiteral("bmp")};
            // A file without a suffix counts as HTML when its first byte after blanks is "<".
            if (htmlSuffixes.contains(suffix) || (suffix.isEmpty() && bytes.trimmed().startsWith('<'))) {
                html = DecodePage(bytes);
            } else if (suffix == u"txt") {
                html = QStringLiteral("<html><body><pre>") + HtmlEscape(DecodePage(bytes)) +
                       QStringLiteral("</pre></body></html>");
            } else if (imageSuffixes.contains(suffix)) {
                // The bare file name is enough, as the page resolves it against its own URL and
                // loads the image from the same folder.
                html = QStringLiteral("<html><body><img src=\"") + HtmlParse::EscapeAttribute(Url.fileName()) +
                       QStringLiteral("\"></body></html>");
            } else {
                // This makes Document throw while the page is shown. The pages for missing files
                // and for addresses outside the disk still count as HTML.
                isHtml = false;
                html = message(QFileInfo(path).fileName(),
                               QStringLiteral("Questo documento non si può mostrare nella pagina."));
            }
        }
    }
    Show(THtmlDocument::FromHtml(html, page), isHtml);
    // Set after Show and before the signals, so a listener finds the new page and its URL
    // together.
    FUrl = Url;
    if (Url.hasFragment())
        scrollToAnchor(Url.fragment());
    Q_EMIT NavigateComplete2(Url);
    Q_EMIT DocumentComplete(Url);
}

void TWebBrowser::Show(std::shared_ptr<THtmlDocument> Doc, bool IsHtml)
{
    // The widget lets go of the old page's text document before the old page
    // may be destroyed (the engine can still hold it; then it lives on
    // detached).
    const std::shared_ptr<THtmlDocument> old = std::move(FDocument);
    FDocument = std::move(Doc);
    FIsHtml = IsHtml;
    // The page knows its widget from here on, and its later renderings update the scroll position
    // and background there.
    FDocument->FView = this;
    setDocument(&FDocument->TextDocument());
    // From now on a selection or rendering of the old page no longer touches the widget.
    if (old)
        old->FView = nullptr;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, FDocument->ShownBackground());
    setPalette(pal);
}

// Returns null before the first page is loaded, so callers must test the result.
std::shared_ptr<THtmlDocument> TWebBrowser::Document() const
{
    if (FDocument && !FIsHtml)
        throw THtmlError("The page shown is not an HTML document");
    return FDocument;
}
