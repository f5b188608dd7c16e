// PdfPages.h - the tests' own PDF books: A4 pages measured in PDF points
// (72 dpi, no margins, so a point drawn is where the file's word boxes say)
// in DejaVu Sans of a given pixel size. Draw on Painter, turn pages with
// Writer.newPage(); the file is whole once the object is gone.
#pragma once

#include <QFont>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace orve::testing {

struct TPdfPages {
    TPdfPages(const QString &Path, int PixelSize) : Writer(Path), Painter((Setup(Writer), &Writer))
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(PixelSize);
        Painter.setFont(font);
    }

    QPdfWriter Writer;
    QPainter Painter;

private:
    static void Setup(QPdfWriter &W)
    {
        W.setResolution(72);
        W.setPageSize(QPageSize(QPageSize::A4));
        W.setPageMargins(QMarginsF(0, 0, 0, 0));
    }
};

} // namespace orve::testing
