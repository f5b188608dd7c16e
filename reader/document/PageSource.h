// PageSource.h - pages and pictures that do not lie in files of their own.
//
// An e-book keeps its chapters and pictures inside one archive. The browser
// and the page's text document ask a source for the bytes of an address of
// its own (its scheme) instead of opening a file; everything else, the page
// decoding included, stays as for a page of the course.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

class IPageSource {
public:
    virtual ~IPageSource() = default;
    // Whether Url is one of this source's addresses (a page or a picture).
    virtual bool Serves(const QUrl &Url) const = 0;
    // The bytes at Url (no fragment); nothing when the source has none there.
    virtual std::optional<QByteArray> Read(const QUrl &Url) const = 0;
};
