#include "SapiWrap.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "messages.h"

namespace quelvox {

int32_t GSpeaking = 0;
int32_t GWordPosition = 0;

void ProcessMessages()
{
    platform::ProcessMessages();
}

TSpeechAPI::TSpeechAPI()
{
    GSpeaking = 0;
    GWordPosition = 0;
}

TSpeechAPI::~TSpeechAPI()
{
    FVoices.clear();
    FVoiceNames.clear();
    FReady = false;
}

int32_t TSpeechAPI::IsSpeaking()
{
    return GSpeaking;
}

int32_t TSpeechAPI::TakeError()
{
    const int32_t code = FError;
    FError = 0;
    return code;
}

int32_t TSpeechAPI::GetPosition() const
{
    return GSpeaking == 1 ? GWordPosition : 0;
}

int32_t TSpeechAPI::FindVoice(const std::string &Name) const
{
    const icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(Name);
    for (size_t i = 0; i < FVoiceNames.size(); ++i) {
        if (wanted.caseCompare(icu::UnicodeString::fromUTF8(FVoiceNames[i]), U_FOLD_CASE_DEFAULT) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void TSpeechAPI::WaitUntilDone()
{
    // The engine's notifications arrive through the thread's queue, so each
    // pass dispatches it; between passes the thread sleeps until something
    // arrives (at most 1 ms) instead of spinning a core.
    while (IsSpeaking() != 0) {
        ProcessMessages();
        if (IsSpeaking() != 0)
            platform::WaitForMessage(1);
    }
    // The engine posts its last notifications as it falls silent (for a
    // file, every word's together with the end), maybe after the last pass:
    // they are handed over here, not left for a loop the host may not have.
    if (NotificationsWaiting())
        ProcessMessages();
}

} // namespace quelvox
