// A stand-in for the reader's window: real widgets following the engine's
// signals, the engine's own 5 ms loop, and the real speech library set up
// from a temporary SPEECH.CFG with the Italian espeak-ng voice.
#pragma once

#include "DisplayControls.h"
#include "ReaderTestSupport.h"
#include "ReadingEngine.h"

#include "quelvox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

class TTestForm {
public:
    TTestForm()
    {
        QObject::connect(&ReaderTimer, &QTimer::timeout, [this] { ++Ticks; });
        QObject::connect(&Engine, &TReadingEngine::Failed, [this](const QString &Message) { Errors << Message; });
        QObject::connect(&Engine, &TReadingEngine::PlayEnabledChanged,
                         [this](bool Enabled) { ButtonPlay.setEnabled(Enabled); });
        QObject::connect(&Engine, &TReadingEngine::TextHanded, [this](const QString &Text) { Handed << Text; });
        QObject::connect(&Engine, &TReadingEngine::ReadingEnded, [this] { ++Ended; });
        QObject::connect(&Engine, &TReadingEngine::NothingToRead, [this] { ++NothingRead; });
        QObject::connect(&Browser, &TWebBrowser::DocumentComplete, [this](const QUrl &) { ++Loaded; });
    }
    ~TTestForm() { QV_StopTalk(); }

    // Shows a fixture page and takes its document, as the page-loaded step does.
    bool Load(const QString &Page)
    {
        const int before = Loaded;
        Browser.Navigate(QFileInfo(Page).isAbsolute() ? Page : Fixture(Page));
        if (!RunUntil([&] { return Loaded > before; }))
            return false;
        Engine.PageLoaded(Browser.Document());
        Display.SetDocument(Browser.Document());
        return true;
    }

    bool WaitTalking()
    {
        return RunUntil([] { return (QV_IsTalking() & 0xFF) != 0; });
    }
    bool WaitEnded(int Before)
    {
        return RunUntil([&] { return Ended > Before; });
    }

    TWebBrowser Browser;
    QPushButton ButtonPlay;
    QStringList Handed; // every text handed to the voice, as the engine signals it
    TReadingEngine Engine;
    const QTimer &ReaderTimer = Engine.Timer();
    // The window's hold and go on: a running reading waits at its word while
    // the page changes its look, then reads on from it.
    TDisplayControls Display{[this] { return Engine.Hold(); }, [this] { Engine.GoOn(); }};
    int Ticks = 0;
    int Ended = 0;
    int NothingRead = 0; // Play found no word to read
    int Loaded = 0;
    QStringList Errors;
};

// One speech engine for the whole test program, from a private drive root.
class TSpeechEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(FRoot.isValid());
        QDir(FRoot.path()).mkpath(QStringLiteral("ZORVELLA"));
        QFile cfg(FRoot.path() + QStringLiteral("/ZORVELLA/SPEECH.CFG"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n");
        cfg.close();
        qputenv("QUELVOX_ROOT", FRoot.path().toLocal8Bit());
        Ready() = (QV_CreateSpeechEngine() & 0xFF) != 0;
    }
    // Tests that need the voice assert this; the others run without it.
    static bool &Ready()
    {
        static bool ready = false;
        return ready;
    }
    void TearDown() override { QV_DestroySpeechEngine(); }

private:
    QTemporaryDir FRoot;
};
