// FontSizes.h - the sizes of the page's text as the student sees them.
//
// Two kinds of size meet on a page: the size the page gives its text (an
// inline or class style in pt or px, a <font size>, a size keyword) and the
// "command size" of the HTML scale 1..7 that text larger and smaller step
// through. A command size here is relative to the page's own size: text the
// page shows at size s with command size c0 is shown at
//     s * Scale(c) / Scale(c0)
// once its command size is c. So each step up shows every text larger and
// each step down smaller, whatever its own size was: a 30px paragraph and a
// <font size=5> word both grow when the student asks for larger text.
//
// The command size of text the student has not changed is the page's: the
// <font size> (or size keyword) it stands in, else 3.
#pragma once

#include <QString>

class QTextCharFormat;
class QTextDocument;

namespace FontSizes {

// How much larger than size 3 the text document draws size Size (1..7;
// values beyond are taken as the nearest end).
double ScaleOf(int Size);

// The command size of text with format Format (1..7).
int CommandSizeOf(const QTextCharFormat &Format);
// The size the student has asked for, which may lie past 7 for text the page
// shows above size 3 (a heading): such text keeps growing after the scale's
// end until it has grown as much as the body text can, so that at the
// largest size a heading is never smaller than the text under it. Beyond 7 it
// reads as 7, as the command reads it.
int WantedSizeOf(const QTextCharFormat &Format);
// Whether the student has given that text a command size.
bool IsChanged(const QTextCharFormat &Format);

// Gives the characters [From, To) of Doc the command size Size and the
// shown size that goes with it: each text moves by Size less its command
// size, from the size it was asked for. Text the student has not changed yet
// keeps its page size and page command size as the base of later steps.
void SetCommandSize(QTextDocument &Doc, int From, int To, int Size);

// Whether a CSS font-size value is relative to the size around it (em, rem,
// ex, ch, %, viewport units, "smaller", "larger"): such a size follows its
// surroundings, so stepping its number would move it the wrong way.
bool IsRelative(const QString &Value);

} // namespace FontSizes
