/*
 * Works out which elements of a parsed page are hidden, from the hidden attribute, the page's
 * STYLE elements and the style attributes; of the CSS only "display" is used. A first pass over
 * the elements copies what matching needs and collects the rules of the style sheets. A second
 * pass finds the strongest display declaration for each element that is not settled by its tag or
 * its parent. The passes cannot be merged, because a sheet also applies to elements that stand
 * before it. Parents must come before their children in the list, since a child takes over its
 * parent's result.
 */
#include "HiddenContent.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <tuple>

namespace HiddenContent {
namespace {

// One step of a selector: "p", ".nota", "div#pag2.salto", "*".
struct TCompound {
    QString Tag; // upper case; empty: any
    QStringList Classes;
    QString Id;
};

// Combinators is one shorter than Parts. "div > p.nota" gives two parts, one ">" and a specificity
// of 102: one class and two tags.
struct TSelector {
    std::vector<TCompound> Parts;   // left to right
    std::vector<QChar> Combinators; // between Parts[i] and Parts[i + 1]: ' ' or '>'
    int Specificity = 0;
};

// Kept only for rules that set display. DisplayNone false matters too: such a rule can win over a
// weaker one that hides the element.
struct TRule {
    std::vector<TSelector> Selectors;
    bool DisplayNone = false;
    bool Important = false;
    int Order = 0;
};

using TKey = std::tuple<bool, int, int>; // important, specificity, order

// A backslash is not included, so a selector with a CSS escape is refused by ParseSelector.
bool IsIdentChar(QChar C)
{
    return C.isLetterOrNumber() || C == u'-' || C == u'_' || C.unicode() > 0x7F;
}

// Parses one selector of a group; false for what this reader does not match.
bool ParseSelector(const QString &Text, TSelector &Out)
{
    const QString s = Text.trimmed();
    int i = 0;
    const int n = static_cast<int>(s.size());
    // The combinator read since the last compound; null when there is none.
    QChar pending = QChar();
    int ids = 0, classes = 0, tags = 0;
    while (i < n) {
        if (s[i].isSpace() || s[i] == u'>') {
            // The text is trimmed, so only a leading ">" gets here.
            if (Out.Parts.empty())
                return false;
            // One run of spaces and ">" makes one combinator, and ">" wins over the spaces around
            // it: "a > b" is a child step, "a   b" a descendant step.
            while (i < n && (s[i].isSpace() || s[i] == u'>')) {
                if (s[i] == u'>')
                    pending = u'>';
                else if (pending.isNull())
                    pending = u' ';
                ++i;
            }
            continue;
        }
        TCompound compound;
        if (s[i] == u'*') {
            ++i;
        } else if (IsIdentChar(s[i])) {
            const int b = i;
            while (i < n && IsIdentChar(s[i]))
                ++i;
            compound.Tag = s.mid(b, i - b).toUpper();
            ++tags;
        }
        while (i < n && (s[i] == u'.' || s[i] == u'#')) {
            const QChar kind = s[i++];
            const int b = i;
            while (i < n && IsIdentChar(s[i]))
                ++i;
            if (i == b)
                return false;
            if (kind == u'.') {
                compound.Classes << s.mid(b, i - b);
                ++classes;
            } else {
                compound.Id = s.mid(b, i - b);
                ++ids;
            }
        }
        if (i < n && !s[i].isSpace() && s[i] != u'>')
            return false; // a pseudo-class, an attribute, a sibling combinator
        if (!Out.Parts.empty())
            Out.Combinators.push_back(pending.isNull() ? QChar(u' ') : pending);
        pending = QChar();
        Out.Parts.push_back(compound);
    }
    // A combinator with nothing after it, as in "div >", makes the selector invalid.
    if (Out.Parts.empty() || !pending.isNull())
        return false;
    // An id outweighs classes and a class outweighs tags while there are fewer than 100 of each
    // lower sort. "div#pag2.salto" gives 10000 + 100 + 1 = 10101; "*" adds nothing.
    Out.Specificity = ids * 10000 + classes * 100 + tags;
    return true;
}

// The text from Open (a '{') to its matching '}', and the place after it.
QString Block(const QString &Css, int Open, int *After)
{
    int depth = 0;
    for (int i = Open; i < Css.size(); ++i) {
        if (Css[i] == u'{') {
            ++depth;
        } else if (Css[i] == u'}' && --depth == 0) {
            *After = i + 1;
            return Css.mid(Open + 1, i - Open - 1);
        }
    }
    *After = static_cast<int>(Css.size());
    // The block is never closed: it runs to the end of the sheet, and so does After, which ends
    // the caller's loop.
    return Css.mid(Open + 1);
}

// One fitting query in the list is enough, so "print, screen" is accepted and "print" is not.
// Conditions in parentheses are not evaluated: "(max-width: 600px)" counts as being for the
// screen.
bool ForTheScreen(const QString &MediaList)
{
    const QString media = MediaList.trimmed().toLower();
    if (media.isEmpty())
        return true;
    for (const QString &query : media.split(u',')) {
        const QString q = query.trimmed();
        if (q.startsWith(QLatin1String("not ")) || q.startsWith(QLatin1String("only print")))
            continue;
        if (q.startsWith(QLatin1String("all")) || q.startsWith(QLatin1String("screen")) ||
            q.startsWith(QLatin1String("only screen")) || q.startsWith(u'('))
            return true;
    }
    return false;
}

// Order is shared by the sheets of a page and by nested @media blocks, so that a later rule has a
// higher number wherever it stands.
void ParseSheet(QString Css, int &Order, std::vector<TRule> &Rules, int Depth = 0)
{
    // Comments go first, because a brace or semicolon inside one would mislead the search below.
    // An unclosed comment takes the rest of the sheet with it.
    for (int c = Css.indexOf(QLatin1String("/*")); c >= 0; c = Css.indexOf(QLatin1String("/*"), c)) {
        const int e = Css.indexOf(QLatin1String("*/"), c + 2);
        Css.remove(c, e < 0 ? Css.size() - c : e + 2 - c);
    }
    const int n = static_cast<int>(Css.size());
    int i = 0;
    while (i < n) {
        while (i < n && (Css[i].isSpace() || Css[i] == u';' || Css[i] == u'}'))
            ++i;
        if (i >= n)
            break;
        const int brace = Css.indexOf(u'{', i);
        if (Css[i] == u'@') {
            const int semicolon = Css.indexOf(u';', i);
            // A semicolon before the next brace means that the at-rule has no block; the brace
            // found belongs to a later rule.
            if (brace < 0 || (semicolon >= 0 && semicolon < brace)) {
                i = semicolon < 0 ? n : semicolon + 1; // @import, @charset
                continue;
            }
            int after = n;
            const QString inner = Block(Css, brace, &after);
            const QString prelude = Css.mid(i + 1, brace - i - 1).trimmed();
            // Only @media is entered, to at most four levels of nesting. Other at-rules with a
            // block are skipped whole, with the rules inside them.
            if (Depth < 4 && prelude.startsWith(QLatin1String("media"), Qt::CaseInsensitive) &&
                ForTheScreen(prelude.mid(5)))
                ParseSheet(inner, Order, Rules, Depth + 1);
            i = after;
            continue;
        }
        if (brace < 0)
            break;
        int after = n;
        const QString body = Block(Css, brace, &after);
        const QString selectors = Css.mid(i, brace - i);
        i = after;
        QString display;
        // Each display found replaces the one before, so "display: none; display: block" leaves
        // "block".
        for (const auto &[name, value] : HtmlParse::ParseStyle(body))
            if (name == u"display")
                display = value.toLower();
        if (display.isEmpty())
            continue;
        TRule rule;
        rule.Order = Order++;
        rule.Important = display.endsWith(QLatin1String("!important"));
        // Cuts the 10 characters of "!important", so that "none !important" compares equal to
        // "none".
        if (rule.Important)
            display = display.chopped(10).trimmed();
        rule.DisplayNone = display == u"none";
        // A selector that cannot be parsed is left out alone: "p.nota, a:hover" still applies to
        // p.nota.
        for (const QString &one : selectors.split(u',')) {
            TSelector selector;
            if (ParseSelector(one, selector))
                rule.Selectors.push_back(selector);
        }
        if (!rule.Selectors.empty())
            Rules.push_back(rule);
    }
}

// What the matching needs of an element.
struct TNode {
    QString Tag;
    QStringList Classes;
    QString Id;
    int Parent = -1;
};

// Tags are compared exactly. ParseSelector puts the selector's tag in upper case, so the element's
// tag has to be in upper case as well.
bool Matches(const TCompound &C, const TNode &E)
{
    if (!C.Tag.isEmpty() && C.Tag != E.Tag)
        return false;
    // Old pages (quirks mode) match classes and ids without regard to case;
    // doing so everywhere hides at most what such a page meant to hide.
    if (!C.Id.isEmpty() && C.Id.compare(E.Id, Qt::CaseInsensitive) != 0)
        return false;
    for (const QString &cls : C.Classes)
        if (!E.Classes.contains(cls, Qt::CaseInsensitive))
            return false;
    return true;
}

// Whether Parts[0..Part] match with Parts[Part] on element Index.
bool MatchesFrom(const TSelector &S, int Part, const std::vector<TNode> &Nodes, int Index)
{
    // Works from right to left: the last part must fit the element itself, the parts before it its
    // ancestors.
    if (!Matches(S.Parts[static_cast<size_t>(Part)], Nodes[static_cast<size_t>(Index)]))
        return false;
    if (Part == 0)
        return true;
    const QChar combinator = S.Combinators[static_cast<size_t>(Part - 1)];
    int up = Nodes[static_cast<size_t>(Index)].Parent;
    if (combinator == u'>')
        return up >= 0 && MatchesFrom(S, Part - 1, Nodes, up);
    // Trying the nearest fitting ancestor is not enough. For "div > p em" the nearest P may not be
    // a child of a DIV while one further up is, so the search goes on after a failure.
    for (; up >= 0; up = Nodes[static_cast<size_t>(up)].Parent)
        if (MatchesFrom(S, Part - 1, Nodes, up))
            return true;
    return false;
}

QString AttributeOf(const HtmlParse::TElement &E, const char *Name, bool *Present = nullptr)
{
    for (const auto &[name, value] : E.Attributes)
        if (name == QLatin1String(Name)) {
            // Present tells an attribute without a value, such as a bare "hidden", from one that
            // is missing; the returned text may be empty for both.
            if (Present)
                *Present = true;
            return value;
        }
    if (Present)
        *Present = false;
    return {};
}

} // namespace

std::vector<bool> Hidden(const QString &Html, const std::vector<HtmlParse::TElement> &Elements)
{
    const size_t count = Elements.size();
    std::vector<TRule> rules;
    int order = 0;
    std::vector<TNode> nodes(count);
    std::vector<bool> inHead(count, false);
    for (size_t k = 0; k < count; ++k) {
        const HtmlParse::TElement &e = Elements[k];
        TNode &node = nodes[k];
        node.Tag = e.Tag;
        node.Id = AttributeOf(e, "id").trimmed();
        node.Classes = AttributeOf(e, "class").split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // A parent index that does not point to an earlier element is dropped. This keeps the
        // walks up the tree finite and means that the parent's entries are already filled in.
        node.Parent = e.Parent >= 0 && static_cast<size_t>(e.Parent) < k ? e.Parent : -1;
        // Passed down from parent to child, so that whatever lies inside HEAD is marked at any
        // depth.
        inHead[k] = e.Tag == u"HEAD" || (node.Parent >= 0 && inHead[static_cast<size_t>(node.Parent)]);
        if (e.Tag == u"STYLE" && e.ContentEnd > e.TagEnd) {
            bool hasMedia = false;
            const QString media = AttributeOf(e, "media", &hasMedia);
            if (!hasMedia || ForTheScreen(media))
                ParseSheet(Html.mid(e.TagEnd, e.ContentEnd - e.TagEnd), order, rules);
        }
    }

    std::vector<bool> hidden(count, false);
    for (size_t k = 0; k < count; ++k) {
        const HtmlParse::TElement &e = Elements[k];
        const TNode &node = nodes[k];
        // Nothing can show an element inside one with display none, so its own rules are not
        // looked at.
        if (node.Parent >= 0 && hidden[static_cast<size_t>(node.Parent)]) {
            hidden[k] = true;
            continue;
        }
        // These keep the value false whatever the rules say: "body { display: none }" does not
        // hide the page.
        if (inHead[k] || e.Tag == u"HTML" || e.Tag == u"BODY" || e.Tag == u"STYLE")
            continue;
        // An iframe's content is what a browser without frames would show
        // instead of the frame: never shown where frames are.
        if (e.Tag == u"SCRIPT" || e.Tag == u"NOSCRIPT" || e.Tag == u"TEMPLATE" || e.Tag == u"IFRAME") {
            // Settled before the cascade, so a rule like "noscript { display: block }" has no
            // effect.
            hidden[k] = true;
            continue;
        }
        // The cascade for "display": the hidden attribute below the page's
        // own rules, the style attribute above them unless they are
        // !important.
        bool hasHidden = false;
        AttributeOf(e, "hidden", &hasHidden);
        bool none = hasHidden;
        bool decided = false;
        // Lower than the key of any rule, whose specificity and order start at 0.
        TKey best{false, -1, -1};
        for (const TRule &rule : rules) {
            for (const TSelector &selector : rule.Selectors) {
                // Compared from left to right: !important first, then specificity, then order.
                // ".nota" at (false, 100, 0) beats a later "p" at (false, 1, 1), but "p" with
                // !important beats both.
                const TKey key{rule.Important, selector.Specificity, rule.Order};
                // The cheap comparison comes first and spares the walk up the tree for a rule that
                // could not win.
                if ((!decided || key > best) &&
                    MatchesFrom(selector, static_cast<int>(selector.Parts.size()) - 1, nodes, static_cast<int>(k))) {
                    best = key;
                    decided = true;
                    none = rule.DisplayNone;
                }
            }
        }
        for (const auto &[name, value] : HtmlParse::ParseStyle(AttributeOf(e, "style"))) {
            if (name != u"display")
                continue;
            QString display = value.toLower();
            const bool important = display.endsWith(QLatin1String("!important"));
            if (important)
                display = display.chopped(10).trimmed();
            // Fails only when the winner so far is !important and this declaration is not. That
            // covers two declarations in one attribute: "display: none !important; display: block"
            // stays hidden.
            if (important || !decided || !std::get<0>(best)) {
                none = display == u"none";
                decided = true;
                // The specificity stands above what the selectors of a page normally reach, and
                // order is past the last rule's number.
                best = TKey{important, 1000000, order};
            }
        }
        hidden[k] = none;
    }
    return hidden;
}

} // namespace HiddenContent
