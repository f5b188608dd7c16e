/*
 * Turns a page's HTML into a QTextDocument and gives script-like access to its elements, text
 * ranges and selection. FromHtml parses the source into elements that remember their offsets in
 * it; Render writes the source out again from those offsets, without the hidden parts and with the
 * changed style attributes, and loads the result. Writing a style only marks its element and asks
 * for a render, which takes place at the next use of the document or when the event loop runs. A
 * render drops the text index, which is built again when a text question needs it. Element offsets
 * are places in the source, while ranges, selection and index count places in the rendered text;
 * the two must not be mixed.
 */
#include "HtmlDocument.h"

#include "CourseFiles.h"
#include "FontSizes.h"
#include "HiddenContent.h"
#include "HtmlParse.h"
#include "PageSource.h"
#include "ReadableColors.h"
#include "WordSplitter.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
bool SameText(const QString &A, const char *B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

enum class TUnit { Character, Word, TextEdit };

// An unknown unit throws instead of falling back to one of the three, so the switches over TUnit
// need no default case.
TUnit UnitOf(const QString &Unit)
{
    if (SameText(Unit, "character"))
        return TUnit::Character;
    if (SameText(Unit, "word"))
        return TUnit::Word;
    if (SameText(Unit, "textedit"))
        return TUnit::TextEdit;
    throw THtmlError("Unità di testo sconosciuta: \"" + Unit.toStdString() + "\"");
}

// The range's command methods pass through here before they touch the document, so any other
// command name throws with nothing changed.
void CheckFontSizeCommand(const QString &Command)
{
    if (!SameText(Command, "fontsize"))
        throw THtmlError("Comando della pagina sconosciuto: \"" + Command.toStdString() + "\"");
}

// Brings a colour to the "#rrggbb" form however the page wrote it: " red " becomes "#ff0000". Text
// that Qt cannot read as a colour, an empty one included, gives Fallback.
QString ColorName(const QString &Value, const char *Fallback)
{
    const QColor c = QColor::fromString(Value.trimmed());
    return c.isValid() ? c.name() : QString::fromLatin1(Fallback);
}

// A page's QTextDocument: resources (images) resolve against the page and come
// from local files only, or from the page's own source (a book's archive);
// nothing is fetched from the network.
class TPageTextDocument : public QTextDocument {
public:
    TPageTextDocument(const QUrl &Page, std::shared_ptr<const IPageSource> Source)
        : FPage(Page), FSource(std::move(Source))
    {}

protected:
    QVariant loadResource(int Type, const QUrl &Name) override
    {
        const QUrl url = FPage.resolved(Name);
        QByteArray bytes;
        if (FSource && FSource->Serves(url)) {
            // The fragment names a place inside the resource and is no part of its address, so it
            // is dropped before reading. If the source serves the address but cannot read it, the
            // result is empty and no local file is tried instead.
            std::optional<QByteArray> read = FSource->Read(url.adjusted(QUrl::RemoveFragment));
            if (!read)
                return {};
            bytes = std::move(*read);
        } else {
            if (!url.isLocalFile())
                return {};
            // When the search finds nothing, the path is still tried as the page wrote it.
            const QString found = CourseFiles::FindPath(url.toLocalFile());
            QFile f(found.isEmpty() ? url.toLocalFile() : found);
            if (!f.open(QIODevice::ReadOnly))
                return {};
            bytes = f.readAll();
        }
        // Images are decoded here from their bytes, so the format comes from the content; bytes
        // that are no image give an empty result. Other resources, such as a linked style sheet,
        // go on as raw bytes.
        if (Type == QTextDocument::ImageResource) {
            QImage image;
            if (image.loadFromData(bytes))
                return image;
            return {};
        }
        return bytes;
    }

private:
    QUrl FPage;
    std::shared_ptr<const IPageSource> FSource;
};

} // namespace

THtmlDocument::THtmlDocument() = default;

THtmlDocument::~THtmlDocument() = default;

std::shared_ptr<THtmlDocument> THtmlDocument::FromHtml(const QString &Html, const QUrl &Url,
                                                       std::shared_ptr<const IPageSource> Source)
{
    std::shared_ptr<THtmlDocument> doc(new THtmlDocument());
    doc->FUrl = Url;
    doc->FPageSource = std::move(Source);
    // All element offsets and hidden parts refer to this text, not to Html as it was passed in. It
    // must be in place before Parse, and Parse must run before Render, which needs FBody and the
    // elements.
    doc->FSource = HtmlParse::SeparateChoices(Html);
    doc->Parse();
    doc->Render();
    return doc;
}

void THtmlDocument::Parse()
{
    std::vector<std::pair<int, int>> comments;
    const std::vector<HtmlParse::TElement> parsed = HtmlParse::Parse(FSource, &comments);
    // What a browser would not show is left out of the page: not shown, not
    // read, not counted in positions.
    const std::vector<bool> hidden = HiddenContent::Hidden(FSource, parsed);
    static const QRegularExpression sizeUnit(QStringLiteral("^\\s*[+-]?[0-9.]+\\s*(pt|px|pc|mm|cm|in|%)"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (size_t k = 0; k < parsed.size(); ++k) {
        const HtmlParse::TElement &p = parsed[k];
        if (hidden[k]) {
            // Only the outermost hidden element is recorded, since its range already covers those
            // inside it. The end is never before the end of the tag, so at least the tag itself is
            // left out.
            if (p.Parent < 0 || !hidden[static_cast<size_t>(p.Parent)])
                FHidden.emplace_back(p.TagBegin, std::max(p.End, p.TagEnd));
            continue;
        }
        // Each element is allocated on its own, so the plain pointers to it in FBody and in
        // FStyle.FOwner stay good while FElements grows.
        auto el = std::make_unique<THtmlElement>();
        el->FDocument = this;
        el->FTag = p.Tag;
        el->FTagBegin = p.TagBegin;
        el->FTagEnd = p.TagEnd;
        el->FContentBegin = p.TagEnd;
        el->FContentEnd = std::max(p.TagEnd, p.ContentEnd);
        el->FAttributes = p.Attributes;
        el->FStyle.FOwner = el.get();
        for (const auto &[name, value] : p.Attributes) {
            if (name == u"style")
                el->FStyle.FDecls = HtmlParse::ParseStyle(value);
        }
        // "12.5PT" gives "pt"; a size without one of the listed units, such as "12" or "large",
        // and a missing size give "px". RenderedSource adds this unit to bare numbers written
        // later.
        const auto m = sizeUnit.match(el->FStyle.FontSize());
        el->FOriginalFontSizeUnit = m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("px");
        // An empty title leaves FTitle empty, so a later one can still fill it.
        if (p.Tag == u"TITLE" && FTitle.isEmpty())
            FTitle = HtmlParse::DecodeEntities(FSource.mid(p.TagEnd, p.ContentEnd - p.TagEnd)).simplified();
        if (p.Tag == u"BODY" && FBody == nullptr)
            FBody = el.get();
        FElements.push_back(std::move(el));
    }
    // Comments too: the text document would take the blank after one away.
    std::vector<std::pair<int, int>> hiddenElements = std::move(FHidden);
    FHidden.clear();
    // Both lists are in source order and the merge keeps it, which the single pass in
    // RenderedSource depends on. Elements (10,50) with comments (5,8) and (20,30) give (5,8),
    // (10,50), (20,30): a comment may still lie inside a hidden element.
    std::merge(hiddenElements.begin(), hiddenElements.end(), comments.begin(), comments.end(),
               std::back_inserter(FHidden));
    if (FBody == nullptr) {
        // A page without a body tag still has a body: it starts the page.
        auto el = std::make_unique<THtmlElement>();
        el->FDocument = this;
        el->FTag = QStringLiteral("BODY");
        // Equal tag offsets mark this body as having no tag in the source; RenderedSource tests
        // for that. It goes to the front of FElements because the elements must stay in source
        // order.
        el->FTagBegin = el->FTagEnd = el->FContentBegin = 0;
        el->FContentEnd = static_cast<int>(FSource.size());
        el->FStyle.FOwner = el.get();
        el->FOriginalFontSizeUnit = QStringLiteral("px");
        FBody = el.get();
        FElements.insert(FElements.begin(), std::move(el));
    }
    FBodyText = FBody->Attribute(QStringLiteral("text"));
}

// Copies the source from front to back, putting a new tag in place of each one whose style
// changed. FSource itself is never altered, so every render starts from the page as parsed and its
// offsets stay right.
QString THtmlDocument::RenderedSource() const
{
    static const QRegularExpression bareInteger(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    QString out;
    out.reserve(FSource.size() + 256);
    int copied = 0;
    size_t hidden = 0;
    // Here copied is the source offset up to which everything has been written or left out. With
    // hidden parts (5,8), (10,50) and (20,30) and no blanks around them, copyUpTo(60) writes 0 to
    // 5, 8 to 10 and 50 to 60; the third part writes nothing, and the max keeps copied at 50
    // instead of letting it fall back to 30.
    const auto copyUpTo = [&](int Position) {
        for (; hidden < FHidden.size() && FHidden[hidden].first < Position; ++hidden) {
            if (FHidden[hidden].first > copied) // a comment may lie inside a hidden element
                out += QStringView(FSource).mid(copied, FHidden[hidden].first - copied);
            copied = std::max(copied, SkipBlanksAfter(FHidden[hidden].second, out));
        }
        if (Position > copied)
            out += QStringView(FSource).mid(copied, Position - copied);
        copied = std::max(copied, Position);
    };
    for (const auto &el : FElements) {
        if (!el->FStyleChanged)
            continue;
        // A bare integer font size is shown in the unit the page used for
        // that element (twelve points made larger stays in points).
        HtmlParse::TPairs decls;
        for (auto [name, value] : el->FStyle.FDecls) {
            // With "pt" as the page's unit, "14" becomes "14pt", while "14px" does not match and
            // stays as it is. "0" and "-3" are dropped.
            if (name == u"font-size" && bareInteger.match(value).hasMatch()) {
                if (value.trimmed().toInt() <= 0)
                    continue; // no size at all: the element keeps the page's
                value = value.trimmed() + el->FOriginalFontSizeUnit;
            }
            decls.emplace_back(name, value);
        }
        QString tag = u'<' + el->FTag.toLower();
        // The old style attribute is left out here and the new one added after the loop, so the
        // tag never carries two.
        for (const auto &[name, value] : el->FAttributes)
            if (name != u"style")
                tag += u' ' + name + QStringLiteral("=\"") + HtmlParse::EscapeAttribute(value) + u'"';
        tag += QStringLiteral(" style=\"") + HtmlParse::EscapeAttribute(HtmlParse::FormatStyle(decls)) + u'"';
        tag += u'>';
        // A body without a tag has nothing in the source to step over: its new tag is put in at
        // offset 0 and copying goes on from there. For any other element the old tag is skipped.
        const bool synthetic = el->FTagBegin == el->FTagEnd;
        copyUpTo(el->FTagBegin);
        out += tag;
        copied = synthetic ? el->FTagBegin : el->FTagEnd;
    }
    copyUpTo(static_cast<int>(FSource.size()));
    return out;
}

// Gives the place where copying goes on after a part left out that ends at End; Before is what has
// been written so far. In "a <!--x--> b" the output "a " already ends with a blank, so End moves
// from 10 to 11 and the result is "a b". In "a<!--x--> b" End stays, since the blank after the
// comment is the only one.
int THtmlDocument::SkipBlanksAfter(int End, const QString &Before) const
{
    // The blanks on both sides of a part left out would meet; the text
    // document makes a word space of two line ends between blocks.
    if (Before.isEmpty() || !Before.back().isSpace())
        return End;
    while (End < FSource.size() && FSource[End].isSpace())
        ++End;
    return End;
}

// Gives the source between two offsets without its hidden parts, with the tags as the page wrote
// them, so style changes do not appear. A part that began before From still moves copied forward,
// and one that reaches past To leaves nothing more to copy.
QString THtmlDocument::ShownSource(int From, int To) const
{
    QString out;
    int copied = From;
    for (const auto &[begin, end] : FHidden) {
        if (end <= copied || begin >= To)
            continue;
        if (begin > copied)
            out += QStringView(FSource).mid(copied, begin - copied);
        copied = std::max(copied, SkipBlanksAfter(end, out));
    }
    if (copied < To)
        out += QStringView(FSource).mid(copied, To - copied);
    return out;
}

void THtmlDocument::Render()
{
    // Cleared before the work starts, so a call to EnsureRendered made during the render, for
    // instance by the view, returns at once instead of starting over.
    FRenderPending = false;
    const bool first = !FDoc;
    // Sizes set by the FontSize command live in the character formats only;
    // they survive a re-rendering of the page's inline styles, on top of the
    // page's new sizes.
    struct TRun {
        int Start, End;
        int Size;
    };
    std::vector<TRun> runs;
    int scroll = -1;
    if (!first) {
        // ExecCommand may have left an edit block open. It is closed before the document is
        // rewritten, and clearing the flag tells the timer still waiting that nothing is left to
        // close.
        if (FFormatBlockOpen) {
            QTextCursor(FDoc.get()).endEditBlock();
            FFormatBlockOpen = false;
        }
        for (QTextBlock b = FDoc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!FontSizes::IsChanged(f.charFormat()))
                    continue;
                const int size = FontSizes::WantedSizeOf(f.charFormat());
                // Neighbouring fragments of one size become one run: 0 to 5 and 5 to 9 of size 4
                // are kept as 0 to 9. Putting runs back by position relies on the text staying the
                // same, as FHidden is fixed by Parse and only style attributes differ between
                // renders.
                if (!runs.empty() && runs.back().End == f.position() && runs.back().Size == size)
                    runs.back().End = f.position() + f.length();
                else
                    runs.push_back({f.position(), f.position() + f.length(), size});
            }
        // Read before setHtml replaces the content, after which the old scroll place would be
        // lost.
        if (FView != nullptr)
            scroll = FView->ScrollPlace();
    } else {
        FDoc = std::make_unique<TPageTextDocument>(FUrl, FPageSource);
        FDoc->setUndoRedoEnabled(false);
        QFont font = FDoc->defaultFont();
        font.setPointSize(DefaultPointSize);
        FDoc->setDefaultFont(font);
        FDoc->setMetaInformation(QTextDocument::DocumentUrl, FUrl.toString());
    }
    QString sheet;
    const QColor text = QColor::fromString(FBodyText.trimmed());
    if (text.isValid())
        sheet = QStringLiteral("body { color: %1; }").arg(text.name());
    // Must come before setHtml, because Qt applies the default style sheet only while it reads
    // HTML. An empty sheet takes away the one of an earlier render.
    FDoc->setDefaultStyleSheet(sheet);
    FDoc->setHtml(RenderedSource());
    FDoc->setMetaInformation(QTextDocument::DocumentUrl, FUrl.toString());
    if (!runs.empty()) {
        QTextCursor c(FDoc.get());
        c.beginEditBlock();
        for (const TRun &r : runs)
            FontSizes::SetCommandSize(*FDoc, r.Start, r.End, r.Size);
        c.endEditBlock();
    }
    // The order matters: the look and the tint change colours first, and MakeReadable comes last
    // so that it judges the text against the backgrounds really shown. Inverted colours set the
    // tint aside.
    if (FLook)
        FLook(*FDoc);
    if (FTint.isValid() && !FColorsInverted)
        ReadableColors::ReplaceBackgrounds(*FDoc, FTint);
    if (FColorsInverted || FTint.isValid())
        ReadableColors::MakeReadable(*FDoc, ShownText(), ShownBackground());
    // The index describes the text of the previous render; EnsureIndex builds a new one when it is
    // next needed.
    FIndex.reset();
    if (FView != nullptr) {
        if (FView->Shows(*FDoc))
            FView->PageRewritten(std::max(scroll, 0));
        ColorView();
    }
    FSelStart = FSelEnd = 0;
}

// Needs a view: callers test FView first.
void THtmlDocument::ColorView()
{
    FView->ShowColours(ShownBackground(), ShownText(), FColorsInverted);
}

// The view is not owned and never deleted here. Null must be set before the view goes away, since
// renders and selection calls go on using the pointer.
void THtmlDocument::SetView(IPageView *View)
{
    FView = View;
    if (FView != nullptr)
        ColorView();
}

void THtmlDocument::SetColorsInverted(bool Inverted)
{
    if (Inverted == FColorsInverted)
        return;
    FColorsInverted = Inverted;
    RequestRender();
}

void THtmlDocument::SetLook(TLookApply Apply, const QColor &Tint)
{
    const bool wasPlain = !FLook && !FTint.isValid();
    FLook = std::move(Apply);
    FTint = Tint;
    // This short way is open only when no look or tint was there before and no render is waiting.
    // An earlier look has already changed the formats, and only a full render from the source
    // takes that back.
    if (wasPlain && !FRenderPending && FDoc) {
        // Nothing to undo: the look goes on top of the page as it is, without
        // laying the page out twice.
        if (FLook)
            FLook(*FDoc);
        if (FTint.isValid() && !FColorsInverted) {
            ReadableColors::ReplaceBackgrounds(*FDoc, FTint);
            ReadableColors::MakeReadable(*FDoc, ShownText(), ShownBackground());
        }
        if (FView != nullptr)
            ColorView();
        return;
    }
    RequestRender();
}

void THtmlDocument::EnsureRendered()
{
    if (FRenderPending)
        Render();
}

// Rendering must come first because it drops the index. The other way round, the index made here
// would be lost or describe the old text.
void THtmlDocument::EnsureIndex()
{
    EnsureRendered();
    // toRawText() stops before the document's final paragraph end.
    if (!FIndex)
        FIndex = std::make_unique<TTextIndex>(FDoc->toRawText());
}

// The waiting render and the index are finished in the calling thread, and the move comes last: a
// QObject can be sent to another thread only from the one it lives in, and from then on Owner's
// thread handles the document's events.
void THtmlDocument::HandTo(QThread *Owner)
{
    EnsureIndex();
    FIndex->SentenceAt(0);
    FDoc->moveToThread(Owner);
}

QTextDocument &THtmlDocument::TextDocument()
{
    EnsureRendered();
    return *FDoc;
}

// The mark stays set after a render. Each later render begins again from the unchanged FSource, so
// it has to write this element's tag anew every time.
void THtmlDocument::StyleChanged(THtmlElement *Element)
{
    Element->FStyleChanged = true;
    RequestRender();
}

void THtmlDocument::RequestRender()
{
    if (FRenderPending)
        return;
    // Many writes in a row (every element of the page) render once, at the
    // next use of the document or when control returns to the event loop.
    FRenderPending = true;
    // FDoc is the context object: the call runs in the thread FDoc lives in, and is dropped if
    // FDoc is destroyed first, which happens together with this object. If something renders
    // earlier, EnsureRendered finds the flag cleared and does nothing.
    QTimer::singleShot(0, FDoc.get(), [this] { EnsureRendered(); });
}

// The body's inline colour comes before its text attribute, as in a browser; with neither, FgColor
// gives black, so the result is always a valid colour.
QColor THtmlDocument::ShownText() const
{
    const QColor inlineColor = QColor::fromString(FBody->Style().Color().trimmed());
    return inlineColor.isValid() ? inlineColor : QColor::fromString(FgColor());
}

// The tint stands for the page's own background only while colours are not inverted, the same
// condition under which Render replaces the backgrounds.
QColor THtmlDocument::ShownBackground() const
{
    if (FTint.isValid() && !FColorsInverted)
        return FTint;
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

QString THtmlDocument::BgColor() const
{
    if (FTint.isValid())
        return FTint.name();
    const QString attr = FBody->Attribute(QStringLiteral("bgcolor"));
    if (QColor::fromString(attr.trimmed()).isValid())
        return ColorName(attr, "#ffffff");
    return QStringLiteral("#ffffff");
}

int THtmlDocument::TextLength()
{
    EnsureIndex();
    return FIndex->Length();
}

QString THtmlDocument::TextOf(int From, int To)
{
    EnsureIndex();
    return FIndex->TextOf(From, To);
}

TTextCounts THtmlDocument::CountsBetween(int From, int To)
{
    EnsureIndex();
    return FIndex->CountsBetween(From, To);
}

int THtmlDocument::PositionOfTextOffset(int From, int Offset)
{
    EnsureIndex();
    return FIndex->PositionOfTextOffset(From, Offset);
}

std::pair<int, int> THtmlDocument::WordAt(int Pos)
{
    EnsureIndex();
    return FIndex->WordAt(Pos);
}

bool THtmlDocument::IsBlankWord(int Pos)
{
    EnsureIndex();
    return FIndex->IsBlankWord(Pos);
}

std::pair<int, int> THtmlDocument::SentenceAt(int Pos)
{
    EnsureIndex();
    return FIndex->SentenceAt(Pos);
}

// The end is clamped from the clamped start, so the place never runs backwards or past the text:
// with 100 characters, 120 to 50 becomes 100 to 100.
TShownPlace THtmlDocument::ShownAt(int Start, int End)
{
    EnsureIndex();
    TShownPlace place;
    place.TextStart = std::clamp(Start, 0, FIndex->Length());
    place.TextEnd = std::clamp(End, place.TextStart, FIndex->Length());
    return place;
}

// A view showing this document has the last word, since the selection may have changed there; the
// stored pair is used only without one.
std::pair<int, int> THtmlDocument::SelectionBounds() const
{
    if (FView != nullptr && FDoc && FView->Shows(*FDoc))
        return FView->ViewSelection();
    return {FSelStart, FSelEnd};
}

void THtmlDocument::SetSelection(int Start, int End, bool ScrollIntoView)
{
    // Must come first: a render sets the stored selection back to 0, and would wipe out the one
    // set here if it ran later.
    EnsureRendered();
    // The count includes the final paragraph end: "abc" counts 4 characters, so 3 is the last
    // place a selection may reach.
    const int n = FDoc->characterCount() - 1;
    Start = std::clamp(Start, 0, n);
    End = std::clamp(End, Start, n);
    FSelStart = Start;
    FSelEnd = End;
    if (FView != nullptr && FView->Shows(*FDoc))
        FView->ShowSelection(Start, End, ScrollIntoView);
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

// An empty value removes the property. Every call marks the owner as changed and asks for a
// render, even when the value is the one already there.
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

// The body gives the text of the rendered document. Any other element has its part of the source
// turned into text on its own, so its text carries no positions in the page.
QString THtmlElement::InnerText() const
{
    if (this == FDocument->FBody)
        return FDocument->TextOf(0, FDocument->TextLength());
    const QString inner = FDocument->ShownSource(FContentBegin, FContentEnd);
    QString text = QTextDocumentFragment::fromHtml(inner).toRawText();
    QString out;
    for (QChar c : text) {
        // A break becomes two characters, so offsets in this string do not match positions in the
        // document.
        if (TTextIndex::IsBreak(c))
            out += QStringLiteral("\r\n");
        else if (!TTextIndex::IsUnread(c))
            out += c;
    }
    return out;
}

// Hidden elements were never added, so they are not counted; a body added by Parse is, as the
// first item.
int TElementCollection::Length() const
{
    return static_cast<int>(FDoc->FElements.size());
}

THtmlElement &TElementCollection::Item(int Index) const
{
    if (Index < 0 || Index >= Length())
        throw THtmlError("La pagina non ha un elemento numero " + std::to_string(Index));
    return *FDoc->FElements[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------

TTxtRange::TTxtRange(std::shared_ptr<THtmlDocument> Doc, int Start, int End)
    : FDoc(std::move(Doc)), FStart(Start), FEnd(End)
{
    // Comes first because the next line already uses FDoc. The clamps then set up the rule that
    // the moving methods keep: 0 <= FStart <= FEnd <= text length.
    Check();
    const int n = FDoc->TextLength();
    FStart = std::clamp(FStart, 0, n);
    FEnd = std::clamp(FEnd, FStart, n);
}

void TTxtRange::Check() const
{
    if (!FDoc)
        throw THtmlError("Il tratto di testo non appartiene a nessuna pagina");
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

// Grows the range to whole units and tells whether it changed. "character" adds one character to
// an empty range and leaves any other alone; at the end of the text neither "character" nor "word"
// does anything.
bool TTxtRange::Expand(const QString &Unit)
{
    Check();
    const int n = FDoc->TextLength();
    int s = FStart, e = FEnd;
    switch (UnitOf(Unit)) {
    case TUnit::Character:
        if (s == e && s < n)
            e = s + 1;
        break;
    case TUnit::Word:
        if (s < n) {
            s = FDoc->WordAt(s).first;
            // The word is looked up at the last character inside the range, not at its end, which
            // may already belong to the next word. If words run 0 to 4 and 4 to 7, the range 1 to
            // 4 asks at 3 and becomes 0 to 4; asking at 4 would give 0 to 7. The max on the next
            // line keeps the range from shrinking.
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

// Moves Point and returns the units really moved, negative when going back; the text's ends cut
// the move short. At 95 of 100 characters, a Count of 10 stops at 100 and returns 5.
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
            // Inside a word, one step goes to its start; at a start, it goes to the start of the
            // word before. With words 0 to 4 and 4 to 7, Point 5 goes to 4, and 4 goes to 0. At
            // the end of the text the word is looked up one character back, so 7 goes to 4.
            Point = (s < Point && Point < n) ? s : FDoc->WordAt(Point - 1).first;
        }
        return moved;
    }
    case TUnit::TextEdit:
        // The whole text is a single unit, so one step at most is made, whatever the size of
        // Count.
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
    // The range is collapsed to its start before the move, so it stays collapsed even if an
    // unknown unit throws in MovePoint.
    FEnd = FStart;
    const int moved = MovePoint(FStart, Unit, Count);
    FEnd = FStart;
    return moved;
}

int TTxtRange::MoveStart(const QString &Unit, int Count)
{
    Check();
    const int moved = MovePoint(FStart, Unit, Count);
    // A start moved past the end takes the end with it: 2 to 5 with the start moved by 6
    // characters becomes 8 to 8. MoveEnd does the same the other way.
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

// The first word of How picks the end of this range, the last word that of Other. For 2 to 5
// against 5 to 9, "EndToStart" compares 5 with 5 and gives 0. Ranges of different pages throw,
// since their positions have nothing in common.
int TTxtRange::CompareEndPoints(const QString &How, const TTxtRange &Other) const
{
    Check();
    if (Other.FDoc != FDoc)
        throw THtmlError("I due tratti di testo appartengono a pagine diverse");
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
        throw THtmlError("Confronto tra tratti di testo sconosciuto: \"" + How.toStdString() + "\"");
    }
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

bool TTxtRange::QueryCommandEnabled(const QString &Command) const
{
    Check();
    CheckFontSizeCommand(Command);
    // FIndex is used directly below and is null after each render, so it has to be built first.
    FDoc->EnsureIndex();
    return !WordSplitter::IsBlank(FDoc->FIndex->Raw(), FStart, FEnd);
}

// Gives the one size shared by all text in the range, or nothing if sizes differ or the range
// holds only blanks.
std::optional<int> TTxtRange::QueryCommandValue(const QString &Command) const
{
    Check();
    CheckFontSizeCommand(Command);
    FDoc->EnsureIndex();
    const QString &raw = FDoc->FIndex->Raw();
    QTextDocument &doc = *FDoc->FDoc;
    std::optional<int> value;
    QTextBlock b = doc.findBlock(FStart);
    for (; b.isValid() && b.position() < FEnd; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int fs = std::max(f.position(), FStart);
            const int fe = std::min(f.position() + f.length(), FEnd);
            // Each fragment is cut to the range: 0 to 10 in a range 4 to 6 counts as 4 to 6. Blank
            // pieces are passed over, so a space of another size between two words does not make
            // the sizes differ.
            if (fs >= fe || WordSplitter::IsBlank(raw, fs, fe))
                continue;
            const int size = FontSizes::CommandSizeOf(f.charFormat());
            if (value && *value != size)
                return std::nullopt;
            value = size;
        }
    }
    return value;
}

bool TTxtRange::ExecCommand(const QString &Command, bool /*showUI*/, int Value)
{
    Check();
    CheckFontSizeCommand(Command);
    if (FEnd <= FStart)
        return false;
    QTextDocument &doc = FDoc->TextDocument();
    // The first command opens the edit block and later ones share it, until the timer or a render
    // closes it.
    if (!FDoc->FFormatBlockOpen) {
        // A pass over every word of a page would re-lay it out once per word;
        // the changes are grouped and laid out once control returns.
        QTextCursor(&doc).beginEditBlock();
        FDoc->FFormatBlockOpen = true;
        THtmlDocument *owner = FDoc.get();
        // The flag is tested because Render may have closed the block already, and a second
        // endEditBlock would have no matching begin. With doc as context the timer dies with the
        // document, so owner is still there when it runs.
        QTimer::singleShot(0, &doc, [owner, &doc] {
            if (owner->FFormatBlockOpen) {
                owner->FFormatBlockOpen = false;
                QTextCursor(&doc).endEditBlock();
            }
        });
    }
    FontSizes::SetCommandSize(doc, FStart, FEnd, Value);
    return true;
}

// ---------------------------------------------------------------------------

TTxtRange TSelectionObject::CreateRange() const
{
    if (!FDoc)
        throw THtmlError("La selezione non appartiene a nessuna pagina");
    const auto [s, e] = FDoc->SelectionBounds();
    // A bare caret counts as no selection: the range is then empty at the start of the page, not
    // at the caret.
    if (s == e)
        return TTxtRange(FDoc, 0, 0);
    return TTxtRange(FDoc, s, e);
}

void TSelectionObject::Empty() const
{
    if (!FDoc)
        throw THtmlError("La selezione non appartiene a nessuna pagina");
    const auto [s, e] = FDoc->SelectionBounds();
    (void)e;
    // The caret stays where the selection began, and the view is told not to scroll to it.
    FDoc->SetSelection(s, s, false);
}

QString TSelectionObject::Type() const
{
    if (!FDoc)
        throw THtmlError("La selezione non appartiene a nessuna pagina");
    const auto [s, e] = FDoc->SelectionBounds();
    return s == e ? QStringLiteral("None") : QStringLiteral("Text");
}
