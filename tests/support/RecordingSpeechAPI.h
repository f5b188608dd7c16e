// A back-end for tests: it lists configured voice names, keeps the values it
// is given within configured ranges, and records every operation it receives.
//
// Speaking sets GSpeaking to 1 and, unless told otherwise, posts the end of
// the utterance to the owner's queue, the way a real engine's notification
// arrives: WaitUntilDone (which processes the queue) then returns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SapiWrap.h"
#include "messages.h"
#include "scan_text.h"

namespace quelvox::testing {

class RecordingSpeechAPI : public TSpeechAPI {
public:
    struct TOptions {
        std::vector<std::string> VoiceNames;
        // Ranges the back-end reports for every voice and clamps to.
        int32_t MinVolume = 0, MaxVolume = 100;
        int32_t MinSpeed = -10, MaxSpeed = 10;
        int32_t MinPitch = -10, MaxPitch = 10;
        // Values a voice starts with once selected.
        int32_t DefaultVolume = 100, DefaultSpeed = 0, DefaultPitch = 0;
        // Non-zero: construction fails with this code (IsReady false).
        int32_t FailConstruction = 0;
        // Non-zero: SelectVoice of a valid index fails with this code.
        int32_t FailSelectVoice = 0;
        // Answers of the voice queries while a voice is selected.
        std::string Vendor = "Recording";
        int32_t Gender = 1;
        int32_t Language = 1040;
        std::string VoiceId = "recording-voice";
        // True: Speak posts the end of the utterance to the owner's queue.
        // False: the utterance lasts until a test calls FinishSpeaking.
        bool EndThroughQueue = true;
        // Written to GWordPosition when an utterance starts.
        int32_t StartPosition = 0;
        // A name for this back-end in the shared log ("SAPI5", "SAPI4").
        std::string Tag;
        // When set, every call is also appended here as "Tag.Call", so a
        // test can see the order of calls across several back-ends.
        std::shared_ptr<std::vector<std::string>> SharedLog;
        // Record IsSpeaking polls (consecutive polls are recorded once).
        bool RecordPolls = false;
        // True: each Speak/SpeakWide starts with FTextOffset 0, as a back-end
        // that puts nothing of its own in front of the text does.
        bool ResetTextOffset = true;
        // Operations that fail, by name ("Speak", "Stop", "SetVolume",
        // "ReleaseVoice", "BeginFileOutput", ...): each latches its code.
        std::map<std::string, int32_t> FailCalls;
    };

    explicit RecordingSpeechAPI(TOptions Options) : FOptions(std::move(Options))
    {
        Record("Create");
        if (FOptions.FailConstruction != 0) {
            FError = FOptions.FailConstruction;
            return;
        }
        for (const std::string &name : FOptions.VoiceNames) {
            FVoices.push_back(std::make_unique<TVoiceEntry>());
            FVoiceNames.push_back(name);
        }
        FReady = true;
    }

    ~RecordingSpeechAPI() override
    {
        Record("Destroy");
        if (FFileOutput)
            FFileOutput = false;
        FVoiceIndex = -1;
    }

    // Every call in order, e.g. "SetVolume(80)", "Speak(\Pw text,false)".
    std::vector<std::string> Calls;
    // The last text received by Speak (UTF-8) or SpeakWide (as UTF-16).
    std::string LastText;
    std::u16string LastWideText;
    // The scan mode the last text was handed over in (null: none).
    std::shared_ptr<const runtime::ScanReading> LastScan;
    std::shared_ptr<const runtime::ScanReading> FScanNow;

    const TOptions &Options() const { return FOptions; }

    // Ends the utterance now, as the engine's end notification would.
    static void FinishSpeaking() { GSpeaking = 0; }
    // Sets the library-wide speaking state directly.
    static void SetSpeaking(int32_t Speaking, int32_t Position = 0)
    {
        GSpeaking = Speaking;
        GWordPosition = Position;
    }

    // Forgets the recorded calls.
    void ClearCalls() { Calls.clear(); }

    // Latches Code as if an operation had failed.
    void LatchError(int32_t Code) { FError = Code; }
    // From now on operation Call latches Code (see TOptions::FailCalls).
    void FailCall(const std::string &Call, int32_t Code) { FOptions.FailCalls[Call] = Code; }

    int32_t GetVolume() override { return Record("GetVolume"), FVolume; }
    int32_t GetSpeed() override { return Record("GetSpeed"), FSpeed; }
    int32_t GetPitch() override { return Record("GetPitch"), FPitch; }
    void SetVolume(int32_t Value) override
    {
        Record("SetVolume(" + std::to_string(Value) + ")");
        FVolume = std::clamp(Value, FOptions.MinVolume, FOptions.MaxVolume);
    }
    void SetSpeed(int32_t Value) override
    {
        Record("SetSpeed(" + std::to_string(Value) + ")");
        FSpeed = std::clamp(Value, FOptions.MinSpeed, FOptions.MaxSpeed);
    }
    void SetPitch(int32_t Value) override
    {
        Record("SetPitch(" + std::to_string(Value) + ")");
        FPitch = std::clamp(Value, FOptions.MinPitch, FOptions.MaxPitch);
    }

    int32_t IsSpeaking() override
    {
        if (FOptions.RecordPolls && (Calls.empty() || Calls.back() != "IsSpeaking"))
            Record("IsSpeaking");
        return GSpeaking;
    }

    bool SelectVoice(int32_t Index) override
    {
        Record("SelectVoice(" + std::to_string(Index) + ")");
        if (FError != 0)
            return false;
        if (Index < 0 || Index >= static_cast<int32_t>(FVoiceNames.size())) {
            FError = QV_ERROR_BAD_VOICE_INDEX;
            return false;
        }
        if (FOptions.FailSelectVoice != 0) {
            FError = FOptions.FailSelectVoice;
            return false;
        }
        FVoiceIndex = Index;
        FDefaultVolume = FOptions.DefaultVolume;
        FDefaultSpeed = FOptions.DefaultSpeed;
        FDefaultPitch = FOptions.DefaultPitch;
        FVolume = FDefaultVolume;
        FSpeed = FDefaultSpeed;
        FPitch = FDefaultPitch;
        return true;
    }

    std::string GetVendor() override { return FVoiceIndex < 0 ? std::string() : FOptions.Vendor; }
    int32_t GetGender() override { return FVoiceIndex < 0 ? 0 : FOptions.Gender; }
    int32_t GetLanguage() override { return FVoiceIndex < 0 ? 0 : FOptions.Language; }
    std::string GetVoiceId() override { return FVoiceIndex < 0 ? std::string() : FOptions.VoiceId; }
    int32_t GetMinVolume() override { return FOptions.MinVolume; }
    int32_t GetMaxVolume() override { return FOptions.MaxVolume; }
    int32_t GetMinSpeed() override { return FOptions.MinSpeed; }
    int32_t GetMaxSpeed() override { return FOptions.MaxSpeed; }
    int32_t GetMinPitch() override { return FOptions.MinPitch; }
    int32_t GetMaxPitch() override { return FOptions.MaxPitch; }

    // Not recorded as a call: what matters is the mode a text was spoken in.
    void SetScan(std::shared_ptr<const runtime::ScanReading> Scan) override { FScanNow = std::move(Scan); }

    void Speak(const std::string &Text, bool Queue) override
    {
        Record("Speak(" + Text + "," + (Queue ? "true" : "false") + ")");
        LastText = Text;
        LastScan = FScanNow;
        StartUtterance();
    }

    void SpeakWide(const std::u16string &Text, bool Queue) override
    {
        Record("SpeakWide(" + Narrow(Text) + "," + (Queue ? "true" : "false") + ")");
        LastWideText = Text;
        LastScan = FScanNow;
        StartUtterance();
    }

    void Stop() override
    {
        Record("Stop");
        if (FError != 0)
            return;
        GSpeaking = 0;
    }

    void BeginFileOutput(const std::string &FileName) override
    {
        Record("BeginFileOutput(" + FileName + ")");
        FFileOutput = true;
    }

    void EndFileOutput() override
    {
        // Records whether the utterance had ended, so a test sees that the
        // caller waited before closing the file.
        Record(std::string("EndFileOutput(") + (GSpeaking == 0 ? "idle" : "speaking") + ")");
        FFileOutput = false;
    }

    void ReleaseVoice() override
    {
        Record("ReleaseVoice");
        if (FFileOutput)
            EndFileOutput();
        GSpeaking = 0;
        FVoiceIndex = -1;
        FDefaultVolume = FDefaultSpeed = FDefaultPitch = 0;
    }

private:
    void Record(const std::string &Call)
    {
        if (const auto fail = FOptions.FailCalls.find(Call.substr(0, Call.find('('))); fail != FOptions.FailCalls.end())
            FError = fail->second;
        Calls.push_back(Call);
        if (FOptions.SharedLog)
            FOptions.SharedLog->push_back((FOptions.Tag.empty() ? std::string() : FOptions.Tag + ".") + Call);
    }

    void StartUtterance()
    {
        if (FOptions.ResetTextOffset)
            FTextOffset = 0;
        // A later utterance must not be ended by an earlier one's notification.
        const int32_t utterance = ++UtteranceCount();
        GSpeaking = 1;
        GWordPosition = FOptions.StartPosition;
        if (FOptions.EndThroughQueue) {
            platform::OwnerQueue::ForCurrentThread().Post([utterance] {
                if (UtteranceCount() == utterance)
                    GSpeaking = 0;
            });
        }
    }

    static int32_t &UtteranceCount()
    {
        static int32_t count = 0;
        return count;
    }

    // Enough for logs: code units below 0x80 as they are, others as "?".
    static std::string Narrow(const std::u16string &Text)
    {
        std::string out;
        for (char16_t c : Text)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }

    TOptions FOptions;
};

} // namespace quelvox::testing
