// Arbitrary bytes as an image file opened for recognition: the loader must
// open or refuse them with a message, never decode a page over its pixel
// limit, and decode every page it accepted (or say why it cannot). Small
// limits keep each input fast; the decoders are Qt's PNG, JPEG and TIFF.
#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "OcrImage.h"

namespace {

void Check(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

constexpr Ocr::TImageLimits Limits{4'000'000, 4 * 1024 * 1024, 8};

} // namespace

// The image plugins (JPEG, TIFF) are found through the application object.
extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv)
{
    static QCoreApplication app(*Argc, *Argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const Ocr::TImageFile file = Ocr::TImageFile::OpenData(bytes, QStringLiteral("fuzz.png"), Limits);
    Check(file.Ok() == file.Message().isEmpty());
    Check(file.Ok() || file.PageCount() == 0);
    Check(file.PageCount() <= Limits.MaxPages);
    for (int i = 0; i < file.PageCount(); ++i) {
        const QSize size = file.PageSize(i);
        Check(qint64(size.width()) * size.height() <= Limits.MaxPixels);
        const Ocr::TImagePage page = file.Page(i);
        Check(page.Image.isNull() != page.Message.isEmpty());
        Check(page.Image.isNull() || qint64(page.Image.width()) * page.Image.height() <= Limits.MaxPixels);
        Check(page.Image.isNull() || page.Dpi > 0);
    }
    return 0;
}
