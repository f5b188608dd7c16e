// A stand-in for the reader's window: real widgets behind IReaderForm, the
// 5 ms ReaderTimer driving the engine, and the real speech library set up
// from a temporary SPEECH.CFG with the Italian espeak-ng voice.
#pragma once

#include "DisplayControls.h"
#include "ReaderTestSupport.h"
#include "ReadingEngine.h"

#include "quelvox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

class TTestForm : public IReaderForm {
public:
    TTestForm()
    {
        Velocita.setRange(-1000, 1000);
        SpinEdit1.setRange(-1000, 100000);
        ReaderTimer.setInterval(5);
        ReaderTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ReaderTimer, &QTimer::timeout, [this] {
            ++Ticks;
            try {
                Engine.ReaderEvent();
            } catch (const THtmlError &e) {
                Errors << QString::fromStdString(e.what());
            }
        });
        QObject::connect(&Engine, &TReadingEngine::ReadingEnded, [this] { ++Ended; });
        QObject::connect(&Browser, &TWebBrowser::DocumentComplete, [this](const QUrl &) { ++Loaded; });
    }
    ~TTestForm() override
    {
        ReaderTimer.stop();
        QV_StopTalk();
    }

    void SetPlayEnabled(bool Enabled) override { ButtonPlay.setEnabled(Enabled); }
    void SetReaderTimerEnabled(bool Enabled) override
    {
        if (Enabled && !ReaderTimer.isActive())
            ReaderTimer.start();
        else if (!Enabled)
            ReaderTimer.stop();
    }
    int VelocitaValue() override { return Velocita.value(); }
    bool ScanditoChecked() override { return CheckScandito.isChecked(); }
    int SpinEdit1Value() override { return SpinEdit1.value(); }
    void AddSpokenText(const QString &Text) override { SpokenLog.appendPlainText(Text); }
    void SetLastSpokenText(const QString &Text) override
    {
        Memo1.clear();
        Memo1.appendPlainText(Text);
    }

    // Shows a fixture page and takes its document, as the page-loaded step does.
    bool Load(const QString &Page)
    {
        const int before = Loaded;
        Browser.Navigate(Fixture(Page));
        if (!RunUntil([&] { return Loaded > before; }))
            return false;
        Engine.PageLoaded(Browser.Document());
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
    QSpinBox Velocita;
    QCheckBox CheckScandito{QStringLiteral("Scandito")};
    QSpinBox SpinEdit1;
    QPlainTextEdit SpokenLog; // spSkinMemo1
    QPlainTextEdit Memo1;
    QTimer ReaderTimer;
    TReadingEngine Engine{*this};
    TDisplayControls Display{Engine, *this};
    int Ticks = 0;
    int Ended = 0;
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
