// The colours a rendered widget shows, for the tests that measure contrast
// from a grabbed picture (the reader's tests: it needs the reader's colour
// arithmetic).
#pragma once

#include "ReadableColors.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

// How many pixels of each colour (opaque) the part Rect of Image holds.
inline QHash<QRgb, int> ColourCounts(const QImage &Image, const QRect &Rect)
{
    QHash<QRgb, int> counts;
    const QRect r = Rect.intersected(Image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[Image.pixel(x, y) | 0xFF000000];
    return counts;
}

// The colour most of the pixels counted have: what lies behind the text or
// the glyph.
inline QColor MostCommon(const QHash<QRgb, int> &Counts)
{
    QRgb most = 0;
    int seen = -1;
    for (auto it = Counts.cbegin(); it != Counts.cend(); ++it)
        if (it.value() > seen) {
            seen = it.value();
            most = it.key();
        }
    return QColor::fromRgb(most);
}

// What lies behind in Rect, the colour that stands out most from it, and
// their contrast.
struct TShownColors {
    QColor Behind, Front;
    double Ratio = 0;
};

inline TShownColors MeasureShown(const QImage &Image, const QRect &Rect)
{
    const QHash<QRgb, int> counts = ColourCounts(Image, Rect);
    TShownColors shown;
    shown.Behind = MostCommon(counts);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = ReadableColors::ContrastRatio(QColor::fromRgb(it.key()), shown.Behind);
        if (ratio > shown.Ratio) {
            shown.Ratio = ratio;
            shown.Front = QColor::fromRgb(it.key());
        }
    }
    return shown;
}
