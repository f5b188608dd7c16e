// The Festival worker against the real Festival voices (installed by
// scripts/install-deps.sh): word positions in both kinds of units, sentence
// by sentence streaming, stop, voices that are not there, a machine without
// Festival, calls from other threads, and the rate, pitch and volume controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "encoding.h"
#include "festival_worker.h"
#include "speech_text.h"

namespace {

using runtime::FestivalWorker;
using runtime::SynthJob;
using runtime::SynthSettings;

constexpr const char *Italian = "lp_diphone";
constexpr const char *English = "kal_diphone";

// Records what the worker hands over, and on which thread.
class Recorder : public runtime::SynthTarget {
public:
    // Sample counts from the start of the job's sound, at the rate the job is delivered in.
    // Position and Length count units of the submitted text: UTF-16 code units or bytes, depending
    // on how the SpeechText was made.
    struct Heard {
        uint64_t Sample;
        uint32_t Position;
        uint32_t Length;
    };

    // Asked on every Cancelled(); true ends the job.
    std::function<bool(Recorder &)> CancelWhen;
    // Called with every word as it comes.
    std::function<void(Recorder &, const Heard &)> OnWord;

    // Runs the predicate with FLock released, because predicates call back into this object.
    // StopMidText's calls WordCount(), which locks FLock, and std::mutex is not recursive, so
    // holding it here would deadlock.
    bool Cancelled() override
    {
        Note();
        return CancelWhen && CancelWhen(*this);
    }
    void Begin() override
    {
        Note();
        std::lock_guard lock(FLock);
        FBegun = true;
    }
    bool Samples(const int16_t *Data, size_t Count) override
    {
        Note();
        {
            // Closed before the return below, since Cancelled() takes the same mutex through
            // Note().
            std::lock_guard lock(FLock);
            // Taken when the first block arrives, before it is stored. From then on FSamples is no
            // longer empty, so later blocks leave the figure alone.
            if (FSamples.empty())
                FSentencesAtFirstSamples = FestivalWorker::Instance().Sentences();
            FSamples.insert(FSamples.end(), Data, Data + Count);
        }
        // Asks the predicate after the block was stored, so a predicate that looks at Sound()
        // already sees it and can end the job on the very first block.
        return !Cancelled();
    }
    void Word(uint64_t Sample, uint32_t Pos, uint32_t Len) override
    {
        Note();
        const Heard w{Sample, Pos, Len};
        {
            std::lock_guard lock(FLock);
            FWords.push_back(w);
        }
        // Called after the word was stored and the lock released: the callback finds the word in
        // WordCount() and may use the locking methods. It runs on the thread that reported the
        // word, so it can act on the worker in the middle of a sentence, as RateChangeDuringSpeech
        // does.
        if (OnWord)
            OnWord(*this, w);
    }
    void Finish(uint64_t Samples, bool Completed) override
    {
        Note();
        std::lock_guard lock(FLock);
        FFinished = true;
        FCompleted = Completed;
        FTotal = Samples;
        // Must be read before the waiter wakes. The worker's counter runs on with the next queued
        // text, so a reading made by the test after Wait() could include sentences of another job.
        FSentencesAtFinish = FestivalWorker::Instance().Sentences();
        FDone.notify_all();
    }

    // Waits for Finish; false after a minute (a guard against hangs, not a timing check).
    bool Wait()
    {
        std::unique_lock lock(FLock);
        // The predicate covers a Finish that came before this call, whose notification nobody
        // heard, as well as spurious wakeups. The result is the predicate's value at the end, so a
        // timeout gives false.
        return FDone.wait_for(lock, std::chrono::seconds(60), [&] { return FFinished; });
    }

    // These getters take no lock. They are for use after Wait() has returned true, when the mutex
    // has made the worker's writes visible, or inside a callback on the worker's own thread.
    bool Begun() const { return FBegun; }
    bool Completed() const { return FCompleted; }
    uint64_t Total() const { return FTotal; }
    const std::vector<int16_t> &Sound() const { return FSamples; }
    // Returns a copy made under the lock, so the caller can walk it while the job is still adding
    // words.
    std::vector<Heard> Words()
    {
        std::lock_guard lock(FLock);
        return FWords;
    }
    size_t WordCount()
    {
        std::lock_guard lock(FLock);
        return FWords.size();
    }
    std::vector<uint32_t> Positions()
    {
        std::vector<uint32_t> out;
        // Words() does the locking; taking FLock in this method as well would deadlock.
        for (const auto &w : Words())
            out.push_back(w.Position);
        return out;
    }
    // Both figures are readings of the worker's running total, not counts for this job. Tests take
    // a reading before Submit and subtract it.
    uint64_t SentencesAtFirstSamples() const { return FSentencesAtFirstSamples; }
    uint64_t SentencesAtFinish() const { return FSentencesAtFinish; }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard lock(FLock);
        return FThreads;
    }

private:
    // Called first in each callback, before that callback takes FLock itself; calling it with the
    // lock held would deadlock. Repeated calls from one thread leave a single entry, so a set
    // equal to {Owner()} proves that no callback came from elsewhere.
    void Note()
    {
        std::lock_guard lock(FLock);
        FThreads.insert(std::this_thread::get_id());
    }

    std::mutex FLock;
    std::condition_variable FDone;
    bool FBegun = false;
    bool FFinished = false;
    bool FCompleted = false;
    uint64_t FTotal = 0;
    std::vector<int16_t> FSamples;
    std::vector<Heard> FWords;
    std::set<std::thread::id> FThreads;
    uint64_t FSentencesAtFirstSamples = 0;
    uint64_t FSentencesAtFinish = 0;
};

// The defaults are the baseline the control tests compare against: 350 is twice the rate, 80 and
// 20 lie equally far from the middle pitch, and a volume of 50 is half the level.
SynthSettings Settings(const std::string &Voice, int Rate = 175, int Pitch = 50, int Volume = 100)
{
    SynthSettings s;
    s.Voice = Voice;
    s.Rate = Rate;
    s.Pitch = Pitch;
    s.Volume = Volume;
    return s;
}

// Queues the text and returns without waiting. An OutputRate of 0 keeps the voice's own rate. A
// test that needs callbacks passes a Target with them already set, because the worker may call it
// as soon as the job is submitted.
std::shared_ptr<Recorder> Submit(std::unique_ptr<runtime::SpeechText> Text, const SynthSettings &S, int OutputRate = 0,
                                 const void *Queue = nullptr, std::shared_ptr<Recorder> Target = nullptr)
{
    if (!Target)
        Target = std::make_shared<Recorder>();
    SynthJob job;
    job.Text = std::move(Text);
    job.Settings = S;
    job.Target = Target;
    // The queue is named by an address alone. By default it is the recorder's own, which gives
    // each job a separate queue; tests that want two texts in one queue, or a rate change aimed at
    // a queue, pass the address of a local variable that outlives the job.
    job.Queue = Queue ? Queue : Target.get();
    FestivalWorker::Instance().Submit(std::move(job), OutputRate);
    return Target;
}

std::shared_ptr<Recorder> Speak(const std::u16string &Text, const SynthSettings &S, int OutputRate = 0)
{
    auto r = Submit(runtime::MakeUtf16SpeechText(Text, false), S, OutputRate);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value. After a timeout the failure is recorded and the recorder is still
    // returned.
    EXPECT_TRUE(r->Wait());
    return r;
}

void RequireFestival()
{
    ASSERT_TRUE(FestivalWorker::Instance().Ready()) << "Festival is installed by scripts/install-deps.sh";
}

// Where each of Words begins in Text, searched one after another.
template <typename S> std::vector<uint32_t> Starts(const S &Text, const std::vector<S> &Words)
{
    std::vector<uint32_t> out;
    size_t from = 0;
    for (const auto &w : Words) {
        const size_t at = Text.find(w, from);
        EXPECT_NE(at, S::npos) << "word missing from its sentence";
        out.push_back(static_cast<uint32_t>(at));
        // Searching on from the end of the last match gives a repeated word its own place and
        // enforces the order. For "Com'è? È." in UTF-16 the first word is found at 0, the search
        // resumes at 5 and the second is found at 7.
        from = at + w.size();
    }
    return out;
}

// Adds whole sentences until the text has at least Bytes bytes, so it may run over by part of a
// sentence. One round of the five is 270 bytes: for 2000 bytes the loop stops after 38 sentences,
// at 2052 bytes.
std::string Sentences(size_t Bytes)
{
    static const char *parts[] = {"La maestra legge una storia lunga prima di cena. ",
                                  "Il ragazzo porta il quaderno verde con molta calma. ",
                                  "Una studentessa cerca la strada pi\xc3\xb9 breve sotto la pioggia. ",
                                  "Il nonno racconta tre parole nuove vicino al mare. ",
                                  "Quel libro spiega la lezione di storia durante la pausa. "};
    std::string text;
    for (size_t i = 0; text.size() < Bytes; ++i)
        text += parts[i % 5];
    return text;
}

// ---------------------------------------------------------------------------

TEST(FestivalVoices, ListedWithLanguageAndRealGender)
{
    RequireFestival();
    struct Expected {
        const char *Name;
        const char *Language;
        int Gender;
        const char *Description;
    };
    // Each entry is looked up by name, so further installed voices do no harm. As the descriptions
    // show, gender 1 stands for female and 2 for male.
    const Expected expected[] = {
        {"lp_diphone", "it", 1, "Festival Italian female (lp_diphone)"},
        {"pc_diphone", "it", 2, "Festival Italian male (pc_diphone)"},
        {"kal_diphone", "en-us", 2, "Festival English male (kal_diphone)"},
        {"ked_diphone", "en-us", 2, "Festival English male (ked_diphone)"},
        {"cmu_us_slt_arctic_hts", "en-us", 1, "Festival English female (cmu_us_slt_arctic_hts)"},
    };
    const auto &voices = FestivalWorker::Instance().Voices();
    for (const auto &e : expected) {
        SCOPED_TRACE(e.Name);
        const auto it = std::find_if(voices.begin(), voices.end(), [&](const auto &V) { return V.Name == e.Name; });
        // Fatal, because the checks below dereference the iterator.
        ASSERT_NE(it, voices.end());
        EXPECT_EQ(it->Language, e.Language);
        EXPECT_EQ(it->Gender, e.Gender);
        EXPECT_EQ(it->Description, e.Description);
    }
    // Other tests build on the 16000: the expected ratio in FestivalRates and the pitch
    // measurement in FestivalControls both assume it for the Italian voice.
    EXPECT_EQ(FestivalWorker::Instance().NativeRate(Italian), 16000);
    EXPECT_EQ(FestivalWorker::Instance().NativeRate("cmu_us_slt_arctic_hts"), 32000);
}

struct WordCase {
    const char *Name;
    const char *Voice;
    std::u16string Text;
    // The words Festival reads, as they stand in Text, in order (one position each).
    std::vector<std::u16string> Words;
};

class FestivalWords : public ::testing::TestWithParam<std::tuple<WordCase, bool>> {};

// Every word is reported once, in order, at its own start and with its own
// length, in UTF-16 code units (SAPI 5) or bytes (SAPI 4).
TEST_P(FestivalWords, EveryWordAtItsPosition)
{
    RequireFestival();
    const auto &[c, bytes] = GetParam();
    std::shared_ptr<Recorder> r;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> lengths;
    // The words are converted as well as the text and searched in the converted form, so starts
    // and lengths come out in bytes. In "Com'è? È." the second word starts at 7 with length 1 in
    // UTF-16, but at 8 with length 2 in UTF-8, since each accented letter takes two bytes.
    if (bytes) {
        const std::string text = platform::encoding::Utf16ToUtf8(c.Text);
        std::vector<std::string> words;
        for (const auto &w : c.Words) {
            words.push_back(platform::encoding::Utf16ToUtf8(w));
            lengths.push_back(static_cast<uint32_t>(words.back().size()));
        }
        starts = Starts(text, words);
        r = Submit(runtime::MakeBytesSpeechText(text), Settings(c.Voice));
    } else {
        starts = Starts(c.Text, c.Words);
        for (const auto &w : c.Words)
            lengths.push_back(static_cast<uint32_t>(w.size()));
        r = Submit(runtime::MakeUtf16SpeechText(c.Text, false), Settings(c.Voice));
    }
    ASSERT_TRUE(r->Wait());
    EXPECT_TRUE(r->Completed());
    EXPECT_EQ(r->Positions(), starts);
    const auto words = r->Words();
    // Bounded by both sizes: a wrong number of words was already reported by the comparison of
    // positions and must not lead to a read past the shorter list.
    for (size_t i = 0; i < words.size() && i < lengths.size(); ++i)
        EXPECT_EQ(words[i].Length, lengths[i]) << "word " << i;
    // Heard in order, each within the sound.
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_LT(words[i - 1].Sample, words[i].Sample);
    if (!words.empty()) {
        EXPECT_LT(words.back().Sample, r->Total());
    }
    // The total given to Finish must match the samples actually handed over, since word times are
    // judged against it.
    EXPECT_EQ(r->Total(), r->Sound().size());
}

// Combines the six texts with both kinds of units, twelve tests in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FestivalWords,
    ::testing::Combine(
        ::testing::Values(
            WordCase{"AccentsNumbersApostrophe",
                     Italian,
                     u"Nel 1943 l'universit\u00e0 di Padova \u00e8 stata chiusa per 3,5 mesi.",
                     {u"Nel", u"1943", u"l'universit\u00e0", u"di", u"Padova", u"\u00e8", u"stata", u"chiusa", u"per",
                      u"3,5", u"mesi"}},
            // A spelt-out symbol belongs to the number before it.
            WordCase{"TypographicApostropheAndSymbols",
                     Italian,
                     u"L\u2019anno scorso il 25% degli studenti pag\u00f2 12 \u20ac al giorno.",
                     {u"L\u2019anno", u"scorso", u"il", u"25", u"degli", u"studenti", u"pag\u00f2", u"12", u"al",
                      u"giorno"}},
            WordCase{"OutsideLatin1",
                     Italian,
                     u"Il \u201csignor \u015ctono\u201d \U0001F600 legge per\u00f2 \u0177.",
                     {u"Il", u"signor", u"\u015ctono", u"legge", u"per\u00f2", u"\u0177"}},
            // The Italian voices crash on a lone "è" as they get it: it is given in another spelling.
            WordCase{"LoneE", Italian, u"Com'\u00e8? \u00c8.", {u"Com'\u00e8", u"\u00c8"}},
            WordCase{"English",
                     English,
                     u"In 1999, Dr. Smith\u2019s 2 cats ate 3.5 apples.",
                     {u"In", u"1999", u"Dr", u"Smith\u2019s", u"2", u"cats", u"ate", u"3.5", u"apples"}},
            // The statistical voice: 32 kHz, its own speed control.
            WordCase{"EnglishHts", "cmu_us_slt_arctic_hts", u"It\u2019s 3 o'clock.", {u"It\u2019s", u"3", u"o'clock"}}),
        ::testing::Bool()),
    [](const auto &Info) {
        // Test names must be unique and made of plain letters and digits, so the kind of unit is
        // appended: LoneEBytes and LoneEUtf16.
        return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) ? "Bytes" : "Utf16");
    });

// Texts made of the pieces that broke the voices' rules before (symbols,
// number shapes, marks inside tokens, other scripts): Festival fails on
// none of them, so its interpreter never unwinds from an error.
TEST(FestivalWords, OddTextsNeverFailTheVoice)
{
    RequireFestival();
    const char *pieces[] = {"a",
                            "casa",
                            "l'",
                            "po'",
                            "1",
                            "23",
                            "3,5",
                            "1.000",
                            "10:30",
                            "12/03",
                            "-",
                            "%",
                            "+",
                            "$",
                            "\xe2\x82\xac",
                            "\xc2\xb0",
                            "'",
                            "\"",
                            "(",
                            ")",
                            "[",
                            "}",
                            "&",
                            "#",
                            "@",
                            "=",
                            "~",
                            "|",
                            "\\",
                            "_",
                            "`",
                            ".",
                            ",",
                            ";",
                            ":",
                            "!",
                            "?",
                            "\xc3\xa8",
                            "\xc3\x88",
                            "\xc3\xa2",
                            "\xc3\x9f",
                            "\xce\xb1",
                            "\xf0\x9f\x98\x80",
                            "\xe2\x80\x99",
                            "\xc2\xab",
                            "\xc2\xbd",
                            "km",
                            "IV",
                            "www.x.it",
                            "\t",
                            " ",
                            " "};
    const size_t count = sizeof pieces / sizeof *pieces;
    // A fixed seed keeps the texts the same from run to run, so a failing one can be reproduced.
    uint32_t seed = 7;
    auto next = [&seed](uint32_t N) {
        // A linear congruential step that relies on unsigned wraparound. The result is taken from
        // the upper half because the low bits of such a generator repeat after short periods. From
        // seed 7 the first step gives 3429651764, whose upper half is 52332; modulo 10 that is 2,
        // so the first text has three pieces.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % N;
    };
    // The failure counter belongs to the worker, which other tests share, so the test asks for no
    // increase rather than for zero.
    const uint64_t before = FestivalWorker::Instance().FailedSentences();
    for (const char *voice : {Italian, English}) {
        for (int i = 0; i < 60; ++i) {
            std::string text;
            for (uint32_t k = 1 + next(10); k > 0; --k)
                text += std::string(pieces[next(count)]) + (next(2) ? " " : "");
            auto r = Submit(runtime::MakeBytesSpeechText(text), Settings(voice));
            ASSERT_TRUE(r->Wait());
            // Checked after each text and fatal, so the message names the text that raised the
            // counter and not a later one.
            ASSERT_EQ(FestivalWorker::Instance().FailedSentences(), before) << voice << ": " << text;
        }
    }
}

// The first samples of a long page come after one sentence was synthesised.
TEST(FestivalStreaming, FirstSamplesAfterOneSentence)
{
    RequireFestival();
    FestivalWorker::Instance().NativeRate(Italian); // the voice loaded beforehand
    const uint64_t before = FestivalWorker::Instance().Sentences();
    auto r = std::make_shared<Recorder>();
    // True as soon as the first block is stored. It reads Sound() without a lock, which works
    // because it runs on the thread that does the writing.
    r->CancelWhen = [](Recorder &R) { return !R.Sound().empty(); };
    Submit(runtime::MakeBytesSpeechText(Sentences(50 * 1024)), Settings(Italian), 0, nullptr, r);
    ASSERT_TRUE(r->Wait());
    EXPECT_FALSE(r->Completed());
    // One sentence synthesised by the first block means that the rest of the 50 KB was not
    // prepared ahead. The same difference at the end shows that nothing more was synthesised after
    // the cancel.
    EXPECT_EQ(r->SentencesAtFirstSamples() - before, 1u);
    EXPECT_EQ(r->SentencesAtFinish() - before, 1u);
}

// Stop mid-text: the job ends within the sentence being spoken, and the
// queue goes on with the next text.
TEST(FestivalStreaming, StopMidText)
{
    RequireFestival();
    const std::string text = Sentences(2000);
    const uint64_t before = FestivalWorker::Instance().Sentences();
    auto r = std::make_shared<Recorder>();
    uint64_t atStop = 0;
    // atStop doubles as a latch: zero means the stop has not come yet, and once set it keeps the
    // answer true on each later call. The first two sentences have nine words each, so the twelfth
    // word falls in the second sentence.
    r->CancelWhen = [&](Recorder &R) {
        if (atStop == 0 && R.WordCount() >= 12)
            atStop = FestivalWorker::Instance().Sentences();
        return atStop != 0;
    };
    int queue = 0;
    Submit(runtime::MakeBytesSpeechText(text), Settings(Italian), 0, &queue, r);
    // Submitted before the first text is waited for, under the same queue address, so it has to
    // come through the stop of the text ahead of it.
    auto next = Submit(runtime::MakeUtf16SpeechText(u"Poi basta.", false), Settings(Italian), 0, &queue);
    ASSERT_TRUE(r->Wait());
    EXPECT_FALSE(r->Completed());
    // Proves that the predicate ended the job. Without it, a job that failed for another reason
    // before the twelfth word would also count as not completed.
    ASSERT_NE(atStop, 0u);
    // No sentence may be synthesised after the stop; the counter at the end is at most what it was
    // when the predicate first said yes.
    EXPECT_LE(r->SentencesAtFinish(), atStop);
    EXPECT_LT(r->SentencesAtFinish() - before, 10u); // the text has about forty
    ASSERT_TRUE(next->Wait());
    EXPECT_TRUE(next->Completed());
    EXPECT_EQ(next->Positions(), (std::vector<uint32_t>{0, 4}));
}

class FestivalMissingVoice : public ::testing::TestWithParam<std::pair<const char *, std::string>> {};

// A voice that is not installed (or a name that is no voice at all) ends its
// text at once, unspoken; the worker goes on serving the others.
TEST_P(FestivalMissingVoice, EndsUnspokenAndHarmsNothing)
{
    RequireFestival();
    auto r = Speak(u"Questo non si sente.", Settings(GetParam().second));
    // Begin and Finish are expected even for a voice that cannot be used, so a target can rely on
    // the pair; only sound and words are missing.
    EXPECT_TRUE(r->Begun());
    EXPECT_FALSE(r->Completed());
    EXPECT_EQ(r->Total(), 0u);
    EXPECT_TRUE(r->Words().empty());
    EXPECT_EQ(FestivalWorker::Instance().NativeRate(GetParam().second), 0);
    // The same worker must still speak afterwards. This matters most for the name with parentheses
    // in it, which has to be treated as an unknown voice and not run as Scheme.
    auto after = Speak(u"Questo s\u00ec.", Settings(Italian));
    EXPECT_TRUE(after->Completed());
    EXPECT_EQ(after->Positions(), (std::vector<uint32_t>{0, 7}));
}

INSTANTIATE_TEST_SUITE_P(Names, FestivalMissingVoice,
                         ::testing::Values(std::pair<const char *, std::string>{"NotInstalled", "rab_diphone"},
                                           std::pair<const char *, std::string>{"Empty", ""},
                                           std::pair<const char *, std::string>{"SchemeText", "lp_diphone) (quit"}),
                         [](const auto &Info) { return std::string(Info.param.first); });

// Without Festival's library the worker is not ready, lists nothing and ends
// every text at once; run in a fresh process, since Festival starts once.
TEST(FestivalUnavailable, NothingBreaks)
{
    // In this style gtest starts the test binary afresh for the child, which therefore has a
    // worker that was never started. A plain fork would inherit the parent's worker object without
    // its thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set before the first use of Instance(), since the worker is to start without
    // finding the library. The child's verdict travels in its exit code: the checks are gathered
    // in one bool, because expectations failing in the child would not be recorded in the parent.
    EXPECT_EXIT(
        {
            setenv("QUELVOX_FESTIVAL_DIR", "/nonexistent/festival", 1);
            auto &worker = FestivalWorker::Instance();
            bool ok = !worker.Ready() && worker.Voices().empty() && worker.NativeRate(Italian) == 0;
            auto r = Submit(runtime::MakeUtf16SpeechText(u"Niente.", false), Settings(Italian));
            ok = ok && r->Wait() && !r->Completed() && r->Sound().empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Calls from two other threads at once: every call into Festival is made by
// the worker's own thread, and both texts come out whole.
TEST(FestivalThreads, CallsFromTwoThreadsRunOnTheOwner)
{
    RequireFestival();
    std::shared_ptr<Recorder> results[2];
    int rates[2] = {0, 0};
    const char *voices[2] = {Italian, English};
    const std::u16string texts[2] = {u"Oggi \u00e8 una bella giornata. Usciamo tutti.",
                                     u"Today is a fine day. Let us go out."};
    const size_t wordCounts[2] = {7, 9};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. The arrays are
        // captured by reference; each thread writes its own slot alone, and the joins below come
        // before they are read.
        threads[i] = std::thread([&, i] {
            rates[i] = FestivalWorker::Instance().NativeRate(voices[i]);
            results[i] = Submit(runtime::MakeUtf16SpeechText(texts[i], false), Settings(voices[i]));
            results[i]->Wait();
        });
    }
    for (auto &t : threads)
        t.join();
    // Holds just the worker's thread. Had a callback run on one of the submitting threads, the
    // recorder's set would contain a second id and the comparison would fail.
    const std::set<std::thread::id> owner{FestivalWorker::Instance().Owner()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(voices[i]);
        EXPECT_EQ(rates[i], 16000);
        EXPECT_TRUE(results[i]->Completed());
        EXPECT_EQ(results[i]->Threads(), owner);
        EXPECT_EQ(results[i]->Positions().size(), wordCounts[i]);
    }
}

// The voice's own rate, or the sinks' rate through the converter: the same
// sound and the same word times either way.
TEST(FestivalRates, VoiceRateOrConverted)
{
    RequireFestival();
    const std::u16string text = u"La lezione di oggi parla dei fiumi d'Italia. Il Po \u00e8 il pi\u00f9 lungo.";
    auto native = Speak(text, Settings(Italian), 0);
    auto converted = Speak(text, Settings(Italian), runtime::SpeechSampleRate);
    ASSERT_TRUE(native->Completed());
    ASSERT_TRUE(converted->Completed());
    const double ratio = static_cast<double>(runtime::SpeechSampleRate) / 16000;
    // Lengths and word times should grow by the ratio of the rates, give or take rounding. Text
    // positions do not depend on the rate and are compared exactly below.
    EXPECT_NEAR(static_cast<double>(converted->Total()), native->Total() * ratio, 2.0);
    const auto a = native->Words();
    const auto b = converted->Words();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Position, b[i].Position);
        EXPECT_NEAR(static_cast<double>(b[i].Sample), a[i].Sample * ratio, 1.0);
    }
}

// Samples are widened to int before abs, so -32768 gives 32768. The double result makes the
// quotient of two peaks a real division, not an integer one.
double Peak(const std::vector<int16_t> &S)
{
    int peak = 0;
    for (int16_t v : S)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// Median fundamental frequency of the voiced frames, by autocorrelation.
double MedianF0(const std::vector<int16_t> &S, int Rate)
{
    // At 16000 Hz a frame is 640 samples (40 ms), and the lags run from 32 to 266 samples, which
    // covers pitches from 500 down to about 60 Hz.
    const size_t frame = static_cast<size_t>(Rate) / 25;
    const size_t minLag = static_cast<size_t>(Rate) / 500;
    const size_t maxLag = static_cast<size_t>(Rate) / 60;
    std::vector<double> f0;
    const double loud = Peak(S) / 8.0;
    // Frames overlap by half. The bound leaves room for the largest lag, since the comparison
    // reads up to at + frame - 1 + maxLag.
    for (size_t at = 0; at + frame + maxLag < S.size(); at += frame / 2) {
        double energy = 0;
        int peak = 0;
        for (size_t i = 0; i < frame; ++i) {
            energy += double(S[at + i]) * S[at + i];
            peak = std::max(peak, std::abs(static_cast<int>(S[at + i])));
        }
        // Skips pauses and faint frames, those whose peak is under an eighth of the loudest
        // sample. The energy test catches sound that is all zeros, where that threshold is itself
        // zero.
        if (peak < loud || energy <= 0)
            continue;
        double best = 0;
        size_t bestLag = 0;
        for (size_t lag = minLag; lag <= maxLag; ++lag) {
            double sum = 0;
            double other = 0;
            for (size_t i = 0; i < frame; ++i) {
                sum += double(S[at + i]) * S[at + i + lag];
                other += double(S[at + i + lag]) * S[at + i + lag];
            }
            // Normalised by the energy of both windows, so loudness does not matter and an exact
            // repetition comes close to 1. The added 1 prevents a division by zero when the
            // shifted window is silent.
            const double r = sum / std::sqrt(energy * other + 1);
            if (r > best) {
                best = r;
                bestLag = lag;
            }
        }
        // Weaker matches count as unvoiced. Passing this test also means a lag was found, so the
        // division cannot be by zero. A best lag of 80 at 16000 Hz gives 200 Hz.
        if (best > 0.6)
            f0.push_back(static_cast<double>(Rate) / bestLag);
    }
    if (f0.empty())
        return 0;
    // Sorts only as far as needed to put the middle value in place. With an even count this is the
    // upper of the two middle values: the third smallest of four.
    std::nth_element(f0.begin(), f0.begin() + f0.size() / 2, f0.end());
    return f0[f0.size() / 2];
}

// Rate, pitch and volume go through Festival's duration stretch, F0 targets and wave scale.
TEST(FestivalControls, RatePitchAndVolumeChangeTheSound)
{
    RequireFestival();
    const std::u16string text = u"Leggere ad alta voce aiuta a capire meglio il testo.";
    auto normal = Speak(text, Settings(Italian));
    auto fast = Speak(text, Settings(Italian, 350));
    auto slow = Speak(text, Settings(Italian, 90));
    const double n = static_cast<double>(normal->Total());
    // Twice the rate would halve the length if all of the sound followed it, and 90 would nearly
    // double it; the limits of 0.7 and 1.5 leave slack for what does not scale exactly.
    EXPECT_LT(fast->Total(), n * 0.7);
    EXPECT_GT(slow->Total(), n * 1.5);

    auto high = Speak(text, Settings(Italian, 175, 80));
    auto low = Speak(text, Settings(Italian, 175, 20));
    const double f0Normal = MedianF0(normal->Sound(), 16000);
    EXPECT_GT(MedianF0(high->Sound(), 16000), f0Normal * 1.2);
    EXPECT_LT(MedianF0(low->Sound(), 16000), f0Normal / 1.2);

    auto quiet = Speak(text, Settings(Italian, 175, 50, 50));
    EXPECT_NEAR(Peak(quiet->Sound()) / Peak(normal->Sound()), 0.5, 0.05);
    // Louder than the voice's own level clips; it never wraps around.
    auto loud = Speak(text, Settings(Italian, 175, 50, 200));
    // Volume must not change the timing, so the two sounds can be compared sample by sample; the
    // loop also indexes both by the one size.
    ASSERT_EQ(loud->Sound().size(), normal->Sound().size());
    // Wrapping would show as a changed sign: 20000 doubled is 40000, which stored in 16 bits
    // becomes -25536. Samples within 100 of zero are left out, where a small difference could
    // change the sign without any overflow.
    size_t flipped = 0;
    for (size_t i = 0; i < loud->Sound().size(); ++i)
        if ((loud->Sound()[i] < 0) != (normal->Sound()[i] < 0) && std::abs(normal->Sound()[i]) > 100)
            ++flipped;
    EXPECT_EQ(flipped, 0u);
}

// The statistical voice has no duration stretch: its engine's own speed is used.
TEST(FestivalControls, StatisticalVoiceFollowsTheRate)
{
    RequireFestival();
    const char *voice = "cmu_us_slt_arctic_hts";
    auto normal = Speak(u"It is a fine day.", Settings(voice));
    auto fast = Speak(u"It is a fine day.", Settings(voice, 350));
    ASSERT_TRUE(normal->Completed());
    EXPECT_LT(fast->Total(), normal->Total() * 0.7);
}

// A rate change while a text is spoken applies from its next sentence.
TEST(FestivalControls, RateChangeDuringSpeech)
{
    RequireFestival();
    // The trailing space separates the two copies. Each has seven words and 35 code units, so the
    // second sentence starts at position 35.
    const std::u16string sentence = u"Il gatto dorme sul divano di casa. ";
    const std::u16string text = sentence + sentence;
    auto steady = Speak(text, Settings(Italian));
    auto changed = std::make_shared<Recorder>();
    int queue = 0;
    changed->OnWord = [&](Recorder &, const Recorder::Heard &W) {
        // True for the first word of the text alone, so the rate is changed once, while the first
        // sentence is being spoken. The queue address passed is the one the text was submitted
        // with.
        if (W.Position == 0)
            FestivalWorker::Instance().SetRate(&queue, 350);
    };
    Submit(runtime::MakeUtf16SpeechText(text, false), Settings(Italian), 0, &queue, changed);
    ASSERT_TRUE(changed->Wait());
    ASSERT_TRUE(changed->Completed());
    // Words 0..6 are the first sentence, spoken as before; what follows its
    // last word is much shorter.
    const auto a = steady->Words();
    const auto b = changed->Words();
    ASSERT_EQ(a.size(), 14u);
    ASSERT_EQ(b.size(), 14u);
    // Exactly equal, not just close: the change must leave the sentence already under way
    // untouched.
    EXPECT_EQ(b[6].Sample, a[6].Sample);
    // Measured from the start of the last word of the first sentence, so both spans include that
    // word at the old rate before the second sentence begins.
    const double steadySecond = static_cast<double>(steady->Total() - a[6].Sample);
    const double changedSecond = static_cast<double>(changed->Total() - b[6].Sample);
    EXPECT_LT(changedSecond, steadySecond * 0.7);
}

} // namespace
