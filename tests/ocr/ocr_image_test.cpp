// Image files opened for recognition: PNG, JPEG and TIFF (several pages in a
// TIFF), the EXIF orientation, the pixel limit read from the header before
// anything is decoded, and files that are not readable images.
#include "OcrImage.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <ostream>

#include "OcrTestPage.h"
#include "RowNames.h"
#include "TestSupport.h"

namespace {

using namespace Ocr;
using ocrtest::ClaimingPng;

const auto *const GuiEnvironment = testing::AddGlobalTestEnvironment(new orve::testing::TGuiEnvironment);

QImage Sample(int Width, int Height, QColor Colour = Qt::darkBlue)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Colour);
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(11811);
    return image;
}

QByteArray Encoded(const QImage &Image, const char *Format, QImageIOHandler::Transformations Turn = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, Format);
    writer.setTransformation(Turn);
    EXPECT_TRUE(writer.write(Image)) << writer.errorString().toStdString();
    return bytes;
}

// A small uncompressed grey TIFF, written by hand, whose page claims
// thousands of samples per pixel: libtiff's RGBA reader would set aside a
// strip of about a gigabyte for it although its pixels are few.
QByteArray TiffWithSamplesPerPixel(quint16 Samples)
{
    constexpr quint32 Width = 4000, Height = 16;
    QByteArray tiff("II*\0", 4);
    const auto u16 = [&](quint32 V) { tiff.append(char(V & 0xFF)).append(char(V >> 8 & 0xFF)); };
    const auto u32 = [&](quint32 V) { u16(V & 0xFFFF), u16(V >> 16); };
    const quint32 directory = 8;
    const std::vector<std::pair<quint16, quint32>> tags = {{256, Width},   {257, Height}, {258, 8},
                                                           {259, 1},       {262, 1},      {273, 0},
                                                           {277, Samples}, {278, Height}, {279, Width * Height}};
    const quint32 data = directory + 2 + 12 * quint32(tags.size()) + 4;
    u32(directory);
    u16(quint32(tags.size()));
    for (const auto &[tag, value] : tags) {
        u16(tag);
        u16(tag == 273 || tag == 279 || tag == 256 || tag == 257 ? 4 : 3);
        u32(1);
        u32(tag == 273 ? data : value);
    }
    u32(0);
    tiff.append(QByteArray(Width * Height, char(0x80)));
    return tiff;
}

struct TCase {
    const char *Name;
    std::function<QByteArray()> Bytes;
    TImageLimits Limits;
    std::vector<QSize> Pages; // decoded sizes; none when refused
    const char *Message;      // part of the message when refused
};

using orve::testing::PrintTo;

class ImageFile : public testing::TestWithParam<TCase> {};

TEST_P(ImageFile, OpensOrSaysWhy)
{
    const TCase &c = GetParam();
    const TImageFile file = TImageFile::OpenData(c.Bytes(), QStringLiteral("foto.jpg"), c.Limits);
    if (c.Pages.empty()) {
        // Refused when opened, or when its one page is decoded.
        QString message = file.Message();
        if (file.Ok()) {
            ASSERT_EQ(file.PageCount(), 1);
            const TImagePage page = file.Page(0);
            EXPECT_TRUE(page.Image.isNull());
            message = page.Message;
        } else {
            EXPECT_EQ(file.PageCount(), 0);
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Message))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\"foto.jpg\""))) << message.toStdString();
        return;
    }
    ASSERT_TRUE(file.Ok()) << file.Message().toStdString();
    ASSERT_EQ(file.PageCount(), int(c.Pages.size()));
    for (int i = 0; i < file.PageCount(); ++i) {
        const TImagePage page = file.Page(i);
        EXPECT_EQ(page.Image.size(), c.Pages[std::size_t(i)]) << "page " << i;
        EXPECT_GT(page.Dpi, 0);
    }
    EXPECT_TRUE(file.Page(file.PageCount()).Image.isNull());
    EXPECT_TRUE(file.Page(-1).Image.isNull());
}

// A TIFF book of three pages of different sizes, made by ImageMagick.
QByteArray TiffBook()
{
    orve::testing::TTempFolder folder;
    const QString dir = QString::fromStdString(folder.Path());
    QStringList args;
    const std::vector<QSize> sizes{{120, 80}, {90, 140}, {60, 60}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QString name = dir + QStringLiteral("/p%1.png").arg(i);
        Sample(sizes[i].width(), sizes[i].height()).save(name);
        args << name;
    }
    args << QStringLiteral("-units") << QStringLiteral("PixelsPerInch") << QStringLiteral("-density")
         << QStringLiteral("300") << dir + QStringLiteral("/book.tif");
    QProcess convert;
    convert.start(QStringLiteral("convert"), args);
    EXPECT_TRUE(convert.waitForFinished(60000) && convert.exitCode() == 0)
        << convert.readAllStandardError().constData();
    QFile book(dir + QStringLiteral("/book.tif"));
    book.open(QIODevice::ReadOnly);
    return book.readAll();
}

const char *const TooLarge = "troppo grande";
const char *const Unreadable = "non si può leggere come immagine";

INSTANTIATE_TEST_SUITE_P(
    Ocr, ImageFile,
    testing::Values(
        TCase{"Png", [] { return Encoded(Sample(40, 30), "png"); }, {}, {{40, 30}}, ""},
        TCase{"Jpeg", [] { return Encoded(Sample(40, 30), "jpeg"); }, {}, {{40, 30}}, ""},
        TCase{"Tiff", [] { return Encoded(Sample(40, 30), "tiff"); }, {}, {{40, 30}}, ""},
        // A phone's portrait photo: stored sideways, turned by its EXIF orientation.
        TCase{"JpegTurnedByExif",
              [] { return Encoded(Sample(40, 30), "jpeg", QImageIOHandler::TransformationRotate90); },
              {},
              {{30, 40}},
              ""},
        TCase{"TiffBook", TiffBook, {}, {{120, 80}, {90, 140}, {60, 60}}, ""},
        // The header claims 2.5 gigapixels in a few hundred bytes.
        TCase{"BombByHeader", [] { return ClaimingPng(50000, 50000); }, {}, {}, TooLarge},
        TCase{"OverASmallLimit", [] { return Encoded(Sample(40, 30), "png"); }, {1000, 1 << 20, 10}, {}, TooLarge},
        TCase{"TiffBookPageOverTheLimit", TiffBook, {10000, 1 << 20, 10}, {}, TooLarge},
        TCase{"TiffBookOverThePageLimit", TiffBook, {100000, 1 << 20, 2}, {}, "più di 2 pagine"},
        TCase{"TiffWrittenByHand", [] { return TiffWithSamplesPerPixel(1); }, {}, {{4000, 16}}, ""},
        TCase{"TiffBombBySamplesPerPixel", [] { return TiffWithSamplesPerPixel(16385); }, {}, {}, Unreadable},
        TCase{"Garbage", [] { return QByteArray(500, 'x'); }, {}, {}, Unreadable},
        TCase{"Empty", [] { return QByteArray(); }, {}, {}, Unreadable},
        TCase{"CutShortPng", [] { return Encoded(Sample(400, 300), "png").left(80); }, {}, {}, Unreadable},
        TCase{"CutShortJpeg", [] { return Encoded(Sample(400, 300), "jpeg").left(200); }, {}, {}, Unreadable},
        // Qt reads GIF, but recognition takes only scans' and photos' formats.
        TCase{"NotAPageFormat", [] { return Encoded(Sample(40, 30), "bmp"); }, {}, {}, Unreadable}),
    orve::testing::RowName);

// Opening by path: a missing file, a folder, a file over the byte limit.
// A page whose strip libtiff would set aside whole (about a gigabyte here) is
// refused from its directory, before any decoder runs.
TEST(ImageFileOpen, TiffBombIsRefusedBeforeDecoding)
{
    const TImageFile file = TImageFile::OpenData(TiffWithSamplesPerPixel(16385), QStringLiteral("scan.tif"));
    EXPECT_FALSE(file.Ok());
    EXPECT_EQ(file.PageCount(), 0);
    EXPECT_TRUE(file.Message().contains(QStringLiteral("\"scan.tif\""))) << file.Message().toStdString();
}

TEST(ImageFileOpen, PathsThatAreNotImages)
{
    orve::testing::TTempFolder folder;
    const QString dir = QString::fromStdString(folder.Path());
    EXPECT_TRUE(TImageFile::Open(dir + QStringLiteral("/manca.png")).Message().contains(QStringLiteral("non esiste")));
    EXPECT_TRUE(TImageFile::Open(dir).Message().contains(QString::fromUtf8("non si può aprire")));
    const QString big = dir + QStringLiteral("/grande.png");
    ASSERT_TRUE(Sample(200, 200).save(big));
    const TImageFile file = TImageFile::Open(big, {100000000, 100, 10});
    EXPECT_FALSE(file.Ok());
    EXPECT_TRUE(file.Message().contains(QStringLiteral("troppo grande"))) << file.Message().toStdString();
    EXPECT_TRUE(TImageFile::Open(big).Ok());
}

// Dots per inch: a scanner's are kept; a photo's page is taken as A4.
TEST(ImageFileOpen, EffectiveDpi)
{
    EXPECT_NEAR(EffectiveDpi(Sample(2480, 3508)), 300, 0.5);
    QImage photo(3000, 4000, QImage::Format_Grayscale8);
    photo.setDotsPerMeterX(2835); // a camera's nominal 72 dpi
    EXPECT_NEAR(EffectiveDpi(photo), 4000 / (297 / 25.4), 0.5);
}

} // namespace
