#include "DocumentSections.h"

#include <QByteArray>
#include <QString>

#include <cstring>

#include "EpubBook.h"
#include "InputText.h"
#include "PdfFile.h"
#include "PdfText.h"

namespace quelvox::tool {

namespace {

bool StartsWith(const std::string &Bytes, const char *Prefix)
{
    return Bytes.compare(0, std::strlen(Prefix), Prefix) == 0;
}

bool Blank(const std::string &Text)
{
    return Text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// A PDF in reading order, without running headers and footers: one section
// per top-level outline entry, from its page to the page before the next
// entry's. Entries that start on the same page are one section (a page is
// what the reading order knows); pages before the first entry (a cover, a
// preface) are a section of their own.
TDocument PdfDocument(const std::string &Bytes, const std::string &Name)
{
    TDocument document;
    const TPdfOpened opened =
        TPdfFile::OpenData(QByteArray(Bytes.data(), qsizetype(Bytes.size())), QString::fromStdString(Name));
    if (!opened.File) {
        document.Problem =
            opened.Problem == TPdfProblem::NeedsPassword ? TDocumentProblem::LockedPdf : TDocumentProblem::DamagedPdf;
        return document;
    }
    const TPdfFile &file = *opened.File;
    const std::vector<PdfText::TPageText> pages = PdfText::ReadingOrder(file.AllWords(1));
    const int count = int(pages.size());
    struct TPart {
        QString Title;
        int First;
    };
    std::vector<TPart> parts;
    for (const TPdfOutlineEntry &entry : file.Outline()) {
        if (!parts.empty() && entry.Page <= parts.back().First) {
            // An entry on the page of the one before (or one listed out of order) joins it.
            if (entry.Page == parts.back().First && !entry.Title.isEmpty())
                parts.back().Title += (parts.back().Title.isEmpty() ? "" : " - ") + entry.Title;
            continue;
        }
        if (parts.empty() && entry.Page > 1)
            parts.push_back({QString(), 1});
        parts.push_back({entry.Title, entry.Page});
    }
    document.Whole = PdfText::SpokenText(pages, 1, count).Text.toStdString();
    document.Chapters = parts.size() > 1;
    if (!document.Chapters)
        parts = {{QString(), 1}};
    for (size_t k = 0; k < parts.size(); ++k) {
        const int last = k + 1 < parts.size() ? parts[k + 1].First - 1 : count;
        const std::string text = PdfText::SpokenText(pages, parts[k].First, last).Text.toStdString();
        // A chapter of scanned pages has nothing to say.
        if (!Blank(text))
            document.Sections.push_back({parts[k].Title.toStdString(), text});
    }
    if (document.Sections.empty())
        document.Problem = TDocumentProblem::NothingToRead;
    return document;
}

// An EPUB book (a ZIP archive whose first entry says so, or a .epub file).
bool IsEpub(const std::string &Bytes, const std::string &Name)
{
    if (!StartsWith(Bytes, "PK\x03\x04"))
        return false;
    std::string extension = Name.size() > 5 ? Name.substr(Name.size() - 5) : "";
    for (char &c : extension)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return extension == ".epub" || Bytes.substr(0, 200).find("application/epub+zip") != std::string::npos;
}

// An EPUB book in spine order, each chapter read as the reader shows it (the
// page path: charset, hidden content, no tags); a chapter with nothing to
// read (a cover picture) gives no section.
TDocument EpubDocument(const std::string &Bytes, const std::string &Name)
{
    TDocument document;
    const TEpubOpened opened =
        TEpubBook::FromBytes(QByteArray(Bytes.data(), qsizetype(Bytes.size())), QString::fromStdString(Name));
    if (!opened.Book) {
        document.Problem = TDocumentProblem::DamagedEpub;
        return document;
    }
    for (const TEpubChapter &chapter : opened.Book->Chapters()) {
        const TInputText text = ReadInputText(chapter.Bytes.toStdString(), true);
        if (!text.Refused.empty() || Blank(text.Text))
            continue;
        document.Sections.push_back({chapter.Title.toStdString(), text.Text});
        document.Whole += (document.Whole.empty() ? "" : "\r\n") + text.Text;
    }
    document.Chapters = document.Sections.size() > 1;
    if (document.Sections.empty())
        document.Problem = TDocumentProblem::NothingToRead;
    return document;
}

} // namespace

TDocument ReadDocument(const std::string &Bytes, const std::string &Name)
{
    if (StartsWith(Bytes, "%PDF"))
        return PdfDocument(Bytes, Name);
    if (IsEpub(Bytes, Name))
        return EpubDocument(Bytes, Name);
    TDocument document;
    const TInputText input = ReadInputText(Bytes, IsPageName(Name));
    if (!input.Refused.empty()) {
        document.Problem = TDocumentProblem::NotText;
        return document;
    }
    document.Whole = input.Text;
    document.Sections.push_back({"", input.Text});
    return document;
}

} // namespace quelvox::tool
