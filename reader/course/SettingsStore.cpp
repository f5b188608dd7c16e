/*
 * Holds the settings in two layers: the profile read once when the store is made, and a map of
 * what this session wrote, which is asked first. A write goes into the map before it goes to the
 * file, so the new value is read back even when the file refuses it. Numbers and booleans are
 * stored as text and pass through the string methods. Trouble with the file goes to one reporting
 * method that prints at most one line for each store.
 */
#include "SettingsStore.h"

#include "profile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cstdio>

// Only declared in the header, so code that uses the store does not have to include profile.h.
struct TSettingsStore::TLoaded {
    platform::profile::TProfile Profile;
};

namespace {

// The map's key for a setting. Lower case makes "Reader" and "READER" one entry, and the line
// break keeps section "ab" with key "c" apart from section "a" with key "bc".
QString Slot(const QString &Section, const QString &Key)
{
    return Section.toLower() + QLatin1Char('\n') + Key.toLower();
}

} // namespace

QString TSettingsStore::DefaultPath()
{
    QString root = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative value.
    if (root.isEmpty() || QDir::isRelativePath(root))
        root = QDir::homePath() + QStringLiteral("/.config");
    return root + QStringLiteral("/ORVE/orve.ini");
}

// Quiet starts the store as if it had already reported, which silences later write failures as
// well as trouble found while reading.
TSettingsStore::TSettingsStore(const QString &FileName, bool Quiet)
    : FFileName(FileName.isEmpty() ? DefaultPath() : FileName), FReported(Quiet)
{
    // Stays an empty profile when the file is missing or cannot be opened, so the read methods can
    // use FLoaded without testing it.
    auto loaded = std::make_shared<TLoaded>();
    const QFileInfo info(FFileName);
    if (info.exists()) {
        QFile file(FFileName);
        if (info.isDir() || !file.open(QIODevice::ReadOnly))
            Report(QStringLiteral("cannot be read; the default settings are used"));
        else {
            const QByteArray bytes = file.readAll();
            loaded->Profile =
                platform::profile::TProfile::LoadFromBytes(std::string_view(bytes.constData(), bytes.size()));
            // The profile is already loaded here: damage leads to a report, not to the loss of the
            // settings that were understood.
            if (const int line = DamagedLine(bytes); line > 0)
                Report(QStringLiteral("is damaged (line %1 is not a setting); the settings it still holds are used, "
                                      "the rest are the defaults")
                           .arg(line));
        }
    }
    FLoaded = std::move(loaded);
}

QString TSettingsStore::ReadString(const QString &Section, const QString &Key, const QString &Default) const
{
    const auto written = FWritten.constFind(Slot(Section, Key));
    if (written != FWritten.constEnd())
        return *written;
    const std::string section = Section.toStdString();
    const std::string key = Key.toStdString();
    // Asked first so that a key present with an empty value gives the empty text, while a missing
    // key gives Default.
    if (!FLoaded->Profile.ValueExists(section, key))
        return Default;
    return QString::fromStdString(FLoaded->Profile.ReadString(section, key, std::string()));
}

int TSettingsStore::ReadInteger(const QString &Section, const QString &Key, int Default) const
{
    const auto value = platform::profile::ParseInteger(ReadString(Section, Key).trimmed().toStdString());
    return value ? *value : Default;
}

int TSettingsStore::ReadInteger(const QString &Section, const QString &Key, int Default, int Min, int Max) const
{
    const int value = ReadInteger(Section, Key, Default);
    // With Default 5 and a range of 1 to 10, a stored 12 gives 5, not 10. Default itself is not
    // checked against the range.
    return value < Min || value > Max ? Default : value;
}

bool TSettingsStore::ReadBool(const QString &Section, const QString &Key, bool Default) const
{
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

bool TSettingsStore::WriteString(const QString &Section, const QString &Key, const QString &Value)
{
    FWritten.insert(Slot(Section, Key), Value);
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    std::string error;
    if (platform::profile::WriteString(FFileName.toStdString(), Section.toStdString(), Key.toStdString(),
                                       Value.toStdString(), &error))
        return true;
    Report(QStringLiteral("cannot be written (%1); the settings are kept until the reader closes")
               .arg(QString::fromStdString(error)));
    return false;
}

bool TSettingsStore::WriteInteger(const QString &Section, const QString &Key, int Value)
{
    return WriteString(Section, Key, QString::number(Value));
}

bool TSettingsStore::WriteBool(const QString &Section, const QString &Key, bool Value)
{
    return WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TSettingsStore::CourseSection(const QString &Folder)
{
    // The canonical path is empty when the folder does not exist; the cleaned absolute path then
    // stands in for it.
    QString path = QFileInfo(Folder).canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    // A hash, because a path may hold "]" or ";" and section names ignore case.
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("Course ") + QString::fromLatin1(hash);
}

int TSettingsStore::DamagedLine(const QByteArray &Bytes)
{
    // UTF-16 is read, never written: the first write says so.
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF"))
        return 0;
    // With the byte order mark left in place, a first line "[Reader]" would not start with "[" and
    // would count as damaged.
    const QByteArray text = Bytes.startsWith("\xEF\xBB\xBF") ? Bytes.mid(3) : Bytes;
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        ++number;
        // Must come before the control character test, or each line of a file with Windows line
        // ends would fail it.
        if (line.endsWith('\r'))
            line.chop(1);
        // The cast keeps the bytes of UTF-8 letters, 0x80 and above, from being taken as negative
        // and so as control characters.
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return number;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        // A setting needs at least one character before its "=": "Speed=3" passes, "=3" and
        // "Speed" do not. A section line needs its "]".
        if (line.startsWith('[') ? !line.contains(']') : line.indexOf('=') <= 0)
            return number;
    }
    return 0;
}

void TSettingsStore::Report(const QString &Message) const
{
    if (FReported)
        return;
    FReported = true;
    std::fprintf(stderr, "orve: settings file %s %s\n", qPrintable(FFileName), qPrintable(Message));
}
