// EpubPages.h - an open book's chapters and pictures as addresses the
// browser shows, "epub://<book>/<path in the archive>".
//
// Each book opened gets its own host, so that an address kept from another
// book (the page history) never shows this one's pages. Links between the
// book's pages stay in the book; an address of the book that names nothing
// in it is refused with a message, as a missing course page is.
#pragma once

#include "CourseLinks.h"
#include "EpubBook.h"
#include "PageSource.h"

#include <QString>
#include <QUrl>

#include <memory>

class TEpubPages : public IPageSource {
public:
    explicit TEpubPages(std::shared_ptr<const TEpubBook> Book);

    static constexpr const char *Scheme = "epub";

    const TEpubBook &Book() const { return *FBook; }
    std::shared_ptr<const TEpubBook> SharedBook() const { return FBook; }
    // The address of a chapter, at a place within it when Fragment is given.
    QUrl UrlOf(int Chapter, const QString &Fragment = QString()) const;
    // The chapter Url shows; -1 when it is none of this book's.
    int ChapterOf(const QUrl &Url) const;
    // What following a link to Url does (Url is one that Serves()).
    CourseLinks::TDecision Decide(const QUrl &Url) const;

    // ---- IPageSource: every book's addresses; only this book's are read ----
    bool Serves(const QUrl &Url) const override;
    std::optional<QByteArray> Read(const QUrl &Url) const override;

private:
    std::optional<QString> PathOf(const QUrl &Url) const;
    std::shared_ptr<const TEpubBook> FBook;
    QString FHost;
};
