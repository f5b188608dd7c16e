/*
 * Measures the contrast between colours and writes corrected ones into the formats of a
 * QTextDocument. Readable is the core: it compares luminances and mixes a failing colour in small
 * steps, and MakeReadable applies it to the text and then to the table borders. Nothing is kept
 * between calls; the document's formats are the only state. MakeReadable judges against the
 * backgrounds it finds at that moment, so where both passes are wanted ReplaceBackgrounds has to
 * run first, or colours would be fitted to backgrounds that then vanish.
 */
#include "ReadableColors.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <vector>

namespace ReadableColors {
namespace {
// A little above the wanted ratio: antialiased edges and rounding to 8-bit
// channels must not bring a colour back below it.
constexpr double TargetRatio = MinimumRatio + 0.2;

double Linear(double Channel)
{
    return Channel <= 0.04045 ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
}

// Amount 0 gives From and 1 gives To. Channels are rounded, not cut: 0 moved toward 255 by 0.05 is
// 12.75 and becomes 13. Alpha is not carried over.
QColor Mix(const QColor &From, const QColor &To, double Amount)
{
    const auto mix = [Amount](int A, int B) { return static_cast<int>(std::lround(A + (B - A) * Amount)); };
    return QColor(mix(From.red(), To.red()), mix(From.green(), To.green()), mix(From.blue(), To.blue()));
}

// Qt returns an unset brush property as a NoBrush brush whose colour is black, so the style must
// be tested before the colour is used.
QColor BrushColor(const QBrush &Brush, const QColor &Fallback)
{
    return Brush.style() == Qt::NoBrush ? Fallback : Brush.color();
}

// What is drawn behind the text at Position: the cell's, then the block's
// own background, or the page's.
QColor BackgroundAt(const QTextBlock &Block, const QColor &Page)
{
    QColor behind = Page;
    QTextCursor cursor(Block);
    // Each lookup falls back on the one before it, so the innermost background that is set wins.
    if (QTextTable *table = cursor.currentTable()) {
        behind = BrushColor(table->format().background(), behind);
        behind = BrushColor(table->cellAt(Block.position()).format().background(), behind);
    }
    return BrushColor(Block.blockFormat().background(), behind);
}

// Recurses through the child frames because a table can lie inside another table's cell. Tables
// without a border width keep their format.
void ReadableTables(QTextFrame *Frame, const QColor &Page)
{
    for (QTextFrame *child : Frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            QTextTableFormat format = table->format();
            if (format.border() > 0) {
                // The default border is drawn in grey, raised; one solid
                // readable colour instead.
                const QColor behind = BrushColor(format.background(), Page);
                format.setBorderBrush(Readable(BrushColor(format.borderBrush(), Qt::darkGray), behind));
                format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                table->setFormat(format);
            }
        }
        ReadableTables(child, Page);
    }
}

// Tells whether anything was there, so that callers can leave untouched formats alone.
template <typename TFormat> bool DropBackground(TFormat &Format)
{
    const bool had =
        Format.hasProperty(QTextFormat::BackgroundBrush) || Format.hasProperty(QTextFormat::BackgroundImageUrl);
    Format.clearProperty(QTextFormat::BackgroundBrush);
    Format.clearProperty(QTextFormat::BackgroundImageUrl);
    return had;
}

void DropFrameBackgrounds(QTextFrame *Frame)
{
    for (QTextFrame *child : Frame->childFrames()) {
        QTextFrameFormat format = child->frameFormat();
        if (DropBackground(format))
            child->setFrameFormat(format);
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            for (int row = 0; row < table->rows(); ++row)
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    // A spanned cell answers for every place it covers: once.
                    if (cell.row() != row || cell.column() != column)
                        continue;
                    QTextCharFormat cellFormat = cell.format();
                    if (DropBackground(cellFormat))
                        cell.setFormat(cellFormat);
                }
        }
        DropFrameBackgrounds(child);
    }
}
} // namespace

double Luminance(const QColor &Color)
{
    const QColor c = Color.toRgb();
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Readable(const QColor &Color, const QColor &Background)
{
    const QColor color = Color.toRgb();
    if (ContrastRatio(color, Background) >= TargetRatio)
        return color;
    const QColor white(255, 255, 255), black(0, 0, 0);
    const QColor toward = ContrastRatio(white, Background) >= ContrastRatio(black, Background) ? white : black;
    // Twenty steps of 5%, the first that passes wins. Link blue (0, 0, 238) on black has a ratio
    // of about 2.2; steps 1 to 7 still fail and step 8 gives (102, 102, 245), at about 4.8.
    for (int step = 1; step <= 20; ++step) {
        const QColor mixed = Mix(color, toward, step / 20.0);
        if (ContrastRatio(mixed, Background) >= TargetRatio)
            return mixed;
    }
    // The ratios of white and of black to one background multiply to 21, so the better of them is
    // at least 4.58: above MinimumRatio, but it can miss TargetRatio, and then this line is
    // reached.
    return toward;
}

void MakeReadable(QTextDocument &Doc, const QColor &PageText, const QColor &PageBackground)
{
    struct TChange {
        int Start, End;
        QColor Color;
    };
    // Collected first and applied afterwards: changing character formats splits and joins
    // fragments, which would upset the iterators of the walk below.
    std::vector<TChange> changes;
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        const QColor behindBlock = BackgroundAt(b, PageBackground);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            const QColor behind = BrushColor(format.background(), behindBlock);
            const QColor shown = BrushColor(format.foreground(), PageText);
            const QColor readable = Readable(shown, behind);
            // Text without a colour of its own gets one even when PageText already passes, so its
            // colour no longer depends on the view's default.
            if (readable != shown || format.foreground().style() == Qt::NoBrush)
                changes.push_back({f.position(), f.position() + f.length(), readable});
        }
    }
    QTextCursor cursor(&Doc);
    cursor.beginEditBlock();
    for (const TChange &change : changes) {
        cursor.setPosition(change.Start);
        cursor.setPosition(change.End, QTextCursor::KeepAnchor);
        // Holds the foreground alone, so the merge leaves font, background and link properties as
        // they were.
        QTextCharFormat format;
        format.setForeground(change.Color);
        cursor.mergeCharFormat(format);
    }
    ReadableTables(Doc.rootFrame(), PageBackground);
    cursor.endEditBlock();
}

void ReplaceBackgrounds(QTextDocument &Doc, const QColor &Background)
{
    QTextCursor cursor(&Doc);
    cursor.beginEditBlock();
    QTextFrameFormat root = Doc.rootFrame()->frameFormat();
    // Clears a background picture too, which setBackground would leave in place.
    DropBackground(root);
    root.setBackground(Background);
    Doc.rootFrame()->setFrameFormat(root);
    DropFrameBackgrounds(Doc.rootFrame());
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        if (!DropBackground(format))
            continue;
        cursor.setPosition(b.position());
        // Replaces the whole block format, since merging cannot take a property away.
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

} // namespace ReadableColors
