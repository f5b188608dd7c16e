// ReadableColors.h - colours that stand out from what lies behind them.
//
// When the student swaps the page's colours, the page's own text and
// background change places, but the rest of what the page draws keeps the
// colours it had for the other background: dark blue links, black list
// bullets, grey table borders and rules. Here every such colour that does
// not stand out from its background by the contrast ratio of WCAG (4.5:1 for
// text) is moved toward white on a dark background, toward black on a light
// one, keeping its hue as far as it can, until it does.
#pragma once

#include <QColor>

class QTextDocument;

namespace ReadableColors {

// The contrast ratio wanted between any text and its background.
constexpr double MinimumRatio = 4.5;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double Luminance(const QColor &Color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor &A, const QColor &B);

// Color itself when it stands out from Background by MinimumRatio, else the
// nearest mix of it with white or black (whichever lies farther from
// Background) that does; pure white or black when no mix is enough.
QColor Readable(const QColor &Color, const QColor &Background);

// Gives every character of Doc (links included), and the borders of its
// tables, a readable colour against the background it is drawn on: its own,
// its block's, its table cell's, else PageBackground. Text without a colour
// of its own is drawn in PageText.
void MakeReadable(QTextDocument &Doc, const QColor &PageText, const QColor &PageBackground);

// Gives all of Doc one background: the page's (the root frame's) becomes
// Background, and what the page paints behind its blocks, tables and cells
// (colours and pictures) goes, so that Background shows everywhere. Only
// the marks behind single words (a highlighter's yellow) stay.
void ReplaceBackgrounds(QTextDocument &Doc, const QColor &Background);

} // namespace ReadableColors
