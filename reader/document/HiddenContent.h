// HiddenContent.h - what a browser would not show of a page.
//
// Qt's rich text shows every element, also those a page hides: a browser
// shows nothing of an element whose display is "none" (in its style
// attribute, or by a rule of the page's <style> sheets naming its tag, class
// or id), of one with the hidden attribute, nor of <script>, <noscript>,
// <template> and the fallback text inside an <iframe>. Pages hide page-break blocks ("Pag. 2" between two rules) and
// print-only text that way; the reader must neither show nor read them.
//
// The sheets are read as far as hiding needs: rules whose selectors are
// made of tags, classes, ids and "*", joined by descendant or child
// combinators; @media blocks for the screen; the cascade of !important,
// specificity and order, and the style attribute above the sheets. A rule
// with any other selector (pseudo-classes, attributes, siblings) hides
// nothing, so that nothing is lost on a guess. The page's head, body and
// style sheets themselves are never hidden.
#pragma once

#include "HtmlParse.h"

#include <QString>

#include <vector>

namespace HiddenContent {

// For each element of Elements (as HtmlParse::Parse gave them for Html):
// whether it is hidden, itself or as part of a hidden element around it.
std::vector<bool> Hidden(const QString &Html, const std::vector<HtmlParse::TElement> &Elements);

} // namespace HiddenContent
