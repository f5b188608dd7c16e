// TextIndex.h - a document's text indexed once, for the questions a reading
// asks on every tick (words, sentences, breaks and images around a position)
// without walking the document.
//
// The text is given raw, one QChar per position: a break is U+2028, U+2029
// or a table marker U+FDD0/U+FDD1, an unread position (an image) is U+FFFC.
// That is what a QTextDocument's toRawText() gives, and what any document
// kind can write for its own text. The answers are those TReadableDocument
// promises.
#pragma once

#include "ReadableDocument.h"

#include <QString>

#include <utility>
#include <vector>

class TTextIndex {
public:
    explicit TTextIndex(QString Raw);

    const QString &Raw() const { return FRaw; }
    int Length() const { return static_cast<int>(FRaw.size()); }

    QString TextOf(int From, int To) const;
    TTextCounts CountsBetween(int From, int To) const;
    int PositionOfTextOffset(int From, int Offset) const;
    std::pair<int, int> WordAt(int Pos) const;
    bool IsBlankWord(int Pos) const;
    // Sentences follow ICU's rules for Italian with its abbreviations
    // ("Sig.", "ecc." end none); breaks end one too. Found on the first
    // question.
    std::pair<int, int> SentenceAt(int Pos) const;

    static bool IsBreak(QChar C);
    static bool IsUnread(QChar C) { return C.unicode() == 0xFFFC; }

private:
    QString FRaw;
    std::vector<int> FWords;            // word starts
    std::vector<int> FImages;           // unread positions
    std::vector<int> FImageAdj;         // FImages[j] - j: text characters before image j
    std::vector<int> FBreaks;           // break positions
    mutable std::vector<int> FSentences; // sentence starts, once asked
};
