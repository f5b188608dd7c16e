/*
 * Reads a zip archive held in memory, through libzip. Open indexes the entries by name, Find turns
 * a wanted name into the archive's own spelling, and Read inflates the entry of that exact name.
 * FZip reads straight out of FBytes, so the two must live equally long.
 */
#include "EpubArchive.h"

#include <zip.h>

#include <array>

std::unique_ptr<TEpubArchive> TEpubArchive::Open(QByteArray Bytes)
{
    std::unique_ptr<TEpubArchive> archive(new TEpubArchive());
    archive->FBytes = std::move(Bytes);
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the buffer with FBytes: libzip neither copies nor frees it. FBytes
    // must therefore be filled before this call and stay unchanged while FZip is open.
    zip_source_t *source = zip_source_buffer_create(archive->FBytes.constData(),
                                                    static_cast<zip_uint64_t>(archive->FBytes.size()), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return nullptr;
    }
    archive->FZip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive->FZip == nullptr) {
        // A failed open leaves the source to the caller; after a successful one the archive owns
        // it.
        zip_source_free(source);
        return nullptr;
    }
    const zip_int64_t count = zip_get_num_entries(archive->FZip, 0);
    if (count <= 0)
        return nullptr; // an empty archive (or none at all) is no book
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(archive->FZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (raw == nullptr)
            continue;
        const QString name = QString::fromUtf8(raw);
        if (name.endsWith(u'/'))
            continue; // a folder
        if (!SafeName(name)) {
            archive->FRefused << name;
            continue;
        }
        // Of several entries with the same name the first is kept. Of names that differ only in
        // case, the folded index points to the last.
        if (!archive->FIndex.contains(name)) {
            archive->FIndex.insert(name, static_cast<quint64>(i));
            archive->FFoldedIndex.insert(name.toLower(), name);
        }
    }
    return archive;
}

TEpubArchive::~TEpubArchive()
{
    // Closes without writing anything. FBytes is still alive here, as members are destroyed after
    // the destructor's body.
    if (FZip != nullptr)
        zip_discard(FZip);
}

// Compares whole parts between slashes: "a..b" passes, while "a/../b" is refused even though it
// would end inside the root.
bool TEpubArchive::SafeName(const QString &Name)
{
    if (Name.isEmpty() || Name.startsWith(u'/') || Name.contains(u'\\') || Name.contains(QChar(0)))
        return false;
    const QStringList parts = Name.split(u'/');
    // A drive ("C:") makes a name absolute on the system that wrote it.
    if (parts.front().size() == 2 && parts.front()[1] == u':')
        return false;
    for (const QString &part : parts)
        if (part == u"..")
            return false;
    return true;
}

QString TEpubArchive::Find(const QString &Name) const
{
    if (FIndex.contains(Name))
        return Name;
    return FFoldedIndex.value(Name.toLower());
}

TEpubArchive::TRead TEpubArchive::Read(const QString &Name, qint64 Cap, QByteArray *Out) const
{
    Out->clear();
    const auto at = FIndex.constFind(Name);
    if (at == FIndex.constEnd())
        return TRead::Missing;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FZip, *at, 0, &stat) != 0)
        return TRead::Damaged;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return TRead::Encrypted;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(Cap))
        return TRead::TooLarge;
    zip_file_t *file = zip_fopen_index(FZip, *at, 0);
    if (file == nullptr)
        return TRead::Damaged;
    // The declared size may lie: the buffer grows only with what really
    // inflates, and the cap ends it.
    std::array<char, 64 * 1024> buffer;
    TRead result = TRead::Ok;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            result = TRead::Damaged;
            break;
        }
        if (got == 0)
            break;
        // Tested before appending, so Out stays within Cap. With a Cap of 100000 a first full
        // buffer of 65536 bytes fits and a second one ends the read.
        if (Out->size() + got > Cap) {
            result = TRead::TooLarge;
            break;
        }
        Out->append(buffer.data(), static_cast<qsizetype>(got));
    }
    zip_fclose(file);
    if (result != TRead::Ok)
        Out->clear();
    return result;
}
