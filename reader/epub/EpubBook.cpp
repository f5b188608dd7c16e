/*
 * Turns an EPUB file into chapters, a table of contents and a list of notes on what was left out.
 * Open reads the file, FromBytes opens the archive, and Load follows the chain from container to
 * package to spine, then has ReadNavigation fill FContents. A QString result carries the error
 * message for the user, and an empty one means success; damage to a single chapter becomes a note
 * instead. Links pass through ResolveHref and then the archive's Find, so that chapter paths can
 * be compared exactly.
 */
#include "EpubBook.h"

#include "EpubArchive.h"
#include "HtmlParse.h"
#include "PageDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The small files that say how the book is made (container, package,
// navigation) are never this large.
constexpr qint64 MaxXmlBytes = qint64(16) << 20;
// A damaged book could name thousands of missing files: the student reads
// the first few notes and how many more there were.
constexpr int MaxNotes = 12;

// One entry of the package's manifest, which the spine refers to by id.
struct TItem {
    QString Path; // archive path; empty when the href leaves the book
    // As written in the package, for notes about an item whose Path is empty or that is no page.
    QString Href;
    QString MediaType;
    QStringList Properties;
};

// Whole megabytes, rounded down but at least 1, so that a message does not speak of 0 MB.
QString Mb(qint64 Bytes)
{
    return QString::number(std::max<qint64>(1, Bytes >> 20));
}

// Compares exactly, so MediaType must already be trimmed and in lower case, as Load makes it.
bool IsPageType(const QString &MediaType)
{
    return MediaType == u"application/xhtml+xml" || MediaType == u"text/html";
}

// Empty when the attribute is absent, which callers treat like an empty value. The text is copied
// because the reader's views do not outlive its next step.
QString Attribute(const QXmlStreamReader &Xml, const char *Name)
{
    return Xml.attributes().value(QLatin1String(Name)).toString();
}

// The text of a page's <title>, for a chapter the navigation does not name.
QString PageTitle(const QByteArray &Bytes)
{
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    // Searches the first 64 KB alone, so a long chapter is not decoded whole for its title; a
    // title further down counts as none.
    const QRegularExpressionMatch m = title.match(PageDecoder::DecodePage(Bytes.left(64 * 1024)));
    return m.hasMatch() ? HtmlParse::DecodeEntities(m.captured(1)).simplified() : QString();
}

QString StripTags(const QString &Html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Each tag becomes a space so that "Uno<br/>Due" gives "Uno Due" and not one word. Entities
    // are decoded after the tags are gone, so an escaped "&lt;b&gt;" survives as text.
    return HtmlParse::DecodeEntities(QString(Html).replace(tag, QStringLiteral(" "))).simplified();
}

} // namespace

TEpubBook::~TEpubBook() = default;

// Resolves Href against the folder of From and gives an archive path with its fragment, or nothing
// when it points outside the book. From "OEBPS/text/c1.xhtml", "../img/a%20b.png#x" gives
// "OEBPS/img/a b.png" and "x". Whether such an entry exists is not checked here.
std::optional<std::pair<QString, QString>> TEpubBook::ResolveHref(const QString &From, const QString &Href)
{
    const QString href = Href.trimmed();
    // The fragment is cut off before percent-decoding, so a "%23" in a file name stays part of the
    // path.
    const qsizetype hash = href.indexOf(u'#');
    const QString pathPart = hash < 0 ? href : href.left(hash);
    const QString fragment = hash < 0 ? QString() : QUrl::fromPercentEncoding(href.mid(hash + 1).toUtf8());
    // "#note" points into From itself; an empty href gives From as well.
    if (pathPart.isEmpty())
        return std::make_pair(From, fragment);
    // Another scheme (a web address), a network path or an absolute one
    // names nothing inside the archive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(pathPart).hasMatch() || pathPart.startsWith(u'/') || pathPart.contains(u'\\'))
        return std::nullopt;
    // Decoded before the path is split, so that an encoded "%2E%2E" counts as ".." in the loop
    // below.
    const QString decoded = QUrl::fromPercentEncoding(pathPart.toUtf8());
    const qsizetype slash = From.lastIndexOf(u'/');
    const QString joined = (slash < 0 ? QString() : From.left(slash + 1)) + decoded;
    QStringList parts;
    for (const QString &part : joined.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return std::nullopt; // above the book's root
            parts.removeLast();
            continue;
        }
        parts << part;
    }
    const QString path = parts.join(u'/');
    // Looks again at the decoded path: a backslash written as "%5C" passes the test above and is
    // refused here, and so is a path that came out empty.
    if (!TEpubArchive::SafeName(path))
        return std::nullopt;
    return std::make_pair(path, fragment);
}

// Reads the file within Limits.FileBytes and hands the bytes to FromBytes. On failure the book is
// null and the second member says why.
TEpubOpened TEpubBook::Open(const QString &Path, const TEpubLimits &Limits)
{
    const QString name = QFileInfo(Path).fileName();
    QFile file(Path);
    if (!QFileInfo(Path).isFile() || !file.open(QIODevice::ReadOnly))
        return {nullptr, QString::fromUtf8("Il libro \"%1\" non si può aprire.").arg(name)};
    if (file.size() > Limits.FileBytes)
        return {nullptr, QString::fromUtf8("Il libro \"%1\" è troppo grande per essere aperto (più di %2 MB).")
                             .arg(name, Mb(Limits.FileBytes))};
    // Asks for one byte more than allowed: if the file grew after its size was checked, that extra
    // byte shows it without reading the rest.
    QByteArray bytes = file.read(Limits.FileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {nullptr, QString::fromUtf8("Il libro \"%1\" non si può leggere.").arg(name)};
    if (bytes.size() > Limits.FileBytes)
        return {nullptr, QString::fromUtf8("Il libro \"%1\" è troppo grande per essere aperto (più di %2 MB).")
                             .arg(name, Mb(Limits.FileBytes))};
    return FromBytes(std::move(bytes), name, Limits);
}

// Builds the book from archive bytes; Name serves the messages and, when the package gives no
// title, the title.
TEpubOpened TEpubBook::FromBytes(QByteArray Archive, const QString &Name, const TEpubLimits &Limits)
{
    std::unique_ptr<TEpubBook> book(new TEpubBook());
    book->FLimits = Limits;
    book->FArchive = TEpubArchive::Open(std::move(Archive));
    if (!book->FArchive)
        return {nullptr,
                QString::fromUtf8("Il file \"%1\" non è un libro EPUB leggibile: l'archivio è danneggiato.").arg(Name)};
    const QString problem = book->Load(Name);
    if (!problem.isEmpty())
        return {nullptr, problem};
    // Trimmed after Load, when no more notes are added. With 15 notes the first 12 stay and one
    // line speaks of 3 more.
    if (book->FNotes.size() > MaxNotes) {
        const qsizetype more = book->FNotes.size() - MaxNotes;
        book->FNotes = book->FNotes.mid(0, MaxNotes);
        book->FNotes << QString::fromUtf8("…e altre %1 parti del libro saltate.").arg(more);
    }
    return {std::move(book), QString()};
}

// Reads one of the book's structural files into Out. Returns an empty string when it worked, else
// the message that ends the opening, because without these files there are no chapters to find.
QString TEpubBook::ReadXml(const QString &Path, QByteArray *Out, const QString &Name)
{
    switch (FArchive->Read(Path, std::min(MaxXmlBytes, FLimits.EntryBytes), Out)) {
    case TEpubArchive::TRead::Ok:
        return {};
    case TEpubArchive::TRead::Missing:
        return QString::fromUtf8("Il libro \"%1\" è incompleto: manca il file \"%2\".").arg(Name, Path);
    case TEpubArchive::TRead::TooLarge:
        return QString::fromUtf8("Il libro \"%1\" è danneggiato: il file \"%2\" è troppo grande.").arg(Name, Path);
    case TEpubArchive::TRead::Encrypted:
        return QString::fromUtf8("Il libro \"%1\" è protetto e non si può leggere.").arg(Name);
    case TEpubArchive::TRead::Damaged:
        break;
    }
    return QString::fromUtf8("Il libro \"%1\" è danneggiato: il file \"%2\" non si può leggere.").arg(Name, Path);
}

// Fills FNotes, FTitle, FChapters and FContents in an order that matters: the manifest must be
// known before the spine can be followed, the chapters before the navigation can point at them,
// and the navigation before chapters get their titles. Returns an empty string on success.
QString TEpubBook::Load(const QString &Name)
{
    for (const QString &refused : FArchive->RefusedNames())
        FNotes << QString::fromUtf8("Il file \"%1\" ha un nome che esce dal libro: non viene letto.").arg(refused);

    // The container names the package.
    const QString container = FArchive->Find(QStringLiteral("META-INF/container.xml"));
    if (container.isEmpty())
        return QString::fromUtf8("Il libro \"%1\" è incompleto: manca il file META-INF/container.xml.").arg(Name);
    QByteArray bytes;
    QString problem = ReadXml(container, &bytes, Name);
    if (!problem.isEmpty())
        return problem;
    QString packageName;
    {
        // The package of the book's own kind, else the first one named.
        QXmlStreamReader xml(bytes);
        QString first;
        // Stops at the first rootfile of the package type. Names are compared without their
        // namespace prefix.
        while (!xml.atEnd() && packageName.isEmpty()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != u"rootfile")
                continue;
            const QString path = Attribute(xml, "full-path");
            if (path.isEmpty())
                continue;
            if (Attribute(xml, "media-type") == u"application/oebps-package+xml")
                packageName = path;
            else if (first.isEmpty())
                first = path;
        }
        if (packageName.isEmpty())
            packageName = first;
        // Damage to the container matters only if it hid the package: a name read before the error
        // is still used.
        if (packageName.isEmpty() && xml.hasError())
            return QString::fromUtf8("Il libro \"%1\" è danneggiato: il file META-INF/container.xml non si può "
                                     "leggere.")
                .arg(Name);
    }
    if (packageName.isEmpty())
        return QString::fromUtf8("Il libro \"%1\" non dice quale sia il suo pacchetto (META-INF/container.xml).")
            .arg(Name);
    // Tested apart from the lookup below, since Find gives an empty name both for a refused entry
    // and for a missing one, and the two deserve different messages.
    if (!TEpubArchive::SafeName(packageName))
        return QString::fromUtf8("Il libro \"%1\" indica un pacchetto fuori dal libro (\"%2\"): non viene letto.")
            .arg(Name, packageName);
    const QString package = FArchive->Find(packageName);
    if (package.isEmpty())
        return QString::fromUtf8("Il libro \"%1\" è incompleto: manca il pacchetto \"%2\".").arg(Name, packageName);
    problem = ReadXml(package, &bytes, Name);
    if (!problem.isEmpty())
        return problem;

    // The package: title, manifest, spine.
    QHash<QString, TItem> items;
    QStringList spine;
    QString tocId;
    // Set at the closing tag of the spine. An XML error after that point is tolerated, because the
    // reading order is already complete; one before it could have cut chapters off.
    bool spineSeen = false;
    {
        QXmlStreamReader xml(bytes);
        bool inMetadata = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == u"metadata")
                inMetadata = false;
            if (xml.isEndElement() && xml.name() == u"spine")
                spineSeen = true;
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"metadata") {
                inMetadata = true;
            } else if (inMetadata && xml.name() == u"title" && FTitle.isEmpty()) {
                // Child elements are included because readElementText otherwise raises an error on
                // markup inside the title. The first title that is not empty is kept.
                FTitle = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            } else if (xml.name() == u"item") {
                TItem item;
                item.Href = Attribute(xml, "href");
                item.MediaType = Attribute(xml, "media-type").trimmed().toLower();
                item.Properties = Attribute(xml, "properties").split(u' ', Qt::SkipEmptyParts);
                // An href that leaves the book leaves Path empty, and the spine loop reports it if
                // a chapter needs it.
                if (const auto resolved = ResolveHref(package, item.Href))
                    item.Path = resolved->first;
                const QString id = Attribute(xml, "id");
                // The first item of a repeated id wins; one without an id cannot be named by the
                // spine and is dropped.
                if (!id.isEmpty() && !items.contains(id))
                    items.insert(id, item);
            } else if (xml.name() == u"spine") {
                tocId = Attribute(xml, "toc");
            } else if (xml.name() == u"itemref") {
                spine << Attribute(xml, "idref");
            }
        }
        if (xml.hasError() && !spineSeen)
            return QString::fromUtf8("Il libro \"%1\" è danneggiato: il pacchetto \"%2\" non si può leggere.")
                .arg(Name, package);
    }
    // Falls back on the file name without its last suffix: "storia.v2.epub" becomes "storia.v2".
    if (FTitle.isEmpty())
        FTitle = QFileInfo(Name).completeBaseName();

    // The chapters in spine order; what cannot be read is skipped.
    qint64 total = 0;
    // Archive paths already read as chapters, so that a page the spine names twice is read once.
    QStringList taken;
    for (const QString &idref : spine) {
        const auto found = items.constFind(idref);
        if (found == items.constEnd()) {
            FNotes << QString::fromUtf8("Il capitolo \"%1\" non è nell'elenco dei file del libro: è stato saltato.")
                          .arg(idref);
            continue;
        }
        const TItem &item = *found;
        if (item.Path.isEmpty()) {
            FNotes << QString::fromUtf8("Il capitolo \"%1\" è fuori dal libro: è stato saltato.").arg(item.Href);
            continue;
        }
        if (!IsPageType(item.MediaType)) {
            // A picture in the spine is passed over without a note, as it has no text to read.
            if (!item.MediaType.startsWith(u"image/"))
                FNotes << QString::fromUtf8("Il capitolo \"%1\" non è una pagina: è stato saltato.").arg(item.Href);
            continue;
        }
        // From here on the path has the archive's own spelling, which is what ChapterOf compares
        // with.
        const QString path = FArchive->Find(item.Path);
        if (path.isEmpty()) {
            FNotes << QString::fromUtf8("Il capitolo \"%1\" manca nel libro: è stato saltato.").arg(item.Path);
            continue;
        }
        if (taken.contains(path))
            continue;
        // What remains of the whole book's allowance. The smaller of this and the limit per entry
        // caps the read, and the TooLarge case below tells from cap which of the two was hit.
        const qint64 left = FLimits.BookBytes - total;
        const qint64 cap = std::min(FLimits.EntryBytes, left);
        TEpubChapter chapter;
        chapter.Path = path;
        switch (FArchive->Read(path, cap, &chapter.Bytes)) {
        case TEpubArchive::TRead::Ok:
            // Counted before the chapter is moved away, since its bytes are gone from here
            // afterwards.
            total += chapter.Bytes.size();
            taken << path;
            FChapters.push_back(std::move(chapter));
            break;
        case TEpubArchive::TRead::Missing:
            FNotes << QString::fromUtf8("Il capitolo \"%1\" manca nel libro: è stato saltato.").arg(path);
            break;
        case TEpubArchive::TRead::TooLarge:
            // With a book limit of 100 MB, 90 of them used and 50 allowed per entry, cap is 10 MB:
            // exceeding it means the book is too large, and opening fails. With cap equal to the
            // entry limit just this chapter is skipped.
            if (cap < FLimits.EntryBytes)
                return QString::fromUtf8("Il libro \"%1\" è troppo grande per essere letto (più di %2 MB di testo).")
                    .arg(Name, Mb(FLimits.BookBytes));
            FNotes << QString::fromUtf8("Il capitolo \"%1\" è troppo grande (più di %2 MB): è stato saltato.")
                          .arg(path, Mb(FLimits.EntryBytes));
            break;
        case TEpubArchive::TRead::Encrypted:
            FNotes << QString::fromUtf8("Il capitolo \"%1\" è protetto: è stato saltato.").arg(path);
            break;
        case TEpubArchive::TRead::Damaged:
            FNotes << QString::fromUtf8("Il capitolo \"%1\" è danneggiato: è stato saltato.").arg(path);
            break;
        }
    }
    if (FChapters.empty())
        return QString::fromUtf8("Il libro \"%1\" non ha capitoli da leggere.").arg(Name);

    // The navigation: EPUB 3's nav document, else EPUB 2's NCX.
    QString navPath;
    QString ncxPath;
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        if (it->Path.isEmpty())
            continue;
        if (it->Properties.contains(QStringLiteral("nav")) && navPath.isEmpty())
            navPath = it->Path;
        // QHash gives its items in no fixed order, so the id named by the spine's toc attribute
        // replaces any other NCX already found, while an item known by media type alone just fills
        // an empty place.
        if ((it.key() == tocId || it->MediaType == u"application/x-dtbncx+xml") &&
            (ncxPath.isEmpty() || it.key() == tocId))
            ncxPath = it->Path;
    }
    // Has to follow the chapter loop: links to pages that are not in FChapters are dropped.
    ReadNavigation(navPath, ncxPath);

    // Titles: the navigation's first line for the chapter, else its own.
    for (size_t c = 0; c < FChapters.size(); ++c) {
        TEpubChapter &chapter = FChapters[c];
        // Takes the first contents entry with a title that leads to this chapter, even one that
        // points to a fragment inside it.
        const auto named = std::find_if(FContents.begin(), FContents.end(), [c](const TEpubContentsEntry &E) {
            return E.Chapter == static_cast<int>(c) && !E.Title.isEmpty();
        });
        if (named != FContents.end())
            chapter.Title = named->Title;
        if (chapter.Title.isEmpty())
            chapter.Title = PageTitle(chapter.Bytes);
        if (chapter.Title.isEmpty())
            chapter.Title = QString::fromUtf8("Capitolo %1").arg(c + 1);
    }
    // Without usable navigation the chapters themselves become a flat table of contents. This
    // comes after the titles are settled because it copies them.
    if (FContents.empty())
        for (size_t c = 0; c < FChapters.size(); ++c)
            FContents.push_back({FChapters[c].Title, static_cast<int>(c), QString(), 0});
    return {};
}

// Fills FContents from the nav document or, when that yields no entry, from the NCX. Failures are
// silent: Load makes a list from the chapters if FContents stays empty.
void TEpubBook::ReadNavigation(const QString &NavPath, const QString &NcxPath)
{
    // Adds one line of the contents, unless its link leaves the book or leads to something that is
    // not a loaded chapter. Href is relative to From, the navigation file itself, not to the
    // package.
    const auto add = [this](const QString &From, const QString &Href, const QString &Title, int Depth) {
        const auto target = ResolveHref(From, Href);
        if (!target)
            return;
        const int chapter = ChapterOf(FArchive->Find(target->first));
        if (chapter < 0)
            return;
        FContents.push_back({Title, chapter, target->second, std::max(0, Depth)});
    };
    QByteArray bytes;
    const QString nav = NavPath.isEmpty() ? QString() : FArchive->Find(NavPath);
    if (!nav.isEmpty() &&
        FArchive->Read(nav, std::min(MaxXmlBytes, FLimits.EntryBytes), &bytes) == TEpubArchive::TRead::Ok) {
        // A nav document is a page: read as the reader reads pages, so that
        // one that is not well-formed XML still gives its links.
        const QString html = PageDecoder::DecodePage(bytes);
        const std::vector<HtmlParse::TElement> elements = HtmlParse::Parse(html);
        // The first nav element stands in until one marked "toc" is found, which wins and ends the
        // search; a nav for landmarks or pages may come before it.
        int navAt = -1;
        for (size_t k = 0; k < elements.size(); ++k) {
            if (elements[k].Tag != u"NAV")
                continue;
            bool toc = false;
            // The ending of the name is tested so that "epub:type" matches whatever its prefix,
            // and the value is split because it may hold several words.
            for (const auto &[name, value] : elements[k].Attributes)
                if (name.endsWith(QStringLiteral("type")) && value.split(u' ').contains(QStringLiteral("toc")))
                    toc = true;
            if (toc || navAt < 0)
                navAt = static_cast<int>(k);
            if (toc)
                break;
        }
        // Climbs from Element to the root, tells whether Ancestor was met, and counts the lists
        // passed on the way. A link in a list nested in another gives 2, which the caller turns
        // into depth 1. Lists around Ancestor itself are not counted.
        const auto inside = [&elements](int Element, int Ancestor, int *Lists) {
            *Lists = 0;
            for (int p = elements[static_cast<size_t>(Element)].Parent; p >= 0;
                 p = elements[static_cast<size_t>(p)].Parent) {
                if (p == Ancestor)
                    return true;
                if (elements[static_cast<size_t>(p)].Tag == u"OL" || elements[static_cast<size_t>(p)].Tag == u"UL")
                    ++*Lists;
            }
            return false;
        };
        // Goes on to the end of the page; links that come after the nav are rejected by the climb
        // through their parents.
        if (navAt >= 0)
            for (size_t k = static_cast<size_t>(navAt) + 1; k < elements.size(); ++k) {
                const HtmlParse::TElement &e = elements[k];
                int lists = 0;
                if (e.Tag != u"A" || !inside(static_cast<int>(k), navAt, &lists))
                    continue;
                QString href;
                QString title;
                for (const auto &[name, value] : e.Attributes) {
                    if (name == u"href")
                        href = value;
                    else if (name == u"title")
                        title = value.simplified();
                }
                // A link that holds just a picture has no text, so its title attribute takes over.
                const QString text = StripTags(html.mid(e.TagEnd, e.ContentEnd - e.TagEnd));
                if (!href.isEmpty())
                    add(nav, href, text.isEmpty() ? title : text, lists - 1);
            }
        // A nav that gave no entry does not end the search: the NCX is tried next.
        if (!FContents.empty())
            return;
    }
    const QString ncx = NcxPath.isEmpty() ? QString() : FArchive->Find(NcxPath);
    if (ncx.isEmpty() ||
        FArchive->Read(ncx, std::min(MaxXmlBytes, FLimits.EntryBytes), &bytes) != TEpubArchive::TRead::Ok)
        return;
    QXmlStreamReader xml(bytes);
    // The first navPoint raises this to 0, the depth of a top-level entry; each closing navPoint
    // lowers it again.
    int depth = -1;
    bool inMap = false;
    QString label;
    // Stops at the end or at the first XML error; entries found before an error are kept.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (xml.name() == u"navPoint")
                --depth;
            else if (xml.name() == u"navMap")
                inMap = false;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"navMap") {
            inMap = true;
        } else if (inMap && xml.name() == u"navPoint") {
            ++depth;
            // A new point must not inherit the label of the one before it, and the test for an
            // empty label below relies on this.
            label.clear();
        } else if (inMap && xml.name() == u"text" && depth >= 0 && label.isEmpty()) {
            label = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        } else if (inMap && xml.name() == u"content" && depth >= 0) {
            // The entry is added as soon as the target is met, with the label read so far, so in
            // an NCX the label has to precede the content element. Nested points follow later,
            // which puts parents before their children.
            add(ncx, Attribute(xml, "src"), label, depth);
        }
    }
}

// Compares exactly, letter case included, so Path must come from the archive's Find. Gives -1 for
// an empty path or a page that is not a chapter.
int TEpubBook::ChapterOf(const QString &Path) const
{
    if (Path.isEmpty())
        return -1;
    for (size_t c = 0; c < FChapters.size(); ++c)
        if (FChapters[c].Path == Path)
            return static_cast<int>(c);
    return -1;
}

// The bytes of any entry of the book. Chapters come from the copy loaded at opening; everything
// else is inflated anew on each call, under the limit per entry and outside the book's total.
// Missing, protected, damaged and oversized entries all give nothing.
std::optional<QByteArray> TEpubBook::Resource(const QString &Path) const
{
    const QString found = FArchive->Find(Path);
    if (found.isEmpty())
        return std::nullopt;
    const int chapter = ChapterOf(found);
    if (chapter >= 0)
        return FChapters[static_cast<size_t>(chapter)].Bytes;
    QByteArray bytes;
    if (FArchive->Read(found, FLimits.EntryBytes, &bytes) != TEpubArchive::TRead::Ok)
        return std::nullopt;
    return bytes;
}
