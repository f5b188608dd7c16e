// HtmlDocument.h - the reader's browser and its document layer.
//
// The page is shown by TWebBrowser (a QTextBrowser) and worked on through a
// small set of objects shaped after the browser document interfaces the
// reader was designed against: a document, its selection, text ranges,
// elements with inline styles. All of it runs on the GUI thread.
//
// Positions. A position is a QTextDocument position: every character, every
// paragraph or line break, every image and every table-cell marker counts one.
// Position 0 lies before the first character of the page; an empty
// selection's range lies there. The page's text runs from 0 to TextLength().
//
// Text. A range's Text() has CR LF for every break (paragraph, line, table
// cell), nothing for an image. So, apart from images, every position gives
// exactly one character once CR is dropped - the reading engine relies on it.
//
// Failures. Every operation that cannot do what it is asked (an unknown unit
// or command, a document that went away, an element out of range) throws
// THtmlError. The window reports it in its standard error box and goes on.
#pragma once

#include "ReadableDocument.h"
#include "TextIndex.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class IPageSource;
class QTextDocument;
class QThread;
class THtmlDocument;
class THtmlElement;

// What shows the page, for the document to tell it about the page: the
// selection, the colours the view draws itself, and a page written anew
// (after a size or colour change) whose scroll place is to stay. The document
// knows no widget; the view applies all of it.
class IPageView {
public:
    virtual ~IPageView() = default;
    // Whether the view shows Doc now (it may show another page's text).
    virtual bool Shows(const QTextDocument &Doc) const = 0;
    // The view's selection [start, end), anchor order not kept.
    virtual std::pair<int, int> ViewSelection() const = 0;
    virtual void ShowSelection(int Start, int End, bool ScrollIntoView) = 0;
    // Where the view is scrolled to, before the page is written anew...
    virtual int ScrollPlace() const = 0;
    // ...and the page written anew: the cursor at its start, the view back
    // at ScrollPlace.
    virtual void PageRewritten(int ScrollPlace) = 0;
    // The page's background and text colour, for what the view draws itself
    // (list bullets and numbers, rules); Inverted: the student swapped them.
    virtual void ShowColours(const QColor &Background, const QColor &Text, bool Inverted) = 0;
};

// A failing document operation.
class THtmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Inline style of one element: the values written in its style attribute,
// empty when unset. Writing a value re-renders the page the next time the
// document is used (text and positions never change).
class THtmlStyle {
public:
    QString FontSize() const { return Get(QStringLiteral("font-size")); }
    QString Color() const { return Get(QStringLiteral("color")); }
    QString BackgroundColor() const { return Get(QStringLiteral("background-color")); }
    void SetFontSize(const QString &Value) { Set(QStringLiteral("font-size"), Value); }
    void SetColor(const QString &Value) { Set(QStringLiteral("color"), Value); }
    void SetBackgroundColor(const QString &Value) { Set(QStringLiteral("background-color"), Value); }

    // Any property by its CSS name (lower case); "" when unset.
    QString Get(const QString &Property) const;
    void Set(const QString &Property, const QString &Value);

private:
    friend class THtmlDocument;
    std::vector<std::pair<QString, QString>> FDecls;
    THtmlElement *FOwner = nullptr;
};

// One element of the page, in source order.
class THtmlElement {
public:
    QString TagName() const { return FTag; } // upper case, e.g. "BODY"
    // The element's text; for BODY exactly the text of the whole page
    // (CR LF at breaks, no image characters).
    QString InnerText() const;
    THtmlStyle &Style() { return FStyle; }
    const THtmlStyle &Style() const { return FStyle; }
    // A plain attribute as written in the page ("" when absent).
    QString Attribute(const QString &Name) const;

private:
    friend class THtmlDocument;
    friend class THtmlStyle;
    THtmlDocument *FDocument = nullptr;
    QString FTag;
    std::vector<std::pair<QString, QString>> FAttributes; // name lower case
    THtmlStyle FStyle;
    QString FOriginalFontSizeUnit;          // unit the page used, for bare integers
    int FTagBegin = 0, FTagEnd = 0;         // start tag in the source
    int FContentBegin = 0, FContentEnd = 0; // content in the source
    bool FStyleChanged = false;
};

// The collection of all elements (document.all).
class TElementCollection {
public:
    int Length() const;
    // Element at a 0-based ordinal; throws THtmlError out of range.
    THtmlElement &Item(int Index) const;

private:
    friend class THtmlDocument;
    explicit TElementCollection(std::shared_ptr<THtmlDocument> Doc) : FDoc(std::move(Doc)) {}
    std::shared_ptr<THtmlDocument> FDoc;
};

// A text range: two positions in one document. Copying is duplicate().
class TTxtRange {
public:
    TTxtRange(std::shared_ptr<THtmlDocument> Doc, int Start, int End);

    int Start() const { return FStart; }
    int End() const { return FEnd; }
    THtmlDocument &Document() const;

    QString Text() const;     // CR LF at breaks, no image characters
    QString HtmlText() const; // HTML of the range, an <img> tag per image
    void Collapse(bool ToStart = true);
    // unit: "character", "word", "sentence" is not offered, "textedit";
    // any letter case. Returns whether the range changed.
    bool Expand(const QString &Unit);
    // Collapse to the start and move by count units; returns units moved.
    int Move(const QString &Unit, int Count);
    int MoveStart(const QString &Unit, int Count);
    int MoveEnd(const QString &Unit, int Count);
    void Select() const; // becomes the document's selection (highlighted)
    TTxtRange Duplicate() const { return *this; }
    // how: "StartToStart", "StartToEnd", "EndToStart", "EndToEnd" (any case):
    // -1, 0, 1 as this range's point lies before, at, after the other's.
    int CompareEndPoints(const QString &How, const TTxtRange &Other) const;

    // Commands: only "FontSize" (any case), the HTML size scale 1..7 where 3
    // is the document's 12 pt. Enabled on a range holding text; the value is
    // null when the range's characters differ in size; executing sets every
    // character of the range to the value (clamped to 1..7).
    bool QueryCommandEnabled(const QString &Command) const;
    std::optional<int> QueryCommandValue(const QString &Command) const;
    bool ExecCommand(const QString &Command, bool ShowUi, int Value);

private:
    void Check() const;
    int MovePoint(int &Point, const QString &Unit, int Count) const;
    std::shared_ptr<THtmlDocument> FDoc;
    int FStart = 0, FEnd = 0;
};

// The document's selection.
class TSelectionObject {
public:
    explicit TSelectionObject(std::shared_ptr<THtmlDocument> Doc) : FDoc(std::move(Doc)) {}
    // The selected range; for an empty selection a collapsed range at 0.
    TTxtRange CreateRange() const;
    void Empty() const;   // nothing stays selected
    QString Type() const; // "None" or "Text"

private:
    std::shared_ptr<THtmlDocument> FDoc;
};

// One loaded page, readable by the reading engine: its positions are the
// text document's (above).
class THtmlDocument : public TReadableDocument, public std::enable_shared_from_this<THtmlDocument> {
public:
    // Builds a document from decoded HTML; url resolves images and links.
    // Source, when given, serves the pictures of its own addresses (a
    // book's archive).
    static std::shared_ptr<THtmlDocument> FromHtml(const QString &Html, const QUrl &Url,
                                                   std::shared_ptr<const IPageSource> Source = nullptr);
    ~THtmlDocument();
    THtmlDocument(const THtmlDocument &) = delete;
    THtmlDocument &operator=(const THtmlDocument &) = delete;

    QUrl Url() const { return FUrl; }
    QString Title() const { return FTitle; }
    TSelectionObject Selection() { return TSelectionObject(shared_from_this()); }
    THtmlElement &Body();
    TElementCollection All() { return TElementCollection(shared_from_this()); }
    QString FgColor() const;        // "#rrggbb": the body's text= or black
    QString BgColor() const;        // "#rrggbb": the page's background or white
    QColor ShownBackground() const; // the body's inline background, else BgColor()
    QColor ShownText() const;       // the body's inline colour, else FgColor()

    // The student has swapped the page's colours: everything else the page
    // draws (links, bullets, borders, rules, coloured text) is shown in a
    // colour readable on the new background.
    bool ColorsInverted() const { return FColorsInverted; }
    void SetColorsInverted(bool Inverted);

    // How the student wants text shown, on top of the page's own look: Apply
    // changes only formats (fonts, spacing, line height), never text, so
    // positions stay; it runs again after every rendering. A valid Tint is
    // the page's background while the colours are not swapped (and the
    // background the first swap takes); the page's colours are then made
    // readable on it. Re-renders the page.
    using TLookApply = std::function<void(QTextDocument &)>;
    void SetLook(TLookApply Apply, const QColor &Tint);

    // ---- TReadableDocument, answered from an index built once per
    // rendering (not from the HTML of a prefix) ----
    int TextLength() override;
    QString TextOf(int From, int To) override;
    int PositionOfTextOffset(int From, int Offset) override;
    TTextCounts CountsBetween(int From, int To) override;
    std::pair<int, int> WordAt(int Pos) override;
    bool IsBlankWord(int Pos) override;
    std::pair<int, int> SentenceAt(int Pos) override;
    std::pair<int, int> SelectionBounds() const override;
    void SetSelection(int Start, int End, bool ScrollIntoView = true) override;
    // The page is shown as text: the same positions of TextDocument().
    TShownPlace ShownAt(int Start, int End) override;

    QTextDocument &TextDocument(); // rendered, up to date
    // For a page prepared on another thread: builds now what reading needs
    // (the index of words and sentences), then gives the text document to
    // Owner's thread, where the page is used from then on.
    void HandTo(QThread *Owner);
    // What shows the page (null: nothing). It gets the selection, the page's
    // colours and keeps its scroll place across a re-rendering.
    void SetView(IPageView *View);
    IPageView *View() const { return FView; }

    // Point size of size 3 of the HTML scale, the page's default.
    static constexpr int DefaultPointSize = 12;
    const QString &Source() const { return FSource; }

private:
    friend class TTxtRange;
    friend class THtmlElement;
    friend class THtmlStyle;
    friend class TElementCollection;
    THtmlDocument();
    void Parse();
    void Render();
    void EnsureRendered();
    void EnsureIndex();
    QString RenderedSource() const;
    QString ShownSource(int From, int To) const; // the source without its hidden parts
    int SkipBlanksAfter(int End, const QString &Before) const;
    void StyleChanged(THtmlElement *Element);
    void RequestRender();
    void ColorView();

    QUrl FUrl;
    std::shared_ptr<const IPageSource> FPageSource;
    QString FSource;
    QString FTitle;
    QString FBodyText;                                    // body text= attribute, "" when absent
    std::vector<std::unique_ptr<THtmlElement>> FElements; // the shown ones
    std::vector<std::pair<int, int>> FHidden;             // [begin, end) of hidden parts of the source
    THtmlElement *FBody = nullptr;
    std::unique_ptr<QTextDocument> FDoc;
    std::unique_ptr<TTextIndex> FIndex;
    bool FRenderPending = false;
    bool FFormatBlockOpen = false;
    bool FColorsInverted = false;
    TLookApply FLook;
    QColor FTint;
    IPageView *FView = nullptr; // what shows it, if anything
    int FSelStart = 0, FSelEnd = 0;
};
