// PageImages.cpp - a PDF's pages as pictures.
#include "PageImages.h"

#include "PdfFile.h"

#include <vector>

namespace {

class TPdfPages : public IPageImages {
public:
    explicit TPdfPages(std::unique_ptr<TPdfFile> File) : FFile(std::move(File))
    {
        // Sizes are asked for at every layout; the library looks them up in
        // the file each time.
        for (int page = 1; page <= FFile->PageCount(); ++page)
            FSizes.push_back(FFile->PageSize(page));
    }
    int PageCount() const override { return int(FSizes.size()); }
    QSizeF PageSize(int Page) const override
    {
        return Page >= 1 && Page <= PageCount() ? FSizes[std::size_t(Page - 1)] : QSizeF();
    }
    QImage Render(int Page, double Scale) const override { return FFile->Render(Page, Scale); }
    std::unique_ptr<IPageImages> Copy() const override { return PdfPageImages(*FFile); }

private:
    std::unique_ptr<TPdfFile> FFile;
    std::vector<QSizeF> FSizes;
};

} // namespace

std::unique_ptr<IPageImages> PdfPageImages(const TPdfFile &File)
{
    TPdfOpened copy = File.Reopen();
    if (!copy.File)
        return nullptr;
    return std::make_unique<TPdfPages>(std::move(copy.File));
}
