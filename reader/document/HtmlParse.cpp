/*
 * Scans HTML text once from left to right into a flat list of elements with their positions in
 * that text, and converts the small notations around it: inline styles, character references, a
 * declared charset. Parse keeps a stack of open elements; a start tag may close some of them
 * before it is added, and an end tag closes back to its match. Attribute values pass through
 * DecodeEntities on the way. SeparateChoices uses the positions Parse gives to insert blanks into
 * the same text. No call depends on an earlier one.
 */
#include "HtmlParse.h"

#include "encoding.h"

#include <QHash>

#include <algorithm>
#include <cctype>

namespace HtmlParse {
namespace {
// Void elements have no content and never go on Parse's stack, so their ContentEnd and End stay
// equal to TagEnd. Tag must be upper case, as the table is.
bool IsVoid(const QString &Tag)
{
    static const char *const voids[] = {"AREA",  "BASE",    "BASEFONT", "BR",   "COL",   "EMBED",  "FRAME", "HR", "IMG",
                                        "INPUT", "ISINDEX", "LINK",     "META", "PARAM", "SOURCE", "TRACK", "WBR"};
    for (const char *v : voids)
        if (Tag == QLatin1String(v))
            return true;
    return false;
}

bool IsNameChar(QChar C)
{
    // With the colon and dot allowed, a prefixed name such as o:p is read as one tag.
    return C.isLetterOrNumber() || C == u'-' || C == u'_' || C == u':' || C == u'.';
}

// Elements whose start closes an open element of the same kind (or a P).
bool ClosesOpen(const QString &Opening, const QString &Open)
{
    // Pages may leave out the end tags of these: a second LI ends the first. A new TR does not
    // match an open TD here; Parse goes on outward, finds the open TR and closes the TD along with
    // it.
    if (Opening == Open && (Open == u"P" || Open == u"LI" || Open == u"TD" || Open == u"TH" || Open == u"TR" ||
                            Open == u"OPTION" || Open == u"DT" || Open == u"DD"))
        return true;
    if (Open == u"P") {
        static const char *const blocks[] = {"P",  "DIV", "H1",    "H2",  "H3",         "H4", "H5", "H6",
                                             "UL", "OL",  "TABLE", "PRE", "BLOCKQUOTE", "HR", "DL", "ADDRESS"};
        for (const char *b : blocks)
            if (Opening == QLatin1String(b))
                return true;
    }
    return false;
}
} // namespace

std::vector<TElement> Parse(const QString &Html, std::vector<std::pair<int, int>> *Comments)
{
    std::vector<TElement> out;
    // Innermost last. Indices and not pointers, since out may move its elements when it grows.
    std::vector<int> open; // indices into out
    const int n = Html.size();
    int i = 0;
    // Closes the open elements from Depth up where their content ends (an end
    // tag of their own then moves the innermost one's end past it).
    auto closeTo = [&](int Depth, int At) {
        while (static_cast<int>(open.size()) > Depth) {
            out[open.back()].ContentEnd = At;
            out[open.back()].End = At;
            open.pop_back();
        }
    };
    // Every branch moves i forward, so broken input cannot stall the scan.
    while (i < n) {
        if (Html[i] != u'<') {
            ++i;
            continue;
        }
        if (Html.mid(i, 4) == u"<!--") {
            const int e = Html.indexOf(QStringLiteral("-->"), i + 4);
            if (Comments)
                Comments->emplace_back(i, e < 0 ? n : e + 3);
            i = e < 0 ? n : e + 3;
            continue;
        }
        if (i + 1 < n && (Html[i + 1] == u'!' || Html[i + 1] == u'?')) {
            const int e = Html.indexOf(u'>', i);
            i = e < 0 ? n : e + 1;
            continue;
        }
        const bool isEnd = i + 1 < n && Html[i + 1] == u'/';
        int j = i + (isEnd ? 2 : 1);
        const int nameBegin = j;
        while (j < n && IsNameChar(Html[j]))
            ++j;
        if (j == nameBegin || !Html[nameBegin].isLetter()) {
            ++i; // a lone '<' in text
            continue;
        }
        const QString tag = Html.mid(nameBegin, j - nameBegin).toUpper();
        if (isEnd) {
            const int e = Html.indexOf(u'>', j);
            const int after = e < 0 ? n : e + 1;
            // The innermost open element of this name is the match, and elements still open inside
            // it end at this tag's '<'. With P at 0, B at 4 and the P's end tag from 8 to 12, B
            // gets End 8, and P gets ContentEnd 8 and End 12. An end tag without a match closes
            // nothing.
            for (int d = static_cast<int>(open.size()) - 1; d >= 0; --d) {
                if (out[open[d]].Tag == tag) {
                    const int closed = open[d];
                    closeTo(d, i);
                    out[closed].End = after;
                    break;
                }
            }
            i = after;
            continue;
        }
        TElement el;
        el.Tag = tag;
        el.TagBegin = i;
        // Attributes: name, name=value, name="value", name='value'.
        while (j < n) {
            while (j < n && Html[j].isSpace())
                ++j;
            if (j >= n)
                break;
            if (Html[j] == u'>') {
                ++j;
                break;
            }
            if (Html[j] == u'/' && j + 1 < n && Html[j + 1] == u'>') {
                el.SelfClosing = true;
                j += 2;
                break;
            }
            const int an = j;
            while (j < n && !Html[j].isSpace() && Html[j] != u'=' && Html[j] != u'>' &&
                   !(Html[j] == u'/' && j + 1 < n && Html[j + 1] == u'>'))
                ++j;
            QString name = Html.mid(an, j - an).toLower();
            // Only '=' can stand here, the other delimiters being handled above. Without the step
            // over it the loop would never end.
            if (j == an) {
                ++j; // stray character
                continue;
            }
            while (j < n && Html[j].isSpace())
                ++j;
            QString value;
            if (j < n && Html[j] == u'=') {
                ++j;
                while (j < n && Html[j].isSpace())
                    ++j;
                if (j < n && (Html[j] == u'"' || Html[j] == u'\'')) {
                    const QChar q = Html[j];
                    const int e = Html.indexOf(q, j + 1);
                    // Without a closing quote the value takes the rest of the text, and the tag
                    // ends there too.
                    const int end = e < 0 ? n : e;
                    value = Html.mid(j + 1, end - j - 1);
                    j = e < 0 ? n : e + 1;
                } else {
                    const int vb = j;
                    // A slash does not end an unquoted value, so an address such as a/b.htm stays
                    // whole.
                    while (j < n && !Html[j].isSpace() && Html[j] != u'>')
                        ++j;
                    value = Html.mid(vb, j - vb);
                }
            }
            // A name without '=' is kept with an empty value, and a repeated name is kept each
            // time, in source order.
            el.Attributes.emplace_back(name, DecodeEntities(value));
        }
        el.TagEnd = j;
        el.ContentEnd = j;
        el.End = j;
        // Must run before Parent is read from the top of the stack, so that a second LI becomes a
        // sibling of the first and not its child. The search passes outward over other open
        // elements: with P and B open, a DIV closes both.
        for (int d = static_cast<int>(open.size()) - 1; d >= 0; --d) {
            if (ClosesOpen(tag, out[open[d]].Tag)) {
                closeTo(d, i);
                break;
            }
            if (out[open[d]].Tag == u"TABLE" || out[open[d]].Tag == u"UL" || out[open[d]].Tag == u"OL")
                break; // an inner list or table item does not close an outer one
        }
        const bool raw = tag == u"SCRIPT" || tag == u"STYLE" || tag == u"TITLE" || tag == u"TEXTAREA";
        el.Parent = open.empty() ? -1 : open.back();
        out.push_back(el);
        // What looks like a tag inside these is plain text, so the scan jumps straight to the end
        // tag. The element never goes on the stack: both its ends are set here, and the end tag
        // then finds no match and is passed over.
        if (raw) {
            const int e = Html.indexOf(QStringLiteral("</") + tag, j, Qt::CaseInsensitive);
            out.back().ContentEnd = e < 0 ? n : e;
            const int close = e < 0 ? -1 : Html.indexOf(u'>', e);
            out.back().End = e < 0 ? n : (close < 0 ? n : close + 1);
            i = e < 0 ? n : e;
            continue;
        }
        if (!IsVoid(tag) && !el.SelfClosing)
            open.push_back(static_cast<int>(out.size()) - 1);
        i = j;
    }
    // Elements still open at the end of the text end there.
    closeTo(0, n);
    return out;
}

TPairs ParseStyle(const QString &Style)
{
    TPairs decls;
    const QStringList parts = Style.split(u';');
    for (const QString &part : parts) {
        const int colon = part.indexOf(u':');
        // A part needs a name before its colon. Only the first colon divides, so later ones stay
        // in the value. A repeated property is kept each time, in order.
        if (colon <= 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        if (name.isEmpty())
            continue;
        decls.emplace_back(name, part.mid(colon + 1).trimmed());
    }
    return decls;
}

QString FormatStyle(const TPairs &Decls)
{
    QStringList parts;
    for (const auto &[name, value] : Decls)
        parts << name + QStringLiteral(": ") + value;
    return parts.join(QStringLiteral("; "));
}

QByteArray DeclaredCharset(const QByteArray &Bytes)
{
    // Look in the head only (the first 8 KB is where pages put it).
    const QByteArray head = Bytes.left(8192).toLower();
    int at = 0;
    while ((at = head.indexOf("<meta", at)) >= 0) {
        const int end = head.indexOf('>', at);
        const QByteArray tag = head.mid(at, end < 0 ? -1 : end - at);
        // Steps past the tag's name before any continue, so the next search finds the next meta
        // and not this one again.
        at += 5;
        const int cs = tag.indexOf("charset");
        if (cs < 0)
            continue;
        // Skipping blanks, '=' and quotes serves both forms of declaration. In a tag starting with
        // meta charset="utf-8", counted from its '<', charset is at 6, k goes from 13 to 15, and e
        // stops at the closing quote at 20.
        int k = cs + 7;
        while (k < tag.size() && (tag[k] == ' ' || tag[k] == '=' || tag[k] == '"' || tag[k] == '\''))
            ++k;
        int e = k;
        while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '-' || tag[e] == '_' ||
                                  tag[e] == ':' || tag[e] == '.'))
            ++e;
        // An empty value does not end the search; a later meta may still name a charset.
        if (e > k)
            return tag.mid(k, e - k);
    }
    return {};
}

QString FromWindows1252(const QByteArray &Bytes)
{
    // The length goes with the pointer, so a zero byte among the page's bytes does not cut the
    // view short.
    return QString::fromStdU16String(
        platform::encoding::Windows1252ToUtf16(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size()))));
}

QString DecodeEntities(const QString &Text)
{
    if (!Text.contains(u'&'))
        return Text;
    // Matched with exact case, since Agrave and agrave are different letters.
    static const QHash<QString, char16_t> names = {
        {QStringLiteral("amp"), u'&'},     {QStringLiteral("lt"), u'<'},     {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},    {QStringLiteral("apos"), u'\''},  {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("agrave"), 0xE0},  {QStringLiteral("egrave"), 0xE8}, {QStringLiteral("eacute"), 0xE9},
        {QStringLiteral("igrave"), 0xEC},  {QStringLiteral("ograve"), 0xF2}, {QStringLiteral("ugrave"), 0xF9},
        {QStringLiteral("Agrave"), 0xC0},  {QStringLiteral("Egrave"), 0xC8}, {QStringLiteral("Eacute"), 0xC9},
        {QStringLiteral("laquo"), 0xAB},   {QStringLiteral("raquo"), 0xBB},  {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("copy"), 0xA9}};
    QString out;
    out.reserve(Text.size());
    for (int i = 0; i < Text.size(); ++i) {
        if (Text[i] != u'&') {
            out += Text[i];
            continue;
        }
        const int semi = Text.indexOf(u';', i + 1);
        // At most nine characters may lie between '&' and ';', so a bare '&' is not paired with a
        // semicolon far off. The longest code point, #x10FFFF, takes eight.
        if (semi < 0 || semi - i > 10) {
            out += Text[i];
            continue;
        }
        const QString ref = Text.mid(i + 1, semi - i - 1);
        bool ok = false;
        uint code = 0;
        if (ref.startsWith(u'#')) {
            if (ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X'))
                code = ref.mid(2).toUInt(&ok, 16);
            else
                code = ref.mid(1).toUInt(&ok, 10);
            ok = ok && code > 0 && code <= 0x10FFFF;
        } else if (auto it = names.find(ref); it != names.end()) {
            code = *it;
            ok = true;
        }
        if (!ok) {
            // Only the '&' is copied and the scan goes on right behind it, so in "&x &lt;" the
            // first '&' stays and the second reference is still decoded.
            out += Text[i];
            continue;
        }
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
        // Continues after the semicolon; the decoded character is not read again, so "&amp;lt;"
        // gives "&lt;" and not '<'.
        i = semi;
    }
    return out;
}

QString EscapeAttribute(const QString &Value)
{
    QString out = Value;
    // The '&' goes first, or the references written below would be escaped again. Single quotes
    // stay as they are, so the result belongs between double quotes.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    return out;
}
QString SeparateChoices(const QString &Html)
{
    std::vector<int> blanks;
    for (const TElement &e : Parse(Html)) {
        if (e.Tag == u"OPTION") {
            blanks.push_back(e.TagBegin);
        } else if (e.Tag == u"SELECT") {
            blanks.push_back(e.TagBegin);
            blanks.push_back(e.End);
        }
    }
    if (blanks.empty())
        return Html;
    // A SELECT's End is noted before the places of its options. For a SELECT at 0 with options at
    // 8 and 19, ending at 39, the list 0, 39, 8, 19 becomes 0, 8, 19, 39. Where one SELECT ends
    // just as the next begins, the equal places give one blank.
    std::sort(blanks.begin(), blanks.end());
    blanks.erase(std::unique(blanks.begin(), blanks.end()), blanks.end());
    QString out;
    out.reserve(Html.size() + static_cast<qsizetype>(blanks.size()));
    int copied = 0;
    for (const int at : blanks) {
        // The places count in Html, not in out, which is longer by the blanks already added; so
        // each piece is copied from Html.
        out += QStringView(Html).mid(copied, at - copied);
        out += u' ';
        copied = at;
    }
    out += QStringView(Html).mid(copied);
    return out;
}

} // namespace HtmlParse
