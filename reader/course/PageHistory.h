// PageHistory.h - back and forward between the pages the student visited.
//
// A list of pages (addresses without their place) and the one shown.
// Visiting a page from the middle of the list drops the pages after it, as a
// browser does. A move within the page shown (a place in it, a link that
// opens a course document) adds nothing, so Back always leaves the page.
//
// Going back is two steps, so that a navigation that does not happen (a link
// refused, a page that cannot be shown) does not move the history: Target()
// names where Back or Forward would go; Arrived() with that address moves
// there, and any other arrival is a new visit.
#pragma once

#include <QUrl>

#include <vector>

class TPageHistory {
public:
    // A page was shown; Step is -1 or +1 when it came from Back or Forward,
    // 0 for any other navigation.
    void Arrived(const QUrl &Shown, int Step = 0);
    // Where Back (-1) or Forward (+1) goes; empty when there is nothing.
    QUrl Target(int Step) const;
    bool CanGoBack() const { return FIndex > 0; }
    bool CanGoForward() const { return FIndex + 1 < static_cast<int>(FPages.size()); }
    QUrl Current() const;
    int Count() const { return static_cast<int>(FPages.size()); }

    // A long session keeps only this many pages.
    static constexpr int MaxPages = 200;

private:
    static bool SamePage(const QUrl &A, const QUrl &B);
    std::vector<QUrl> FPages;
    int FIndex = -1;
};
