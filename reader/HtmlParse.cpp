/*
 * Turns HTML text into a flat list of elements in source order, each with offsets into the
 * original string, and supplies the converters that go with it. Parse moves forward through the
 * text, keeps unclosed elements on a stack, and sets their content end when an end tag, an implied
 * close or the end of input is reached. Attribute values pass through DecodeEntities on the way
 * in, and EscapeAttribute serves the way back out. ParseStyle and FormatStyle are a similar pair
 * for style declarations. DeclaredCharset and FromWindows1252 work on raw bytes, before there is
 * any text to parse.
 */
#include "HtmlParse.h"

#include <QHash>

#include <cctype>

namespace HtmlParse {
namespace {
// The comparison is case-sensitive and expects the uppercase names that Parse produces. Parse
// never puts a void element on the open stack, so it cannot take in the content that follows it.
bool IsVoid(const QString &tag)
{
    static const char *const voids[] = {"AREA",  "BASE",    "BASEFONT", "BR",   "COL",   "EMBED",  "FRAME", "HR", "IMG",
                                        "INPUT", "ISINDEX", "LINK",     "META", "PARAM", "SOURCE", "TRACK", "WBR"};
    for (const char *v : voids)
        if (tag == QLatin1String(v))
            return true;
    return false;
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// Elements whose start closes an open element of the same kind (or a P).
bool ClosesOpen(const QString &opening, const QString &open)
{
    if (opening == open && (open == u"P" || open == u"LI" || open == u"TD" || open == u"TH" || open == u"TR" ||
                            open == u"OPTION" || open == u"DT" || open == u"DD"))
        return true;
    // An open P also ends at a block start: in "<p>a<div>" its content ends where "<div>" begins.
    // An inline tag such as B leaves it open.
    if (open == u"P") {
        static const char *const blocks[] = {"P",  "DIV", "H1",    "H2",  "H3",         "H4", "H5", "H6",
                                             "UL", "OL",  "TABLE", "PRE", "BLOCKQUOTE", "HR", "DL", "ADDRESS"};
        for (const char *b : blocks)
            if (opening == QLatin1String(b))
                return true;
    }
    return false;
}
} // namespace

std::vector<TElement> Parse(const QString &html)
{
    std::vector<TElement> out;
    // Innermost element last. Indices stay valid when out reallocates while growing; pointers or
    // references would not.
    std::vector<int> open; // indices into out
    const int n = html.size();
    int i = 0;
    // Pops until depth entries remain and gives every popped element the same content end.
    auto closeTo = [&](int depth, int at) {
        while (static_cast<int>(open.size()) > depth) {
            out[open.back()].ContentEnd = at;
            open.pop_back();
        }
    };
    while (i < n) {
        if (html[i] != u'<') {
            ++i;
            continue;
        }
        // Must come before the general "<!" case, because a comment may contain '>' and ends only
        // at "-->". An unterminated comment takes the rest of the text.
        if (html.mid(i, 4) == u"<!--") {
            const int e = html.indexOf(QStringLiteral("-->"), i + 4);
            i = e < 0 ? n : e + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == u'!' || html[i + 1] == u'?')) {
            const int e = html.indexOf(u'>', i);
            i = e < 0 ? n : e + 1;
            continue;
        }
        const bool isEnd = i + 1 < n && html[i + 1] == u'/';
        int j = i + (isEnd ? 2 : 1);
        const int nameBegin = j;
        while (j < n && IsNameChar(html[j]))
            ++j;
        // The empty-name test comes first, so html[nameBegin] is not read when the name would
        // start at the end of the text.
        if (j == nameBegin || !html[nameBegin].isLetter()) {
            ++i; // a lone '<' in text
            continue;
        }
        const QString tag = html.mid(nameBegin, j - nameBegin).toUpper();
        if (isEnd) {
            const int e = html.indexOf(u'>', j);
            const int after = e < 0 ? n : e + 1;
            // Searches from the innermost element outwards. Unclosed children end together with
            // the match: in "<div><b>x</div>" both B and DIV end at the "</div>". An end tag with
            // no open partner changes nothing.
            for (int d = static_cast<int>(open.size()) - 1; d >= 0; --d) {
                if (out[open[d]].Tag == tag) {
                    closeTo(d, i);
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
            while (j < n && html[j].isSpace())
                ++j;
            if (j >= n)
                break;
            if (html[j] == u'>') {
                ++j;
                break;
            }
            if (html[j] == u'/' && j + 1 < n && html[j + 1] == u'>') {
                el.SelfClosing = true;
                j += 2;
                break;
            }
            const int an = j;
            while (j < n && !html[j].isSpace() && html[j] != u'=' && html[j] != u'>' &&
                   !(html[j] == u'/' && j + 1 < n && html[j + 1] == u'>'))
                ++j;
            QString name = html.mid(an, j - an).toLower();
            // At this point only a '=' can give an empty name. Without the step forward the loop
            // would stay on it forever.
            if (j == an) {
                ++j; // stray character
                continue;
            }
            while (j < n && html[j].isSpace())
                ++j;
            QString value;
            if (j < n && html[j] == u'=') {
                ++j;
                while (j < n && html[j].isSpace())
                    ++j;
                if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
                    const QChar q = html[j];
                    // The closing quote is searched for directly, so a '>' inside a quoted value
                    // does not end the tag. If the quote is never closed, the value runs to the
                    // end of the text.
                    const int e = html.indexOf(q, j + 1);
                    const int end = e < 0 ? n : e;
                    value = html.mid(j + 1, end - j - 1);
                    j = e < 0 ? n : e + 1;
                } else {
                    const int vb = j;
                    // A '/' does not stop an unquoted value, so "<a href=x/>" gives the value "x/"
                    // and the element is not self-closing.
                    while (j < n && !html[j].isSpace() && html[j] != u'>')
                        ++j;
                    value = html.mid(vb, j - vb);
                }
            }
            el.Attributes.emplace_back(name, DecodeEntities(value));
        }
        el.TagEnd = j;
        // Void and self-closing elements keep this empty content range. For the others closeTo or
        // the raw text branch overwrites it.
        el.ContentEnd = j;
        // Runs before the new element is added, so the implied close ends at its '<'. With TABLE,
        // TR, TD open, a new TR passes over TD, matches TR at depth 1, and closes both.
        for (int d = static_cast<int>(open.size()) - 1; d >= 0; --d) {
            if (ClosesOpen(tag, out[open[d]].Tag)) {
                closeTo(d, i);
                break;
            }
            if (out[open[d]].Tag == u"TABLE" || out[open[d]].Tag == u"UL" || out[open[d]].Tag == u"OL")
                break; // an inner list or table item does not close an outer one
        }
        const bool raw = tag == u"SCRIPT" || tag == u"STYLE" || tag == u"TITLE" || tag == u"TEXTAREA";
        out.push_back(el);
        // The body of these elements is not scanned for tags, so a '<' in a script creates no
        // elements. They are never pushed as open; the main loop then reads their end tag, finds
        // no partner for it and moves past.
        if (raw) {
            const int e = html.indexOf(QStringLiteral("</") + tag, j, Qt::CaseInsensitive);
            out.back().ContentEnd = e < 0 ? n : e;
            i = e < 0 ? n : e;
            continue;
        }
        if (!IsVoid(tag) && !el.SelfClosing)
            open.push_back(static_cast<int>(out.size()) - 1);
        i = j;
    }
    // Whatever is still open at the end of input has content up to the end of the text.
    closeTo(0, n);
    return out;
}

TPairs ParseStyle(const QString &style)
{
    TPairs decls;
    const QStringList parts = style.split(u';');
    for (const QString &part : parts) {
        // Only the first colon separates, so "a:b:c" gives "a" and "b:c". A part with no colon, or
        // with nothing before it, is dropped. Repeated names are all kept, in order.
        const int colon = part.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        if (name.isEmpty())
            continue;
        decls.emplace_back(name, part.mid(colon + 1).trimmed());
    }
    return decls;
}

// Joins without a trailing semicolon, and an empty list gives an empty string. Values are written
// as they are, so a ';' inside one would be split by a later ParseStyle.
QString FormatStyle(const TPairs &decls)
{
    QStringList parts;
    for (const auto &[name, value] : decls)
        parts << name + QStringLiteral(": ") + value;
    return parts.join(QStringLiteral("; "));
}

// Returns the name in lower case, which callers can compare directly, or an empty array if none is
// found. Searching for "charset" inside the tag covers both a charset attribute and one embedded
// in a content attribute.
QByteArray DeclaredCharset(const QByteArray &bytes)
{
    // Look in the head only (the first 8 KB is where pages put it).
    const QByteArray head = bytes.left(8192).toLower();
    int at = 0;
    while ((at = head.indexOf("<meta", at)) >= 0) {
        const int end = head.indexOf('>', at);
        const QByteArray tag = head.mid(at, end < 0 ? -1 : end - at);
        // Moves past "<meta" before any continue, otherwise the next search would find the same
        // tag again.
        at += 5;
        const int cs = tag.indexOf("charset");
        if (cs < 0)
            continue;
        int k = cs + 7;
        while (k < tag.size() && (tag[k] == ' ' || tag[k] == '=' || tag[k] == '"' || tag[k] == '\''))
            ++k;
        int e = k;
        while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '-' || tag[e] == '_' ||
                                  tag[e] == ':' || tag[e] == '.'))
            ++e;
        if (e > k)
            return tag.mid(k, e - k);
    }
    return {};
}

// Every byte gives exactly one QChar, so the output is sized up front and no input can fail. Only
// 0x80 to 0x9F need the table: 0x93 reads high[19], which is U+201C. Other bytes equal their code
// point.
QString FromWindows1252(const QByteArray &bytes)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.resize(bytes.size());
    QChar *d = out.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

// Makes a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Names are case-sensitive, since "agrave" and "Agrave" differ. An unrecognised reference stays in
// the text as written.
QString DecodeEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    static const QHash<QString, char16_t> names = {
        {QStringLiteral("amp"), u'&'},     {QStringLiteral("lt"), u'<'},     {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},    {QStringLiteral("apos"), u'\''},  {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("agrave"), 0xE0},  {QStringLiteral("egrave"), 0xE8}, {QStringLiteral("eacute"), 0xE9},
        {QStringLiteral("igrave"), 0xEC},  {QStringLiteral("ograve"), 0xF2}, {QStringLiteral("ugrave"), 0xF9},
        {QStringLiteral("Agrave"), 0xC0},  {QStringLiteral("Egrave"), 0xC8}, {QStringLiteral("Eacute"), 0xC9},
        {QStringLiteral("laquo"), 0xAB},   {QStringLiteral("raquo"), 0xBB},  {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("copy"), 0xA9}};
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const int semi = text.indexOf(u';', i + 1);
        // Limits a reference to nine characters between '&' and ';', so a bare ampersand does not
        // pair with a distant semicolon.
        if (semi < 0 || semi - i > 10) {
            out += text[i];
            continue;
        }
        const QString ref = text.mid(i + 1, semi - i - 1);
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
            out += text[i];
            continue;
        }
        const char32_t c = code;
        // A code above 0xFFFF needs two QChars: "&#x1F600;" appends a surrogate pair.
        out += QString::fromUcs4(&c, 1);
        i = semi;
    }
    return out;
}

QString EscapeAttribute(const QString &value)
{
    QString out = value;
    // The ampersand must go first, or the '&' of the later replacements would be escaped again.
    // Apostrophes are left alone, so the result belongs between double quotes.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    return out;
}
} // namespace HtmlParse
