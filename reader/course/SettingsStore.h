// SettingsStore.h - the student's settings, kept between sessions.
//
// One file per user, $XDG_CONFIG_HOME/ORVE/orve.ini (else ~/.config/ORVE/orve.ini),
// read and written with the profile layer, so it is a plain file a teacher
// can read. Never anything in a course folder: courses are often on a shared
// or read-only disk.
//
// A missing file gives the defaults silently. A file that cannot be read, or
// cannot be written, gives the defaults (or keeps the values in memory) and
// one line on stderr for the whole session: the reader never fails because
// of its settings. A damaged file (bytes that are no text, lines that are no
// setting) gives the same line; the settings it still holds are used, each
// checked by its reader as always, so that a stray line does not cost the
// student the course and the place. Values that do not parse, and numbers
// outside their range, read as their default.
//
// Sections in use (keep this list current):
//   [Reader]  Speed, Scan, SizeSteps, Inverted, Skin, SentenceBand,
//             SyllableColours, Language, Voice, LastCourse, OpenFolder (own
//             texts), and the display comfort keys Font, Capitals,
//             LetterSpacing, WordSpacing, LineSpacing, Tint, and
//             RecognizeScannedPages (a scanned PDF recognised as shown)
//   [Course <hash>]  Folder (the course's path, for a human reader), Page,
//             Place: the last page and reading place of one course folder
//   [Book <key>]  File, Page, Word: where the student stopped in a book
//             (TBookPlaces)
#pragma once

#include <QHash>
#include <QString>

#include <memory>

class TSettingsStore {
public:
    // The settings file of this user.
    static QString DefaultPath();

    // A store over FileName (DefaultPath() when empty); reads it at once.
    // Quiet: nothing on stderr (a look at the file before the window, which
    // reports what is wrong with it, opens its own store).
    explicit TSettingsStore(const QString &FileName = QString(), bool Quiet = false);

    QString FileName() const { return FFileName; }

    QString ReadString(const QString &Section, const QString &Key, const QString &Default = QString()) const;
    int ReadInteger(const QString &Section, const QString &Key, int Default) const;
    // Default also for a number outside Min..Max: a value nobody chose is
    // not taken to the nearest limit.
    int ReadInteger(const QString &Section, const QString &Key, int Default, int Min, int Max) const;
    bool ReadBool(const QString &Section, const QString &Key, bool Default) const;

    // Writes at once (the file is replaced atomically). A failure keeps the
    // value for this session and returns false; the first one is reported.
    bool WriteString(const QString &Section, const QString &Key, const QString &Value);
    bool WriteInteger(const QString &Section, const QString &Key, int Value);
    bool WriteBool(const QString &Section, const QString &Key, bool Value);

    // The section that holds what is kept for the course in Folder (its
    // canonical path, so two spellings of one folder share it).
    static QString CourseSection(const QString &Folder);

    // The first line (from 1) of a settings file's Bytes that is no setting,
    // section, comment or blank line, or holds a control character; 0 when
    // every line is one.
    static int DamagedLine(const QByteArray &Bytes);

private:
    void Report(const QString &Message) const;

    QString FFileName;
    // What this session wrote, also when the file refused it.
    QHash<QString, QString> FWritten;
    struct TLoaded;
    std::shared_ptr<const TLoaded> FLoaded;
    mutable bool FReported = false;
};
