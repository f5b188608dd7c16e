// Feeds arbitrary link text through the reader's course-link rule and the
// data-folder resolution (exact name, else without regard to letter case).
// Whatever the link says, a document that is accepted is a regular file
// inside the data folder.
#include "CourseFiles.h"
#include "shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

struct TCourse {
    QTemporaryDir Root;
    QString Data;
    QString CanonicalData;
    QUrl Page;

    TCourse()
    {
        Data = Root.path() + QStringLiteral("/DATI");
        QDir().mkpath(Data + QStringLiteral("/sub"));
        for (const char *name : {"/scheda.txt", "/Scheda.TXT", "/sub/annidato.txt", "/../segreto.txt"}) {
            QFile file(Data + QString::fromLatin1(name));
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        QFile::link(Root.path() + QStringLiteral("/segreto.txt"), Data + QStringLiteral("/fuori.txt"));
        QFile::link(Root.path(), Data + QStringLiteral("/esterno"));
        CanonicalData = QFileInfo(Data).canonicalFilePath();
        Page = QUrl::fromLocalFile(Root.path() + QStringLiteral("/index.htm"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static TCourse course;
    const QString href = QString::fromUtf8(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const QString text = platform::shell::UrlText(course.Page.resolved(QUrl(href)));
    const QString name = platform::shell::ExtractDocumentName(text);
    if (!text.contains(u'#') && !name.isEmpty())
        std::abort();
    // The name as the link gives it, and the raw input as a name.
    for (const QString &candidate : {name, href}) {
        const auto document = CourseFiles::ResolveDocument(course.Data, candidate);
        if (document.Refusal == platform::shell::TRefusal::None &&
            (!document.Path.startsWith(course.CanonicalData + u'/') || !QFileInfo(document.Path).isFile()))
            std::abort();
    }
    return 0;
}
