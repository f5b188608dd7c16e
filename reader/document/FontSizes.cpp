#include "FontSizes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>
#include <cmath>
#include <vector>

namespace FontSizes {
namespace {
// The text's own command size and page size, kept in its format once the
// student has changed it (a re-rendering of the page starts them afresh).
constexpr int CommandProperty = QTextFormat::UserProperty + 0x0F50;
constexpr int PageCommandProperty = QTextFormat::UserProperty + 0x0F51;
constexpr int PagePointProperty = QTextFormat::UserProperty + 0x0F52;
constexpr int PagePixelProperty = QTextFormat::UserProperty + 0x0F53;
constexpr int WantedProperty = QTextFormat::UserProperty + 0x0F54;

// The most a text can be asked to grow: as many steps as size 3 has to 7.
int LargestWanted(int PageSize)
{
    return std::max(7, PageSize + 4);
}

// How much larger than the page shows it text of page size PageSize is drawn
// once size Wanted is asked for. Up to 7, as the scale says; past it (only
// text above size 3 gets there) on to the growth of size 3 at 7, evenly
// by factor, reached at the largest wanted size.
double Growth(int Wanted, int PageSize)
{
    const double atSeven = ScaleOf(std::min(Wanted, 7)) / ScaleOf(PageSize);
    if (Wanted <= 7)
        return atSeven;
    const double largest = ScaleOf(7) / ScaleOf(3);
    const double part = double(Wanted - 7) / double(LargestWanted(PageSize) - 7);
    return atSeven * std::pow(largest / atSeven, part);
}
} // namespace

double ScaleOf(int Size)
{
    // Measured from the text document: size 5 of a 12 pt page is drawn at
    // 18 pt, size 7 at 28.8 pt.
    static const double Scales[] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
    return Scales[std::clamp(Size, 1, 7) - 1];
}

int CommandSizeOf(const QTextCharFormat &Format)
{
    if (Format.hasProperty(CommandProperty))
        return Format.intProperty(CommandProperty);
    if (Format.hasProperty(QTextFormat::FontSizeAdjustment))
        return std::clamp(Format.intProperty(QTextFormat::FontSizeAdjustment) + 3, 1, 7);
    return 3;
}

int WantedSizeOf(const QTextCharFormat &Format)
{
    return Format.hasProperty(WantedProperty) ? Format.intProperty(WantedProperty) : CommandSizeOf(Format);
}

bool IsChanged(const QTextCharFormat &Format)
{
    return Format.hasProperty(CommandProperty);
}

void SetCommandSize(QTextDocument &Doc, int From, int To, int Size)
{
    struct TPiece {
        int Start, End;
        QTextCharFormat Format;
    };
    // Formats are read before any is written: writing splits fragments.
    std::vector<TPiece> pieces;
    for (QTextBlock b = Doc.findBlock(From); b.isValid() && b.position() < To; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int s = std::max(f.position(), From);
            const int e = std::min(f.position() + f.length(), To);
            if (s < e)
                pieces.push_back({s, e, f.charFormat()});
        }
    }
    QTextCursor cursor(&Doc);
    for (TPiece &piece : pieces) {
        QTextCharFormat &f = piece.Format;
        if (!f.hasProperty(PageCommandProperty)) {
            // The size the page shows it at (the text document's font for the
            // format, <font size> and keywords included).
            const QFont shown = f.font();
            f.setProperty(PageCommandProperty, CommandSizeOf(f));
            if (shown.pixelSize() > 0)
                f.setProperty(PagePixelProperty, shown.pixelSize());
            else
                f.setProperty(PagePointProperty,
                              shown.pointSizeF() > 0 ? shown.pointSizeF() : Doc.defaultFont().pointSizeF());
        }
        const int page = f.intProperty(PageCommandProperty);
        // Wide arithmetic: a command size from outside may be any integer.
        const int wanted = static_cast<int>(std::clamp<long long>(
            static_cast<long long>(WantedSizeOf(f)) + Size - CommandSizeOf(f), 1, LargestWanted(page)));
        f.setProperty(CommandProperty, std::min(wanted, 7));
        f.setProperty(WantedProperty, wanted);
        const double ratio = Growth(wanted, page);
        // The adjustment would override any size given beside it.
        f.clearProperty(QTextFormat::FontSizeAdjustment);
        f.clearProperty(QTextFormat::FontPointSize);
        f.clearProperty(QTextFormat::FontPixelSize);
        if (f.hasProperty(PagePixelProperty))
            f.setProperty(QTextFormat::FontPixelSize, std::max(1, qRound(f.intProperty(PagePixelProperty) * ratio)));
        else
            f.setFontPointSize(f.doubleProperty(PagePointProperty) * ratio);
        cursor.setPosition(piece.Start);
        cursor.setPosition(piece.End, QTextCursor::KeepAnchor);
        cursor.setCharFormat(f);
    }
    // A list item's marker is drawn in the block's own format, not its text's:
    // it takes the size of the item's first text, or it stays small beside it.
    for (QTextBlock b = Doc.findBlock(From); b.isValid() && b.position() < To; b = b.next()) {
        if (!b.textList() || b.begin().atEnd())
            continue;
        const QTextCharFormat first = b.begin().fragment().charFormat();
        QTextCharFormat marker;
        if (first.hasProperty(QTextFormat::FontPixelSize))
            marker.setProperty(QTextFormat::FontPixelSize, first.property(QTextFormat::FontPixelSize));
        else if (first.hasProperty(QTextFormat::FontPointSize))
            marker.setFontPointSize(first.fontPointSize());
        else
            continue;
        cursor.setPosition(b.position());
        cursor.mergeBlockCharFormat(marker);
    }
}

bool IsRelative(const QString &Value)
{
    QString v = Value.trimmed().toLower();
    if (v.endsWith(QLatin1String("!important")))
        v = v.chopped(10).trimmed();
    if (v == u"smaller" || v == u"larger")
        return true;
    static const char *const Units[] = {"em", "ex", "ch", "%", "vw", "vh", "vmin", "vmax"}; // "em" covers "rem"
    for (const char *unit : Units)
        if (v.endsWith(QLatin1String(unit)))
            return true;
    return false;
}

} // namespace FontSizes
