#include "PageHistory.h"

bool TPageHistory::SamePage(const QUrl &A, const QUrl &B)
{
    return A.adjusted(QUrl::RemoveFragment) == B.adjusted(QUrl::RemoveFragment);
}

void TPageHistory::Arrived(const QUrl &Shown, int Step)
{
    // Pages only: going back to a place within a page could repeat what a
    // place link did (a course link opens its document through the place).
    const QUrl page = Shown.adjusted(QUrl::RemoveFragment);
    if (Step != 0) {
        const int to = FIndex + (Step < 0 ? -1 : 1);
        if (to >= 0 && to < Count() && SamePage(FPages[static_cast<size_t>(to)], page)) {
            FIndex = to;
            return;
        }
    }
    if (FIndex >= 0 && SamePage(FPages[static_cast<size_t>(FIndex)], page))
        return;
    FPages.resize(static_cast<size_t>(FIndex + 1));
    FPages.push_back(page);
    if (Count() > MaxPages)
        FPages.erase(FPages.begin());
    FIndex = Count() - 1;
}

QUrl TPageHistory::Target(int Step) const
{
    const int to = FIndex + (Step < 0 ? -1 : 1);
    if (Step == 0 || to < 0 || to >= Count())
        return {};
    return FPages[static_cast<size_t>(to)];
}

QUrl TPageHistory::Current() const
{
    return FIndex >= 0 ? FPages[static_cast<size_t>(FIndex)] : QUrl();
}
