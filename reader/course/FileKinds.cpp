#include "FileKinds.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

namespace FileKinds {
namespace {

struct TRow {
    const char16_t *Suffix;
    TKind Kind;
    bool OwnText;      // offered for a text of the student's own
    bool Book = false; // opened as a book of pages
};

constexpr TRow Table[] = {
    {u"htm", TKind::Page, true},
    {u"html", TKind::Page, true},
    {u"xhtml", TKind::Page, false},
    {u"shtml", TKind::Page, false},
    {u"txt", TKind::Text, true},
    {u"png", TKind::Image, false, true},
    {u"jpg", TKind::Image, false, true},
    {u"jpeg", TKind::Image, false, true},
    {u"gif", TKind::Image, false},
    {u"bmp", TKind::Image, false},
    {u"pdf", TKind::Other, false, true},
    // A scan or photo opened by the student is a book of page images; a
    // course's links to pictures still show them on a page.
    {u"tif", TKind::Other, false, true},
    {u"tiff", TKind::Other, false, true},
    {u"epub", TKind::Other, false, true},
};

bool IsScanSuffix(QStringView Suffix)
{
    return Suffix == u"png" || Suffix == u"jpg" || Suffix == u"jpeg" || Suffix == u"tif" || Suffix == u"tiff";
}

const TRow *RowOf(const QString &Path)
{
    const QString suffix = QFileInfo(Path).suffix().toLower();
    for (const TRow &row : Table)
        if (suffix == QStringView(row.Suffix))
            return &row;
    return nullptr;
}

} // namespace

TKind KindOf(const QString &Path)
{
    const TRow *row = RowOf(Path);
    return row ? row->Kind : TKind::Other;
}

bool IsPageStart(const QByteArray &Head)
{
    return Head.trimmed().startsWith('<');
}

bool IsOwnTextName(const QString &Path)
{
    const TRow *row = RowOf(Path);
    return row && row->OwnText;
}

bool IsBookName(const QString &Path)
{
    const TRow *row = RowOf(Path);
    return row && row->Book;
}

bool IsEpubName(const QString &Path)
{
    return QFileInfo(Path).suffix().compare(QStringLiteral("epub"), Qt::CaseInsensitive) == 0;
}

bool IsScanName(const QString &Path)
{
    const TRow *row = RowOf(Path);
    return row && row->Book && IsScanSuffix(row->Suffix);
}

QString OpenPatterns()
{
    QStringList patterns;
    for (const TRow &row : Table)
        if (row.OwnText || row.Book)
            patterns << QStringLiteral("*.") + QString::fromUtf16(row.Suffix);
    return patterns.join(u' ');
}

QString OpenableKinds()
{
    const auto label = [](const TRow &Row) {
        if (Row.Book && IsScanSuffix(Row.Suffix))
            return QString::fromUtf8("immagini");
        if (Row.Book)
            return QString::fromUtf8("libri");
        switch (Row.Kind) {
        case TKind::Page:
            return QString::fromUtf8("pagine");
        case TKind::Text:
            return QString::fromUtf8("file di testo");
        case TKind::Image:
            return QString::fromUtf8("immagini");
        case TKind::Other:
            break;
        }
        return QString::fromUtf8("documenti");
    };
    QStringList labels;
    QList<QStringList> suffixes;
    for (const TRow &row : Table) {
        if (!row.OwnText && !row.Book)
            continue;
        const QString name = label(row);
        qsizetype at = labels.indexOf(name);
        if (at < 0) {
            labels << name;
            suffixes.append(QStringList());
            at = labels.size() - 1;
        }
        suffixes[at] << u'.' + QString::fromUtf16(row.Suffix);
    }
    QStringList parts;
    for (qsizetype i = 0; i < labels.size(); ++i)
        parts << labels[i] + QStringLiteral(" (") + suffixes[i].join(QStringLiteral(", ")) + u')';
    if (parts.size() < 2)
        return parts.join(QString());
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" e ") + last;
}

} // namespace FileKinds
