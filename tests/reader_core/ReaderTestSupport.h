// What only the reader core tests share: the Qt application made on first
// use, their fixtures, pages loaded straight from a fixture file.
#pragma once

#include "PageDecoder.h"
#include "WebBrowser.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QUrl>

#include <memory>
#include <string>

inline QApplication &TestApp()
{
    static int argc = 1;
    static char name[] = "reader_core_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

inline QString Fixture(const QString &Name)
{
    return orve::testing::QtFixture(QStringLiteral("reader_core"), Name);
}

using orve::testing::RunUntil;

// A page loaded straight from a fixture file (no browser).
inline std::shared_ptr<THtmlDocument> LoadFixture(const QString &Name)
{
    TestApp();
    QFile f(Fixture(Name));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return THtmlDocument::FromHtml(PageDecoder::DecodePage(f.readAll()), QUrl::fromLocalFile(Fixture(Name)));
}

// Visible form of raw text for failure messages.
inline std::string Show(const QString &Text)
{
    QString out = Text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\u23CE"));
    return out.toStdString();
}
