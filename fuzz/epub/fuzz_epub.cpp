// EPUB books as a student could be given them. The first byte chooses:
// even, the bytes are the whole archive; odd, they are the container, the
// package, the nav document and the NCX (split at "\n--\n"), zipped here
// beside two small chapters, so that the package reading is reached on
// every run. A book that opens must hold only names inside the archive and
// a table of contents that points at its chapters.
#include "EpubArchive.h"
#include "EpubBook.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <zip.h>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray Zip(const QList<QByteArray> &Parts)
{
    static const char *const Names[] = {"META-INF/container.xml", "OEBPS/content.opf", "OEBPS/nav.xhtml",
                                        "OEBPS/toc.ncx"};
    static const QByteArray Chapter =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Uno</title></head><body><p>Testo.</p></body></html>";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(target);
        return {};
    }
    zip_source_keep(target);
    const auto add = [archive](const char *Name, const QByteArray &Bytes) {
        zip_source_t *data = zip_source_buffer(archive, Bytes.constData(), static_cast<zip_uint64_t>(Bytes.size()), 0);
        if (zip_file_add(archive, Name, data, ZIP_FL_OVERWRITE) < 0)
            zip_source_free(data);
    };
    for (qsizetype k = 0; k < Parts.size() && k < 4; ++k)
        add(Names[k], Parts[k]);
    add("OEBPS/text/uno.xhtml", Chapter);
    add("OEBPS/text/due.xhtml", Chapter);
    QByteArray out;
    if (zip_close(archive) == 0) {
        zip_stat_t stat;
        if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
            out.resize(static_cast<qsizetype>(stat.size));
            const zip_int64_t got = zip_source_read(target, out.data(), stat.size);
            out.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
            zip_source_close(target);
        }
    } else {
        zip_discard(archive);
    }
    zip_source_free(target);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    QByteArray archive = bytes;
    if (data[0] & 1) {
        QList<QByteArray> parts;
        for (qsizetype from = 0;;) {
            const qsizetype at = bytes.indexOf("\n--\n", from);
            parts << bytes.mid(from, at < 0 ? -1 : at - from);
            if (at < 0)
                break;
            from = at + 4;
        }
        archive = Zip(parts);
    }
    TEpubLimits limits;
    limits.EntryBytes = 1 << 20;
    limits.BookBytes = 4 << 20;
    const TEpubOpened opened = TEpubBook::FromBytes(archive, QStringLiteral("fuzz.epub"), limits);
    if (!opened.Book) {
        if (opened.Message.isEmpty())
            std::abort();
        return 0;
    }
    const TEpubBook &book = *opened.Book;
    if (book.Chapters().empty())
        std::abort();
    for (const TEpubChapter &chapter : book.Chapters()) {
        if (!TEpubArchive::SafeName(chapter.Path) || chapter.Title.isEmpty() ||
            chapter.Bytes.size() > limits.EntryBytes)
            std::abort();
        if (!book.Resource(chapter.Path))
            std::abort();
    }
    for (const TEpubContentsEntry &entry : book.Contents())
        if (entry.Chapter < 0 || entry.Chapter >= static_cast<int>(book.Chapters().size()) || entry.Depth < 0)
            std::abort();
    return 0;
}
