#include "FontSizes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>
#include <vector>

namespace FontSizes {
namespace {
// The text's own command size and page size, kept in its format once the
// student has changed it (a re-rendering of the page starts them afresh).
constexpr int CommandProperty = QTextFormat::UserProperty + 0x0F50;
constexpr int PageCommandProperty = QTextFormat::UserProperty + 0x0F51;
constexpr int PagePointProperty = QTextFormat::UserProperty + 0x0F52;
constexpr int PagePixelProperty = QTextFormat::UserProperty + 0x0F53;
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

bool IsChanged(const QTextCharFormat &Format)
{
    return Format.hasProperty(CommandProperty);
}

void SetCommandSize(QTextDocument &Doc, int From, int To, int Size)
{
    Size = std::clamp(Size, 1, 7);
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
        f.setProperty(CommandProperty, Size);
        const double ratio = ScaleOf(Size) / ScaleOf(f.intProperty(PageCommandProperty));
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
