// HtmlParse.h - a light pre-parse of a page's HTML: the elements in source
// order with their attributes and inline styles, and the page's charset.
// QTextDocument keeps no element tree, so the document layer takes elements
// from here. Tolerant: any input gives some list, never an error.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace HtmlParse {
using TPairs = std::vector<std::pair<QString, QString>>;

struct TElement {
    QString Tag;        // upper case
    TPairs Attributes;  // names lower case, values with entities decoded
    int TagBegin = 0;   // '<' of the start tag
    int TagEnd = 0;     // just after its '>'
    int ContentEnd = 0; // '<' of the end tag, or where the element closed
    int End = 0;        // just after its end tag, or where the element closed
    int Parent = -1;    // index of the element it lies in, -1: none
    bool SelfClosing = false;
};

// The elements of Html in source order; Comments, when given, receives the
// [begin, end) of every comment outside script and style text.
std::vector<TElement> Parse(const QString &Html, std::vector<std::pair<int, int>> *Comments = nullptr);

// "a: b; c: d" -> {("a","b"), ("c","d")}; names lower case, values trimmed.
TPairs ParseStyle(const QString &Style);
QString FormatStyle(const TPairs &Decls);

// Charset named by a BOM-less page's <meta charset> or http-equiv content
// type, lower case; "" when none is declared.
QByteArray DeclaredCharset(const QByteArray &Bytes);

// Windows-1252 to UTF-16; the five undefined bytes map to the C1 control of
// the same value, as browsers do.
QString FromWindows1252(const QByteArray &Bytes);

// Replace character references (&amp; &#233; &#xE9; and the common names).
QString DecodeEntities(const QString &Text);

QString EscapeAttribute(const QString &Value);

// Html with a blank before each <option> and on both sides of each <select>:
// the rich text draws a list of choices as one run of text ("UnoDue"), where
// a browser shows separate choices in a box of their own.
QString SeparateChoices(const QString &Html);
} // namespace HtmlParse
