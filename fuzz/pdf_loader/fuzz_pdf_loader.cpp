// Bytes as a PDF file through the loader, as the reader opens a book: open
// (with a password when one is asked for), then the first pages' size, words
// in reading order and a small picture. A file that does not open must say
// why; one that opens must have pages.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "PdfFile.h"

// Fontconfig, asked by the PDF library for a font a file names but does not
// hold, keeps what it found until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Larger files only make the library slower here, not our code reached.
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TPdfOpened opened = TPdfFile::OpenData(bytes, QStringLiteral("fuzz.pdf"));
    if (opened.Problem == TPdfProblem::NeedsPassword)
        opened = TPdfFile::OpenData(bytes, QStringLiteral("fuzz.pdf"), QStringLiteral("segreto"));
    if (!opened.File) {
        if (opened.Problem == TPdfProblem::None || opened.Message.isEmpty())
            std::abort();
        return 0;
    }
    const TPdfFile &file = *opened.File;
    if (file.PageCount() < 1)
        std::abort();
    std::vector<PdfText::TPageWords> words;
    for (int page = 1; page <= std::min(file.PageCount(), 3); ++page) {
        (void)file.PageSize(page);
        words.push_back(file.Words(page));
    }
    const std::vector<PdfText::TPageText> pages = PdfText::ReadingOrder(words);
    (void)PdfText::SpokenText(pages, 1, int(pages.size()));
    (void)file.Render(1, 0.05);
    return 0;
}
