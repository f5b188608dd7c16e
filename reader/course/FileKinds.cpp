/*
 * Sorts files mostly by the suffix of their name, using one constant table whose rows give a kind
 * and two flags for what the student may open. The kind, own text and book questions share one
 * search of that table, and the open dialog's patterns are built from the same rows, so a row
 * changed there changes them together. The EPUB test compares the suffix itself, and the test for
 * a page start looks at bytes instead of a name.
 */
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
    {u"htm", TKind::Page, true},    {u"html", TKind::Page, true},        {u"xhtml", TKind::Page, false},
    {u"shtml", TKind::Page, false}, {u"txt", TKind::Text, true},         {u"png", TKind::Image, false},
    {u"jpg", TKind::Image, false},  {u"jpeg", TKind::Image, false},      {u"gif", TKind::Image, false},
    {u"bmp", TKind::Image, false},  {u"pdf", TKind::Other, false, true}, {u"epub", TKind::Other, false, true},
};

const TRow *RowOf(const QString &Path)
{
    // Only the part after the last dot counts, so "unit.1.HTML" gives "html". Suffixes in the
    // table must be lower case to be found.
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

QString OpenPatterns()
{
    // Follows the table's order: "*.htm *.html *.txt *.pdf *.epub".
    QStringList patterns;
    for (const TRow &row : Table)
        if (row.OwnText || row.Book)
            patterns << QStringLiteral("*.") + QString::fromUtf16(row.Suffix);
    return patterns.join(u' ');
}

} // namespace FileKinds
