// The tests' own EPUB books: zip archives written in memory with libzip, from
// named entries or from a small description (chapters, spine order,
// navigation document or NCX), so that each test shows the fault it is about
// in a book of a few lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orve::testing {

// The bytes are lent to libzip, not copied, so the entries must stay alive and unchanged until the
// archive is closed.
struct TZipEntry {
    QString Name;
    QByteArray Bytes;
};

// The zip archive of Entries, in their order, deflated (the mimetype first
// entry stored, as books have it).
inline QByteArray ZipArchive(const std::vector<TZipEntry> &Entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer that grows as libzip writes to it, so no file on disk is needed.
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr)
        return {};
    // Adds a reference of our own. Closing the archive gives up the archive's reference, and
    // without this one the buffer would be gone before its bytes are read below.
    zip_source_keep(target);
    for (const TZipEntry &entry : Entries) {
        // The last argument, 0, tells libzip not to free the buffer, which still belongs to the
        // entry. It is read only when zip_close writes the archive.
        zip_source_t *data =
            zip_source_buffer(archive, entry.Bytes.constData(), static_cast<zip_uint64_t>(entry.Bytes.size()), 0);
        // With the overwrite flag a second entry of the same name replaces the first instead of
        // failing, so an archive made here never has two entries of one name.
        const zip_int64_t index =
            zip_file_add(archive, entry.Name.toUtf8().constData(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful add hands the data source to the archive; after a failed one it is
            // still ours to free. The entry is then left out and the rest are written.
            zip_source_free(data);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.Name == u"mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    // The compressing and writing happen here. When it fails the archive stays open, so it has to
    // be discarded, and our own reference to the buffer released separately.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(target);
        return {};
    }
    QByteArray out;
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        // Makes room for the whole archive, then cuts down to the bytes really read; a failed read
        // returns a negative count and leaves the result empty.
        out.resize(static_cast<qsizetype>(stat.size));
        const zip_int64_t got = zip_source_read(target, out.data(), stat.size);
        out.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
        zip_source_close(target);
    }
    zip_source_free(target);
    return out;
}

// Sets the uncompressed size the archive declares for entry Name (in its
// local header and in the central directory) to Size: an archive that lies.
inline void DeclareSize(QByteArray &Zip, const QString &Name, quint32 Size)
{
    const QByteArray name = Name.toUtf8();
    // Zip numbers are little-endian: 0x01020304 is written as 04 03 02 01. The four bytes are
    // overwritten in place, so the archive's length and offsets stay right.
    const auto put = [&Zip](qsizetype At, quint32 Value) {
        for (int b = 0; b < 4; ++b)
            Zip[At + b] = static_cast<char>((Value >> (8 * b)) & 0xFF);
    };
    // The name may also occur in stored contents, so each find counts only if a header signature
    // stands at the right distance before it. The fixed part is 30 bytes in a local header, with
    // the uncompressed size at offset 22, and 46 in a central directory record, with the size at
    // offset 24.
    for (qsizetype at = 0; (at = Zip.indexOf(name, at)) >= 0; at += name.size()) {
        if (at >= 30 && Zip.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4))
            put(at - 30 + 22, Size);
        if (at >= 46 && Zip.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4))
            put(at - 46 + 24, Size);
    }
}

struct TTestChapter {
    QString Id;    // manifest id
    QString File;  // name below OEBPS/text/
    QString Title; // in the navigation; "" leaves it out
    QString Body;  // the body's XHTML
    QString Head;  // more of the head (styles)
};

// The order in the archive, the reading order and the navigation are set apart from each other, so
// that a test can make them disagree. An id in Spine that no chapter has still gets its itemref,
// but no entry in the navigation.
struct TTestBook {
    int Version = 3; // 3: nav document; 2: NCX
    QString Title = QStringLiteral("Il libro di prova");
    std::vector<TTestChapter> Chapters; // written to the archive in this order
    QStringList Spine;                  // ids in reading order; empty: the chapters' order
    bool Navigation = true;             // a nav document (3) or an NCX (2)
    std::vector<TZipEntry> Extra;       // more entries (pictures, odd names)
    QString ExtraManifest;              // more manifest items
};

// The texts go in unescaped: Body and Head can hold any markup, broken markup too, and a literal
// ampersand has to be written as an entity. The three values are filled in by one call to arg, so
// a "%1" inside a chapter's body is not taken for a placeholder.
inline QByteArray ChapterPage(const TTestChapter &Chapter)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                           "<head><title>%1</title>%2</head>\n<body>%3</body></html>\n")
                .arg(Chapter.Title.isEmpty() ? Chapter.Id : Chapter.Title, Chapter.Head, Chapter.Body))
        .toUtf8();
}

inline std::vector<TZipEntry> BookEntries(const TTestBook &Book)
{
    std::vector<TZipEntry> entries;
    // Must stay the first entry, because ZipArchive keeps the order and an EPUB has its mimetype
    // at the front.
    entries.push_back({QStringLiteral("mimetype"), "application/epub+zip"});
    entries.push_back({QStringLiteral("META-INF/container.xml"),
                       "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                       "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                       "</rootfiles></container>\n"});
    QString manifest;
    QString spine;
    QString navList;
    QString navPoints;
    int order = 0;
    // Manifest and archive follow the order of Chapters; the reading order is left to the spine
    // below.
    for (const TTestChapter &c : Book.Chapters) {
        manifest += QStringLiteral("<item id=\"%1\" href=\"text/%2\" media-type=\"application/xhtml+xml\"/>\n")
                        .arg(c.Id, c.File);
        entries.push_back({QStringLiteral("OEBPS/text/") + c.File, ChapterPage(c)});
    }
    const QStringList ids = [&Book] {
        if (!Book.Spine.isEmpty())
            return Book.Spine;
        QStringList all;
        for (const TTestChapter &c : Book.Chapters)
            all << c.Id;
        return all;
    }();
    // The navigation follows the reading order and skips chapters without a title. Both forms are
    // collected here, and the version decides below which one is written.
    for (const QString &id : ids) {
        spine += QStringLiteral("<itemref idref=\"%1\"/>\n").arg(id);
        for (const TTestChapter &c : Book.Chapters)
            if (c.Id == id && !c.Title.isEmpty()) {
                navList += QStringLiteral("<li><a href=\"text/%1\">%2</a></li>\n").arg(c.File, c.Title);
                // The number is used for the id and for playOrder and counts listed chapters only:
                // when the second of three has no title, the third gets 2.
                navPoints += QStringLiteral("<navPoint id=\"n%1\" playOrder=\"%1\"><navLabel><text>%2</text>"
                                            "</navLabel><content src=\"text/%3\"/></navPoint>\n")
                                 .arg(++order)
                                 .arg(c.Title, c.File);
            }
    }
    if (Book.Navigation && Book.Version >= 3) {
        manifest += QStringLiteral(
            "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
        entries.push_back({QStringLiteral("OEBPS/nav.xhtml"),
                           (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html "
                                           "xmlns=\"http://www.w3.org/1999/xhtml\" "
                                           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Indice</title>"
                                           "</head><body><nav epub:type=\"toc\"><h1>Indice</h1><ol>\n%1</ol></nav>"
                                           "</body></html>\n")
                                .arg(navList))
                               .toUtf8()});
    }
    if (Book.Navigation && Book.Version < 3) {
        manifest += QStringLiteral("<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n");
        entries.push_back({QStringLiteral("OEBPS/toc.ncx"),
                           (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ncx "
                                           "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head/>"
                                           "<docTitle><text>%1</text></docTitle><navMap>\n%2</navMap></ncx>\n")
                                .arg(Book.Title, navPoints))
                               .toUtf8()});
    }
    // Built once the manifest and spine are complete. The toc attribute is written only together
    // with the NCX, as it refers to the manifest item "ncx".
    const QString opf =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                       "version=\"%1\" unique-identifier=\"id\"><metadata "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">prova</dc:identifier>"
                       "<dc:title>%2</dc:title><dc:language>it</dc:language></metadata>\n<manifest>\n%3%4</manifest>\n"
                       "<spine%5>\n%6</spine></package>\n")
            .arg(Book.Version >= 3 ? QStringLiteral("3.0") : QStringLiteral("2.0"), Book.Title, manifest,
                 Book.ExtraManifest, Book.Navigation && Book.Version < 3 ? QStringLiteral(" toc=\"ncx\"") : QString(),
                 spine);
    entries.push_back({QStringLiteral("OEBPS/content.opf"), opf.toUtf8()});
    // Added last, so that an extra entry named like one made above takes its place in ZipArchive;
    // a test can replace the container or the package file this way.
    for (const TZipEntry &extra : Book.Extra)
        entries.push_back(extra);
    return entries;
}

inline QByteArray EpubArchive(const TTestBook &Book)
{
    return ZipArchive(BookEntries(Book));
}

// Three chapters written c, a, b but read a, b, c.
inline TTestBook ThreeChapters(int Version = 3)
{
    // Sorting by file name gives the same wrong order as the archive: "La fine" first. A reader
    // that ignores the spine is therefore found out either way.
    TTestBook book;
    book.Version = Version;
    book.Chapters = {
        {QStringLiteral("c3"),
         QStringLiteral("a-fine.xhtml"),
         QStringLiteral("La fine"),
         QStringLiteral("<p>Il viaggio finisce qui.</p>"),
         {}},
        {QStringLiteral("c1"),
         QStringLiteral("b-inizio.xhtml"),
         QStringLiteral("L'inizio"),
         QStringLiteral("<p>Il lupo corre nel bosco.</p>"),
         {}},
        {QStringLiteral("c2"),
         QStringLiteral("c-mezzo.xhtml"),
         QStringLiteral("Nel mezzo"),
         QStringLiteral("<p>La volpe dorme sotto un albero.</p>"),
         {}},
    };
    // The spine alone puts "L'inizio" first; the ids c1 to c3 are numbered in reading order.
    book.Spine = {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")};
    return book;
}

} // namespace orve::testing
