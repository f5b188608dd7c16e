// A page the OCR tests draw: a known Italian paragraph at 300 dpi, word by
// word, so that each word's box is known; and the same page as a phone
// would take it (turned a few degrees, darker to one side).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <memory>
#include <vector>

#include "GuiTestEnvironment.h"

namespace ocrtest {

inline const QString Paragraph =
    QString::fromUtf8("La città di Firenze è famosa per i suoi musei e per le sue chiese. Ogni anno molti studenti "
                      "vengono a visitare le piazze, i ponti sul fiume e le botteghe degli artigiani. Il pomeriggio "
                      "leggiamo insieme una pagina del libro di storia.");

constexpr double Dpi = 300;

struct TDrawnPage {
    QImage Image;
    QStringList Words;
    std::vector<QRectF> Boxes; // pixels
};

// The paragraph in 12 pt type, Width pixels wide, black on white.
inline TDrawnPage DrawPage(int Width = 1500)
{
    TDrawnPage page;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(12 * Dpi / 72));
    const QFontMetricsF metrics(font);
    const double margin = 60, line = metrics.lineSpacing() * 1.3;
    page.Words = Paragraph.split(QLatin1Char(' '));
    double x = margin, y = margin + metrics.ascent();
    std::vector<QPointF> places;
    for (const QString &word : page.Words) {
        const double width = metrics.horizontalAdvance(word);
        if (x + width > Width - margin) {
            x = margin;
            y += line;
        }
        places.emplace_back(x, y);
        page.Boxes.push_back(metrics.tightBoundingRect(word).translated(x, y));
        x += width + metrics.horizontalAdvance(QLatin1Char(' '));
    }
    page.Image = QImage(Width, int(y + metrics.descent() + margin), QImage::Format_RGB32);
    page.Image.fill(Qt::white);
    page.Image.setDotsPerMeterX(int(Dpi / 0.0254 + 0.5));
    page.Image.setDotsPerMeterY(int(Dpi / 0.0254 + 0.5));
    QPainter painter(&page.Image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < places.size(); ++i)
        painter.drawText(places[i], page.Words[int(i)]);
    return page;
}

// The page turned Degrees clockwise onto white, then shaded from full light
// on the left to Dark (0..1 of the light) on the right; Moved maps a pixel of
// the drawn page onto the photo.
inline QImage Photo(const QImage &Page, double Degrees, double Dark, QTransform *Moved)
{
    QTransform turn;
    turn.rotate(Degrees);
    const QTransform actual = QImage::trueMatrix(turn, Page.width(), Page.height());
    const QRectF bounds = actual.mapRect(QRectF(Page.rect()));
    QImage photo(bounds.size().toSize(), QImage::Format_RGB32);
    photo.fill(Qt::white);
    photo.setDotsPerMeterX(Page.dotsPerMeterX());
    photo.setDotsPerMeterY(Page.dotsPerMeterY());
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(actual);
    painter.drawImage(0, 0, Page);
    painter.resetTransform();
    QLinearGradient shade(0, 0, photo.width(), 0);
    shade.setColorAt(0, QColor(255, 255, 255));
    const int dark = int(255 * Dark);
    shade.setColorAt(1, QColor(dark, dark, dark));
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(photo.rect(), shade);
    painter.end();
    *Moved = actual;
    return photo;
}

// Words of Expected found in order in Got (longest common subsequence),
// as a share of Expected.
inline double WordAccuracy(const QStringList &Expected, const QStringList &Got)
{
    std::vector<std::vector<int>> common(std::size_t(Expected.size()) + 1,
                                         std::vector<int>(std::size_t(Got.size()) + 1));
    for (int i = 1; i <= Expected.size(); ++i)
        for (int j = 1; j <= Got.size(); ++j)
            common[i][j] =
                Expected[i - 1] == Got[j - 1] ? common[i - 1][j - 1] + 1 : std::max(common[i - 1][j], common[i][j - 1]);
    return Expected.isEmpty() ? 1.0 : double(common[Expected.size()][Got.size()]) / Expected.size();
}

inline quint32 Crc32(const QByteArray &Bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : Bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims Width x Height pixels: a decompression
// bomb as the loader first sees it.
inline QByteArray ClaimingPng(quint32 Width, quint32 Height)
{
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "png");
    // Signature (8), length (4), "IHDR" (4), then width and height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(Width >> (24 - 8 * i));
        png[20 + i] = char(Height >> (24 - 8 * i));
    }
    const quint32 crc = Crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// The drawn page as a file, photographed when Degrees is not 0 (Moved maps
// a drawn pixel onto the file's image).
inline QString WritePage(const QString &Path, double Degrees = 0, double Dark = 1, QTransform *Moved = nullptr,
                         TDrawnPage *Drawn = nullptr)
{
    const TDrawnPage page = DrawPage();
    QTransform moved;
    const QImage image = Degrees == 0 && Dark == 1 ? page.Image : Photo(page.Image, Degrees, Dark, &moved);
    image.save(Path);
    if (Moved)
        *Moved = moved;
    if (Drawn)
        *Drawn = page;
    return Path;
}

// A PDF of A4 pages, each the drawn page as a picture (a scanner's PDF);
// with FirstText, a first page of text ("Prima pagina.") comes before them.
inline QString WriteScannedPdf(const QString &Path, int ImagePages, bool FirstText = false)
{
    QPdfWriter writer(Path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    const TDrawnPage drawn = DrawPage();
    bool first = true;
    if (FirstText) {
        painter.drawText(QPointF(60, 100), QStringLiteral("Prima pagina."));
        first = false;
    }
    for (int i = 0; i < ImagePages; ++i) {
        if (!first)
            writer.newPage();
        first = false;
        painter.drawImage(QRectF(40, 60, drawn.Image.width() * 72 / Dpi, drawn.Image.height() * 72 / Dpi), drawn.Image);
    }
    return Path;
}

} // namespace ocrtest
