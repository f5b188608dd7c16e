// A document as the reader reads it, cut where a listener would want one
// sound file each: a text file or a page is one section; a PDF is one
// section per chapter of its outline (the whole file when it has none); an
// EPUB book is one section per chapter of its spine.
// No widgets: the quelvox tool and the reader's "save as audio" share it.
#pragma once

#include <string>
#include <vector>

namespace quelvox::tool {

struct TSection {
    std::string Title; // UTF-8; the chapter's title, or "" for a whole document
    std::string Text;  // UTF-8, what the voice is given
};

enum class TDocumentProblem {
    None,
    NotText,      // neither text, nor a page, nor a document kind that is read
    DamagedPdf,   // a PDF that cannot be opened
    LockedPdf,    // a PDF that needs a password
    DamagedEpub,  // an EPUB book that cannot be opened
    NothingToRead // read, but without any words (a PDF of scanned pages)
};

struct TDocument {
    std::vector<TSection> Sections;
    // Sections are a book's chapters: each is its own numbered file.
    bool Chapters = false;
    // The whole document's text, what a rendering of the whole file speaks.
    std::string Whole;
    TDocumentProblem Problem = TDocumentProblem::None;
};

// The document in Bytes; Name is the file's name ("" for standard input),
// which tells a page (.htm, .html) apart.
TDocument ReadDocument(const std::string &Bytes, const std::string &Name);

} // namespace quelvox::tool
