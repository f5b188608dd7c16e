// The abstract speech back-end and the library-wide speaking state.
//
// A back-end lists the voices of one speech interface, opens one of them,
// speaks asynchronously and reports progress only through GSpeaking and
// GWordPosition, which its engine notifications write on the owner's thread.
// Failures are latched in FError until TakeError reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quelvox.h"

namespace runtime {
struct ScanReading;
}

namespace quelvox {

// 1 while an utterance is being spoken, else 0. Written only by engine
// notifications (and Stop); shared by every back-end.
extern int32_t GSpeaking;
// Offset of the word being spoken in the text handed to the engine.
extern int32_t GWordPosition;

// Dispatches every event waiting in the calling thread's queue, then returns.
void ProcessMessages();

class TSpeechAPI {
public:
    // A back-end's own record of one engine voice.
    struct TVoiceEntry {
        virtual ~TVoiceEntry() = default;
    };

    virtual ~TSpeechAPI();

    TSpeechAPI(const TSpeechAPI &) = delete;
    TSpeechAPI &operator=(const TSpeechAPI &) = delete;

    // Virtual operations, in the order every implementation provides them.
    virtual int32_t GetVolume() = 0;
    virtual int32_t GetSpeed() = 0;
    virtual int32_t GetPitch() = 0;
    virtual void SetVolume(int32_t Value) = 0;
    virtual void SetSpeed(int32_t Value) = 0;
    virtual void SetPitch(int32_t Value) = 0;
    // Base: GSpeaking. An implementation may ask its engine instead.
    virtual int32_t IsSpeaking();
    // Whether the engine's notifications of a text just ended still wait in
    // the thread's queue. Base: no (its notifications end the speaking).
    virtual bool NotificationsWaiting() { return false; }
    // Opens voice Index; on failure latches an error and returns false.
    // Returns false at once while an error is latched.
    virtual bool SelectVoice(int32_t Index) = 0;
    virtual std::string GetVendor() = 0;
    virtual int32_t GetGender() = 0;
    virtual int32_t GetLanguage() = 0;
    virtual std::string GetVoiceId() = 0;
    virtual int32_t GetMinVolume() = 0;
    virtual int32_t GetMaxVolume() = 0;
    virtual int32_t GetMinSpeed() = 0;
    virtual int32_t GetMaxSpeed() = 0;
    virtual int32_t GetMinPitch() = 0;
    virtual int32_t GetMaxPitch() = 0;
    // Hands Text to the open voice and returns at once; Queue false stops
    // what is being said first.
    virtual void Speak(const std::string &Text, bool Queue) = 0;
    virtual void SpeakWide(const std::u16string &Text, bool Queue) = 0;
    // Stops at once and sets GSpeaking to 0; does nothing while an error is latched.
    virtual void Stop() = 0;
    // Speech goes into the new wave file FileName (an existing one is deleted first).
    virtual void BeginFileOutput(const std::string &FileName) = 0;
    // Finishes the file and sends speech to the speakers again.
    virtual void EndFileOutput() = 0;
    // Stops and gives up the open voice.
    virtual void ReleaseVoice() = 0;
    // Scan mode for the texts handed over next (null: off). Base: no scan
    // mode, for back-ends that have none.
    virtual void SetScan(std::shared_ptr<const runtime::ScanReading> Scan) { (void)Scan; }
    // GetPosition in UTF-16 code units of the caller's text (the text being
    // spoken, without what the library put in front). Base: GetPosition, for
    // back-ends whose positions are UTF-16 units already.
    virtual int32_t GetPositionUnicode() { return GetPosition(); }

    bool IsReady() const { return FReady; }
    // Returns the latched error code and clears it.
    int32_t TakeError();
    // GWordPosition while GSpeaking is exactly 1, else 0.
    int32_t GetPosition() const;
    // Index of Name in FVoiceNames ignoring case in the user's locale; -1 when absent.
    int32_t FindVoice(const std::string &Name) const;
    int32_t GetDefaultVolume() const { return FDefaultVolume; }
    int32_t GetDefaultSpeed() const { return FDefaultSpeed; }
    int32_t GetDefaultPitch() const { return FDefaultPitch; }
    // Returns when IsSpeaking gives 0, dispatching the thread's events meanwhile.
    void WaitUntilDone();

    // Characters put in front of the caller's text in the string handed to
    // the engine; subtracted from the positions the SAPI 5 back-end reports.
    int32_t FTextOffset = 0;

protected:
    // The base initialisation: clears the state and resets GSpeaking and GWordPosition.
    TSpeechAPI();

    bool FReady = false;
    std::vector<std::unique_ptr<TVoiceEntry>> FVoices;
    std::vector<std::string> FVoiceNames;
    bool FFileOutput = false;
    int32_t FError = 0;
    int32_t FVolume = 0;
    int32_t FSpeed = 0;
    int32_t FPitch = 0;
    int32_t FVoiceIndex = -1;
    int32_t FDefaultVolume = 0;
    int32_t FDefaultSpeed = 0;
    int32_t FDefaultPitch = 0;

public:
    // Read-only views for the talker and tests.
    const std::vector<std::string> &VoiceNames() const { return FVoiceNames; }
    int32_t VoiceIndex() const { return FVoiceIndex; }
    bool IsFileOutput() const { return FFileOutput; }
    int32_t PeekError() const { return FError; }
};

} // namespace quelvox
