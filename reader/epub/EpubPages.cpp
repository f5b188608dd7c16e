/*
 * Turns chapters into addresses and addresses back into archive paths. UrlOf builds an address
 * under this book's own host and PathOf undoes it. ChapterOf, Read and Decide all go through
 * PathOf, so an address with another host ends as -1, nothing or a refusal before the book is
 * asked.
 */
#include "EpubPages.h"

#include <atomic>

namespace {
std::atomic<int> GBooksOpened{0};
}

// The host is lower case because QUrl lowers hosts and PathOf compares exactly.
TEpubPages::TEpubPages(std::shared_ptr<const TEpubBook> Book)
    : FBook(std::move(Book)), FHost(QStringLiteral("libro%1").arg(++GBooksOpened))
{}

QUrl TEpubPages::UrlOf(int Chapter, const QString &Fragment) const
{
    QUrl url;
    url.setScheme(QLatin1String(Scheme));
    url.setHost(FHost);
    // Chapter must be a valid index, else at() throws. DecodedMode keeps a "%" in a file name
    // literal, matching PathOf's FullyDecoded.
    url.setPath(u'/' + FBook->Chapters().at(static_cast<size_t>(Chapter)).Path, QUrl::DecodedMode);
    if (!Fragment.isEmpty())
        url.setFragment(Fragment, QUrl::DecodedMode);
    return url;
}

bool TEpubPages::Serves(const QUrl &Url) const
{
    // The host is not checked, so another book's address still reaches Decide's message.
    return Url.scheme().compare(QLatin1String(Scheme), Qt::CaseInsensitive) == 0;
}

std::optional<QString> TEpubPages::PathOf(const QUrl &Url) const
{
    if (!Serves(Url) || Url.host() != FHost)
        return std::nullopt;
    QString path = Url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

int TEpubPages::ChapterOf(const QUrl &Url) const
{
    const std::optional<QString> path = PathOf(Url);
    return path ? FBook->ChapterOf(*path) : -1;
}

std::optional<QByteArray> TEpubPages::Read(const QUrl &Url) const
{
    const std::optional<QString> path = PathOf(Url);
    if (!path)
        return std::nullopt;
    return FBook->Resource(*path);
}

CourseLinks::TDecision TEpubPages::Decide(const QUrl &Url) const
{
    CourseLinks::TDecision decision;
    const std::optional<QString> path = PathOf(Url);
    if (!path) {
        decision.Action = CourseLinks::TAction::Refuse;
        decision.Message = QString::fromUtf8("Questa pagina è di un altro libro, che ora non è aperto.");
    } else if (FBook->ChapterOf(*path) < 0 && !FBook->Resource(*path)) {
        decision.Action = CourseLinks::TAction::Refuse;
        decision.Message = QString::fromUtf8("La pagina \"%1\" non si trova nel libro.").arg(*path);
    }
    return decision;
}
