// OutlinedPdf.h - a PDF book with an outline (bookmarks), written by hand:
// Qt's PDF writer makes no outline. Each page holds lines of text in
// Helvetica (ASCII, or Latin-1 through WinAnsi); each outline entry leads to
// a page (1-based). The cross-reference table is exact, so the file is read
// as written, with no repair.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orve::testing {

struct TOutlineEntry {
    std::string Title; // Latin-1, or <hex> of UTF-16BE with its byte-order mark
    int Page;          // 1-based
};

inline std::string OutlinedPdf(const std::vector<std::vector<std::string>> &Pages,
                               const std::vector<TOutlineEntry> &Outline)
{
    // Objects: 1 catalog, 2 pages, 3 outline root, 4 font, then per page
    // its page and its contents, then one per outline entry.
    const int pageCount = int(Pages.size());
    const int firstPage = 5;
    const int firstEntry = firstPage + 2 * pageCount;
    std::vector<std::string> objects;
    std::string kids;
    for (int p = 0; p < pageCount; ++p)
        kids += std::to_string(firstPage + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R" +
                      (Outline.empty() ? std::string() : " /Outlines 3 0 R /PageMode /UseOutlines") + " >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back(Outline.empty() ? std::string("<< /Type /Outlines /Count 0 >>")
                                      : "<< /Type /Outlines /First " + std::to_string(firstEntry) + " 0 R /Last " +
                                            std::to_string(firstEntry + int(Outline.size()) - 1) + " 0 R /Count " +
                                            std::to_string(Outline.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int p = 0; p < pageCount; ++p) {
        std::string content = "BT /F1 14 Tf 20 TL 72 760 Td";
        for (const std::string &line : Pages[size_t(p)]) {
            std::string escaped;
            for (const char c : line) {
                if (c == '(' || c == ')' || c == '\\')
                    escaped += '\\';
                escaped += c;
            }
            content += " (" + escaped + ") Tj T*";
        }
        content += " ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
                          ">> /Contents " +
                          std::to_string(firstPage + 2 * p + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    for (size_t k = 0; k < Outline.size(); ++k) {
        const int self = firstEntry + int(k);
        // A title written as <hex> (UTF-16BE with its mark) stays as it is.
        const std::string title = Outline[k].Title.rfind("<", 0) == 0 ? Outline[k].Title : "(" + Outline[k].Title + ")";
        std::string entry = "<< /Title " + title + " /Parent 3 0 R /Dest [" +
                            std::to_string(firstPage + 2 * (Outline[k].Page - 1)) + " 0 R /XYZ 0 842 0]";
        if (k > 0)
            entry += " /Prev " + std::to_string(self - 1) + " 0 R";
        if (k + 1 < Outline.size())
            entry += " /Next " + std::to_string(self + 1) + " 0 R";
        objects.push_back(entry + " >>");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t k = 0; k < objects.size(); ++k) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace orve::testing
