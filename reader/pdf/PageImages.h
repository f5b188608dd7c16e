// PageImages.h - the pages of a paged document as pictures, for the page view.
//
// A PDF's pages are drawn by the PDF library; a scanned book's are its
// decoded images. The view asks for page sizes on its own thread and has the
// pictures drawn on a thread of its own, through a copy made with Copy():
// a copy shares nothing that is unsafe to use beside the original.
#pragma once

#include <QImage>
#include <QSizeF>

#include <memory>

class TPdfFile;

class IPageImages {
public:
    virtual ~IPageImages() = default;
    virtual int PageCount() const = 0;
    // Page is 1-based; the size in points, empty outside 1..PageCount.
    virtual QSizeF PageSize(int Page) const = 0;
    // The page at Scale pixels per point, on white; null when it cannot be
    // drawn (or would be too large).
    virtual QImage Render(int Page, double Scale) const = 0;
    // An independent copy for another thread; null when none can be made.
    virtual std::unique_ptr<IPageImages> Copy() const = 0;
};

// The pages of a PDF file, drawn from a copy of the file reopened for the
// caller (File itself stays with its owner); null when it cannot be reopened.
std::unique_ptr<IPageImages> PdfPageImages(const TPdfFile &File);
